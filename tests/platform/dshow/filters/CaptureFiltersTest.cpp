// The capture side's standard filters: the Smart Tee (capture untouched, preview without
// times and never in the way) and the AVI multiplexer behind the capture graph builder's
// SetOutputFileName, checked with ffprobe.
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/SmartTee.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace pravix::testing;
using namespace pravix::testing::dsf;

// Ties COM's lifetime on the calling thread to a C++ scope, so anything holding COM pointers must
// be declared after it and released before it. SUCCEEDED rather than S_OK is the test because
// CoInitializeEx answers S_FALSE when the thread was already initialised, and that success also
// needs its CoUninitialize.
class ComScope {
public:
    ComScope() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    ~ComScope() { CoUninitialize(); }
};

// A sink that keeps the samples it receives (so their buffers stay taken).
class HoldingSink final : public CBaseFilter {
public:
    class Pin final : public CBaseInputPin {
    public:
        Pin(HoldingSink* f, CCritSec* lock, HRESULT* hr) : CBaseInputPin("holding", f, lock, hr, "In"), sink_(f) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        // The base class judges the sample first, and only one it accepts with S_OK is kept. Each
        // kept reference stops the buffer from returning to its allocator, which is how a test
        // makes this branch fall behind on purpose.
        HRESULT Receive(IMediaSample* sample) override
        {
            HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr == S_OK)
                sink_->held.emplace_back(sample);
            return hr;
        }

    private:
        HoldingSink* sink_;
    };
    HoldingSink() : CBaseFilter("holding sink", &lock_, GUID_NULL)
    {
        HRESULT hr = S_OK;
        pin_ = std::make_unique<Pin>(this, &lock_, &hr);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    // Public so that a test can count the samples, look into them, and clear the list to give the
    // buffers back.
    std::vector<ComPtr<IMediaSample>> held;

private:
    // Declared before the pin because the pin is given its address: members are destroyed in
    // reverse order, so the lock outlives the pin.
    CCritSec lock_;
    std::unique_ptr<Pin> pin_;
};

ComPtr<IBaseFilter> MakeSmartTee()
{
    ComPtr<IBaseFilter> tee;
    EXPECT_EQ(CSmartTee::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&tee)), S_OK);
    return tee;
}

const CMediaType kVideo(MEDIATYPE_Video, MEDIASUBTYPE_UYVY);

// Checks the pin order, then that the input's type governs the outputs: neither a connection made
// too early nor a sink wanting another major type may succeed.
TEST(SmartTee, HasCaptureThenPreviewOutputsThatConnectOnlyWithTheInputsType)
{
    auto tee = MakeSmartTee();
    std::vector<std::string> outputs;
    for (auto& pin : Pins(tee, PINDIR_OUTPUT))
        outputs.push_back(PinName(pin));
    EXPECT_EQ(outputs, (std::vector<std::string>{"Capture", "Preview"}));
    auto sink = TestSink::Create();
    EXPECT_NE(PinNamed(tee, "Preview")->Connect(PinNamed(sink, "In"), nullptr), S_OK) << "no type before the input";

    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kVideo, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    // This sink takes audio only while the tee's input carries UYVY video, so the two pins have no
    // type in common.
    auto audioOnly = TestSink::Create(CMediaType(MEDIATYPE_Audio));
    EXPECT_NE(PinNamed(tee, "Capture")->Connect(PinNamed(audioOnly, "In"), nullptr), S_OK);
    ASSERT_EQ(PinNamed(tee, "Preview")->Connect(PinNamed(sink, "In"), nullptr), S_OK);
    CMediaType connected;
    ASSERT_EQ(PinNamed(tee, "Preview")->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_UYVY);
}

