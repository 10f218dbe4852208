// The capture server's PlayBack object through its class id, as the main window uses it:
// its slot order; finished recordings of both codec sets played in file mode and
// as time-shift files (pictures in the video window, durations and positions against
// ffprobe's); the play, pause and stop states; a time-shift file that a recording graph is
// still writing, followed, seeked and clamped; damaged and missing files; sound, rate, frame
// steps and the video window; and the analog capture's own time-shift buffer played back.
#include "tests/capture/CaptureTestKit.h"
#include "tests/platform/outside/CaptureKit.h"

#include "platform/com/AutomationServer.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/machine/Machine.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/outside/filters/TimeShiftSourceFilter.h"
#include "platform/ui/Gdi.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

using namespace capture_test;
namespace outside = outside_test;

namespace {

// DirectShow counts media time in units of 100 nanoseconds, so 2 * kSecond is 20,000,000 units.
constexpr LONGLONG kSecond = 10'000'000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The number is the one SetCodecSet writes to the registry, so a recording and the player that
// opens it can be given the same set.
const outside::CodecSet& RecordingSet(DWORD codec)
{
    return codec == 0 ? outside::HtSet() : outside::CyberLinkSet();
}

// `seconds` of generated pictures and tone recorded by a codec set's chain, finished with the
// program end code.
void Record(const fs::path& file, DWORD codec, double seconds, bool withVideo = true)
{
    // The chain has to run before samples are pushed, and the streams have to be ended before the
    // completion event can come. Stopping only after that event leaves a finished file. withVideo
    // goes to both Connect and EndStreams, so that the streams ended are the ones connected.
    outside::CaptureChain chain(RecordingSet(codec), file);
    ASSERT_TRUE(chain.Connect(withVideo));
    ASSERT_EQ(chain.graph.Run(), S_OK);
    chain.Push(seconds);
    chain.EndStreams(withVideo);
    ASSERT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
    chain.graph.Stop();
}

// The servers registered as the installer does, on the demo board, with codec set `codec`.
void Install(DWORD codec)
{
    // Tests that loop over codec sets call this on every pass, before they record or make a
    // player, so nothing is left over from the set of the pass before.
    InstallAndUseProfile("demo");
    outside::RegisterOutsideServer();
    SetCodecSet(codec);
}

BSTR Name(const fs::path& file)
{
    return SysAllocStringUtf8(file.string());
}

double Seconds(LONGLONG units)
{
    return double(units) / kSecond;
}

// A PlayBack object with the main window's video window to play in.
struct Player {
    // Members are destroyed in reverse order, so the playback object is released while the window
    // it draws in still exists.
    VideoWindows windows;
    ComPtr<IPlayBack> playback;

    Player() { EXPECT_EQ(playback.CoCreateInstance(CLSID_PlayBack, nullptr, CLSCTX_INPROC_SERVER), S_OK); }
    HRESULT Open(const fs::path& file, LONG timeShift) { return playback->PlayBackFile(Name(file), windows.Video(), timeShift); }
    // The playback graph (registered in the running object table while a file is open).
    ComPtr<IGraphBuilder> Graph() { return RegisteredGraph(); }
    OAFilterState GraphState()
    {
        // The state is read from the graph itself and not from the player, which makes it an
        // independent check. GetState waits up to five seconds for a pending change to finish.
        // Without a graph the result stays -1, which matches none of the DirectShow states.
        OAFilterState state = -1;
        if (auto graph = Graph())
            graph.As<IMediaControl>()->GetState(5000, &state);
        return state;
    }
    LONGLONG Position()
    {
        // -1 remains when the player has no position to give. It also satisfies a wait for a small
        // position, so such waits are meant for an open player.
        LONGLONG position = -1;
        playback->GetPositions(&position, nullptr);
        return position;
    }
    bool FramesFlow(std::uint64_t more = 5)
    {
        // Counting starts at the call, so pictures shown earlier do not help: with 40 presented
        // and more at 5, the wait ends at 45.
        const auto before = windows.FramesPresented();
        return WaitUntil([&] { return windows.FramesPresented() >= before + more; });
    }
};

// The vtable slot of a virtual method, as the Itanium C++ ABI encodes it in a pointer to
// member (the byte offset in the vtable, plus one).
template <class Method>
std::ptrdiff_t SlotOf(Method method)
{
    // A pointer to member cannot be cast to an integer, so its first word is copied out. With
    // 8-byte pointers, slot 7 lies at byte offset 56, is stored as 57, and (57 - 1) / 8 gives 7
    // again. The method has to be virtual, since otherwise the word is a code address.
    std::uintptr_t raw = 0;
    static_assert(sizeof(method) >= sizeof(raw));
    std::memcpy(&raw, &method, sizeof raw);
    return static_cast<std::ptrdiff_t>((raw - 1) / sizeof(void*));
}

}  // namespace

// ---- Registration and slots ------------------------------------------------------------------

