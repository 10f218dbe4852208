// Pins of one fixed media type without a format block, as device filters have them: the
// tuner's transport stream, a network provider's antenna, the analog devices' wiring.
#pragma once

#include "platform/dshow/BasePin.h"

namespace dshow {

// A major type and a subtype; a null subtype stands for every subtype of the major type.
struct FixedMediaType {
    GUID major;
    GUID sub;

    // S_OK for this type; VFW_E_TYPE_NOT_ACCEPTED for no type or another major type,
    // VFW_E_INVALIDSUBTYPE for another subtype.
    HRESULT Check(const CMediaType* type) const;
    // This type (no format block) at position 0, VFW_S_NO_MORE_ITEMS after it.
    HRESULT Get(int position, CMediaType* type) const;
};

// Asks `allocator` for at least one buffer of at least `minBufferBytes`, or more when the
// peer's `request` wants more.
HRESULT RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG minBufferBytes);

}  // namespace dshow

// An output pin of one fixed type whose buffers hold at least `minBufferBytes`.
class CFixedTypeOutputPin : public CBaseOutputPin {
public:
    CFixedTypeOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                        const dshow::FixedMediaType& type, LONG minBufferBytes);

    HRESULT CheckMediaType(const CMediaType* type) override { return type_.Check(type); }
    HRESULT GetMediaType(int position, CMediaType* type) override { return type_.Get(position, type); }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        return dshow::RequestBuffers(allocator, request, minBufferBytes_);
    }

private:
    dshow::FixedMediaType type_;
    LONG minBufferBytes_;
};
