/*
 * Answers SetupAPI and configuration-manager calls from the profile held by machine::Machine.
 * SetupDiGetClassDevsA copies the matching devices and their interfaces into a set registered in
 * g_sets; later calls check the handle there and find their entry through the one-based position
 * kept in a record's Reserved field. SetupDiDestroyDeviceInfoList ends the set's life.
 * CM_Get_DevNode_Status needs no set and decodes the DEVINST against the current profile. Driver
 * keys are rewritten whenever the machine's generation differs from the one they were written for.
 */
#include "platform/ks/SetupApi.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/machine/Machine.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

constexpr const char* kClassRoot = "System\\CurrentControlSet\\Control\\Class";
// A DEVINST holds the load generation in its upper 16 bits and the one-based device position in
// its lower 16.
constexpr DWORD kDevInstIndexBits = 16;
constexpr DWORD kDevInstIndexMask = (1u << kDevInstIndexBits) - 1;

// One per thread, so concurrent calls do not overwrite each other's code. Many successful calls
// leave it alone, so it says something only after a failure.
thread_local DWORD t_lastError = 0;

BOOL Fail(DWORD error)
{
    t_lastError = error;
    return FALSE;
}

// Device node handles carry the machine's load generation, so a handle from before a
// reload names no device.
DEVINST MakeDevInst(std::uint64_t generation, std::size_t deviceIndex)
{
    // Adding one keeps the first device's lower half from being zero: generation 3 and index 0
    // give 0x00030001.
    return static_cast<DEVINST>(((generation & kDevInstIndexMask) << kDevInstIndexBits) | ((deviceIndex + 1) & kDevInstIndexMask));
}

// Holds a copy of the spec, which is what keeps a set a snapshot after the machine loads another
// profile.
struct SetDevice {
    machine::DeviceSpec spec;
    DEVINST devInst = 0;
};

struct SetInterface {
    std::size_t device = 0;  // index into the set's devices
    machine::InterfaceSpec spec;
};

// Guards membership of g_sets, not the contents of a set.
std::mutex g_setsMutex;
std::set<DeviceInfoSet*> g_sets;
std::atomic<std::uint64_t> g_driverKeysGeneration{0};

// Catches the case where the keys belong to another load than the current one. When the load
// listener has already run, this costs one comparison.
void EnsureDriverKeys()
{
    const std::uint64_t generation = machine::Machine::Instance().Generation();
    if (g_driverKeysGeneration.load() != generation)
        WriteDriverKeys();
}

// Writes the driver keys whenever the machine loads a profile.
[[maybe_unused]] const int g_loadListener = machine::Machine::Instance().AddLoadListener([] { WriteDriverKeys(); });

}  // namespace

// Neither vector changes once SetupDiGetClassDevsA has returned the set. The positions in
// SetInterface::device and in callers' Reserved fields depend on that.
struct DeviceInfoSet {
    std::vector<SetDevice> devices;
    std::vector<SetInterface> interfaces;
};

