// The playback graph below IPlayBack, linked in: what its open answers, which IPlayBack does
// not pass on.
#include "capture/PlayBackGraph.h"

#include "tests/capture/CaptureTestKit.h"
#include "tests/platform/outside/CaptureKit.h"

#include "platform/dshow/Errors.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/filters/VideoMixingRenderer.h"

#include <gtest/gtest.h>

using namespace capture_test;
using nxcapture::CPlayBackGraph;

namespace {

void RecordFile(const fs::path& file, double seconds)
{
    outside_test::CaptureChain chain(outside_test::CyberLinkSet(), file);
    ASSERT_TRUE(chain.Connect());
    ASSERT_EQ(chain.graph.Run(), S_OK);
    chain.Push(seconds);
    chain.EndStreams();
    ASSERT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
    chain.graph.Stop();
}

// While an object lives, the video renderers cannot be made; afterwards they can again.
class WithoutVideoRenderers {
public:
    WithoutVideoRenderers()
    {
        const auto refuse = [](REFIID, void** object) {
            *object = nullptr;
            return REGDB_E_CLASSNOTREG;
        };
        RegisterBuiltinClass(CLSID_VideoMixingRenderer, refuse, "Video Mixing Renderer");
        RegisterBuiltinClass(CLSID_VideoMixingRenderer9, refuse, "Video Mixing Renderer 9");
    }
    ~WithoutVideoRenderers()
    {
        RegisterBuiltinClass(CLSID_VideoMixingRenderer, &CVideoMixingRenderer::CreateVmr7, "Video Mixing Renderer");
        RegisterBuiltinClass(CLSID_VideoMixingRenderer9, &CVideoMixingRenderer::CreateVmr9, "Video Mixing Renderer 9");
    }
};

}  // namespace

TEST(PlayBackGraph, WithoutAVideoRendererTheSoundPlaysAndTheOpenSaysItOpened)
{
    ComThread com;
    InstallAndUseProfile("demo");
    outside_test::RegisterOutsideServer();
    SetCodecSet(1);
    const auto file = pravix::testing::TempDir("open") / "01.mpg";
    RecordFile(file, 3.0);
    VideoWindows windows;
    {
        CPlayBackGraph graph;
        EXPECT_EQ(graph.Open(file.string().c_str(), 0), S_OK);
        EXPECT_EQ(graph.IsAudioOnly(), 0);
        EXPECT_EQ(graph.State(), nxcapture::kPlayStateStopped);
    }
    // A PC whose video renderers cannot be made: the pictures go nowhere, the sound plays.
    WithoutVideoRenderers withoutRenderers;
    CPlayBackGraph graph;
    // Only the sound renderer is left to ask for frame steps, and it cannot step: the open
    // still answers for the file.
    EXPECT_EQ(graph.Open(file.string().c_str(), 0), S_OK);
    EXPECT_EQ(graph.State(), nxcapture::kPlayStateStopped);
    EXPECT_EQ(graph.IsAudioOnly(), 1);
    EXPECT_EQ(graph.SetNotifyWindow(windows.Video()), S_OK) << "no video window to attach";
    EXPECT_EQ(graph.StepOneFrame(), E_NOINTERFACE) << "a graph that cannot step frames";
    EXPECT_EQ(graph.SetVolume(-1000), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Play()));
    LONGLONG position = 0;
    EXPECT_TRUE(WaitUntil([&] { return SUCCEEDED(graph.GetPositions(&position, nullptr)) && position > 10'000'000; }));
    EXPECT_EQ(windows.FramesPresented(), 0u);
    EXPECT_EQ(graph.Close(), S_OK);
    EXPECT_EQ(graph.State(), nxcapture::kPlayStateClosed);
}
