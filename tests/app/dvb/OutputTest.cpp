// The running DVB graph end to end on the simulated boards: the picture in the video
// window, recordings checked with ffprobe, the time-shift buffer and its size message,
// snapshots checked with ImageMagick, the AC-3 chain, volume, the OSD bitmap, the capture
// state machine and the ways recording and time shift fail without losing live TV.
#include "tests/app/dvb/DvbTestKit.h"
#include "tests/app/dvb/ScriptedFilters.h"

#include "app/dvb/Snapshot_p.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/VideoDecoderApi.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/UiTesting.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace dvbtest;
namespace fs = std::filesystem;
namespace uit = platform::ui::testing;

namespace {

constexpr int kDemoFrequencyKHz = 474000;
// About two seconds of the demo service.
constexpr std::uintmax_t kRecordBytes = 512 * 1024;

// A facade on a board, built, shown in its window, running and tuned to a service.
struct LiveEngine {
    // Declared before dvb, so it is constructed first and destroyed last: the facade is given this
    // window's handle and must not outlive it.
    TestWindow window;
    std::unique_ptr<CPhilipsDVB> dvb;
    ServicePids pids;

    // The order matters: the profile is chosen before the facade exists, the graph is built before
    // the window is placed, and it runs before the channel is set. The checks are EXPECT because
    // gtest's ASSERT returns from the function, which a constructor does not allow. A failed step
    // is therefore recorded and the next ones still run; tests find out through LiveTvRuns.
    LiveEngine(const char* profile, DVBSystemType system, const TuningParams& row, const std::string& stream,
               const std::string& service)
    {
        PrepareProgram();
        UseProfile(profile);
        pids = Pids(stream, service);
        dvb = std::make_unique<CPhilipsDVB>(window.m_hWnd);
        EXPECT_EQ(Build(*dvb, system), 0);
        EXPECT_EQ(dvb->UpdateVideoWindow(), 0);
        EXPECT_TRUE(SUCCEEDED(dvb->RunGraph(true)));
        EXPECT_EQ(dvb->SetChannel(&row, pids.video, pids.audio), 0);
    }
    // The object is constructed directly in the caller's variable, so neither the window nor the
    // facade holding its handle is moved. The row's frequency and the stream's name must belong
    // together: 474000 kHz goes with demo-t474.ts.
    static LiveEngine Demo()
    {
        return LiveEngine("demo", DVB_Terrestrial, TerrestrialRow(kDemoFrequencyKHz), "demo/demo-t474.ts", "Pravix One");
    }
    // Reads the facade's static, not a member of dvb: two engines alive together would both answer
    // with the same graph.
    CBDAFilterGraph* Graph() const { return CPhilipsDVB::m_pFilterGraph; }
    std::vector<std::string> Names() const { return FilterNames(Graph()); }
    // Compares whole names on a fresh list, so a name that is only part of a longer one does not
    // count.
    bool Has(const std::string& name) const
    {
        const auto names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Frames the current video decoder has decoded (-1 without one).
    long FramesDecoded() const
    {
        // The answer is also -1 when the decoder does not offer IVideoSnapshot, since frames is
        // only written through that interface. Callers use the negative value to tell "no decoder"
        // from "no frame yet", which is 0.
        ComPtr<IVideoSnapshot> snapshot;
        IBaseFilter* decoder = Graph()->GetVideoDecoder();
        LONG frames = -1;
        if (decoder && SUCCEEDED(decoder->QueryInterface(IID_PPV_ARGS(&snapshot))))
            snapshot->GetFramesDecoded(&frames);
        return frames;
    }
    // Live TV goes on: the decoder keeps decoding and the renderer shows a picture.
    bool LiveTvRuns() const
    {
        // Progress is measured, not a total: with 100 frames decoded before, 106 are needed. A
        // graph that stands still on an old picture fails here even though the renderer still has
        // something to show. A start value of -1 fails at once without waiting, so this cannot be
        // used during a time shift, when the graph has no decoder.
        const long before = FramesDecoded();
        return before >= 0 && pravix::testing::WaitUntil([&] { return FramesDecoded() > before + 5; }, 20000) &&
               WaitForPicture(Graph());
    }
};

// Asks only for the container's duration and format and each stream's type and codec. When ffprobe
// fails, the failure is recorded and an empty object comes back, in which CodecsOf finds no
// streams.
Json Probe(const fs::path& file)
{
    const auto r = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration,format_name:stream=codec_type,codec_name", "-of",
                    "json", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? Json::parse(r.out) : Json::object();
}

// Keeps the file's stream order and any duplicates, so comparing the result with a one-element
// list also proves that there is exactly one stream of that type. No stream of the type gives an
// empty list.
std::vector<std::string> CodecsOf(const Json& probe, const std::string& type)
{
    std::vector<std::string> codecs;
    for (const auto& s : probe.value("streams", Json::array()))
        if (s.value("codec_type", "") == type)
            codecs.push_back(s.value("codec_name", ""));
    return codecs;
}

// A null pin answers false just like an unconnected one. ConnectedTo hands out a counted
// reference, which the local ComPtr releases.
bool PinConnected(IPin* pin)
{
    ComPtr<IPin> peer;
    return pin && pin->ConnectedTo(&peer) == S_OK;
}

// The filter on the other side of a connection, or null when the pin is missing or unconnected.
ComPtr<IBaseFilter> PeerFilter(IPin* pin)
{
    ComPtr<IPin> peer;
    if (!pin || pin->ConnectedTo(&peer) != S_OK)
        return nullptr;
    PIN_INFO info;
    peer->QueryPinInfo(&info);
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo has already counted a reference on pFilter. Attach takes that one over;
    // assigning the pointer would count a second and keep the filter alive for good.
    filter.Attach(info.pFilter);
    return filter;
}

TEST(DvbOutput, TheDemoChannelIsShownInTheVideoWindow)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // LiveTvRuns has waited for a picture, so the renderer can be read once here. The window
    // checks below poll instead, since its painting follows later.
    const QImage frame = RendererImage(live.Graph());
    EXPECT_EQ(frame.size(), QSize(720, 576));
    // The window layer's grab of the video window shows it too.
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return HasPicture(live.window.Grab()); }, 10000));

    // Hidden, the window shows its own painting again; shown, the picture is back.
    live.dvb->ShowVideoWindow(false);
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return !HasPicture(live.window.Grab()); }, 10000));
    live.dvb->ShowVideoWindow(true);
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return HasPicture(live.window.Grab()); }, 10000));
}

