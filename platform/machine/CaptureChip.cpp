/*
 * Answers the capture driver's requests by simulating the chip's registers, GPIO lines and I2C
 * bus, and turns what is programmed there into reception settings. IoControl checks a request and,
 * under mutex_, passes its record to HandleRegister or HandleI2c, which log the step and collect a
 * changed tuning or sound in a Push. Deliver hands that Push to the front end once mutex_ is
 * released. In the other direction, status registers are worked out from the front end's current
 * reading at the moment they are read. Methods ending in Locked expect the caller to hold mutex_.
 */
#include "platform/machine/CaptureChip.h"
#include "platform/machine/CaptureChip_p.h"

#include <cstring>

namespace machine {

namespace {

// Win32 error codes of the driver's answers.
constexpr DWORD kErrorInvalidFunction = 1;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorInvalidParameter = 87;

// Record offsets.
constexpr std::size_t kUnitOffset = 0;
constexpr std::size_t kRegisterOffsetOffset = 4;
constexpr std::size_t kRegisterValueOffset = 8;
constexpr std::size_t kI2cAddressOffset = 4;
constexpr std::size_t kI2cDataOffset = 28;
constexpr std::size_t kI2cReadByteOffset = 29;
constexpr std::size_t kI2cStepOffset = 40;
constexpr std::size_t kI2cStatusOffset = 44;
constexpr DWORD kRegisterAlignment = 4;
constexpr BYTE kI2cReadBit = 0x01;

constexpr std::size_t kMaxLogEvents = 100'000;

// Sound-mode register fields.
constexpr DWORD kSoundModeMask = 0x1F;
constexpr DWORD kChannelSelectShift = 5;
constexpr DWORD kChannelSelectMask = 0x7;
constexpr DWORD kSoundModeMono = 1;
constexpr DWORD kSoundModeChannelC = 2;
constexpr DWORD kSoundModeSelected = 0;
constexpr DWORD kChannelStereo = 0;
constexpr DWORD kChannelA = 2;
constexpr DWORD kChannelB = 3;

// Assembles the value byte by byte, little-endian, so the record needs no alignment: 34 12 00 00
// reads as 0x1234.
DWORD Load32(const BYTE* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

void Store32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Zero marks an unknown code, which IoControl answers with "invalid function" instead of "invalid
// parameter".
DWORD ExpectedRecordBytes(DWORD code)
{
    switch (code) {
    case kIoctlChipRegisterRead:
    case kIoctlChipRegisterWrite:
        return kChipRegisterRecordBytes;
    case kIoctlChipI2cStep:
    case kIoctlChipI2cFetch:
        return kChipI2cRecordBytes;
    default:
        return 0;
    }
}

// Bits 0 to 4 are the mode, bits 5 to 7 the channel, and the channel counts only in mode 0. So
// 0x00 is stereo, 0x40 channel A and 0x60 channel B, while 0x42 is channel C because mode 2 is
// tested first. Other combinations fall back to mono.
AnalogSound SoundOfModeRegister(DWORD value)
{
    const DWORD mode = value & kSoundModeMask;
    const DWORD channel = (value >> kChannelSelectShift) & kChannelSelectMask;
    if (mode == kSoundModeChannelC)
        return AnalogSound::ChannelC;
    if (mode != kSoundModeSelected)
        return AnalogSound::Mono;
    switch (channel) {
    case kChannelStereo:
        return AnalogSound::Stereo;
    case kChannelA:
        return AnalogSound::ChannelA;
    case kChannelB:
        return AnalogSound::ChannelB;
    default:
        return AnalogSound::Mono;
    }
}

}  // namespace

// Each Start opens a new transfer, and the bytes and the Stop after it belong to the latest one.
// Events before the first Start are skipped, as a log that has dropped its oldest entries may
// begin in mid-transfer. A transfer ended by a repeated start keeps stopped false.
std::vector<I2cTransfer> I2cTransfersOf(std::span<const ChipBusEvent> log)
{
    std::vector<I2cTransfer> out;
    for (const auto& e : log) {
        switch (e.kind) {
        case ChipBusEvent::Kind::Start: {
            I2cTransfer t;
            t.address = static_cast<BYTE>(e.value & ~kI2cReadBit);
            t.read = (e.value & kI2cReadBit) != 0;
            t.acknowledged = e.status == kI2cStartAcknowledged || e.status == kI2cRepeatedStartAcknowledged;
            // Starts as the acknowledgement of the address; a single byte with a bad status then
            // clears it for good.
            t.complete = t.acknowledged;
            out.push_back(std::move(t));
            break;
        }
        case ChipBusEvent::Kind::Byte:
            if (!out.empty()) {
                out.back().bytes.push_back(static_cast<BYTE>(e.value));
                const DWORD good = e.reading ? kI2cByteReceived : kI2cByteAcknowledged;
                out.back().complete = out.back().complete && e.status == good;
            }
            break;
        case ChipBusEvent::Kind::Stop:
            if (!out.empty() && !out.back().stopped)
                out.back().stopped = true;
            break;
        default:
            break;
        }
    }
    return out;
}

CaptureChip::CaptureChip(const CaptureChipSpec& spec, std::shared_ptr<AnalogFrontEnd> analog)
    : spec_(spec), analog_(std::move(analog))
{
    // The two GPIO registers are also copied into members of their own, because reads and writes
    // of those offsets bypass registers_.
    registers_ = spec_.registers;
    if (auto it = registers_.find(kRegGpioMode); it != registers_.end())
        gpioMode_ = it->second;
    if (auto it = registers_.find(kRegGpioLevels); it != registers_.end())
        gpioOutputs_ = it->second & kGpioLineMask;
    for (const auto& d : spec_.i2c)
        devices_.push_back(MakeI2cDevice(d, analog_));
    failAt_ = static_cast<std::uint64_t>(spec_.faults.failRequest);
    // Several fault entries for one address add up their counts.
    for (const auto& n : spec_.faults.nak)
        naks_[n.address] += n.times;
    std::scoped_lock lock(mutex_);
    // Gives the latch a value, so that reading the levels before the first strobe returns the
    // lines as they stand at the start.
    gpioLatched_ = LineLevelsLocked();
}

CaptureChip::~CaptureChip() = default;

// Both buffers are required and must be exactly the record size of the code. The work is done on a
// local copy, so in and out may be the same buffer, and out is written only on success. error
// receives 0 on success.
bool CaptureChip::IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned,
                            DWORD* error)
{
    if (bytesReturned)
        *bytesReturned = 0;
    DWORD failure = 0;
    Push push;
    {
        std::scoped_lock lock(mutex_);
        // Refused requests count too, so a bad code or size also uses up a number that failAt_ is
        // compared with.
        ++requests_;
        const DWORD expected = ExpectedRecordBytes(code);
        BYTE record[kChipI2cRecordBytes] = {};
        if (expected == 0) {
            failure = kErrorInvalidFunction;
        } else if (!in || !out || inSize != expected || outSize != expected) {
            failure = kErrorInvalidParameter;
        } else if (failAt_ != 0 && requests_ == failAt_) {
            // Cleared before failing, so the injected fault strikes once.
            failAt_ = 0;
            failure = kErrorGenFailure;
        } else {
            std::memcpy(record, in, expected);
            // Only unit 0 exists; a record for another unit is refused before a handler sees it.
            const bool handled = Load32(record + kUnitOffset) == 0 &&
                                 (expected == kChipRegisterRecordBytes ? HandleRegister(code, record, push)
                                                                       : HandleI2c(code, record, push));
            if (handled) {
                std::memcpy(out, record, expected);
                if (bytesReturned)
                    *bytesReturned = expected;
            } else {
                failure = kErrorInvalidParameter;
            }
        }
        if (failure != 0)
            LogLocked({ChipBusEvent::Kind::Refused, code, failure, 0, false});
    }
    // After a failure the push is empty, since the handlers refuse a record before they note a
    // change, and Deliver returns at once.
    Deliver(push);
    if (error)
        *error = failure;
    return failure == 0;
}

bool CaptureChip::HandleRegister(DWORD code, BYTE* record, Push& push)
{
    const DWORD offset = Load32(record + kRegisterOffsetOffset);
    // Registers are 32 bits wide: offset 8 is accepted, 10 is refused.
    if (offset >= kChipRegisterSpaceBytes || offset % kRegisterAlignment != 0)
        return false;
    if (code == kIoctlChipRegisterRead) {
        const DWORD value = ReadRegisterLocked(offset);
        Store32(record + kRegisterValueOffset, value);
        LogLocked({ChipBusEvent::Kind::RegisterRead, offset, value, 0, false});
    } else {
        const DWORD value = Load32(record + kRegisterValueOffset);
        WriteRegisterLocked(offset, value, push);
        LogLocked({ChipBusEvent::Kind::RegisterWrite, offset, value, 0, false});
    }
    return true;
}

// Returning true means the request was carried out, not that the bus step worked: a missing
// acknowledge still succeeds as a request and shows in the record's status field. The status
// begins as a protocol error, which stays for a byte or fetch with no selected device. False is
// kept for an unknown step.
bool CaptureChip::HandleI2c(DWORD code, BYTE* record, Push& push)
{
    DWORD status = kI2cProtocolError;
    if (code == kIoctlChipI2cFetch) {
        BYTE value = 0;
        // A received byte can be fetched once. A second fetch without another byte step gives 0
        // and a protocol error.
        if (selected_ && reading_ && received_) {
            value = *received_;
            received_.reset();
            status = kI2cByteReceived;
        }
        record[kI2cReadByteOffset] = value;
        Store32(record + kI2cStatusOffset, status);
        LogLocked({ChipBusEvent::Kind::Fetch, 0, value, status, true});
        return true;
    }

    switch (Load32(record + kI2cStepOffset)) {
    case kI2cStepStart: {
        const BYTE addressByte = record[kI2cAddressOffset];
        const BYTE address = static_cast<BYTE>(addressByte & ~kI2cReadBit);
        const bool repeated = transferOpen_;
        // A repeated start closes the running transfer as a stop would, so tuning written in it
        // still takes effect.
        if (repeated)
            EndTransferLocked(push);
        // Set even if nobody acknowledges: the bus is busy until a stop, and the next start counts
        // as repeated.
        transferOpen_ = true;
        selected_ = nullptr;
        received_.reset();
        I2cDevice* device = FindDeviceLocked(address);
        // A read start at 0xC1 tries the entry for 0xC1, then the one for 0xC0; a write start at
        // 0xC0 can only match 0xC0. This comes before the device check, so a fault is counted down
        // even where no device would have answered.
        auto nak = naks_.find(addressByte);  // this direction only
        if (nak == naks_.end())
            nak = naks_.find(address);  // both directions
        if (nak != naks_.end() && nak->second > 0) {
            if (--nak->second == 0)
                naks_.erase(nak);
            status = kI2cNoAcknowledge;
        } else if (!device || !ReachableLocked(*device)) {
            status = kI2cNoAcknowledge;
        } else {
            selected_ = device;
            reading_ = (addressByte & kI2cReadBit) != 0;
            device->Begin(reading_);
            status = repeated ? kI2cRepeatedStartAcknowledged : kI2cStartAcknowledged;
        }
        LogLocked({ChipBusEvent::Kind::Start, 0, addressByte, status, false});
        break;
    }
    case kI2cStepByte: {
        BYTE value = record[kI2cDataOffset];
        // The byte read is held in received_ for a later fetch, not put in this record. Another
        // byte step before the fetch replaces it.
        if (selected_ && reading_) {
            value = selected_->Read();
            received_ = value;
            status = kI2cByteReceived;
        } else if (selected_) {
            selected_->Write(value);
            status = kI2cByteAcknowledged;
        }
        LogLocked({ChipBusEvent::Kind::Byte, 0, value, status, selected_ && reading_});
        break;
    }
    case kI2cStepStop:
        status = transferOpen_ ? kI2cStopped : kI2cBusIdle;
        // Must come before selected_ is cleared, because EndTransferLocked asks the selected
        // device for its kind.
        if (transferOpen_)
            EndTransferLocked(push);
        transferOpen_ = false;
        selected_ = nullptr;
        received_.reset();
        LogLocked({ChipBusEvent::Kind::Stop, 0, 0, status, false});
        break;
    default:
        return false;
    }
    Store32(record + kI2cStatusOffset, status);
    return true;
}

// Tuning is worked out at the end of a transfer rather than per byte, so a register set written in
// several bytes reaches the front end as one tune. Transfers nobody acknowledged, and those to
// devices such as the EEPROM, change nothing.
void CaptureChip::EndTransferLocked(Push& push)
{
    if (!selected_)
        return;
    const I2cDeviceKind kind = selected_->Kind();
    if (kind == I2cDeviceKind::Tuner || kind == I2cDeviceKind::Demodulator || kind == I2cDeviceKind::Gate)
        NoteTuningLocked(push);
}

// A mode bit of 1 makes the line an output showing the chip's own level; 0 makes it an input
// showing the board's. With mode 0x0F, outputs 0x35 and inputs 0xA0 the result is 0x05 | 0xA0 =
// 0xA5, before the line mask.
DWORD CaptureChip::LineLevelsLocked() const
{
    return ((gpioOutputs_ & gpioMode_) | (spec_.gpioInputLevels & ~gpioMode_)) & kGpioLineMask;
}

DWORD CaptureChip::ReadRegisterLocked(DWORD offset)
{
    if (offset == kRegGpioMode)
        return gpioMode_;
    // Returns the levels of the last strobe, not the present ones: a driver must raise the strobe
    // bit in the mode register to see a change.
    if (offset == kRegGpioLevels)
        return gpioLatched_;
    // A register that was never set reads 0; the count test keeps operator[] from adding an entry
    // for it.
    const DWORD stored = registers_.count(offset) ? registers_[offset] : 0;
    switch (offset) {
    case kRegVideoStatus:
        return (stored & ~kVideoNoLockBit) | (analog_->Reading().VideoLocked() ? 0 : kVideoNoLockBit);
    case kRegAudioStatus: {
        // One reading serves all three bits, so they describe the same moment even if another
        // thread retunes.
        const AnalogReading r = analog_->Reading();
        return (stored & ~(kAudioStereoBit | kAudioDualBit | kAudioChannelCBit)) | (r.stereoCarried ? kAudioStereoBit : 0) |
               (r.dualCarried ? kAudioDualBit : 0) | (r.channelCCarried ? kAudioChannelCBit : 0);
    }
    case kRegFmLevel: {
        const AnalogReading r = analog_->Reading();
        const int field = r.mode == AnalogMode::FmRadio ? r.fmFieldLevel : 0;
        // The scale is inverted: no field gives the highest value, and each percent of field
        // lowers it by kFmLevelPerPercent.
        return kFmLevelNoField - kFmLevelPerPercent * static_cast<DWORD>(field);
    }
    case kRegFmStatus: {
        const AnalogReading r = analog_->Reading();
        const bool locked = r.mode == AnalogMode::FmRadio && r.stationIndex >= 0;
        return (stored & ~kFmLockBit) | (locked ? kFmLockBit : 0);
    }
    default:
        return stored;
    }
}

void CaptureChip::WriteRegisterLocked(DWORD offset, DWORD value, Push& push)
{
    if (offset == kRegGpioMode) {
        // The edge has to be found before gpioMode_ is overwritten. The latch then samples with
        // the new mode, so line directions changed by the same write already count.
        const bool rising = !(gpioMode_ & kGpioStrobe) && (value & kGpioStrobe);
        gpioMode_ = value;
        if (rising)
            gpioLatched_ = LineLevelsLocked();
        NoteTuningLocked(push);
        return;
    }
    if (offset == kRegGpioLevels) {
        // Sets what the outputs drive but leaves the latch alone. The radio switch is one of these
        // lines, hence the new tuning.
        gpioOutputs_ = value & kGpioLineMask;
        NoteTuningLocked(push);
        return;
    }
    registers_[offset] = value;
    if (offset == kRegAudioModeSelect) {
        push.sound = SoundOfModeRegister(value);
        push.soundSequence = ++pushSequence_;
    }
}

I2cDevice* CaptureChip::FindDeviceLocked(BYTE address) const
{
    for (const auto& d : devices_)
        if (d->Address() == address)
            return d.get();
    return nullptr;
}

// The callers cast the result by its kind, so each tuner, demodulator and gate must be built as
// the matching class. With two devices of one kind, the first in the profile decides.
I2cDevice* CaptureChip::FirstOfKindLocked(I2cDeviceKind kind) const
{
    for (const auto& d : devices_)
        if (d->Kind() == kind)
            return d.get();
    return nullptr;
}

// Only the tuner sits behind a gate. Either the demodulator's gate or the separate gate device
// opens the way; on a board with neither, the tuner is always reachable.
bool CaptureChip::ReachableLocked(const I2cDevice& device) const
{
    if (device.Kind() != I2cDeviceKind::Tuner)
        return true;
    const auto* demodulator = static_cast<const DemodulatorDevice*>(FirstOfKindLocked(I2cDeviceKind::Demodulator));
    const auto* gate = static_cast<const GateDevice*>(FirstOfKindLocked(I2cDeviceKind::Gate));
    if (!demodulator && !gate)
        return true;
    return (demodulator && demodulator->GateOpen()) || (gate && gate->Open());
}

// Derives the tuning from the present state of the tuner, demodulator and radio switch, not from
// the last write, so they may be programmed in any order. Without a tuner there is nullopt, and
// the front end keeps what others have set.
std::optional<CaptureChip::Tuning> CaptureChip::ComputeTuningLocked() const
{
    const auto* tuner = static_cast<const TunerDevice*>(FirstOfKindLocked(I2cDeviceKind::Tuner));
    if (!tuner)
        return std::nullopt;
    const auto* demodulator = static_cast<const DemodulatorDevice*>(FirstOfKindLocked(I2cDeviceKind::Demodulator));
    Tuning t;
    t.standard = demodulator ? demodulator->Standard() : AnalogTvStandard::None;
    const std::uint32_t oscillator = tuner->OscillatorHz();
    const DWORD radioLine = 1u << kGpioRadioSwitchLine;
    // The radio is selected when its line is an output driven low; as an input the line leaves the
    // chip on TV.
    const bool radio = (gpioMode_ & radioLine) && !(gpioOutputs_ & radioLine);
    if (tuner->Standby() || oscillator == 0)
        return t;
    if (radio) {
        // The frequencies are unsigned: subtracting the IF from a lower oscillator would wrap
        // round to a huge value.
        if (oscillator > kFmRadioIfHz) {
            t.mode = AnalogMode::FmRadio;
            t.frequencyHz = oscillator - kFmRadioIfHz;
        }
        return t;
    }
    const std::uint32_t ifHz = IfOfStandard(t.standard);
    // The demodulator's TV standby is tested only here, after the radio branch, so it does not
    // silence FM.
    if ((demodulator && demodulator->TvStandby()) || oscillator <= ifHz)
        return t;
    t.mode = AnalogMode::Tv;
    // The oscillator runs above the carrier by the IF: at 294.15 MHz with an IF of 38.9 MHz, the
    // tuner receives 255.25 MHz.
    t.frequencyHz = oscillator - ifHz;
    return t;
}

void CaptureChip::NoteTuningLocked(Push& push)
{
    const auto t = ComputeTuningLocked();
    if (!t)
        return;
    push.tuning = t;
    // Numbered while mutex_ is held, so the numbers follow the order in which the chip's state
    // changed.
    push.tuningSequence = ++pushSequence_;
}

void CaptureChip::Deliver(const Push& push)
{
    if (!push.tuning && !push.sound)
        return;
    // Pushes leave the chip's lock first, so two of them may arrive out of order: the older
    // one is dropped. Listeners of the reception run here and may use the chip again.
    std::scoped_lock lock(deliverMutex_);
    // If push 7 arrives before push 6, 6 > 7 fails and the older tuning is dropped. Tuning and
    // sound share one counter but are compared separately, so a newer sound never discards a
    // tuning.
    if (push.tuning && push.tuningSequence > deliveredTuning_) {
        deliveredTuning_ = push.tuningSequence;
        // The standard goes first, so listeners told of the new frequency already see it judged by
        // the right standard.
        analog_->SetStandard(push.tuning->standard);
        analog_->SetTuning(push.tuning->mode, push.tuning->frequencyHz);
    }
    if (push.sound && push.soundSequence > deliveredSound_) {
        deliveredSound_ = push.soundSequence;
        analog_->SetSoundSelection(*push.sound);
    }
}

// The log is bounded: when full, it loses its oldest event.
void CaptureChip::LogLocked(const ChipBusEvent& e)
{
    if (log_.size() >= kMaxLogEvents)
        log_.pop_front();
    log_.push_back(e);
}

// Gives what the driver would read, but is neither counted nor logged and meets no injected fault.
DWORD CaptureChip::PeekRegister(DWORD offset)
{
    std::scoped_lock lock(mutex_);
    return ReadRegisterLocked(offset);
}

// Looks straight into the device, whether or not a gate is open, and leaves a running transfer
// undisturbed.
std::optional<BYTE> CaptureChip::PeekI2c(BYTE address, unsigned index)
{
    std::scoped_lock lock(mutex_);
    const I2cDevice* d = FindDeviceLocked(address);
    if (!d)
        return std::nullopt;
    return d->Stored(index);
}

void CaptureChip::FailRequest(int n)
{
    std::scoped_lock lock(mutex_);
    // Counts from now: after 5 requests, n = 1 sets 6, which the next request reaches as it is
    // counted. Zero or less cancels a pending fault.
    failAt_ = n > 0 ? requests_ + static_cast<std::uint64_t>(n) : 0;
}

void CaptureChip::NakAddress(BYTE address, int times)
{
    std::scoped_lock lock(mutex_);
    if (times > 0)
        naks_[address] += times;
    else
        naks_.erase(address);
}

std::vector<ChipBusEvent> CaptureChip::Log()
{
    std::scoped_lock lock(mutex_);
    return {log_.begin(), log_.end()};
}

void CaptureChip::ClearLog()
{
    std::scoped_lock lock(mutex_);
    // The request count carries on, so a scheduled fault keeps its place.
    log_.clear();
}

std::uint64_t CaptureChip::RequestCount()
{
    std::scoped_lock lock(mutex_);
    return requests_;
}

}  // namespace machine
