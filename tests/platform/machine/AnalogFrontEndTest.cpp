// The analog reception: which channel or station a tuning receives, when the picture locks
// and the sound is there, what a sound selection plays, and how a change is announced.
#include "platform/machine/AnalogFrontEnd.h"
#include "platform/machine/Machine.h"

#include "tests/harness/Testing.h"

#include <atomic>
#include <thread>

namespace {

using machine::AnalogFrontEnd;
using machine::AnalogMode;
using machine::AnalogReading;
using machine::AnalogSound;
using machine::AnalogTvStandard;
using machine::AnalogVideoInput;

// The sound list is taken by value and moved into the record, so callers can pass a braced list.
// Fields not set here keep the defaults of AnalogChannelSpec.
machine::AnalogChannelSpec Channel(const char* name, std::uint32_t hz, const char* standard, std::vector<std::string> sound,
                                   int strength)
{
    machine::AnalogChannelSpec c;
    c.name = name;
    c.frequencyHz = hz;
    c.standard = standard;
    c.soundModes = std::move(sound);
    c.strength = strength;
    return c;
}

machine::FmStationSpec Station(const char* name, std::uint32_t hz, int strength, bool stereo)
{
    machine::FmStationSpec s;
    s.name = name;
    s.frequencyHz = hz;
    s.strength = strength;
    s.stereo = stereo;
    return s;
}

// The order is part of the fixture: tests compare channelIndex and stationIndex with positions in
// these lists, so E5 is 0 and FR is 4. The strengths all differ, so an expected level also shows
// which entry was received. Add new entries at the end, or the indices in the tests below shift.
AnalogFrontEnd Board()
{
    return AnalogFrontEnd({Channel("E5", 175'250'000, "PAL-BG", {"stereo"}, 85),
                           Channel("E25", 503'250'000, "PAL-BG", {"dual"}, 70),
                           Channel("UK", 615'250'000, "PAL-I", {"mono"}, 55),
                           Channel("US", 55'250'000, "NTSC-M", {"stereo"}, 60),
                           Channel("FR", 471'250'000, "SECAM-L", {"mono"}, 65)},
                          {Station("A", 88'600'000, 80, true), Station("B", 104'100'000, 45, false)});
}

// A known text gives an object with its properties, an unknown or empty one gives an empty result.
// The lower-case "pal-bg" shows that letter case does not matter.
TEST(AnalogStandards, ProfileTextsParseAndUnknownOnesDoNot)
{
    EXPECT_EQ(machine::ParseAnalogStandard("pal-bg")->sound, machine::AnalogSoundSystem::BG);
    EXPECT_EQ(machine::ParseAnalogStandard("NTSC-M")->lines, 525);
    EXPECT_TRUE(machine::ParseAnalogStandard("SECAM-L1")->positiveModulation);
    EXPECT_FALSE(machine::ParseAnalogStandard("PAL-X"));
    EXPECT_FALSE(machine::ParseAnalogStandard(""));
}

TEST(AnalogFrontEnd, StartsInStandbyReceivingNothing)
{
    const AnalogReading r = Board().Reading();
    EXPECT_EQ(r.mode, AnalogMode::Standby);
    EXPECT_EQ(r.frequencyHz, 0u);
    EXPECT_EQ(r.channelIndex, -1);
    EXPECT_FALSE(r.pictureLocked);
    EXPECT_EQ(r.generation, 0u);
}

// One row of the reception table: the first three fields are the input, the rest what the reading
// must show. A channel of -1 means that no channel is in range.
struct TvCase {
    // Becomes the suffix of the generated test name, where GoogleTest takes only letters, digits
    // and underscores, and must be unique within the table.
    const char* name;
    std::uint32_t hz;
    AnalogTvStandard standard;
    int channel;
    bool picture;
    bool sound;
    // The level goes with the picture and not with the channel index: "lineCountDiffers" finds
    // channel 0 but expects level 0, because nothing locks.
    int level;
};

class AnalogTvReception : public ::testing::TestWithParam<TvCase> {};

TEST_P(AnalogTvReception, ChannelPictureAndSoundFollowFrequencyAndStandard)
{
    const TvCase& c = GetParam();
    AnalogFrontEnd fe = Board();
    fe.SetStandard(c.standard);
    fe.SetTuning(AnalogMode::Tv, c.hz);
    const AnalogReading r = fe.Reading();
    EXPECT_EQ(r.channelIndex, c.channel);
    EXPECT_EQ(r.pictureLocked, c.picture);
    EXPECT_EQ(r.soundPresent, c.sound);
    EXPECT_EQ(r.level, c.level);
}

// The capture range includes its limit of 1 MHz: 175.25 MHz tuned as 176.25 MHz still finds
// channel 0, and 4 Hz more finds none. Within range, the standard decides the rest. DK on a PAL-BG
// channel keeps the picture and level 85 but loses the sound, while a different line count or the
// opposite vision modulation loses both.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalogTvReception,
    ::testing::Values(TvCase{"exact", 175'250'000, AnalogTvStandard::B, 0, true, true, 85},
                      TvCase{"withinCaptureRange", 176'250'000, AnalogTvStandard::GH, 0, true, true, 85},
                      TvCase{"pastCaptureRange", 176'250'004, AnalogTvStandard::B, -1, false, false, 0},
                      TvCase{"between", 300'000'000, AnalogTvStandard::B, -1, false, false, 0},
                      TvCase{"soundSystemDiffers", 175'250'000, AnalogTvStandard::DK, 0, true, false, 85},
                      TvCase{"lineCountDiffers", 175'250'000, AnalogTvStandard::MN, 0, false, false, 0},
                      TvCase{"negativeOnPositive", 471'250'000, AnalogTvStandard::B, 4, false, false, 0},
                      TvCase{"positiveL", 471'250'000, AnalogTvStandard::L, 4, true, true, 65},
                      TvCase{"positiveL1", 471'250'000, AnalogTvStandard::L1, 4, true, true, 65},
                      TvCase{"systemI", 615'250'000, AnalogTvStandard::I, 2, true, true, 55},
                      TvCase{"ntsc", 55'250'000, AnalogTvStandard::MN, 3, true, true, 60},
                      TvCase{"noStandardSet", 175'250'000, AnalogTvStandard::None, 0, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The selection and what plays are separate: the selection is stored as given, and soundPlaying is
// worked out from it and from the sound the tuned channel carries. A selection the signal cannot
// serve falls back to mono.
TEST(AnalogFrontEnd, SoundSelectionPlaysOnlyWhatTheSignalCarries)
{
    AnalogFrontEnd fe = Board();
    fe.SetStandard(AnalogTvStandard::B);
    fe.SetTuning(AnalogMode::Tv, 175'250'000);  // stereo
    // A stereo channel has no second language, so ChannelB plays as mono.
    fe.SetSoundSelection(AnalogSound::ChannelB);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::Mono);
    fe.SetSoundSelection(AnalogSound::Stereo);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::Stereo);
    fe.SetTuning(AnalogMode::Tv, 503'250'000);  // dual: the stereo selection stays, but plays mono
    EXPECT_TRUE(fe.Reading().dualCarried);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::Mono);
    fe.SetSoundSelection(AnalogSound::ChannelB);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::ChannelB);
    // ChannelC is not part of a dual transmission either, so this falls back to mono although
    // ChannelB played just before.
    fe.SetSoundSelection(AnalogSound::ChannelC);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::Mono);
}