// Three of the program's global flags and the aspect mode the renderer must then report.
struct AspectCase {
    bool fullScreen, panelShown, arMode;
    DWORD mode;
};

TEST(DvbOutput, TheVideoIsLetterBoxedUnlessFullScreenSaysOtherwise)
{
    // The picture is stretched only in full screen with both the panel hidden and the aspect flag
    // off. The second and third rows each switch one of those conditions back and return to the
    // letter box; the first is the plain window.
    const AspectCase cases[] = {
        {false, false, false, VMR_ARMODE_LETTER_BOX}, {true, true, false, VMR_ARMODE_LETTER_BOX},
        {true, false, true, VMR_ARMODE_LETTER_BOX},   {true, false, false, VMR_ARMODE_NONE},
    };
    auto live = LiveEngine::Demo();
    ComPtr<IVMRWindowlessControl> control;
    ASSERT_EQ(live.Graph()->GetVideoRenderer()->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    for (const auto& c : cases) {
        g_bFullScreen = c.fullScreen;
        g_bFsPanelShown = c.panelShown;
        g_bARMode = c.arMode;
        // The flags are globals that take effect when the window is updated, so each case has to
        // call this after setting them.
        ASSERT_EQ(live.dvb->UpdateVideoWindow(), 0);
        // Starts from a value no case expects, so a query that writes nothing fails the
        // comparison.
        DWORD mode = 99;
        control->GetAspectRatioMode(&mode);
        EXPECT_EQ(mode, c.mode) << c.fullScreen << c.panelShown << c.arMode;
        RECT source, destination, client;
        control->GetVideoPosition(&source, &destination);
        live.window.GetClientRect(&client);
        EXPECT_EQ(destination, client) << "the whole client area";
    }
    // Comes last, since the engine has no video window from here on: an update must then answer
    // with its own error code.
    CPhilipsDVB::m_pVideoWnd = nullptr;
    EXPECT_EQ(live.dvb->UpdateVideoWindow(), DVBERR_VIDEO_WINDOW);
}

TEST(DvbOutput, ARecordingIsAProgramStreamWithVideoAndAudio)
{
    // The picture is awaited before recording starts, so the file's growth depends on the
    // recording and not on how long tuning took.
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const fs::path file = pravix::testing::TempDir("rec") / "Pravix One.mpg";
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(file.string().c_str(), false)));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_RECORDING);
    EXPECT_TRUE(live.Has("CyberLink Multiplex"));
    EXPECT_TRUE(live.Has("File Writer"));
    // Waiting for bytes and not for a time leaves enough in the file for ffprobe to recognise both
    // streams, however fast the machine is.
    ASSERT_TRUE(pravix::testing::WaitForFileSize(file, kRecordBytes));
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopCapture(false)));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    // The multiplexer and writer belong to the recording alone: they come in with StartCapture and
    // must be gone after StopCapture, or the next start would meet them.
    EXPECT_FALSE(live.Has("CyberLink Multiplex"));
    EXPECT_FALSE(live.Has("File Writer"));

    const Json probe = Probe(file);
    EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
    EXPECT_EQ(CodecsOf(probe, "audio"), std::vector<std::string>{"mp2"});
    // The file's own clock agrees with the pictures it holds.
    const double seconds = std::stod(probe["format"].value("duration", "0"));
    const double counted = pravix::testing::VideoSecondsByFrames(file);
    // Guards the comparison below: a file without a picture would otherwise pass with 0 against 0.
    EXPECT_GT(counted, 0.0);
    EXPECT_NEAR(seconds, counted, 0.5);
    // The recording kept the live picture and leaves it running.
    EXPECT_TRUE(live.LiveTvRuns());
}

TEST(DvbOutput, ARecordingPastItsFileSizeLimitGoesOnInTheNextFile)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    constexpr DWORD kLimitBytes = 512 * 1024;
    // Set before the recording starts. The last argument is the message for the window, and 0
    // stands for none, which the end of the test relies on.
    live.dvb->SetFileSizeLimit(kLimitBytes, 0, live.window.m_hWnd, 0);
    const fs::path folder = pravix::testing::TempDir("rec");
    const fs::path file = folder / "03.mpg";
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(file.string().c_str(), false)));
    // The appearance of the second file is the sign of the switch: 03.mpg goes on as 03_1.mpg.
    // Only after that is the first file complete enough to be measured against the limit.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return fs::exists(folder / "03_1.mpg"); }, 20000));
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopCapture(false)));
    // The limit is a ceiling: the switch has to come before 524288 bytes are passed, not after.
    // The finished first part must also be readable by itself, which the next check asks of
    // ffprobe.
    EXPECT_LE(fs::file_size(file), kLimitBytes);
    EXPECT_EQ(CodecsOf(Probe(file), "video"), std::vector<std::string>{"mpeg2video"});
    EXPECT_FALSE(live.window.Received(WM_TV_TIMESHIFT_SIZE, 0)) << "a recording's switch posts message 0: nothing";
}

TEST(DvbOutput, AnAudioOnlyRecordingLeavesTheVideoBranchAlone)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const fs::path file = pravix::testing::TempDir("rec") / "radio.mpg";
    // The second argument asks for audio only, and StopCapture below gets the same value.
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(file.string().c_str(), true)));
    ComPtr<IBaseFilter> videoTee = FilterNamed(live.Graph(), "InfTeeVideo");
    ComPtr<IBaseFilter> mux = FilterNamed(live.Graph(), "CyberLink Multiplex");
    // Both filters must be present before their pins are judged, because PinConnected answers
    // false for a missing pin too.
    ASSERT_TRUE(videoTee && mux);
    EXPECT_FALSE(PinConnected(CBDAFilterGraph::GetOutPin(videoTee, 1)));
    EXPECT_FALSE(PinConnected(CBDAFilterGraph::GetInPin(mux, 0)));
    // Sound alone fills the file far more slowly than picture and sound, so an eighth is awaited:
    // 65536 bytes instead of 524288.
    ASSERT_TRUE(pravix::testing::WaitForFileSize(file, kRecordBytes / 8));
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopCapture(true)));
    const Json probe = Probe(file);
    EXPECT_TRUE(CodecsOf(probe, "video").empty());
    EXPECT_EQ(CodecsOf(probe, "audio"), std::vector<std::string>{"mp2"});
}

