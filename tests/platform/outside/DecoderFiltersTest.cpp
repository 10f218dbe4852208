// The decoder filters in a graph: pictures and sound reach the renderers' pins in the
// types they take, with their times; the snapshot interface; the hardware setting.
#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/VideoDecoderApi.h"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;

namespace {

// Describes the elementary stream the source offers: 720 by 576 at 400000 units of 100 ns a frame,
// which is 40 ms or 25 pictures a second. Aspect values left at 0 mean that the type says nothing
// about the shape, the case in which the decoder has to fall back on its own default until the
// stream tells it more.
CMediaType Mpeg2VideoType(DWORD aspectX = 0, DWORD aspectY = 0)
{
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.dwPictAspectRatioX = aspectX;
    info->hdr.dwPictAspectRatioY = aspectY;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = 720;
    info->hdr.bmiHeader.biHeight = 576;
    mt.SetTemporalCompression(TRUE);
    return mt;
}

// The subtype and the format tag both name the codec, so callers pass a matching pair. Two
// channels at 48000 Hz are announced whatever the stream holds, so the six-channel AC-3 case is
// offered as stereo too.
CMediaType AudioType(const GUID& subtype, WORD tag)
{
    CMediaType mt(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = tag;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    wave.nBlockAlign = 1;
    mt.SetFormat(&wave, sizeof wave);
    return mt;
}

// What is left of a run once its graph is gone. The decoder reference keeps the filter alive after
// RunVideo returns, which lets the snapshot test question it about the last picture.
struct VideoRun {
    std::vector<Received> samples;
    CMediaType type;
    ComPtr<IBaseFilter> decoder;
};

// Plays the video packets through source, decoder and sink, and returns what arrived. The position
// in discontinuityAt counts video packets from 0, and SIZE_MAX is never reached, so by default no
// break is pushed. The type in taken limits what the sink accepts; the default names only the
// major type and leaves the choice to the decoder. The checks are EXPECT and not ASSERT because a
// fatal assertion cannot be used in a function that returns a value.
VideoRun RunVideo(const std::vector<EsPacket>& packets, std::size_t discontinuityAt = SIZE_MAX,
                  const CMediaType& input = Mpeg2VideoType(), const CMediaType& taken = CMediaType(MEDIATYPE_Video))
{
    VideoRun run;
    EXPECT_EQ(run.decoder.CoCreateInstance(kClsidDtvVideoDecoder), S_OK);
    PushSource* source = nullptr;
    CollectSink* sink = nullptr;
    auto sourceFilter = PushSource::Create(input, &source);
    auto sinkFilter = CollectSink::Create(taken, &sink);
    TestGraph graph;
    graph.Add(sourceFilter, "Source");
    graph.Add(run.decoder, kNameDtvVideoDecoder);
    graph.Add(sinkFilter, "Renderer");
    // The input side is joined first, so that the decoder already knows its input type when the
    // output type is negotiated with the sink.
    EXPECT_EQ(graph.Connect(source->Output(), FirstPin(run.decoder, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.Connect(FirstPin(run.decoder, PINDIR_OUTPUT), sink->Input()), S_OK);
    EXPECT_EQ(graph.Run(), S_OK);
    std::size_t index = 0;
    for (const auto& p : packets) {
        // Packets of other streams are passed over before the index is raised, so sound packets
        // interleaved in the file do not shift the place of the discontinuity.
        if (p.type != AVMEDIA_TYPE_VIDEO)
            continue;
        EXPECT_EQ(source->Push(p.data, p.pts, index == discontinuityAt), S_OK);
        ++index;
    }
    // The end of stream makes the decoder give out pictures it still holds back. The samples are
    // read only after the sink has seen that end, as the list could otherwise be short.
    source->EndOfStream();
    EXPECT_TRUE(sink->WaitEndOfStream());
    run.samples = sink->Samples();
    run.type = sink->ConnectedType();
    graph.Stop();
    return run;
}

}  // namespace

TEST(VideoDecoderFilter, DeliversEveryPictureAsRgb32WithItsTimes)
{
    RegisterOutsideServer();
    const auto ts = MakeTs("video.ts", 2.0);
    // The reference count comes from a separate decoder: -count_frames makes ffprobe decode the
    // whole stream instead of trusting its headers. The JSON gives the number as a string, hence
    // the stoi below.
    const auto probe = Ffprobe(ts, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames"});
    const VideoRun run = RunVideo(ReadPackets(ts));

    // Equality also covers the last pictures, which would be missing if the decoder did not drain
    // at the end of the stream.
    EXPECT_EQ(static_cast<int>(run.samples.size()), std::stoi(probe["streams"][0]["nb_read_frames"].get<std::string>()));
    EXPECT_EQ(run.type.subtype, MEDIASUBTYPE_RGB32);
    ASSERT_EQ(run.type.formattype, FORMAT_VideoInfo2);
    const auto* info = run.type.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biWidth, 720);
    EXPECT_EQ(info->bmiHeader.biHeight, 576);
    EXPECT_EQ(info->bmiHeader.biBitCount, 32);
    ASSERT_FALSE(run.samples.empty());
    // The first sample carries the mark although no packet was pushed with one: a new run is
    // itself a break in time.
    EXPECT_TRUE(run.samples.front().discontinuity);
    for (std::size_t i = 0; i < run.samples.size(); ++i) {
        // Four bytes a pixel and no padding: 720 * 576 * 4 = 1658880 bytes.
        EXPECT_EQ(run.samples[i].size, 720 * 576 * 4);
        // Each picture lasts 40 ms and the next one starts exactly 40 ms after it, so there is
        // neither gap nor overlap. Only differences are compared, which leaves the origin of the
        // times open.
        EXPECT_EQ(run.samples[i].stop - run.samples[i].start, 400000);
        if (i > 0) {
            EXPECT_EQ(run.samples[i].start - run.samples[i - 1].start, 400000) << "picture " << i;
        }
    }
}

// The output type says the picture's shape: first what the input type says (or the
// broadcast 4:3 when it says none), then what the stream says, carried on the first
// picture of another shape. A renderer that takes only the plain type gets no shape.
TEST(VideoDecoderFilter, OutputTypeFlagsThePictureShape)
{
    RegisterOutsideServer();
    // Makes a one-second clip of 25 pictures without sound. The aspect options go in before the
    // output path because ffmpeg applies options to the output file that follows them.
    const auto stream = [](const std::string& name, const std::vector<std::string>& aspect) {
        const auto path = pravix::testing::TempDir("media") / name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1", "-c:v", "mpeg2video", "-b:v",
                                         "3M", "-g", "12"};
        args.insert(args.end(), aspect.begin(), aspect.end());
        args.insert(args.end(), {"-f", "mpegts", path.string()});
        Ffmpeg(args);
        return ReadPackets(path);
    };
    const auto wide = stream("wide.ts", {"-aspect", "16:9"});
    const auto narrow = stream("narrow.ts", {"-aspect", "4:3"});
    const auto square = stream("square.ts", {});  // square pixels: 720 by 576 is 5:4

    // The packets are pointed to, not copied, and the three clips outlive the table. Where type
    // and stream disagree, as in the first and third rows, the stream must win; the fourth row is
    // the one where nothing has to change. The square clip expects 5:4, from 720 / 144 and 576 /
    // 144, which also differs from the 4:3 assumed when the type is silent.
    struct Case {
        const char* name;
        const std::vector<EsPacket>* packets;
        CMediaType input;
        DWORD x, y;
    } cases[] = {
        {"16:9 stream, type says 4:3", &wide, Mpeg2VideoType(4, 3), 16, 9},
        {"16:9 stream, type says nothing", &wide, Mpeg2VideoType(), 16, 9},
        {"4:3 stream, type says 16:9", &narrow, Mpeg2VideoType(16, 9), 4, 3},
        {"4:3 stream, type says 4:3", &narrow, Mpeg2VideoType(4, 3), 4, 3},
        {"square pixels", &square, Mpeg2VideoType(), 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RunVideo reads the connected type after the last picture, so the checks below see the
        // type in force at the end of the run, not the one agreed at connection.
        const VideoRun run = RunVideo(*c.packets, SIZE_MAX, c.input);
        ASSERT_FALSE(run.samples.empty());
        const auto* info = run.type.FormatAs<VIDEOINFOHEADER2>();
        ASSERT_EQ(run.type.formattype, FORMAT_VideoInfo2);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->dwPictAspectRatioX, c.x);
        EXPECT_EQ(info->dwPictAspectRatioY, c.y);
        // A new shape changes the aspect fields alone; the stored picture keeps its width and its
        // byte count.
        EXPECT_EQ(info->bmiHeader.biWidth, 720);
        EXPECT_EQ(run.samples.front().size, 720 * 576 * 4);
    }

    // This sink insists on VIDEOINFOHEADER, a structure with no aspect fields, and leaves the
    // subtype open with GUID_NULL. The stream is still 16:9 against a 4:3 input type, so the
    // change of shape must not stop delivery when it cannot be expressed.
    const VideoRun plain = RunVideo(wide, SIZE_MAX, Mpeg2VideoType(4, 3), CMediaType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo));
    EXPECT_FALSE(plain.samples.empty());
    EXPECT_EQ(plain.type.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(plain.type.subtype, MEDIASUBTYPE_RGB32);
}

TEST(VideoDecoderFilter, ADiscontinuityIsFlushedAndMarked)
{
    RegisterOutsideServer();
    const auto packets = ReadPackets(MakeTs("disc.ts", 2.0));
    const VideoRun run = RunVideo(packets, 17);  // in the middle of the second group of pictures
    int marked = 0;
    // Starts at 1 because the first sample of a run is marked anyway. The mark has to appear once
    // after the break and not stick to the pictures that follow.
    for (std::size_t i = 1; i < run.samples.size(); ++i)
        marked += run.samples[i].discontinuity ? 1 : 0;
    EXPECT_EQ(marked, 1) << "the picture after the break says so";
    // Counts the packets that were pushed. Had the decoder carried on across the break, each would
    // have given a picture and the comparison below would fail. Both sides are cast to long
    // because count_if returns a signed number and size an unsigned one.
    const auto video = std::count_if(packets.begin(), packets.end(), [](const EsPacket& p) { return p.type == AVMEDIA_TYPE_VIDEO; });
    EXPECT_LT(static_cast<long>(run.samples.size()), static_cast<long>(video))
        << "pictures between the break and the next key frame are not shown";
}

TEST(VideoDecoderFilter, SnapshotHandsOutThePictureAsAPackedBitmap)
{
    RegisterOutsideServer();
    // This decoder is never connected or fed. Even a size query has to fail here, since the size
    // depends on a picture.
    ComPtr<IBaseFilter> idle;
    ASSERT_EQ(idle.CoCreateInstance(kClsidDtvVideoDecoder), S_OK);
    LONG size = 0;
    EXPECT_EQ(idle.As<IVideoSnapshot>()->GetCurrentImage(&size, nullptr), E_UNEXPECTED) << "no picture yet";

    const VideoRun run = RunVideo(ReadPackets(MakeTs("snap.ts", 1.0)));
    // The graph has already been stopped and destroyed, so the last picture must stay readable
    // after streaming ends.
    auto snapshot = run.decoder.As<IVideoSnapshot>();
    ASSERT_TRUE(snapshot);
    LONG available = 0;
    snapshot->IsPictureAvailable(&available);
    EXPECT_EQ(available, 1);

    // A 40-byte header and the pixels: 40 + 2160 * 576 = 1244200 bytes for 24 bits, 40 + 2880 *
    // 576 = 1658920 for 32. Both row lengths are multiples of 4, so the row alignment of a bitmap
    // adds nothing.
    struct Case {
        LONG bits;
        LONG expectedSize;
    } cases[] = {{24, 40 + 720 * 3 * 576}, {32, 40 + 720 * 4 * 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(snapshot->SetSnapshotBitCount(c.bits), S_OK);
        // Cleared so that the answer of the previous pass cannot be taken for this one.
        size = 0;
        ASSERT_EQ(snapshot->GetCurrentImage(&size, nullptr), S_OK) << "a size query";
        EXPECT_EQ(size, c.expectedSize);
        // One byte too few is the closest failing case. The call must refuse it and still put the
        // full size into the caller's variable, so that a caller can allocate and try again.
        std::vector<BYTE> small(static_cast<std::size_t>(size - 1));
        LONG smallSize = size - 1;
        EXPECT_EQ(snapshot->GetCurrentImage(&smallSize, small.data()), E_OUTOFMEMORY);
        EXPECT_EQ(smallSize, size) << "the size needed comes back";
        std::vector<BYTE> dib(static_cast<std::size_t>(size));
        LONG fullSize = size;
        ASSERT_EQ(snapshot->GetCurrentImage(&fullSize, dib.data()), S_OK);
        BITMAPINFOHEADER h;
        // Copied out instead of cast, since a byte buffer is not a BITMAPINFOHEADER object.
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 720);
        // In a bitmap header a positive height means that the bottom row is stored first; a
        // top-down picture would give -576.
        EXPECT_EQ(h.biHeight, 576) << "bottom-up";
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bits);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(size - 40));

        // As the graph saves it: a 14-byte file header with pixel offset 54, then the bitmap.
        const auto bmp = pravix::testing::TempDir("snap") / "snapshot.bmp";
        std::ofstream out(bmp, std::ios::binary);
        // The size field is written low byte first. For 24 bits it is 1244200 + 14 = 1244214, or
        // 0x12FC36, which gives the bytes 36 FC 12 00. The pixel offset 54 is the 14 bytes here
        // plus the 40 of the bitmap header.
        const std::uint32_t fileSize = static_cast<std::uint32_t>(size + 14);
        const std::uint8_t header[14] = {'B', 'M', std::uint8_t(fileSize), std::uint8_t(fileSize >> 8), std::uint8_t(fileSize >> 16),
                                         std::uint8_t(fileSize >> 24), 0, 0, 0, 0, 54, 0, 0, 0};
        out.write(reinterpret_cast<const char*>(header), 14);
        out.write(reinterpret_cast<const char*>(dib.data()), size);
        // Closed before the tool runs, so that buffered bytes are on disk when it reads the file.
        out.close();
        const auto id = pravix::testing::RunTool("identify", {"-format", "%w %h", bmp.string()});
        EXPECT_EQ(id.exitCode, 0) << id.err;
        EXPECT_EQ(id.out, "720 576");
    }
    EXPECT_EQ(snapshot->SetSnapshotBitCount(16), E_INVALIDARG);
    EXPECT_EQ(snapshot->GetCurrentImage(nullptr, nullptr), E_POINTER);
    LONG width = 0, height = 0, version = 0, decoded = 0;
    snapshot->GetVideoSize(&width, &height);
    snapshot->GetMpegVersion(&version);
    snapshot->GetFramesDecoded(&decoded);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(version, 2);
    // Without a break every decoded picture was delivered, so the two counts agree.
    EXPECT_EQ(decoded, static_cast<LONG>(run.samples.size()));
}

