// Seeking through the graph, and the audio and video controls it forwards.
#include "GraphFakes.h"

#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

namespace dshow::testing {
namespace {

// Runs graphs of fake filters and checks that the graph's seeking, audio and video interfaces pass
// calls on to the filters behind them. The seeking fixture builds a chain of three filters, and
// its tests compare what the graph reports with what the fake source or renderer recorded. The
// tests outside the fixture make their own graph, either a live one that can't seek or one that
// holds nothing but renderers. Positions are reference times in units of 100 ns, and waits for
// states and events are capped at ten seconds.
constexpr LONG kLongWaitMs = 10000;
constexpr REFERENCE_TIME kSecond = kUnitsPerSecond;

class SeekingTest : public ::testing::Test {
protected:
    // Seekable source -> transform -> renderer.
    void Build(SourceOptions so)
    {
        // Set whatever the caller passed, so a test only fills in the options it cares about.
        so.seekable = true;
        const auto source = FakeSource::Make(so);
        const auto renderer = FakeRenderer::Make();
        source_ = source;
        renderer_ = renderer;
        transform_ = static_cast<IBaseFilter*>(new FakeTransform());
        graph_->AddFilter(source_, u"Source");
        graph_->AddFilter(transform_, u"Transform");
        graph_->AddFilter(renderer_, u"Renderer");
        // The pins are joined after all filters are in the graph, since ConnectDirect works on
        // pins of filters that the graph knows.
        ASSERT_EQ(graph_->ConnectDirect(PinOf(source_, PINDIR_OUTPUT), PinOf(transform_, PINDIR_INPUT), nullptr), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(PinOf(transform_, PINDIR_OUTPUT), PinOf(renderer_, PINDIR_INPUT), nullptr), S_OK);
        graph_.QueryInterface(&seeking_);
    }
    // The casts rely on Build having stored exactly these two classes, so neither helper may be
    // used before Build has run.
    FakeSourceStream* Stream() { return static_cast<FakeSource*>(source_.Get())->Stream(); }
    FakeRenderer* Renderer() { return static_cast<FakeRenderer*>(renderer_.Get()); }