TEST(PlayBackServer, IPlayBackMethodsSitInTheirTypeLibrarySlots)
{
    // Slot = 6 + DISPID, DISPIDs 1 to 30.
    const std::ptrdiff_t slots[] = {
        SlotOf(&IPlayBack::PlayBackFile),     SlotOf(&IPlayBack::Close),           SlotOf(&IPlayBack::MoveVideoWindow),
        SlotOf(&IPlayBack::IsMute),           SlotOf(&IPlayBack::IsFullscreen),    SlotOf(&IPlayBack::IsAudioOnly),
        SlotOf(&IPlayBack::GetVideoSize),     SlotOf(&IPlayBack::HandleGraphEvent), SlotOf(&IPlayBack::SetMessageDrain),
        SlotOf(&IPlayBack::GetMessageDrain),  SlotOf(&IPlayBack::ToggleFullScreen), SlotOf(&IPlayBack::StepFrames),
        SlotOf(&IPlayBack::StepOneFrame),     SlotOf(&IPlayBack::AdjustRate),      SlotOf(&IPlayBack::SetRate),
        SlotOf(&IPlayBack::GetRate),          SlotOf(&IPlayBack::SetPositions),    SlotOf(&IPlayBack::GetPositions),
        SlotOf(&IPlayBack::GetDuration),      SlotOf(&IPlayBack::Stop),            SlotOf(&IPlayBack::Pause),
        SlotOf(&IPlayBack::Play),             SlotOf(&IPlayBack::SetVolume),       SlotOf(&IPlayBack::GetVolume),
        SlotOf(&IPlayBack::ToggleMute),       SlotOf(&IPlayBack::GetAvailableSeek), SlotOf(&IPlayBack::SetWindowForeground),
        SlotOf(&IPlayBack::put_Top),          SlotOf(&IPlayBack::DrawDCToVMR),     SlotOf(&IPlayBack::ClearVMR),
    };
    // The array is in DISPID order, and the seven slots 0 to 6 belong to IUnknown and IDispatch.
    // Index 0 is therefore DISPID 1 in slot 7. Moving, adding or removing a virtual method in the
    // interface shifts the slots behind it and fails here.
    for (std::size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], std::ptrdiff_t(7 + i)) << "DISPID " << i + 1;
    // Invoke is the last method of IDispatch, which confirms where the interface's own methods
    // begin.
    EXPECT_EQ(SlotOf(&IDispatch::Invoke), 6);
}

// ---- Finished recordings ---------------------------------------------------------------------

TEST(PlayBackServer, AFinishedRecordingOfEachCodecSetPlaysToItsEndAndStartsAgain)
{
    // Both opening modes are tried with both codec sets, because the way a time-shift file reports
    // its length depends on the set, as the checks below show.
    struct Case {
        const char* name;
        DWORD codec;
        LONG timeShift;
    } cases[] = {
        {"HT set, file", 0, 0},
        {"HT set, time-shift file", 0, 1},
        {"CyberLink set, file", 1, 0},
        {"CyberLink set, time-shift file", 1, 1},
    };
    ComThread com;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.codec);
        const auto file = pravix::testing::TempDir("finished") / "01.mpg";
        Record(file, c.codec, 3.0);
        // ffprobe measures the file independently of the player, so size and duration are compared
        // with a value the server had no part in.
        const auto probe = outside::ProbeFile(file);
        ASSERT_TRUE(probe.First("video"));
        const double probed = probe.duration;

        Player p;
        ASSERT_EQ(p.Open(file, c.timeShift), S_OK);
        ASSERT_TRUE(p.Graph());
        LONG audioOnly = -1;
        EXPECT_EQ(p.playback->IsAudioOnly(&audioOnly), S_OK);
        EXPECT_EQ(audioOnly, 0);
        LONG width = 0, height = 0;
        EXPECT_EQ(p.playback->GetVideoSize(&width, &height), S_OK);
        EXPECT_EQ(width, probe.First("video")->width);
        EXPECT_EQ(height, probe.First("video")->height);

        LONGLONG duration = -1;
        ASSERT_EQ(p.playback->GetDuration(&duration), S_OK);
        LONGLONG earliest = -1, latest = -1;
        ASSERT_EQ(p.playback->GetAvailableSeek(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, 0);
        if (c.timeShift && c.codec == 0) {
            // The HT source counts whole seconds.
            EXPECT_EQ(duration % kSecond, 0);
            // Whole seconds and a tolerance of one second leave three answers: for a probed 3.04 s
            // the floor is 3, and 2, 3 or 4 s pass.
            EXPECT_NEAR(Seconds(duration), std::floor(probed), 1.0);
            EXPECT_EQ(latest, duration);
        } else {
            EXPECT_NEAR(Seconds(duration), probed, 0.1) << "ffprobe says " << probed;
            EXPECT_NEAR(Seconds(latest), probed, 0.1);
        }

        // DirectShow may answer S_FALSE while filters are still getting ready to run, so success
        // is tested here and not S_OK.
        ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
        EXPECT_TRUE(p.FramesFlow(20)) << "the pictures reach the video window";
        // To the end: the position reaches what ffprobe measures, and stays there.
        ASSERT_TRUE(WaitUntil([&] { return Seconds(p.Position()) > probed - 0.3; }));
        LONGLONG position = 0, stop = 0;
        ASSERT_EQ(p.playback->GetPositions(&position, &stop), S_OK);
        // The clock must not run on past the last picture. The margin of 0.2 s covers the
        // difference between the player's count and ffprobe's.
        EXPECT_LE(Seconds(position), probed + 0.2);
        // The end's event starts the file again from its beginning.
        ASSERT_TRUE(WaitUntil([&] {
            // The poll itself lets the player handle its events, because the end's event may
            // arrive only after the position has come near the end.
            p.playback->HandleGraphEvent();
            // The wait above saw the position within 0.3 s of the end of a three-second file, so a
            // value below one second means that it started over.
            return p.Position() < kSecond;
        }));
        EXPECT_TRUE(p.FramesFlow(20)) << "and it plays again";
        EXPECT_EQ(p.playback->Close(), S_OK);
        // Graph looks for any registered filter graph, so this holds only because no other graph
        // is alive in this test.
        EXPECT_FALSE(p.Graph()) << "a closed player has no graph";
    }
}

