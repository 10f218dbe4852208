// The DVB front ends: which tunings lock (terrestrial, satellite with the LNB arithmetic
// and DiSEqC input, cable), how the readings settle, and the stream of the locked
// transponder.
#include "platform/machine/DvbFrontEnd.h"

#include "tests/harness/Testing.h"

#include <fstream>

namespace {

using namespace std::chrono_literals;
using machine::DvbFrontEnd;
using machine::DvbSystem;
using machine::DvbTuning;
using machine::FrontEndSpec;
using machine::TransponderSpec;
using pravix::testing::ScopedManualClock;

// No transponder in these specs has frequency 0, so 0 can stand for "must not lock" in the tables
// without clashing with a real expected frequency.
constexpr std::uint32_t kNone = 0;

// Both transponders carry the same parameters, so only the frequency tells them apart. They lie
// 48000 kHz apart, far more than twice the tolerance, so no tuning can match both.
FrontEndSpec Terrestrial()
{
    FrontEndSpec f;
    f.id = "t";
    f.system = DvbSystem::Terrestrial;
    // The table probes both sides of this limit: 474150 is 150 kHz off and locks, 474250 is 250
    // kHz off and does not.
    f.toleranceKHz = 200;
    // The signal and stream tests advance the clock by steps chosen for these two times, so a
    // change here means changing those steps too.
    f.lockMs = 200;
    f.settleMs = 600;
    // On an empty channel the strength reading is expected to come to rest at exactly this value,
    // and the quality to stay at or below 20.
    f.noiseStrength = 8;
    f.noiseQuality = 10;
    for (std::uint32_t freq : {474000u, 522000u}) {
        TransponderSpec t;
        t.frequencyKHz = freq;
        t.bandwidthMHz = 8;
        t.transmissionMode = BDA_XMIT_MODE_8K;
        t.guardInterval = BDA_GUARD_1_4;
        t.modulation = BDA_MOD_64QAM;
        t.fecRate = BDA_BCC_RATE_2_3;
        // These are the settled values; the signal test expects them exactly once the settle time
        // has passed, and lower strength and quality readings before that.
        t.strength = 82;
        t.quality = 94;
        f.transponders.push_back(t);
    }
    return f;
}

// Each field set here agrees with the transponders of Terrestrial(), so a case that changes one
// field fails to lock because of that field alone. The frequency is taken as given, including 0
// and channels that carry nothing.
DvbTuning TerrestrialTuning(std::uint32_t kHz)
{
    DvbTuning t;
    t.frequencyKHz = kHz;
    t.bandwidthMHz = 8;
    t.transmissionMode = BDA_XMIT_MODE_8K;
    t.guardInterval = BDA_GUARD_1_4;
    t.modulation = BDA_MOD_64QAM;
    t.fecRate = BDA_BCC_RATE_2_3;
    return t;
}

// The expected transponder is named by its own frequency, not by the tuned one or by its index, so
// a case tuned 150 kHz off still expects 474000.
struct Case {
    const char* name;
    DvbTuning tuning;
    std::uint32_t lockedKHz;  // kNone: no lock
};

// Works on the matching alone, through the static Match, so neither a clock nor a tuned front end
// is involved. A refused tuning must also give a reason, and that reason is printed when a tuning
// that should lock does not.
void CheckTable(const FrontEndSpec& spec, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        std::string why;
        auto hit = DvbFrontEnd::Match(spec, c.tuning, &why);
        if (c.lockedKHz == kNone) {
            // The message is built only when the expectation fails, that is when hit holds an
            // index, so dereferencing it here is valid.
            EXPECT_FALSE(hit) << c.name << " locked to " << spec.transponders[*hit].frequencyKHz;
            EXPECT_FALSE(why.empty()) << c.name;
        } else {
            // A missing hit ends the whole table, because the next line dereferences it; the other
            // checks let the remaining cases run.
            ASSERT_TRUE(hit) << c.name << ": " << why;
            EXPECT_EQ(spec.transponders[*hit].frequencyKHz, c.lockedKHz) << c.name;
        }
    }
}

