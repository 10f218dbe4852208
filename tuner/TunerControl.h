// CTunerControl: what the tuner server asks of a tuner, whichever way it is reached (the
// chip drivers over I2C, or a DirectShow tuner filter).
#pragma once

#include "tuner/TunerTypes.h"

class CTunerControl {
public:
    // Tunes to `frequencyHz` in `standard` (one TVStandard bit); `radio` tunes FM radio.
    // Non-zero on success.
    virtual int Tune(int standard, unsigned frequencyHz, bool radio) = 0;
    virtual int SetStandard(int standard) = 0;
    virtual int SetPower(bool on) = 0;
    virtual ~CTunerControl() = default;
};
