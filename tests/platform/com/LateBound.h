// Calls through IDispatch as a late-binding client makes them: the member's DISPID by name,
// arguments in variants (given first argument first, passed last first), values by reference.
#pragma once

#include "platform/com/Com.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace latebound {

inline VARIANT I4(LONG v)
{
    VARIANT x;
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
inline VARIANT I8(LONGLONG v)
{
    VARIANT x;
    x.vt = VT_I8;
    x.llVal = v;
    return x;
}
inline VARIANT R8(double v)
{
    VARIANT x;
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
// The string stays the caller's (`s`, which must outlive the call).
inline VARIANT Str(BSTR s)
{
    VARIANT x;
    x.vt = VT_BSTR;
    x.bstrVal = s;
    return x;
}
inline VARIANT RefI4(LONG* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_I4;
    x.plVal = p;
    return x;
}
inline VARIANT RefUI4(ULONG* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_UI4;
    x.pulVal = p;
    return x;
}
inline VARIANT RefI8(LONGLONG* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_I8;
    x.pllVal = p;
    return x;
}
inline VARIANT RefR8(double* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_R8;
    x.pdblVal = p;
    return x;
}
inline VARIANT RefBstr(BSTR* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_BSTR;
    x.pbstrVal = p;
    return x;
}
inline VARIANT RefVariant(VARIANT* p)
{
    VARIANT x;
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = p;
    return x;
}

inline DISPID IdOf(IDispatch* d, const char16_t* name)
{
    std::u16string copy(name);
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    return d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) == S_OK ? id : DISPID_UNKNOWN;
}

// What one Invoke answered.
struct Call {
    HRESULT hr = E_UNEXPECTED;
    HRESULT scode = S_OK;  // the member's failure (hr DISP_E_EXCEPTION)
    UINT argError = ~0u;
    VARIANT result;
    ~Call() { VariantClear(&result); }
    // The member's own result as the vtable would have given it.
    HRESULT MemberResult() const { return hr == DISP_E_EXCEPTION ? scode : hr; }
};

inline void Invoke(Call& call, IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args)
{
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putName = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    if (flags & DISPATCH_PROPERTYPUT) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &putName;
    }
    EXCEPINFO exception;
    call.hr = d->Invoke(id, GUID_NULL, 0, flags, &params, &call.result, &exception, &call.argError);
    if (call.hr == DISP_E_EXCEPTION)
        call.scode = exception.scode;
}

inline void Method(Call& call, IDispatch* d, const char16_t* name, std::vector<VARIANT> args)
{
    Invoke(call, d, IdOf(d, name), DISPATCH_METHOD, std::move(args));
}

}  // namespace latebound
