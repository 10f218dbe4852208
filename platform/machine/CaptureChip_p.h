// The I2C devices of the simulated card (see CaptureChip.h for their behaviour).
#pragma once

#include "platform/machine/AnalogFrontEnd.h"
#include "platform/machine/BoardProfile.h"
#include "platform/machine/CaptureChip.h"

#include <memory>
#include <vector>

namespace machine {

// Registers behind an I2C address with a register pointer that moves on by one per byte.
class I2cDevice {
public:
    I2cDevice(const I2cDeviceSpec& spec, unsigned registerCount);
    virtual ~I2cDevice() = default;

    BYTE Address() const { return address_; }
    I2cDeviceKind Kind() const { return kind_; }
    unsigned RegisterCount() const { return static_cast<unsigned>(registers_.size()); }

    // A transfer starts: a write transfer's first byte sets the pointer.
    void Begin(bool read) { expectPointer_ = !read; }
    void Write(BYTE value);
    BYTE Read();
    BYTE Stored(unsigned index) const { return registers_[index % registers_.size()]; }

protected:
    // The register a sub-address byte points at.
    virtual unsigned IndexOf(BYTE subAddress) const { return subAddress % RegisterCount(); }
    // What a read returns (the stored value unless the device computes it).
    virtual BYTE Value(unsigned index) const { return Stored(index); }

private:
    BYTE address_;
    I2cDeviceKind kind_;
    std::vector<BYTE> registers_;
    unsigned pointer_ = 0;
    bool expectPointer_ = false;
};

class TunerDevice final : public I2cDevice {
public:
    static constexpr unsigned kRegisters = kTunerRegisterCount;
    TunerDevice(const I2cDeviceSpec& spec);
    bool Standby() const;
    // The oscillator frequency the registers program; 0 when the divider select is invalid.
    std::uint32_t OscillatorHz() const;

protected:
    unsigned IndexOf(BYTE subAddress) const override;

private:
    bool variantA_;  // TDA8275 (else TDA8275A)
    std::uint32_t referenceStepHz_;
};

class DemodulatorDevice final : public I2cDevice {
public:
    static constexpr unsigned kRegisters = 256;
    DemodulatorDevice(const I2cDeviceSpec& spec, std::shared_ptr<AnalogFrontEnd> analog);
    bool GateOpen() const;
    bool TvStandby() const;
    AnalogTvStandard Standard() const;

protected:
    BYTE Value(unsigned index) const override;

private:
    std::shared_ptr<AnalogFrontEnd> analog_;
};

class GateDevice final : public I2cDevice {
public:
    static constexpr unsigned kRegisters = 256;
    explicit GateDevice(const I2cDeviceSpec& spec) : I2cDevice(spec, kRegisters) {}
    bool Open() const;
};

std::unique_ptr<I2cDevice> MakeI2cDevice(const I2cDeviceSpec& spec, std::shared_ptr<AnalogFrontEnd> analog);

// IF of a demodulator standard in Hz (the oscillator sits this far above the vision carrier).
std::uint32_t IfOfStandard(AnalogTvStandard standard);

}  // namespace machine
