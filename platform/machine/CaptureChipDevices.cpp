// The I2C devices of the simulated card: EEPROM and plain register devices, the analog
// tuner, the IF demodulator and the I2C gate.
#include "platform/machine/CaptureChip.h"
#include "platform/machine/CaptureChip_p.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace machine {

namespace {

constexpr unsigned kPlainDeviceRegisters = 256;

// Tuner register fields.
constexpr unsigned kTunerDividerHigh = 0;
constexpr unsigned kTunerDividerLow = 1;
constexpr unsigned kTunerControl = 3;
constexpr unsigned kTunerBand = 4;
constexpr BYTE kTunerAStandbyBits = 0xFC;
constexpr BYTE kTunerBStandbyBits = 0xC0;
constexpr unsigned kTunerADividerShift = 6;
constexpr unsigned kTunerADividerMask = 0x3;
constexpr unsigned kTunerBDividerShift = 5;
constexpr unsigned kTunerBDividerMask = 0x7;
constexpr unsigned kTunerBMaxDivider = 4;
constexpr unsigned kSingleRegisterShift = 4;

// Demodulator registers.
constexpr unsigned kDemodPower = 0x00;
constexpr BYTE kDemodTvStandbyBit = 0x02;
constexpr unsigned kDemodStandard = 0x01;
constexpr BYTE kDemodStandardBits = 0x7F;
constexpr unsigned kDemodGate = 0x21;
constexpr BYTE kDemodGateOpenBits = 0xC0;
constexpr unsigned kDemodIfLevel = 0x1A;
constexpr unsigned kDemodLockStatus = 0x1B;
constexpr BYTE kDemodVisionLockBit = 0x80;
constexpr unsigned kDemodAgc = 0x1D;
constexpr int kIfLevelDivisor = 4;
constexpr int kAgcNoSignal = 255;
constexpr int kAgcPerPercent = 2;

// Gate device.
constexpr unsigned kGateControl = 7;
constexpr BYTE kGateOpenBit = 0x02;

struct StandardBit {
    BYTE bit;
    AnalogTvStandard standard;
    std::uint32_t ifHz;
};
// Standard looks a row up by its bit, but IfOfStandard falls back to the second row by position,
// so B has to stay at index 1.
constexpr StandardBit kStandardBits[] = {
    {0x01, AnalogTvStandard::MN, 5'750'000}, {0x02, AnalogTvStandard::B, 6'750'000},
    {0x04, AnalogTvStandard::GH, 7'750'000}, {0x08, AnalogTvStandard::I, 7'750'000},
    {0x10, AnalogTvStandard::DK, 7'750'000}, {0x20, AnalogTvStandard::L, 7'750'000},
    {0x40, AnalogTvStandard::L1, 1'750'000},
};

}  // namespace

std::uint32_t IfOfStandard(AnalogTvStandard standard)
{
    for (const auto& s : kStandardBits)
        if (s.standard == standard)
            return s.ifHz;
    return kStandardBits[1].ifHz;  // the B value when nothing is set
}

// At least one register is made even for a size of 0, because Stored, IndexOf and the pointer
// steps all take a remainder by the register count. Profile bytes with an index past the end are
// dropped, and registers the profile leaves out start at 0.
I2cDevice::I2cDevice(const I2cDeviceSpec& spec, unsigned registerCount)
    : address_(spec.address), kind_(spec.kind), registers_(std::max(registerCount, 1u), 0)
{
    for (const auto& [index, value] : spec.bytes)
        if (index < registers_.size())
            registers_[index] = value;
}

// IndexOf and the wrap after each byte keep pointer_ below the register count, so registers_ is
// indexed here without a check. The pointer outlives the transfer: on a 256-register device,
// writing 0x43 alone and then starting a read makes Read return register 0x43 first, then 0x44.
void I2cDevice::Write(BYTE value)
{
    if (expectPointer_) {
        pointer_ = IndexOf(value);
        expectPointer_ = false;
        return;
    }
    registers_[pointer_] = value;
    pointer_ = (pointer_ + 1) % RegisterCount();
}

BYTE I2cDevice::Read()
{
    const BYTE v = Value(pointer_);
    pointer_ = (pointer_ + 1) % RegisterCount();
    return v;
}

// Any model text but TDA8275A, ignoring case, gives the TDA8275 register layout, and a step of 0
// in the profile selects the default.
TunerDevice::TunerDevice(const I2cDeviceSpec& spec)
    : I2cDevice(spec, kRegisters),
      variantA_(!platform::text::EqualsNoCase(spec.model, kTunerModelB)),
      referenceStepHz_(spec.pllStepHz ? spec.pllStepHz : kDefaultPllStepHz)
{
}

