// CKSDeviceAccess: the way to the chips of a tuner card built on a 7130, 7133, 7134 or 7135
// capture chip. It finds and opens the card's kernel-streaming capture interface, then reads
// and writes the capture chip's registers, its GPIO lines and the card's I2C bus through the
// capture driver's four private I/O controls.
//
// Built into the tuner server and into the main program. Every operation returns 1 on
// success and 0 on failure, and 0 without a driver request when the object has no open
// device, an output pointer is null or a block length is below 1. I2C addresses are 8-bit
// bus addresses (the operations set and clear bit 0); a sub-address above 0xFF means the
// device takes none.
//
// Threads: an object may be used from any thread, one call at a time. Every operation holds
// the process-wide capture bus lock (platform/ks/DeviceFiles.h) for its whole sequence of
// driver requests, so the transfers of several objects never interleave on the bus.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/ks/DeviceFiles.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The capture driver's private I/O controls (METHOD_BUFFERED, FILE_ANY_ACCESS, device type
// 0x23): one record is the input and the output buffer, both of the record's size.
inline constexpr DWORD IOCTL_CHIP_REG_READ = 0x232D08;
inline constexpr DWORD IOCTL_CHIP_REG_WRITE = 0x232D04;
inline constexpr DWORD IOCTL_CHIP_I2C_XFER = 0x232530;
inline constexpr DWORD IOCTL_CHIP_I2C_READ = 0x232528;

struct ChipRegisterRequest {
    DWORD unit;
    DWORD offset;
    DWORD value;
    BYTE reserved[8];
};
static_assert(sizeof(ChipRegisterRequest) == 20);
static_assert(offsetof(ChipRegisterRequest, value) == 8);

struct ChipI2cRequest {
    DWORD unit;
    BYTE address;  // with a start step: the 8-bit address, bit 0 set for reading
    BYTE reserved1[3];
    DWORD zero1;
    DWORD zero2;
    BYTE reserved2[12];
    BYTE data;      // the byte a byte step sends; 0 for a byte step that reads and for a stop
    BYTE readByte;  // cleared before IOCTL_CHIP_I2C_READ, returned by the driver
    BYTE reserved3[10];
    DWORD step;
    DWORD status;
};
static_assert(sizeof(ChipI2cRequest) == 48);
static_assert(offsetof(ChipI2cRequest, address) == 4);
static_assert(offsetof(ChipI2cRequest, data) == 28);
static_assert(offsetof(ChipI2cRequest, readByte) == 29);
static_assert(offsetof(ChipI2cRequest, step) == 40);
static_assert(offsetof(ChipI2cRequest, status) == 44);

inline constexpr DWORD I2C_STEP_START = 3;
inline constexpr DWORD I2C_STEP_BYTE = 2;
inline constexpr DWORD I2C_STEP_STOP = 1;

// Capture-chip registers and the GPIO lines.
inline constexpr DWORD kGpioModeRegister = 0x1B0;
inline constexpr DWORD kGpioStatusRegister = 0x1B4;
inline constexpr DWORD kGpioLineMask = 0x0EFFFFFF;
inline constexpr DWORD kGpioStrobeBit = 0x80000000;

// The board EEPROM and what the callers read from it.
inline constexpr BYTE kBoardEepromAddress = 0xA0;
inline constexpr unsigned kBoardIdSubAddress = 0x41;
inline constexpr BYTE kDefaultTunerI2cAddress = 0xC2;
inline constexpr BYTE kDefaultDemodulatorI2cAddress = 0x96;
inline constexpr unsigned kNoSubAddress = 0x100;

// Vendor and device ids of the capture chips the class drives.
inline constexpr WORD kCaptureChipVendorId = 0x1131;
inline constexpr WORD kCaptureChipDeviceIds[] = {0x7130, 0x7133, 0x7134, 0x7135};

// Whether an EEPROM address byte is programmed (0x00 and 0xFF are blank).
constexpr bool IsProgrammedI2cAddress(BYTE value)
{
    return value != 0x00 && value != 0xFF;
}

class CKSDeviceAccess {
public:
    // Finds and opens the card's capture interface (FindCaptureDevice); the object is usable
    // only when that succeeded.
    CKSDeviceAccess();
    virtual ~CKSDeviceAccess();
    CKSDeviceAccess(const CKSDeviceAccess&) = delete;
    CKSDeviceAccess& operator=(const CKSDeviceAccess&) = delete;

    bool IsOpen() const;

    // The first present capture interface, in enumeration order, whose path names vendor
    // 0x1131 and one of the four chips and that opens; 1 when one was opened.
    int FindCaptureDevice();
    // Opens the path and, on success, takes the identifiers from it.
    int OpenCaptureDevice(const char* path);
    // Vendor, device and subsystem id from the "VEN_", "DEV_" and "SUBSYS_" tags of a device
    // path (4, 4 and 8 hexadecimal digits, any letter case); 0 for a tag that is missing or
    // not followed by that many digits. Returns 1 when the vendor and device tags were there.
    static int ParseHardwareIds(std::string_view path, WORD* vendor, WORD* device, DWORD* subsystem);

    int ReadRegister(DWORD offset, DWORD* value);
    int WriteRegister(DWORD offset, DWORD value);
    int ReadGpioMode(DWORD* mode);
    int WriteGpioMode(DWORD mode);
    // Latches the line levels with the strobe (bit 31 of the mode register low, then high)
    // and reads them.
    int ReadGpioStatus(DWORD* levels);
    // Changes the levels of the output lines only; inputs keep theirs.
    int WriteGpioStatus(DWORD levels);

    // Each transfer is tried up to 15 times; an attempt ends at the first failed request or
    // status, and the next starts over from its first step (an abandoned attempt sends no
    // stop: its next start is a repeated start).
    int I2cReadByte(BYTE address, unsigned subAddress, BYTE* out);
    int I2cWriteByte(BYTE address, unsigned subAddress, BYTE data);
    int I2cReadBlock(BYTE address, unsigned subAddress, BYTE* data, int length);
    int I2cWriteBlock(BYTE address, unsigned subAddress, const BYTE* data, int length);

    // The identifiers of the opened device (0 when none is open).
    int GetHardwareIds(WORD* vendor, WORD* device, DWORD* subsystem);

    static constexpr int kI2cAttempts = 15;

private:
    int DoReadRegister(DWORD offset, DWORD* value);
    int DoWriteRegister(DWORD offset, DWORD value);
    bool I2cStep(ChipI2cRequest& request, DWORD step);
    bool I2cFetch(ChipI2cRequest& request, BYTE* out);
    // One attempt of a read: the optional write phase, the read start, `length` bytes, stop.
    bool ReadAttempt(ChipI2cRequest& request, BYTE address, unsigned subAddress, BYTE* data, int length);
    bool WriteAttempt(ChipI2cRequest& request, BYTE address, unsigned subAddress, const BYTE* data, int length);
    ChipI2cRequest NewI2cRequest() const;

    DWORD m_dwSubsystemId = 0;
    WORD m_wVendorId = 0;
    WORD m_wDeviceId = 0;
    DWORD m_dwUnit = 0;
    HANDLE m_hDevice = nullptr;
};