TEST(FrontEndLock, TerrestrialTable)
{
    // Starts from a fresh matching tuning for every case, so no change carries over into the next
    // one.
    auto with = [](auto change) {
        DvbTuning t = TerrestrialTuning(474000);
        change(t);
        return t;
    };
    // The cases separate a field that is set wrongly, which prevents the lock, from one left open,
    // which matches whatever the transponder has. In the last case only the frequency is set, and
    // 522100 is 100 kHz from 522000, so it locks.
    CheckTable(Terrestrial(), {
        {"exact", TerrestrialTuning(474000), 474000},
        {"second transponder", TerrestrialTuning(522000), 522000},
        {"150 kHz off, within tolerance", TerrestrialTuning(474150), 474000},
        {"250 kHz off, beyond tolerance", TerrestrialTuning(474250), kNone},
        {"empty channel", TerrestrialTuning(498000), kNone},
        {"no frequency", TerrestrialTuning(0), kNone},
        {"wrong modulation", with([](DvbTuning& t) { t.modulation = BDA_MOD_16QAM; }), kNone},
        {"modulation not set", with([](DvbTuning& t) { t.modulation = BDA_MOD_NOT_SET; }), 474000},
        {"modulation not defined", with([](DvbTuning& t) { t.modulation = BDA_MOD_NOT_DEFINED; }), 474000},
        {"wrong FEC", with([](DvbTuning& t) { t.fecRate = BDA_BCC_RATE_3_4; }), kNone},
        {"wrong guard", with([](DvbTuning& t) { t.guardInterval = BDA_GUARD_1_32; }), kNone},
        {"wrong mode", with([](DvbTuning& t) { t.transmissionMode = BDA_XMIT_MODE_2K; }), kNone},
        {"wrong bandwidth", with([](DvbTuning& t) { t.bandwidthMHz = 7; }), kNone},
        {"bandwidth not set", with([](DvbTuning& t) { t.bandwidthMHz = -1; }), 474000},
        {"everything open", [] { DvbTuning t; t.frequencyKHz = 522100; return t; }(), 522000},
    });
}

// Each of the two positions has one horizontal transponder in the high band and one vertical in
// the low band, so band, polarisation and DiSEqC input can each be got wrong separately.
FrontEndSpec Satellite()
{
    FrontEndSpec f;
    f.id = "s";
    f.system = DvbSystem::Satellite;
    f.toleranceKHz = 2000;
    // Frequencies above the 11700000 switch are mixed with the high oscillator, those below with
    // the low one: 11953000 - 10600000 = 1353000 kHz, and 10847000 - 9750000 = 1097000 kHz.
    f.lnb = {9750000, 10600000, 11700000};
    struct Tp {
        std::uint32_t kHz;
        long polarisation;
        int position;
    };
    for (const auto& tp : {Tp{11953000, BDA_POLARISATION_LINEAR_H, 0}, Tp{10847000, BDA_POLARISATION_LINEAR_V, 0},
                           Tp{12188000, BDA_POLARISATION_LINEAR_H, 1}, Tp{11303000, BDA_POLARISATION_LINEAR_V, 1}}) {
        TransponderSpec t;
        t.frequencyKHz = tp.kHz;
        t.polarisation = tp.polarisation;
        t.position = tp.position;
        t.symbolRateKsps = 27500;
        t.modulation = BDA_MOD_QPSK;
        t.fecRate = BDA_BCC_RATE_3_4;
        f.transponders.push_back(t);
    }
    return f;
}

