/*
 * Drives an analog TV and radio receiver made of a tuner and a demodulator, both reached over I2C
 * through one device object. A tune sets the standard and intermediate frequency, then runs the
 * variant's chain: GPIO lines, demodulator setup, PLL programming, AGC corrections and, for the
 * SECAM L standards, a relock. The tuner is written between OpenGate and CloseGate, and its
 * registers are shadowed in image_, which later steps edit bit by bit. Init must come first
 * because it loads that image, which SetPower and the variant B tuning build on. Calls block while
 * the hardware settles, more than half a second per completed tune.
 */
#include "tuner/AnalogTunerCore.h"

#include "platform/core/Clock.h"
#include "tuner/BandTables.h"

namespace {

// Demodulator registers.
constexpr unsigned kDPower = 0x00;
constexpr unsigned kDStandard = 0x01;
constexpr unsigned kDMode = 0x05;
constexpr unsigned kDReset = 0x07;
constexpr unsigned kDAgcSetting = 0x0D;
constexpr unsigned kDSecamControl = 0x0E;
constexpr unsigned kDProgress = 0x0F;
constexpr unsigned kDSecamL = 0x16;
constexpr unsigned kDIfLevel = 0x1A;
constexpr unsigned kDLockStatus = 0x1B;
constexpr unsigned kDAgcLevel = 0x1D;
constexpr unsigned kDSetupA = 0x20;
constexpr unsigned kDGate = 0x21;
constexpr unsigned kDAgcMode = 0x28;
constexpr unsigned kDSetupB = 0x30;

constexpr BYTE kPowerOn = 0x01;
constexpr BYTE kPowerStandby = 0x03;
constexpr BYTE kGateOpen = 0xC0;
constexpr BYTE kGateClosed = 0x00;
// Combined with the standard code in the demodulator's standard register, so a standard code must
// leave bit 7 free.
constexpr BYTE kTuning = 0x80;
constexpr BYTE kProgressStart = 0x88;
constexpr BYTE kProgressDoneA = 0x81;
constexpr BYTE kProgressDoneB = 0x82;
constexpr BYTE kAgcNormal = 0x14;
constexpr BYTE kAgcBoosted = 0x54;
constexpr BYTE kModeSecamL = 2;
constexpr BYTE kModeNegative = 4;
constexpr BYTE kModeWeakSignal = 1;
constexpr BYTE kAgcSettingNormal = 0x47;
constexpr BYTE kAgcSettingWeak = 0x27;
constexpr BYTE kSecamLTuning = 7;
constexpr BYTE kSecamLDone = 3;
constexpr BYTE kSetupA = 0x0B;
constexpr BYTE kSetupBVariantA = 0x6F;
constexpr BYTE kSetupBVariantB = 0x2F;
constexpr BYTE kSecamRelockBit = 0x02;
constexpr BYTE kVisionLockBit = 0x80;
// Both limits draw the same border: a level of 115 passes and 116 is too weak, since variant A
// tests with > and variant B with <.
constexpr int kAgcLevelLimitA = 115;  // above: too weak
constexpr int kAgcLevelLimitB = 116;  // at or above: too weak
constexpr int kIfLevelGood = 20;

// Gate device.
constexpr unsigned kGateDeviceRegister = 7;
constexpr BYTE kGateDeviceOpen = 2;
constexpr BYTE kGateDeviceClosed = 0;

// Tuner registers (single-register sub-addresses) and image bytes.
constexpr unsigned kTControl = 0x30;
// A single-register sub-address is the image index times 16: image_[3] goes to 0x30, image_[6] to
// 0x60, image_[7] to 0x70 and image_[8] to 0x80. Block writes start at sub-address 0 instead.
constexpr unsigned kTCp = 0x60;
constexpr unsigned kTAux = 0x70;
constexpr unsigned kTAgc = 0x80;
constexpr BYTE kTunerAStandby = 0xFC;
// Variant A's block write covers image_[0] to image_[6]; image_[8] is sent on its own through
// kTAgc.
constexpr std::size_t kImageAWriteBytes = 7;
constexpr std::size_t kInitWriteBytes = 13;
constexpr BYTE kInitA[kInitWriteBytes] = {0x00, 0x00, 0x00, 0xFC, 0x04, 0xA3, 0x3F, 0x2A, 0x04, 0xFF, 0x00, 0x00, 0x40};
constexpr BYTE kInitB[kInitWriteBytes] = {0x00, 0x00, 0x00, 0xDC, 0x04, 0xAB, 0x38, 0x0A, 0x28, 0xFF, 0x40, 0x00, 0x39};
constexpr std::size_t kImageABytes = 9;

constexpr std::uint32_t kGpioTunerLines = (1u << 21) | (1u << 22);

constexpr std::chrono::milliseconds kChargePumpStep{1};
constexpr std::chrono::milliseconds kPllSettle{550};
constexpr std::chrono::milliseconds kAgcSettle{100};

struct StandardIf {
    int standard;
    std::uint32_t ifHz;
};
// Doubles as the list of supported standards: NormalizedStandard maps whatever is not here to
// TVSTD_B, so that row has to stay.
constexpr StandardIf kStandardIfs[] = {
    {TVSTD_MN, 5'750'000}, {TVSTD_B, 6'750'000}, {TVSTD_GH, 7'750'000}, {TVSTD_I, 7'750'000},
    {TVSTD_DK, 7'750'000}, {TVSTD_L, 7'750'000}, {TVSTD_L1, 1'750'000},
};

// The band of the vision carrier (driver A): the band code and the register-5 field.
struct BandA {
    // Inclusive upper bound in Hz; the first row that is not below the frequency wins, so rows
    // must stay in ascending order.
    std::uint32_t upToHz;
    BYTE band;
    BYTE field;
};
// The last bound is the largest 32-bit value, so each frequency finds a row. For example
// 97'999'999 Hz gives band 0, field 1, while 98'000'000 Hz gives band 1, field 1.
constexpr BandA kBandsA[] = {
    {83'999'999, 0, 3}, {97'999'999, 0, 1}, {153'999'999, 1, 1}, {180'999'999, 1, 0},
    {323'999'999, 2, 1}, {553'999'999, 3, 1}, {0xFFFFFFFF, 4, 0},
};

bool IsSecamL(int standard)
{
    return standard == TVSTD_L || standard == TVSTD_L1;
}

void Wait(std::chrono::milliseconds d)
{
    platform::CurrentClock().Sleep(d);
}

}  // namespace

