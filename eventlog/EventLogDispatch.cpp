#include "eventlog/EventLogDispatch.h"

namespace {

using com::dispatch_detail::ReadIn;

// LogMessageBin(bytes, length) late bound: the bytes come as a byte array (VT_ARRAY | VT_UI1)
// or one byte by reference, and the length may not pass their end.
HRESULT LogMessageBinLate(IDispatch* self, com::DispatchCall& call)
{
    constexpr UINT kBytes = 0;
    constexpr UINT kLength = 1;
    if (call.Count() != 2)
        return DISP_E_BADPARAMCOUNT;
    const VARIANT& bytes = com::dispatch_detail::Dereferenced(call.Arg(kBytes));
    unsigned char* data = nullptr;
    std::size_t available = 0;
    if (bytes.vt == (VT_ARRAY | VT_UI1)) {
        data = const_cast<unsigned char*>(SafeArrayBytes(bytes.parray));
        available = SafeArrayByteSize(bytes.parray);
    } else if (bytes.vt == (VT_BYREF | VT_UI1) && bytes.pbVal) {
        data = bytes.pbVal;
        available = 1;
    } else {
        return call.FailArgument(kBytes, DISP_E_TYPEMISMATCH);
    }
    int length = 0;
    if (const HRESULT hr = ReadIn(call.Arg(kLength), &length); FAILED(hr))
        return call.FailArgument(kLength, hr);
    if (length < 0 || static_cast<std::size_t>(length) > available)
        return call.FailArgument(kLength, DISP_E_OVERFLOW);
    call.memberResult = static_cast<IEventLog*>(self)->LogMessageBin(data, length);
    return S_OK;
}

// DISPIDs 1 to 4 in slot order (slot = 6 + DISPID), as for the other dual interfaces.
constexpr com::DispatchMember kEventLogMembers[] = {
    com::DispMethod<&IEventLog::OpenEventLog>(u"OpenEventLog", 1),
    com::DispMethod<&IEventLog::ClearLogFile>(u"ClearLogFile", 2),
    com::DispMethod<&IEventLog::LogMessage>(u"LogMessage", 3),
    {u"LogMessageBin", 4, com::MemberKind::Method, &LogMessageBinLate},
};

}  // namespace

std::span<const com::DispatchMember> DispatchTableOf(const IEventLog*)
{
    return kEventLogMembers;
}
