// The board-profile fuzz body, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Reads `data` as a board profile. A profile that is refused must say why; one that is
// taken must keep the loader's promises (teletext pages within 0x100..0x8FF with at most
// 24 rows, capture outputs among the known names), and the VBI generator must turn each
// of its channels into lines of both layouts. Returns false when a promise is broken.
bool FuzzProfile(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