int NormalizedStandard(int standard)
{
    for (const auto& s : kStandardIfs)
        if (s.standard == standard)
            return standard;
    return TVSTD_B;
}

std::uint32_t IfOfStandard(int standard)
{
    const int normal = NormalizedStandard(standard);
    for (const auto& s : kStandardIfs)
        if (s.standard == normal)
            return s.ifHz;
    return kInitialIfHz;
}

CAnalogTunerCore::CAnalogTunerCore(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress,
                                   AnalogTunerVariant variant, AnalogTunerPolicy policy)
    : demodulatorAddress_(demodulatorAddress), tunerAddress_(tunerAddress), device_(device), variant_(variant), policy_(policy)
{
}

// Writes one demodulator register; a null device counts as a failed write, so callers can chain
// these with &&.
bool CAnalogTunerCore::D(unsigned reg, BYTE value)
{
    return device_ && device_->I2cWriteByte(demodulatorAddress_, reg, value);
}

// Writes one tuner register. The caller must have opened the gate.
bool CAnalogTunerCore::T(unsigned reg, BYTE value)
{
    return device_ && device_->I2cWriteByte(tunerAddress_, reg, value);
}

bool CAnalogTunerCore::ReadD(unsigned reg, BYTE* value)
{
    return device_ && device_->I2cReadByte(demodulatorAddress_, reg, value);
}

