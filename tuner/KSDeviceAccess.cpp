/*
 * Finds a supported capture chip among the system's capture interfaces and carries register, GPIO
 * and I2C traffic to it through driver requests. The constructor runs the search, and
 * OpenCaptureDevice stores the handle and the identifiers parsed from the path. The public
 * operations check the handle, take the capture bus lock and then call private helpers that do not
 * lock, so a sequence of several requests runs under one lock. I2C blocks are built from single
 * start, byte, fetch and stop requests that share one record, and a failed sequence is repeated
 * from its beginning.
 */
#include "tuner/KSDeviceAccess.h"

#include "platform/dshow/Uuids.h"
#include "platform/ks/SetupApi.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Statuses that complete a start, byte or fetch; a stop also completes with these two.
constexpr DWORD kCompletedStatuses[] = {5, 6, 7, 8};
constexpr DWORD kStopOnlyStatuses[] = {0, 1};

constexpr BYTE kI2cReadBit = 0x01;
constexpr unsigned kMaxSubAddress = 0xFF;
// An enumeration that never reports its end is given up after this many interfaces.
constexpr DWORD kMaxCaptureInterfaces = 4096;

constexpr std::size_t kVendorDigits = 4;
constexpr std::size_t kDeviceDigits = 4;
constexpr std::size_t kSubsystemDigits = 8;

// Statuses 0 and 1 count as completion only when `stop` is true; after a start, byte or fetch they
// make the step fail.
bool Completed(DWORD status, bool stop)
{
    if (std::find(std::begin(kCompletedStatuses), std::end(kCompletedStatuses), status) != std::end(kCompletedStatuses))
        return true;
    return stop && std::find(std::begin(kStopOnlyStatuses), std::end(kStopOnlyStatuses), status) != std::end(kStopOnlyStatuses);
}

// The value of `digits` hexadecimal digits after `tag` in the upper-cased path; 0 when the
// tag is missing or fewer digits follow it.
DWORD HexAfter(const std::string& upper, std::string_view tag, std::size_t digits, bool* found)
{
    *found = false;
    // Only the first occurrence of the tag is examined. The subtraction in the next test cannot
    // wrap, because a tag that was found lies wholly inside the string.
    const std::size_t at = upper.find(tag);
    if (at == std::string::npos || upper.size() - (at + tag.size()) < digits)
        return 0;
    DWORD value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = upper[at + tag.size() + i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
        // Each digit shifts the earlier ones up by four bits: "7134" grows as 0x7, 0x71, 0x713,
        // 0x7134. The letter branch relies on the path being upper-cased already.
        value = (value << 4) | static_cast<DWORD>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    *found = true;
    return value;
}

bool IsCaptureChip(WORD vendor, WORD device)
{
    return vendor == kCaptureChipVendorId &&
           std::find(std::begin(kCaptureChipDeviceIds), std::end(kCaptureChipDeviceIds), device) != std::end(kCaptureChipDeviceIds);
}

}  // namespace

// The result of the search is not kept; IsOpen tells whether it succeeded. Every later request
// carries unit 0.
CKSDeviceAccess::CKSDeviceAccess()
{
    FindCaptureDevice();
    m_dwUnit = 0;
}

CKSDeviceAccess::~CKSDeviceAccess()
{
    if (IsOpen())
        platform::CloseHandle(m_hDevice);
    m_hDevice = nullptr;
}

// Both values mean no device: null is the state before any open, and INVALID_HANDLE_VALUE is what
// a failed CreateFile returns.
bool CKSDeviceAccess::IsOpen() const
{
    return m_hDevice != nullptr && m_hDevice != platform::INVALID_HANDLE_VALUE;
}