// Runs the two branches at different speeds: the capture sink takes each sample and returns, while
// the preview sink keeps its buffers. Every Push must still succeed, and the branches are then
// compared picture by picture.
TEST(SmartTee, CaptureGetsEverySampleWithItsTimesPreviewGetsCopiesWithoutTimesAndDropsWhenBehind)
{
    auto tee = MakeSmartTee();
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kVideo, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    TestSink* capture = nullptr;
    auto captureFilter = TestSink::Create(CMediaType(), &capture);
    ASSERT_EQ(PinNamed(tee, "Capture")->Connect(capture->Input(), nullptr), S_OK);
    auto* preview = new HoldingSink();
    ComPtr<IBaseFilter> previewFilter(static_cast<IBaseFilter*>(preview));
    ASSERT_EQ(PinNamed(tee, "Preview")->Connect(PinNamed(previewFilter, "In"), nullptr), S_OK);
    // Goes from the sinks up to the source, so each receiver is already paused when the filter
    // before it becomes able to deliver.
    for (IBaseFilter* f : {captureFilter.Get(), previewFilter.Get(), tee.Get(), sourceFilter.Get()})
        ASSERT_EQ(f->Pause(), S_OK);

    constexpr int kPushed = 5;
    for (int i = 0; i < kPushed; ++i) {
        // The fill byte is the picture's number, so byte 0 of a received sample later tells which
        // push it came from.
        const std::vector<std::uint8_t> bytes(16, static_cast<std::uint8_t>(i));
        // The preview sink holds every picture it got: after its two buffers the preview
        // is behind, and the capture must not wait for it.
        ASSERT_EQ(source->Push(bytes, i * 400000LL, (i + 1) * 400000LL, false, true), S_OK) << i;
    }
    const auto captured = capture->Samples();
    ASSERT_EQ(captured.size(), std::size_t(kPushed));
    for (int i = 0; i < kPushed; ++i) {
        // Times must arrive unchanged: picture 3, for example, starts at 1200000, which is 0.12 s
        // in units of 100 ns.
        EXPECT_EQ(captured[i].start, i * 400000LL);
        EXPECT_EQ(captured[i].bytes[0], i);
        EXPECT_TRUE(captured[i].syncPoint);
    }
    // Pictures 0 and 1 take both preview buffers; 2, 3 and 4 are dropped for the preview while
    // their pushes still return S_OK.
    ASSERT_EQ(preview->held.size(), 2u) << "the third and later pictures found no free preview buffer";
    for (std::size_t i = 0; i < preview->held.size(); ++i) {
        REFERENCE_TIME start = 0, stop = 0;
        // A preview picture carries no time at all, and this error code is how a sample says so; a
        // start of zero would not be the same thing.
        EXPECT_EQ(preview->held[i]->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
        BYTE* data = nullptr;
        preview->held[i]->GetPointer(&data);
        // The held pictures must be numbers 0 and 1, still with their own content after three more
        // pushes, so a buffer in use was not written again.
        EXPECT_EQ(data[0], i);
    }
    // Once the preview catches up it gets pictures again.
    preview->held.clear();
    // Clearing the list freed both buffers, so this sixth picture finds room. It starts at
    // 2000000, just where the fifth one ended (5 * 400000).
    ASSERT_EQ(source->Push(std::vector<std::uint8_t>(16, 9), 2000000, 2400000), S_OK);
    ASSERT_EQ(preview->held.size(), 1u);
    // The source stops first, so nothing new enters a filter that is already stopped.
    for (IBaseFilter* f : {sourceFilter.Get(), tee.Get(), previewFilter.Get(), captureFilter.Get()})
        f->Stop();
}

// The tee's answer to the source must depend on the capture branch alone. Otherwise a broken
// preview window could end a recording, or a failed recording would go unnoticed by the source.
TEST(SmartTee, ACaptureFailureReachesUpstreamAPreviewFailureDoesNot)
{
    auto tee = MakeSmartTee();
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(kVideo, 4096, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(tee, "Input"), nullptr), S_OK);
    TestSink* capture = nullptr;
    TestSink* preview = nullptr;
    auto captureFilter = TestSink::Create(CMediaType(), &capture);
    auto previewFilter = TestSink::Create(CMediaType(), &preview);
    ASSERT_EQ(PinNamed(tee, "Capture")->Connect(capture->Input(), nullptr), S_OK);
    ASSERT_EQ(PinNamed(tee, "Preview")->Connect(preview->Input(), nullptr), S_OK);
    for (IBaseFilter* f : {captureFilter.Get(), previewFilter.Get(), tee.Get(), sourceFilter.Get()})
        ASSERT_EQ(f->Pause(), S_OK);
    const std::vector<std::uint8_t> bytes(8, 1);
    preview->FailWith(E_FAIL);
    EXPECT_EQ(source->Push(bytes, 0, 1), S_OK);
    // The preview is still set to fail with E_FAIL here. A different code for the capture shows
    // which branch the value returned by Push comes from.
    capture->FailWith(E_UNEXPECTED);
    EXPECT_EQ(source->Push(bytes, 1, 2), E_UNEXPECTED);
    for (IBaseFilter* f : {sourceFilter.Get(), tee.Get(), previewFilter.Get(), captureFilter.Get()})
        f->Stop();
}

