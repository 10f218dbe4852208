// The analog tuner-chip drivers: the band tables, the worked PLL examples, the register
// sequences of Init, tune, standard and power on the simulated card, the AGC corrections,
// and what the simulated tuner then receives.
#include "tuner/BandTables.h"
#include "tuner/Tda8275Tuner.h"

#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace {

using namespace tunertest;
using Lines = std::vector<std::string>;
using pravix::testing::ScopedManualClock;

constexpr BYTE kTuner = 0xC2;
constexpr BYTE kDemod = 0x96;

// The demo card, with the tuner model the test needs.
void UseDemoWithTuner(const char* model, const std::function<void(Json&)>& more = {})
{
    UseProfile("demo", [&](Json& p) {
        for (auto& d : p["chip"]["i2c"])
            if (d["kind"] == "tuner")
                d["model"] = model;
        if (more)
            more(p);
    });
}

TEST(BandTables, RowsRiseAndThePastTheEndRowIsTheLast)
{
    for (auto table : {0, 1}) {
        std::uint32_t previous = 0;
        const std::size_t rows = table ? BandTableB().size() : BandTableA().size();
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint32_t bound = table ? BandTableB()[i].upperOscillatorHz : BandTableA()[i].upperOscillatorHz;
            EXPECT_GT(bound, previous);
            previous = bound;
        }
    }
    EXPECT_EQ(&BandRowAFor(865'000'000), &BandTableA().back());
    EXPECT_EQ(&BandRowAFor(878'000'000), &BandTableA().back());
    EXPECT_EQ(&BandRowAFor(0xFFFFFFFF), &BandTableA().back());
    EXPECT_EQ(&BandRowBFor(950'000'000), &BandTableB().back());
    EXPECT_EQ(BandRowAFor(478'000'000).upperOscillatorHz, 493'000'000u);
    EXPECT_EQ(BandRowBFor(48'750'000).dividerSelect, 4u);
    EXPECT_EQ(DividerStepHz(0), 250'000u);
    EXPECT_EQ(DividerStepHz(4), 15'625u);
    EXPECT_EQ(DividerStepHz(5), 0u);
}

class TunerDriver : public ::testing::Test {
protected:
    void Use(const char* model)
    {
        UseDemoWithTuner(model);
        device = std::make_unique<CKSDeviceAccess>();
        ASSERT_TRUE(device->IsOpen());
    }
    ScopedManualClock clock;
    std::unique_ptr<CKSDeviceAccess> device;
};

// Tune(TVSTD_B, 471.25 MHz) on driver A: oscillator 478 MHz in the 493 MHz row (divider 0),
// N 1912, bytes 0x1D 0xE0, band 3 with field 1.
TEST_F(TunerDriver, WorkedExampleOfDriverA)
{
    Use("TDA8275");
    CTda8275Tuner tuner(device.get(), kTuner, kDemod);
    Chip()->ClearLog();
    ASSERT_EQ(tuner.Tune(TVSTD_B, 471'250'000, false), 1);
    const auto& image = tuner.Core().Image();
    EXPECT_EQ(image[0], 0x1D);
    EXPECT_EQ(image[1], 0xE0);
    EXPECT_EQ(image[4], 0x33) << "band 3, charge pump 2, band bit 1, divider 0";
    EXPECT_EQ(image[5], 0x9F) << "field 1";
    EXPECT_EQ(tuner.Core().IfHz(), 6'750'000u);
    EXPECT_EQ(tuner.Core().LastFrequencyHz(), 471'250'000u);
    // Nothing is received there on the demo board, so every AGC correction runs.
    EXPECT_EQ(DeviceTransfers(kTuner), (Lines{"w 00 1D E0 40 52 33 9F 8F", "w 80 01", "w 60 BF", "w 30 D2", "w 30 56", "w 30 52",
                                              "w 30 50", "w 60 7F", "w 80 09", "w 80 0D"}));
    EXPECT_EQ(DeviceTransfers(kDemod),
              (Lines{"w 01 82", "w 0F 88", "w 28 14", "w 05 04", "w 0D 47", "w 21 C0", "r 1D = FF", "r 1B = 00", "r 1A = 00",
                     "w 28 54", "r 1D = FF", "r 1B = 00", "r 1D = FF", "r 1B = 00", "w 05 01", "w 0D 27", "w 21 00",
                     "w 0F 81"}));
    EXPECT_EQ(Chip()->PeekI2c(kTuner, 0), 0x1D);
    EXPECT_EQ(Chip()->PeekI2c(kTuner, 1), 0xE0);
}

// FM 98 MHz: IF 5.5 MHz, oscillator 103.5 MHz in the 109 MHz row (divider 3), N 3312, bytes
// 0x33 0xC0; the same on driver B, whose 113.75 MHz row has divider 3 as well.
TEST_F(TunerDriver, WorkedFmExampleOnBothDrivers)
{
    for (const char* model : {"TDA8275", "TDA8275A"}) {
        Use(model);
        std::unique_ptr<CTda8290TunerDriver> tuner;
        if (std::string(model) == "TDA8275")
            tuner = std::make_unique<CTda8275Tuner>(device.get(), kTuner, kDemod);
        else
            tuner = std::make_unique<CTda8275aTuner>(device.get(), kTuner, kDemod);
        ASSERT_EQ(tuner->Tune(TVSTD_B, 98'000'000, true), 1) << model;
        EXPECT_EQ(tuner->Core().IfHz(), 5'500'000u) << model;
        EXPECT_EQ(tuner->Core().Image()[0], 0x33) << model;
        EXPECT_EQ(tuner->Core().Image()[1], 0xC0) << model;
        EXPECT_EQ(Chip()->PeekI2c(kTuner, 0), 0x33) << model;
        EXPECT_EQ(Chip()->PeekI2c(kTuner, 1), 0xC0) << model;
    }
}

// A radio tune does not leave its IF behind: the next TV tune in the same standard uses the
// standard's IF again (oscillator 478 MHz, not 476.75 MHz).
TEST_F(TunerDriver, ATvTuneAfterARadioTuneTakesTheStandardsIf)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    ASSERT_EQ(tuner.Tune(TVSTD_B, 98'000'000, true), 1);
    ASSERT_EQ(tuner.Tune(TVSTD_B, 471'250'000, false), 1);
    EXPECT_EQ(tuner.Core().IfHz(), 6'750'000u);
    EXPECT_EQ((tuner.Core().Image()[0] << 6) | (tuner.Core().Image()[1] >> 2), 1912);
}

