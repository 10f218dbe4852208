// The capture chip of a simulated tuner card, as its capture driver's private I/O controls
// reach it: the chip's 32-bit registers, its GPIO lines and the card's I2C bus with the
// devices the profile puts on it (board EEPROM, analog tuner, IF demodulator, I2C gate,
// second-picture chip, others).
//
// The I/O controls (all with one record as input and output buffer):
//   0x232D08 register read, 0x232D04 register write: a 20-byte record
//     {unit, offset, value, 8 reserved bytes};
//   0x232530 I2C step, 0x232528 I2C fetch: a 48-byte record
//     {unit, address byte at 4, ..., data byte at 28, byte read at 29, ..., step at 40, status at 44}
//     with the steps 3 start (with the address byte), 2 byte, 1 stop.
// A request is refused (false, ERROR_INVALID_PARAMETER) when a buffer is missing, either length
// is not the record's, the unit is not 0, a register offset lies outside the register space
// or off a 4-byte boundary, or the step is unknown; an unknown code gives
// ERROR_INVALID_FUNCTION; an injected failure ERROR_GEN_FAILURE. A refused request changes
// nothing on the chip and writes nothing to the output buffer.
//
// I2C: a start selects the device at the address (bit 0 set: reading) and answers
// kI2cStartAcknowledged (kI2cRepeatedStartAcknowledged while a transfer is open, a legal
// repeated start), or kI2cNoAcknowledge when nothing answers there (no device, the tuner
// behind a closed gate, an injected NAK). In a write transfer the first byte sets the
// device's register pointer and the following bytes are written from there on, the pointer
// moving on by one each; in a read transfer each byte step clocks in the byte at the pointer
// (kI2cByteReceived), which the fetch then returns. A stop answers kI2cStopped
// (kI2cBusIdle when no transfer was open). A step out of turn (a byte or fetch without a
// selected device) answers kI2cProtocolError. A transfer takes effect on the devices as its
// bytes arrive; the tuner, demodulator and gate settle at its end (stop or repeated start).
//
// Registers: 0x1B0 GPIO mode (a set bit makes the line an output; bit 31 is the strobe, and
// its rising edge latches the line levels) and 0x1B4 GPIO levels (a write sets the output
// lines' levels, a read returns the latched levels); only the bits of 0x0EFFFFFF are lines.
// Line 21 is the board's radio switch: driven low as an output it feeds the tuner's signal
// to the FM path, otherwise to the TV path. Read from the reception (AnalogFrontEnd.h): 0x11C
// (bit 22 clear while the video decoder locks), 0x404 (bits 5, 6, 12: stereo, dual sound,
// channel C carried), 0x420 (FM level, lower for a stronger field), 0x528 (bit 11: FM station
// locked). A write of 0x464 (bits 0-4 sound mode: 1 mono, 0 with bits 5-7 channel 0 stereo,
// 2 A, 3 B; mode 2 channel C) selects the sound. Every other register keeps what was written.
//
// Tuner (model "TDA8275" or "TDA8275A"): registers 0..15, addressed by a sub-address below
// 0x10 or, for single registers, by the register number in the upper four bits (0x30 is
// register 3). Oscillator = N x step, N = (R0 << 6) | (R1 >> 2), step = pllStepHz >> the
// divider select (R4 bits 6-7 on the TDA8275, bits 5-7 on the TDA8275A, 0 to 4). In standby
// (TDA8275: R3 bits 2-7 all set; TDA8275A: R3 bits 6-7 set) it receives nothing. Reachable
// only while a gate is open: the demodulator's register 0x21 with bits 6-7 set, or the gate
// device's register 7 with bit 1 set (without demodulator and gate it is always reachable).
// Demodulator (model "TDA8290"): register 1 bits 0-6 hold the standard (one TVStandard bit),
// register 0 bit 1 puts its TV part into standby. Readbacks: 0x1A IF level (level / 4), 0x1B
// bit 7 vision lock, 0x1D AGC (255 - 2 x level).
// Tuning: TV receives at oscillator - IF of the standard (M/N 5.75 MHz; B 6.75; G/H, I, D/K, L
// 7.75; L1 1.75), FM at oscillator - 5.5 MHz. The chip hands what its tuner receives to the
// analog reception at the end of every tuner, demodulator or gate transfer and every GPIO
// write, as a retune (the TV tuner filter may have set the reception in between).
//
// Fault injection: a request number that fails, and addresses whose next starts are not
// acknowledged (from the profile, or set by a test). Every request goes to a bus log.
//
// Thread-safe; requests are handled one at a time. Callers that need a whole I2C transfer
// without another user's steps in between hold the process-wide bus lock of the capture
// driver (platform/ks) around it.
#pragma once