TEST(PlayBackServer, PlayPauseAndStopMoveThroughTheirStates)
{
    ComThread com;
    Install(1);
    const auto file = pravix::testing::TempDir("states") / "01.mpg";
    Record(file, 1, 4.0);
    Player p;

    // Closed: nothing to play, pause or stop.
    EXPECT_EQ(p.playback->Play(), E_FAIL);
    // Closed and stopped are different states: Pause fails here but starts a player that has a
    // file open, as the first step below shows.
    EXPECT_EQ(p.playback->Pause(), E_FAIL);
    EXPECT_EQ(p.playback->Stop(), E_FAIL);
    EXPECT_EQ(p.playback->Close(), E_FAIL);

    ASSERT_EQ(p.Open(file, 0), S_OK);
    EXPECT_EQ(p.GraphState(), State_Stopped);
    EXPECT_EQ(p.playback->Stop(), E_FAIL) << "a stopped player does not stop";
    // Each step starts from the state the one before it left, so the order of the table is part of
    // the test. Pause is a toggle, and on a stopped player it acts like Play.
    struct Step {
        const char* what;
        std::function<HRESULT()> call;
        OAFilterState state;
    } steps[] = {
        {"Pause on a stopped player runs it", [&] { return p.playback->Pause(); }, State_Running},
        {"Pause on a running one pauses it", [&] { return p.playback->Pause(); }, State_Paused},
        {"Pause on a paused one runs it again", [&] { return p.playback->Pause(); }, State_Running},
        {"Stop leaves it paused at the start", [&] { return p.playback->Stop(); }, State_Paused},
        {"Play runs it", [&] { return p.playback->Play(); }, State_Running},
        {"Play on a running one is refused", [&] { return SUCCEEDED(p.playback->Play()) ? S_OK : E_FAIL; }, State_Running},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const HRESULT hr = s.call();
        // The texts of the table steer the checks: "refused" anywhere in a text expects E_FAIL,
        // and a text that begins with "Stop" also gets the checks of position and picture below.
        // Rewording an entry can switch its checks off.
        if (std::string(s.what).find("refused") != std::string::npos)
            EXPECT_EQ(hr, E_FAIL);
        else
            EXPECT_TRUE(SUCCEEDED(hr)) << hr;
        EXPECT_EQ(p.GraphState(), s.state);
        if (s.state == State_Running) {
            EXPECT_TRUE(p.FramesFlow());
        }
        if (std::string(s.what).find("Stop") == 0) {
            // The limit is a tenth of a second, 1,000,000 units, which a player still standing at
            // its old place would normally exceed.
            EXPECT_LT(p.Position(), kSecond / 10) << "back at the start";
            EXPECT_GT(p.windows.FramesPresented(), 0u) << "the first picture stays";
        }
    }
    // Pausing keeps the position.
    ASSERT_TRUE(WaitUntil([&] { return p.Position() > kSecond; }));
    // The last step left the player running, so this Pause pauses and the next one resumes.
    // Waiting for more than a second first keeps a restart from the beginning apart from going on
    // in place.
    ASSERT_TRUE(SUCCEEDED(p.playback->Pause()));
    const LONGLONG paused = p.Position();
    const auto pictures = p.windows.FramesPresented();
    ASSERT_TRUE(SUCCEEDED(p.playback->Pause()));
    EXPECT_NEAR(Seconds(p.Position()), Seconds(paused), 0.5) << "it goes on where it paused";
    EXPECT_TRUE(p.FramesFlow());
    EXPECT_GT(p.windows.FramesPresented(), pictures);

    EXPECT_EQ(p.playback->Close(), S_OK);
    EXPECT_EQ(p.playback->Close(), E_FAIL) << "closed already";
    EXPECT_EQ(p.playback->Play(), E_FAIL);
    // The same object opens again.
    ASSERT_EQ(p.Open(file, 0), S_OK);
    ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
    EXPECT_TRUE(p.FramesFlow());
}

// ---- A growing time-shift file ----------------------------------------------------------------