// The top channels of the 6 MHz cable plan (Taiwan's cable channel 137, 871.25 MHz) put the
// oscillator past table A's last bound: the last row serves.
TEST_F(TunerDriver, OscillatorsPastTheLastBoundUseTheLastRow)
{
    Use("TDA8275");
    CTda8275Tuner a(device.get(), kTuner, kDemod);
    ASSERT_EQ(a.Tune(TVSTD_MN, 871'250'000, false), 1);
    const auto& image = a.Core().Image();
    EXPECT_EQ((image[0] << 6) | (image[1] >> 2), 877'000'000 / 250'000);
    EXPECT_EQ(image[4], 0x1C) << "band 4, charge pump 3, no band bit, divider 0";
    EXPECT_EQ(image[3] & 0x0F, 1) << "the last row's last field";

    Use("TDA8275A");
    CTda8275aTuner b(device.get(), kTuner, kDemod);
    ASSERT_EQ(b.Tune(TVSTD_B, 910'000'000, false), 1);
    EXPECT_EQ(b.Core().Image()[3], 0x12) << "the 911 MHz row's F3";
    EXPECT_EQ(b.Core().Image()[4], 0x1C) << "F4 4, F1 3, divider 0";
}

TEST_F(TunerDriver, InitLoadsTheTunerAndLeavesBothChipsInStandby)
{
    struct Case {
        const char* model;
        const char* tunerBlock;
        const char* setupB;
    } cases[] = {{"TDA8275", "w 00 00 00 00 FC 04 A3 3F 2A 04 FF 00 00 40", "w 30 6F"},
                 {"TDA8275A", "w 00 00 00 00 DC 04 AB 38 0A 28 FF 40 00 39", "w 30 2F"}};
    for (const auto& c : cases) {
        Use(c.model);
        Chip()->ClearLog();
        std::unique_ptr<CTda8290TunerDriver> tuner;
        if (std::string(c.model) == "TDA8275")
            tuner = std::make_unique<CTda8275Tuner>(device.get(), kTuner, kDemod);
        else
            tuner = std::make_unique<CTda8275aTuner>(device.get(), kTuner, kDemod);
        EXPECT_EQ(DeviceTransfers(kTuner), Lines{c.tunerBlock}) << c.model;
        EXPECT_EQ(DeviceTransfers(kDemod), (Lines{"w 21 C0", "w 21 00", "w 07 00", c.setupB, "w 20 0B", "w 00 03"})) << c.model;
        EXPECT_EQ(Analog()->Reading().mode, machine::AnalogMode::Standby) << c.model;
    }
}

TEST_F(TunerDriver, StandardChangesWriteTwoRegistersOnceAndOnlyWhenTheyChange)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    Chip()->ClearLog();
    EXPECT_EQ(tuner.SetStandard(TVSTD_B), 1);
    EXPECT_TRUE(Chip()->Log().empty()) << "B is the standard after construction";
    EXPECT_EQ(tuner.SetStandard(TVSTD_I), 1);
    EXPECT_EQ(DeviceTransfers(kDemod), (Lines{"w 07 00", "w 01 08"}));
    EXPECT_EQ(tuner.Core().IfHz(), 7'750'000u);
    struct Case {
        int standard;
        int kept;
        std::uint32_t ifHz;
    } cases[] = {{TVSTD_MN, TVSTD_MN, 5'750'000}, {TVSTD_GH, TVSTD_GH, 7'750'000}, {TVSTD_DK, TVSTD_DK, 7'750'000},
                 {TVSTD_L, TVSTD_L, 7'750'000},   {TVSTD_L1, TVSTD_L1, 1'750'000}, {TVSTD_EXP, TVSTD_B, 6'750'000},
                 {0, TVSTD_B, 6'750'000},         {TVSTD_B | TVSTD_I, TVSTD_B, 6'750'000}};
    for (const auto& c : cases) {
        tuner.SetStandard(TVSTD_I);
        Chip()->ClearLog();
        EXPECT_EQ(tuner.SetStandard(c.standard), 1) << c.standard;
        EXPECT_EQ(tuner.Core().CurrentStandard(), c.kept) << c.standard;
        EXPECT_EQ(tuner.Core().IfHz(), c.ifHz) << c.standard;
        EXPECT_EQ(DeviceTransfers(kDemod).back(), platform::text::Format("w 01 %02X", c.kept)) << c.standard;
    }
}

