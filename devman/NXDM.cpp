// The device lists: discovery in the media and image classes, the board match, sub-devices of
// composite boxes, refresh and release.
#include "devman/NXDM.h"

#include "devman/DeviceStrings.h"
#include "devman/Trace.h"
#include "platform/com/Com.h"
#include "platform/core/Text.h"

#include <algorithm>

namespace {

using namespace platform;

constexpr GUID GUID_DEVCLASS_MEDIA = MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318");
constexpr GUID GUID_DEVCLASS_IMAGE = MakeGuid("6BDD1FC6-810F-11D0-BEC7-08002BE2092F");
constexpr GUID kSearchedClasses[] = {GUID_DEVCLASS_MEDIA, GUID_DEVCLASS_IMAGE};

constexpr ULONG kReadyStatus = DN_DRIVER_LOADED | DN_STARTED;
// No property of a real device comes near this; a bigger one is refused, not read.
constexpr DWORD kMaxPropertyBytes = 64 * 1024;
constexpr long kQuerySkipped = E_FAIL;
constexpr int kInitFailedWithoutError = 1;
// A set that fails this many indexes in a row without giving a device is walked no further.
constexpr DWORD kMaxFailedIndexesInARow = 64;

// Errors about the device information set itself, not about one of its devices: no further
// index can be read.
bool IsSetError(long error)
{
    return error == static_cast<long>(ERROR_INVALID_HANDLE) || error == static_cast<long>(ERROR_INVALID_PARAMETER) ||
           error == static_cast<long>(ERROR_INVALID_USER_BUFFER);
}

// A device property read whole; nullopt when the device does not have it (or no longer exists),
// when it has another type or is unreasonably large.
std::optional<std::vector<char>> ReadProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, DWORD expectedType)
{
    DWORD type = 0;
    DWORD needed = 0;
    if (SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type, nullptr, 0, &needed) ||
        GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) || needed == 0 || needed > kMaxPropertyBytes)
        return std::nullopt;
    std::vector<char> bytes(needed);
    DWORD returned = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type, reinterpret_cast<BYTE*>(bytes.data()), needed, &returned) ||
        type != expectedType)
        return std::nullopt;
    bytes.resize(std::min(returned, needed));
    return bytes;
}

// The text of a REG_SZ property: up to its first zero or the end of the bytes.
std::string StringOf(const std::vector<char>& bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    return std::string(bytes.begin(), end);
}

std::optional<std::string> ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    DWORD needed = 0;
    if (SetupDiGetDeviceInstanceIdA(set, &data, nullptr, 0, &needed) ||
        GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) || needed == 0 || needed > kMaxPropertyBytes)
        return std::nullopt;
    std::vector<char> bytes(needed);
    if (!SetupDiGetDeviceInstanceIdA(set, &data, bytes.data(), needed, &needed))
        return std::nullopt;
    return StringOf(bytes);
}

bool Listed(const std::vector<std::unique_ptr<NXDM_Device>>& list, const std::string& instanceId)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d->instanceId == instanceId; });
}

bool SameBox(const nxdm::InstanceIdParts& a, const nxdm::InstanceIdParts& b)
{
    return text::EqualsNoCase(a.parent, b.parent) && text::EqualsNoCase(a.device, b.device);
}

}  // namespace

NXDM& NXDM::Instance()
{
    // Never destroyed: handles and device information stay valid until the process ends.
    static NXDM* const instance = new NXDM;
    return *instance;
}

NXDM_Device* NXDM::DeviceAt(int index) const
{
    if (index < 0 || index >= DeviceCount())
        return nullptr;
    return m_devices[static_cast<std::size_t>(index)].get();
}

bool NXDM::Holds(const NXDM_Device* device) const
{
    if (!device)
        return false;
    const auto is = [device](const auto& d) { return d.get() == device; };
    return std::any_of(m_devices.begin(), m_devices.end(), is) || std::any_of(m_subDevices.begin(), m_subDevices.end(), is);
}

ULONG NXDM::__checkDeviceStatus(const NXDM_Device& record)
{
    ULONG status = 0;
    ULONG problem = 0;
    const CONFIGRET result = CM_Get_DevNode_Status(&status, &problem, record.sysDevice.DevInst, 0);
    if (result != CR_SUCCESS) {
        nxdm::Trace("NXDM::__checkDeviceStatus(): CM_Get_DevNode_Status() Fail! (%08X)", static_cast<unsigned>(result));
        return 0;
    }
    if (status & DN_HAS_PROBLEM)
        nxdm::Trace("Device Problem=%08X", static_cast<unsigned>(problem));
    return status;
}