TEST(DvbOutput, RefusedCaptureTransitionsChangeNothing)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const fs::path folder = pravix::testing::TempDir("rec");
    const std::string recording = (folder / "rec.mpg").string();
    const std::string buffer = (folder / "TimeShift.mpg").string();
    // Runs one forbidden call and compares the graph before and after. It demands exactly E_FAIL,
    // the same capture state and the same filter names in the same order, so a call that fails
    // halfway and leaves a filter behind is caught as well.
    auto refused = [&](const char* what, auto call) {
        const auto names = live.Names();
        const int state = live.Graph()->GetCaptureState();
        EXPECT_EQ(call(), E_FAIL) << what;
        EXPECT_EQ(live.Graph()->GetCaptureState(), state) << what;
        EXPECT_EQ(live.Names(), names) << what;
    };
    // Live.
    refused("stop recording while live", [&] { return live.dvb->StopCapture(false); });
    refused("stop time shift while live", [&] { return live.dvb->StopTimeShift(); });
    // Recording.
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(recording.c_str(), false)));
    // In each state both starts and the other mode's stop are refused; only the stop that matches
    // the state leads out. The two modes therefore cannot be nested or exchanged without going
    // through live TV.
    refused("record again", [&] { return live.dvb->StartCapture(recording.c_str(), false); });
    refused("time shift while recording", [&] { return live.dvb->StartTimeShift(buffer.c_str(), 0); });
    refused("stop time shift while recording", [&] { return live.dvb->StopTimeShift(); });
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopCapture(false)));
    // Time shift.
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartTimeShift(buffer.c_str(), 0)));
    refused("record while time shifting", [&] { return live.dvb->StartCapture(recording.c_str(), false); });
    refused("stop recording while time shifting", [&] { return live.dvb->StopCapture(false); });
    refused("time shift again", [&] { return live.dvb->StartTimeShift(buffer.c_str(), 0); });
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopTimeShift()));
    // After both cycles, with the refused calls in between, the state is live again: none of the
    // refusals blocked the proper stop.
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
}

TEST(DvbOutput, TheTimeShiftBufferGrowsReportsItsSizeAndLiveTvComesBack)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    constexpr DWORD kLimitBytes = 256 * 1024;
    // The window, the message and the threshold of 262144 bytes are given before the time shift
    // starts, so that the buffer's growth is measured from its first byte.
    live.dvb->SetSizeNotify(live.window.m_hWnd, WM_TV_TIMESHIFT_SIZE, kLimitBytes, 0);
    const fs::path file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartTimeShift(file.string().c_str(), 0)));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_TIMESHIFT);
    // FramesDecoded therefore gives -1 until the time shift stops, and the test watches the file's
    // size instead of LiveTvRuns.
    EXPECT_EQ(live.Graph()->GetVideoDecoder(), nullptr) << "the live picture comes from playing the buffer";
    EXPECT_FALSE(live.Has("CyberLink DTV Audio Decoder"));

    // The error_code form does not throw while the file does not exist yet; that counts as 0
    // bytes, so the first wait simply goes on.
    auto size = [&] {
        std::error_code ec;
        const auto bytes = fs::file_size(file, ec);
        return ec ? std::uintmax_t(0) : bytes;
    };
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return size() > 0; }, 10000));
    // The growth check needs a reference above zero: a header written once and never followed by
    // data would pass the first wait but not the second.
    const auto first = size();
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return size() > first; }, 10000)) << "the buffer grows";
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return live.window.Received(WM_TV_TIMESHIFT_SIZE, 0); }, 20000));

    ASSERT_TRUE(SUCCEEDED(live.dvb->StopTimeShift()));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    // The decoders were taken out for the time shift and are put back under these plain names. Has
    // compares whole names, so a filter called "CyberLink DTV Audio Decoder" would not satisfy the
    // second check.
    EXPECT_TRUE(live.Has("Video Decoder"));
    EXPECT_TRUE(live.Has("Audio Decoder"));
    EXPECT_TRUE(live.LiveTvRuns());
    // Stopping leaves the buffer on disk, closed well enough for ffprobe to read it.
    EXPECT_EQ(CodecsOf(Probe(file), "video"), std::vector<std::string>{"mpeg2video"});
}

// While the buffer is written, the graph's position is how much of it there is: it counts from
// the time shift's start, not from the graph's first run; live TV again, the position goes on.
TEST(DvbOutput, WhileTheBufferIsWrittenThePositionIsItsLength)
{
    // Positions are counted in units of 100 ns, so ten million make a second.
    constexpr LONGLONG kSecond = 10'000'000;
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // Starts at -1, so a call that fails without writing a position cannot pass for a real one.
    auto position = [&] {
        LONGLONG p = -1;
        EXPECT_EQ(live.dvb->GetCurrentPosition(&p), S_OK);
        return p;
    };
    // Live TV must have a clear lead first. If the time shift started at once, a position near
    // zero would not show whether it was counted afresh.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return position() > 4 * kSecond; }, 30000)) << "live TV runs a while";
    const LONGLONG ranBefore = position();
    const fs::path file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartTimeShift(file.string().c_str(), 0)));
    const LONGLONG atStart = position();
    EXPECT_LT(atStart, ranBefore) << "the buffer starts empty";
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return position() > atStart + kSecond; }, 20000)) << "and grows";
    const LONGLONG buffered = position();
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopTimeShift()));
    // As an example, with 4.1 s of live TV before and 1.2 s buffered, the position must now be at
    // least 5.3 s. Falling back to 4.1 s or starting again from zero would both fail.
    EXPECT_GE(position(), ranBefore + buffered) << "live TV's position goes on from where it was";
}