unsigned TunerDevice::IndexOf(BYTE subAddress) const
{
    return subAddress < kRegisters ? subAddress : (subAddress >> kSingleRegisterShift) % kRegisters;
}

bool TunerDevice::Standby() const
{
    const BYTE control = Stored(kTunerControl);
    const BYTE bits = variantA_ ? kTunerAStandbyBits : kTunerBStandbyBits;
    // All bits of the mask have to be set: 0xC0 in register 3 is standby for the TDA8275A but not
    // for the TDA8275, which needs 0xFC.
    return (control & bits) == bits;
}

std::uint32_t TunerDevice::OscillatorHz() const
{
    // R0 = 0x30 and R1 = 0 give N = 48 x 64 = 3072; with the default step and divider select 1
    // that is 3072 x 125,000 = 384 MHz. The largest N, 16383, times the default 250,000 still fits
    // in 32 bits.
    const std::uint32_t n = (std::uint32_t(Stored(kTunerDividerHigh)) << 6) | (Stored(kTunerDividerLow) >> 2);
    const unsigned divider = variantA_ ? (Stored(kTunerBand) >> kTunerADividerShift) & kTunerADividerMask
                                       : (Stored(kTunerBand) >> kTunerBDividerShift) & kTunerBDividerMask;
    if (!variantA_ && divider > kTunerBMaxDivider)
        return 0;
    return n * (referenceStepHz_ >> divider);
}

DemodulatorDevice::DemodulatorDevice(const I2cDeviceSpec& spec, std::shared_ptr<AnalogFrontEnd> analog)
    : I2cDevice(spec, kRegisters), analog_(std::move(analog))
{
}

bool DemodulatorDevice::GateOpen() const
{
    return (Stored(kDemodGate) & kDemodGateOpenBits) == kDemodGateOpenBits;
}

bool DemodulatorDevice::TvStandby() const
{
    return (Stored(kDemodPower) & kDemodTvStandbyBit) != 0;
}

AnalogTvStandard DemodulatorDevice::Standard() const
{
    // Bit 7 is ignored and the other seven must equal one row's bit, so 0x03 (two standards at
    // once) gives None, as 0 does.
    const BYTE bits = Stored(kDemodStandard) & kDemodStandardBits;
    for (const auto& s : kStandardBits)
        if (s.bit == bits)
            return s.standard;
    return AnalogTvStandard::None;
}

BYTE DemodulatorDevice::Value(unsigned index) const
{
    if (index != kDemodIfLevel && index != kDemodLockStatus && index != kDemodAgc)
        return Stored(index);
    const AnalogReading r = analog_->Reading();
    int level = 0;
    bool locked = false;
    if (r.mode == AnalogMode::Tv) {
        locked = r.pictureLocked;
        // A TV picture without lock reads as level 0, whereas FM below reports its field level
        // even when no station is locked.
        level = locked ? r.level : 0;
    } else if (r.mode == AnalogMode::FmRadio) {
        locked = r.stationIndex >= 0;
        level = r.fmFieldLevel;
    }
    switch (index) {
    case kDemodIfLevel:
        return static_cast<BYTE>(level / kIfLevelDivisor);
    case kDemodLockStatus:
        return static_cast<BYTE>((Stored(index) & ~kDemodVisionLockBit) | (locked ? kDemodVisionLockBit : 0));
    default:
        // A level of 80 reads as 20 at 0x1A and as 255 - 160 = 95 here; the clamp holds levels
        // above 127 at 0 instead of letting the byte wrap.
        return static_cast<BYTE>(std::clamp(kAgcNoSignal - kAgcPerPercent * level, 0, kAgcNoSignal));
    }
}

bool GateDevice::Open() const
{
    return (Stored(kGateControl) & kGateOpenBit) != 0;
}

std::unique_ptr<I2cDevice> MakeI2cDevice(const I2cDeviceSpec& spec, std::shared_ptr<AnalogFrontEnd> analog)
{
    switch (spec.kind) {
    case I2cDeviceKind::Tuner:
        return std::make_unique<TunerDevice>(spec);
    case I2cDeviceKind::Demodulator:
        return std::make_unique<DemodulatorDevice>(spec, std::move(analog));
    case I2cDeviceKind::Gate:
        return std::make_unique<GateDevice>(spec);
    case I2cDeviceKind::Eeprom:
        return std::make_unique<I2cDevice>(spec, spec.size);
    case I2cDeviceKind::PipChip:
    case I2cDeviceKind::Other:
        break;
    }
    // Also reached by a kind value that no case names, so the caller gets a plain device rather
    // than a null pointer.
    return std::make_unique<I2cDevice>(spec, kPlainDeviceRegisters);
}

}  // namespace machine
