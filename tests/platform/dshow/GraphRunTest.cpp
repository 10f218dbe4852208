// Running graphs: streaming through the base classes, state changes with their
// intermediate results, the reference clock, events to a window and completion.
#include "GraphFakes.h"

#include "platform/dshow/WindowBridge.h"

#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace dshow::testing {
namespace {

// Runs small graphs of fake filters and checks the states, events, clocks and counters that
// result. The fixture gives a test its own graph, and Build adds a source, a renderer and perhaps
// a transform and joins their pins directly. Tests then drive the graph through its control
// interface. Samples move on streaming threads, so a test waits for completion, a state or an
// event before it trusts a counter. Messages meant for a window go through a hook into a list
// shared by the whole file.
constexpr LONG kLongWaitMs = 10000;  // only a bound for a test that would otherwise hang
constexpr LONG kShortWaitMs = 50;
constexpr UINT kGraphNotify = 0x0400 + 13;

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Guards g_posted, so that a post from another thread cannot disturb a test that is reading the
// list.
std::mutex g_postedLock;
// Nothing here empties this list, so a test looks at the newest entry or compares with a size it
// took earlier.
std::vector<PostedMessage> g_posted;

bool RecordPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::scoped_lock lock(g_postedLock);
    g_posted.push_back({window, message, wParam, lParam});
    return true;
}

// Returns a copy made under the lock, so the caller can inspect it while further posts arrive.
std::vector<PostedMessage> Posted()
{
    std::scoped_lock lock(g_postedLock);
    return g_posted;
}

class GraphRunTest : public ::testing::Test {
protected:
    // Source -> renderer, optionally through the fake transform.
    void Build(const SourceOptions& so, bool withTransform = false, const RendererOptions& ro = {})
    {
        // (Copies, not moves: ComPtr's move assignment does not compile.)
        const auto source = FakeSource::Make(so);
        const auto renderer = FakeRenderer::Make(ro);
        source_ = source;
        renderer_ = renderer;
        // The ASSERT macros return from the enclosing function, which is why Build returns void; a
        // failure here leaves Build, not the test that called it.
        ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
        ASSERT_EQ(graph_->AddFilter(renderer_, u"Renderer"), S_OK);
        if (withTransform) {
            transform_ = static_cast<IBaseFilter*>(new FakeTransform());
            ASSERT_EQ(graph_->AddFilter(transform_, u"Transform"), S_OK);
            // The input side is joined first, because a DirectShow transform settles its output
            // type against the input it already has.
            ASSERT_EQ(graph_->ConnectDirect(PinOf(source_, PINDIR_OUTPUT), PinOf(transform_, PINDIR_INPUT), nullptr), S_OK);
            ASSERT_EQ(graph_->ConnectDirect(PinOf(transform_, PINDIR_OUTPUT), PinOf(renderer_, PINDIR_INPUT), nullptr), S_OK);
        } else {
            ASSERT_EQ(graph_->ConnectDirect(PinOf(source_, PINDIR_OUTPUT), PinOf(renderer_, PINDIR_INPUT), nullptr), S_OK);
        }
    }
    // The cast holds because Build puts nothing but a FakeRenderer in renderer_; before Build the
    // pointer is null. The result is borrowed and lives as long as renderer_ keeps its reference.
    FakeRenderer* Renderer() { return static_cast<FakeRenderer*>(renderer_.Get()); }
    FakeSource* Source() { return static_cast<FakeSource*>(source_.Get()); }
    ComPtr<IMediaControl> Control() { return graph_.As<IMediaControl>(); }
    ComPtr<IMediaEventEx> Events() { return graph_.As<IMediaEventEx>(); }

    // Declared first so that COM is initialised before NewGraph runs for the next member, and
    // uninitialised after all the interface pointers below have been released.
    ComScope com_;
    ComPtr<IGraphBuilder> graph_ = NewGraph();
    ComPtr<IBaseFilter> source_;
    ComPtr<IBaseFilter> transform_;
    ComPtr<IBaseFilter> renderer_;
};

