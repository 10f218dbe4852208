/*
 * Checks a bitmap file built from a packed picture against that picture; a refusal is accepted.
 */
#include "tests/fuzz/SnapshotFuzzBody.h"

#include "capture/SnapshotFile.h"

#include <algorithm>
#include <cstring>

namespace pravix::fuzz {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;

std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

}  // namespace

bool FuzzSnapshotDib(const std::uint8_t* data, std::size_t size)
{
    const auto file = nxcapture::BitmapFileFromPackedDib({data, size});
    if (!file)
        return true;
    if (file->size() < kFileHeaderBytes + kInfoHeaderBytes || file->size() - kFileHeaderBytes > size)
        return false;
    if ((*file)[0] != 'B' || (*file)[1] != 'M' || Le32(file->data() + 2) != file->size())
        return false;
    // The sizes checked above put at least 40 bytes in the input, so its first four can be read.
    const std::uint32_t pixels = Le32(file->data() + 10);
    const std::uint32_t headerBytes = Le32(data);
    if (pixels > file->size() || pixels < kFileHeaderBytes + headerBytes)
        return false;
    // The file's bitmap part is no longer than the input, so the comparison stays inside it.
    return std::equal(file->begin() + kFileHeaderBytes, file->end(), data);
}

}  // namespace pravix::fuzz