bool NXDM::IsReady(ULONG status)
{
    return (status & kReadyStatus) == kReadyStatus && !(status & DN_HAS_PROBLEM);
}

long NXDM::querySysDevice(HDEVINFO set, DWORD index, NXDM_Device& record)
{
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set, index, &data)) {
        const DWORD error = GetLastError();
        if (error != static_cast<DWORD>(ERROR_NO_MORE_ITEMS))
            nxdm::Trace("NXDM::querySysDevice(): error=%08X", static_cast<unsigned>(error));
        return error != 0 ? static_cast<long>(error) : ERROR_NO_MORE_ITEMS;
    }
    record.sysDevice = data;
    if (!IsReady(__checkDeviceStatus(record)))
        return kQuerySkipped;

    const auto idList = ReadProperty(set, data, SPDRP_HARDWAREID, REG_MULTI_SZ);
    if (!idList)
        return kQuerySkipped;
    const auto hardwareIds = nxdm::SplitHardwareIds(*idList);
    record.board = nxdm::MatchBoard(hardwareIds);
    if (!record.board)
        return kQuerySkipped;

    // A device that is gone by now has no instance id: it is skipped like one that is not running.
    const auto instanceId = ReadInstanceId(set, data);
    if (!instanceId || instanceId->empty())
        return kQuerySkipped;
    record.instanceId = nxdm::ToUpperAscii(*instanceId);
    if (const auto description = ReadProperty(set, data, SPDRP_DEVICEDESC, REG_SZ))
        record.description = StringOf(*description);
    if (const auto driverKey = ReadProperty(set, data, SPDRP_DRIVER, REG_SZ))
        record.driver = nxdm::LoadDriverInfo(StringOf(*driverKey));
    record.isNew = 1;
    return 0;
}