TEST(PlayBackServer, AGrowingTimeShiftFileIsFollowedAndSeekedWithinWhatWasWritten)
{
    ComThread com;
    for (const DWORD codec : {0u, 1u}) {
        SCOPED_TRACE(codec == 0 ? "HT set" : "CyberLink set");
        Install(codec);
        const auto file = pravix::testing::TempDir("growing") / "TimeShift.mpg";
        // The writer stays connected and running while the player reads the same file. It is
        // declared before the player, so it also outlives it.
        outside::CaptureChain writer(RecordingSet(codec), file);
        ASSERT_TRUE(writer.Connect());
        ASSERT_EQ(writer.graph.Run(), S_OK);
        // Some seconds have to be in the file before the player opens it, since there must be
        // streams to find.
        writer.Push(4.0);

        Player p;
        ASSERT_EQ(p.Open(file, 1), S_OK);
        ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
        EXPECT_TRUE(p.FramesFlow(10));
        LONGLONG first = 0;
        ASSERT_EQ(p.playback->GetDuration(&first), S_OK);
        EXPECT_GE(Seconds(first), 2.0) << "what the writer has flushed of four seconds";

        // The duration grows with the file.
        writer.Push(3.0);
        LONGLONG grown = 0;
        // Three seconds were pushed but only two have to show, which leaves one for data the
        // writer still holds and for rounding to whole seconds. From a first duration of 3 s the
        // wait ends at 5 s.
        ASSERT_TRUE(WaitUntil([&] { return SUCCEEDED(p.playback->GetDuration(&grown)) && grown >= first + 2 * kSecond; }));
        if (codec == 0) {
            EXPECT_EQ(grown % kSecond, 0) << "whole seconds";
        }
        LONGLONG earliest = -1, latest = -1;
        ASSERT_EQ(p.playback->GetAvailableSeek(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, 0);
        // The two values come from separate calls, and the latest position may lie up to a second
        // below the duration.
        EXPECT_GE(latest, grown - kSecond);

        // Seeks inside what was written.
        LONGLONG at = 2 * kSecond;
        LONGLONG stop = latest;
        // Both arguments go in and come out: the position is replaced by the one really used,
        // which is how the tests below see the clamping.
        ASSERT_EQ(p.playback->SetPositions(&at, &stop), S_OK);
        EXPECT_EQ(at, 2 * kSecond) << "a position inside the file is kept";
        ASSERT_TRUE(WaitUntil([&] { return p.Position() >= 2 * kSecond; }));
        // The wait ends at 2 s or later, so the upper limit leaves 1.5 s of playing time before
        // this check. A player that ignored the seek and ran on would be further along.
        EXPECT_LT(Seconds(p.Position()), 3.5) << "it plays from the second asked for";
        EXPECT_TRUE(p.FramesFlow(10));

        // A seek past what was written goes a second before the latest position there is, and
        // the position is written back; the player's clock then stays with its pictures.
        LONGLONG past = 99 * kSecond;
        ASSERT_EQ(p.playback->SetPositions(&past, &stop), S_OK);
        LONGLONG now = 0;
        // The limit is asked for again after the seek because the file may have grown meanwhile.
        // The lower bound below uses the older value and the upper bound this newer one. If both
        // are 6 s, the position written back must lie between 4 and 5 s.
        ASSERT_EQ(p.playback->GetAvailableSeek(&earliest, &now), S_OK);
        if (codec == 0) {
            EXPECT_EQ(past % kSecond, 0) << "the HT set's whole seconds";
        }
        EXPECT_GE(past, latest - 2 * kSecond);
        EXPECT_LE(past, now - kSecond) << "a second before the latest position, not beyond";
        // The player was running, so this pauses it. The position read next shows that the clock
        // did not jump to the 99 s asked for.
        ASSERT_TRUE(SUCCEEDED(p.playback->Pause()));
        const LONGLONG paused = p.Position();
        EXPECT_LE(paused, now + kSecond);
        writer.Push(2.0);
        LONGLONG more = 0;
        // The wait proves that the file really grew by more than a second during the pause.
        // Without it, an unchanged position would say nothing.
        ASSERT_TRUE(WaitUntil([&] { return SUCCEEDED(p.playback->GetDuration(&more)) && more > now + kSecond; }));
        EXPECT_EQ(p.Position(), paused) << "a paused player stays where it is while the file grows";
        // The second Pause resumes playback.
        ASSERT_TRUE(SUCCEEDED(p.playback->Pause()));
        // Past the stop the seek used, the graph plays on into what is written next.
        ASSERT_TRUE(WaitUntil([&] { return p.Position() > past + kSecond; })) << Seconds(p.Position());
        EXPECT_TRUE(p.FramesFlow(10));
        LONGLONG before = -5 * kSecond;
        ASSERT_EQ(p.playback->SetPositions(&before, &stop), S_OK);
        EXPECT_EQ(before, 0) << "a position before the start goes to the earliest";
        // Only the seek can bring the position below 2 s. The first duration was at least 2 s, so
        // grown is at least 4, latest at least 3 and past at least 1, and the wait before the seek
        // saw the position more than a second beyond past.
        ASSERT_TRUE(WaitUntil([&] { return p.Position() < 2 * kSecond; }));
        // No end while the file is written.
        LONG code = 0;
        // With a timeout of 0 WaitForCompletion does not wait, and E_ABORT means that the graph
        // has not completed.
        EXPECT_EQ(p.Graph().As<IMediaEvent>()->WaitForCompletion(0, &code), E_ABORT);

        // The recording ends: the file ends and so does the playback.
        writer.Push(1.0);
        // The recording is finished while the player still has the file open, so Close has to work
        // on a file whose writer has already gone.
        writer.EndStreams();
        ASSERT_TRUE(writer.graph.WaitForEvent(EC_COMPLETE));
        writer.graph.Stop();
        EXPECT_EQ(p.playback->Close(), S_OK);
    }
}

TEST(PlayBackServer, ReopeningAPlayerKeepsTheModeItIsOpenedIn)
{
    ComThread com;
    Install(0);
    const auto file = pravix::testing::TempDir("reopen") / "TimeShift.mpg";
    Record(file, 0, 3.0);
    Player p;
    ASSERT_EQ(p.Open(file, 1), S_OK);
    // Opened again while open: the old graph goes, the new one is a time-shift graph again.
    ASSERT_EQ(p.Open(file, 1), S_OK);
    // The name of the source filter tells the modes apart: it is in the graph of a time-shift open
    // and not in that of a file open.
    EXPECT_TRUE(HasFilter(p.Graph(), "Time Shift")) << "the time-shift graph";
    LONGLONG past = 30 * kSecond;
    LONGLONG stop = 0;
    ASSERT_EQ(p.playback->SetPositions(&past, &stop), S_OK);
    // For this recording of three seconds the source counts two whole seconds, as the duration
    // below confirms. A seek to 30 s is therefore cut to 2 - 1 = 1 s.
    EXPECT_EQ(past, 1 * kSecond) << "time-shift seeks stay a second inside the available seconds";
    LONGLONG duration = 0;
    ASSERT_EQ(p.playback->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 2 * kSecond);
    // And in file mode afterwards a file plays as a file.
    ASSERT_EQ(p.Open(file, 0), S_OK);
    EXPECT_FALSE(HasFilter(p.Graph(), "Time Shift"));
    ASSERT_EQ(p.playback->GetDuration(&duration), S_OK);
    // A duration that is not a whole number of seconds shows that the file mode does not take its
    // length from the time-shift source's count.
    EXPECT_NE(duration % kSecond, 0) << "the file's own duration";
}

namespace {

// While an object lives, the HT set's time-shift source is made without its private interface
// (the CyberLink source under the HT class id); afterwards the class makes the HT source again.
class HtSourceWithoutSeconds {
public:
    HtSourceWithoutSeconds()
    {
        active_ = true;
        RegisterBuiltinClass(
            platform::outside::kHtTimeShiftSource.clsid,
            [](REFIID iid, void** object) {
                // The flag is read each time a filter is made, not when the class is registered.
                // The CyberLink source must be registered by then, which Install sees to. The
                // caller's interface id is passed on, so the reference goes straight to the
                // caller.
                if (active_)
                    return CoCreateInstance(platform::outside::kClsidClTimeShiftSource, nullptr, CLSCTX_INPROC_SERVER, iid,
                                            object);
                using platform::outside::TimeShiftSourceFilter;
                // With the flag off the same function makes the ordinary HT source, so the
                // registration can stay in place for later tests.
                return platform::outside::CreateClassOf<TimeShiftSourceFilter, platform::outside::kHtTimeShiftSource,
                                                        TimeShiftSourceFilter::Flavour::Ht>(iid, object);
            },
            "HT TimeShift Source");
    }
    // The class is not registered again here: clearing the flag is enough to bring the HT source
    // back for filters made from now on.
    ~HtSourceWithoutSeconds() { active_ = false; }

private:
    // The registered function captures nothing and outlives the object, so the flag has to be
    // static. One flag also means that two such objects must not overlap.
    static inline bool active_ = false;
};

}  // namespace

TEST(PlayBackServer, TheHtSetWithoutItsSourcesSecondsSaysSoAndDoesNotSeek)
{
    ComThread com;
    Install(0);
    // Made after Install, so that its registration of the class comes last, and before the player
    // opens the file, which is when the source gets made.
    HtSourceWithoutSeconds withoutSeconds;
    const auto file = pravix::testing::TempDir("noseconds") / "TimeShift.mpg";
    Record(file, 0, 3.0);
    Player p;
    ASSERT_EQ(p.Open(file, 1), S_OK);
    ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
    EXPECT_TRUE(p.FramesFlow(20));
    // 77 is a marker that no real answer would give, so an output left alone can be told from one
    // that was set to zero.
    LONGLONG duration = 77;
    EXPECT_EQ(p.playback->GetDuration(&duration), E_NOINTERFACE);
    EXPECT_EQ(duration, 77) << "nothing written";
    LONGLONG earliest = 77, latest = 77;
    EXPECT_EQ(p.playback->GetAvailableSeek(&earliest, &latest), E_NOINTERFACE);
    // The two calls fail differently: GetDuration leaves its output as it was, while
    // GetAvailableSeek sets both of its outputs to zero.
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 0);
    // The position has to be beyond one second before the seek to 0 is tried, or the check after
    // it could not tell a refused seek from one carried out.
    ASSERT_TRUE(WaitUntil([&] { return p.Position() > kSecond; }));
    LONGLONG at = 0;
    LONGLONG stop = 0;
    EXPECT_EQ(p.playback->SetPositions(&at, &stop), E_NOINTERFACE);
    EXPECT_GT(p.Position(), kSecond) << "no seek happened";
}