TEST(DvbOutput, ARecordingThatCannotBeWrittenLeavesLiveTvRunning)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // TempDir makes only the outer folder; the inner one does not exist, so the file cannot be
    // created.
    const fs::path file = pravix::testing::TempDir("rec") / "no such folder" / "rec.mpg";
    EXPECT_TRUE(FAILED(live.dvb->StartCapture(file.string().c_str(), false)));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    EXPECT_FALSE(live.Has("CyberLink Multiplex"));
    EXPECT_FALSE(live.Has("File Writer"));
    // Starting a recording changes the running graph. The failed start has to undo that fully:
    // state, filters and the running graph itself, with frames still being decoded.
    EXPECT_TRUE(live.Graph()->IsRunning());
    EXPECT_TRUE(live.LiveTvRuns());
    // And a recording can start afterwards.
    const fs::path good = pravix::testing::TempDir("rec2") / "rec.mpg";
    // Proves that the failed attempt left nothing that blocks a later one, such as a filter still
    // in the graph or a state not reset.
    EXPECT_TRUE(SUCCEEDED(live.dvb->StartCapture(good.string().c_str(), false)));
    EXPECT_TRUE(SUCCEEDED(live.dvb->StopCapture(false)));
}

TEST(DvbOutput, ATimeShiftThatCannotBeWrittenBringsLiveTvBack)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // The log gathers boxes across calls; emptied here, the single box counted below must come
    // from this start.
    uit::ClearMessageBoxLog();
    const fs::path file = pravix::testing::TempDir("ts") / "no such folder" / "TimeShift.mpg";
    EXPECT_TRUE(FAILED(live.dvb->StartTimeShift(file.string().c_str(), 0)));
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Run Grpah Error");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    EXPECT_FALSE(live.Has("CyberLink Multiplex"));
    // A time shift takes the decoders out before it writes, so its failure has more to undo than a
    // recording's: the decoder must be back, not just the multiplexer gone.
    EXPECT_TRUE(live.Has("Video Decoder"));
    EXPECT_TRUE(live.Graph()->IsRunning());
    EXPECT_TRUE(live.LiveTvRuns());
}

// How often the multiplexer refuses to be disconnected, and whether the stop still succeeds.
struct StickyCase {
    int refusals;
    bool stops;
};

TEST(DvbOutput, StoppingARecordingTriesFourTimesToFreeTheMultiplexer)
{
    // The two sides of the limit: after three refusals the fourth try succeeds, while four
    // refusals use up all the tries.
    const StickyCase cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        auto live = LiveEngine::Demo();
        // Registered after the engine is built and before the capture starts, because the
        // multiplexer only enters the graph with StartCapture. A new engine for each case keeps a
        // stuck graph from reaching the next one.
        const ClassStandIn sticky = UseStickyMultiplexer(c.refusals);
        const fs::path file = pravix::testing::TempDir("rec") / "sticky.mpg";
        ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(file.string().c_str(), false)));
        ASSERT_EQ(live.Graph()->GetCaptureState(), CAPTURE_RECORDING);
        const HRESULT hr = live.dvb->StopCapture(false);
        EXPECT_EQ(SUCCEEDED(hr), c.stops);
        // The refusals counted are 3 in the first case and 4 in the second, so the stop neither
        // gives up early nor goes on trying beyond the fourth.
        EXPECT_EQ(StickyDisconnectRefusals(), std::min(c.refusals, 4));
        // A stop that fails leaves the recording as it was, with its state and both filters, so
        // the state never says live while the multiplexer is still in the graph.
        EXPECT_EQ(live.Graph()->GetCaptureState(), c.stops ? CAPTURE_LIVE : CAPTURE_RECORDING);
        EXPECT_EQ(live.Has("CyberLink Multiplex"), !c.stops);
        EXPECT_EQ(live.Has("File Writer"), !c.stops);
        if (c.stops) {
            EXPECT_TRUE(live.LiveTvRuns());
        }
    }
}

// ---- A multiplexer whose video input takes nothing ----------------------------------------

TEST(DvbOutput, APictureServiceWhoseVideoCannotBeRecordedDoesNotReportARecording)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // Replaces the multiplexer for the next StartCapture only in this test's scope; the graph
    // already running does not hold one yet.
    const ClassStandIn videoless = UseMultiplexerWithoutVideoInput();
    uit::ClearMessageBoxLog();
    const fs::path file = pravix::testing::TempDir("rec") / "rec.mpg";
    // For a recording, a picture that cannot be connected is an error as a whole: the box is
    // shown, the start fails and its filters are removed, although the sound could have been
    // written.
    EXPECT_TRUE(FAILED(live.dvb->StartCapture(file.string().c_str(), false)));
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error Connect Pin");
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    EXPECT_FALSE(live.Has("File Writer"));
    EXPECT_FALSE(live.Has("CyberLink Multiplex"));
    EXPECT_TRUE(live.LiveTvRuns());
}

// The time shift says so and goes on: the buffer is written with what reaches the
// multiplexer, and stopping it brings live TV back.
TEST(DvbOutput, ATimeShiftWhoseVideoCannotReachTheMultiplexerGoesOnWithoutIt)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const ClassStandIn videoless = UseMultiplexerWithoutVideoInput();
    uit::ClearMessageBoxLog();
    const fs::path file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    // The same connection error as in the recording test above, with the same box, but here the
    // start succeeds and the capture state moves on to the time shift.
    EXPECT_TRUE(SUCCEEDED(live.dvb->StartTimeShift(file.string().c_str(), 0)));
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error Connect Pin");
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_TIMESHIFT);
    EXPECT_TRUE(live.Has("CyberLink Multiplex"));
    EXPECT_TRUE(live.Has("File Writer"));
    EXPECT_TRUE(live.Graph()->IsRunning());

    EXPECT_TRUE(SUCCEEDED(live.dvb->StopTimeShift()));
    EXPECT_EQ(live.Graph()->GetCaptureState(), CAPTURE_LIVE);
    EXPECT_FALSE(live.Has("CyberLink Multiplex"));
    EXPECT_TRUE(live.LiveTvRuns());
}

// ---- Snapshots ------------------------------------------------------------------------------

