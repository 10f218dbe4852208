// A device manager for tests: one board whose tag and flags come from the environment
// (FAKE_NXDM_TAG, FAKE_NXDM_FLAGS, hexadecimal or decimal); no board without FAKE_NXDM_TAG;
// FAKE_NXDM_INIT_FAILS makes NXDM_init fail. It exports the 21 NXDM_ entry points.
#include "app/ui/DeviceManager.h"

#include <cstdint>
#include <cstdlib>

// Simulates a device library through C entry points that keep no state of their own. Each answer
// about the board is either fixed or read from the environment at the moment of the call, so a
// changed variable shows in the next call. The handle is the address of one static object whose
// content is not read; sub-devices and filters are reported as absent.
struct NXDM_Device {
    int unused = 0;
};

namespace {

NXDM_Device g_device;

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "10" gives 10, but "010" gives 8. An
// unset variable and text without a number both give 0.
std::uint32_t EnvNumber(const char* name)
{
    const char* value = std::getenv(name);
    return value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0)) : 0;
}

}  // namespace

extern "C" {

// Only the variable's presence counts, so even the value "0" makes this return 1. C linkage and
// default visibility keep the plain name exported.
__attribute__((visibility("default"))) int NXDM_init()
{
    return std::getenv("FAKE_NXDM_INIT_FAILS") ? 1 : 0;
}
__attribute__((visibility("default"))) void NXDM_release() {}
__attribute__((visibility("default"))) int NXDM_refresh()
{
    return 0;
}
// A tag of "0" still counts as one board, because the value is not looked at here.
__attribute__((visibility("default"))) int NXDM_getDeviceCount()
{
    return std::getenv("FAKE_NXDM_TAG") ? 1 : 0;
}
// The index is ignored and the handle is returned even when the count is 0, so the count has to
// bound the enumeration.
__attribute__((visibility("default"))) NXDM_Device* NXDM_enumDeviceHandle(int)
{
    return &g_device;
}
__attribute__((visibility("default"))) int NXDM_getSubDeviceCount(NXDM_Device*)
{
    return 0;
}
__attribute__((visibility("default"))) NXDM_Device* NXDM_enumSubDeviceHandle(NXDM_Device*, int)
{
    return nullptr;
}
// Allocates a new record on each call, which the caller must hand to NXDM_releaseDeviceInfo once.
__attribute__((visibility("default"))) NXDM_DeviceInfo* NXDM_getDeviceInfo(NXDM_Device*)
{
    auto* info = new NXDM_DeviceInfo{};
    info->modelName = "Fake Model";
    info->description = "Fake TV Card";
    info->flags = EnvNumber("FAKE_NXDM_FLAGS");
    return info;
}
__attribute__((visibility("default"))) void NXDM_releaseDeviceInfo(NXDM_DeviceInfo* info)
{
    delete info;
}
// Reads the same variable as the info record, so the two agree while the environment stays
// unchanged.
__attribute__((visibility("default"))) std::uint32_t NXDM_getDeviceFlags(NXDM_Device*)
{
    return EnvNumber("FAKE_NXDM_FLAGS");
}
__attribute__((visibility("default"))) std::uint32_t NXDM_getDeviceTag(NXDM_Device*)
{
    return EnvNumber("FAKE_NXDM_TAG");
}
__attribute__((visibility("default"))) platform::SP_DEVINFO_DATA* NXDM_getSystemDeviceInfo(NXDM_Device*)
{
    return nullptr;
}
__attribute__((visibility("default"))) std::uint32_t NXDM_checkDeviceStatus(NXDM_Device*)
{
    return 0xA;
}
__attribute__((visibility("default"))) int NXDM_isDeviceReady(NXDM_Device*)
{
    return 1;
}
__attribute__((visibility("default"))) int NXDM_isNewDevice(NXDM_Device*)
{
    return 1;
}
__attribute__((visibility("default"))) NXDM_Filter* NXDM_queryFilter(NXDM_Device*, int, const char*)
{
    return nullptr;
}
__attribute__((visibility("default"))) void NXDM_queryAllFilters(NXDM_Device*, int) {}
__attribute__((visibility("default"))) int NXDM_releaseFilter(NXDM_Device*, int, NXDM_Filter*)
{
    return 0;
}
__attribute__((visibility("default"))) void NXDM_releaseAllFilters(NXDM_Device*, int) {}
__attribute__((visibility("default"))) int NXDM_getFilterCount(NXDM_Device*, int)
{
    return 0;
}
__attribute__((visibility("default"))) NXDM_Filter* NXDM_getFilter(NXDM_Device*, int, int)
{
    return nullptr;
}

}  // extern "C"
