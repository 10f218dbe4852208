// The register sequences of the card's analog tuner (a TDA8275 or TDA8275A behind a TDA8290
// IF demodulator), shared by the tuner server's drivers (Tda8275Tuner.h) and the main
// program's tuner-chip classes. What differs between those users is a policy: how the I2C gate
// to the tuner opens (the demodulator's gate register, or a separate gate device) and which
// GPIO levels a tune drives.
//
// In the comments, D.r = v writes v to register r of the demodulator and T.r = v to the tuner
// (one byte each); open and close are the gate. Every operation returns 1 on success and 0 on
// failure; every I2C step is retried by the device I/O class, and a step that still fails
// ends the operation (closing the gate where it still can). The register image persists
// between calls and is the source of every single-register write. A tune waits about 552 ms
// and up to 300 ms more for AGC corrections (through the platform clock).
//
// Thread: the owner's, one call at a time.
#pragma once

#include "tuner/KSDeviceAccess.h"
#include "tuner/TunerTypes.h"

#include <array>
#include <cstdint>

enum class AnalogTunerVariant {
    A,  // TDA8275: 9-byte register image, band table A
    B,  // TDA8275A: 13-byte register image, band table B
};

struct AnalogTunerPolicy {
    enum class Gate { Demodulator, GateDevice };
    Gate gate = Gate::Demodulator;
    BYTE gateDeviceAddress = 0;  // with Gate::GateDevice: register 7 = 2 opens, 0 closes
    // GPIO at the start of a tune: lines 21 and 22 become outputs, then these levels go high
    // and low (the tuner server: 21 high, 22 low; the main program's FM tuning: both low).
    DWORD gpioLevelsHigh = 1u << 21;
    DWORD gpioLevelsLow = 1u << 22;
};

inline constexpr std::uint32_t kRadioIfHz = 5'500'000;
inline constexpr std::uint32_t kInitialIfHz = 6'750'000;
inline constexpr std::uint32_t kInitialFrequencyHz = 60'000'000;

// The IF that a standard puts the oscillator above the vision carrier (B for any value that is
// not one standard bit).
std::uint32_t IfOfStandard(int standard);
// A standard as the drivers keep it: one of the seven bits, any other value TVSTD_B.
int NormalizedStandard(int standard);

class CAnalogTunerCore {
public:
    static constexpr std::size_t kImageBytes = 13;

    // Stores the values; nothing is sent (the owners run Init).
    CAnalogTunerCore(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress, AnalogTunerVariant variant,
                     AnalogTunerPolicy policy = {});

    // Loads the tuner's registers, then the demodulator's set-up, leaving both in standby.
    int Init();
    // SetStandard, then the tune sequence for `frequencyHz` with the IF of the standard, or of
    // FM radio when `radio` is set; remembers the frequency on success.
    int Tune(int standard, unsigned frequencyHz, bool radio);
    // 1 at once for the current standard. Else D.7 = 0 and D.1 = the standard bit; only when
    // both went through does the standard (and its IF) become current.
    int SetStandard(int standard);
    // On: D.0 = 1 and the tuner's control register from the image; off: the tuner's standby
    // code and D.0 = 3. 1 when every step went through.
    int SetPower(bool on);

    bool Powered() const { return powered_; }
    int CurrentStandard() const { return standard_; }
    std::uint32_t IfHz() const { return ifHz_; }
    std::uint32_t LastFrequencyHz() const { return lastFrequencyHz_; }
    const std::array<BYTE, kImageBytes>& Image() const { return image_; }
    AnalogTunerVariant Variant() const { return variant_; }
    BYTE TunerAddress() const { return tunerAddress_; }
    BYTE DemodulatorAddress() const { return demodulatorAddress_; }
    CKSDeviceAccess* Device() const { return device_; }

private:
    bool D(unsigned reg, BYTE value);
    bool T(unsigned reg, BYTE value);
    bool ReadD(unsigned reg, BYTE* value);
    bool OpenGate();
    bool CloseGate();
    bool TuneGpio();
    bool DemodulatorSetUp(int standard);
    bool PllA(unsigned frequencyHz);
    bool PllB(unsigned frequencyHz);
    bool AgcA();
    bool AgcB();
    bool SecamLRelock(int standard);
    bool TuneA(int standard, unsigned frequencyHz);
    bool TuneB(int standard, unsigned frequencyHz);

    std::array<BYTE, kImageBytes> image_{};
    BYTE demodulatorAddress_;
    BYTE tunerAddress_;
    bool powered_ = false;
    std::uint32_t ifHz_ = kInitialIfHz;
    std::uint32_t lastFrequencyHz_ = kInitialFrequencyHz;
    int standard_ = TVSTD_B;
    CKSDeviceAccess* device_;
    AnalogTunerVariant variant_;
    AnalogTunerPolicy policy_;
};
