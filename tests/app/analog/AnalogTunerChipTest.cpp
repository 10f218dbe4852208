// The main program's tuner-chip classes: which driver the FM graph builds for each board id
// and EEPROM, the gate the EEPROM selects, and an FM tune through them on the simulated card.
#include "app/analog/AnalogTunerChip.h"

#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"
#include "tuner/KSDeviceTuner.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace {

using namespace tunertest;
using Lines = std::vector<std::string>;
using pravix::testing::ScopedManualClock;

// UseBoard puts the simulated gate device at this address and the gate cases write it into EEPROM
// byte 0x45. The two must agree, or the driver would write to an address where no device listens.
constexpr BYTE kGateDevice = 0x84;

// The profile holds addresses and bytes as text: 0x84 becomes "0x84", and small values get no
// leading zero, so 7 becomes "0x7".
std::string Hex(unsigned value)
{
    return platform::text::Format("0x%X", value);
}

// The demo card with another board id and EEPROM bytes (sub-address -> byte), its tuner
// and demodulator at the given addresses.
void UseBoard(unsigned boardId, const std::map<unsigned, unsigned>& bytes, bool withGateDevice = false,
              const char* tunerModel = "TDA8275A", BYTE tunerAddress = 0xC2, BYTE demodulatorAddress = 0x96)
{
    // The loop takes the entries by reference because it edits them in place; changes to a copy
    // would be lost.
    UseProfile("demo", [&](Json& p) {
        for (auto& d : p["chip"]["i2c"]) {
            if (d["kind"] == "tuner") {
                d["model"] = tunerModel;
                d["address"] = Hex(tunerAddress);
            }
            if (d["kind"] == "demodulator")
                d["address"] = Hex(demodulatorAddress);
            if (d["kind"] != "eeprom")
                continue;
            d["boardId"] = Hex(boardId);
            // The byte table is replaced as a whole, so the demo card's own bytes cannot decide a
            // case. An empty map leaves nothing programmed.
            d["bytes"] = Json::object();
            for (const auto& [sub, value] : bytes)
                d["bytes"][Hex(sub)] = Hex(value);
        }
        // Added after the loop, since growing the array while walking it would invalidate the
        // iterators.
        if (withGateDevice)
            p["chip"]["i2c"].push_back(Json{{"address", Hex(kGateDevice)}, {"kind", "gate"}});
    });
}

// The last three fields are the expected choice. The tuner and demodulator addresses also place
// the simulated chips, so the driver finds them where it should look.
struct ChoiceCase {
    const char* what;
    unsigned boardId;
    std::map<unsigned, unsigned> eeprom;
    bool driverB;
    BYTE tuner;
    BYTE demodulator;
};

// The FM graph's choice, and how it differs from the tuner server's for boards 0x21 and 0x22.
TEST(FmTunerChipChoice, DriverAndAddressesFollowTheBoardIdAndTheEeprom)
{
    // Where a row fills both address pairs, they differ, which shows the pair that was read: 0x21
    // holds C0/86 at 0x43/0x44 and C4/88 at 0x48/0x49 and must give C0/86, while 0x25 has them the
    // other way round. One blank byte, 0xFF or 0x00, sends both addresses back to C2/96, even if
    // the other byte is good.
    const ChoiceCase cases[] = {
        {"0x21 reads 0x43/0x44", 0x21, {{0x43, 0xC0}, {0x44, 0x86}, {0x48, 0xC4}, {0x49, 0x88}}, true, 0xC0, 0x86},
        {"0x22 reads 0x43/0x44", 0x22, {{0x43, 0xC0}, {0x44, 0x86}}, true, 0xC0, 0x86},
        {"0x1001", 0x1001, {{0x43, 0xC0}, {0x44, 0x86}}, true, 0xC0, 0x86},
        {"0x1002 with a blank tuner byte", 0x1002, {{0x43, 0xFF}, {0x44, 0x86}}, true, 0xC2, 0x96},
        {"0x1001 with a blank demodulator byte", 0x1001, {{0x43, 0xC0}, {0x44, 0x00}}, true, 0xC2, 0x96},
        {"0x25 reads 0x48/0x49", 0x25, {{0x43, 0xC4}, {0x44, 0x88}, {0x48, 0xC0}, {0x49, 0x86}}, true, 0xC0, 0x86},
        {"0x1000 reads 0x48/0x49", 0x1000, {{0x48, 0xC0}, {0x49, 0x86}}, true, 0xC0, 0x86},
        {"0x1000 with nothing programmed", 0x1000, {}, true, 0xC2, 0x96},
        {"0x24 takes driver A", 0x24, {{0x43, 0xC0}, {0x44, 0x86}}, false, 0xC2, 0x96},
        {"an unlisted id", 0x1003, {{0x43, 0xC0}, {0x44, 0x86}}, false, 0xC2, 0x96},
    };
    // The driver's waits pass on this clock instead of in real time.
    ScopedManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard(c.boardId, c.eeprom, false, c.driverB ? "TDA8275A" : "TDA8275", c.tuner, c.demodulator);
        CKSDeviceAccess device;
        ASSERT_TRUE(device.IsOpen());
        const auto chip = CreateFmTunerChip(&device);
        ASSERT_TRUE(chip);
        // The wrapper class and the variant of its core are checked separately, because both carry
        // the choice and have to agree.
        EXPECT_EQ(dynamic_cast<CAnalogTunerChipB*>(chip.get()) != nullptr, c.driverB);
        EXPECT_EQ(chip->Core().Variant(), c.driverB ? AnalogTunerVariant::B : AnalogTunerVariant::A);
        EXPECT_EQ(chip->Core().TunerAddress(), c.tuner);
        EXPECT_EQ(chip->Core().DemodulatorAddress(), c.demodulator);
        EXPECT_EQ(chip->BoardId(), c.boardId);
    }
}

