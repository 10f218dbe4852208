// The decisions of the input, audio-language and radio commands: the input ring of each kind of
// board with and without a running recording, the analog picture's input with a second picture,
// the analog TV audio ring (bounded, and only for modes of the ring), the DVB audio streams with
// AC-3 (indexes of a damaged channel file kept inside the record) and the radio toggle.
#include "app/ui/InputCommands.h"

#include "common/ChannelRecord.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace inputcmd;

namespace {

// The demo card: composite, S-Video, analog TV and FM.
InputRingState DemoBoard()
{
    InputRingState s;
    s.boardKind = 0;
    return s;
}

InputRingState On(InputRingState s, int source)
{
    s.source = source;
    s.dvbOn = source == SOURCE_DVB;
    s.compositeOn = source == SOURCE_COMPOSITE;
    s.sVideoOn = source == SOURCE_SVIDEO;
    s.fileMode = source == SOURCE_FILE;
    s.analogTvOn = source == SOURCE_ANALOG_TV;
    s.fmMode = source == SOURCE_FM;
    return s;
}

InputRingState Recording(InputRingState s, int source)
{
    s.recording = true;
    s.recordSource = source;
    return s;
}

std::string Describe(const InputRingStep& step)
{
    if (!step.act)
        return "nothing";
    std::string text = "source " + std::to_string(step.source);
    if (step.list == ListSwitch::Terrestrial)
        text += " +terrestrial";
    if (step.list == ListSwitch::Satellite)
        text += " +satellite";
    if (step.setDvbOn)
        text += " +dvbOn";
    return text;
}

}  // namespace