#include "platform/machine/AnalogFrontEnd.h"
#include "platform/machine/BoardProfile.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace machine {

inline constexpr DWORD kIoctlChipRegisterRead = 0x232D08;
inline constexpr DWORD kIoctlChipRegisterWrite = 0x232D04;
inline constexpr DWORD kIoctlChipI2cStep = 0x232530;
inline constexpr DWORD kIoctlChipI2cFetch = 0x232528;
inline constexpr DWORD kChipRegisterRecordBytes = 20;
inline constexpr DWORD kChipI2cRecordBytes = 48;
inline constexpr DWORD kChipRegisterSpaceBytes = 0x1000;

inline constexpr DWORD kI2cStepStart = 3;
inline constexpr DWORD kI2cStepByte = 2;
inline constexpr DWORD kI2cStepStop = 1;

// I2C statuses of the simulated driver.
inline constexpr DWORD kI2cBusIdle = 0;
inline constexpr DWORD kI2cStopped = 1;
inline constexpr DWORD kI2cNoAcknowledge = 2;
inline constexpr DWORD kI2cProtocolError = 3;
inline constexpr DWORD kI2cStartAcknowledged = 5;
inline constexpr DWORD kI2cByteAcknowledged = 6;
inline constexpr DWORD kI2cByteReceived = 7;
inline constexpr DWORD kI2cRepeatedStartAcknowledged = 8;

inline constexpr DWORD kRegGpioMode = 0x1B0;
inline constexpr DWORD kRegGpioLevels = 0x1B4;
inline constexpr DWORD kGpioLineMask = 0x0EFFFFFF;
inline constexpr DWORD kGpioStrobe = 0x80000000;
inline constexpr int kGpioRadioSwitchLine = 21;
inline constexpr DWORD kRegVideoStatus = 0x11C;
inline constexpr DWORD kVideoNoLockBit = 1u << 22;
inline constexpr DWORD kRegAudioStatus = 0x404;
inline constexpr DWORD kAudioStereoBit = 1u << 5;
inline constexpr DWORD kAudioDualBit = 1u << 6;
inline constexpr DWORD kAudioChannelCBit = 1u << 12;
inline constexpr DWORD kRegAudioModeSelect = 0x464;
inline constexpr DWORD kRegFmLevel = 0x420;
inline constexpr DWORD kRegFmStatus = 0x528;
inline constexpr DWORD kFmLockBit = 1u << 11;
// The FM level register without any field, and how far a full-strength field lowers it.
inline constexpr DWORD kFmLevelNoField = 1000;
inline constexpr DWORD kFmLevelPerPercent = 8;

inline constexpr std::uint32_t kDefaultPllStepHz = 250'000;
inline constexpr unsigned kTunerRegisterCount = 16;
inline constexpr const char* kTunerModelA = "TDA8275";
inline constexpr const char* kTunerModelB = "TDA8275A";
inline constexpr const char* kDemodulatorModel = "TDA8290";

// Where the board EEPROM tells the drivers their chips' I2C addresses (a byte of 0x00 or
// 0xFF is not programmed, and the drivers use the defaults), by board id.
inline constexpr BYTE kDefaultTunerAddress = 0xC2;
inline constexpr BYTE kDefaultDemodulatorAddress = 0x96;
struct EepromAddressRow {
    WORD boardIds[4];  // 0: unused
    unsigned tunerSubAddress;
    unsigned demodulatorSubAddress;
};
inline constexpr EepromAddressRow kEepromAddressRows[] = {
    {{0x21, 0x22, 0x1001, 0x1002}, 0x43, 0x44},
    {{0x25, 0x1000, 0, 0}, 0x48, 0x49},
};
// Boards whose EEPROM may select a gate device (mode byte 1) at the address it gives.
inline constexpr WORD kGateBoardIdA = 0x21;
inline constexpr WORD kGateBoardIdB = 0x24;
inline constexpr unsigned kEepromGateModeSubAddress = 0x48;
inline constexpr unsigned kEepromGateAddressSubAddress = 0x45;
inline constexpr BYTE kGateModeDevice = 1;
inline constexpr std::uint32_t kFmRadioIfHz = 5'500'000;

