// The MPEG-4 compressors and decompressors, their configuration dialog, and the
// deinterlacer of the analog preview.
#include "CaptureKit.h"

#include "platform/dshow/CompressorInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/filters/CompressorDialog.h"
#include "platform/ui/Dialog.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;

namespace {

// Drives the video filters through small graphs of a push source, the filter under test and a
// collecting sink. Compress turns generated pictures into samples together with their media type,
// and Decompress feeds such a result to a decoder, so the MPEG-4 tests can chain the two. The
// state block and the dialog are two ways to the same compressor settings, and their tests read
// the effect back from the samples or from the block. The deinterlacer tests build their own graph
// or just query the input pin.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Compressed {
    // The type the encoder's output was connected with; Decompress offers it to the decoder, so it
    // has to travel with the samples.
    CMediaType type;
    std::vector<Received> samples;
};

// The test picture with grain on it, which no bit rate renders perfectly.
std::vector<std::uint8_t> Grainy(int index)
{
    std::vector<std::uint8_t> out = MakePicture(MEDIASUBTYPE_UYVY, kWidth, kHeight, index);
    // The seed depends on the index: the grain differs from picture to picture, yet two runs over
    // the same index get identical input. It must not be zero, because the shifts below would then
    // yield zero forever.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(index) * 7919u;
    for (std::size_t i = 1; i < out.size(); i += 2) {  // the luma bytes
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Adds -8 to +8 and stays within the video luma range: a luma of 230 with a remainder of
        // 16 gives 238, which is cut to 235.
        out[i] = static_cast<std::uint8_t>(std::clamp<int>(out[i] + int(x % 17) - 8, 16, 235));
    }
    return out;
}

