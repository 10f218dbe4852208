// Boards for the tuner tests: the installed profiles, changed where a test needs it, and
// readable views of the capture chip's bus log.
#pragma once

#include "platform/machine/CaptureChip.h"
#include "platform/machine/Machine.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tunertest {

using Json = nlohmann::json;

// Loads the installed profile `name` after `edit` changed it; fails the test when it does not load.
void UseProfile(const std::string& name, const std::function<void(Json&)>& edit = {});
Json InstalledProfile(const std::string& name);

std::shared_ptr<machine::CaptureChip> Chip();
std::shared_ptr<machine::AnalogFrontEnd> Analog();

// The log as one short text per request: "R 1B0=00000000", "W 1B0=0EFFFFFF", "S C2:5",
// "B 30:6", "b 1D:7" (a byte read), "F 1D:7", "P:1", "X 232530" (refused).
std::vector<std::string> LogLines();
// The I2C transfers of the log as text: "C2 w 30 52" (a write of 0x30, 0x52), "A0 r 01 10",
// "96 w 21 C0 (nak)" when not acknowledged, "... (open)" when not stopped.
std::vector<std::string> TransferLines();
// The transfers with one device that went through to their stop: "w 30 52" (a write of 0x30,
// 0x52), "r 1D = 80" (a read of 0x80 after the pointer 0x1D was set), "r = 01" (no pointer).
std::vector<std::string> DeviceTransfers(BYTE address);

// Register writes and the I2C transfers that went through to their stop, in order:
// "W 454=000000CC", "96 w 07 00", "A0 r 41 = 01 10".
std::vector<std::string> CallOrder();

}  // namespace tunertest
