// Opening a device interface of the simulated PC as a file and sending its driver I/O
// controls: what the capture driver's private I/O controls need (the device I/O class of
// the tuner server and the main program opens the card's capture interface this way).
//
// Only device interfaces ("\\?\pci#ven_1131&...#{category}\reference", as SetupAPI gives
// their paths, compared without regard to case) can be opened; the program opens its own
// files through the standard library. A device interface opens when its device is plugged
// in and running and its driver does not refuse it. The driver behind the handle is the
// device's capture chip when the profile puts one on that device (CaptureChip.h), which
// completes every request at once; a device without one refuses every I/O control
// (ERROR_INVALID_FUNCTION).
//
// Win32 conventions: failures leave an error code for platform::GetLastError(). Handles may
// be used from any thread; a handle keeps its driver after a reload of the machine until it
// is closed.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <mutex>

using HANDLE = void*;

namespace platform {

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

constexpr LONG ERROR_INVALID_FUNCTION = 1;
constexpr LONG ERROR_GEN_FAILURE = 31;

struct OVERLAPPED;

// Opens the device interface at `path`; INVALID_HANDLE_VALUE on failure
// (ERROR_FILE_NOT_FOUND for a path that names no present, running device interface,
// ERROR_ACCESS_DENIED when its driver refuses it, ERROR_INVALID_PARAMETER for a null path or
// a disposition other than OPEN_EXISTING).
HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Sends an I/O control to the driver of an opened device and waits for it (requests finish
// at once, with or without `overlapped`). FALSE with the driver's error code when it fails,
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL DeviceIoControl(HANDLE device, DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped);

// Closes a handle from CreateFileA; FALSE (ERROR_INVALID_HANDLE) for one that is not open.
BOOL CloseHandle(HANDLE handle);

// One lock for the whole process, held by every user of the capture drivers' I2C bus for a
// whole transfer (and for a register read-modify-write), so that the transfers of two users
// (the tuner server and the main program each hold a device object) never interleave.
std::mutex& CaptureBusLock();

}  // namespace platform