TEST(InputRing, EachBoardStepsThroughItsSourcesAndARecordingSteersTheWay)
{
    InputRingState noFm = DemoBoard();
    noFm.noFm = true;
    InputRingState noSVideo = DemoBoard();
    noSVideo.noSVideo = true;
    InputRingState noInputs = DemoBoard();
    noInputs.noComposite = noInputs.noSVideo = true;
    InputRingState noInputsNoTv = noInputs;
    noInputsNoTv.noAnalogTv = true;
    InputRingState dual = DemoBoard();
    dual.dualDvb = true;
    dual.graphBuilt = true;
    InputRingState dualSat = dual;
    dualSat.satelliteList = true;
    InputRingState kind4 = DemoBoard();
    kind4.boardKind = 4;
    InputRingState kind4Sat = kind4;
    kind4Sat.satelliteList = true;
    InputRingState kind4NoInputs = kind4;
    kind4NoInputs.noComposite = kind4NoInputs.noSVideo = true;
    // A kind-4 board with its two DVB tuners only (the simulated dual board).
    InputRingState kind4DvbOnly = kind4NoInputs;
    kind4DvbOnly.noAnalogTv = kind4DvbOnly.noFm = true;
    InputRingState kind4NoTv = kind4;
    kind4NoTv.noAnalogTv = true;

    struct Case {
        const char* name;
        InputRingState state;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The demo card's ring: DVB, file, analog TV, composite, S-Video, FM and DVB again.
        {"dvb", On(DemoBoard(), SOURCE_DVB), "source 3"},
        {"file", On(DemoBoard(), SOURCE_FILE), "source 4"},
        {"analog tv", On(DemoBoard(), SOURCE_ANALOG_TV), "source 1"},
        {"composite", On(DemoBoard(), SOURCE_COMPOSITE), "source 2"},
        {"s-video", On(DemoBoard(), SOURCE_SVIDEO), "source 5"},
        {"fm", On(DemoBoard(), SOURCE_FM), "source 0"},
        // Missing inputs are skipped.
        {"composite without s-video", On(noSVideo, SOURCE_COMPOSITE), "source 5"},
        {"s-video without fm", On(noFm, SOURCE_SVIDEO), "source 0"},
        {"composite without s-video or fm", On([&] { auto s = noSVideo; s.noFm = true; return s; }(), SOURCE_COMPOSITE),
         "source 0"},
        // A recording keeps its source reachable.
        {"composite recording composite", Recording(On(DemoBoard(), SOURCE_COMPOSITE), SOURCE_COMPOSITE), "source 0"},
        {"s-video recording s-video", Recording(On(DemoBoard(), SOURCE_SVIDEO), SOURCE_SVIDEO), "source 0"},
        {"s-video recording dvb", Recording(On(DemoBoard(), SOURCE_SVIDEO), SOURCE_DVB), "source 0"},
        {"s-video recording analog tv", Recording(On(DemoBoard(), SOURCE_SVIDEO), SOURCE_ANALOG_TV), "source 5"},
        {"fm recording fm", Recording(On(DemoBoard(), SOURCE_FM), SOURCE_FM), "nothing"},
        {"dvb recording dvb", Recording(On(DemoBoard(), SOURCE_DVB), SOURCE_DVB), "source 4"},
        {"dvb recording analog tv", Recording(On(DemoBoard(), SOURCE_DVB), SOURCE_ANALOG_TV), "source 4"},
        {"dvb recording composite", Recording(On(DemoBoard(), SOURCE_DVB), SOURCE_COMPOSITE), "source 1"},
        {"analog tv recording analog tv", Recording(On(DemoBoard(), SOURCE_ANALOG_TV), SOURCE_ANALOG_TV), "source 0"},
        {"nothing on", On(DemoBoard(), -1), "source -1"},
        // Boards without composite and S-Video.
        {"no inputs: dvb", On(noInputs, SOURCE_DVB), "source 3"},
        {"no inputs: file", On(noInputs, SOURCE_FILE), "source 4"},
        {"no inputs: analog tv", On(noInputs, SOURCE_ANALOG_TV), "source 0"},
        {"no inputs, no tv: file", On(noInputsNoTv, SOURCE_FILE), "source 0"},
        // Dual DVB: satellite, terrestrial, file...; DVB is entered on the satellite list.
        {"dual: satellite", On(dualSat, SOURCE_DVB), "source 0 +terrestrial +dvbOn"},
        {"dual: terrestrial", On(dual, SOURCE_DVB), "source 3"},
        {"dual: fm back to dvb", On(dual, SOURCE_FM), "source 0 +satellite +dvbOn"},
        {"dual: dvb recording dvb", Recording(On(dual, SOURCE_DVB), SOURCE_DVB), "source 4"},
        {"dual: s-video recording dvb", Recording(On(dual, SOURCE_SVIDEO), SOURCE_DVB), "source 0 +dvbOn"},
        {"dual: satellite recording analog tv", Recording(On(dualSat, SOURCE_DVB), SOURCE_ANALOG_TV),
         "source 0 +terrestrial +dvbOn"},
        {"dual: terrestrial recording analog tv", Recording(On(dual, SOURCE_DVB), SOURCE_ANALOG_TV), "source 4"},
        {"dual: satellite recording fm", Recording(On(dualSat, SOURCE_DVB), SOURCE_FM), "source 5"},
        // Board kind 4's fixed ring.
        {"kind 4: satellite", On(kind4Sat, SOURCE_DVB), "source 0 +terrestrial +dvbOn"},
        {"kind 4: terrestrial", On(kind4, SOURCE_DVB), "source 3"},
        {"kind 4: file", On(kind4, SOURCE_FILE), "source 4"},
        {"kind 4: analog tv", On(kind4, SOURCE_ANALOG_TV), "source 1"},
        {"kind 4: analog tv without inputs", On(kind4NoInputs, SOURCE_ANALOG_TV), "source 5"},
        {"kind 4: composite", On(kind4, SOURCE_COMPOSITE), "source 2"},
        {"kind 4: s-video", On(kind4, SOURCE_SVIDEO), "source 5"},
        {"kind 4: fm", On(kind4, SOURCE_FM), "source 0 +satellite +dvbOn"},
        // ... passing over what the board lacks.
        {"kind 4 without analog tv: file", On(kind4NoTv, SOURCE_FILE), "source 1"},
        {"kind 4 with dvb only: terrestrial", On(kind4DvbOnly, SOURCE_DVB), "source 3"},
        {"kind 4 with dvb only: file", On(kind4DvbOnly, SOURCE_FILE), "source 0 +satellite +dvbOn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(NextInput(c.state)), c.expected) << c.name;

    // Leaving DVB closes its viewer and the combo; leaving analog TV closes the analog viewer.
    const InputRingStep fromDvb = NextInput(On(DemoBoard(), SOURCE_DVB));
    EXPECT_TRUE(fromDvb.closeDvbViewer && fromDvb.disableCombo && !fromDvb.closeAnalogViewer);
    const InputRingStep fromTv = NextInput(On(DemoBoard(), SOURCE_ANALOG_TV));
    EXPECT_TRUE(fromTv.closeAnalogViewer && !fromTv.closeDvbViewer);
}

TEST(InputRing, TheDualBoardWalksSatelliteTerrestrialFileAnalogAndEntersDvbOnTheSatelliteList)
{
    InputRingState s = DemoBoard();
    s.dualDvb = true;
    s.graphBuilt = true;
    s = On(s, SOURCE_DVB);
    s.satelliteList = true;
    std::vector<std::string> walk;
    for (int press = 0; press < 7; ++press) {
        const InputRingStep step = NextInput(s);
        ASSERT_TRUE(step.act);
        walk.push_back(Describe(step));
        if (step.list != ListSwitch::None)
            s.satelliteList = step.list == ListSwitch::Satellite;
        s = On(s, step.source);
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"source 0 +terrestrial +dvbOn", "source 3", "source 4", "source 1",
                                              "source 2", "source 5", "source 0 +satellite +dvbOn"}));
}

