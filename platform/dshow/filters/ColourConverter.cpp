/*
 * Converts each uncompressed picture to an RGB layout of the same size with libswscale. The
 * connected input type sets the size: GetMediaType builds the offered output types from it, and
 * CheckTransform refuses output that is not RGB or differs in size. Transform reads both pins'
 * layouts again for each picture and keeps its conversion context in scaler_, which is made for
 * the first picture and released when streaming stops.
 */
#include "platform/dshow/filters/ColourConverter.h"

#include "platform/dshow/Formats.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace dsl = platform::dshow;

HRESULT CColourConverter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CColourConverter>(iid, object);
}

CColourConverter::CColourConverter() : CTransformFilter("Color Space Converter", CLSID_Colour) {}

CColourConverter::~CColourConverter()
{
    // Freeing a null context does nothing, so this also holds when no picture was converted or
    // StopStreaming has already run.
    sws_freeContext(scaler_);
}

HRESULT CColourConverter::CheckInputType(const CMediaType* in)
{
    return in && dsl::VideoLayoutOf(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    const auto from = dsl::VideoLayoutOf(*in);
    const auto to = dsl::VideoLayoutOf(*out);
    if (!from || !to)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto rgb = dsl::RgbSubtypes();
    // Any layout VideoLayoutOf knows may come in, but only the RGB ones may go out.
    const bool rgbOut = std::any_of(rgb.begin(), rgb.end(), [&](const GUID* s) { return *s == to->subtype; });
    if (!rgbOut)
        return VFW_E_INVALIDSUBTYPE;
    return from->width == to->width && from->height == to->height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverter::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // The offered types take their size and frame time from the input, so there is nothing to list
    // until it is connected.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position >= static_cast<int>(dsl::RgbSubtypes().size()))
        return VFW_S_NO_MORE_ITEMS;
    const CMediaType& in = m_pInput->CurrentMediaType();
    const auto from = dsl::VideoLayoutOf(in);
    if (!from)
        return E_UNEXPECTED;
    const GUID& subtype = *dsl::RgbSubtypes()[static_cast<std::size_t>(position)];
    const auto to = dsl::RgbLayout(subtype, from->width, from->height);
    BITMAPINFOHEADER bitmap;
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = from->width;
    bitmap.biHeight = from->height;  // bottom-up
    bitmap.biPlanes = 1;
    bitmap.biBitCount = static_cast<WORD>(to->bitsPerPixel);
    bitmap.biCompression = BI_RGB;
    bitmap.biSizeImage = DibImageSize(bitmap);
    if (in.formattype == FORMAT_VideoInfo2) {
        // The picture's shape and interlacing go on with it.
        VIDEOINFOHEADER2 info = *reinterpret_cast<const VIDEOINFOHEADER2*>(in.pbFormat);
        // The input's rectangles are not carried over; empty ones stand for the whole picture.
        info.rcSource = RECT{};
        info.rcTarget = RECT{};
        info.bmiHeader = bitmap;
        *type = CMediaType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo2);
        type->SetFormat(&info, sizeof(info));
    } else {
        VIDEOINFOHEADER info;
        info.AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame;
        info.bmiHeader = bitmap;
        *type = CMediaType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
        type->SetFormat(&info, sizeof(info));
    }
    // The size includes row padding: a 24-bit picture 10 wide and 2 high has rows of 30 bytes
    // padded to 32, so 64 in all.
    type->SetSampleSize(bitmap.biSizeImage);
    type->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CColourConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const auto to = dsl::VideoLayoutOf(m_pOutput->CurrentMediaType());
    if (!to)
        return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max<LONG>(want.cBuffers, 2);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(dsl::PictureBytes(*to)));
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than it was asked for. Failing here stops the connection, where
    // otherwise Transform would skip every picture for want of room.
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CColourConverter::Transform(IMediaSample* in, IMediaSample* out)
{
    // Read for each picture and not stored, so a type changed on either pin takes effect with the
    // next one.
    const auto from = dsl::VideoLayoutOf(m_pInput->CurrentMediaType());
    const auto to = dsl::VideoLayoutOf(m_pOutput->CurrentMediaType());
    if (!from || !to)
        return E_UNEXPECTED;
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    if (!source || !target || static_cast<std::size_t>(in->GetActualDataLength()) < dsl::PictureBytes(*from) ||
        static_cast<std::size_t>(out->GetSize()) < dsl::PictureBytes(*to))
        return S_FALSE;  // a short picture is skipped, the next one is marked discontinuous
    // Returns the same context while sizes and formats stay the same; otherwise it frees the old
    // one and makes a new one. The result must therefore always replace scaler_, even when it is
    // null.
    scaler_ = sws_getCachedContext(scaler_, from->width, from->height, static_cast<AVPixelFormat>(from->pixelFormat),
                                   to->width, to->height, static_cast<AVPixelFormat>(to->pixelFormat), SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (!scaler_)
        return E_FAIL;
    std::uint8_t* sourcePlanes[4];
    int sourceStrides[4];
    std::uint8_t* targetPlanes[4];
    int targetStrides[4];
    dsl::FillPlanes(*from, source, sourcePlanes, sourceStrides);
    dsl::FillPlanes(*to, target, targetPlanes, targetStrides);
    // The slice starts at row 0 and covers the full height, so one call converts the whole
    // picture.
    sws_scale(scaler_, sourcePlanes, sourceStrides, 0, from->height, targetPlanes, targetStrides);
    // The buffer may be larger than the picture, so the length has to be set to the bytes really
    // filled.
    out->SetActualDataLength(static_cast<LONG>(dsl::PictureBytes(*to)));
    return S_OK;
}

HRESULT CColourConverter::StopStreaming()
{
    sws_freeContext(scaler_);
    // Cleared so that the destructor does not free it again and the next run builds a new context.
    scaler_ = nullptr;
    return S_OK;
}