std::vector<BYTE> ReadFile(const fs::path& file)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // which the caller's size check catches before any byte is indexed.
    std::ifstream in(file, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST(DvbOutput, ASnapshotIsTheDecodersPictureBehindABitmapFileHeader)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const fs::path file = pravix::testing::TempDir("snap") / "Snap0001.bmp";
    ASSERT_EQ(live.dvb->CaptureImage(file.string().c_str()), S_OK);

    const auto bytes = ReadFile(file);
    // The file header takes 14 bytes and the bitmap header 40. More than 54 means that pixels
    // follow, and it makes the fixed offsets read below valid.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Puts four bytes together with the lowest first, as the bitmap format stores its numbers,
    // whatever the byte order of the machine.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    // The file header states the file's whole length at offset 2, zeros in the reserved bytes at
    // 6, and at 10 where the pixels begin, which is right behind both headers.
    EXPECT_EQ(u32(2), bytes.size());
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    ComPtr<IVideoSnapshot> snapshot;
    ASSERT_EQ(live.Graph()->GetVideoDecoder()->QueryInterface(IID_PPV_ARGS(&snapshot)), S_OK);
    LONG pictureBytes = 0;
    // With no buffer the decoder only reports how many bytes its picture needs, its own 40-byte
    // header included. The file adds just the 14 bytes in front: a 24-bit picture of 720 by 576
    // would be 1244200 bytes and its file 1244214.
    ASSERT_EQ(snapshot->GetCurrentImage(&pictureBytes, nullptr), S_OK);
    EXPECT_EQ(bytes.size(), std::size_t(pictureBytes) + 14);

    const auto identify = pravix::testing::RunTool("identify", {"-format", "%m %w %h", file.string()});
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    // Asks only that the output begins with BMP, since identify may add a version digit to the
    // format's name.
    EXPECT_EQ(identify.out.rfind("BMP", 0), 0u) << identify.out;
    EXPECT_NE(identify.out.find(" 720 576"), std::string::npos) << identify.out;

    // A path that cannot be written leaves no file behind.
    const fs::path bad = pravix::testing::TempDir("snap2") / "missing" / "x.bmp";
    EXPECT_TRUE(FAILED(live.dvb->CaptureImage(bad.string().c_str())));
    EXPECT_FALSE(fs::exists(bad));
}

// A bitmap header followed by pixelBytes of filler. The pixel count is given apart from the width
// and height, so that pictures can be made whose data does not fit what their header says.
std::vector<BYTE> PackedBitmap(LONG width, LONG height, WORD bits, std::size_t pixelBytes)
{
    BITMAPINFOHEADER header;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    std::vector<BYTE> picture(sizeof header + pixelBytes, 0x40);
    std::memcpy(picture.data(), &header, sizeof header);
    return picture;
}

struct PictureCase {
    const char* what;
    std::vector<BYTE> picture;
    bool accepted;
};

TEST(DvbSnapshot, TheDecodersPictureIsCheckedBeforeItIsWritten)
{
    // Starts from a picture that is accepted, 16 by 8 with 24 bits, and changes a single header
    // field, so a refusal can only be due to that field.
    auto bad = [](auto change) {
        std::vector<BYTE> p = PackedBitmap(16, 8, 24, 16 * 3 * 8);
        BITMAPINFOHEADER h;
        std::memcpy(&h, p.data(), sizeof h);
        change(h);
        std::memcpy(p.data(), &h, sizeof h);
        return p;
    };
    // Rows are rounded up to 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16, so two rows
    // need 32 and 30 are too few. A negative height means top-down and is accepted; a negative
    // width is not. The huge height guards the arithmetic: 48 bytes times 2^30 rows is a multiple
    // of 2^32, so a 32-bit product would be 0 and any data would seem enough.
    const PictureCase cases[] = {
        {"24-bit bottom-up", PackedBitmap(16, 8, 24, 16 * 3 * 8), true},
        {"32-bit top-down", PackedBitmap(16, -8, 32, 16 * 4 * 8), true},
        {"rows padded to 4 bytes", PackedBitmap(5, 2, 24, 16 * 2), true},
        {"rows missing", PackedBitmap(16, 8, 24, 16 * 3 * 7), false},
        {"unpadded rows", PackedBitmap(5, 2, 24, 15 * 2), false},
        {"header only", PackedBitmap(16, 8, 24, 0), false},
        {"short of a header", std::vector<BYTE>(20, 0), false},
        {"header size", bad([](BITMAPINFOHEADER& h) { h.biSize = 108; }), false},
        {"8 bits", bad([](BITMAPINFOHEADER& h) { h.biBitCount = 8; }), false},
        {"compressed", bad([](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; }), false},
        {"colour table", bad([](BITMAPINFOHEADER& h) { h.biClrUsed = 16; }), false},
        {"zero width", bad([](BITMAPINFOHEADER& h) { h.biWidth = 0; }), false},
        {"huge height", bad([](BITMAPINFOHEADER& h) { h.biHeight = 1 << 30; }), false},
        {"negative width", bad([](BITMAPINFOHEADER& h) { h.biWidth = -16; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dvb_snapshot::IsPackedBitmap(c.picture), c.accepted) << c.what;
    // The size is checked before a buffer is made from it. Zero, negative numbers and one byte
    // over the limit are refused, while a 32-bit picture of 720 by 576 with its header, 1658920
    // bytes, passes.
    EXPECT_FALSE(dvb_snapshot::PlausiblePictureSize(0));
    EXPECT_FALSE(dvb_snapshot::PlausiblePictureSize(-5));
    EXPECT_FALSE(dvb_snapshot::PlausiblePictureSize(dvb_snapshot::kMaxPictureBytes + 1));
    EXPECT_TRUE(dvb_snapshot::PlausiblePictureSize(720 * 576 * 4 + 40));

    const auto picture = PackedBitmap(16, 8, 24, 16 * 3 * 8);
    const auto file = dvb_snapshot::BitmapFile(picture);
    ASSERT_EQ(file.size(), picture.size() + 14);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The picture is 40 + 384 = 424 bytes and the file 438, stored from offset 2 as B6 01 00 00 in
    // hexadecimal.
    EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, int(file.size()));
    EXPECT_EQ(file[10], 54);
    // The picture follows byte for byte, its own header included; nothing is converted on the way
    // into the file.
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + 14));
}

// What the scripted decoder answers, and what must come of it. The file and the box are separate
// because a refusal can be silent.
struct DecoderAnswerCase {
    const char* what;
    SnapshotScript answer;
    bool written;
    bool box;  // "error when capture image"
};

// Takes the picture by value, so the caller's good picture stays unchanged and can be used for the
// next case.
std::vector<BYTE> WithHeader(std::vector<BYTE> picture, const std::function<void(BITMAPINFOHEADER&)>& change)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, picture.data(), sizeof h);
    change(h);
    std::memcpy(picture.data(), &h, sizeof h);
    return picture;
}

