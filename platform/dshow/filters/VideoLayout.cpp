/*
 * Maps DirectShow video media types to picture layouts that libswscale can read, and works out the
 * sizes and plane addresses that go with them. One table, kLayouts, drives everything:
 * VideoLayoutOf searches all of it for an incoming type, while RgbSubtypes and RgbLayout use its
 * leading RGB rows. The resulting VideoLayout is then passed to PictureBytes, to check a buffer's
 * length, and to FillPlanes, to point the scaler into that buffer.
 */
#include "platform/dshow/filters/VideoLayout.h"

#include "platform/dshow/Formats.h"

#include <algorithm>
#include <array>
#include <cstdlib>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform::dshow {

namespace {

struct LayoutRow {
    const GUID* subtype;
    AVPixelFormat pixelFormat;
    int bitsPerPixel;
    bool rgb;
    bool swapChroma;
};

// Every layout read; the first four (RGB) are also what a converter writes.
const std::array<LayoutRow, 8> kLayouts = {{
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, true, false},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true, false},
    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true, false},
    {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true, false},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false, false},
    {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false, false},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false, true},
    {&MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 12, false, false},
}};
// Must match the number of leading RGB rows. RgbSubtypes returns them in table order, so
// reordering the rows changes which format is preferred.
constexpr std::size_t kRgbOutputs = 4;  // the first rows of kLayouts

// The format block's size is checked before the cast, so the header is read only from a block
// large enough to hold it. Other format types give null.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type)
{
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    return nullptr;
}

std::size_t DibStride(LONG width, int bitsPerPixel)
{
    // Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32) * 4;
}

bool IsPlanar(const VideoLayout& layout)
{
    return layout.pixelFormat == AV_PIX_FMT_YUV420P;
}

}  // namespace

void FillPlanes(const VideoLayout& layout, std::uint8_t* base, std::uint8_t* planes[4], int strides[4])
{
    std::fill(planes, planes + 4, nullptr);
    std::fill(strides, strides + 4, 0);
    if (IsPlanar(layout)) {
        const std::size_t lumaBytes = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
        // Each chroma plane has half the width and half the height: a 4x2 picture has 8 luma
        // bytes, then two planes of 2 bytes each.
        const std::size_t chromaBytes = lumaBytes / 4;
        planes[0] = base;
        std::uint8_t* first = base + lumaBytes;
        std::uint8_t* second = first + chromaBytes;
        planes[1] = layout.swapChroma ? second : first;
        planes[2] = layout.swapChroma ? first : second;
        strides[0] = layout.width;
        strides[1] = strides[2] = layout.width / 2;
        return;
    }
    const auto stride = static_cast<int>(DibStride(layout.width, layout.bitsPerPixel));
    if (layout.bottomUp) {
        // Starts at the last row in memory, which is the top of the picture. With stride 16 and
        // height 3 that is base + 32, walked with stride -16.
        planes[0] = base + static_cast<std::size_t>(stride) * static_cast<std::size_t>(layout.height - 1);
        strides[0] = -stride;
    } else {
        planes[0] = base;
        strides[0] = stride;
    }
}

std::optional<VideoLayout> VideoLayoutOf(const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Video)
        return std::nullopt;
    const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
    // A negative height is valid and means top-down rows; zero is refused.
    if (!header || header->biWidth <= 0 || header->biHeight == 0)
        return std::nullopt;
    for (const LayoutRow& row : kLayouts) {
        if (*row.subtype != type.subtype)
            continue;
        // The sign of biHeight sets the row order for RGB only; the YUV rows are read top-down
        // whatever the sign.
        VideoLayout layout{type.subtype, row.pixelFormat, header->biWidth, std::abs(header->biHeight),
                           row.rgb && header->biHeight > 0, row.bitsPerPixel, row.swapChroma};
        // The OR has its low bit set when either size is odd.
        if (row.pixelFormat == AV_PIX_FMT_YUV420P && ((layout.width | layout.height) & 1))
            return std::nullopt;  // 4:2:0 needs even sizes
        return layout;
    }
    return std::nullopt;
}

std::span<const GUID* const> RgbSubtypes()
{
    static const std::array<const GUID*, kRgbOutputs> subtypes = {kLayouts[0].subtype, kLayouts[1].subtype,
                                                                  kLayouts[2].subtype, kLayouts[3].subtype};
    return subtypes;
}

std::optional<VideoLayout> RgbLayout(const GUID& subtype, LONG width, LONG height)
{
    for (std::size_t i = 0; i < kRgbOutputs; ++i)
        if (*kLayouts[i].subtype == subtype)
            return VideoLayout{subtype, kLayouts[i].pixelFormat, width, height, true, kLayouts[i].bitsPerPixel, false};
    return std::nullopt;
}

std::size_t PictureBytes(const VideoLayout& layout)
{
    // One luma byte per pixel plus two quarter-size planes: 4x2 gives 8 * 3 / 2 = 12 bytes.
    if (IsPlanar(layout))
        return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) * 3 / 2;
    return DibStride(layout.width, layout.bitsPerPixel) * static_cast<std::size_t>(layout.height);
}

}  // namespace platform::dshow

