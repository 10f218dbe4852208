// Recording and time shift of the analog sources from the main window: MPEG recordings of
// analog TV, composite and S-Video on the simulated boards that ffprobe reads with their
// picture and sound, the preview running again afterwards, and a time shift on analog TV whose
// buffer is encoded at the channel's own picture rate and gives the live picture back.
#include "app/scan/ScheduleList.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "capture/NXCapture.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/PlayBackStandIn.h"
#include "tests/app/ui/RecordingTestKit.h"
#include "tuner/TunerTypes.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::int64_t Now()
{
    return std::chrono::system_clock::to_time_t(platform::CurrentClock().Now());
}

struct Probe {
    std::string format;
    double duration = 0;
    std::string videoCodec;
    int width = 0;
    int height = 0;
    std::string frameRate;
    std::string audioCodec;
    int channels = 0;
};

Probe ProbeFile(const fs::path& file)
{
    const auto r = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-show_entries",
                    "format=format_name,duration:stream=codec_type,codec_name,width,height,r_frame_rate,channels", "-of",
                    "json", file.string()});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    Probe probe;
    if (r.exitCode != 0)
        return probe;
    const Json json = Json::parse(r.out);
    const Json format = json.value("format", Json::object());
    probe.format = format.value("format_name", "");
    probe.duration = std::stod(format.value("duration", "0"));
    for (const auto& s : json.value("streams", Json::array())) {
        if (s.value("codec_type", "") == "video") {
            probe.videoCodec = s.value("codec_name", "");
            probe.width = s.value("width", 0);
            probe.height = s.value("height", 0);
            probe.frameRate = s.value("r_frame_rate", "");
        } else if (s.value("codec_type", "") == "audio") {
            probe.audioCodec = s.value("codec_name", "");
            probe.channels = s.value("channels", 0);
        }
    }
    return probe;
}

class AnalogRecording : public ::testing::Test, protected RecordingSetUp {
protected:
    void Start(const std::string& profile)
    {
        StartOn(profile);
        // Each case starts in DVB, whatever the last one left.
        pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Source",
                                     SOURCE_DVB);
        UseWorkFolder();
    }
};

}  // namespace

struct RecordingCase {
    const char* profile;
    int source;
    Scene scene;
    int seconds;
};

void PrintTo(const RecordingCase& c, std::ostream* out)
{
    *out << c.profile << " source " << c.source;
}

class AnalogSourceRecording : public AnalogRecording, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(AnalogSourceRecording, AnMpegFileFfprobeReadsAndThePreviewComesBack)
{
    const RecordingCase& c = GetParam();
    Start(c.profile);
    CTVApplicationDlg main;
    fs::path file;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, c.source);
        ASSERT_TRUE(ShowsMovingScene(c.scene)) << SceneName(SceneShown());
        Command(main, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(main.m_nRecordSource, c.source);
        file = work_ / "01.mpg";
        EXPECT_TRUE(WaitFor([&] { return Now() - main.m_tRecordStart >= c.seconds && SizeOf(file) > 0; },
                            (c.seconds + 30) * 1000));
        Command(main, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        EXPECT_TRUE(ShowsMovingScene(c.scene)) << "after the recording: " << SceneName(SceneShown());
    });
    const Probe probe = ProbeFile(file);
    EXPECT_NE(probe.format.find("mpeg"), std::string::npos) << probe.format;
    EXPECT_EQ(probe.videoCodec, "mpeg2video");
    // The record page's "Better" for the 625-line channels and inputs of the cards. The USB
    // box's preview, rebuilt at the recording's size, starts in the 525-line TV format and
    // refuses 576 lines: its size is not judged here.
    if (std::string(c.profile) != "usbbox") {
        EXPECT_EQ(probe.width, 640);
        EXPECT_EQ(probe.height, 576);
    }
    EXPECT_FALSE(probe.audioCodec.empty());
    EXPECT_EQ(probe.channels, 2);
    EXPECT_GE(probe.duration, c.seconds - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Boards, AnalogSourceRecording,
                         ::testing::Values(RecordingCase{"demo", SOURCE_ANALOG_TV, Scene::Bars, 10},
                                           RecordingCase{"demo", SOURCE_COMPOSITE, Scene::Composite, 3},
                                           RecordingCase{"hybrid", SOURCE_SVIDEO, Scene::SVideo, 3},
                                           RecordingCase{"usbbox", SOURCE_ANALOG_TV, Scene::Bars, 3}),
                         [](const auto& info) {
                             const RecordingCase& c = info.param;
                             return std::string(c.profile) + "_source" + std::to_string(c.source);
                         });