// By default the decoder reports the picture's true size. Passing reported makes it claim another
// one, and fetched is handed on to the script as it is.
SnapshotScript Answer(const std::vector<BYTE>& picture, LONG reported = -1, LONG fetched = -1)
{
    SnapshotScript s;
    s.reportedSize = reported >= 0 ? reported : static_cast<LONG>(picture.size());
    s.picture = picture;
    s.fetchedSize = fetched;
    return s;
}

TEST(DvbSnapshot, OnlyAPictureWithASoundBitmapHeaderBecomesAFile)
{
    PrepareProgram();
    UseProfile("demo");
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    // The graph takes the scripted decoder as its video decoder.
    const ClassStandIn decoder = UseScriptedVideoDecoder();
    CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
    graph->RemoveVideoDecoder();
    graph->RestoreVideoDecoder();

    const std::vector<BYTE> good = PackedBitmap(16, 8, 24, 16 * 3 * 8);
    SnapshotScript noSize;
    noSize.sizeResult = E_UNEXPECTED;
    SnapshotScript fetchFails = Answer(good);
    fetchFails.fetchResult = E_FAIL;
    // Two stages are told apart. When the size query fails or its answer is unusable (no size,
    // 0x7FFFFFFF, the 40 bytes of a bare header), the call fails without a box. Once a picture has
    // been asked for, any refusal shows one. The header with 4000 rows claims 192000 bytes of
    // pixels where 384 came, and the overlong fetch claims 4520 bytes for a buffer of 424.
    const DecoderAnswerCase cases[] = {
        {"a sound picture", Answer(good), true, false},
        {"8 bits per pixel", Answer(WithHeader(good, [](BITMAPINFOHEADER& h) { h.biBitCount = 8; })), false, true},
        {"compressed", Answer(WithHeader(good, [](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; })), false, true},
        {"rows missing", Answer(PackedBitmap(16, 8, 24, 16 * 3 * 6)), false, true},
        {"a header that claims more rows than came",
         Answer(WithHeader(good, [](BITMAPINFOHEADER& h) { h.biHeight = 4000; })), false, true},
        {"fetched size beyond the buffer", Answer(good, -1, static_cast<LONG>(good.size()) + 4096), false, true},
        {"no picture yet", noSize, false, false},
        {"implausible size", Answer(good, 0x7FFFFFFF), false, false},
        {"nothing but a header", Answer(std::vector<BYTE>(good.begin(), good.begin() + 40)), false, false},
        {"the fetch fails", fetchFails, false, true},
    };
    const fs::path folder = pravix::testing::TempDir("snaps");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script is shared with the decoder already in the graph, so assigning it changes the
        // next answer without rebuilding anything.
        Snapshot() = c.answer;
        uit::ClearMessageBoxLog();
        // A new name for each case, so that a file written by an earlier one cannot be taken for
        // this one's.
        const fs::path file = folder / ("Snap" + std::to_string(++n) + ".bmp");
        const HRESULT hr = dvb.CaptureImage(file.string().c_str());
        EXPECT_EQ(SUCCEEDED(hr), c.written);
        EXPECT_EQ(fs::exists(file), c.written);
        if (c.written) {
            EXPECT_EQ(fs::file_size(file), good.size() + 14);
        }
        const auto boxes = uit::ShownMessageBoxes();
        EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box && !boxes.empty()) {
            EXPECT_EQ(boxes[0].text, "error when capture image");
        }
    }
}

// ---- Audio chain, volume, position, OSD -------------------------------------------------------

TEST(DvbOutput, SwitchingToAc3AndBackMovesTheAudioTeeBetweenThePins)
{
    // Built by hand and not with Demo because the test needs a service that also carries AC-3
    // sound, which the check on pids.ac3 below makes certain.
    LiveEngine live("demo", DVB_Terrestrial, TerrestrialRow(522000), "demo/demo-t522.ts", "Pravix Sport");
    ASSERT_TRUE(live.LiveTvRuns());
    ASSERT_NE(live.pids.ac3, 0);
    ComPtr<IBaseFilter> demux = FilterNamed(live.Graph(), "Demux");
    // The demultiplexer has one output for each kind of sound, and the audio tee hangs on one of
    // them at a time. Both pins are kept, so that each switch can be checked on the side left as
    // well as on the side joined.
    ComPtr<IPin> mpegAudio = PinNamed(demux, "Audio");
    ComPtr<IPin> ac3 = PinNamed(demux, "AC3");

    ASSERT_EQ(live.dvb->SwitchAudioDecoder(true, live.pids.ac3), S_OK);
    EXPECT_FALSE(PinConnected(mpegAudio));
    EXPECT_TRUE(CBDAFilterGraph::FilterNameEquals(PeerFilter(ac3), u"InfTeeAudio"));
    ComPtr<IBaseFilter> decoder = FilterNamed(live.Graph(), "CyberLink DTV Audio Decoder");
    ASSERT_TRUE(decoder);
    AM_MEDIA_TYPE type{};
    // Shows that the decoder was really connected anew with the AC-3 type; the tee having moved
    // would not prove it. The call fills type with a format block that the caller owns, hence
    // FreeMediaType.
    ASSERT_EQ(CBDAFilterGraph::GetInPin(decoder, 0)->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_DOLBY_AC3);
    FreeMediaType(type);
    ComPtr<IBaseFilter> renderer;
    EXPECT_EQ(CBDAFilterGraph::FindAudioPin(live.Graph()->GetGraphBuilder(), &renderer), S_OK);
    EXPECT_TRUE(live.Graph()->IsRunning());

    // Back to MPEG audio (the call reports E_FAIL by design; the main window remaps).
    EXPECT_EQ(live.dvb->SwitchAudioDecoder(false, 0), E_FAIL);
    EXPECT_FALSE(PinConnected(ac3));
    EXPECT_TRUE(CBDAFilterGraph::FilterNameEquals(PeerFilter(mpegAudio), u"InfTeeAudio"));
    // The switch back only rebuilds the connections. The test then maps the stream's pids again,
    // as the main window would, before it expects live TV.
    EXPECT_EQ(live.dvb->SetPids(live.pids.video, live.pids.audio), 0);
    EXPECT_TRUE(live.LiveTvRuns());
}