// One request as the bus log keeps it.
struct ChipBusEvent {
    enum class Kind { RegisterRead, RegisterWrite, Start, Byte, Fetch, Stop, Refused };
    Kind kind = Kind::Refused;
    DWORD offset = 0;  // register offset; the code of a refused request
    DWORD value = 0;   // register value; the address byte of a start; the byte sent or received
    DWORD status = 0;  // I2C status
    bool reading = false;  // a byte step of a read transfer
};

// The bus log read as I2C transfers: one per start.
struct I2cTransfer {
    BYTE address = 0;  // 8-bit address, bit 0 clear
    bool read = false;
    bool acknowledged = false;
    std::vector<BYTE> bytes;  // the bytes sent (a write: sub-address first) or received
    bool stopped = false;     // ended by a stop (else by a repeated start or not yet)
    bool complete = true;     // the start and every byte acknowledged, every byte received
};
std::vector<I2cTransfer> I2cTransfersOf(std::span<const ChipBusEvent> log);

class I2cDevice;

class CaptureChip {
public:
    CaptureChip(const CaptureChipSpec& spec, std::shared_ptr<AnalogFrontEnd> analog);
    ~CaptureChip();
    CaptureChip(const CaptureChip&) = delete;
    CaptureChip& operator=(const CaptureChip&) = delete;

    const CaptureChipSpec& Spec() const { return spec_; }

    // The driver's I/O control entry (see above). `in` and `out` may be the same buffer.
    bool IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned,
                   DWORD* error);

    // What a register read would return, without a request or a log entry.
    DWORD PeekRegister(DWORD offset);
    // A device register as stored, without a transfer; nullopt when no device is there.
    std::optional<BYTE> PeekI2c(BYTE address, unsigned index);

    // Faults from now on: the n-th request from now fails (1: the next; 0: none); the next
    // `times` starts with `address` are not acknowledged (an even address: starts in both
    // directions; an odd one: read starts only). The profile's faults work the same way.
    void FailRequest(int n);
    void NakAddress(BYTE address, int times);

    std::vector<ChipBusEvent> Log();
    void ClearLog();
    std::uint64_t RequestCount();

private:
    struct Tuning {
        AnalogMode mode = AnalogMode::Standby;
        std::uint32_t frequencyHz = 0;
        AnalogTvStandard standard = AnalogTvStandard::None;
        friend bool operator==(const Tuning&, const Tuning&) = default;
    };
    // What a request changed in the reception, numbered so that an older change that arrives
    // late does not undo a newer one.
    struct Push {
        std::uint64_t tuningSequence = 0;
        std::optional<Tuning> tuning;
        std::uint64_t soundSequence = 0;
        std::optional<AnalogSound> sound;
    };

    bool HandleRegister(DWORD code, BYTE* record, Push& push);
    bool HandleI2c(DWORD code, BYTE* record, Push& push);
    DWORD ReadRegisterLocked(DWORD offset);
    void WriteRegisterLocked(DWORD offset, DWORD value, Push& push);
    DWORD LineLevelsLocked() const;
    I2cDevice* FindDeviceLocked(BYTE address) const;
    I2cDevice* FirstOfKindLocked(I2cDeviceKind kind) const;
    bool ReachableLocked(const I2cDevice& device) const;
    void EndTransferLocked(Push& push);
    std::optional<Tuning> ComputeTuningLocked() const;
    void NoteTuningLocked(Push& push);
    void LogLocked(const ChipBusEvent& e);
    void Deliver(const Push& push);

    const CaptureChipSpec spec_;
    const std::shared_ptr<AnalogFrontEnd> analog_;

    std::mutex mutex_;
    std::map<DWORD, DWORD> registers_;
    DWORD gpioMode_ = 0;
    DWORD gpioOutputs_ = 0;
    DWORD gpioLatched_ = 0;
    std::vector<std::unique_ptr<I2cDevice>> devices_;
    I2cDevice* selected_ = nullptr;  // the device of the open transfer
    bool transferOpen_ = false;      // a start was acknowledged and no stop came yet
    bool reading_ = false;
    bool firstWriteByte_ = false;
    std::optional<BYTE> received_;
    std::uint64_t requests_ = 0;
    std::uint64_t failAt_ = 0;
    std::map<BYTE, int> naks_;
    std::deque<ChipBusEvent> log_;
    std::uint64_t pushSequence_ = 0;

    std::recursive_mutex deliverMutex_;
    std::uint64_t deliveredTuning_ = 0;
    std::uint64_t deliveredSound_ = 0;
};

}  // namespace machine