TEST(PipInput, TheAnalogPictureStepsThroughTheInputsTheBoardHas)
{
    struct Case {
        const char* name;
        PipInputState state;
        std::optional<int> expected;
    };
    const auto with = [](int on, bool noComposite, bool noSVideo, bool noTv, bool tvButton = true) {
        PipInputState s;
        s.compositeOn = on == SOURCE_COMPOSITE;
        s.sVideoOn = on == SOURCE_SVIDEO;
        s.analogTvOn = on == SOURCE_ANALOG_TV;
        s.noComposite = noComposite;
        s.noSVideo = noSVideo;
        s.noAnalogTv = noTv;
        s.tvButtonEnabled = tvButton;
        return s;
    };
    const std::vector<Case> cases = {
        {"composite", with(SOURCE_COMPOSITE, false, false, false), SOURCE_SVIDEO},
        {"composite, no s-video", with(SOURCE_COMPOSITE, false, true, false), SOURCE_ANALOG_TV},
        {"composite alone", with(SOURCE_COMPOSITE, false, true, true), std::nullopt},
        {"s-video", with(SOURCE_SVIDEO, false, false, false), SOURCE_ANALOG_TV},
        {"s-video, tv button off", with(SOURCE_SVIDEO, false, false, false, false), SOURCE_COMPOSITE},
        {"s-video alone", with(SOURCE_SVIDEO, true, false, true), std::nullopt},
        {"analog tv", with(SOURCE_ANALOG_TV, false, false, false), SOURCE_COMPOSITE},
        {"analog tv, no composite", with(SOURCE_ANALOG_TV, true, false, false), SOURCE_SVIDEO},
        {"analog tv alone", with(SOURCE_ANALOG_TV, true, true, false), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextPipAnalogInput(c.state), c.expected) << c.name;
}

TEST(AnalogAudioRing, StepsToTheNextSupportedModeWithinOneRound)
{
    const auto only = [](std::set<int> modes) {
        return [modes, asked = std::make_shared<int>(0)](int mode) {
            // No search asks more than once per mode of the ring; one that goes on is ended here.
            if (++*asked > 5) {
                ADD_FAILURE() << "the search asked past one round";
                return true;
            }
            return modes.count(mode) != 0;
        };
    };
    struct Case {
        int current;
        std::set<int> supported;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {1, {1, 2, 0x10, 0x20, 0x40}, 2},
        {2, {1, 2, 0x10, 0x20, 0x40}, 0x10},
        {0x40, {1, 2, 0x10, 0x20, 0x40}, 1},
        // Mono and stereo only: the two alternate.
        {1, {1, 2}, 2},
        {2, {1, 2}, 1},
        // Only the current mode: it stays.
        {0x20, {0x20}, 0x20},
        // The tuner supports none: nothing, and the search ends.
        {1, {}, std::nullopt},
        {2, {}, std::nullopt},
        // A value that is no mode of the ring is left as it is.
        {0, {1, 2}, std::nullopt},
        {3, {1, 2}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextAnalogAudioMode(c.current, only(c.supported)), c.expected) << "from " << c.current;
}

TEST(DvbAudioStreams, TwoLanguagesAndAc3StepInTurnAndDamagedIndexesStayInTheRecord)
{
    // Two MPEG audio streams and an AC-3 stream: Language 1 -> Language 2 -> AC-3 -> Language 1.
    DvbAudioState s;
    s.lastAudioIndex = 1;
    s.hasAc3 = true;
    std::vector<std::string> shown;
    for (int press = 0; press < 4; ++press) {
        const DvbAudioStep step = NextDvbAudio(s);
        ASSERT_TRUE(step.act);
        EXPECT_EQ(step.switchDecoder, step.ac3Active != s.ac3Active);
        shown.push_back(step.ac3Active ? "AC-3" : "Language " + std::to_string(step.audioIndex + 1));
        s.audioIndex = step.audioIndex;
        s.ac3Active = step.ac3Active;
        s.ac3Selected = step.ac3Selected;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Language 2", "AC-3", "Language 1", "Language 2"}));

    // Without AC-3 the last stream leads back to the first.
    DvbAudioState plain;
    plain.lastAudioIndex = 2;
    plain.audioIndex = 2;
    EXPECT_EQ(NextDvbAudio(plain).audioIndex, 0);
    EXPECT_FALSE(NextDvbAudio(plain).switchDecoder);

    // One stream: only AC-3 toggles, the index stays; no AC-3: nothing.
    DvbAudioState one;
    one.hasAc3 = true;
    const DvbAudioStep toAc3 = NextDvbAudio(one);
    EXPECT_TRUE(toAc3.act && toAc3.ac3Active && toAc3.switchDecoder && toAc3.ac3Selected == 1 && toAc3.audioIndex == 0);
    one.hasAc3 = false;
    EXPECT_FALSE(NextDvbAudio(one).act);

    // Indexes from a damaged file never reach past the record's 200 audio PIDs.
    struct Damaged {
        int last;
        int index;
    };
    for (const Damaged d : {Damaged{500, 199}, Damaged{500, 4000}, Damaged{3, 250}, Damaged{-7, -3}, Damaged{1, -1},
                            Damaged{0x7FFFFFFF, 0x7FFFFFFF}}) {
        DvbAudioState bad;
        bad.lastAudioIndex = d.last;
        bad.audioIndex = d.index;
        for (bool ac3 : {false, true}) {
            bad.hasAc3 = ac3;
            const DvbAudioStep step = NextDvbAudio(bad);
            EXPECT_GE(step.audioIndex, 0) << d.last << "/" << d.index;
            EXPECT_LT(step.audioIndex, kMaxAudioPids) << d.last << "/" << d.index;
        }
    }
}

TEST(RadioToggle, PressedTwiceReturnsToTheChannelsTvCategory)
{
    struct Case {
        int entry;
        bool satellite;
        bool scrambled;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, false, false, 2}, {2, false, false, 0}, {1, false, true, 2}, {2, false, true, 1}, {3, false, false, 2},
        // Satellite lists: within the satellite's group of four.
        {4, true, false, 6}, {6, true, false, 4}, {9, true, true, 10}, {10, true, true, 9}, {14, true, false, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RadioToggleEntry(c.entry, c.satellite, c.scrambled), c.expected) << c.entry;
    // Twice on a scrambled channel: back on the scrambled-TV entry.
    EXPECT_EQ(RadioToggleEntry(RadioToggleEntry(1, false, true), false, true), 1);
    EXPECT_EQ(RadioToggleEntry(RadioToggleEntry(5, true, true), true, true), 5);
}