// Gives access to the tuner, either through a separate gate device or through the demodulator's
// own gate register, as the policy says. Pair each call with CloseGate, on failure paths too.
bool CAnalogTunerCore::OpenGate()
{
    if (policy_.gate == AnalogTunerPolicy::Gate::GateDevice)
        return device_ && device_->I2cWriteByte(policy_.gateDeviceAddress, kGateDeviceRegister, kGateDeviceOpen);
    return D(kDGate, kGateOpen);
}

bool CAnalogTunerCore::CloseGate()
{
    if (policy_.gate == AnalogTunerPolicy::Gate::GateDevice)
        return device_ && device_->I2cWriteByte(policy_.gateDeviceAddress, kGateDeviceRegister, kGateDeviceClosed);
    return D(kDGate, kGateClosed);
}

int CAnalogTunerCore::Init()
{
    if (!device_)
        return 0;
    const BYTE* init = variant_ == AnalogTunerVariant::A ? kInitA : kInitB;
    // Clears the bytes that variant A does not copy. All 13 initial bytes still go to the tuner
    // for both variants; only the first 9 are shadowed for A.
    image_ = {};
    const std::size_t imageBytes = variant_ == AnalogTunerVariant::A ? kImageABytes : kImageBytes;
    for (std::size_t i = 0; i < imageBytes; ++i)
        image_[i] = init[i];
    if (!OpenGate())
        return 0;
    if (!device_->I2cWriteBlock(tunerAddress_, 0, init, static_cast<int>(kInitWriteBytes))) {
        CloseGate();
        return 0;
    }
    if (!CloseGate())
        return 0;
    const BYTE setupB = variant_ == AnalogTunerVariant::A ? kSetupBVariantA : kSetupBVariantB;
    // The chain stops at the first failed write. On success the demodulator is left in standby, so
    // SetPower(true) is what wakes it.
    return D(kDReset, 0) && D(kDSetupB, setupB) && D(kDSetupA, kSetupA) && D(kDPower, kPowerStandby) ? 1 : 0;
}

int CAnalogTunerCore::SetStandard(int standard)
{
    if (!device_)
        return 0;
    // Compares with the normalized standard stored last time, so an unsupported value does not
    // match and is written again as TVSTD_B on each call.
    if (standard == standard_)
        return 1;
    const int normal = NormalizedStandard(standard);
    if (!D(kDReset, 0) || !D(kDStandard, static_cast<BYTE>(normal)))
        return 0;
    // Stored only after both writes succeed, so a failed change is retried by the next call
    // instead of being skipped as already set.
    standard_ = normal;
    ifHz_ = IfOfStandard(normal);
    return 1;
}

int CAnalogTunerCore::Tune(int standard, unsigned frequencyHz, bool radio)
{
    if (!device_ || !SetStandard(standard))
        return 0;
    // Every tune takes the IF of what it receives: a radio tune does not leave 5.5 MHz behind
    // for the next TV tune.
    ifHz_ = radio ? kRadioIfHz : IfOfStandard(standard_);
    // ifHz_ must be set before this call, because PllA and PllB add it to the frequency to get the
    // oscillator.
    const bool ok = variant_ == AnalogTunerVariant::A ? TuneA(standard_, frequencyHz) : TuneB(standard_, frequencyHz);
    if (!ok)
        return 0;
    // Changes only after a successful tune. Success means that the register accesses worked, not
    // that a signal was locked.
    lastFrequencyHz_ = frequencyHz;
    return 1;
}

int CAnalogTunerCore::SetPower(bool on)
{
    if (!device_)
        return 0;
    bool ok = true;
    if (on) {
        // Variant B clears the top three bits for power-on, turning 0xDC into 0x1C, without
        // storing the result in image_.
        const BYTE control = variant_ == AnalogTunerVariant::A ? image_[3] : static_cast<BYTE>(image_[3] & 0x1F);
        ok = D(kDPower, kPowerOn) && OpenGate();
        ok = ok && T(kTControl, control);
        // CloseGate stands first so that it runs even when an earlier step failed; the other order
        // would skip it. powered_ then records the requested state, whatever the result.
        ok = CloseGate() && ok;
        powered_ = true;
    } else {
        // Variant A sends a fixed standby byte and leaves image_[3] alone, so power-on can send
        // the previous control byte again. Variant B keeps the low five bits and stores the
        // standby bits in the image.
        BYTE control = kTunerAStandby;
        if (variant_ == AnalogTunerVariant::B) {
            image_[3] = static_cast<BYTE>((image_[3] & 0x1F) | 0xC0);
            control = image_[3];
        }
        ok = OpenGate() && T(kTControl, control);
        ok = CloseGate() && ok;
        ok = D(kDPower, kPowerStandby) && ok;
        powered_ = false;
    }
    return ok ? 1 : 0;
}

