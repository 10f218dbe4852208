/*
 * Ties the chip core's power to the driver's lifetime, so the device passed in must outlive the
 * driver.
 */
#include "tuner/Tda8275Tuner.h"

CTda8290TunerDriver::CTda8290TunerDriver(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress,
                                         AnalogTunerVariant variant)
    : core_(device, tunerAddress, demodulatorAddress, variant)
{
    core_.Init();
}

CTda8290TunerDriver::~CTda8290TunerDriver()
{
    if (core_.Powered())
        core_.SetPower(false);
}