TEST(AnalogFrontEnd, FmLocksCloseToAStationAndItsFieldFallsOffAround)
{
    AnalogFrontEnd fe = Board();
    fe.SetTuning(AnalogMode::FmRadio, 88'600'000);
    AnalogReading r = fe.Reading();
    EXPECT_EQ(r.stationIndex, 0);
    EXPECT_TRUE(r.soundPresent && r.stereoCarried);
    EXPECT_EQ(r.level, 80);
    EXPECT_EQ(r.fmFieldLevel, 80);
    // A reading in FM mode names a station and no TV channel, so the two indices are not both set.
    EXPECT_EQ(r.channelIndex, -1);
    EXPECT_EQ(r.soundPlaying, AnalogSound::Stereo) << "the stereo decoder follows the station, not the TV selection";
    fe.SetSoundSelection(AnalogSound::ChannelB);
    EXPECT_EQ(fe.Reading().soundPlaying, AnalogSound::Stereo);

    fe.SetTuning(AnalogMode::FmRadio, 88'700'000);  // one scan step away: no lock, a lower field
    r = fe.Reading();
    EXPECT_EQ(r.stationIndex, -1);
    EXPECT_FALSE(r.soundPresent);
    EXPECT_GT(r.fmFieldLevel, 0);
    EXPECT_LT(r.fmFieldLevel, 80);

    // 95.0 MHz is 6.4 MHz from station A and 9.1 MHz from station B, too far for either field to
    // reach.
    fe.SetTuning(AnalogMode::FmRadio, 95'000'000);
    EXPECT_EQ(fe.Reading().fmFieldLevel, 0);

    // TV mode at a station's frequency receives no station.
    fe.SetTuning(AnalogMode::Tv, 88'600'000);
    EXPECT_EQ(fe.Reading().stationIndex, -1);
}