TEST(FmTunerChipChoice, TheTunerServerGivesBoard0x22DriverA)
{
    // The bytes name the default addresses, so the two choosers can differ in the driver alone.
    UseBoard(0x22, {{0x43, 0xC2}, {0x44, 0x96}});
    CKSDeviceAccess device;
    EXPECT_FALSE(CKSDeviceTuner::ChooseChipDriver(device).driverB);
    ScopedManualClock clock;
    EXPECT_NE(dynamic_cast<CAnalogTunerChipB*>(CreateFmTunerChip(&device).get()), nullptr);
}

// With no EEPROM there is no board id to read, so the id is 0 and the choice falls through to
// driver A at the default addresses.
TEST(FmTunerChipChoice, ACardWithoutEepromGetsDriverAWithTheDefaultAddresses)
{
    UseProfile("demo", [](Json& p) {
        auto& i2c = p["chip"]["i2c"];
        i2c.erase(std::remove_if(i2c.begin(), i2c.end(), [](const Json& d) { return d["kind"] == "eeprom"; }), i2c.end());
    });
    ScopedManualClock clock;
    CKSDeviceAccess device;
    const auto chip = CreateFmTunerChip(&device);
    EXPECT_NE(dynamic_cast<CAnalogTunerChipA*>(chip.get()), nullptr);
    EXPECT_EQ(chip->Core().TunerAddress(), 0xC2);
    EXPECT_EQ(chip->BoardId(), 0);
}

TEST(FmTunerChipChoice, WithoutADeviceEveryOperationFails)
{
    CAnalogTunerChipA a(nullptr, 0xC2, 0x96);
    CAnalogTunerChipB b(nullptr, 0xC2, 0x96);
    // The casts give both list entries the same pointer type; without them the loop's list could
    // not be deduced from an A pointer and a B pointer.
    for (CAnalogTunerChip* chip : {static_cast<CAnalogTunerChip*>(&a), static_cast<CAnalogTunerChip*>(&b)}) {
        EXPECT_EQ(chip->Init(), 0);
        EXPECT_EQ(chip->Tune(TVSTD_B, 98'000'000, true), 0);
        EXPECT_EQ(chip->SetStandard(TVSTD_I), 0);
        EXPECT_EQ(chip->Standby(true), 0);
    }
    EXPECT_NE(dynamic_cast<CAnalogTunerChipA*>(CreateFmTunerChip(nullptr).get()), nullptr);
}

struct GateCase {
    const char* what;
    unsigned boardId;
    unsigned gateMode;
    bool gateDevice;
};