TEST_F(AnalogRecording, ATimeShiftOnAnalogTvIsEncodedAtTheChannelsRateAndGivesTheLivePictureBack)
{
    Start("demo");
    const auto playBackClass = PlayBackStandIn::UseAsPlayBackClass();
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        const fs::path buffer = work_ / recording::kTimeShiftFileName;
        Command(main, TVCMD_TIMESHIFT);
        ASSERT_TRUE(g_bTimeShift);
        ASSERT_TRUE(WaitFor([&] { return SizeOf(buffer) > kPlayableBufferBytes; }, 30000));
        main.SendMessage(WM_TIMER, TIMER_TIMESHIFT_START, 0);
        ASSERT_TRUE(main.m_bTimeShiftPlaying);
        EXPECT_EQ(PlayBackStandIn::opened, 1);
        EXPECT_GT(main.LiveWritePosition(), 0) << "the capture's write position";
        // A PAL channel's buffer has 25 pictures a second.
        const Probe probe = ProbeFile(buffer);
        EXPECT_EQ(probe.videoCodec, "mpeg2video");
        EXPECT_EQ(probe.frameRate, "25/1");

        Command(main, TVCMD_STOP);
        EXPECT_FALSE(g_bTimeShift);
        EXPECT_FALSE(main.m_bTimeShiftPlaying);
        EXPECT_EQ(main.m_pPlayBack, nullptr);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << "live again: " << SceneName(SceneShown());
    });
}

// A scheduled analog TV entry records its own channel whatever the window showed: from DVB,
// from the composite input and from analog TV on another channel. The user's channel is not
// changed by it and comes back when the recording stops. The mini USB box sets its channel
// again as its encoder starts.
class ScheduledAnalogRecording : public AnalogRecording, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScheduledAnalogRecording, AnEntryRecordsItsOwnChannelAndTheUsersChannelComesBack)
{
    Start(GetParam());
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        struct From {
            int source;
            Scene scene;
        };
        const From froms[] = {{SOURCE_DVB, Scene::None}, {SOURCE_COMPOSITE, Scene::Composite}, {SOURCE_ANALOG_TV, Scene::Bars}};
        for (const From& from : froms) {
            SCOPED_TRACE(testing::Message() << "from source " << from.source);
            if (from.source != g_nSource)
                SwitchTo(main, from.source);
            if (from.scene != Scene::None) {
                ASSERT_TRUE(ShowsMovingScene(from.scene)) << SceneName(SceneShown());
            }

            ScheduleRecord entry;
            entry.startTime = static_cast<std::int32_t>(Now());
            entry.durationMinutes = 1;
            entry.status = kScheduleReady;
            entry.sourceType = 1 + (g_bDualDvbBoard ? 1 : 0);
            entry.SetFileName("scheduled");
            entry.analogChannel.channelNumber = 25;  // the ramp
            entry.analogChannel.audioMode = FORMAT_CHANNEL_B;  // the ramp carries two languages
            entry.countryCode = 82;
            entry.inputType = 1;
            entry.tvStandard = g_nTvStandard;
            g_ScheduleList.RemoveAll();
            g_ScheduleList.Add(entry);
            main.m_bScheduledRecording = true;
            main.StartSchedule(0);

            ASSERT_TRUE(g_bRecording);
            EXPECT_TRUE(g_bAnalogTvOn);
            EXPECT_EQ(main.m_nRecordSource, SOURCE_ANALOG_TV);
            EXPECT_TRUE(ShowsMovingScene(Scene::Ramp)) << "while recording: " << SceneName(SceneShown());
            EXPECT_EQ(g_nTvChannel, 5) << "the user's channel stays";
            auto sound = [] { return machine::Machine::Instance().Analog()->Reading().soundSelected; };
            EXPECT_EQ(sound(), machine::AnalogSound::ChannelB) << "the entry's audio mode";

            Command(main, TVCMD_STOP);
            ASSERT_FALSE(g_bRecording);
            EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << "after the recording: " << SceneName(SceneShown());
            EXPECT_EQ(g_nTvAudioMode, FORMAT_MONO);
            EXPECT_EQ(sound(), machine::AnalogSound::Mono) << "the user's audio mode";
        }
    });
    g_ScheduleList.RemoveAll();
}

INSTANTIATE_TEST_SUITE_P(Boards, ScheduledAnalogRecording, ::testing::Values("demo", "minibox"),
                         [](const auto& info) { return std::string(info.param); });
