// The device manager's string fuzz body, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Hands `data` to every reader of device texts: as an instance id (composite-box parts), a GUID
// text (whole and at every 36-character window), a driver key name, a driver version, a hardware
// id list and a device key. Returns false when a result breaks its promise (a part outside the
// input or longer than its bound, a GUID that does not read back, an id list past 16 entries or
// past the bytes).
bool FuzzDeviceStrings(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
