// The 21 plain exports. Each checks its handle, index and filter type and answers 0 or null for
// one it cannot use.
#include "devman/NXDM.h"
#include "devman/NXDevMan.h"

#define NXDM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds compares addresses only, so a pointer that is in neither device list is never read
// through.
NXDM_Device* Checked(NXDM_Device* device)
{
    return NXDM::Instance().Holds(device) ? device : nullptr;
}

}  // namespace

// Gives 0 on success, otherwise an error code. When already initialised it refreshes the lists and
// gives 0.
NXDM_EXPORT int NXDM_init()
{
    return NXDM::Instance().Init();
}

// Destroys the main devices with their attached sub-devices, so their handles are refused
// afterwards.
NXDM_EXPORT void NXDM_release()
{
    NXDM::Instance().Release();
}

// Gives 1 only when a device was added; a removal alone gives 0. Records of devices no longer
// ready are destroyed, so handles and indexes must be fetched again.
NXDM_EXPORT int NXDM_refresh()
{
    return NXDM::Instance().Refresh();
}

NXDM_EXPORT int NXDM_getDeviceCount()
{
    return NXDM::Instance().DeviceCount();
}

NXDM_EXPORT NXDM_Device* NXDM_enumDeviceHandle(int index)
{
    return NXDM::Instance().DeviceAt(index);
}

NXDM_EXPORT int NXDM_getSubDeviceCount(NXDM_Device* device)
{
    return Checked(device) ? device->subDeviceCount : 0;
}

// The handle returned is accepted by the other exports too, because Checked also looks through the
// sub-devices.
NXDM_EXPORT NXDM_Device* NXDM_enumSubDeviceHandle(NXDM_Device* device, int index)
{
    if (!Checked(device) || index < 0 || index >= device->subDeviceCount)
        return nullptr;
    return device->subDevices[static_cast<std::size_t>(index)];
}

// Each call makes a new block, which the caller gives back through NXDM_releaseDeviceInfo. Its
// instance id, description and provider name point into the device record, so they last no longer
// than that record.
NXDM_EXPORT NXDM_DeviceInfo* NXDM_getDeviceInfo(NXDM_Device* device)
{
    return Checked(device) ? NXDM::Instance().NewDeviceInfo(*device) : nullptr;
}

// Only a pointer still in the set of issued blocks is deleted; null or a block already given back
// does nothing.
NXDM_EXPORT void NXDM_releaseDeviceInfo(NXDM_DeviceInfo* info)
{
    NXDM::Instance().FreeDeviceInfo(info);
}

NXDM_EXPORT std::uint32_t NXDM_getDeviceFlags(NXDM_Device* device)
{
    return Checked(device) ? device->board->flags : 0;
}

NXDM_EXPORT std::uint32_t NXDM_getDeviceTag(NXDM_Device* device)
{
    return Checked(device) ? device->board->tag : 0;
}

// Points into the record itself, not to a copy, so it goes when the device does.
NXDM_EXPORT platform::SP_DEVINFO_DATA* NXDM_getSystemDeviceInfo(NXDM_Device* device)
{
    return Checked(device) ? &device->sysDevice : nullptr;
}

// 0 stands both for a refused handle and for a status query that failed.
NXDM_EXPORT std::uint32_t NXDM_checkDeviceStatus(NXDM_Device* device)
{
    return Checked(device) ? NXDM::__checkDeviceStatus(*device) : 0;
}

NXDM_EXPORT int NXDM_isDeviceReady(NXDM_Device* device)
{
    return Checked(device) && NXDM::IsReady(NXDM::__checkDeviceStatus(*device)) ? 1 : 0;
}

// Set to 1 at discovery and cleared by the next refresh that finds the device still ready.
NXDM_EXPORT int NXDM_isNewDevice(NXDM_Device* device)
{
    return Checked(device) ? device->isNew : 0;
}

NXDM_EXPORT NXDM_Filter* NXDM_queryFilter(NXDM_Device* device, int type, const char* part)
{
    // The type is tested here because it serves as an index into the device's filter lists.
    if (!Checked(device) || !NXDM::IsFilterType(type) || !part)
        return nullptr;
    return NXDM::Instance().QueryFilter(*device, type, part);
}

NXDM_EXPORT void NXDM_queryAllFilters(NXDM_Device* device, int type)
{
    if (Checked(device) && NXDM::IsFilterType(type))
        NXDM::Instance().QueryAllFilters(*device, type);
}

NXDM_EXPORT int NXDM_releaseFilter(NXDM_Device* device, int type, NXDM_Filter* filter)
{
    if (!Checked(device) || !NXDM::IsFilterType(type) || !filter)
        return 0;
    return NXDM::Instance().ReleaseFilter(*device, type, filter) ? 1 : 0;
}

NXDM_EXPORT void NXDM_releaseAllFilters(NXDM_Device* device, int type)
{
    if (Checked(device) && NXDM::IsFilterType(type))
        NXDM::Instance().ReleaseAllFilters(*device, type);
}

NXDM_EXPORT int NXDM_getFilterCount(NXDM_Device* device, int type)
{
    if (!Checked(device) || !NXDM::IsFilterType(type))
        return 0;
    return static_cast<int>(device->filters[static_cast<std::size_t>(type)].size());
}

// Reads the list as it stands and queries nothing, so an index is good only against the count of
// that moment.
NXDM_EXPORT NXDM_Filter* NXDM_getFilter(NXDM_Device* device, int type, int index)
{
    if (!Checked(device) || !NXDM::IsFilterType(type))
        return nullptr;
    const auto& cache = device->filters[static_cast<std::size_t>(type)];
    if (index < 0 || static_cast<std::size_t>(index) >= cache.size())
        return nullptr;
    return cache[static_cast<std::size_t>(index)];
}