// ---- Damaged and missing files ----------------------------------------------------------------

namespace {

void Scramble(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    // A fixed start gives the same noise on every run, so a failure can be repeated. It must not
    // be zero, because shifts and exclusive-ors of zero stay zero.
    std::uint32_t x = 0x9E3779B9u;
    // The range is cut at the end of the vector, so a count that reaches too far is allowed and a
    // start beyond the end changes nothing.
    for (std::size_t i = from; i < std::min(bytes.size(), from + count); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<std::uint8_t>(x);
    }
}

void WriteAll(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    // An empty vector still creates a file, of zero bytes, which is what the empty-file case
    // needs. The stream closes on return, so the player finds everything written.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bitmap that the renderer named "Video Mixing Renderer 7" of `graph` mixes now (its flags;
// -1 without that renderer).
long MixedBitmapFlags(IGraphBuilder* graph)
{
    ComPtr<IBaseFilter> vmr;
    if (!graph || FAILED(graph->FindFilterByName(u"Video Mixing Renderer 7", &vmr)) || !vmr)
        return -1;
    auto mixer = vmr.As<IVMRMixerBitmap>();
    VMRALPHABITMAP bitmap;
    if (!mixer || FAILED(mixer->GetAlphaBitmapParameters(&bitmap)))
        return -1;
    return long(bitmap.dwFlags);
}

}  // namespace

TEST(PlayBackServer, ADamagedOrMissingFileFailsClearlyAndTheNextOpenStartsClean)
{
    ComThread com;
    Install(1);
    const auto dir = pravix::testing::TempDir("damaged");
    const auto good = dir / "good.mpg";
    Record(good, 1, 2.0);
    std::vector<std::uint8_t> noise(600 * 1024);
    Scramble(noise, 0, noise.size());
    std::vector<std::uint8_t> packsOnly;
    // 40000 repeats of 14 bytes make 560,000 bytes, so the file is not refused just for being
    // short.
    for (int i = 0; i < 40000; ++i)
        packsOnly.insert(packsOnly.end(), {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8});
    struct Case {
        const char* what;
        // No value and an empty vector are different cases: the first leaves no file on disk, the
        // second a file of zero bytes.
        std::optional<std::vector<std::uint8_t>> bytes;  // none: no file at all
        LONG timeShift;
    } cases[] = {
        {"no such file", std::nullopt, 0},
        {"no such time-shift file", std::nullopt, 1},
        {"an empty file", std::vector<std::uint8_t>{}, 0},
        {"nothing but noise", noise, 0},
        {"a time-shift file of noise", noise, 1},
        {"pack headers and nothing else", packsOnly, 0},
        {"a time-shift file of pack headers", packsOnly, 1},
    };
    // One player goes through all the cases, so anything a failed open left behind would show in
    // the good open that follows it.
    Player p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / (c.timeShift ? "TimeShift.mpg" : "damaged.mpg");
        // Cases share two file names, so what an earlier case wrote is removed first. Otherwise a
        // case without a file could open an old one.
        fs::remove(file);
        if (c.bytes)
            WriteAll(file, *c.bytes);
        const HRESULT hr = p.Open(file, c.timeShift);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_NE(hr, E_POINTER) << "the open's own failure";
        EXPECT_FALSE(p.Graph()) << "nothing of the failed graph stays";
        EXPECT_EQ(p.playback->Play(), E_FAIL);
        LONGLONG position = 0;
        // After a failed open the player answers as a closed one does: E_FAIL from Play, and
        // E_NOINTERFACE from calls that need an interface of the graph.
        EXPECT_EQ(p.playback->GetPositions(&position, nullptr), E_NOINTERFACE);
        EXPECT_EQ(p.playback->SetVolume(0), E_NOINTERFACE);
        EXPECT_EQ(p.playback->MoveVideoWindow(0, 0, 10, 10), E_NOINTERFACE);

        // The next open is whole: its graph has the renderer that mixes the on-screen display.
        ASSERT_EQ(p.Open(good, 0), S_OK);
        auto graph = p.Graph();
        ASSERT_TRUE(graph);
        CClientDC screen(p.windows.Video());
        CDC memory;
        memory.CreateCompatibleDC(&screen);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&screen, 40, 20);
        CBitmap* old = memory.SelectObject(&bitmap);
        memory.FillSolidRect(0, 0, 40, 20, RGB(0, 255, 0));
        // The target rectangle is in fractions of the picture. In a picture of 320 by 240 it would
        // reach from 6.4 to 64 across and from 0 to 36 down.
        EXPECT_EQ(p.playback->DrawDCToVMR(memory.m_hDC, RECT{0, 0, 40, 20}, _NormalizedRect{0.02f, 0.0f, 0.2f, 0.15f}), S_OK);
        // GDI does not delete a bitmap that is selected into a device context. The bitmap is
        // declared after the context and destroyed before it, so the old one has to go back in
        // first.
        memory.SelectObject(old);
        // The flags say that the picture came from a device context and that one colour of it is
        // left transparent. They are read from the renderer, not from the player.
        EXPECT_EQ(MixedBitmapFlags(graph), long(VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY)) << "the text goes over this picture";
        EXPECT_EQ(p.playback->ClearVMR(), S_OK);
        EXPECT_EQ(MixedBitmapFlags(graph), long(VMRBITMAP_DISABLE));
        // The test's own reference has to go before Close, or it would keep the graph alive beyond
        // the player's release.
        graph = nullptr;
        ASSERT_EQ(p.playback->Close(), S_OK);
    }
}