TEST(DvbOutput, VolumeAndPositionGoThroughTheGraph)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // Levels are hundredths of a decibel from -10000 to 0, so this is -25 dB, and the 5000 tried
    // below lies outside the range. The level is read from the graph's IBasicAudio as well, to
    // show that it was applied and not just stored.
    ASSERT_EQ(live.dvb->SetVolume(-2500), S_OK);
    EXPECT_EQ(live.Graph()->GetVolume(), -2500);
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(live.Graph()->GetGraphBuilder()->QueryInterface(IID_PPV_ARGS(&audio)), S_OK);
    LONG volume = 0;
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, -2500);
    EXPECT_TRUE(FAILED(live.dvb->SetVolume(5000)));
    EXPECT_EQ(live.Graph()->GetVolume(), -2500) << "a refused level is not remembered";
    LONGLONG position = -1;
    EXPECT_EQ(live.dvb->GetCurrentPosition(&position), S_OK);
    EXPECT_GE(position, 0);
}

TEST(DvbOutput, TheOsdBitmapIsMixedOverThePictureWithWhiteTransparent)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    QImage osd(200, 40, QImage::Format_RGB32);
    osd.fill(Qt::white);
    // The left half is red and the right half stays white, so one bitmap tests both the covering
    // and the transparent colour.
    QPainter(&osd).fillRect(QRect(0, 0, 100, 40), QColor(255, 0, 0));
    HBITMAP bitmap = platform::ui::BitmapFromImage(osd);
    HDC dc = platform::ui::CreateCompatibleDC(nullptr);
    platform::ui::SelectObject(dc, bitmap);
    // First the part of the bitmap in pixels, then the target's left, top, right and bottom as
    // fractions of the picture. On 720 by 576 that is about 72 to 360 across and 58 to 115 down,
    // with the red half ending at 216.
    ASSERT_EQ(live.dvb->SetOsdBitmap(dc, 0, 0, 200, 40, 0.1f, 0.1f, 0.5f, 0.2f), S_OK);

    ComPtr<IVMRMixerBitmap> mixer;
    ASSERT_EQ(live.Graph()->GetVideoRenderer()->QueryInterface(IID_PPV_ARGS(&mixer)), S_OK);
    VMRALPHABITMAP params;
    ASSERT_EQ(mixer->GetAlphaBitmapParameters(&params), S_OK);
    EXPECT_EQ(params.dwFlags, VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY);
    EXPECT_EQ(params.clrSrcKey, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(params.fAlpha, 1.0f);
    EXPECT_FLOAT_EQ(params.rDest.left, 0.1f);
    EXPECT_FLOAT_EQ(params.rDest.right, 0.5f);

    // Red where the bitmap is red; the white half lets the picture through: most of it is
    // the picture, not white (the picture has white in it, the key colour covers all).
    const QPoint red(int(720 * 0.2), int(576 * 0.15));
    // Lies inside the white half with a margin on each side: from 223 to 351 across and 63 to 108
    // down. Blurring where the bitmap is scaled then does not reach the count.
    const QRect keyedHalf(int(720 * 0.31), int(576 * 0.11), int(720 * 0.18), int(576 * 0.08));
    // The share of nearly white pixels in that area, from 0 to 1. If the key colour were drawn, it
    // would be close to 1.
    auto whiteShare = [&](const QImage& shot) {
        int white = 0;
        for (int y = keyedHalf.top(); y <= keyedHalf.bottom(); ++y)
            for (int x = keyedHalf.left(); x <= keyedHalf.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
            }
        return double(white) / (keyedHalf.width() * keyedHalf.height());
    };
    // Kept outside the wait so that the grab which showed red is the one whose white half is
    // judged; a new grab could be of another moment.
    QImage shot;
    EXPECT_TRUE(pravix::testing::WaitUntil([&] {
        shot = live.window.Grab();
        const QColor c = shot.pixelColor(red);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }, 10000));
    EXPECT_LT(whiteShare(shot), 0.5) << "the white half of the bitmap covers the picture";

    ASSERT_EQ(live.dvb->ClearOsdBitmap(), S_OK);
    ASSERT_EQ(mixer->GetAlphaBitmapParameters(&params), S_OK);
    // Only this bit is tested, because clearing may leave other flags as they were.
    EXPECT_TRUE(params.dwFlags & VMRBITMAP_DISABLE);
    // The context goes first: a bitmap still selected into one cannot be deleted.
    platform::ui::DeleteDC(dc);
    platform::ui::DeleteObject(bitmap);
}

// ---- Halting ---------------------------------------------------------------------------------

// A filter whose state never settles; it notes how long it was asked to wait.
class NeverSettles final : public CBaseFilter {
public:
    NeverSettles() : CBaseFilter("Never settles", &lock_, GUID_NULL) {}
    // Without pins it is connected to nothing and takes no part in the streaming; it affects the
    // graph only through the state it reports.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override
    {
        // Returns at once instead of waiting for the time given, so the test stays quick however
        // long the graph is ready to wait.
        timeouts.push_back(timeoutMs);
        *state = m_State;
        // This is a success code, so a caller that only checks for failure would take the filter
        // for settled.
        return VFW_S_STATE_INTERMEDIATE;
    }
    std::vector<DWORD> timeouts;

private:
    CCritSec lock_;
};

TEST(DvbOutput, HaltingAGraphThatNeverSettlesDoesNotWaitForEver)
{
    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    // The plain pointer is kept to read the timeouts later. It stays valid because the ComPtr
    // below holds a reference to the end of the test.
    auto* sticky = new NeverSettles();
    ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(sticky));
    ASSERT_EQ(live.Graph()->GetGraphBuilder()->AddFilter(filter, u"Never settles"), S_OK);
    ASSERT_EQ(live.dvb->RunGraph(false), S_OK);
    EXPECT_FALSE(live.Graph()->IsRunning());
    // Without this the loop below would pass with nothing to check if the graph never asked the
    // filter for its state.
    ASSERT_FALSE(sticky->timeouts.empty());
    for (DWORD t : sticky->timeouts)
        EXPECT_NE(t, INFINITE);
    EXPECT_TRUE(pravix::testing::DebugLogged("the graph did not settle in time"));
}

// ---- The other systems ----------------------------------------------------------------------