TEST_F(GraphRunTest, SamplesFlowToTheRendererAndTheRunCompletes)
{
    SourceOptions so;
    so.samples = 5;
    Build(so, true);
    auto control = Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    ASSERT_EQ(Events()->WaitForCompletion(kLongWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // A sample's first byte is its number, so five samples must arrive as 0 to 4, with none lost,
    // repeated or out of order.
    EXPECT_EQ(Renderer()->RenderedValues(), (std::vector<int>{0, 1, 2, 3, 4}));
    auto* transform = static_cast<FakeTransform*>(transform_.Get());
    EXPECT_EQ(transform->Starts(), 1);
    // Reaching the end of the stream does not stop the graph, so the transform's stop count is
    // checked after this explicit call.
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(transform->Stops(), 1);
    // Stopped, waiting returns at once.
    EXPECT_EQ(Events()->WaitForCompletion(-1, &code), VFW_E_WRONG_STATE);
}

TEST_F(GraphRunTest, PauseIsIntermediateUntilTheRendererHasItsFirstSample)
{
    // The source gets a bare pointer to this local, and the fixture's filters outlive it, so the
    // graph is stopped before the test returns.
    platform::Event gate(platform::EventReset::Manual);
    SourceOptions so;
    so.samples = -1;
    so.gate = &gate;
    Build(so);
    auto control = Control();
    // S_FALSE means the pause is accepted but unfinished: the gate still holds back the sample the
    // renderer needs.
    EXPECT_EQ(control->Pause(), S_FALSE);
    OAFilterState state = -1;
    // The short wait runs out, yet the state reported is already the target, Paused; the return
    // code alone tells that the change is pending.
    EXPECT_EQ(control->GetState(kShortWaitMs, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    gate.Set();
    EXPECT_EQ(control->GetState(kLongWaitMs, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // Paused, the first sample is held as the still picture and not rendered.
    EXPECT_EQ(Renderer()->Stills(), 1);
    EXPECT_EQ(Renderer()->Rendered(), 0);
    EXPECT_EQ(control->Stop(), S_OK);
    // A zero timeout is enough, as the stop must be complete by the time Stop returns.
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphRunTest, PausedLiveSourceCannotCue)
{
    SourceOptions so;
    so.samples = -1;
    so.live = true;
    Build(so);
    auto control = Control();
    control->Pause();
    OAFilterState state = -1;
    // A live source delivers nothing while paused, so the renderer cannot get a first sample to
    // hold. The graph reports this with a success code of its own instead of the intermediate one.
    EXPECT_EQ(control->GetState(kLongWaitMs, &state), VFW_S_CANT_CUE);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(control->GetState(kLongWaitMs, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // The running state does not prove that a sample has been rendered yet, so the counter is
    // polled.
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return Renderer()->Rendered() > 0; }, kLongWaitMs));
    // The live stream runs until stopped: StopWhenReady pauses and stops.
    EXPECT_EQ(control->StopWhenReady(), S_OK);
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphRunTest, StopEndsTheStreamingThreadsAndRunStartsAgain)
{
    SourceOptions so;
    so.samples = -1;
    Build(so, true);
    auto control = Control();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        OAFilterState state;
        // Waits for the change to finish, so that Stop meets a running graph and not one still in
        // transition.
        ASSERT_EQ(control->GetState(kLongWaitMs, &state), S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
        // The source's thread must be gone when Stop returns, or the next round would start while
        // the old one still runs.
        EXPECT_FALSE(Source()->Stream()->ThreadExists());
    }
    EXPECT_EQ(static_cast<FakeTransform*>(transform_.Get())->Starts(), 3);
}

TEST_F(GraphRunTest, TimedSamplesAreRenderedAtTheirTime)
{
    SourceOptions so;
    so.samples = 4;
    // Four samples of 10 ms cover 40 ms of stream time, which is the bound for the position below.
    so.sampleDuration = 10 * kUnitsPerMillisecond;
    Build(so);
    ComPtr<IReferenceClock> clock;
    auto control = Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    ASSERT_EQ(Events()->WaitForCompletion(kLongWaitMs, &code), S_OK);
    // By completion the clock has passed the last sample's end.
    ASSERT_EQ(graph_.As<IMediaFilter>()->GetSyncSource(&clock), S_OK);
    ASSERT_TRUE(clock);
    LONGLONG position = 0;
    ASSERT_EQ(graph_.As<IMediaSeeking>()->GetCurrentPosition(&position), S_OK);
    // A lower bound only, since the clock runs on between completion and this query.
    EXPECT_GE(position, 4 * so.sampleDuration);
    EXPECT_EQ(Renderer()->Rendered(), 4);
}

TEST_F(GraphRunTest, TheRenderersClockIsTheDefaultSyncSource)
{
    RendererOptions ro;
    ro.clock = true;
    Build({}, false, ro);
    auto control = Control();
    // Pausing is enough to make the graph choose its default clock; it need not run.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(graph_.As<IMediaFilter>()->GetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.Get(), Renderer()->Clock());
    ComPtr<IReferenceClock> sourceClock;
    // The graph hands its clock to the other filters too, so the source must report the very same
    // pointer.
    source_->GetSyncSource(&sourceClock);
    EXPECT_EQ(sourceClock.Get(), Renderer()->Clock());
    control->Stop();

    // Removing the filter whose clock it is leaves the graph on the system clock at the next run.
    ASSERT_EQ(graph_->RemoveFilter(renderer_), S_OK);
    auto other = FakeRenderer::Make();
    graph_->AddFilter(other, u"Other");
    graph_->ConnectDirect(PinOf(source_, PINDIR_OUTPUT), PinOf(other, PINDIR_INPUT), nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_EQ(graph_.As<IMediaFilter>()->GetSyncSource(&clock), S_OK);
    ASSERT_TRUE(clock);
    EXPECT_NE(clock.Get(), Renderer()->Clock());
    control->Stop();

    // An explicit choice holds, also no clock at all.
    ASSERT_EQ(graph_.As<IMediaFilter>()->SetSyncSource(nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    // Having no clock is a valid answer: the call succeeds and gives back a null pointer.
    EXPECT_EQ(graph_.As<IMediaFilter>()->GetSyncSource(&clock), S_OK);
    EXPECT_FALSE(clock);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The clock cannot be changed while the graph runs, not even to the null it already has.
    EXPECT_EQ(graph_.As<IMediaFilter>()->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
    control->Stop();
}

TEST_F(GraphRunTest, EventsArePostedToTheNotifyWindow)
{
    SetPostMessageHook(&RecordPost);
    SourceOptions so;
    so.samples = 2;
    Build(so);
    // The handle need not belong to a real window, because the hook takes the messages.
    const HWND window = HwndFromId(42);
    auto events = Events();
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 7), S_OK);
    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    // In this implementation the event handle is a pointer to a platform::Event. It belongs to the
    // graph, so the test reads it and does not free it.
    auto* signal = reinterpret_cast<platform::Event*>(handle);
    EXPECT_FALSE(signal->IsSet());

    ASSERT_TRUE(SUCCEEDED(Control()->Run()));
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(kLongWaitMs, &code), S_OK);
    // Waiting for completion leaves EC_COMPLETE in the queue, so the event stays set and the loop
    // below still finds the code.
    EXPECT_TRUE(signal->IsSet());
    const auto posted = Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().window, window);
    EXPECT_EQ(posted.back().message, kGraphNotify);
    // The message carries no event itself: wParam is 0 and lParam returns the 7 given to
    // SetNotifyWindow. The receiver has to fetch the events from the queue.
    EXPECT_EQ(posted.back().wParam, 0u);
    EXPECT_EQ(posted.back().lParam, 7);

    // Drain the queue as a window's handler does: until GetEvent times out.
    std::vector<LONG> codes;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        codes.push_back(code);
        EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
    }
    EXPECT_EQ(codes.back(), EC_COMPLETE);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
    // Taking out the last event resets the signal, so it is set just while something is queued.
    EXPECT_FALSE(signal->IsSet());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, kShortWaitMs), E_ABORT);

    // Without a window nothing more is posted.
    const std::size_t before = Posted().size();
    // A null window turns posting off; the second run below produces events again but must leave
    // the recorded count unchanged.
    events->SetNotifyWindow(0, 0, 0);
    Control()->Stop();
    ASSERT_TRUE(SUCCEEDED(Control()->Run()));
    events->WaitForCompletion(kLongWaitMs, &code);
    EXPECT_EQ(Posted().size(), before);
    SetPostMessageHook(nullptr);
}

TEST_F(GraphRunTest, UnreadEventsDoNotPileUp)
{
    // A graph nobody reads events from keeps only the newest ones.
    auto sink = graph_.As<IMediaEventSink>();
    ASSERT_TRUE(sink);
    constexpr LONG kSent = 300;
    // The codes rise with i, so after reading them back their order shows the sequence was kept,
    // and the last one must be EC_USER + 299.
    for (LONG i = 0; i < kSent; ++i)
        sink->Notify(EC_USER + i, i, 0);
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    while (Events()->GetEvent(&code, &p1, &p2, 0) == S_OK)
        codes.push_back(code);
    ASSERT_FALSE(codes.empty());
    // Fewer than 300 must remain; the exact capacity is left open here.
    EXPECT_LT(codes.size(), static_cast<std::size_t>(kSent));
    EXPECT_EQ(codes.back(), EC_USER + kSent - 1);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_TRUE(pravix::testing::DebugLogged("Graph event queue full"));
}

TEST_F(GraphRunTest, CompletionWaitsForEveryRenderer)
{
    // Two chains: a short stream and an endless one gated until the test lets it finish.
    platform::Event gate(platform::EventReset::Manual);
    SourceOptions shortStream;
    shortStream.samples = 1;
    SourceOptions longStream;
    // Two samples and then end of stream, so this chain finishes by itself once the gate opens.
    longStream.samples = 2;
    longStream.gate = &gate;
    Build(shortStream);
    auto source2 = FakeSource::Make(longStream);
    auto renderer2 = FakeRenderer::Make();
    graph_->AddFilter(source2, u"Source 2");
    graph_->AddFilter(renderer2, u"Renderer 2");
    ASSERT_EQ(graph_->ConnectDirect(PinOf(source2, PINDIR_OUTPUT), PinOf(renderer2, PINDIR_INPUT), nullptr), S_OK);

    ASSERT_EQ(Control()->Run(), S_FALSE);  // the renderers are not ready yet
    LONG code = 0;
    // The first chain can finish, but the second renderer has seen no end of stream, so the wait
    // times out with E_ABORT.
    EXPECT_EQ(Events()->WaitForCompletion(kShortWaitMs, &code), E_ABORT);
    gate.Set();
    ASSERT_EQ(Events()->WaitForCompletion(kLongWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(static_cast<FakeRenderer*>(renderer2.Get())->Rendered(), 2);
}

TEST_F(GraphRunTest, CancelledDefaultHandlingPassesEachRenderersCompletion)
{
    SourceOptions so;
    so.samples = 1;
    Build(so);
    auto events = Events();
    // By default the graph merges the renderers' completions into one event; with that cancelled,
    // a renderer's own EC_COMPLETE reaches the queue.
    ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
    EXPECT_EQ(events->CancelDefaultHandling(EC_PAUSED), E_INVALIDARG);
    ASSERT_TRUE(SUCCEEDED(Control()->Run()));
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kLongWaitMs), S_OK);
    // Other events may come before the completion, so they are read past.
    while (code != EC_COMPLETE)
        ASSERT_EQ(events->GetEvent(&code, &p1, &p2, kLongWaitMs), S_OK);
    // The second parameter identifies the renderer that finished, by its IBaseFilter pointer.
    EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(renderer_.Get()));
}

TEST_F(GraphRunTest, StepFramesWhilePaused)
{
    SourceOptions so;
    so.samples = -1;
    RendererOptions ro;
    ro.video = true;
    Build(so, false, ro);
    ComPtr<IVideoFrameStep> step = graph_.As<IVideoFrameStep>();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->CanStep(0, nullptr), S_OK);
    ASSERT_EQ(step->Step(2, nullptr), S_OK);  // pauses the stopped graph first
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // Events from the pause can precede the step's completion and are skipped.
    do {
        ASSERT_EQ(Events()->GetEvent(&code, &p1, &p2, kLongWaitMs), S_OK);
    } while (code != EC_STEP_COMPLETE);
    OAFilterState state;
    Control()->GetState(0, &state);
    EXPECT_EQ(state, State_Paused);
    // The still picture, then two further frames.
    EXPECT_EQ(Renderer()->Stills(), 1);
    // Sample 0 is held as the still picture and not counted as rendered, so a step of two renders
    // samples 1 and 2.
    EXPECT_EQ(Renderer()->RenderedValues(), (std::vector<int>{1, 2}));
    Control()->Stop();
}

}  // namespace
}  // namespace dshow::testing
