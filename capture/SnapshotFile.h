// Snapshots as .bmp files: the file header in front of a packed bitmap as renderers hand
// out their current picture. The packed bitmap comes from another component and is read
// with its sizes checked against its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nxcapture {

// The bytes of a .bmp file for a packed bitmap (a BITMAPINFOHEADER or larger header, its
// colour table or bit-field masks, the pixels), or nullopt when the header is not one of
// a bitmap, or claims more than `packedDib` holds. Bytes after the bitmap are left out.
std::optional<std::vector<std::uint8_t>> BitmapFileFromPackedDib(std::span<const std::uint8_t> packedDib);

}  // namespace nxcapture