TEST(AnalogFrontEnd, StandbyForgetsTheFrequencyAndTheModeSwitchKeepsIt)
{
    AnalogFrontEnd fe = Board();
    fe.SetStandard(AnalogTvStandard::B);
    fe.SetTuning(AnalogMode::Tv, 175'250'000);
    // SetMode changes the mode alone. The 175.25 MHz stay stored though no station is there, which
    // is why the picture is back below without a new tuning.
    fe.SetMode(AnalogMode::FmRadio);
    EXPECT_EQ(fe.Reading().frequencyHz, 175'250'000u);
    fe.SetMode(AnalogMode::Tv);
    EXPECT_TRUE(fe.Reading().pictureLocked);
    // The frequency passed along with Standby is dropped, and the reading shows 0 instead of
    // 175.25 MHz.
    fe.SetTuning(AnalogMode::Standby, 175'250'000);
    EXPECT_EQ(fe.Reading().frequencyHz, 0u);
    EXPECT_FALSE(fe.Reading().pictureLocked);
}

TEST(AnalogFrontEnd, VideoInputDecidesWhatTheDecoderLocksOn)
{
    AnalogFrontEnd fe = Board();
    // The input starts as Tuner, and a tuner in standby gives the decoder nothing to lock on.
    EXPECT_FALSE(fe.Reading().VideoLocked());
    // Composite locks without any tuning or standard; back on Tuner, the lock needs both again.
    fe.SetVideoInput(AnalogVideoInput::Composite);
    EXPECT_TRUE(fe.Reading().VideoLocked());
    fe.SetVideoInput(AnalogVideoInput::Tuner);
    fe.SetStandard(AnalogTvStandard::B);
    fe.SetTuning(AnalogMode::Tv, 175'250'000);
    EXPECT_TRUE(fe.Reading().VideoLocked());
}

TEST(AnalogFrontEnd, EveryChangeCountsOnceAndReachesTheListeners)
{
    AnalogFrontEnd fe = Board();
    std::vector<AnalogReading> heard;
    // Listeners run inside the setter that made the change, so the vector can be checked right
    // after the calls without waiting.
    const int token = fe.AddListener([&](const AnalogReading& r) { heard.push_back(r); });
    fe.SetStandard(AnalogTvStandard::B);
    fe.SetTuning(AnalogMode::Tv, 175'250'000);
    fe.SetTuning(AnalogMode::Tv, 175'250'000);  // no change: no count, no call
    fe.SetVideoInput(AnalogVideoInput::Tuner);  // the same
    fe.SetSoundSelection(AnalogSound::Stereo);
    // The three counted changes are the standard, the first tuning and the sound selection.
    // Setters that repeat the current value add nothing.
    EXPECT_EQ(fe.Generation(), 3u);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].channelIndex, 0);
    // The reading handed to a listener already carries the number of its own change, so the third
    // call sees generation 3.
    EXPECT_EQ(heard[2].generation, 3u);
    fe.RemoveListener(token);
    // Changes are counted whether or not anyone listens: the generation goes to 4 while the
    // removed listener hears nothing.
    fe.SetTuning(AnalogMode::Tv, 503'250'000);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(fe.Generation(), 4u);
}

