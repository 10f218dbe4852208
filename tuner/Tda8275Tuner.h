// The tuner server's chip drivers (direct-chip path): driver A for a TDA8275-type tuner and
// driver B for a TDA8275A-type tuner, both behind the TDA8290-type demodulator's I2C gate,
// with the tuner server's GPIO levels (line 21 high, 22 low).
#pragma once

#include "tuner/AnalogTunerCore.h"
#include "tuner/TunerControl.h"

class CKSDeviceAccess;

// Shared by the two drivers: construction runs Init (a failed Init leaves the driver usable;
// each later call repeats the I2C work), deletion switches a powered tuner to standby.
class CTda8290TunerDriver : public CTunerControl {
public:
    int Tune(int standard, unsigned frequencyHz, bool radio) override { return core_.Tune(standard, frequencyHz, radio); }
    int SetStandard(int standard) override { return core_.SetStandard(standard); }
    int SetPower(bool on) override { return core_.SetPower(on); }
    ~CTda8290TunerDriver() override;

    const CAnalogTunerCore& Core() const { return core_; }

protected:
    CTda8290TunerDriver(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress, AnalogTunerVariant variant);

private:
    CAnalogTunerCore core_;
};

class CTda8275Tuner final : public CTda8290TunerDriver {
public:
    CTda8275Tuner(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress)
        : CTda8290TunerDriver(device, tunerAddress, demodulatorAddress, AnalogTunerVariant::A)
    {
    }
};

class CTda8275aTuner final : public CTda8290TunerDriver {
public:
    CTda8275aTuner(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress)
        : CTda8290TunerDriver(device, tunerAddress, demodulatorAddress, AnalogTunerVariant::B)
    {
    }
};