bool NXDM::EnumerateClasses(bool* added, DWORD* lastError)
{
    bool anyRead = false;
    for (const GUID& deviceClass : kSearchedClasses) {
        HDEVINFO set = SetupDiGetClassDevsA(&deviceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
        if (set == INVALID_HANDLE_VALUE_DEVINFO) {
            *lastError = GetLastError();
            nxdm::Trace("NXDM_init(): Cannot get device info set (%08X)", static_cast<unsigned>(*lastError));
            continue;
        }
        anyRead = true;
        DWORD failedInARow = 0;
        for (DWORD index = 0;; ++index) {
            auto record = std::make_unique<NXDM_Device>();
            const long result = querySysDevice(set, index, *record);
            if (result == static_cast<long>(ERROR_NO_MORE_ITEMS) || IsSetError(result))
                break;
            if (result == kQuerySkipped)
                continue;
            // A device that cannot be read (it went while the set was walked) is skipped; the
            // devices after it are still read.
            if (result != 0) {
                if (++failedInARow >= kMaxFailedIndexesInARow)
                    break;
                continue;
            }
            failedInARow = 0;
            const bool subDevice = (record->board->flags & NXDM_FLAG_SUB_DEVICE) != 0;
            DeviceList& list = subDevice ? m_subDevices : m_devices;
            if (Listed(list, record->instanceId))
                continue;
            record->orphan = subDevice ? 1 : 0;
            list.push_back(std::move(record));
            *added = true;
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    return anyRead;
}

void NXDM::AttachSubDevices()
{
    for (const auto& subDevice : m_subDevices) {
        if (!subDevice->orphan)
            continue;
        const auto subParts = nxdm::SplitInstanceId(subDevice->instanceId);
        if (!subParts)
            continue;
        for (const auto& main : m_devices) {
            const auto mainParts = nxdm::SplitInstanceId(main->instanceId);
            if (!mainParts || !SameBox(*mainParts, *subParts))
                continue;
            if (main->subDeviceCount < kMaxSubDevices) {
                main->subDevices[static_cast<std::size_t>(main->subDeviceCount++)] = subDevice.get();
                subDevice->orphan = 0;
            }
            break;
        }
    }
    for (const auto& subDevice : m_subDevices)
        if (subDevice->orphan)
            nxdm::Trace("### Sub device without major: %s", subDevice->instanceId.c_str());
}

void NXDM::DumpDevices() const
{
    if (!m_devices.empty()) {
        nxdm::Trace("NXDevMan: Current Devices");
        for (const auto& device : m_devices) {
            nxdm::Trace("    Device %s (%s)", device->description.c_str(), device->instanceId.c_str());
            for (int i = 0; i < device->subDeviceCount; ++i) {
                const NXDM_Device* sub = device->subDevices[static_cast<std::size_t>(i)];
                nxdm::Trace("        Device %s (%s)", sub->description.c_str(), sub->instanceId.c_str());
            }
        }
    }
    if (!m_subDevices.empty()) {
        nxdm::Trace("NXDevMan: All Subdevices:");
        for (const auto& sub : m_subDevices)
            nxdm::Trace("    Device %s (%s)", sub->description.c_str(), sub->instanceId.c_str());
    }
}

int NXDM::Init()
{
    // A later call, by a new user of the library in the same process, finds the boards the
    // machine has now. Callers may hold handles and strings of the earlier records: the records
    // of devices that still run are kept, as a refresh keeps them.
    if (m_initialised) {
        Refresh();
        return 0;
    }
    // The sub-devices an earlier release kept never found their main device, so no caller
    // holds them; their records (device-node handles, descriptions) may be out of date by
    // now. The enumeration finds the ones still there afresh.
    std::erase_if(m_subDevices, [](const auto& d) { return d->orphan != 0; });
    bool added = false;
    DWORD lastError = 0;
    if (!EnumerateClasses(&added, &lastError))
        return lastError != 0 ? static_cast<int>(lastError) : kInitFailedWithoutError;
    m_initialised = true;
    AttachSubDevices();
    DumpDevices();
    return 0;
}

void NXDM::DetachSubDevice(NXDM_Device& main, const NXDM_Device* subDevice)
{
    auto* begin = main.subDevices.data();
    auto* end = begin + main.subDeviceCount;
    auto* kept = std::remove(begin, end, subDevice);
    std::fill(kept, end, nullptr);
    main.subDeviceCount = static_cast<int>(kept - begin);
}

void NXDM::DestroySubDevice(NXDM_Device* subDevice)
{
    ReleaseFilters(*subDevice);
    for (const auto& main : m_devices)
        DetachSubDevice(*main, subDevice);
    std::erase_if(m_subDevices, [subDevice](const auto& d) { return d.get() == subDevice; });
}

void NXDM::DestroyMainDevice(DeviceList::iterator device)
{
    NXDM_Device& main = **device;
    ReleaseFilters(main);
    while (main.subDeviceCount > 0)
        DestroySubDevice(main.subDevices[0]);
    m_devices.erase(device);
}

void NXDM::Release()
{
    while (!m_devices.empty())
        DestroyMainDevice(m_devices.begin());
    m_initialised = false;
}

int NXDM::Refresh()
{
    for (std::size_t i = 0; i < m_devices.size();) {
        if (IsReady(__checkDeviceStatus(*m_devices[i]))) {
            m_devices[i++]->isNew = 0;
            continue;
        }
        DestroyMainDevice(m_devices.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t i = 0; i < m_subDevices.size();) {
        if (IsReady(__checkDeviceStatus(*m_subDevices[i]))) {
            m_subDevices[i++]->isNew = 0;
            continue;
        }
        DestroySubDevice(m_subDevices[i].get());
    }
    bool added = false;
    DWORD lastError = 0;
    EnumerateClasses(&added, &lastError);
    AttachSubDevices();
    DumpDevices();
    return added ? 1 : 0;
}

NXDM_DeviceInfo* NXDM::NewDeviceInfo(const NXDM_Device& device)
{
    auto* info = new NXDM_DeviceInfo{};
    info->modelName = device.board->modelName;
    info->displayHardwareId = device.board->displayHardwareId;
    info->matchHardwareId = device.board->matchHardwareId;
    info->instanceId = device.instanceId.c_str();
    info->description = device.description.c_str();
    info->flags = device.board->flags;
    info->providerName = device.driver.providerName ? device.driver.providerName->c_str() : nullptr;
    std::copy(device.driver.version.begin(), device.driver.version.end(), info->driverVersion);
    m_deviceInfos.insert(info);
    return info;
}

void NXDM::FreeDeviceInfo(NXDM_DeviceInfo* info)
{
    if (m_deviceInfos.erase(info))
        delete info;
}