TEST(VideoDecoderFilter, HardwareSettingIsHonouredWithASoftwareFallback)
{
    RegisterOutsideServer();
    const auto packets = ReadPackets(MakeTs("hva.ts", 1.0));
    std::size_t softwareCount = 0;
    // The order matters: the pass with 0 sets softwareCount, and the pass with 1 compares against
    // it.
    for (DWORD setting : {0u, 1u}) {
        SCOPED_TRACE(setting);
        // Lines logged by the previous pass would otherwise count for this one.
        platform::ClearDebugLines();
        // Written before RunVideo creates the decoder, so the new filter finds the setting in
        // place.
        pravix::testing::SetRegDword(platform::RegRoot::CurrentUser, kDecoderSettingsKey, kHardwareDecodingValue, setting);
        const VideoRun run = RunVideo(packets);
        // The log shows that hardware was tried, not that it worked. The count below therefore has
        // to hold on machines with and without it.
        EXPECT_EQ(pravix::testing::DebugLogged("hardware decoding"), setting == 1) << "tried only when the setting asks";
        if (setting == 0) {
            softwareCount = run.samples.size();
        } else {
            EXPECT_EQ(run.samples.size(), softwareCount) << "the same pictures either way";
        }
    }
}

TEST(AudioDecoderFilter, MpegAudioAndAc3BecomeSixteenBitStereo)
{
    RegisterOutsideServer();
    struct Case {
        const char* codec;
        int channels;
        GUID subtype;
        WORD tag;
    } cases[] = {
        {"mp2", 2, MEDIASUBTYPE_MPEG2_AUDIO, WAVE_FORMAT_MPEG},
        {"ac3", 6, MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DOLBY_AC3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        // The codec is part of the file name, which keeps the two clips apart.
        const auto packets = ReadPackets(MakeTs(std::string("a-") + c.codec + ".ts", 2.0, c.codec, c.channels));
        ComPtr<IBaseFilter> decoder;
        ASSERT_EQ(decoder.CoCreateInstance(kClsidDtvAudioDecoder), S_OK);
        PushSource* source = nullptr;
        CollectSink* sink = nullptr;
        auto sourceFilter = PushSource::Create(AudioType(c.subtype, c.tag), &source);
        auto sinkFilter = CollectSink::Create(CMediaType(MEDIATYPE_Audio), &sink);
        TestGraph graph;
        graph.Add(sourceFilter, "Source");
        graph.Add(decoder, kNameDtvAudioDecoder);
        graph.Add(sinkFilter, "Audio Renderer");
        ASSERT_EQ(graph.Connect(source->Output(), FirstPin(decoder, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph.Connect(FirstPin(decoder, PINDIR_OUTPUT), sink->Input()), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        for (const auto& p : packets)
            if (p.type == AVMEDIA_TYPE_AUDIO)
                source->Push(p.data, p.pts);
        source->EndOfStream();
        ASSERT_TRUE(sink->WaitEndOfStream());
        graph.Stop();

        const CMediaType type = sink->ConnectedType();
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
        const auto* wave = type.FormatAs<WAVEFORMATEX>();
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wave->nChannels, 2);
        EXPECT_EQ(wave->nSamplesPerSec, 48000u);
        EXPECT_EQ(wave->wBitsPerSample, 16);
        // Two channels of two bytes each make a 4-byte frame, also for the six-channel AC-3 clip,
        // which must come out mixed down.
        EXPECT_EQ(wave->nBlockAlign, 4);
        std::int64_t bytes = 0;
        const auto samples = sink->Samples();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            bytes += samples[i].size;
            // Bytes become frames, then units of 100 ns. A sample of 4608 bytes holds 1152 frames
            // and lasts 1152 * 10000000 / 48000 = 240000 units, or 24 ms. Multiplying before
            // dividing keeps the integer arithmetic from losing the fraction too early.
            EXPECT_EQ(samples[i].stop - samples[i].start, static_cast<REFERENCE_TIME>(samples[i].size / 4) * 10000000 / 48000);
            if (i > 0) {
                // A sample must start where the last one stopped, give or take 1000 units (0.1 ms)
                // for rounding of the times.
                EXPECT_NEAR(static_cast<double>(samples[i].start), static_cast<double>(samples[i - 1].stop), 1000.0);
            }
        }
        // Two seconds are 384000 bytes. The tolerance of 12288 bytes is two AC-3 frames of 1536
        // samples, because codec frames do not fill two seconds exactly.
        EXPECT_NEAR(static_cast<double>(bytes), 2.0 * 48000 * 4, 1536.0 * 4 * 2);
    }
}
