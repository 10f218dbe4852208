// The main program's binding of the device manager NXDevMan: the library loaded by name from
// the library folder and its 21 NXDM_ exports resolved by name. The records are those the
// device manager hands out (an opaque device handle, and the device information it allocates
// and takes back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct NXDM_Device;

// The device information NXDM_getDeviceInfo allocates and NXDM_releaseDeviceInfo frees.
struct NXDM_DeviceInfo {
    const char* modelName;
    const char* displayHardwareId;
    const char* matchHardwareId;
    const char* instanceId;
    const char* description;
    std::uint32_t flags;
    const char* providerName;
    std::uint16_t driverVersion[4];
};

inline constexpr const char* kDeviceManagerLibrary = "libNXDevMan.so";

struct NXDevManBinding {
    void* module = nullptr;

    int (*NXDM_init)() = nullptr;
    void (*NXDM_release)() = nullptr;
    int (*NXDM_refresh)() = nullptr;
    int (*NXDM_getDeviceCount)() = nullptr;
    NXDM_Device* (*NXDM_enumDeviceHandle)(int index) = nullptr;
    int (*NXDM_getSubDeviceCount)(NXDM_Device* device) = nullptr;
    NXDM_Device* (*NXDM_enumSubDeviceHandle)(NXDM_Device* device, int index) = nullptr;
    NXDM_DeviceInfo* (*NXDM_getDeviceInfo)(NXDM_Device* device) = nullptr;
    void (*NXDM_releaseDeviceInfo)(NXDM_DeviceInfo* info) = nullptr;
    std::uint32_t (*NXDM_getDeviceFlags)(NXDM_Device* device) = nullptr;
    std::uint32_t (*NXDM_getDeviceTag)(NXDM_Device* device) = nullptr;
    void* (*NXDM_getSystemDeviceInfo)(NXDM_Device* device) = nullptr;
    std::uint32_t (*NXDM_checkDeviceStatus)(NXDM_Device* device) = nullptr;
    int (*NXDM_isDeviceReady)(NXDM_Device* device) = nullptr;
    int (*NXDM_isNewDevice)(NXDM_Device* device) = nullptr;
    // The filter lookup: bound with the others, not called by the main program.
    void* NXDM_queryFilter = nullptr;
    void* NXDM_queryAllFilters = nullptr;
    void* NXDM_releaseFilter = nullptr;
    void* NXDM_releaseAllFilters = nullptr;
    void* NXDM_getFilterCount = nullptr;
    void* NXDM_getFilter = nullptr;

    enum class Result {
        Bound,            // loaded, every entry point found, NXDM_init succeeded
        NotLoaded,        // the library is missing or cannot be loaded
        MissingExports,   // an entry point other than NXDM_queryFilter is missing
        InitFailed,       // NXDM_init returned non-zero
    };
    // Loads `library`, resolves the exports and calls NXDM_init; on any failure the library
    // is unloaded again and every pointer cleared. `missing` names the first missing export.
    Result Bind(const std::filesystem::path& library, std::string* missing = nullptr);
    bool IsBound() const { return module != nullptr; }
    void Unbind();
};