int CKSDeviceAccess::FindCaptureDevice()
{
    using namespace platform;
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE_DEVINFO)
        return 0;
    int opened = 0;
    for (DWORD index = 0; index < kMaxCaptureInterfaces && !opened; ++index) {
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof(itf);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, index, &itf)) {
            // Only the end-of-list error stops the loop; after any other error the next index is
            // tried.
            if (GetLastError() == static_cast<DWORD>(ERROR_NO_MORE_ITEMS))
                break;
            continue;
        }
        DWORD size = 0;
        // This call passes no buffer and serves only to learn the size, so its failure is
        // expected. If it yields nothing, size stays 0 and the check below skips the interface.
        SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            continue;
        // Allocated in 64-bit units to align the structure, with the byte count rounded up: 100
        // bytes need (100 + 7) / 8 = 13 units, or 104 bytes.
        auto buffer = std::make_unique<std::uint64_t[]>((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.get());
        // cbSize is the size of the fixed structure, not of the buffer; SetupAPI rejects the call
        // otherwise.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, size, nullptr, nullptr))
            continue;
        // The ids are read before anything is opened: only the four capture chips of vendor
        // 0x1131 are driven, whatever else the path happens to contain.
        WORD vendor = 0;
        WORD device = 0;
        DWORD subsystem = 0;
        ParseHardwareIds(detail->DevicePath, &vendor, &device, &subsystem);
        // A supported chip that does not open leaves `opened` at 0, so the search goes on to the
        // next interface.
        if (IsCaptureChip(vendor, device) && OpenCaptureDevice(detail->DevicePath))
            opened = 1;
    }
    SetupDiDestroyDeviceInfoList(set);
    return opened;
}

int CKSDeviceAccess::OpenCaptureDevice(const char* path)
{
    if (!path)
        return 0;
    // Read access is enough even for register writes, because the driver's controls are defined
    // with FILE_ANY_ACCESS.
    HANDLE h = platform::CreateFileA(path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                     nullptr, platform::OPEN_EXISTING,
                                     platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_FLAG_OVERLAPPED, nullptr);
    if (h == nullptr || h == platform::INVALID_HANDLE_VALUE)
        return 0;
    // The old handle is closed only after the new one has opened, so a failed open keeps the
    // previous device and its identifiers in use.
    if (IsOpen())
        platform::CloseHandle(m_hDevice);
    m_hDevice = h;
    ParseHardwareIds(path, &m_wVendorId, &m_wDeviceId, &m_dwSubsystemId);
    return 1;
}

// The copy is upper-cased because the tags are searched in capitals. Each output pointer may be
// null. A path with "ven_1131&dev_7134" and no subsystem tag gives 0x1131, 0x7134 and 0 and still
// returns 1, since the subsystem does not affect the result.
int CKSDeviceAccess::ParseHardwareIds(std::string_view path, WORD* vendor, WORD* device, DWORD* subsystem)
{
    std::string upper(path);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    bool vendorFound = false;
    bool deviceFound = false;
    bool subsystemFound = false;
    const DWORD v = HexAfter(upper, "VEN_", kVendorDigits, &vendorFound);
    const DWORD d = HexAfter(upper, "DEV_", kDeviceDigits, &deviceFound);
    const DWORD s = HexAfter(upper, "SUBSYS_", kSubsystemDigits, &subsystemFound);
    if (vendor)
        *vendor = static_cast<WORD>(v);
    if (device)
        *device = static_cast<WORD>(d);
    if (subsystem)
        *subsystem = s;
    return vendorFound && deviceFound ? 1 : 0;
}

// Takes no lock and checks nothing: the caller must hold the bus lock and have an open device. The
// driver answers in the same record it was sent, and *value is written only on success.
int CKSDeviceAccess::DoReadRegister(DWORD offset, DWORD* value)
{
    ChipRegisterRequest request{};
    request.unit = m_dwUnit;
    request.offset = offset;
    DWORD returned = 0;
    if (!platform::DeviceIoControl(m_hDevice, IOCTL_CHIP_REG_READ, &request, sizeof(request), &request, sizeof(request),
                                   &returned, nullptr))
        return 0;
    *value = request.value;
    return 1;
}

// Same preconditions as DoReadRegister.
int CKSDeviceAccess::DoWriteRegister(DWORD offset, DWORD value)
{
    ChipRegisterRequest request{};
    request.unit = m_dwUnit;
    request.offset = offset;
    request.value = value;
    DWORD returned = 0;
    return platform::DeviceIoControl(m_hDevice, IOCTL_CHIP_REG_WRITE, &request, sizeof(request), &request, sizeof(request),
                                     &returned, nullptr)
               ? 1
               : 0;
}

