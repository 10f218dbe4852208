// Deinterlacing by field blending: each row becomes a quarter of the row above, half of
// itself and a quarter of the row below (the first and last rows take themselves in place
// of the missing neighbour), so the combs of two fields taken at different instants melt
// into one picture. Works on any layout whose vertically neighbouring bytes hold the
// same component: a plane of a planar picture, or packed 4:2:2 (YUY2, UYVY).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::outside::media {

class FieldBlender {
public:
    // Blends `rows` rows of `rowBytes` bytes, `stride` bytes apart (negative for
    // bottom-up), in place. Keeps a two-row work buffer between calls.
    void Blend(std::uint8_t* firstRow, std::ptrdiff_t stride, std::size_t rowBytes, int rows);
    // The same from `source` into `target` (which may not overlap it).
    static void BlendInto(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* target,
                          std::ptrdiff_t targetStride, std::size_t rowBytes, int rows);

private:
    std::vector<std::uint8_t> above_;
    std::vector<std::uint8_t> current_;
};

}  // namespace platform::outside::media