// Pushes `frames` pictures through the compressor into a sink that keeps the bytes.
Compressed Compress(const OutsideClass& compressor, int frames, const std::function<void(IAMVfwCompressDialogs*)>& configure = {},
                    bool noise = false)
{
    Compressed out;
    RegisterOutsideServer();
    TestGraph graph;
    PushSource* source = nullptr;
    CollectSink* sink = nullptr;
    ComPtr<IBaseFilter> sourceFilter(PushSource::Create(RawVideoType(MEDIASUBTYPE_UYVY, kWidth, kHeight), &source));
    ComPtr<IBaseFilter> sinkFilter(CollectSink::Create(CMediaType(MEDIATYPE_Video), &sink, true));
    ComPtr<IBaseFilter> encoder;
    EXPECT_EQ(encoder.CoCreateInstance(compressor.clsid), S_OK);
    // Runs before the filter is connected, so the settings are already in place when the output
    // type is agreed.
    if (configure)
        configure(encoder.As<IAMVfwCompressDialogs>());
    graph.Add(sourceFilter, "capture");
    graph.Add(encoder, compressor.name);
    graph.Add(sinkFilter, "sink");
    EXPECT_EQ(graph.Connect(source->Output(), FirstPin(encoder, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.Connect(FirstPin(encoder, PINDIR_OUTPUT), sink->Input()), S_OK);
    EXPECT_EQ(graph.Run(), S_OK);
    for (int i = 0; i < frames; ++i)
        source->Push(noise ? Grainy(i) : MakePicture(MEDIASUBTYPE_UYVY, kWidth, kHeight, i), i * kFrameTime25);
    source->EndOfStream();
    // The end of stream follows the last sample, so waiting for it before Stop keeps late samples
    // from being lost.
    EXPECT_TRUE(sink->WaitEndOfStream());
    graph.Stop();
    out.type = sink->ConnectedType();
    out.samples = sink->Samples();
    return out;
}

// Feeds compressed samples to a decompressor; the pictures it delivers.
std::vector<Received> Decompress(const OutsideClass& decompressor, const Compressed& input, CMediaType* outputType = nullptr)
{
    TestGraph graph;
    PushSource* source = nullptr;
    CollectSink* sink = nullptr;
    ComPtr<IBaseFilter> sourceFilter(PushSource::Create(input.type, &source));
    // Leaves out the last argument that Compress passes, as the callers look at the count and the
    // start times, not at the picture bytes.
    ComPtr<IBaseFilter> sinkFilter(CollectSink::Create(CMediaType(MEDIATYPE_Video), &sink));
    ComPtr<IBaseFilter> decoder;
    EXPECT_EQ(decoder.CoCreateInstance(decompressor.clsid), S_OK);
    graph.Add(sourceFilter, "capture pin");
    graph.Add(decoder, decompressor.name);
    graph.Add(sinkFilter, "renderer");
    // This is the one connection allowed to fail: a decoder that refuses the type gives an empty
    // result, and outputType stays untouched. Failures further down are reported as test failures.
    const HRESULT connected = graph.Connect(source->Output(), FirstPin(decoder, PINDIR_INPUT));
    if (FAILED(connected))
        return {};
    EXPECT_EQ(graph.Connect(FirstPin(decoder, PINDIR_OUTPUT), sink->Input()), S_OK);
    EXPECT_EQ(graph.Run(), S_OK);
    for (const auto& s : input.samples)
        source->Push(s.bytes, s.start);
    source->EndOfStream();
    EXPECT_TRUE(sink->WaitEndOfStream());
    graph.Stop();
    if (outputType)
        *outputType = sink->ConnectedType();
    return sink->Samples();
}

}  // namespace

TEST(Mpeg4, EachCompressorWritesItsCodeAndEachDecompressorThatTakesItShowsEveryPicture)
{
    struct Case {
        OutsideClass compressor;
        GUID subtype;
        OutsideClass decompressor;
        // Whether the decompressor should accept the stream; if false, the case expects no
        // pictures.
        bool takes;
    } cases[] = {
        {kDivxCompressor, MEDIASUBTYPE_DX50, kDivxDecompressor, true},
        {kDivxCompressor, MEDIASUBTYPE_DX50, kDivxFourccDecompressor, true},
        {kDivxCompressor, MEDIASUBTYPE_DX50, kMpeg4Decompressor, false},
        {kMp4sCompressor, MEDIASUBTYPE_MP4S, kDivxDecompressor, true},
        {kMp4sCompressor, MEDIASUBTYPE_MP4S, kMpeg4Decompressor, true},
        {kMp4sCompressor, MEDIASUBTYPE_MP4S, kDtvVideoDecoder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.compressor.name) + " into " + c.decompressor.name);
        const Compressed compressed = Compress(c.compressor, 50);
        EXPECT_EQ(compressed.type.subtype, c.subtype);
        const auto* info = compressed.type.FormatAs<VIDEOINFOHEADER>();
        ASSERT_TRUE(info);
        // A subtype made from a FOURCC holds the code in Data1: "DX50" is 0x30355844, with the
        // first letter in the lowest byte.
        EXPECT_EQ(info->bmiHeader.biCompression, c.subtype.Data1);
        ASSERT_EQ(compressed.samples.size(), 50u) << "one sample per picture, as an AVI file keeps them";
        // Decoding can start only at a key picture, so the first sample has to be one.
        EXPECT_TRUE(compressed.samples.front().syncPoint);
        CMediaType rgb;
        const auto pictures = Decompress(c.decompressor, compressed, &rgb);
        if (!c.takes) {
            EXPECT_TRUE(pictures.empty()) << "the decompressor refuses the stream";
            continue;
        }
        ASSERT_EQ(pictures.size(), 50u);
        EXPECT_EQ(pictures.front().start, 0);
        // Picture 49 is the last of the 50, so its start shows that the times passed through both
        // filters unshifted.
        EXPECT_EQ(pictures.back().start, 49 * kFrameTime25);
        EXPECT_EQ(rgb.subtype, MEDIASUBTYPE_RGB32);
    }
}