int CKSDeviceAccess::ReadRegister(DWORD offset, DWORD* value)
{
    if (!IsOpen() || !value)
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    return DoReadRegister(offset, value);
}

int CKSDeviceAccess::WriteRegister(DWORD offset, DWORD value)
{
    if (!IsOpen())
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    return DoWriteRegister(offset, value);
}

int CKSDeviceAccess::ReadGpioMode(DWORD* mode)
{
    if (!IsOpen() || !mode)
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    // Read into a local so that *mode stays untouched when the request fails.
    DWORD value = 0;
    if (!DoReadRegister(kGpioModeRegister, &value))
        return 0;
    *mode = value & kGpioLineMask;
    return 1;
}

int CKSDeviceAccess::WriteGpioMode(DWORD mode)
{
    if (!IsOpen())
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    // The mask clears bit 24 and bits 28 to 31, so the strobe bit is written as 0 here.
    return DoWriteRegister(kGpioModeRegister, mode & kGpioLineMask);
}

int CKSDeviceAccess::ReadGpioStatus(DWORD* levels)
{
    if (!IsOpen() || !levels)
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    DWORD mode = 0;
    DWORD value = 0;
    // The order matters: the strobe must go low and then high before the status register is read.
    // The other mode bits are written back as found; a mode of 0x10 is written as 0x10 and then as
    // 0x80000010.
    if (!DoReadRegister(kGpioModeRegister, &mode) || !DoWriteRegister(kGpioModeRegister, mode & ~kGpioStrobeBit) ||
        !DoWriteRegister(kGpioModeRegister, mode | kGpioStrobeBit) || !DoReadRegister(kGpioStatusRegister, &value))
        return 0;
    *levels = value & kGpioLineMask;
    return 1;
}

int CKSDeviceAccess::WriteGpioStatus(DWORD levels)
{
    if (!IsOpen())
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    DWORD mode = 0;
    DWORD current = 0;
    if (!DoReadRegister(kGpioModeRegister, &mode))
        return 0;
    // A set mode bit marks an output line; bits outside the line mask are treated like inputs and
    // keep their current value.
    const DWORD outputs = mode & kGpioLineMask;
    if (!DoReadRegister(kGpioStatusRegister, &current))
        return 0;
    // With outputs 0x0F, levels 0x35 and current 0xC0, the result is 0x05 | 0xC0 = 0xC5: the 3 in
    // the upper digit of levels is dropped because those lines are not outputs.
    return DoWriteRegister(kGpioStatusRegister, (levels & outputs) | (current & ~outputs));
}

ChipI2cRequest CKSDeviceAccess::NewI2cRequest() const
{
    ChipI2cRequest request{};
    request.unit = m_dwUnit;
    request.zero1 = 0;
    request.zero2 = 0;
    return request;
}

// Two things must hold: the driver accepted the request, and the status it wrote back into the
// record is a completing one. The caller fills in address or data beforehand.
bool CKSDeviceAccess::I2cStep(ChipI2cRequest& request, DWORD step)
{
    request.step = step;
    DWORD returned = 0;
    if (!platform::DeviceIoControl(m_hDevice, IOCTL_CHIP_I2C_XFER, &request, sizeof(request), &request, sizeof(request),
                                   &returned, nullptr))
        return false;
    return Completed(request.status, step == I2C_STEP_STOP);
}

// Collects the byte of the preceding byte step. *out is written only when the fetch completes.
bool CKSDeviceAccess::I2cFetch(ChipI2cRequest& request, BYTE* out)
{
    request.readByte = 0;
    DWORD returned = 0;
    if (!platform::DeviceIoControl(m_hDevice, IOCTL_CHIP_I2C_READ, &request, sizeof(request), &request, sizeof(request),
                                   &returned, nullptr) ||
        !Completed(request.status, false))
        return false;
    *out = request.readByte;
    return true;
}

