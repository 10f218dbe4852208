// The driver facts of a device, from its driver key under the class key.
#pragma once

#include "devman/DeviceStrings.h"

#include <optional>
#include <string>
#include <string_view>

namespace nxdm {

struct DriverInfo {
    std::optional<std::string> providerName;  // "ProviderName", at most kProviderNameMax bytes
    DriverVersionParts version{};             // "DriverVersion", zeros when missing
};
inline constexpr std::size_t kProviderNameMax = 255;

// Reads "ProviderName" and "DriverVersion" of the driver key `driverKeyName` ("{class GUID}\NNNN",
// as SPDRP_DRIVER gives it). A name of another shape, a missing key or missing values leave the
// fields empty; values that are not strings count as missing.
DriverInfo LoadDriverInfo(std::string_view driverKeyName);

}  // namespace nxdm
