/*
 * Follows the driver key name to the registry: its GUID opens the class key, its subkey the driver
 * key inside that. A failed step returns the info still empty.
 */
#include "devman/DriverInfo.h"

#include "platform/core/Text.h"
#include "platform/ks/SetupApi.h"

namespace nxdm {

DriverInfo LoadDriverInfo(std::string_view driverKeyName)
{
    DriverInfo info;
    const auto name = SplitDriverKeyName(driverKeyName);
    if (!name)
        return info;
    const platform::RegKey classKey = platform::SetupDiOpenClassRegKey(&name->classGuid, platform::KEY_READ);
    if (!classKey.IsOpen())
        return info;
    platform::RegKey driverKey;
    if (driverKey.Open(classKey, name->instanceKey) != ERROR_SUCCESS)
        return info;
    // The two values are read independently, so a missing provider name does not cost the version.
    if (auto provider = driverKey.QueryString("ProviderName"))
        info.providerName = std::string(platform::text::TruncateUtf8(*provider, kProviderNameMax));
    if (auto version = driverKey.QueryString("DriverVersion"))
        info.version = SplitDriverVersion(*version);
    return info;
}

}  // namespace nxdm