namespace {

// Looks the pointer up by value without following it, so null, INVALID_HANDLE_VALUE_DEVINFO and
// destroyed handles are all refused. The lock ends on return, so the caller must not destroy a set
// that another call is still using.
DeviceInfoSet* CheckSet(HDEVINFO set)
{
    std::scoped_lock lock(g_setsMutex);
    return g_sets.count(set) ? set : nullptr;
}

// The device of the set a record names; null (with the last error) when it names none.
const SetDevice* DeviceOf(DeviceInfoSet* set, const SP_DEVINFO_DATA* data)
{
    if (!data) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        t_lastError = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    // Zero marks a record that was never filled in. The range test must come before the DevInst
    // comparison, which indexes the vector; that comparison refuses a record whose device differs
    // from the one at this position.
    if (data->Reserved == 0 || data->Reserved > set->devices.size() || set->devices[data->Reserved - 1].devInst != data->DevInst) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return &set->devices[data->Reserved - 1];
}

// Leaves cbSize alone, as callers have checked it already. Storing index + 1 lets a
// zero-initialised record name no device.
void FillDeviceData(const DeviceInfoSet* set, std::size_t index, SP_DEVINFO_DATA* data)
{
    data->ClassGuid = set->devices[index].spec.classGuid;
    data->DevInst = set->devices[index].devInst;
    data->Reserved = static_cast<DWORD>(index + 1);
}

// Copies `bytes` into a caller's buffer with the buffer-size rules.
BOOL ReturnBytes(const std::string& bytes, BYTE* buffer, DWORD bufferSize, DWORD* requiredSize)
{
    // The size is reported on success as well as on failure, and counts the terminators already in
    // bytes. A two-character string needs 3: a buffer of 3 is accepted, while one of 2 gets
    // nothing copied.
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (requiredSize)
        *requiredSize = needed;
    if (!buffer || bufferSize < needed)
        return Fail(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::memcpy(buffer, bytes.data(), needed);
    return TRUE;
}

// Must build the same "class\instance" tail as the path in WriteDriverKeys, or the SPDRP_DRIVER
// value would name a key that does not exist.
std::string DriverKeyName(const machine::DeviceSpec& d)
{
    return GuidToString(d.classGuid) + "\\" + d.driverKeyInstance;
}

}  // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

std::string ClassKeyPath(const GUID& classGuid)
{
    return std::string(kClassRoot) + "\\" + GuidToString(classGuid);
}

void WriteDriverKeys()
{
    auto& m = machine::Machine::Instance();
    // Read before the profile: if a load falls between the two reads, the older number is stored
    // below and the next EnsureDriverKeys writes again.
    const std::uint64_t generation = m.Generation();
    auto profile = m.Profile();
    // The class keys belong to the machine: what an earlier profile wrote goes.
    RegDeleteTree(RegRoot::LocalMachine, kClassRoot);
    for (const auto& d : profile->devices) {
        if (!d.hasDriver)
            continue;
        RegKey key;
        const std::string path = ClassKeyPath(d.classGuid) + "\\" + d.driverKeyInstance;
        if (key.Create(RegRoot::LocalMachine, path) != ERROR_SUCCESS) {
            DebugPrintf("Machine: cannot write the driver key %s", path.c_str());
            continue;
        }
        key.SetString("DriverDesc", d.description);
        key.SetString("ProviderName", d.driverProvider);
        key.SetString("DriverVersion", d.driverVersion);
        if (!d.hardwareIds.empty())
            key.SetString("MatchingDeviceId", text::ToLowerAscii(d.hardwareIds.front()));
    }
    // Stored last, so a thread that sees this generation does not skip ahead of keys still being
    // written.
    g_driverKeysGeneration = generation;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND, DWORD flags)
{
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    const bool byInterface = (flags & DIGCF_DEVICEINTERFACE) != 0;
    // A null class is allowed only with DIGCF_ALLCLASSES, since the other paths below dereference
    // it.
    if (!classGuid && !allClasses) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE_DEVINFO;
    }
    if (flags & ~(DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE)) {
        t_lastError = static_cast<DWORD>(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE_DEVINFO;
    }
    EnsureDriverKeys();
    auto& m = machine::Machine::Instance();
    // Class faults apply only to lookups by device class; interface and all-class queries go past
    // them.
    if (!allClasses && !byInterface) {
        if (const DWORD fault = m.DeviceClassFault(*classGuid)) {
            t_lastError = fault;
            return INVALID_HANDLE_VALUE_DEVINFO;
        }
    }
    const std::uint64_t generation = m.Generation();
    auto profile = m.Profile();

    auto set = std::make_unique<DeviceInfoSet>();
    for (std::size_t i = 0; i < profile->devices.size(); ++i) {
        const auto& d = profile->devices[i];
        if ((flags & DIGCF_PRESENT) && !d.present)
            continue;
        // The added backslash makes the whole first part match, so "USB" does not also take
        // "USBSTOR\...". A null or empty enumerator filters nothing.
        if (enumerator && *enumerator && !text::StartsWithNoCase(d.instanceId, std::string(enumerator) + "\\"))
            continue;
        // DIGCF_ALLCLASSES wins over the other tests. Otherwise classGuid is an interface class
        // with DIGCF_DEVICEINTERFACE and a device class without it.
        bool wanted = allClasses;
        if (!wanted && byInterface) {
            for (const auto& itf : d.interfaces)
                wanted = wanted || itf.category == *classGuid;
        } else if (!wanted) {
            wanted = d.classGuid == *classGuid;
        }
        if (!wanted)
            continue;
        // Two positions are in play: at counts within the set, i within the profile. If profile
        // devices 0 and 2 match, the second has at = 1 but a DEVINST whose lower half is 3. All
        // interfaces of a kept device are stored, whatever their class; the enumeration filters
        // them.
        const std::size_t at = set->devices.size();
        set->devices.push_back({d, MakeDevInst(generation, i)});
        for (const auto& itf : d.interfaces)
            set->interfaces.push_back({at, itf});
    }
    // No match still gives a valid, empty set, whose enumeration ends at once with
    // ERROR_NO_MORE_ITEMS. The caller owns the handle until SetupDiDestroyDeviceInfoList.
    HDEVINFO handle = set.release();
    std::scoped_lock lock(g_setsMutex);
    g_sets.insert(handle);
    t_lastError = ERROR_SUCCESS;
    return handle;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    {
        std::scoped_lock lock(g_setsMutex);
        // Erasing under the lock lets just one of two calls with the same handle reach the delete;
        // the other gets ERROR_INVALID_HANDLE.
        if (!g_sets.erase(set))
            return Fail(ERROR_INVALID_HANDLE);
    }
    delete set;
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data)
{
    DeviceInfoSet* set = CheckSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!data)
        return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (index >= set->devices.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    // A device can be set to fail its own enumeration. The record stays untouched, and higher
    // indices can still be read.
    if (const DWORD fault = set->devices[index].spec.enumError)
        return Fail(fault);
    FillDeviceData(set, index, data);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD property, DWORD* regType,
                                       BYTE* buffer, DWORD bufferSize, DWORD* requiredSize)
{
    DeviceInfoSet* set = CheckSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    const SetDevice* dev = DeviceOf(set, data);
    if (!dev)
        return FALSE;
    const auto& d = dev->spec;
    // Each value carries its terminator inside the string, so size() is the byte count to report.
    std::string bytes;
    DWORD type = REG_SZ;
    switch (property) {
    case SPDRP_DEVICEDESC:
        bytes = d.description + '\0';
        break;
    case SPDRP_HARDWAREID:
        type = REG_MULTI_SZ;
        // Each id ends in a null and one more closes the list: "A" and "B" take 5 bytes, and an
        // empty list takes 1.
        for (const auto& id : d.hardwareIds)
            bytes += id + '\0';
        bytes += '\0';
        break;
    case SPDRP_CLASSGUID:
        bytes = GuidToString(d.classGuid) + '\0';
        break;
    case SPDRP_DRIVER:
        if (!d.hasDriver)
            return Fail(ERROR_INVALID_DATA);
        bytes = DriverKeyName(d) + '\0';
        break;
    case SPDRP_MFG:
        if (!d.hasDriver)
            return Fail(ERROR_INVALID_DATA);
        bytes = d.driverProvider + '\0';
        break;
    default:
        return Fail(static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));
    }
    // Set before the buffer is checked, so a call that only asks for the size also learns the
    // type.
    if (regType)
        *regType = type;
    return ReturnBytes(bytes, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO handle, SP_DEVINFO_DATA* data, char* buffer, DWORD bufferSize, DWORD* requiredSize)
{
    DeviceInfoSet* set = CheckSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    const SetDevice* dev = DeviceOf(set, data);
    if (!dev)
        return FALSE;
    return ReturnBytes(dev->spec.instanceId + '\0', reinterpret_cast<BYTE*>(buffer), bufferSize, requiredSize);
}

RegKey SetupDiOpenClassRegKey(const GUID* classGuid, REGSAM)
{
    RegKey key;
    EnsureDriverKeys();
    if (!classGuid) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return key;
    }
    // The result replaces the last error whether or not the key opened, so no earlier code
    // lingers.
    const LONG result = key.Open(RegRoot::LocalMachine, ClassKeyPath(*classGuid));
    t_lastError = static_cast<DWORD>(result);
    return key;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* data, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData)
{
    DeviceInfoSet* set = CheckSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!interfaceClass || !interfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::optional<std::size_t> onlyDevice;
    if (data) {
        if (!DeviceOf(set, data))
            return FALSE;
        onlyDevice = data->Reserved - 1;
    }
    DWORD seen = 0;
    for (std::size_t k = 0; k < set->interfaces.size(); ++k) {
        const auto& itf = set->interfaces[k];
        if (itf.spec.category != *interfaceClass || (onlyDevice && itf.device != *onlyDevice))
            continue;
        // Only matching interfaces advance the count, so index is relative to the class and, if
        // given, the device.
        if (seen++ == index) {
            interfaceData->InterfaceClassGuid = itf.spec.category;
            interfaceData->Flags = SPINT_ACTIVE;
            // The position in the whole interface list, not among the matches: if entries 0 and 3
            // match, index 1 stores 4. SetupDiGetDeviceInterfaceDetailA goes straight to the entry
            // with it.
            interfaceData->Reserved = static_cast<DWORD>(k + 1);
            return TRUE;
        }
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, DWORD* requiredSize,
                                      SP_DEVINFO_DATA* data)
{
    DeviceInfoSet* set = CheckSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(interfaceData ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    if (interfaceData->Reserved == 0 || interfaceData->Reserved > set->interfaces.size())
        return Fail(ERROR_INVALID_PARAMETER);
    const auto& itf = set->interfaces[interfaceData->Reserved - 1];
    // Refuses a record whose interface class does not fit the entry at that position, as can
    // happen with one from another set.
    if (itf.spec.category != interfaceData->InterfaceClassGuid)
        return Fail(ERROR_INVALID_PARAMETER);
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!detail && detailSize != 0)
        return Fail(ERROR_INVALID_USER_BUFFER);
    const std::string& path = itf.spec.devicePath;
    // Counted from the offset of DevicePath, since sizeof would include padding: a 10-character
    // path needs 4 + 10 + 1 = 15 bytes.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    // Filled before the buffer test, so the sizing call already tells which device owns the
    // interface.
    if (data) {
        if (data->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        FillDeviceData(set, itf.device, data);
    }
    if (!detail || detailSize < needed)
        return Fail(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags)
{
    if (!status || !problemNumber)
        return CR_INVALID_POINTER;
    if (flags != 0)
        return CR_INVALID_FLAG;
    auto& m = machine::Machine::Instance();
    const std::uint64_t generation = m.Generation();
    auto profile = m.Profile();
    const DWORD index = devInst & kDevInstIndexMask;
    if (devInst == 0 || index == 0)
        return CR_INVALID_DEVNODE;
    // Both sides keep the generation's lower 16 bits, so a handle from the previous load fails
    // here before its index is used. The index is one-based, hence > rather than >=.
    if ((devInst >> kDevInstIndexBits) != (generation & kDevInstIndexMask) || index > profile->devices.size())
        return CR_NO_SUCH_DEVNODE;
    const auto& d = profile->devices[index - 1];
    if (!d.present)
        return CR_NO_SUCH_DEVNODE;
    *status = d.status;
    *problemNumber = (d.status & DN_HAS_PROBLEM) ? d.problem : 0;
    return CR_SUCCESS;
}

}  // namespace platform
