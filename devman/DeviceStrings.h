// The texts the device manager takes apart: device instance ids (a composite box's interface
// and its parent device), GUID texts, driver key names, driver versions and hardware id lists.
// Every function reads only inside the view it is given and refuses what lacks its parts.
#pragma once

#include "platform/com/Guid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nxdm {

// The interface and parent parts of a composite USB device's instance id:
// USB\VID_aaaa&PID_bbbb&MI_01\6&12AB34&0&0001 gives the parent USB\VID_aaaa&PID_bbbb and
// the device part 6&12AB34&0, the same for every interface of one box.
struct InstanceIdParts {
    std::string parent;  // at most its last kParentPartMax characters
    std::string device;  // at most its last kDevicePartMax characters
};
inline constexpr std::size_t kDevicePartMax = 63;
inline constexpr std::size_t kParentPartMax = 511;
// nullopt for an id that is not an interface of a composite device (a PCI id, say).
std::optional<InstanceIdParts> SplitInstanceId(std::string_view instanceId);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", exactly 36 characters, no braces.
inline constexpr std::size_t kGuidTextLength = 36;
std::optional<GUID> ParseGuidString(std::string_view text);

// A driver key name "{class GUID}\NNNN": the class and the subkey under the class key.
struct DriverKeyName {
    GUID classGuid;
    std::string instanceKey;
};
std::optional<DriverKeyName> SplitDriverKeyName(std::string_view name);

// "5.10.0.3" gives 5, 10, 0, 3: up to four decimal numbers, each followed by one separator
// character. A part that is not a number (or does not fit 16 bits) gives 0 and ends the split;
// the parts not reached stay 0.
using DriverVersionParts = std::array<std::uint16_t, 4>;
DriverVersionParts SplitDriverVersion(std::string_view text);

// The strings of a REG_MULTI_SZ hardware id list, at most the first kMaxHardwareIds. The list
// ends at an empty string or at the end of the bytes, terminated or not.
inline constexpr std::size_t kMaxHardwareIds = 16;
std::vector<std::string_view> SplitHardwareIds(std::span<const char> multiSz);

// How a device's instance id stands inside its filters' moniker display names: at most 255
// characters, every '\' replaced by '#'.
inline constexpr std::size_t kDeviceKeyMax = 255;
std::string DeviceKey(std::string_view instanceId);

std::string ToUpperAscii(std::string_view text);

}  // namespace nxdm