TEST(AnalogFrontEnd, AListenerMayRemoveItselfAndRetune)
{
    AnalogFrontEnd fe = Board();
    int calls = 0;
    int token = 0;
    // The lambda captures token by reference because its value exists only once AddListener has
    // returned; the first call comes later, from SetTuning.
    token = fe.AddListener([&](const AnalogReading&) {
        ++calls;
        fe.RemoveListener(token);
        // This retunes from within the notification of the outer SetTuning. It would hang if
        // listeners were called under a plain lock that the setters also take. As the listener has
        // removed itself first, the nested change does not call it again, and the count stays 1.
        fe.SetTuning(AnalogMode::Tv, 503'250'000);
    });
    fe.SetTuning(AnalogMode::Tv, 175'250'000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fe.Reading().frequencyHz, 503'250'000u);
}

TEST(AnalogFrontEnd, ConcurrentTuningAndReadingStayConsistent)
{
    AnalogFrontEnd fe = Board();
    fe.SetStandard(AnalogTvStandard::B);
    std::atomic<bool> stop{false};
    // The reader thread only counts mismatches, and the main thread checks the total after both
    // threads have ended.
    std::atomic<int> inconsistent{0};
    std::thread reader([&] {
        while (!stop) {
            const AnalogReading r = fe.Reading();
            // A reading is derived from one state: a channel is only ever the one at its frequency.
            if (r.channelIndex == 0 && r.frequencyHz != 175'250'000)
                ++inconsistent;
            if (r.channelIndex == 1 && r.frequencyHz != 503'250'000)
                ++inconsistent;
        }
    });
    // Even rounds tune to 503.25 MHz and odd ones to 175.25 MHz, so each call differs from the one
    // before and counts as a change. A repeated frequency would make the final generation fall
    // short of 2001.
    std::thread tuner([&] {
        for (int i = 0; i < 2000; ++i)
            fe.SetTuning(AnalogMode::Tv, i % 2 ? 175'250'000 : 503'250'000);
    });
    // The tuner is joined before stop is set, so the reader keeps reading until the last retune is
    // done.
    tuner.join();
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(fe.Generation(), 2001u);  // the standard and 2000 retunes
}

TEST(AnalogFrontEnd, TheMachineMakesOneFromTheProfileAndANewOneOnReload)
{
    ASSERT_TRUE(machine::Machine::Instance().LoadFile(machine::ProfileFileFor("demo")));
    auto analog = machine::Machine::Instance().Analog();
    ASSERT_TRUE(analog);
    analog->SetStandard(AnalogTvStandard::B);
    analog->SetTuning(AnalogMode::Tv, 503'250'000);
    ASSERT_TRUE(analog->Reading().channel);
    EXPECT_EQ(analog->Reading().channel->name, "Norvalix Ramp");
    // Asking again without a reload gives the same front end, so a tuning made through one caller
    // is seen by the next.
    EXPECT_EQ(machine::Machine::Instance().Analog(), analog);

    ASSERT_TRUE(machine::Machine::Instance().LoadFile(machine::ProfileFileFor("demo")));
    // A reload replaces the front end even for the same profile, and the new one starts in
    // standby. Code that holds the earlier one does not follow the machine's reception.
    EXPECT_NE(machine::Machine::Instance().Analog(), analog);
    EXPECT_EQ(machine::Machine::Instance().Analog()->Reading().mode, AnalogMode::Standby);
    // A machine without a profile still offers a front end. This also leaves the shared Machine
    // instance empty for the tests that run afterwards.
    machine::Machine::Instance().LoadEmpty();
    ASSERT_TRUE(machine::Machine::Instance().Analog());
}

}  // namespace
