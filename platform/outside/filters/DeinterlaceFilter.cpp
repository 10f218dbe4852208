/*
 * Blends the two fields of each packed 4:2:2 picture into one progressive picture of the same size
 * and layout. Describe reduces a media type to width, height and stride; the type checks, the
 * buffer size and Transform all use it, so they work from the same geometry. Since input and
 * output share one format, the input type itself is offered as the output type.
 */
#include "platform/outside/filters/DeinterlaceFilter.h"

#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/outside/media/Deinterlace.h"

namespace platform::outside {

namespace {

constexpr LONG kOutputBuffers = 3;
constexpr int kBytesPerPixel = 2;

struct Packed422 {
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// The picture a packed 4:2:2 type describes; nullopt for any other type.
std::optional<Packed422> Describe(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Video || (mt.subtype != MEDIASUBTYPE_YUY2 && mt.subtype != MEDIASUBTYPE_UYVY) || !mt.pbFormat)
        return std::nullopt;
    const BITMAPINFOHEADER* bmi = nullptr;
    // The block must be at least as long as the header it is read as, so a short one is refused
    // before any field is used.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    if (!bmi || bmi->biWidth <= 0 || bmi->biHeight == 0)
        return std::nullopt;
    Packed422 p;
    p.width = bmi->biWidth;
    // A negative height marks a top-down picture; only the number of rows matters here, so the
    // sign is dropped.
    p.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    // Rows are padded to a multiple of 4 bytes. A width of 720 gives 1440 bytes without padding; a
    // width of 721 needs 1442 and gets 1444.
    p.stride = static_cast<std::ptrdiff_t>((p.width * kBytesPerPixel * 8 + 31) / 32 * 4);
    return p;
}

}  // namespace

HRESULT DeinterlaceFilter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<DeinterlaceFilter>(iid, object);
}

DeinterlaceFilter::DeinterlaceFilter() : CTransformFilter(kDeinterlacer.name, kDeinterlacer.clsid) {}

HRESULT DeinterlaceFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return Describe(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DeinterlaceFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    const auto a = Describe(*in);
    const auto b = Describe(*out);
    // The subtypes must match because blending only mixes rows and never reorders bytes, so it
    // cannot turn YUY2 into UYVY.
    return a && b && in->subtype == out->subtype && a->width == b->width && a->height == b->height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DeinterlaceFilter::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = InputPin()->CurrentMediaType();
    return S_OK;
}

HRESULT DeinterlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const auto picture = Describe(OutputPin()->CurrentMediaType());
    if (!allocator || !request || !picture)
        return E_UNEXPECTED;
    // One buffer holds a whole picture with its row padding: 720 by 576 takes 1440 * 576 = 829440
    // bytes.
    return RequestOutputBuffers(allocator, request, kOutputBuffers, static_cast<LONG>(picture->stride * picture->height));
}

HRESULT DeinterlaceFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    const auto picture = Describe(InputPin()->CurrentMediaType());
    if (!picture)
        return E_UNEXPECTED;
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const LONG bytes = static_cast<LONG>(picture->stride * picture->height);
    // Both buffers are measured before blending, which works on full rows of the whole picture.
    // The base class takes S_FALSE as a request not to deliver this output sample, and streaming
    // goes on.
    if (!source || !target || in->GetActualDataLength() < bytes || out->GetSize() < bytes)
        return S_FALSE;  // not a whole picture: skipped
    // The row length passed is without padding, while the stride steps from row to row: 1442
    // against 1444 bytes at a width of 721.
    media::FieldBlender::BlendInto(source, picture->stride, target, picture->stride,
                                   static_cast<std::size_t>(picture->width * kBytesPerPixel), picture->height);
    out->SetActualDataLength(bytes);
    return S_OK;
}

}  // namespace platform::outside