// Reads before writing so that the other GPIO lines keep their mode and level. A line named in
// both policy masks ends up high, since the high mask is applied last. Uses device_ unchecked;
// Tune has already tested it.
bool CAnalogTunerCore::TuneGpio()
{
    DWORD mode = 0;
    DWORD levels = 0;
    return device_->ReadGpioMode(&mode) && device_->WriteGpioMode(mode | kGpioTunerLines) &&
           device_->ReadGpioStatus(&levels) &&
           device_->WriteGpioStatus((levels & ~policy_.gpioLevelsLow) | policy_.gpioLevelsHigh);
}

// Also puts the AGC mode, mode and AGC setting registers back to normal, undoing weak-signal
// corrections left by the previous tune.
bool CAnalogTunerCore::DemodulatorSetUp(int standard)
{
    return D(kDStandard, static_cast<BYTE>(standard | kTuning)) && D(kDProgress, kProgressStart) &&
           D(kDAgcMode, kAgcNormal) && D(kDMode, IsSecamL(standard) ? kModeSecamL : kModeNegative) &&
           D(kDAgcSetting, kAgcSettingNormal);
}

// Does nothing for other standards. For SECAM L it pulses the relock bit, on then off, when the IF
// level is above 20 or vision is not locked, and keeps the other control bits as read.
bool CAnalogTunerCore::SecamLRelock(int standard)
{
    if (!IsSecamL(standard))
        return true;
    BYTE ifLevel = 0;
    BYTE lock = 0;
    if (!ReadD(kDIfLevel, &ifLevel) || !ReadD(kDLockStatus, &lock))
        return false;
    if (ifLevel > kIfLevelGood || !(lock & kVisionLockBit)) {
        BYTE control = 0;
        if (!ReadD(kDSecamControl, &control) || !D(kDSecamControl, static_cast<BYTE>(control | kSecamRelockBit)) ||
            !D(kDSecamControl, static_cast<BYTE>(control & ~kSecamRelockBit)))
            return false;
    }
    return true;
}

bool CAnalogTunerCore::TuneA(int standard, unsigned frequencyHz)
{
    return TuneGpio() && DemodulatorSetUp(standard) && PllA(frequencyHz) && SecamLRelock(standard) &&
           D(kDProgress, kProgressDoneA);
}

