// The second-picture chip's register writes: 8-bit I2C device address, sub-address and value,
// in the order CTVApplicationDlg::EnablePipChip sends them.
#pragma once

#include "platform/core/WinTypes.h"

#include <array>

struct PipChipWrite {
    BYTE address = 0;
    unsigned subAddress = 0;
    BYTE value = 0;
};

// The writes that switch the chip on (true) or off.
const std::array<PipChipWrite, 3>& PipChipWrites(bool on);