TEST(Mpeg4, TheStateBlockSetsBitRateAndKeyInterval)
{
    auto setState = [](int bitRate, int keyInterval) {
        // Captures by value, because the returned function runs after setState has returned and
        // its parameters are gone.
        return [=](IAMVfwCompressDialogs* dialogs) {
            ASSERT_TRUE(dialogs);
            std::vector<std::uint8_t> state(12);
            int bytes = 12;
            // Reads the current block first, so that bytes 0 to 3, which this test doesn't set, go
            // back unchanged.
            ASSERT_EQ(dialogs->GetState(state.data(), &bytes), S_OK);
            // The bit rate sits at offset 4 and the key interval at offset 8, four bytes each.
            std::memcpy(state.data() + 4, &bitRate, 4);
            std::memcpy(state.data() + 8, &keyInterval, 4);
            ASSERT_EQ(dialogs->SetState(state.data(), bytes), S_OK);
        };
    };
    // Grain gives the encoder detail to spend bits on; plain pictures could come out small at both
    // rates and hide the difference.
    const Compressed low = Compress(kDivxCompressor, 50, setState(200000, 10), true);
    const Compressed high = Compress(kDivxCompressor, 50, setState(4000000, 10), true);
    std::vector<int> keys;
    std::size_t lowBytes = 0, highBytes = 0;
    for (std::size_t i = 0; i < low.samples.size(); ++i) {
        if (low.samples[i].syncPoint)
            keys.push_back(static_cast<int>(i));
        lowBytes += low.samples[i].bytes.size();
    }
    for (const auto& s : high.samples)
        highBytes += s.bytes.size();
    EXPECT_EQ(keys, (std::vector<int>{0, 10, 20, 30, 40})) << "a key picture every 10";
    // The rates are 20 to 1 apart, and asking for just a factor of 3 leaves room for imprecise
    // rate control.
    EXPECT_GT(highBytes, lowBytes * 3) << "the bit rate shows in the size";
}

TEST(Mpeg4, TheConfigurationDialogEditsTheCompressorsSettings)
{
    RegisterOutsideServer();
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(encoder.CoCreateInstance(kMp4sCompressor.clsid), S_OK);
    auto dialogs = encoder.As<IAMVfwCompressDialogs>();
    ASSERT_TRUE(dialogs);
    struct Case {
        const char* what;
        const char* kilobits;
        int button;
        HRESULT expected;
        // The rate expected in the state block afterwards, in bits per second, whereas the dialog
        // takes kilobits: 800 becomes 800000.
        std::int32_t bitRate;
    } cases[] = {
        {"OK with a new rate", "800", IDOK, S_OK, 800000},
        {"Cancel keeps it", "2000", IDCANCEL, S_FALSE, 800000},
    };
    // The cases share one encoder and depend on their order: Cancel has to find the 800000 that OK
    // stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the dialog in once it shows, as a user would.
        auto* poll = new QTimer;
        poll->setInterval(5);
        // ShowDialog blocks until the dialog closes, so the input has to come from a timer that
        // fires inside its message loop.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, c] {
            CWnd* wnd = CWnd::GetActiveWindow();
            // Until the active window is the visible dialog with the bit rate field, the next tick
            // tries again.
            if (!wnd || !wnd->GetDlgItem(kCompressorBitRateEdit) || !wnd->IsWindowVisible())
                return;
            // Stopped before the click, so that no further tick can press the button twice.
            // deleteLater is needed because the timer's own callback is still running here.
            poll->stop();
            poll->deleteLater();
            wnd->SetDlgItemText(kCompressorBitRateEdit, c.kilobits);
            // The low word names the button and the high word the notification, as a real click
            // would send them.
            wnd->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(c.button), WORD(BN_CLICKED)), 0);
        });
        poll->start();
        // The timer must already be running, since this returns only after the button press;
        // S_FALSE tells Cancel from OK.
        EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, nullptr), c.expected);
        std::vector<std::uint8_t> state(12);
        int bytes = 12;
        ASSERT_EQ(dialogs->GetState(state.data(), &bytes), S_OK);
        std::int32_t bitRate = 0;
        std::memcpy(&bitRate, state.data() + 4, 4);
        EXPECT_EQ(bitRate, c.bitRate);
    }
}

