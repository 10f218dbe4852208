// The device manager's state: the device list (main devices, the ones handles point to) and
// the sub-device list (interfaces of composite boxes that belong to a main device), built from
// the media and image device classes and kept up to date by Refresh. One per process; used from
// one thread.
#pragma once

#include "devman/BoardTable.h"
#include "devman/DriverInfo.h"
#include "devman/NXDevMan.h"
#include "platform/ks/SetupApi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct IMoniker;

inline constexpr int kMaxSubDevices = 8;

struct NXDM_Device {
    int isNew = 0;
    std::string instanceId;  // upper case
    std::string description;
    const NXDM_BoardEntry* board = nullptr;
    platform::SP_DEVINFO_DATA sysDevice;
    nxdm::DriverInfo driver;
    std::array<std::vector<NXDM_Filter*>, NXDM_FILTER_TYPE_COUNT> filters;
    int orphan = 0;
    std::array<NXDM_Device*, kMaxSubDevices> subDevices{};
    int subDeviceCount = 0;
};

class NXDM {
public:
    // Lives until the process ends, as the records handed out do.
    static NXDM& Instance();

    // Builds the lists; a second call (without a release between) brings them up to date as
    // Refresh does.
    int Init();
    void Release();
    int Refresh();

    int DeviceCount() const { return static_cast<int>(m_devices.size()); }
    NXDM_Device* DeviceAt(int index) const;
    // Whether `device` is a record of either list (main device or sub-device).
    bool Holds(const NXDM_Device* device) const;

    NXDM_DeviceInfo* NewDeviceInfo(const NXDM_Device& device);
    void FreeDeviceInfo(NXDM_DeviceInfo* info);

    // The device-node status word, 0 when it cannot be read.
    static ULONG __checkDeviceStatus(const NXDM_Device& record);
    static bool IsReady(ULONG status);

    // The filter lookup; `type` is 0 .. NXDM_FILTER_TYPE_COUNT-1.
    static bool IsFilterType(int type) { return type >= 0 && type < NXDM_FILTER_TYPE_COUNT; }
    NXDM_Filter* QueryFilter(NXDM_Device& device, int type, const char* part);
    void QueryAllFilters(NXDM_Device& device, int type);
    bool ReleaseFilter(NXDM_Device& device, int type, NXDM_Filter* filter);
    void ReleaseAllFilters(NXDM_Device& device, int type);

private:
    using DeviceList = std::vector<std::unique_ptr<NXDM_Device>>;

    NXDM() = default;

    // One device of the set into `record`: 0, E_FAIL for a device that is not running or that
    // no board row knows, or the SetupAPI error that ended the enumeration.
    long querySysDevice(platform::HDEVINFO set, DWORD index, NXDM_Device& record);
    static void loadFilterInfo(NXDM_Filter& record, IMoniker* moniker);

    // Reads both device classes; found devices whose instance id is already listed are dropped.
    // Returns whether any class could be read (and the last error otherwise); `added` tells
    // whether a record was appended.
    bool EnumerateClasses(bool* added, DWORD* lastError);
    void AttachSubDevices();
    void DumpDevices() const;

    // Releases the record's cached filters and its attached sub-devices, then the record.
    void DestroyMainDevice(DeviceList::iterator device);
    void DestroySubDevice(NXDM_Device* subDevice);
    static void ReleaseFilters(NXDM_Device& device);
    static void DetachSubDevice(NXDM_Device& main, const NXDM_Device* subDevice);

    DeviceList m_devices;
    DeviceList m_subDevices;
    std::set<NXDM_DeviceInfo*> m_deviceInfos;
    bool m_initialised = false;
};