// The oscillator and switch values repeat those of Satellite(), so unless a case changes them the
// receiver and the LNB agree on the intermediate frequency.
DvbTuning SatelliteTuning(std::uint32_t kHz, long polarisation, int position)
{
    DvbTuning t;
    t.frequencyKHz = kHz;
    t.polarisation = polarisation;
    // The position is used as an index without a check, so callers must pass one the table holds.
    // Position 2 is valid here although no transponder uses it.
    t.inputRange = bda::kInputRangeForPosition[position];
    t.symbolRateKsps = 27500;
    t.modulation = BDA_MOD_QPSK;
    t.fecRate = BDA_BCC_RATE_3_4;
    t.lofLowKHz = 9750000;
    t.lofHighKHz = 10600000;
    t.lofSwitchKHz = 11700000;
    return t;
}

TEST(FrontEndLock, SatelliteTable)
{
    constexpr long H = BDA_POLARISATION_LINEAR_H;
    constexpr long V = BDA_POLARISATION_LINEAR_V;
    auto with = [](DvbTuning t, auto change) {
        change(t);
        return t;
    };
    // The switch cases follow from the arithmetic. With the switch at 12500000, 12188000 takes the
    // low oscillator and gives 2438000 kHz; with it at 11000000, 11303000 takes the high one and
    // gives 703000 kHz. At 11800000, 11953000 is still above the switch, so its 1353000 kHz is
    // unchanged and it locks.
    CheckTable(Satellite(), {
        {"high band, horizontal, position 0", SatelliteTuning(11953000, H, 0), 11953000},
        {"low band, vertical, position 0", SatelliteTuning(10847000, V, 0), 10847000},
        {"high band, position 1", SatelliteTuning(12188000, H, 1), 12188000},
        {"low band, position 1", SatelliteTuning(11303000, V, 1), 11303000},
        {"1.5 MHz off", SatelliteTuning(11954500, H, 0), 11953000},
        {"3 MHz off", SatelliteTuning(11956000, H, 0), kNone},
        {"wrong polarisation", SatelliteTuning(11953000, V, 0), kNone},
        {"left-hand circular shares the 18 V of horizontal", SatelliteTuning(11953000, BDA_POLARISATION_CIRCULAR_L, 0), 11953000},
        {"polarisation not set", SatelliteTuning(11953000, BDA_POLARISATION_NOT_SET, 0), 11953000},
        {"wrong DiSEqC input", SatelliteTuning(11953000, H, 1), kNone},
        {"input of no satellite", SatelliteTuning(12188000, H, 2), kNone},
        {"input-range word of no position", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.inputRange = 0x55; }), kNone},
        {"switch too high: low band, intermediate frequency above the L band",
         with(SatelliteTuning(12188000, H, 1), [](DvbTuning& t) { t.lofSwitchKHz = 12500000; }), kNone},
        {"switch too low: high band, intermediate frequency below the L band",
         with(SatelliteTuning(11303000, V, 1), [](DvbTuning& t) { t.lofSwitchKHz = 11000000; }), kNone},
        {"switch moved but the band still reaches it",
         with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.lofSwitchKHz = 11800000; }), 11953000},
        {"wrong low oscillator", with(SatelliteTuning(10847000, V, 0), [](DvbTuning& t) { t.lofLowKHz = 9000000; }), kNone},
        {"single-band LNB settings on a universal LNB",
         with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) {
             // The intermediate frequency is still 11953000 - 10600000 = 1353000 kHz, yet no lock
             // is expected. A universal LNB left in its low band delivers 9750000 + 1353000 =
             // 11103000 kHz there, and no transponder has that frequency.
             t.lofLowKHz = 10600000;
             t.lofHighKHz = 0;
             t.lofSwitchKHz = 0;
         }),
         kNone},
        {"no oscillator at all", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.lofLowKHz = t.lofHighKHz = 0; }), kNone},
        {"wrong symbol rate", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.symbolRateKsps = 22000; }), kNone},
        {"symbol rate not set", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.symbolRateKsps = 0; }), 11953000},
        {"wrong modulation", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.modulation = BDA_MOD_16QAM; }), kNone},
        {"wrong FEC", with(SatelliteTuning(11953000, H, 0), [](DvbTuning& t) { t.fecRate = BDA_BCC_RATE_5_6; }), kNone},
    });
}