TEST(Deinterlacer, BlendsTheFieldsOfPackedPicturesAndKeepsTheirTimes)
{
    for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY}) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_YUY2 ? "YUY2" : "UYVY");
        RegisterOutsideServer();
        TestGraph graph;
        PushSource* source = nullptr;
        CollectSink* sink = nullptr;
        ComPtr<IBaseFilter> sourceFilter(PushSource::Create(RawVideoType(subtype, kWidth, kHeight), &source));
        ComPtr<IBaseFilter> sinkFilter(CollectSink::Create(CMediaType(MEDIATYPE_Video), &sink, true));
        ComPtr<IBaseFilter> deinterlacer;
        ASSERT_EQ(deinterlacer.CoCreateInstance(kDeinterlacer.clsid), S_OK);
        graph.Add(sourceFilter, "Infinite Tee Video");
        graph.Add(deinterlacer, "Norvalix Deinterlace Filter");
        graph.Add(sinkFilter, "renderer");
        ASSERT_EQ(graph.Connect(source->Output(), FirstPin(deinterlacer, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph.Connect(FirstPin(deinterlacer, PINDIR_OUTPUT), sink->Input()), S_OK);
        // The filter must pass on the packed format it was given, without converting it.
        EXPECT_EQ(sink->ConnectedType().subtype, subtype);
        ASSERT_EQ(graph.Run(), S_OK);
        // Starts at three frame times rather than zero, so a filter that restarted the times at
        // zero would be noticed.
        source->Push(MakePicture(subtype, kWidth, kHeight, 0, true), 3 * kFrameTime25);
        source->EndOfStream();
        ASSERT_TRUE(sink->WaitEndOfStream());
        graph.Stop();
        const auto samples = sink->Samples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].start, 3 * kFrameTime25);
        const auto& b = samples[0].bytes;
        ASSERT_EQ(b.size(), std::size_t(kWidth * kHeight * 2));
        // Packed 4:2:2 alternates luma and chroma bytes; UYVY begins with chroma, YUY2 with luma.
        const int lumaOffset = subtype == MEDIASUBTYPE_UYVY ? 1 : 0;
        // In the light upper half, the black rows of the other field are blended in.
        for (int y = 20; y < 24; ++y) {
            // Two bytes per pixel make byte 200 the column of pixel 100. For UYVY, row 20 reads
            // byte 20 * 640 + 200 + 1 = 13001.
            const int luma = b[std::size_t(y * kWidth * 2 + 200 + lumaOffset)];
            const int below = b[std::size_t((y + 1) * kWidth * 2 + 200 + lumaOffset)];
            // Neighbouring rows belong to different fields, so without blending they would be far
            // apart, one light and one black.
            EXPECT_LT(std::abs(luma - below), 10) << "row " << y;
            // Blended luma lies between the two; the bounds rule out a picture that is evenly
            // black or evenly light.
            EXPECT_GT(luma, 60);
            EXPECT_LT(luma, 160);
        }
    }
}

TEST(Deinterlacer, TakesOnlyPacked422)
{
    RegisterOutsideServer();
    ComPtr<IBaseFilter> deinterlacer;
    ASSERT_EQ(deinterlacer.CoCreateInstance(kDeinterlacer.clsid), S_OK);
    for (const GUID& subtype : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YV12}) {
        const CMediaType type = RawVideoType(subtype, kWidth, kHeight);
        // Compares with S_OK because QueryAccept refuses with S_FALSE, which a FAILED check would
        // take for success.
        EXPECT_NE(FirstPin(deinterlacer, PINDIR_INPUT)->QueryAccept(&type), S_OK);
    }
}
