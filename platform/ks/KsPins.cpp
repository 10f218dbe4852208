/*
 * Gives analog pins their wire identity and implements the two wire pins. BoardMedium makes equal
 * media for the two ends of a wire on one board, and the pins agree on a major type alone, since
 * no samples follow.
 */
#include "platform/ks/KsPins.h"

#include <algorithm>
#include <cctype>

namespace ks {

namespace {
// FNV-1a over the instance id, upper-cased: the same device gives the same wires whatever
// case its id is written in.
DWORD DeviceHash(std::string_view id)
{
    DWORD h = 2166136261u;
    for (char c : id) {
        h ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        h *= 16777619u;
    }
    return h;
}
}  // namespace

REGPINMEDIUM BoardMedium(std::string_view deviceInstanceId, BoardWire wire)
{
    if (wire == BoardWire::None)
        return {};
    // The wire number tells the connections of one board apart and the hash tells boards apart:
    // both ends of DecoderVideo carry 4 and the same hash, while a second card's carry 4 and
    // another hash.
    return REGPINMEDIUM{KSMEDIUMSETID_Standard, static_cast<DWORD>(wire), DeviceHash(deviceInstanceId)};
}

CKsWireInputPin::CKsWireInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                                 const GUID& major, const GUID& category, REGPINMEDIUM medium)
    : CKsPin(category, medium, "wire input", filter, lock, result, name), major_(major)
{
}

// Only the major type is compared; the subtype and format are ignored. A null type is refused.
HRESULT CKsWireInputPin::CheckMediaType(const CMediaType* type)
{
    return type && type->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKsWireInputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(major_, MEDIASUBTYPE_None, FORMAT_None);
    return S_OK;
}

// Passes GUID_NULL as the category, so the pin's property set reports the category as unsupported.
CKsWireOutputPin::CKsWireOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                                   const GUID& major, REGPINMEDIUM medium)
    : CKsPin(GUID_NULL, medium, "wire output", filter, lock, result, name), major_(major)
{
}

HRESULT CKsWireOutputPin::CheckMediaType(const CMediaType* type)
{
    return type && type->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKsWireOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(major_, MEDIASUBTYPE_None, FORMAT_None);
    return S_OK;
}

HRESULT CKsWireOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Nothing flows over a wire; the connection still wants an allocator.
    ALLOCATOR_PROPERTIES want = *request;
    // Zero counts and sizes are raised to 1 so that the allocator gets a usable request: 0 buffers
    // of 0 bytes become 1 buffer of 1 byte. Larger values stay, and the caller's request is not
    // changed because this works on a copy.
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

}  // namespace ks