// ---- Sound, rate, frame steps, window ------------------------------------------------------------

TEST(PlayBackServer, SoundRateFrameStepsAndTheVideoWindow)
{
    ComThread com;
    Install(1);
    const auto dir = pravix::testing::TempDir("controls");
    const auto file = dir / "01.mpg";
    Record(file, 1, 4.0);
    Player p;

    // Opened without a window: the file opens, the window is refused.
    EXPECT_EQ(p.playback->PlayBackFile(Name(file), nullptr, 0), E_FAIL);
    LONGLONG duration = 0;
    // The duration proves that the graph was built although the open answered E_FAIL. Here, unlike
    // with a damaged file, a failed open leaves a file open.
    EXPECT_EQ(p.playback->GetDuration(&duration), S_OK);
    // E_FAIL tells an open player without a window from a closed one, which answers E_NOINTERFACE
    // to the same call.
    EXPECT_EQ(p.playback->MoveVideoWindow(0, 0, 100, 100), E_FAIL) << "no window to move in";

    ASSERT_EQ(p.Open(file, 0), S_OK);
    // The interface comes from the graph, so the checks see what the renderer was really given and
    // not what the player remembers.
    auto window = p.Graph().As<IVideoWindow>();
    ASSERT_TRUE(window);
    OAHWND owner = 0;
    EXPECT_EQ(window->get_Owner(&owner), S_OK);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(p.windows.Video()));
    HWND drain = nullptr;
    EXPECT_EQ(p.playback->GetMessageDrain(&drain), S_OK);
    EXPECT_EQ(drain, p.windows.Video());
    LONG left = -1, top = -1, width = -1, height = -1;
    EXPECT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    RECT client{};
    platform::ui::GetClientRect(p.windows.Video(), &client);
    EXPECT_EQ(std::vector<LONG>({left, top, width, height}), std::vector<LONG>({0, 0, client.right, client.bottom}))
        << "the picture fills the window";
    // The arguments are left, top, right and bottom, while GetWindowPosition reports width and
    // height: 110 - 10 = 100 and 220 - 20 = 200.
    EXPECT_EQ(p.playback->MoveVideoWindow(10, 20, 110, 220), S_OK);
    EXPECT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(std::vector<LONG>({left, top, width, height}), std::vector<LONG>({10, 20, 100, 200}));

    // Volume and mute.
    EXPECT_EQ(p.playback->SetVolume(-2000), S_OK);
    LONG volume = 0;
    EXPECT_EQ(p.playback->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);
    LONG muted = -1;
    // While muted, GetVolume reports the silent level, so the level of -2000 set before has to be
    // kept elsewhere until the second toggle brings it back.
    EXPECT_EQ(p.playback->ToggleMute(), S_OK);
    EXPECT_EQ(p.playback->IsMute(&muted), S_OK);
    EXPECT_EQ(muted, 1);
    EXPECT_EQ(p.playback->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, kVolumeSilent);
    EXPECT_EQ(p.playback->ToggleMute(), S_OK);
    EXPECT_EQ(p.playback->IsMute(&muted), S_OK);
    EXPECT_EQ(muted, 0);
    EXPECT_EQ(p.playback->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2000) << "the level before the mute comes back";

    // Rate.
    EXPECT_EQ(p.playback->AdjustRate(0.0), E_NOINTERFACE);
    EXPECT_EQ(p.playback->SetRate(2.0), S_OK);
    double rate = 0;
    EXPECT_EQ(p.playback->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    // AdjustRate adds to the current rate: 2.0 - 1.0 = 1.0. A change of 0.0, tried above, answers
    // E_NOINTERFACE even on an open player.
    EXPECT_EQ(p.playback->AdjustRate(-1.0), S_OK);
    EXPECT_EQ(p.playback->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);

    // Frame steps: a paused player shows one more picture per step.
    ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
    ASSERT_TRUE(p.FramesFlow());
    ASSERT_TRUE(SUCCEEDED(p.playback->Pause()));
    ASSERT_EQ(p.GraphState(), State_Paused);
    // The count is taken only after the graph has reported the paused state, so a picture left
    // over from running is not taken for a step.
    const auto before = p.windows.FramesPresented();
    ASSERT_TRUE(SUCCEEDED(p.playback->StepOneFrame()));
    EXPECT_TRUE(WaitUntil([&] { return p.windows.FramesPresented() >= before + 1; }));
    ASSERT_TRUE(SUCCEEDED(p.playback->StepFrames(3)));
    // One picture from the single step and three from this call make four above the starting
    // count.
    EXPECT_TRUE(WaitUntil([&] { return p.windows.FramesPresented() >= before + 4; }));
    EXPECT_EQ(p.GraphState(), State_Paused) << "still paused after the steps";

    // Full screen: the flag follows what the video window did.
    const HRESULT toggled = p.playback->ToggleFullScreen();
    LONG fullScreen = -1;
    EXPECT_EQ(p.playback->IsFullscreen(&fullScreen), S_OK);
    // Either result of the toggle is accepted. What is checked is that the flag agrees with it, so
    // a failed toggle must leave 0.
    EXPECT_EQ(fullScreen, SUCCEEDED(toggled) ? 1 : 0);
    EXPECT_EQ(p.playback->Close(), S_OK);

    // A closed player has nothing to work on.
    LONG l = 7;
    // The 7s are markers shared by the calls below. They are compared after the loop, which shows
    // that none of the failing calls wrote to its outputs.
    LONGLONG ll = 7;
    double d = 7;
    const std::pair<const char*, std::function<HRESULT()>> closed[] = {
        {"StepFrames", [&] { return p.playback->StepFrames(1); }},
        {"StepOneFrame", [&] { return p.playback->StepOneFrame(); }},
        {"SetRate", [&] { return p.playback->SetRate(1.0); }},
        {"GetRate", [&] { return p.playback->GetRate(&d); }},
        {"AdjustRate", [&] { return p.playback->AdjustRate(1.0); }},
        {"GetPositions", [&] { return p.playback->GetPositions(&ll, &ll); }},
        {"SetPositions", [&] { return p.playback->SetPositions(&ll, &ll); }},
        {"GetDuration", [&] { return p.playback->GetDuration(&ll); }},
        {"SetVolume", [&] { return p.playback->SetVolume(0); }},
        {"GetVolume", [&] { return p.playback->GetVolume(&l); }},
        {"ToggleMute", [&] { return p.playback->ToggleMute(); }},
        {"GetVideoSize", [&] { return p.playback->GetVideoSize(&l, &l); }},
        {"ToggleFullScreen", [&] { return p.playback->ToggleFullScreen(); }},
        {"SetMessageDrain", [&] { return p.playback->SetMessageDrain(nullptr); }},
        {"SetWindowForeground", [&] { return p.playback->SetWindowForeground(1); }},
        {"put_Top", [&] { return p.playback->put_Top(0); }},
        {"MoveVideoWindow", [&] { return p.playback->MoveVideoWindow(0, 0, 1, 1); }},
    };
    for (const auto& [name, call] : closed)
        EXPECT_EQ(call(), E_NOINTERFACE) << name;
    EXPECT_EQ(ll, 7);
    EXPECT_EQ(l, 7);
    // These three fail with E_FAIL, not with the E_NOINTERFACE of the table, so they are checked
    // apart from it.
    EXPECT_EQ(p.playback->GetMessageDrain(&drain), E_FAIL);
    EXPECT_EQ(p.playback->DrawDCToVMR(nullptr, RECT{0, 0, 1, 1}, _NormalizedRect{}), E_FAIL);
    EXPECT_EQ(p.playback->ClearVMR(), E_FAIL);
    // Handling events on a closed player is no error, unlike the other calls tried here.
    EXPECT_EQ(p.playback->HandleGraphEvent(), S_OK);
}