// ---- AVI ----------------------------------------------------------------------------------------

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 pictures a second
constexpr DWORD kSampleRate = 48000;

// Builds a VIDEOINFOHEADER type at the common test size and rate. The compression code is passed
// apart from the subtype, so a test can pair a known code, or a meaningless one, with any subtype.
CMediaType VideoType(const GUID& subtype, DWORD compression, WORD bits)
{
    CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    VIDEOINFOHEADER info;
    info.AvgTimePerFrame = kFrameTime;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    // Computed from the header, so it has to follow the size, depth and compression fields. For
    // 24-bit RGB the picture is 64 * 48 * 3 = 9216 bytes.
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    mt.SetFormat(&info, sizeof(info));
    return mt;
}

CMediaType PcmType()
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 2;
    wave.nSamplesPerSec = kSampleRate;
    wave.wBitsPerSample = 16;
    // One sample for both channels: 2 channels * 2 bytes. The byte rate below is therefore 48000 *
    // 4 = 192000.
    wave.nBlockAlign = 4;
    wave.nAvgBytesPerSec = kSampleRate * 4;
    mt.SetFormat(&wave, sizeof(wave));
    return mt;
}

// With -count_frames ffprobe decodes the streams and reports nb_read_frames, so the tests count
// pictures that really decode and not just a header field. Parsing is told not to throw: bad
// output gives a discarded value, which the callers catch with is_object().
nlohmann::json Probe(const fs::path& file)
{
    const ToolResult r = RunTool("ffprobe", {"-v", "error", "-count_frames", "-show_format", "-show_streams", "-of", "json",
                                             file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// A graph with a video and an audio test source recorded by the capture graph builder's
// AVI pair.
struct AviRig {
    // First member, so it is constructed before any COM object here and destroyed after the last
    // of them.
    ComScope com;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    // Plain pointers into the source filters, used for pushing; the ComPtr members below own the
    // filters and keep these valid.
    TestSource* video = nullptr;
    TestSource* audio = nullptr;
    ComPtr<IBaseFilter> videoFilter;
    ComPtr<IBaseFilter> audioFilter;
    ComPtr<IBaseFilter> mux;

    // Uses EXPECT throughout because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. Registration comes first so that the class ids used afterwards
    // can be created.
    AviRig(const fs::path& file, const CMediaType& videoType)
    {
        dshow::RegisterStandardFilters();
        EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        EXPECT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
        EXPECT_EQ(builder->SetFiltergraph(graph), S_OK);
        // The buffer sizes bound what one Push may carry: a raw picture needs 9216 bytes and a 0.1
        // s audio chunk 19200, so both fit.
        videoFilter = TestSource::Create(videoType, 256 * 1024, &video);
        audioFilter = TestSource::Create(PcmType(), 64 * 1024, &audio);
        EXPECT_EQ(graph->AddFilter(videoFilter, u"Video"), S_OK);
        EXPECT_EQ(graph->AddFilter(audioFilter, u"Audio"), S_OK);
        ComPtr<IFileSinkFilter> sink;
        const std::u16string name = dshow::Utf16(file.string());
        // One call yields both the multiplexer and the file writer behind it. Only the multiplexer
        // is kept as a member, since the streams are rendered into it.
        EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, name.c_str(), &mux, &sink), S_OK);
        EXPECT_TRUE(mux && sink);
        // Video is rendered before audio, and the tests rely on that order when they read stream 0
        // as video and stream 1 as audio.
        EXPECT_EQ(builder->RenderStream(nullptr, nullptr, videoFilter, nullptr, mux), S_OK);
        EXPECT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Audio, audioFilter, nullptr, mux), S_OK);
    }
    // Pause may answer S_FALSE while the change of state is still under way, so any success code
    // is accepted.
    void Pause() { EXPECT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Pause())); }
    // Sends silence in back-to-back chunks starting at time 0. A failed ASSERT leaves only this
    // method, not the test that called it.
    void PushAudio(int chunks, REFERENCE_TIME chunkTime)
    {
        // Turns a time in 100 ns units into bytes: 192000 * 1000000 / 10000000 = 19200 for 0.1 s.
        // Multiplying before dividing keeps the precision, and the 64-bit chunk time keeps the
        // product from overflowing.
        const std::size_t bytes = static_cast<std::size_t>(kSampleRate * 4 * chunkTime / 10'000'000);
        for (int i = 0; i < chunks; ++i)
            ASSERT_EQ(audio->Push(std::vector<std::uint8_t>(bytes, 0), i * chunkTime, (i + 1) * chunkTime, false, true), S_OK);
    }
    // Stops the graph before its parts are released. The tests put the rig in an inner block so
    // that all this is done before ffprobe opens the file.
    ~AviRig()
    {
        if (graph)
            graph.As<IMediaControl>()->Stop();
        mux = nullptr;
        builder = nullptr;
        graph = nullptr;  // the writer closes the file
    }
};