bool CAnalogTunerCore::PllA(unsigned frequencyHz)
{
    const std::uint32_t oscillator = frequencyHz + ifHz_;
    const BandRowA& row = BandRowAFor(oscillator);
    // The integer division rounds down to a whole step, and a zero step gives 0 instead of
    // dividing by zero. The count is split over two bytes: n = 1000 gives 15 in image_[0] and 160
    // in image_[1], since 15 * 64 + 160 / 4 = 1000.
    const std::uint32_t step = DividerStepHz(row.dividerSelect);
    const std::uint32_t n = step ? oscillator / step : 0;
    image_[0] = static_cast<BYTE>(n >> 6);
    image_[1] = static_cast<BYTE>((n << 2) & 0xFF);
    image_[2] = 0x40;
    image_[3] = standard_ == TVSTD_MN ? 0x72 : 0x52;
    const BandA* band = &kBandsA[0];
    // Looks up the received frequency, whereas the row above was chosen by the oscillator
    // frequency, which is higher by the IF.
    for (const auto& b : kBandsA)
        if (frequencyHz <= b.upToHz) {
            band = &b;
            break;
        }
    image_[4] = static_cast<BYTE>(band->band | (row.chargePump << 3) | (row.bandBit << 5) | (row.dividerSelect << 6));
    image_[5] = static_cast<BYTE>(0x8F | (band->field << 4));
    image_[6] = 0x8F;
    if (!OpenGate())
        return false;
    // The steps sit in a lambda so that each early failure returns to one place that closes the
    // gate.
    auto steps = [&] {
        if (!device_->I2cWriteBlock(tunerAddress_, 0, image_.data(), static_cast<int>(kImageAWriteBytes)))
            return false;
        image_[8] = 1;
        if (!T(kTAgc, image_[8]))
            return false;
        image_[6] |= 0x30;
        if (!T(kTCp, image_[6]))
            return false;
        image_[3] |= 0x80;
        if (!T(kTControl, image_[3]))
            return false;
        Wait(kChargePumpStep);
        // With the usual 0x52, the control byte goes 0xD2, 0x56, 0x52 over these writes, and after
        // the long wait its low four bits become the row's lastField.
        image_[3] = static_cast<BYTE>((image_[3] & 0x73) | 4);
        if (!T(kTControl, image_[3]))
            return false;
        Wait(kChargePumpStep);
        image_[3] &= 0xF3;
        if (!T(kTControl, image_[3]))
            return false;
        Wait(kPllSettle);
        image_[3] = static_cast<BYTE>((image_[3] & 0xF0) | row.lastField);
        if (!T(kTControl, image_[3]))
            return false;
        image_[6] = static_cast<BYTE>((image_[6] & 0x3F) | 0x40);
        if (!T(kTCp, image_[6]))
            return false;
        image_[8] |= 8;
        // AgcA runs while the gate is still open, which lets it write the tuner's AGC register
        // directly.
        return T(kTAgc, image_[8]) && AgcA();
    };
    if (!steps()) {
        CloseGate();
        return false;
    }
    return CloseGate();
}

// Weak or unlocked signals get up to three corrections: a stronger AGC, the tuner's AGC
// boost, and the demodulator's weak-signal mode.
bool CAnalogTunerCore::AgcA()
{
    BYTE level = 0;
    BYTE lock = 0;
    BYTE ifLevel = 0;
    // Captures by reference, so each call judges the values read most recently.
    auto weak = [&] { return level > kAgcLevelLimitA || !(lock & kVisionLockBit); };
    if (!ReadD(kDAgcLevel, &level) || !ReadD(kDLockStatus, &lock) || !ReadD(kDIfLevel, &ifLevel))
        return false;
    // An IF level of 20 or more skips the corrections even when the signal counts as weak. It is
    // read only once.
    if (!weak() || ifLevel >= kIfLevelGood)
        return true;
    if (!D(kDAgcMode, kAgcBoosted))
        return false;
    Wait(kAgcSettle);
    if (!ReadD(kDAgcLevel, &level) || !ReadD(kDLockStatus, &lock))
        return false;
    if (!weak())
        return true;
    image_[8] |= 4;
    if (!T(kTAgc, image_[8]))
        return false;
    Wait(kAgcSettle);
    if (!ReadD(kDAgcLevel, &level) || !ReadD(kDLockStatus, &lock))
        return false;
    if (!weak())
        return true;
    if (!D(kDMode, kModeWeakSignal) || !D(kDAgcSetting, kAgcSettingWeak))
        return false;
    Wait(kAgcSettle);
    // The last correction is not checked again; a signal that stays weak is not an error.
    return true;
}

bool CAnalogTunerCore::TuneB(int standard, unsigned frequencyHz)
{
    // Unlike variant A, the AGC step comes after PllB has closed the gate. The SECAM L register
    // holds its tuning value until the PLL is done.
    return TuneGpio() && D(kDSecamL, kSecamLTuning) && DemodulatorSetUp(standard) && PllB(frequencyHz) &&
           D(kDSecamL, kSecamLDone) && AgcB() && SecamLRelock(standard) && D(kDProgress, kProgressDoneB);
}