// ---- Trace lines --------------------------------------------------------------------------------

TEST(PlayBackServer, ATimeShiftOpenAndCloseWriteTheirTraceLines)
{
    ComThread com;
    Install(0);
    const auto file = pravix::testing::TempDir("trace") / "TimeShift.mpg";
    Record(file, 0, 2.0);
    const auto log = platform::paths::WindowsDir() / "NXEventLog.log";
    std::error_code ec;
    // The error code version is used because a log that does not exist yet is no failure.
    fs::remove(log, ec);
    {
        // The server keeps its log object, with the file it opened, until a capture graph
        // ends: one ends here, so that the lines go to this case's Windows folder.
        VideoWindows windows;
        auto capture = NewCapture();
        ASSERT_TRUE(capture);
        const ComBstr device("713x BDA Analog Capture");
        ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), device.Get()), S_OK);
        ASSERT_EQ(capture->StopPreview(), S_OK);
        // Removed again, so that lines written during the preview do not end up in the comparison.
        fs::remove(log, ec);
    }
    Player p;
    ASSERT_EQ(p.Open(file, 1), S_OK);
    EXPECT_EQ(p.playback->Close(), S_OK);
    // The log is read only after Close, since the lines of the close belong to the expected list.
    // Binary mode leaves the carriage return at the end of a line, which the loop takes off.
    std::ifstream in(log, std::ios::binary);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // What stands before the first two blanks is cut off: "x  Close File" has them at index 1,
        // and the text from index 3 is "Close File". A line without two blanks is kept whole, so
        // it fails the comparison visibly.
        const auto text = line.find("  ");
        lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
    const std::vector<std::string> expected = {
        "Open File For Time Shifting", "Load Time Shifting Source", "Load Time Shifting Successful", "Open File Successful",
        "Set Video Window!",           "Release All Interface",     "Close File",
    };
    // The whole list is compared, so a line that is missing, added or out of order fails.
    EXPECT_EQ(lines, expected);
}

