// The device-installation and configuration-manager view of the simulated PC: device
// information sets by device class or by interface class, device properties, instance
// ids, the class registry key with the driver keys, device interfaces with their paths,
// and the device-node status.
//
// Win32 result conventions: functions that return BOOL leave an error code for
// GetLastError() when they fail (ERROR_NO_MORE_ITEMS past the last element,
// ERROR_INSUFFICIENT_BUFFER with the needed size when a buffer is too small,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_INVALID_USER_BUFFER for a record
// whose cbSize is wrong); the configuration manager returns a CONFIGRET.
//
// A device information set is a snapshot of the machine taken when it is made; later hot
// plugging shows in the next set. Sets may be used from any thread, one call at a time
// per set.
#pragma once

#include "platform/com/Guid.h"
#include "platform/core/Registry.h"
#include "platform/core/WinTypes.h"

#include <cstddef>

namespace platform {

// ---- Last error ---------------------------------------------------------------------

// The calling thread's last error code, as the SetupAPI calls leave it.
DWORD GetLastError();
void SetLastError(DWORD error);

constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_INVALID_USER_BUFFER = 1784;
constexpr LONG ERROR_NO_SUCH_DEVINST = static_cast<LONG>(0xE000020Bu);
constexpr LONG ERROR_INVALID_REG_PROPERTY = static_cast<LONG>(0xE0000209u);

// ---- Device information sets ------------------------------------------------------

struct DeviceInfoSet;
using HDEVINFO = DeviceInfoSet*;
inline const HDEVINFO INVALID_HANDLE_VALUE_DEVINFO = reinterpret_cast<HDEVINFO>(~std::uintptr_t(0));

using DEVINST = DWORD;
using REGSAM = DWORD;
constexpr REGSAM KEY_READ = 0x20019;

// SetupDiGetClassDevsA flags.
constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Device registry properties.
constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;
constexpr DWORD SPDRP_MFG = 0x0B;

constexpr DWORD REG_MULTI_SZ = 7;

// A device of a set. The layout is that of the 32-bit system: 28 bytes.
struct SP_DEVINFO_DATA {
    DWORD cbSize = 0;
    GUID ClassGuid;
    DEVINST DevInst = 0;
    DWORD Reserved = 0;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 28);

// An interface of a set: 28 bytes.
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize = 0;
    GUID InterfaceClassGuid;
    DWORD Flags = 0;
    DWORD Reserved = 0;
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);

constexpr DWORD SPINT_ACTIVE = 0x1;

// The detail record of an interface: its device path, as long as it is. The caller sets
// cbSize to sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) and allocates the size the first
// call reports.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    char DevicePath[1];
};

// Devices of one device class (or all classes with DIGCF_ALLCLASSES), or with
// DIGCF_DEVICEINTERFACE the devices exposing interfaces of the interface class.
// DIGCF_PRESENT keeps devices that are plugged in; DIGCF_PROFILE is accepted (every
// device belongs to the current hardware profile). `enumerator` ("PCI", "USB") filters
// by the first part of the instance id. Returns INVALID_HANDLE_VALUE_DEVINFO on failure,
// also for a device class the machine cannot read (Machine::SetDeviceClassFault).
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
// REG_SZ for the description and the driver key name, REG_MULTI_SZ for hardware ids.
// A property the device does not have fails with ERROR_INVALID_DATA.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* regType,
                                       BYTE* buffer, DWORD bufferSize, DWORD* requiredSize);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, SP_DEVINFO_DATA* data, char* buffer, DWORD bufferSize, DWORD* requiredSize);

// The class key HKLM\System\CurrentControlSet\Control\Class\{guid}; the driver key
// named by SPDRP_DRIVER ("{guid}\0003") is its subkey "0003". A key that is not open
// means failure (GetLastError says why).
RegKey SetupDiOpenClassRegKey(const GUID* classGuid, REGSAM samDesired);

// The index-th interface of the interface class, of one device (data given) or of the set.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* data, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData);
// With a null or short detail buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and the needed size.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, DWORD* requiredSize,
                                      SP_DEVINFO_DATA* data);

// ---- Configuration manager --------------------------------------------------------

using CONFIGRET = DWORD;
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;

constexpr ULONG DN_DRIVER_LOADED = 0x2;
constexpr ULONG DN_STARTED = 0x8;
constexpr ULONG DN_HAS_PROBLEM = 0x400;

// Status bits and problem number of a device node. A device that is no longer plugged in
// gives CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags);

// ---- For the rest of the platform ----------------------------------------------------

// The class key path under HKLM for a device class.
std::string ClassKeyPath(const GUID& classGuid);
// Writes the driver keys of the machine's devices under the class keys (done by itself
// whenever the machine loads a profile and before the first SetupAPI call).
void WriteDriverKeys();

}  // namespace platform