TEST(AviMux, UncompressedVideoAndPcmAudioMakeAnAviThatFfprobeReadsAsRecorded)
{
    const fs::path file = TempDir("avi-raw") / "capture.avi";
    {
        AviRig rig(file, VideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24));
        std::vector<std::string> names;
        for (auto& pin : Pins(rig.mux, PINDIR_INPUT))
            names.push_back(PinName(pin));
        // Two inputs are connected by now, and the third has appeared as the spare one.
        EXPECT_EQ(names, (std::vector<std::string>{"Input 01", "Input 02", "Input 03"})) << "always one free input";
        rig.Pause();
        // A row is 64 * 3 = 192 bytes, already a multiple of four, so the DIB layout needs no
        // padding.
        const std::size_t frameBytes = kWidth * kHeight * 3;
        // All 25 pictures go in before any audio, so the multiplexer has to accept one stream a
        // full second ahead of the other.
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(rig.video->Push(std::vector<std::uint8_t>(frameBytes, static_cast<std::uint8_t>(i * 10)), i * kFrameTime,
                                      (i + 1) * kFrameTime, false, true),
                      S_OK);
        // Ten chunks of 0.1 s make one second, the same length as 25 pictures of 0.04 s, so the
        // container's duration should come out near 1.0.
        rig.PushAudio(10, 1'000'000);
    }
    const auto probe = Probe(file);
    ASSERT_TRUE(probe.is_object());
    EXPECT_EQ(probe["format"]["format_name"], "avi");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.05);
    ASSERT_EQ(probe["streams"].size(), 2u);
    const auto& v = probe["streams"][0];
    EXPECT_EQ(v["codec_type"], "video");
    EXPECT_EQ(v["codec_name"], "rawvideo");
    EXPECT_EQ(v["width"], kWidth);
    EXPECT_EQ(v["height"], kHeight);
    EXPECT_EQ(v["avg_frame_rate"], "25/1");
    EXPECT_EQ(v["nb_read_frames"], "25");
    const auto& a = probe["streams"][1];
    EXPECT_EQ(a["codec_type"], "audio");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    // ffprobe writes the sample rate and the frame counts as JSON strings but the channel count as
    // a number, hence the mixed comparisons.
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
}