// ---- The analog capture's time-shift buffer -------------------------------------------------------

TEST(PlayBackServer, TheAnalogCapturesTimeShiftBufferPlaysBackWhileItIsWritten)
{
    ComThread com;
    for (const DWORD codec : {0u, 1u}) {
        SCOPED_TRACE(codec == 0 ? "HT set" : "CyberLink set");
        Install(codec);
        // Install loads the profile anew on each pass, so the analog device is fetched again and
        // tuned before the preview starts.
        auto analog = machine::Machine::Instance().Analog();
        analog->SetStandard(machine::AnalogTvStandard::B);
        analog->SetTuning(machine::AnalogMode::Tv, 175250000);  // "Norvalix Bars"
        // The preview and the player each have their own windows, so their picture counts do not
        // mix.
        VideoWindows preview;
        auto capture = NewCapture();
        ASSERT_TRUE(capture);
        const ComBstr device("713x BDA Analog Capture");
        ASSERT_EQ(capture->StartPreview(device.Get(), preview.Video(), device.Get()), S_OK);
        capture->SetVideoCurSource(0);
        ASSERT_TRUE(SUCCEEDED(capture->RunPreview()));

        // As the main window starts an analog time shift.
        const auto file = pravix::testing::TempDir("analog") / "TimeShift.mpg";
        // The size notification and the encoder settings are both given before StartTimeShift,
        // which is the call they are meant for.
        capture->SetSizeNotify(preview.Main(), 0x8027, 0);
        _mpegvideoencoder profile;
        profile.mpegtype = 2;
        profile.width = 640;
        profile.height = 480;
        profile.frameratecode = 3;
        profile.bitrate = 4000000;
        capture->PutVideoEncoderConfig(profile);
        ASSERT_TRUE(SUCCEEDED(capture->StartTimeShift(ComBstr(file.string()).Get())));
        // Opening too early would find no streams. At 4,000,000 bits a second, 512 * 1024 =
        // 524,288 bytes are about one second of recording.
        ASSERT_TRUE(WaitForFileSize(file, 512 * 1024));

        Player p;
        ASSERT_EQ(p.Open(file, 1), S_OK);
        ASSERT_TRUE(SUCCEEDED(p.playback->Play()));
        LONGLONG written = 0;
        EXPECT_EQ(capture->GetCurPos(&written), S_OK);
        EXPECT_TRUE(p.FramesFlow(25)) << "the buffer's pictures reach the playback's window";
        LONGLONG duration = 0;
        ASSERT_EQ(p.playback->GetDuration(&duration), S_OK);
        EXPECT_GT(duration, 0);
        // Waiting until the position is beyond one second makes the later fall below it proof of
        // the seek to 0.
        ASSERT_TRUE(WaitUntil([&] { return p.Position() > kSecond; }));
        LONGLONG at = 0;
        LONGLONG stop = duration;
        ASSERT_EQ(p.playback->SetPositions(&at, &stop), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return p.Position() < kSecond; }));
        EXPECT_TRUE(p.FramesFlow(10));
        // The player lets go of the buffer before the time shift is stopped, while the file is
        // still being written.
        EXPECT_EQ(p.playback->Close(), S_OK);

        ASSERT_TRUE(SUCCEEDED(capture->StopTimeShift()));
        // The count is taken after the stop, so only pictures that the preview shows from now on
        // can meet the condition.
        const auto before = preview.FramesPresented();
        EXPECT_TRUE(WaitUntil([&] { return preview.FramesPresented() > before + 5; })) << "the preview comes back";
        EXPECT_EQ(capture->StopPreview(), S_OK);
        // The buffer is probed once the capture has stopped, so ffprobe reads a file that no
        // longer changes. Its codec confirms the mpegtype of 2 set above.
        const auto probe = outside::ProbeFile(file);
        ASSERT_TRUE(probe.First("video"));
        EXPECT_EQ(probe.First("video")->codec, "mpeg2video");
    }
}

