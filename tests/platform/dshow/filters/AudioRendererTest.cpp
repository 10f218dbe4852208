// The audio renderer: PCM only, volume and balance in hundredths of a decibel, and a
// clock that runs with the (silent) sound.
#include "platform/dshow/filters/AudioRenderer.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace pravix::testing;
using namespace pravix::testing::dsf;

// Checks which formats the audio renderer takes, how it limits volume and balance, and how its
// clock moves. PcmType builds 48 kHz stereo formats whose tag picks the subtype; at 16 bits a
// block is 2 * 16 / 8 = 4 bytes, which makes 192000 bytes a second. The renderer runs without a
// graph, so the clock test connects it, changes its state and disconnects it by itself. A manual
// clock moves only when the test advances it, which lets elapsed time be compared exactly.
CMediaType PcmType(WORD tag = WAVE_FORMAT_PCM, WORD bits = 16)
{
    WAVEFORMATEX w;
    w.wFormatTag = tag;
    w.nChannels = 2;
    w.nSamplesPerSec = 48000;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<WORD>(w.nChannels * bits / 8);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    CMediaType mt(MEDIATYPE_Audio, tag == WAVE_FORMAT_PCM ? MEDIASUBTYPE_PCM : FourccSubtype(tag), FORMAT_WaveFormatEx);
    mt.SetFormat(&w, sizeof(w));
    return mt;
}

ComPtr<IBaseFilter> MakeRenderer()
{
    ComPtr<IBaseFilter> renderer;
    EXPECT_EQ(CAudioRenderer::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&renderer)), S_OK);
    return renderer;
}

TEST(AudioRenderer, TakesPcmOnly)
{
    auto renderer = MakeRenderer();
    auto in = Pins(renderer, PINDIR_INPUT)[0];
    // Float samples are accepted beside integer PCM. MPEG audio has the same major type and is
    // still refused, so the major type alone doesn't decide.
    CMediaType pcm = PcmType(), mpeg = PcmType(WAVE_FORMAT_MPEG, 0), floating = PcmType(WAVE_FORMAT_IEEE_FLOAT, 32);
    EXPECT_EQ(in->QueryAccept(&pcm), S_OK);
    EXPECT_EQ(in->QueryAccept(&floating), S_OK);
    EXPECT_NE(in->QueryAccept(&mpeg), S_OK);
    CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    EXPECT_NE(in->QueryAccept(&video), S_OK);
}

TEST(AudioRenderer, VolumeAndBalanceKeepTheirRanges)
{
    auto audio = MakeRenderer().As<IBasicAudio>();
    ASSERT_TRUE(audio);
    struct Case {
        LONG value;
        HRESULT volume;
        HRESULT balance;
    };
    // The values 1 and 10000 tell the two ranges apart: volume ends at 0, balance goes on to
    // 10000. Both refuse -10001.
    for (const Case& c : {Case{0, S_OK, S_OK}, Case{-10000, S_OK, S_OK}, Case{-2500, S_OK, S_OK}, Case{10000, E_INVALIDARG, S_OK},
                          Case{-10001, E_INVALIDARG, E_INVALIDARG}, Case{1, E_INVALIDARG, S_OK}}) {
        EXPECT_EQ(audio->put_Volume(c.value), c.volume) << c.value;
        EXPECT_EQ(audio->put_Balance(c.value), c.balance) << c.value;
    }
    LONG v = 1, b = 1;
    audio->put_Volume(-2500);
    audio->put_Balance(-300);
    EXPECT_EQ(audio->get_Volume(&v), S_OK);
    EXPECT_EQ(audio->get_Balance(&b), S_OK);
    EXPECT_EQ(v, -2500);
    EXPECT_EQ(b, -300);
}

TEST(AudioRenderer, ClockRunsWithTheSilentSinkWhilePlayingAndNeverGoesBack)
{
    // Set before the renderer is created, so the setting is there whenever it is read.
    setenv("PRAVIX_SILENT_AUDIO", "1", 1);
    ScopedManualClock manual;
    auto renderer = MakeRenderer();
    auto clock = renderer.As<IReferenceClock>();
    ASSERT_TRUE(clock);
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(PcmType(), 19200, &source);
    ASSERT_EQ(source->Output()->Connect(Pins(renderer, PINDIR_INPUT)[0], nullptr), S_OK);

    REFERENCE_TIME stopped0 = 0, stopped1 = 0;
    clock->GetTime(&stopped0);
    manual.Advance(std::chrono::milliseconds(500));
    clock->GetTime(&stopped1);
    // Clock times count units of 100 ns, so 500 ms are 500 * 10,000 = 5,000,000.
    EXPECT_EQ(stopped1 - stopped0, 500 * 10'000) << "stopped, it follows the platform clock";

    ASSERT_TRUE(SUCCEEDED(renderer->Pause()));  // S_FALSE: the pause completes with the first sample
    ASSERT_TRUE(SUCCEEDED(renderer->Run(0)));
    REFERENCE_TIME playing0 = 0, playing1 = 0;
    clock->GetTime(&playing0);
    // Going from the platform clock to the sound must not step back, so the reading is held
    // against the last one taken while stopped. The pause below is checked in the same way.
    EXPECT_GE(playing0, stopped1);
    manual.Advance(std::chrono::milliseconds(1000));
    clock->GetTime(&playing1);
    EXPECT_EQ(playing1 - playing0, 1000 * 10'000) << "one second of (silent) sound played";

    ASSERT_TRUE(SUCCEEDED(renderer->Pause()));
    REFERENCE_TIME paused = 0;
    clock->GetTime(&paused);
    EXPECT_GE(paused, playing1);
    ASSERT_EQ(renderer->Stop(), S_OK);
    // Outside a graph the connection is undone by hand, as the graph would on removal.
    source->Output()->Disconnect();
    Pins(renderer, PINDIR_INPUT)[0]->Disconnect();
}

}  // namespace
