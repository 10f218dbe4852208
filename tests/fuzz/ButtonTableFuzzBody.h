// The panel-button table's fuzz body, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Reads `data` as BTN.dat and builds the tooltips of every record in every window mode.
// Returns false when a promise breaks: more records than declared or than the bytes hold, a
// record that does not read back as its bytes, a shortfall without a stated problem, or a
// tooltip of a record that must add none.
bool FuzzButtonTable(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
