// The board table built into the device manager: which board a device is, found by its
// hardware ids.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// A row: the board's tag (the main program's board-kind table reads it), its model name, the
// hardware id to show, the hardware id that a device must carry, and its flags (NXDM_FLAG_...).
struct NXDM_BoardEntry {
    std::uint32_t tag;
    const char* modelName;
    const char* displayHardwareId;
    const char* matchHardwareId;
    std::uint32_t flags;
};

namespace nxdm {

// The rows in table order, without the end row.
std::span<const NXDM_BoardEntry> BoardTable();

// The first row, in table order, whose match id equals one of `hardwareIds` (compared
// without regard to case); null when none does.
const NXDM_BoardEntry* MatchBoard(std::span<const std::string_view> hardwareIds);

}  // namespace nxdm
