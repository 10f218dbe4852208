/*
 * Implements the type check, type listing and buffer request that CFixedTypeOutputPin forwards to
 * from its overrides, passing its stored type and minimum size.
 */
#include "platform/dshow/FixedTypePin.h"

#include "platform/dshow/Errors.h"

#include <algorithm>

namespace dshow {

HRESULT FixedMediaType::Check(const CMediaType* type) const
{
    if (!type || type->majortype != major)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The major type has already matched here, so a GUID_NULL subtype accepts whatever subtype is
    // offered.
    return sub == GUID_NULL || type->subtype == sub ? S_OK : VFW_E_INVALIDSUBTYPE;
}

HRESULT FixedMediaType::Get(int position, CMediaType* type) const
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(major, sub, FORMAT_None);
    return S_OK;
}

HRESULT RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG minBufferBytes)
{
    // Raises the caller's request in place: 0 buffers of 100 bytes with a minimum of 188 becomes 1
    // buffer of 188.
    request->cBuffers = std::max<LONG>(request->cBuffers, 1);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, minBufferBytes);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

}  // namespace dshow

CFixedTypeOutputPin::CFixedTypeOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                         const char* name, const dshow::FixedMediaType& type, LONG minBufferBytes)
    : CBaseOutputPin(objectName, filter, lock, result, name), type_(type), minBufferBytes_(minBufferBytes)
{
}