// A standard change that did not reach the demodulator is not remembered: asking for it again
// writes it again.
TEST_F(TunerDriver, AFailedStandardChangeIsNotTakenAsDone)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    Chip()->NakAddress(kDemod, CKSDeviceAccess::kI2cAttempts);
    EXPECT_EQ(tuner.SetStandard(TVSTD_DK), 0);
    EXPECT_EQ(tuner.Core().CurrentStandard(), TVSTD_B);
    Chip()->ClearLog();
    EXPECT_EQ(tuner.SetStandard(TVSTD_DK), 1);
    EXPECT_EQ(DeviceTransfers(kDemod), (Lines{"w 07 00", "w 01 10"}));
}

TEST_F(TunerDriver, PowerSwitchesTheTunerAndTheDemodulator)
{
    struct Case {
        const char* model;
        Lines on;
        Lines off;
    } cases[] = {
        {"TDA8275", {"D w 00 01", "D w 21 C0", "T w 30 50", "D w 21 00"}, {"D w 21 C0", "T w 30 FC", "D w 21 00", "D w 00 03"}},
        {"TDA8275A", {"D w 00 01", "D w 21 C0", "T w 30 10", "D w 21 00"}, {"D w 21 C0", "T w 30 D0", "D w 21 00", "D w 00 03"}},
    };
    auto both = [] {
        Lines out;
        for (const auto& t : machine::I2cTransfersOf(Chip()->Log())) {
            std::string line = std::string(t.address == kTuner ? "T" : "D") + " w";
            for (BYTE b : t.bytes)
                line += platform::text::Format(" %02X", b);
            out.push_back(line);
        }
        return out;
    };
    for (const auto& c : cases) {
        Use(c.model);
        {
            std::unique_ptr<CTda8290TunerDriver> tuner;
            if (std::string(c.model) == "TDA8275")
                tuner = std::make_unique<CTda8275Tuner>(device.get(), kTuner, kDemod);
            else
                tuner = std::make_unique<CTda8275aTuner>(device.get(), kTuner, kDemod);
            ASSERT_EQ(tuner->Tune(TVSTD_B, 175'250'000, false), 1);
            Chip()->ClearLog();
            EXPECT_EQ(tuner->SetPower(true), 1) << c.model;
            EXPECT_EQ(both(), c.on) << c.model;
            EXPECT_EQ(Analog()->Reading().channel->name, "Norvalix Bars") << c.model;
            EXPECT_TRUE(Analog()->Reading().pictureLocked) << c.model;
            Chip()->ClearLog();
        }
        EXPECT_EQ(both(), c.off) << c.model << ": the destructor switches a powered tuner off";
        EXPECT_EQ(Analog()->Reading().mode, machine::AnalogMode::Standby) << c.model;
    }
}

