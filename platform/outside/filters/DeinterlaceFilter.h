// The deinterlacer of the analog preview ("YUY2 Deinterlacer", CLSID_DItlYUY2): packed
// 4:2:2 pictures (YUY2, and UYVY, whose bytes lie the same way vertically) in, the same
// layout out, each picture's two fields blended into one (media::FieldBlender), so the
// combs of moving objects do not show. Times and flags pass through.
#pragma once

#include "platform/dshow/Transform.h"
#include "platform/outside/OutsideClasses.h"

namespace platform::outside {

class DeinterlaceFilter final : public CTransformFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    DeinterlaceFilter();

    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

}  // namespace platform::outside
