// The main program's own drivers of the card's analog tuner, used by the FM radio graph to
// tune FM without the tuner server: CAnalogTunerChipA for a TDA8275-type tuner and
// CAnalogTunerChipB for a TDA8275A-type tuner, both behind the TDA8290-type IF demodulator.
//
// They send the register sequences of the tuner server's drivers (tuner/AnalogTunerCore.h)
// with two policies of their own:
// - the I2C gate: on boards 0x21 and 0x24 whose EEPROM byte 0x48 is 1, a separate gate
//   device (its address in EEPROM byte 0x45) is opened with register 7 = 2 and closed with
//   register 7 = 0; everywhere else the demodulator's gate register 0x21 does it;
// - the GPIO levels at the start of a tune: lines 21 and 22 become outputs driven low,
//   which routes the tuner's signal to the FM path.
//
// Every operation returns 1 on success and 0 on failure (a failed I2C step, or no device).
// Threads: the UI thread and the FM scan dialog's worker, never at the same time; the device
// I/O class keeps each transfer whole on the bus.
#pragma once

#include "tuner/AnalogTunerCore.h"

#include <memory>

class CKSDeviceAccess;

class CAnalogTunerChip {
public:
    virtual int SetStandard(int standard);
    // SetStandard, then the tune sequence; `radio` tunes FM radio (IF 5.5 MHz).
    virtual int Tune(int standard, unsigned frequencyHz, bool radio);
    // On: demodulator on and the tuner's control register from the image; off: the tuner's
    // standby code and the demodulator in standby.
    virtual int Standby(bool on);
    // The tuner's register load and the demodulator's set-up, leaving both in standby.
    virtual int Init();
    // Switches a powered tuner to standby when a device is held; forgets the device.
    virtual ~CAnalogTunerChip();

    CAnalogTunerChip(const CAnalogTunerChip&) = delete;
    CAnalogTunerChip& operator=(const CAnalogTunerChip&) = delete;

    WORD BoardId() const { return boardId_; }
    BYTE GateMode() const { return gateMode_; }
    BYTE GateDeviceAddress() const { return gateDeviceAddress_; }
    const CAnalogTunerCore& Core() const { return core_; }

protected:
    // Stores the values and, with a device, reads the board id (EEPROM 0x41, two bytes, low
    // first) and on boards 0x21 and 0x24 the gate mode (0x48) and gate address (0x45); then
    // Init. A failed read leaves the value 0.
    CAnalogTunerChip(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress, AnalogTunerVariant variant);

private:
    struct EepromFacts {
        WORD boardId = 0;
        BYTE gateMode = 0;
        BYTE gateDeviceAddress = 0;
    };
    static EepromFacts ReadEeprom(CKSDeviceAccess* device);
    CAnalogTunerChip(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress, AnalogTunerVariant variant,
                     const EepromFacts& facts);

    WORD boardId_;
    BYTE gateMode_;
    BYTE gateDeviceAddress_;
    CAnalogTunerCore core_;
};

class CAnalogTunerChipA final : public CAnalogTunerChip {
public:
    CAnalogTunerChipA(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress)
        : CAnalogTunerChip(device, tunerAddress, demodulatorAddress, AnalogTunerVariant::A)
    {
    }
};

class CAnalogTunerChipB final : public CAnalogTunerChip {
public:
    CAnalogTunerChipB(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress)
        : CAnalogTunerChip(device, tunerAddress, demodulatorAddress, AnalogTunerVariant::B)
    {
    }
};

// The FM graph's choice of driver by the board id in the EEPROM: ids 0x21, 0x22, 0x1001 and
// 0x1002 take driver B with the addresses at EEPROM 0x43 and 0x44, ids 0x25 and 0x1000 driver
// B with those at 0x48 and 0x49 (a blank byte, 0x00 or 0xFF, or a failed read: 0xC2 and 0x96);
// every other id, and an id that cannot be read, driver A with 0xC2 and 0x96.
std::unique_ptr<CAnalogTunerChip> CreateFmTunerChip(CKSDeviceAccess* device);
