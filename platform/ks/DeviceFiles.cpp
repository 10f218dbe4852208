/*
 * Maps device interface paths to numeric handles and passes I/O controls on to the capture chip
 * behind them. CreateFileA looks the path up in the machine's profile and stores the device's chip
 * in a process-wide table, DeviceIoControl finds the chip there by handle, and CloseHandle removes
 * the entry. One mutex guards the table, but it is not held while a chip works on a request.
 */
#include "platform/ks/DeviceFiles.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/ks/SetupApi.h"
#include "platform/machine/Machine.h"

#include <map>
#include <memory>

namespace platform {

namespace {

// An open device: its device and its driver (the capture chip, or none).
struct OpenDevice {
    std::string deviceId;
    std::shared_ptr<machine::CaptureChip> chip;
};

// Handles are made-up numbers, not addresses: 0x1000, 0x1004, 0x1008 and so on. A closed number is
// not handed out again, so a stale handle fails instead of reaching a device opened later.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::uintptr_t kHandleStep = 4;

// The mutex guards both the map and the counter.
struct HandleTable {
    std::mutex mutex;
    std::map<std::uintptr_t, OpenDevice> open;
    std::uintptr_t next = kFirstHandle;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

bool Running(const machine::DeviceSpec& d)
{
    return d.present && (d.status & machine::DN_STARTED) && !(d.status & machine::DN_HAS_PROBLEM);
}

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE)
{
    if (!path || disposition != OPEN_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    auto& machine = machine::Machine::Instance();
    const auto profile = machine.Profile();
    for (const auto& device : profile->devices) {
        for (const auto& itf : device.interfaces) {
            if (!text::EqualsNoCase(itf.devicePath, path))
                continue;
            // The first interface with this path settles the result: if its device is not running
            // or refuses, the search ends there with that error.
            if (!Running(device))
                return Fail(ERROR_FILE_NOT_FOUND);
            if (itf.failsToOpen) {
                DebugPrintf("KS: the driver of \"%s\" refuses to open %s", device.id.c_str(), path);
                return Fail(ERROR_ACCESS_DENIED);
            }
            auto& handles = Handles();
            std::scoped_lock lock(handles.mutex);
            const std::uintptr_t id = handles.next;
            handles.next += kHandleStep;
            // The chip may be null for a device without one. The open still succeeds, and each
            // DeviceIoControl on the handle then fails.
            handles.open.emplace(id, OpenDevice{device.id, machine.ChipOfDevice(device.id)});
            return reinterpret_cast<HANDLE>(id);
        }
    }
    return Fail(ERROR_FILE_NOT_FOUND);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, OVERLAPPED*)
{
    // Cleared before any check, so a call that fails early reports 0 bytes and not the caller's
    // old value.
    if (bytesReturned)
        *bytesReturned = 0;
    std::shared_ptr<machine::CaptureChip> chip;
    {
        auto& handles = Handles();
        std::scoped_lock lock(handles.mutex);
        auto it = handles.open.find(reinterpret_cast<std::uintptr_t>(device));
        if (it == handles.open.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The shared pointer is copied under the lock and used after it is released. Another
        // thread may then close the handle during the request without destroying the chip, and a
        // slow request does not hold up other handles.
        chip = it->second.chip;
    }
    if (!chip) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    DWORD error = 0;
    if (!chip->IoControl(code, inBuffer, inSize, outBuffer, outSize, bytesReturned, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    auto& handles = Handles();
    std::scoped_lock lock(handles.mutex);
    if (handles.open.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// DeviceIoControl does not take this lock; users must hold it themselves around the whole group of
// calls that make up a transfer. It is not recursive, so a thread that holds it must not lock it
// again.
std::mutex& CaptureBusLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace platform