TEST(FrontEndLock, CableTable)
{
    FrontEndSpec f;
    f.system = DvbSystem::Cable;
    f.toleranceKHz = 200;
    // The modulations differ, so the wrong-modulation case can ask for the first frequency with
    // the second transponder's modulation.
    for (auto [kHz, modulation] : {std::pair{394000u, BDA_MOD_64QAM}, std::pair{402000u, BDA_MOD_256QAM}}) {
        TransponderSpec t;
        t.frequencyKHz = kHz;
        t.modulation = modulation;
        t.symbolRateKsps = 6900;
        f.transponders.push_back(t);
    }
    auto tuning = [](std::uint32_t kHz, long modulation, std::uint32_t ksps) {
        DvbTuning t;
        t.frequencyKHz = kHz;
        t.modulation = modulation;
        t.symbolRateKsps = ksps;
        return t;
    };
    // One percent of 6900 is 69: 6875 is 25 off and locks, 6800 is 100 off and does not. A symbol
    // rate of 0 counts as open.
    CheckTable(f, {
        {"exact", tuning(394000, BDA_MOD_64QAM, 6900), 394000},
        {"second", tuning(402000, BDA_MOD_256QAM, 6900), 402000},
        {"wrong modulation", tuning(394000, BDA_MOD_256QAM, 6900), kNone},
        {"symbol rate within 1 %", tuning(394000, BDA_MOD_64QAM, 6875), 394000},
        {"wrong symbol rate", tuning(394000, BDA_MOD_64QAM, 6800), kNone},
        {"1 MHz off", tuning(395000, BDA_MOD_64QAM, 6900), kNone},
        {"modulation open", tuning(402000, BDA_MOD_NOT_SET, 0), 402000},
    });
}

TEST(FrontEndLock, InputRangeWordsMapToPositions)
{
    // The low bit of each byte makes one two-way choice, and the high byte counts double: 0x101
    // gives 1 + 2 = 3. Other words, such as 2, have no position.
    EXPECT_EQ(machine::PositionFromInputRange(0), 0);
    EXPECT_EQ(machine::PositionFromInputRange(1), 1);
    EXPECT_EQ(machine::PositionFromInputRange(0x100), 2);
    EXPECT_EQ(machine::PositionFromInputRange(0x101), 3);
    EXPECT_EQ(machine::PositionFromInputRange(2), std::nullopt);
}

TEST(FrontEndSignal, ReadingsSettleAfterATuneAndStayLowWithoutSignal)
{
    // Time moves only through Advance, so the readings at each step are exact and the test never
    // waits.
    ScopedManualClock clock;
    DvbFrontEnd fe(Terrestrial());
    fe.Tune(TerrestrialTuning(474000));
    auto r = fe.Signal();
    // The signal is reported as present straight after the tune, while the lock has to wait for
    // lockMs.
    EXPECT_TRUE(r.present);
    EXPECT_FALSE(r.locked);
    EXPECT_LE(r.quality, 20);
    EXPECT_LT(r.strength, 82);
    EXPECT_FALSE(fe.LockedTransponder());

    // Exactly lockMs has passed, so the lock is there, but the quality is still climbing because
    // settleMs is 600.
    clock.Advance(200ms);
    r = fe.Signal();
    EXPECT_TRUE(r.locked);
    EXPECT_LT(r.quality, 94);
    // 200 + 400 = 600 ms, exactly the settle time, so the readings must now equal the
    // transponder's values.
    clock.Advance(400ms);
    r = fe.Signal();
    EXPECT_TRUE(r.locked);
    EXPECT_EQ(r.strength, 82);
    EXPECT_EQ(r.quality, 94);
    // The 0 is the index of the first transponder, not a sign that nothing is locked.
    EXPECT_EQ(fe.LockedTransponder(), 0u);

    // 498000 lies 24000 kHz from both transponders. The long wait shows that the low readings are
    // final rather than still rising.
    fe.Tune(TerrestrialTuning(498000));
    clock.Advance(2000ms);
    r = fe.Signal();
    EXPECT_FALSE(r.present);
    EXPECT_FALSE(r.locked);
    EXPECT_EQ(r.strength, 8);
    EXPECT_LE(r.quality, 20);
}