// Switching the tuner on reports the failure of its I2C steps.
TEST_F(TunerDriver, PowerReportsAFailure)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    Chip()->NakAddress(kTuner, CKSDeviceAccess::kI2cAttempts);
    EXPECT_EQ(tuner.SetPower(true), 0);
    EXPECT_EQ(tuner.SetPower(true), 1);
}

TEST_F(TunerDriver, WithoutADeviceEveryOperationFails)
{
    CTda8275Tuner a(nullptr, kTuner, kDemod);
    CTda8275aTuner b(nullptr, kTuner, kDemod);
    for (CTunerControl* t : {static_cast<CTunerControl*>(&a), static_cast<CTunerControl*>(&b)}) {
        EXPECT_EQ(t->Tune(TVSTD_B, 175'250'000, false), 0);
        EXPECT_EQ(t->SetStandard(TVSTD_B), 0);
        EXPECT_EQ(t->SetStandard(TVSTD_I), 0);
        EXPECT_EQ(t->SetPower(true), 0);
    }
}

// A strong channel needs no AGC correction; a weak one gets all three (driver B reads the IF
// level once before them).
TEST_F(TunerDriver, AgcCorrectionsOnlyForWeakSignals)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    tuner.SetPower(true);
    Chip()->ClearLog();
    ASSERT_EQ(tuner.Tune(TVSTD_B, 175'250'000, false), 1);  // strength 85: IF level 21
    Lines demod = DeviceTransfers(kDemod);
    EXPECT_EQ(std::count(demod.begin(), demod.end(), "w 28 54"), 0);
    EXPECT_EQ(demod.back(), "w 0F 82");

    Chip()->ClearLog();
    ASSERT_EQ(tuner.Tune(TVSTD_B, 615'250'000, false), 1);  // strength 55: weak
    demod = DeviceTransfers(kDemod);
    const auto ifRead = std::find(demod.begin(), demod.end(), "r 1A = 0D");
    ASSERT_NE(ifRead, demod.end());
    EXPECT_EQ(Lines(ifRead, demod.end()), (Lines{"r 1A = 0D", "r 1D = 91", "r 1B = 80", "w 28 54", "r 1D = 91", "r 1B = 80",
                                                 "w 21 C0", "w 21 00", "r 1D = 91", "r 1B = 80", "w 05 01", "w 0D 27",
                                                 "w 0F 82"}));
    EXPECT_EQ(DeviceTransfers(kTuner).back(), "w 80 2C") << "the tuner's AGC boost on top of 0x28";
    EXPECT_TRUE(Analog()->Reading().pictureLocked);
    EXPECT_EQ(Analog()->Reading().channel->name, "Norvalix Grid");
}

