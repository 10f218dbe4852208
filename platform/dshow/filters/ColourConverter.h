// The Color Space Converter (CLSID_Colour): turns uncompressed video of one layout into
// another of the same size, between the layouts decoders give and renderers take.
//
// Input: RGB32, RGB24, RGB565, RGB555, YUY2, UYVY, YV12, I420 (FORMAT_VideoInfo or
// FORMAT_VideoInfo2). Output: RGB32 (first choice), RGB24, RGB565, RGB555, bottom-up as
// device-independent bitmaps are, described by a VIDEOINFOHEADER. RGB rows are padded to
// 4 bytes; an RGB input with a negative height is read top-down. The conversion is
// libswscale's; time stamps and flags pass through.
#pragma once

#include "platform/dshow/Transform.h"

#include "platform/dshow/filters/VideoLayout.h"

struct SwsContext;

class CColourConverter final : public CTransformFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CColourConverter();
    ~CColourConverter() override;

    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT StopStreaming() override;

private:
    SwsContext* scaler_ = nullptr;  // receive lock
};