TEST(FrontEndSignal, RetuningTheSameTransponderKeepsTheLock)
{
    ScopedManualClock clock;
    DvbFrontEnd fe(Terrestrial());
    fe.Tune(TerrestrialTuning(474000));
    clock.Advance(1000ms);
    const auto generation = fe.TuneGeneration();
    DvbTuning again = TerrestrialTuning(474000);
    again.bandwidthMHz = bda::kNotSet;  // a second commit that only touches the bandwidth
    // The open bandwidth still matches the transponder already locked, so the tune must not start
    // over. No time passes before the next reading, so a restarted lock would show up as unlocked.
    fe.Tune(again);
    EXPECT_EQ(fe.TuneGeneration(), generation);
    EXPECT_TRUE(fe.Signal().locked);
    // Another transponder does start over: the generation changes and the lock is lost until
    // lockMs has passed again.
    fe.Tune(TerrestrialTuning(522000));
    EXPECT_NE(fe.TuneGeneration(), generation);
    EXPECT_FALSE(fe.Signal().locked);
}

TEST(FrontEndStream, StreamsTheLockedTransponderOnly)
{
    ScopedManualClock clock;
    FrontEndSpec spec = Terrestrial();
    // Terrestrial() names no stream files, so they are added to this copy before the front end is
    // built. That they come from cable muxes does not matter, as only the file names are checked.
    spec.transponders[0].tsFile = pravix::testing::DataDir() / "machine/muxes/cable-c394.ts";
    spec.transponders[1].tsFile = pravix::testing::DataDir() / "machine/muxes/cable-c402.ts";
    DvbFrontEnd fe(spec);
    EXPECT_FALSE(fe.Stream());
    fe.Tune(TerrestrialTuning(474000));
    EXPECT_FALSE(fe.Stream()) << "no stream before the lock";
    // 250 ms is past the 200 ms lock time; the readings need not have settled for the stream to be
    // available.
    clock.Advance(250ms);
    std::uint64_t generation = 0;
    auto first = fe.Stream(&generation);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->File().filename(), "cable-c394.ts");
    // Asking again without a new tune gives the same stream object, not a newly opened one.
    EXPECT_EQ(fe.Stream(), first);
    fe.Tune(TerrestrialTuning(522000));
    clock.Advance(250ms);
    std::uint64_t next = 0;
    auto second = fe.Stream(&next);
    ASSERT_TRUE(second);
    // The generation differs after the retune, so a reader that keeps the last one can tell that
    // it now has another stream.
    EXPECT_NE(next, generation);
    EXPECT_EQ(second->File().filename(), "cable-c402.ts");
}

TEST(FrontEndStream, AnUnplayableFileIsReportedOncePerTune)
{
    ScopedManualClock clock;
    FrontEndSpec spec = Terrestrial();
    const auto bad = pravix::testing::TempDir() / "broken.ts";
    { std::ofstream(bad) << "not a stream"; }
    spec.transponders[0].tsFile = bad;
    DvbFrontEnd fe(spec);
    fe.Tune(TerrestrialTuning(474000));
    clock.Advance(250ms);
    std::string error;
    // The generation pointer may be null when the caller wants only the error text, which must
    // name the file.
    EXPECT_FALSE(fe.Stream(nullptr, &error));
    EXPECT_NE(error.find("broken.ts"), std::string::npos);
    EXPECT_TRUE(fe.Signal().locked) << "the signal is there even when its stream is not";
}

}  // namespace
