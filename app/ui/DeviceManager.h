// The main program's binding of the device manager NXDevMan: the library loaded by name from
// the library folder and its 21 NXDM_ exports resolved by name. The records are those of the
// library's own header.
#pragma once

#include "devman/NXDevMan.h"

#include <cstdint>
#include <filesystem>
#include <string>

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
    platform::SP_DEVINFO_DATA* (*NXDM_getSystemDeviceInfo)(NXDM_Device* device) = nullptr;
    std::uint32_t (*NXDM_checkDeviceStatus)(NXDM_Device* device) = nullptr;
    int (*NXDM_isDeviceReady)(NXDM_Device* device) = nullptr;
    int (*NXDM_isNewDevice)(NXDM_Device* device) = nullptr;
    // The filter lookup: bound with the others, not called by the main program.
    NXDM_Filter* (*NXDM_queryFilter)(NXDM_Device* device, int type, const char* part) = nullptr;
    void (*NXDM_queryAllFilters)(NXDM_Device* device, int type) = nullptr;
    int (*NXDM_releaseFilter)(NXDM_Device* device, int type, NXDM_Filter* filter) = nullptr;
    void (*NXDM_releaseAllFilters)(NXDM_Device* device, int type) = nullptr;
    int (*NXDM_getFilterCount)(NXDM_Device* device, int type) = nullptr;
    NXDM_Filter* (*NXDM_getFilter)(NXDM_Device* device, int type, int index) = nullptr;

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