bool CAnalogTunerCore::PllB(unsigned frequencyHz)
{
    if (!OpenGate())
        return false;
    auto steps = [&] {
        // The masked value is not stored: with Init's 0x0A this sends 0x02, while image_[7] keeps
        // 0x0A.
        if (!T(kTAux, static_cast<BYTE>(image_[7] & ~0x0C)))
            return false;
        const std::uint32_t oscillator = frequencyHz + ifHz_;
        const BandRowB& row = BandRowBFor(oscillator);
        const std::uint32_t step = DividerStepHz(row.dividerSelect);
        const std::uint32_t n = step ? oscillator / step : 0;
        image_[0] = static_cast<BYTE>(n >> 6);
        image_[1] = static_cast<BYTE>((n << 2) & 0xFF);
        image_[2] = 0;
        image_[3] = static_cast<BYTE>(row.f3 | 0x10);
        image_[4] = static_cast<BYTE>(row.f4 | (row.f1 << 3) | (row.dividerSelect << 5));
        // Bytes 5, 6, 8 and 12 are edited in place, so bits outside the masks carry over from
        // Init. Byte 12 goes from 0x39 to 0x3B for TVSTD_MN and back to 0x39 for the others.
        image_[12] = static_cast<BYTE>((image_[12] & ~0x06) | (standard_ == TVSTD_MN ? 0x02 : 0x00));
        image_[5] = static_cast<BYTE>((image_[5] & ~0x30) | (row.f5 << 4));
        image_[6] &= static_cast<BYTE>(~0x30);
        if (!device_->I2cWriteBlock(tunerAddress_, 0, image_.data(), static_cast<int>(kImageBytes)))
            return false;
        // Drops the AGC boost bit that AgcB may have set during an earlier tune, along with bit 3,
        // which is set again once the PLL has settled: 0x2C becomes 0x20, then 0x28.
        image_[8] &= 0xF3;
        if (!T(kTAgc, image_[8]))
            return false;
        image_[6] |= 0x30;
        if (!T(kTCp, image_[6]))
            return false;
        image_[3] = static_cast<BYTE>((image_[3] & 0xF7) | 4);
        if (!T(kTControl, image_[3]))
            return false;
        Wait(kChargePumpStep);
        image_[3] &= 0xF3;
        if (!T(kTControl, image_[3]))
            return false;
        Wait(kPllSettle);
        // Brings back the row's f3 bits, which the two writes before the settling time had
        // overridden in bits 2 and 3.
        image_[3] = static_cast<BYTE>((image_[3] & 0xF0) | row.f3);
        if (!T(kTControl, image_[3]))
            return false;
        image_[8] |= 8;
        return T(kTAgc, image_[8]);
    };
    if (!steps()) {
        CloseGate();
        return false;
    }
    return CloseGate();
}

bool CAnalogTunerCore::AgcB()
{
    BYTE ifLevel = 0;
    if (!ReadD(kDIfLevel, &ifLevel))
        return false;
    // Applies one stronger correction per pass and measures again before the next, so a strong
    // signal leaves at once and a weak one waits at most three times 100 ms.
    for (int correction = 0; correction < 3; ++correction) {
        BYTE level = 0;
        BYTE lock = 0;
        if (!ReadD(kDAgcLevel, &level) || !ReadD(kDLockStatus, &lock))
            return false;
        if (ifLevel >= kIfLevelGood || ((lock & kVisionLockBit) && level < kAgcLevelLimitB))
            return true;
        bool ok = true;
        switch (correction) {
        case 0:
            ok = D(kDAgcMode, kAgcBoosted);
            break;
        case 1:
            image_[8] |= 4;
            // The gate is closed by now, so this correction opens it for its one tuner write; the
            // other two touch only the demodulator.
            ok = OpenGate() && T(kTAgc, image_[8]);
            ok = CloseGate() && ok;
            break;
        default:
            ok = D(kDMode, kModeWeakSignal) && D(kDAgcSetting, kAgcSettingWeak);
            break;
        }
        if (!ok)
            return false;
        Wait(kAgcSettle);
    }
    return true;
}