// SECAM L: the demodulator's positive-modulation mode, and a relock when the IF level is high
// or the vision carrier did not lock.
TEST_F(TunerDriver, SecamLTunesInPositiveModeAndRelocks)
{
    Use("TDA8275");
    CTda8275Tuner tuner(device.get(), kTuner, kDemod);
    Chip()->ClearLog();
    ASSERT_EQ(tuner.Tune(TVSTD_L, 471'250'000, false), 1);
    const Lines demod = DeviceTransfers(kDemod);
    EXPECT_NE(std::find(demod.begin(), demod.end(), "w 05 02"), demod.end());
    const Lines tail(demod.end() - 6, demod.end());
    EXPECT_EQ(tail, (Lines{"r 1A = 00", "r 1B = 00", "r 0E = 00", "w 0E 02", "w 0E 00", "w 0F 81"}));
}

// The tuner server drives line 21 high and 22 low as outputs before every tune.
TEST_F(TunerDriver, TunesDriveTheGpioLinesOfTheTvPath)
{
    Use("TDA8275A");
    CTda8275aTuner tuner(device.get(), kTuner, kDemod);
    Chip()->ClearLog();
    ASSERT_EQ(tuner.Tune(TVSTD_B, 175'250'000, false), 1);
    const Lines log = LogLines();
    const Lines gpio(log.begin(), log.begin() + 9);
    EXPECT_EQ(gpio, (Lines{"R 1B0=00000000", "W 1B0=00600000", "R 1B0=00600000", "W 1B0=00600000", "W 1B0=80600000",
                           "R 1B4=00000000", "R 1B0=80600000", "R 1B4=00000000", "W 1B4=00200000"}));
}

// The main program's policy: a gate device opens the tuner path and both GPIO lines go low,
// which is the board's FM path.
TEST_F(TunerDriver, TheCoreServesTheMainProgramsGateAndGpioPolicy)
{
    UseDemoWithTuner("TDA8275A", [](Json& p) {
        p["chip"]["i2c"].push_back(Json::parse(R"({"address": "0x84", "kind": "gate"})"));
    });
    CKSDeviceAccess access;
    AnalogTunerPolicy policy;
    policy.gate = AnalogTunerPolicy::Gate::GateDevice;
    policy.gateDeviceAddress = 0x84;
    policy.gpioLevelsHigh = 0;
    policy.gpioLevelsLow = (1u << 21) | (1u << 22);
    CAnalogTunerCore core(&access, kTuner, kDemod, AnalogTunerVariant::B, policy);
    ASSERT_EQ(core.Init(), 1);
    ASSERT_EQ(core.Tune(TVSTD_B, 98'500'000, true), 1);
    for (const auto& line : DeviceTransfers(kDemod))
        EXPECT_EQ(line.find("w 21"), std::string::npos) << line;
    EXPECT_EQ(DeviceTransfers(0x84).front(), "w 07 02");
    const auto r = Analog()->Reading();
    EXPECT_EQ(r.mode, machine::AnalogMode::FmRadio);
    EXPECT_EQ(r.frequencyHz, 98'500'000u);
    ASSERT_TRUE(r.station);
    EXPECT_EQ(r.station->name, "Norvalix Radio");
}

}  // namespace