bool CKSDeviceAccess::ReadAttempt(ChipI2cRequest& request, BYTE address, unsigned subAddress, BYTE* data, int length)
{
    // This phase tells the device where to read, and the read start follows it without a stop. For
    // address 0xA0 and sub-address 0x41 the bus sees start 0xA0, byte 0x41, start 0xA1. With
    // kNoSubAddress (0x100) the transfer begins directly at the read start.
    if (subAddress <= kMaxSubAddress) {
        request.address = static_cast<BYTE>(address & ~kI2cReadBit);
        if (!I2cStep(request, I2C_STEP_START))
            return false;
        request.data = static_cast<BYTE>(subAddress);
        if (!I2cStep(request, I2C_STEP_BYTE))
            return false;
    }
    request.address = static_cast<BYTE>(address | kI2cReadBit);
    if (!I2cStep(request, I2C_STEP_START))
        return false;
    for (int i = 0; i < length; ++i) {
        request.data = 0;
        // Each byte takes two requests, a byte step and a fetch, and goes straight into the
        // caller's buffer, so a failed attempt can leave the first bytes changed.
        if (!I2cStep(request, I2C_STEP_BYTE) || !I2cFetch(request, &data[i]))
            return false;
    }
    request.data = 0;
    // A failed stop fails the whole attempt, even though all the data has been read.
    return I2cStep(request, I2C_STEP_STOP);
}

// One write start covers both the sub-address and the data; unlike a read, there is no second
// start.
bool CKSDeviceAccess::WriteAttempt(ChipI2cRequest& request, BYTE address, unsigned subAddress, const BYTE* data, int length)
{
    request.address = static_cast<BYTE>(address & ~kI2cReadBit);
    if (!I2cStep(request, I2C_STEP_START))
        return false;
    if (subAddress <= kMaxSubAddress) {
        request.data = static_cast<BYTE>(subAddress);
        if (!I2cStep(request, I2C_STEP_BYTE))
            return false;
    }
    for (int i = 0; i < length; ++i) {
        request.data = data[i];
        if (!I2cStep(request, I2C_STEP_BYTE))
            return false;
    }
    request.data = 0;
    return I2cStep(request, I2C_STEP_STOP);
}

// The open and null checks are made in I2cReadBlock.
int CKSDeviceAccess::I2cReadByte(BYTE address, unsigned subAddress, BYTE* out)
{
    return I2cReadBlock(address, subAddress, out, 1);
}

int CKSDeviceAccess::I2cWriteByte(BYTE address, unsigned subAddress, BYTE data)
{
    return I2cWriteBlock(address, subAddress, &data, 1);
}

int CKSDeviceAccess::I2cReadBlock(BYTE address, unsigned subAddress, BYTE* data, int length)
{
    if (!IsOpen() || !data || length < 1)
        return 0;
    // Held across all attempts, so no other user of the bus lock gets in between a failed attempt
    // and its repetition.
    std::scoped_lock bus(platform::CaptureBusLock());
    ChipI2cRequest request = NewI2cRequest();
    // The record is reused between attempts; each attempt sets the address and data again before
    // its steps. After 15 failures the content of `data` is not to be relied on.
    for (int attempt = 0; attempt < kI2cAttempts; ++attempt)
        if (ReadAttempt(request, address, subAddress, data, length))
            return 1;
    return 0;
}

int CKSDeviceAccess::I2cWriteBlock(BYTE address, unsigned subAddress, const BYTE* data, int length)
{
    if (!IsOpen() || !data || length < 1)
        return 0;
    std::scoped_lock bus(platform::CaptureBusLock());
    ChipI2cRequest request = NewI2cRequest();
    // A repetition sends the block from the first byte again, so the device may receive leading
    // bytes more than once.
    for (int attempt = 0; attempt < kI2cAttempts; ++attempt)
        if (WriteAttempt(request, address, subAddress, data, length))
            return 1;
    return 0;
}

// Needs neither an open device nor the bus lock, as it only copies members. It returns 1 with zero
// ids when nothing has been opened, so the return value does not show that a device is present.
int CKSDeviceAccess::GetHardwareIds(WORD* vendor, WORD* device, DWORD* subsystem)
{
    if (!vendor || !device || !subsystem)
        return 0;
    *vendor = m_wVendorId;
    *device = m_wDeviceId;
    *subsystem = m_dwSubsystemId;
    return 1;
}