    // Declared first because members are built in order and destroyed in reverse: the scope is
    // entered before NewGraph runs and left after the pointers below have been released.
    ComScope com_;
    ComPtr<IGraphBuilder> graph_ = NewGraph();
    ComPtr<IBaseFilter> source_;
    ComPtr<IBaseFilter> transform_;
    ComPtr<IBaseFilter> renderer_;
    ComPtr<IMediaSeeking> seeking_;
};

TEST_F(SeekingTest, DurationAndCapabilitiesComeFromTheSeekingFilter)
{
    SourceOptions so;
    so.duration = 90 * kSecond;
    Build(so);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 90 * kSecond);
    DWORD caps = 0;
    ASSERT_EQ(seeking_->GetCapabilities(&caps), S_OK);
    EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
    EXPECT_TRUE(caps & AM_SEEKING_CanGetCurrentPos);
    EXPECT_TRUE(caps & AM_SEEKING_CanGetDuration);
    DWORD wanted = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
    // The mask is narrowed in place: absolute and backwards go in, absolute alone comes back.
    // S_FALSE says that only some of the wanted capabilities are there.
    EXPECT_EQ(seeking_->CheckCapabilities(&wanted), S_FALSE);
    EXPECT_EQ(wanted, AM_SEEKING_CanSeekAbsolute);
    EXPECT_EQ(seeking_->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking_->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    EXPECT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    LONGLONG earliest = -1;
    LONGLONG latest = -1;
    // The range that can be reached runs from 0 to the whole duration.
    ASSERT_EQ(seeking_->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 90 * kSecond);
}

TEST_F(SeekingTest, SeekReachesTheSourceAndSetsThePosition)
{
    SourceOptions so;
    so.samples = -1;
    so.duration = 90 * kSecond;
    so.sampleDuration = kSecond;
    Build(so);
    auto control = graph_.As<IMediaControl>();
    // Pause may return S_FALSE while the renderer still waits for its first sample. So any success
    // is accepted here, and GetState then waits for the change to finish.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState state;
    ASSERT_EQ(control->GetState(kLongWaitMs, &state), S_OK);

    LONGLONG target = 30 * kSecond;
    // AM_SEEKING_NoPositioning for the stop leaves it as it is, which is why its pointer may be
    // null.
    ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    // The whole list is compared, not just its last entry, so one seek must reach the source
    // exactly once.
    EXPECT_EQ(Stream()->StartsSeen(), (std::vector<REFERENCE_TIME>{30 * kSecond}));
    // Paused, the position stands where the seek put it, and a new still picture comes.
    LONGLONG current = 0;
    ASSERT_EQ(seeking_->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 30 * kSecond);
    // The seek asks for a new still, so the pause has to complete a second time before the count
    // is read: one still from the first pause and one from the seek make 2.
    ASSERT_EQ(control->GetState(kLongWaitMs, &state), S_OK);
    EXPECT_EQ(Renderer()->Stills(), 2);

    // Relative to the current position, with the time returned.
    LONGLONG back = -10 * kSecond;
    // 30 s less 10 s gives 20 s. AM_SEEKING_ReturnTime has the call write the absolute result over
    // its input, so the variable goes from -10 s to 20 s.
    ASSERT_EQ(seeking_->SetPositions(&back, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(back, 20 * kSecond);
    EXPECT_EQ(Stream()->StartsSeen().back(), 20 * kSecond);

    // The stop position goes to the source as well.
    LONGLONG stop = 60 * kSecond;
    // Only the stop is moved; the current position has to stay at the 20 s of the seek before.
    ASSERT_EQ(seeking_->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    LONGLONG readStop = 0;
    ASSERT_EQ(seeking_->GetPositions(&current, &readStop), S_OK);
    EXPECT_EQ(readStop, 60 * kSecond);
    EXPECT_EQ(current, 20 * kSecond);
    control->Stop();
}

TEST_F(SeekingTest, StoppedGraphKeepsItsPositionAndSeeksToZero)
{
    SourceOptions so;
    so.samples = -1;
    so.sampleDuration = kSecond;
    Build(so);
    auto control = graph_.As<IMediaControl>();
    LONGLONG target = 5 * kSecond;
    ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // The graph hasn't run yet, and the new position already shows.
    LONGLONG current = 0;
    seeking_->GetCurrentPosition(&current);
    EXPECT_EQ(current, 5 * kSecond);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_EQ(control->Stop(), S_OK);
    seeking_->GetCurrentPosition(&current);
    // How far the graph got between Run and Stop depends on timing, so only the lower bound of 5 s
    // can be checked. A fall back to 0 on Stop would fail here.
    EXPECT_GE(current, 5 * kSecond);
    LONGLONG zero = 0;
    ASSERT_EQ(seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    seeking_->GetCurrentPosition(&current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(Stream()->StartsSeen().back(), 0);
}

TEST_F(SeekingTest, SeekingBackAtTheEndPlaysAgain)
{
    // What a player does with EC_COMPLETE: seek to the start while running.
    SourceOptions so;
    so.samples = 3;
    Build(so);
    auto control = graph_.As<IMediaControl>();
    auto events = graph_.As<IMediaEvent>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The third round ends in the break without a seek, so the source plays three times: 3 rounds
    // of 3 samples give the 9 values compared at the end.
    for (int round = 0; round < 3; ++round) {
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        // Other events may come before EC_COMPLETE and are passed over. The cap applies to each
        // wait, and a timeout fails the test.
        do {
            ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kLongWaitMs), S_OK);
        } while (code != EC_COMPLETE);
        if (round == 2)
            break;
        LONGLONG zero = 0;
        ASSERT_EQ(seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    }
    OAFilterState state;
    // A timeout of 0 just reads the state. The graph is still running after its end, which is why
    // a seek without another Run was enough to play again.
    control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
    // Stopped before the rendered values are read, so that no more samples come in during the
    // comparison.
    control->Stop();
    EXPECT_EQ(Renderer()->RenderedValues(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST_F(SeekingTest, RateGoesToTheSource)
{
    Build({});
    // A rate of zero is refused. The accepted 2.0 is read from the graph and then from the source,
    // to show that it was passed on and not just stored.
    EXPECT_EQ(seeking_->SetRate(0.0), E_INVALIDARG);
    ASSERT_EQ(seeking_->SetRate(2.0), S_OK);
    double rate = 0;
    ASSERT_EQ(seeking_->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    double sourceRate = 0;
    ASSERT_EQ(Stream()->GetRate(&sourceRate), S_OK);
    EXPECT_EQ(sourceRate, 2.0);
}

TEST(GraphWithoutSeekingTest, LiveGraphHasAPositionButNoDuration)
{
    ComScope com;
    auto graph = NewGraph();
    SourceOptions so;
    so.samples = -1;
    so.live = true;
    auto source = FakeSource::Make(so);
    auto renderer = FakeRenderer::Make();
    graph->AddFilter(source, u"Tuner");
    graph->AddFilter(renderer, u"Renderer");
    ASSERT_EQ(graph->ConnectDirect(PinOf(source, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT), nullptr), S_OK);
    auto seeking = graph.As<IMediaSeeking>();
    LONGLONG value = -1;
    // Duration and seeking need a filter that can seek, and this live source can't, so both calls
    // give E_NOTIMPL.
    EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);
    LONGLONG position = -1;
    EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
    // The position needs no seeking filter. It reads 0 because the graph has never run, and it is
    // the one capability reported below.
    EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    DWORD caps = 0;
    seeking->GetCapabilities(&caps);
    EXPECT_EQ(caps, AM_SEEKING_CanGetCurrentPos);
}

// ---- Renderer controls --------------------------------------------------------------------

TEST(RendererControlsTest, OfferedOnlyWhileARendererHasThem)
{
    ComScope com;
    auto graph = NewGraph();
    // No renderer: the graph offers neither audio nor video controls (an audio-only file
    // is recognised this way).
    EXPECT_FALSE(graph.As<IBasicAudio>());
    EXPECT_FALSE(graph.As<IVideoWindow>());
    RendererOptions audio;
    audio.accepts = {{MEDIATYPE_Audio, GUID_NULL}};
    audio.audioControls = true;
    auto renderer = FakeRenderer::Make(audio);
    graph->AddFilter(renderer, u"Audio Renderer");
    // Asked for again after the renderer was added, because the answer depends on the filters
    // present. The video interfaces are still refused, as this renderer has audio controls only.
    auto basicAudio = graph.As<IBasicAudio>();
    ASSERT_TRUE(basicAudio);
    EXPECT_FALSE(graph.As<IBasicVideo>());
    EXPECT_FALSE(graph.As<IVideoWindow>());
    EXPECT_FALSE(graph.As<IVideoFrameStep>());

    // The control is the graph's: it leads back to the graph's other interfaces.
    ComPtr<IMediaControl> control;
    ASSERT_EQ(basicAudio->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    EXPECT_TRUE(SameObjectAs(control, graph));

    // A pointer taken earlier stays usable after the renderer leaves: its calls return E_NOTIMPL,
    // while a new query for the interface is refused.
    graph->RemoveFilter(renderer);
    LONG volume = 0;
    EXPECT_EQ(basicAudio->get_Volume(&volume), E_NOTIMPL);
    EXPECT_FALSE(graph.As<IBasicAudio>());
}

TEST(RendererControlsTest, VolumeAndBalanceReachEveryAudioRenderer)
{
    ComScope com;
    auto graph = NewGraph();
    RendererOptions audio;
    audio.audioControls = true;
    auto first = FakeRenderer::Make(audio);
    auto second = FakeRenderer::Make(audio);
    graph->AddFilter(first, u"Audio 1");
    graph->AddFilter(second, u"Audio 2");
    auto basicAudio = graph.As<IBasicAudio>();
    ASSERT_TRUE(basicAudio);
    struct Case {
        LONG volume;
        HRESULT expected;
    };
    // The order matters: -2500 is the last value accepted, and 1 and -10001 after it are refused.
    // Both renderers must therefore still hold -2500, which shows that a refused volume changes
    // nothing.
    for (const Case c : {Case{-10000, S_OK}, Case{0, S_OK}, Case{-2500, S_OK}, Case{1, E_INVALIDARG}, Case{-10001, E_INVALIDARG}})
        EXPECT_EQ(basicAudio->put_Volume(c.volume), c.expected) << c.volume;
    EXPECT_EQ(static_cast<FakeRenderer*>(first.Get())->Volume(), -2500);
    EXPECT_EQ(static_cast<FakeRenderer*>(second.Get())->Volume(), -2500);
    LONG volume = 0;
    ASSERT_EQ(basicAudio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
    // Unlike volume, balance has a positive half: 10001 lies just past its upper end, and -10000
    // is its lowest value.
    EXPECT_EQ(basicAudio->put_Balance(10001), E_INVALIDARG);
    EXPECT_EQ(basicAudio->put_Balance(-10000), S_OK);
    LONG balance = 0;
    basicAudio->get_Balance(&balance);
    EXPECT_EQ(balance, -10000);
}

TEST(RendererControlsTest, VideoSizeComesFromTheVideoRenderer)
{
    ComScope com;
    auto graph = NewGraph();
    RendererOptions video;
    video.video = true;
    video.videoWidth = 720;
    video.videoHeight = 576;
    graph->AddFilter(FakeRenderer::Make(video), u"Video Renderer");
    auto basicVideo = graph.As<IBasicVideo>();
    ASSERT_TRUE(basicVideo);
    LONG width = 0;
    LONG height = 0;
    // No pin is connected, so the 720 by 576 comes from the renderer's own options and not from a
    // stream.
    ASSERT_EQ(basicVideo->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(basicVideo->GetCurrentImage(&width, nullptr), E_NOTIMPL);  // the renderer's answer
    EXPECT_TRUE(graph.As<IVideoFrameStep>());
}

}  // namespace
}  // namespace dshow::testing
