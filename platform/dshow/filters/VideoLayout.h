// Uncompressed video layouts as the converter and the renderers read them: which
// libswscale pixel format a media type's pictures are in, their size, row order and
// plane positions.
#pragma once

#include "platform/dshow/MediaType.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::dshow {

// The picture layout of a video type, as the converter reads it; nullopt for types it
// does not handle.
struct VideoLayout {
    GUID subtype;
    int pixelFormat;  // AVPixelFormat
    LONG width;
    LONG height;  // always positive
    bool bottomUp;  // RGB with a positive height
    int bitsPerPixel;
    bool swapChroma;  // YV12: V plane before U
};
std::optional<VideoLayout> VideoLayoutOf(const AM_MEDIA_TYPE& type);
// The bytes of one picture of `layout`.
std::size_t PictureBytes(const VideoLayout& layout);
// Plane pointers and strides of a picture of `layout` at `base`, for libswscale; a
// bottom-up picture is walked from its last row with a negative stride.
void FillPlanes(const VideoLayout& layout, std::uint8_t* base, std::uint8_t* planes[4], int strides[4]);
// The RGB layouts a converter writes and a renderer takes, first choice first.
std::span<const GUID* const> RgbSubtypes();
// The RGB layout of `subtype` with the given size and bottom-up rows.
std::optional<VideoLayout> RgbLayout(const GUID& subtype, LONG width, LONG height);

}  // namespace platform::dshow

