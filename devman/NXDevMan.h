// The device manager NXDevMan: its records and its 21 plain exports, as the library defines
// them and as the main program binds them by name.
//
// A device handle (NXDM_Device*) names a record the library owns; it stays valid until
// NXDM_release, or until an NXDM_refresh drops the device. Every export checks its handle
// and returns 0 or null for one the library does not hold. The library has no threads and
// no locks: call it from one thread. The filter lookup needs COM initialised on that thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct IBaseFilter;
namespace platform {
struct SP_DEVINFO_DATA;
}

// A device record; opaque to callers.
struct NXDM_Device;

// Board flag bits of the board table. The library itself reads only the sub-device bit; the
// main program gives the others their meaning.
inline constexpr std::uint32_t NXDM_FLAG_REMOTE_POWER = 0x02;       // remote-control and power hardware
inline constexpr std::uint32_t NXDM_FLAG_SUB_DEVICE = 0x04;         // an interface of a composite box
inline constexpr std::uint32_t NXDM_FLAG_HYBRID_TUNER = 0x08;       // DVB and analog share one tuner
inline constexpr std::uint32_t NXDM_FLAG_BDA_ANALOG_TUNER = 0x20;   // analog tuning through the tuner filters
inline constexpr std::uint32_t NXDM_FLAG_NO_ANALOG_INPUTS = 0x80;   // no composite, no S-Video
inline constexpr std::uint32_t NXDM_FLAG_NO_ANALOG_TV = 0x100;      // no analog TV tuner

// What NXDM_getDeviceInfo allocates and NXDM_releaseDeviceInfo frees. The board strings point
// into the library's board table; the device strings into the device record, valid while the
// device lives. The provider name is null when the driver names none.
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
static_assert(offsetof(NXDM_DeviceInfo, instanceId) == 3 * sizeof(void*));
static_assert(offsetof(NXDM_DeviceInfo, flags) == 5 * sizeof(void*));
static_assert(offsetof(NXDM_DeviceInfo, providerName) == 6 * sizeof(void*));
static_assert(offsetof(NXDM_DeviceInfo, driverVersion) == 7 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(NXDM_DeviceInfo) == 64);

// The filter categories, the index of a device record's filter lists.
enum NXDM_FilterType : int {
    NXDM_FILTER_BDA_RECEIVER_COMPONENT = 0,
    NXDM_FILTER_BDA_NETWORK_TUNER = 1,
    NXDM_FILTER_VIDEO_INPUT_DEVICE = 2,
    NXDM_FILTER_CAPTURE = 3,
    NXDM_FILTER_TV_AUDIO = 4,
    NXDM_FILTER_TV_TUNER = 5,
    NXDM_FILTER_CROSSBAR = 6,
};
inline constexpr int NXDM_FILTER_TYPE_COUNT = 7;

// A filter of a device, cached in its record until released. The strings are the library's;
// the library holds one reference on the filter.
struct NXDM_Filter {
    char* friendlyName;  // null when the filter has none
    char* displayName;   // the moniker's display name, upper case
    int type;            // NXDM_FilterType
    IBaseFilter* filter;
};
static_assert(offsetof(NXDM_Filter, type) == 2 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(NXDM_Filter) == 32);

extern "C" {

// Finds the boards. 0 once the lists are built (also on a PC without boards, and on a second
// call, which leaves the lists as they are); non-zero only when neither device class could be
// read.
int NXDM_init();
// Frees every main device with its sub-devices and cached filters.
void NXDM_release();
// Drops devices that stopped running and adds new ones; 1 when a device or sub-device was added.
int NXDM_refresh();

int NXDM_getDeviceCount();
// Null for an index outside 0 .. count-1.
NXDM_Device* NXDM_enumDeviceHandle(int index);
int NXDM_getSubDeviceCount(NXDM_Device* device);
NXDM_Device* NXDM_enumSubDeviceHandle(NXDM_Device* device, int index);

// A new record for the caller to give back with NXDM_releaseDeviceInfo; null for a bad handle.
NXDM_DeviceInfo* NXDM_getDeviceInfo(NXDM_Device* device);
// Frees a record of NXDM_getDeviceInfo; anything else (null, freed already) is ignored.
void NXDM_releaseDeviceInfo(NXDM_DeviceInfo* info);

std::uint32_t NXDM_getDeviceFlags(NXDM_Device* device);
std::uint32_t NXDM_getDeviceTag(NXDM_Device* device);
// The SetupAPI data of the device, owned by its record.
platform::SP_DEVINFO_DATA* NXDM_getSystemDeviceInfo(NXDM_Device* device);
// The device-node status word, or 0 when it cannot be read.
std::uint32_t NXDM_checkDeviceStatus(NXDM_Device* device);
// 1 when the driver is loaded, the device started and without a problem.
int NXDM_isDeviceReady(NXDM_Device* device);
// 1 when the last NXDM_init or NXDM_refresh added the device.
int NXDM_isNewDevice(NXDM_Device* device);

// A filter of the device in the category of `type` whose display name contains `part` (upper
// case, as display names are kept), from the cache or newly bound; null when none, for a type
// outside 0 .. 6 or for a null part.
NXDM_Filter* NXDM_queryFilter(NXDM_Device* device, int type, const char* part);
// Binds and caches every filter of the category that belongs to the device.
void NXDM_queryAllFilters(NXDM_Device* device, int type);
// 1 when `filter` was cached for the device under that type and is now released, else 0.
int NXDM_releaseFilter(NXDM_Device* device, int type, NXDM_Filter* filter);
void NXDM_releaseAllFilters(NXDM_Device* device, int type);
int NXDM_getFilterCount(NXDM_Device* device, int type);
// Null for a type outside 0 .. 6 or an index outside 0 .. count-1.
NXDM_Filter* NXDM_getFilter(NXDM_Device* device, int type, int index);

}  // extern "C"