// MPEG-4 pictures as the capture pin of a box with a hardware encoder delivers them
// (four-character code DX50), with gaps where pictures were lost.
TEST(AviMux, CompressedPicturesKeepTheirCodeAndTheirSlotsInTime)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = kWidth;
    enc->height = kHeight;
    // One tick is one picture, so a slot number can serve directly as the frame's pts.
    enc->time_base = AVRational{1, 25};
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // A short group of pictures gives several key pictures among the 15, so both values of the
    // sync point flag reach the multiplexer.
    enc->gop_size = 5;
    ASSERT_EQ(avcodec_open2(enc, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();

    const fs::path file = TempDir("avi-mpeg4") / "capture.avi";
    // Slots 0..9 are sent, 10..14 lost, 15..19 sent: 20 slots, 15 pictures.
    std::vector<int> slots;
    for (int i = 0; i < 20; ++i)
        if (i < 10 || i >= 15)
            slots.push_back(i);
    {
        AviRig rig(file, VideoType(MEDIASUBTYPE_DX50, MakeFourcc('D', 'X', '5', '0'), 24));
        rig.Pause();
        for (int slot : slots) {
            // The encoder may still hold a reference to the previous picture's buffer; this makes
            // a private copy if so, before the planes are overwritten.
            av_frame_make_writable(frame);
            // Plane 0 is luma at full height, planes 1 and 2 are chroma at half height. Filling by
            // linesize covers the padding too, and the largest value, 19 * 7 = 133, fits in a
            // byte.
            for (int p = 0; p < 3; ++p)
                std::fill_n(frame->data[p], frame->linesize[p] * (p ? kHeight / 2 : kHeight), static_cast<std::uint8_t>(slot * 7));
            frame->pts = slot;
            ASSERT_EQ(avcodec_send_frame(enc, frame), 0);
            ASSERT_EQ(avcodec_receive_packet(enc, packet), 0) << "no delay without B pictures";
            // Times come from the slot, not from a running count: slot 9 ends at 4000000 and the
            // next picture sent, slot 15, starts at 6000000. That gap is all the multiplexer
            // learns about the loss.
            ASSERT_EQ(rig.video->Push({packet->data, static_cast<std::size_t>(packet->size)}, slot * kFrameTime,
                                      (slot + 1) * kFrameTime, false, (packet->flags & AV_PKT_FLAG_KEY) != 0),
                      S_OK);
            av_packet_unref(packet);
        }
        // Eight chunks of 0.1 s cover the same 0.8 s as the 20 slots.
        rig.PushAudio(8, 1'000'000);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);

    const auto probe = Probe(file);
    ASSERT_TRUE(probe.is_object());
    const auto& v = probe["streams"][0];
    EXPECT_EQ(v["codec_name"], "mpeg4");
    EXPECT_EQ(v["codec_tag_string"], "DX50");
    // Only the 15 pictures sent may be counted, while the duration below must still span 20 slots,
    // 0.8 s rather than 0.6 s.
    EXPECT_EQ(v["nb_read_frames"], std::to_string(slots.size()));
    EXPECT_NEAR(std::stod(v["duration"].get<std::string>()), 20 * 0.04, 0.001) << "the lost pictures keep their time";
}

TEST(AviMux, RefusesTypesAnAviCannotCarryAndAnOutputWithoutAByteStream)
{
    // Declared ahead of the multiplexer pointer so that COM is shut down only after that pointer
    // has been released.
    ComScope com;
    dshow::RegisterStandardFilters();
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(mux.CoCreateInstance(CLSID_AviDest), S_OK);
    ComPtr<IPin> input = PinNamed(mux, "Input 01");
    ASSERT_TRUE(input);
    CMediaType transport(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(input->QueryAccept(&transport), S_FALSE);
    const CMediaType pcm = PcmType();
    // UYVY is uncompressed but not RGB, and must pass. The last type has neither a known subtype
    // nor a known code, so nothing in it says what the data is.
    const CMediaType uyvy = VideoType(MEDIASUBTYPE_UYVY, MakeFourcc('U', 'Y', 'V', 'Y'), 16);
    const CMediaType unknown = VideoType(GUID_NULL, MakeFourcc('Z', 'Z', 'Z', 'Z'), 24);
    EXPECT_EQ(input->QueryAccept(&pcm), S_OK);
    EXPECT_EQ(input->QueryAccept(&uyvy), S_OK);
    EXPECT_EQ(input->QueryAccept(&unknown), S_FALSE);
    // A sink without IStream cannot take the file.
    auto plain = TestSink::Create();
    EXPECT_NE(PinNamed(mux, "AVI Out")->Connect(PinNamed(plain, "In"), nullptr), S_OK);
}

}  // namespace