TEST(DvbOutput, SatelliteAndCableShowTheirPictures)
{
    {
        // Each system has its own block, so the first engine is gone before the second is built:
        // both would use the same static graph pointer.
        LiveEngine live("dvbs", DVB_Satellite, SatelliteRow(11953000, BDA_POLARISATION_LINEAR_H, 0),
                        "muxes/sat-a-h11953.ts", "Sat A H 11953");
        EXPECT_TRUE(pravix::testing::WaitUntil([&] { return live.dvb->IsSignalLocked(); }, 10000));
        EXPECT_TRUE(live.LiveTvRuns());
    }
    {
        LiveEngine live("dvbc", DVB_Cable, CableRow(394000), "muxes/cable-c394.ts", "Cable 394");
        EXPECT_TRUE(pravix::testing::WaitUntil([&] { return live.dvb->IsSignalLocked(); }, 10000));
        EXPECT_TRUE(live.LiveTvRuns());
    }
}

TEST(DvbOutput, WithoutTheWindowlessRendererTheGraphsVideoWindowIsOwnedByOurs)
{
    PrepareProgram();
    // The simulated machine reports an older Windows before the facade is built, and the graph
    // then does without the windowless renderer. The picture is placed through IVideoWindow
    // instead, where belonging to our window is expressed by the owner handle.
    UseProfile("demo", [](Json& p) {
        p["platform"]["os"] = {{"platformId", 1}, {"major", 4}, {"minor", 90}, {"build", 3000}, {"servicePack", ""}};
    });
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    ASSERT_EQ(dvb.UpdateVideoWindow(), 0);
    ComPtr<IVideoWindow> videoWindow;
    ASSERT_EQ(CPhilipsDVB::m_pFilterGraph->GetGraphBuilder()->QueryInterface(IID_PPV_ARGS(&videoWindow)), S_OK);
    OAHWND owner = 0;
    videoWindow->get_Owner(&owner);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(window.m_hWnd));
    // Hiding gives up the ownership and showing takes it again, so a hidden picture is no longer
    // tied to our window.
    dvb.ShowVideoWindow(false);
    videoWindow->get_Owner(&owner);
    EXPECT_EQ(owner, 0);
    dvb.ShowVideoWindow(true);
    videoWindow->get_Owner(&owner);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(window.m_hWnd));
    EXPECT_EQ(dvb.SetOsdBitmap(nullptr, 0, 0, 1, 1, 0, 0, 1, 1), E_FAIL) << "no mixer bitmap without the renderer";
}

// ---- A long recording (PRAVIX_LONG_TESTS=1 runs it) -------------------------------------------

// A recording of several minutes (PRAVIX_LONG_RECORDING_SECONDS, 300 unless set) is as long
// as it ran, by ffprobe: nothing of the broadcast goes missing on the way from the front
// end through the multiplexer to the file, and the file's clock agrees with the pictures it
// holds. The few tenths of a second the graph takes to start and stop are allowed for.
TEST(DvbLongRecording, ARecordingOfSeveralMinutesIsAsLongAsItRan)
{
    const char* enabled = std::getenv("PRAVIX_LONG_TESTS");
    if (!enabled || std::string(enabled) != "1")
        GTEST_SKIP() << "a long test: PRAVIX_LONG_TESTS=1 runs it";
    constexpr int kDefaultSeconds = 300;
    constexpr int kLeastSeconds = 60;
    const char* asked = std::getenv("PRAVIX_LONG_RECORDING_SECONDS");
    // Text that is not a number reads as 0 and is raised to 60, as is any shorter time: over a few
    // seconds the start and stop allowance would hide a loss.
    const int seconds = asked ? std::max(kLeastSeconds, std::atoi(asked)) : kDefaultSeconds;
    constexpr double kStartAndStopSeconds = 1.5;
    constexpr double kDriftAllowed = 0.001;  // a per mille; a front end or recorder a per cent off shows
    constexpr int kStalledMs = 20000;

    auto live = LiveEngine::Demo();
    ASSERT_TRUE(live.LiveTvRuns());
    const fs::path file = pravix::testing::TempDir("long") / "long.mpg";
    ASSERT_TRUE(SUCCEEDED(live.dvb->StartCapture(file.string().c_str(), false)));
    auto& clock = platform::CurrentClock();
    // The steady clock cannot be set, so an adjustment of the system time during these minutes
    // does not change the measured length.
    const auto started = clock.Steady();
    // The recording runs while the file keeps growing; one that stops growing ends the test.
    std::uintmax_t size = 0;
    // Each round waits until the file is larger than at the last look. The last round may run past
    // the time asked for, which is why the length is measured afterwards and not taken from
    // seconds.
    while (clock.Steady() - started < std::chrono::seconds(seconds)) {
        const bool grew = pravix::testing::WaitUntil(
            [&] {
                std::error_code ec;
                const std::uintmax_t now = fs::file_size(file, ec);
                return !ec && now > size;
            },
            kStalledMs);
        ASSERT_TRUE(grew) << "the recording stopped growing at " << size << " bytes";
        std::error_code ec;
        size = fs::file_size(file, ec);
    }
    // Read before StopCapture, so the time needed to take the recording apart is not counted as
    // time recorded.
    const auto stopped = clock.Steady();
    ASSERT_TRUE(SUCCEEDED(live.dvb->StopCapture(false)));
    const double ran = std::chrono::duration<double>(stopped - started).count();

    const Json probe = Probe(file);
    const double duration = std::stod(probe["format"].value("duration", "0"));
    const double pictures = pravix::testing::VideoSecondsByFrames(file);
    std::printf("long recording: ran %.3f s, ffprobe %.3f s, pictures %.3f s, %ju bytes\n", ran, duration, pictures,
                fs::file_size(file));
    EXPECT_NEAR(duration, pictures, 0.5) << "the file's clock and its pictures agree";
    // For 300 s the file may be 1.8 s short: 1.5 s for start and stop and 0.3 s of drift. Upwards
    // only the 1.5 s are allowed, so a file cannot make up for lost pictures with a clock that
    // runs ahead.
    EXPECT_GE(duration, ran - kStartAndStopSeconds - ran * kDriftAllowed) << "part of the broadcast is missing";
    EXPECT_LE(duration, ran + kStartAndStopSeconds) << "the file claims more than was broadcast";
}

}  // namespace
