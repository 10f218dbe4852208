/*
 * Picks and drives the tuner chip for FM radio from what the board's EEPROM says.
 * CreateFmTunerChip reads the board id and settles the driver class and the two I2C addresses. The
 * constructor then reads the EEPROM itself for the id and gate facts, turns them into a policy for
 * core_ and initialises the chips. After that the public operations hand straight over to core_,
 * which keeps the power state the destructor looks at.
 */
#include "app/analog/AnalogTunerChip.h"

#include "tuner/KSDeviceAccess.h"

namespace {

constexpr int kBoardIdBytes = 2;
constexpr unsigned kGateModeSubAddress = 0x48;
constexpr unsigned kGateAddressSubAddress = 0x45;
constexpr BYTE kGateModeDevice = 1;
constexpr WORD kGateBoards[] = {0x21, 0x24};
constexpr DWORD kRadioSwitchLine = 1u << 21;
constexpr DWORD kTunerAuxLine = 1u << 22;

// Boards whose EEPROM gives the tuner's and demodulator's addresses, and where.
struct AddressedBoard {
    WORD boardId;
    unsigned tunerSubAddress;
    unsigned demodulatorSubAddress;
};
constexpr AddressedBoard kAddressedBoards[] = {
    {0x21, 0x43, 0x44},   {0x22, 0x43, 0x44},   {0x1001, 0x43, 0x44},
    {0x1002, 0x43, 0x44}, {0x25, 0x48, 0x49},   {0x1000, 0x48, 0x49},
};

// Low byte first: bytes 0x01, 0x10 give id 0x1001. On failure *id is not written, so callers keep
// the 0 they started with.
bool ReadBoardId(CKSDeviceAccess* device, WORD* id)
{
    BYTE bytes[kBoardIdBytes] = {};
    if (!device || !device->I2cReadBlock(kBoardEepromAddress, kBoardIdSubAddress, bytes, kBoardIdBytes))
        return false;
    *id = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
    return true;
}

AnalogTunerPolicy FmPolicy(BYTE gateMode, BYTE gateDeviceAddress)
{
    AnalogTunerPolicy policy;
    // Any other mode, including the 0 of boards outside kGateBoards, leaves the policy's default
    // gate in place.
    if (gateMode == kGateModeDevice) {
        policy.gate = AnalogTunerPolicy::Gate::GateDevice;
        policy.gateDeviceAddress = gateDeviceAddress;
    }
    policy.gpioLevelsHigh = 0;
    policy.gpioLevelsLow = kRadioSwitchLine | kTunerAuxLine;
    return policy;
}

}  // namespace

CAnalogTunerChip::EepromFacts CAnalogTunerChip::ReadEeprom(CKSDeviceAccess* device)
{
    EepromFacts facts;
    if (!device || !ReadBoardId(device, &facts.boardId))
        return facts;
    for (WORD gateBoard : kGateBoards) {
        if (facts.boardId != gateBoard)
            continue;
        // A failed read is put back to 0, which is not kGateModeDevice, so FmPolicy then leaves
        // the gate at its default.
        if (!device->I2cReadByte(kBoardEepromAddress, kGateModeSubAddress, &facts.gateMode))
            facts.gateMode = 0;
        if (!device->I2cReadByte(kBoardEepromAddress, kGateAddressSubAddress, &facts.gateDeviceAddress))
            facts.gateDeviceAddress = 0;
    }
    return facts;
}

CAnalogTunerChip::CAnalogTunerChip(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress,
                                   AnalogTunerVariant variant)
    : CAnalogTunerChip(device, tunerAddress, demodulatorAddress, variant, ReadEeprom(device))
{
}

CAnalogTunerChip::CAnalogTunerChip(CKSDeviceAccess* device, BYTE tunerAddress, BYTE demodulatorAddress,
                                   AnalogTunerVariant variant, const EepromFacts& facts)
    : boardId_(facts.boardId),
      gateMode_(facts.gateMode),
      gateDeviceAddress_(facts.gateDeviceAddress),
      core_(device, tunerAddress, demodulatorAddress, variant, FmPolicy(facts.gateMode, facts.gateDeviceAddress))
{
    // A constructor cannot return the result, so a failed set-up goes unreported here; Init() can
    // be called again for its result.
    core_.Init();
}

CAnalogTunerChip::~CAnalogTunerChip()
{
    // The device is used here, so it must outlive this object.
    if (core_.Device() && core_.Powered())
        core_.SetPower(false);
}

int CAnalogTunerChip::SetStandard(int standard)
{
    return core_.SetStandard(standard);
}

int CAnalogTunerChip::Tune(int standard, unsigned frequencyHz, bool radio)
{
    return core_.Tune(standard, frequencyHz, radio);
}

int CAnalogTunerChip::Standby(bool on)
{
    return core_.SetPower(on);
}

int CAnalogTunerChip::Init()
{
    return core_.Init();
}

std::unique_ptr<CAnalogTunerChip> CreateFmTunerChip(CKSDeviceAccess* device)
{
    WORD boardId = 0;
    if (!ReadBoardId(device, &boardId))
        return std::make_unique<CAnalogTunerChipA>(device, kDefaultTunerI2cAddress, kDefaultDemodulatorI2cAddress);
    for (const auto& board : kAddressedBoards) {
        if (board.boardId != boardId)
            continue;
        BYTE tuner = 0;
        BYTE demodulator = 0;
        const bool read = device->I2cReadByte(kBoardEepromAddress, board.tunerSubAddress, &tuner) &&
                          device->I2cReadByte(kBoardEepromAddress, board.demodulatorSubAddress, &demodulator);
        // The addresses are taken as a pair: if the tuner byte is good but the demodulator byte is
        // 0xFF, both fall back to the defaults.
        if (!read || !IsProgrammedI2cAddress(tuner) || !IsProgrammedI2cAddress(demodulator)) {
            tuner = kDefaultTunerI2cAddress;
            demodulator = kDefaultDemodulatorI2cAddress;
        }
        return std::make_unique<CAnalogTunerChipB>(device, tuner, demodulator);
    }
    return std::make_unique<CAnalogTunerChipA>(device, kDefaultTunerI2cAddress, kDefaultDemodulatorI2cAddress);
}