// Every gate opening and closing of Init and of an FM tune goes to the gate device on boards
// 0x21 and 0x24 with EEPROM byte 0x48 = 1, and to the demodulator's register 0x21 otherwise.
TEST(FmTunerChipGate, TheEepromChoosesTheGate)
{
    // The gate device is present on the card in all four rows, so what decides is the driver's
    // reading of the EEPROM and not whether the device answers.
    const GateCase cases[] = {
        {"0x24, mode 1", 0x24, 1, true},
        {"0x21, mode 1", 0x21, 1, true},
        {"0x24, mode 0", 0x24, 0, false},
        {"0x22 is no gate board", 0x22, 1, false},
    };
    ScopedManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Byte 0x48 is the gate mode on these boards, though boards such as 0x25 keep the tuner
        // address there. The tuner model follows the driver: 0x24 gets driver A, the others B.
        UseBoard(c.boardId, {{0x43, 0xC2}, {0x44, 0x96}, {0x45, kGateDevice}, {0x48, c.gateMode}}, true,
                 c.boardId == 0x24 ? "TDA8275" : "TDA8275A");
        CKSDeviceAccess device;
        auto chip = CreateFmTunerChip(&device);
        EXPECT_EQ(chip->GateMode() == 1 && chip->GateDeviceAddress() == kGateDevice, c.gateDevice);
        ASSERT_EQ(chip->Tune(TVSTD_B, 98'000'000, true), 1);
        const Lines gate = DeviceTransfers(kGateDevice);
        const Lines demodulator = DeviceTransfers(0x96);
        const auto demodulatorGateWrites = std::count_if(demodulator.begin(), demodulator.end(), [](const std::string& l) {
            return l.rfind("w 21", 0) == 0;
        });
        if (c.gateDevice) {
            EXPECT_EQ(demodulatorGateWrites, 0);
            // Two open and close pairs make four writes. Even positions must open (07 02) and odd
            // ones close (07 00), so a second opening without a closing between them fails.
            ASSERT_GE(gate.size(), 4u) << "Init and the tune each open and close the gate";
            for (std::size_t i = 0; i < gate.size(); ++i)
                EXPECT_EQ(gate[i], i % 2 == 0 ? "w 07 02" : "w 07 00");
        } else {
            EXPECT_TRUE(gate.empty());
            EXPECT_GE(demodulatorGateWrites, 4);
        }
        EXPECT_EQ(Analog()->Reading().frequencyHz, 98'000'000u);
    }
}

// Tune(TVSTD_B, 98 MHz, radio): IF 5.5 MHz, oscillator 103.5 MHz (driver B: 31.25 kHz steps,
// N = 3312), both GPIO lines 21 and 22 driven low, and the card receives FM at 98 MHz.
TEST(FmTunerChipTune, ARadioTuneProgramsTheOscillatorAboveTheStationAndSwitchesToFm)
{
    UseProfile("demo");
    ScopedManualClock clock;
    CKSDeviceAccess device;
    auto chip = CreateFmTunerChip(&device);
    Chip()->ClearLog();
    ASSERT_EQ(chip->Tune(TVSTD_B, 98'000'000, true), 1);
    EXPECT_EQ(chip->Core().IfHz(), 5'500'000u);
    // N = 3312 is 0xCF0. Shifted left by two bits it is 0x33C0, stored high byte first in the
    // first two bytes of the image.
    EXPECT_EQ(chip->Core().Image()[0], 0x33);
    EXPECT_EQ(chip->Core().Image()[1], 0xC0);
    DWORD mode = 0;
    DWORD levels = 0;
    ASSERT_TRUE(device.ReadGpioMode(&mode) && device.ReadGpioStatus(&levels));
    // 0x600000 is bits 21 and 22. Set in the mode word they make the lines outputs; clear in the
    // level word they are low.
    EXPECT_EQ(mode & 0x600000u, 0x600000u);
    EXPECT_EQ(levels & 0x600000u, 0u);
    const auto r = Analog()->Reading();
    EXPECT_EQ(r.mode, machine::AnalogMode::FmRadio);
    EXPECT_EQ(r.frequencyHz, 98'000'000u);
}

TEST(FmTunerChipTune, APoweredTunerGoesToStandbyWhenTheDriverIsDeleted)
{
    UseProfile("demo");
    ScopedManualClock clock;
    // Declared before the chip so that it is destroyed after it: the chip's destructor still
    // writes through this device.
    CKSDeviceAccess device;
    auto chip = CreateFmTunerChip(&device);
    ASSERT_EQ(chip->Standby(true), 1);
    // Cleared between the call and the reset, so that the writes found below can come only from
    // the destructor.
    Chip()->ClearLog();
    chip.reset();
    const Lines demodulator = DeviceTransfers(0x96);
    ASSERT_FALSE(demodulator.empty());
    EXPECT_EQ(demodulator.back(), "w 00 03");
}

}  // namespace
