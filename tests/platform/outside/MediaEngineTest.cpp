// The FFmpeg engines behind the outside filters: video and audio decoding, snapshots as
// packed bitmaps, the program-stream multiplexer and the recording file writer.
#include "MediaFixtures.h"

#include "platform/outside/media/AudioDecoder.h"
#include "platform/outside/media/Dib.h"
#include "platform/outside/media/PictureQueue.h"
#include "platform/outside/media/RgbConverter.h"
#include "platform/outside/media/ProgramStreamMuxer.h"
#include "platform/outside/media/SplitFileWriter.h"
#include "platform/outside/media/VideoDecoder.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside::media;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFrame25 = 400000;  // 40 ms in 100 ns units

// The vectors get one entry for each picture, in the order in which the decoder hands the pictures
// out.
struct Decoded {
    int pictures = 0;
    int width = 0, height = 0;
    std::vector<REFERENCE_TIME> starts;
    std::vector<bool> discontinuities;
    std::vector<bool> keyFrames;
};

// `from` is an index into the whole packet list, audio included. Video packets from there on are
// fed and the decoder is then drained, so the result also holds pictures it had kept back.
Decoded DecodeVideo(VideoDecoder& decoder, const std::vector<EsPacket>& packets, std::size_t from = 0, bool discontinuityAtFrom = false)
{
    Decoded d;
    auto sink = [&](const AVFrame& f, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity) {
        ++d.pictures;
        d.width = f.width;
        d.height = f.height;
        d.starts.push_back(start);
        d.discontinuities.push_back(discontinuity);
        d.keyFrames.push_back(f.key_frame != 0);
        // Every picture must last exactly 40 ms, so this helper suits only material with 25
        // pictures per second.
        EXPECT_EQ(stop - start, kFrame25);
    };
    // The discontinuity goes with the packet at `from` itself, so that index has to be a video
    // packet; an audio packet there would be skipped together with the mark.
    for (std::size_t i = from; i < packets.size(); ++i)
        if (packets[i].type == AVMEDIA_TYPE_VIDEO)
            decoder.Feed(packets[i].data, packets[i].pts, discontinuityAtFrom && i == from, sink);
    decoder.Drain(sink);
    return d;
}

// Makes a picture with a white upper and a black lower half: luma 235 and 16 are the ends of the
// video range, and chroma 128 is neutral. Width and height must be even, because the chroma planes
// are half as large each way. The caller frees the frame.
AVFrame* TwoBandPicture(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    // FFmpeg chooses the row alignment, so a row may take more bytes than the width. The fills
    // below therefore go row by row using linesize.
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < height; ++y)
        std::memset(f->data[0] + y * f->linesize[0], y < height / 2 ? 235 : 16, static_cast<std::size_t>(width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < height / 2; ++y)
            std::memset(f->data[p] + y * f->linesize[p], 128, static_cast<std::size_t>(width / 2));
    return f;
}

// What was fed to the multiplexer, kept for comparison with what ffprobe finds in the file.
struct Recording {
    std::int64_t fedDuration = 0;  // 100 ns units, first PTS to last end
    int videoPictures = 0;
};

// Multiplexes the packets into the writer, which the caller opens before and closes after. Without
// video, its packets are skipped and no video stream is declared. At least one packet fed must
// have a PTS, as the duration is taken from those.
Recording Record(const std::vector<EsPacket>& packets, SplitFileWriter& writer, PsStreamKind audioKind, bool withVideo = true)
{
    ProgramStreamMuxer muxer([&](std::span<const std::uint8_t> bytes, std::int64_t offset) { return writer.Write(bytes, offset); });
    const int video = withVideo ? muxer.AddStream(PsStreamKind::MpegVideo) : -1;
    const int audio = muxer.AddStream(audioKind);
    Recording r;
    // Packets come in decoding order, in which video times can step back, so the span is found
    // from the smallest start and the largest end and not from the first and last packet.
    std::int64_t first = INT64_MAX, end = INT64_MIN;
    for (const auto& p : packets) {
        const bool isVideo = p.type == AVMEDIA_TYPE_VIDEO;
        if (isVideo && !withVideo)
            continue;
        muxer.Feed(isVideo ? video : audio, p.data, p.pts, false);
        if (isVideo)
            ++r.videoPictures;
        if (p.pts) {
            first = std::min(first, *p.pts);
            end = std::max(end, *p.pts + p.duration);
        }
    }
    // Finishing comes before the caller closes the writer, so that what the multiplexer still
    // holds can reach the file.
    muxer.Finish();
    r.fedDuration = end - first;
    return r;
}

// Ffprobe writes durations as JSON strings, so the value is read as text and then converted.
double Seconds(const nlohmann::json& v)
{
    return std::stod(v.get<std::string>());
}

}  // namespace

TEST(VideoDecoder, DecodesEveryPictureThatFfprobeCounts)
{
    struct Case {
        const char* codec;
        AVCodecID id;
        const char* size;
    } cases[] = {
        {"mpeg2video", AV_CODEC_ID_MPEG2VIDEO, "720x576"},
        {"mpeg1video", AV_CODEC_ID_MPEG1VIDEO, "352x288"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const auto ts = MakeTs(std::string(c.codec) + ".ts", 2.0, "mp2", 2, c.codec, c.size);
        // With -count_frames ffprobe decodes the stream itself, which gives a count that does not
        // depend on the decoder class under test.
        const auto probe = Ffprobe(ts, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames,width,height"});
        const auto& stream = probe["streams"][0];

        VideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(c.id, false)) << decoder.LastError();
        const Decoded d = DecodeVideo(decoder, ReadPackets(ts));
        EXPECT_EQ(d.pictures, std::stoi(stream["nb_read_frames"].get<std::string>()));
        EXPECT_EQ(d.width, stream["width"].get<int>());
        EXPECT_EQ(d.height, stream["height"].get<int>());
        ASSERT_FALSE(d.starts.empty());
        // Even steps of 40 ms show that no picture is missing, repeated or handed out in decoding
        // order.
        for (std::size_t i = 1; i < d.starts.size(); ++i)
            EXPECT_EQ(d.starts[i] - d.starts[i - 1], kFrame25) << "picture " << i << " in display order";
        // The first picture is marked although no packet was fed with a discontinuity, since
        // nothing comes before it.
        EXPECT_TRUE(d.discontinuities.front());
        const auto info = decoder.StreamInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mpegVersion, c.id == AV_CODEC_ID_MPEG1VIDEO ? 1 : 2);
    }
}

TEST(VideoDecoder, ADiscontinuityRestartsAtTheNextKeyFrame)
{
    const auto packets = ReadPackets(MakeTs("gop.ts", 2.0));
    // Holds positions in the full packet list, so an entry can be passed directly to DecodeVideo
    // as its start.
    std::vector<std::size_t> video;
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (packets[i].type == AVMEDIA_TYPE_VIDEO)
            video.push_back(i);
    ASSERT_GT(video.size(), 20u);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(AV_CODEC_ID_MPEG2VIDEO, false));
    // Start in the middle of the first group of pictures, as after a lost packet.
    const Decoded d = DecodeVideo(decoder, packets, video[5], true);
    ASSERT_GT(d.pictures, 0);
    EXPECT_TRUE(d.keyFrames.front()) << "no picture is shown before a key frame";
    EXPECT_TRUE(d.discontinuities.front());
    // The sum is positive if the decoder counted a dropped picture or handed out fewer than it was
    // fed. With 50 video packets, 45 are fed from the sixth on, and 38 pictures shown would make
    // the second part 7.
    EXPECT_GT(decoder.PicturesDropped() + (static_cast<std::uint64_t>(video.size()) - 5 - static_cast<std::uint64_t>(d.pictures)), 0u);
}

// Only the number of pictures is compared, not their content. Without a usable device both
// decoders work in software and the test still holds.
TEST(VideoDecoder, HardwareRequestDecodesTheSamePictures)
{
    const auto packets = ReadPackets(MakeTs("hw.ts", 1.0));
    VideoDecoder software, hardware;
    ASSERT_TRUE(software.Open(AV_CODEC_ID_MPEG2VIDEO, false));
    ASSERT_TRUE(hardware.Open(AV_CODEC_ID_MPEG2VIDEO, true)) << "without a device the decoder falls back to software";
    EXPECT_EQ(DecodeVideo(hardware, packets).pictures, DecodeVideo(software, packets).pictures);
}

TEST(Dib, SnapshotIsAPackedBottomUpBitmap)
{
    AVFrame* picture = TwoBandPicture(64, 48);
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const auto dib = MakePackedDib(*picture, bits);
        // A row of 64 pixels takes 192 bytes at 24 bits and 256 at 32, both already multiples of
        // four. With the 40-byte header, 48 rows give 9256 and 12328 bytes.
        const int stride = DibStride(64, bits);
        ASSERT_EQ(dib.size(), 40u + static_cast<std::size_t>(stride) * 48);
        ASSERT_EQ(dib.size(), PackedDibSize(64, 48, bits));
        ::BITMAPINFOHEADER h{};
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 64);
        EXPECT_EQ(h.biHeight, 48) << "positive: bottom-up rows";
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, bits);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(stride * 48));
        // The rows start right after the 40-byte header, as neither depth has a colour table. Row
        // 0 and row 47 are the two ends of the picture, and the limits of 20 and 235 leave room
        // for rounding in the colour conversion.
        const std::uint8_t* firstRow = dib.data() + 40;
        const std::uint8_t* lastRow = dib.data() + 40 + static_cast<std::size_t>(stride) * 47;
        EXPECT_LT(firstRow[0], 20) << "the first row stored is the picture's bottom (black)";
        EXPECT_GT(lastRow[0], 235) << "the last row stored is the picture's top (white)";

        // A .bmp of it (file header + the packed bitmap) is what a user's viewer opens.
        const auto bmp = pravix::testing::TempDir("bmp") / ("snap" + std::to_string(bits) + ".bmp");
        std::ofstream out(bmp, std::ios::binary);
        const std::uint32_t fileSize = static_cast<std::uint32_t>(14 + dib.size());
        // The file header is written by hand in little-endian order. The size includes its own 14
        // bytes, so the 24-bit file has 9270, and the pixels begin at 54, which is 14 + 40.
        const std::uint8_t header[14] = {'B', 'M', std::uint8_t(fileSize), std::uint8_t(fileSize >> 8), std::uint8_t(fileSize >> 16),
                                         std::uint8_t(fileSize >> 24), 0, 0, 0, 0, 54, 0, 0, 0};
        out.write(reinterpret_cast<const char*>(header), 14);
        out.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
        out.close();
        const auto id = pravix::testing::RunTool("identify", {"-format", "%m %w %h", bmp.string()});
        EXPECT_EQ(id.exitCode, 0) << id.err;
        EXPECT_EQ(id.out, "BMP3 64 48") << "a bitmap with the 40-byte header";
        // Reads the red value of the top left pixel, scaled to 0 to 255. It would be near 0 if the
        // rows were stored the wrong way round.
        const auto top = pravix::testing::RunTool("convert", {bmp.string(), "-format", "%[fx:int(255*p{0,0}.r)]", "info:"});
        EXPECT_GT(std::stoi(top.out), 230) << "the viewer shows white at the top";
    }
    av_frame_free(&picture);
}

TEST(AudioDecoder, DecodesMpegAudioAndAc3ToSixteenBitPcm)
{
    struct Case {
        const char* codec;
        AVCodecID id;
        int channels;
    } cases[] = {
        {"mp2", AV_CODEC_ID_MP2, 2},
        {"ac3", AV_CODEC_ID_AC3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const auto packets = ReadPackets(MakeTs(std::string("audio-") + c.codec + ".ts", 2.0, c.codec, c.channels));
        AudioDecoder decoder;
        // The output is stereo for both cases, so the six AC-3 channels have to be mixed down, and
        // each sample frame below is 4 bytes.
        ASSERT_TRUE(decoder.Open(c.id, PcmFormat{48000, 2}));
        std::int64_t samples = 0;
        std::optional<REFERENCE_TIME> expectedStart;
        int gaps = 0;
        double peak = 0;
        auto sink = [&](std::span<const std::uint8_t> pcm, REFERENCE_TIME start, REFERENCE_TIME stop, bool) {
            ASSERT_EQ(pcm.size() % 4, 0u);
            const auto n = static_cast<std::int64_t>(pcm.size() / 4);
            samples += n;
            // Converts sample frames to 100 ns units: a block of 1152 frames lasts 240000, or 24
            // ms.
            EXPECT_EQ(stop - start, n * 10000000 / 48000);
            // A start may differ from the previous stop by up to 1000 units, which is 0.1 ms, so
            // rounding is not taken for a gap.
            if (expectedStart && std::llabs(start - *expectedStart) > 1000)
                ++gaps;
            expectedStart = stop;
            // Puts each 16-bit value together from its low and high byte and keeps the largest
            // magnitude, so silent output is noticed even when its length is right.
            for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
                peak = std::max(peak, std::abs(static_cast<double>(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)))));
        };
        for (const auto& p : packets)
            if (p.type == AVMEDIA_TYPE_AUDIO)
                decoder.Feed(p.data, p.pts, false, sink);
        decoder.Drain(sink);
        // Two seconds are 96000 frames. The tolerance of 3072 is two AC-3 frames of 1536, since
        // codecs work in whole frames and may add or lose some at the ends.
        EXPECT_NEAR(static_cast<double>(samples), 2.0 * 48000, 1536 * 2);
        EXPECT_EQ(gaps, 0) << "each block starts where the previous ended";
        EXPECT_GT(peak, 1000.0) << "the tone is there";
    }
}

TEST(ProgramStreamMuxer, ARecordingReadsBackWithItsStreamsAndDuration)
{
    struct Case {
        const char* audio;
        PsStreamKind kind;
        bool video;
        std::vector<std::string> codecs;
    } cases[] = {
        {"mp2", PsStreamKind::MpegAudio, true, {"mpeg2video", "mp2"}},
        {"ac3", PsStreamKind::Ac3Audio, true, {"mpeg2video", "ac3"}},
        {"mp2", PsStreamKind::MpegAudio, false, {"mp2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.audio) + (c.video ? " with video" : " audio only"));
        const auto packets = ReadPackets(MakeTs(std::string("rec-") + c.audio + ".ts", 6.0, c.audio));
        const auto file = pravix::testing::TempDir("rec") / "01.mpg";
        SplitFileWriter writer;
        ASSERT_TRUE(writer.Open(file));
        const Recording r = Record(packets, writer, c.kind, c.video);
        // The file is closed before ffprobe opens it, so the probe sees all that was written.
        writer.Close();

        const auto probe = Ffprobe(file, {"-count_frames", "-show_format", "-show_streams"});
        EXPECT_EQ(probe["format"]["format_name"], "mpeg");
        std::vector<std::string> codecs;
        for (const auto& s : probe["streams"]) {
            codecs.push_back(s["codec_name"]);
            if (s["codec_type"] == "video") {
                EXPECT_EQ(std::stoi(s["nb_read_frames"].get<std::string>()), r.videoPictures) << "every picture is in the file";
            }
        }
        EXPECT_EQ(codecs, c.codecs);
        // The fed duration is divided by 1e7 to turn 100 ns units into seconds.
        EXPECT_NEAR(Seconds(probe["format"]["duration"]), static_cast<double>(r.fedDuration) / 1e7, 0.5);
    }
}

TEST(SplitFileWriter, ContinuesInNumberedPartsAndNotifiesOncePerFile)
{
    const auto dir = pravix::testing::TempDir("split");
    // An existing part name is skipped, never overwritten.
    std::ofstream(dir / "05_2.mpg") << "keep me";
    std::vector<SplitFileWriter::Event> events;
    SplitFileWriter writer([&](const SplitFileWriter::Event& e) { events.push_back(e); });
    // Three blocks of 300 bytes make 900, and a fourth would pass 1000, so each part ends at 900.
    // The third block also reaches the notification size. Ten blocks thus give three parts of 900
    // bytes and one of 300.
    writer.SetSwitchSize(1000);
    writer.SetNotifySize(900);
    ASSERT_TRUE(writer.Open(dir / "05.mpg"));
    std::vector<std::uint8_t> block(300, 0xAB);
    std::int64_t offset = 0;
    for (int i = 0; i < 10; ++i, offset += 300)
        ASSERT_TRUE(writer.Write(block, offset));
    writer.Close();

    EXPECT_EQ(fs::file_size(dir / "05.mpg"), 900u);
    EXPECT_EQ(fs::file_size(dir / "05_1.mpg"), 900u);
    EXPECT_EQ(fs::file_size(dir / "05_3.mpg"), 900u);
    EXPECT_EQ(fs::file_size(dir / "05_4.mpg"), 300u);
    std::ifstream kept(dir / "05_2.mpg");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    // Only files this writer made are counted. The last one is still called _4, because the number
    // 2 was already taken.
    EXPECT_EQ(writer.FileCount(), 4);
    EXPECT_EQ(writer.TotalBytes(), 3000u);

    std::vector<std::string> seen;
    for (const auto& e : events)
        seen.push_back((e.kind == SplitFileWriter::EventKind::SwitchedFile ? "switch " : e.kind == SplitFileWriter::EventKind::SizeReached ? "size " : "fail ") +
                       e.path.filename().string());
    // The size event of a file comes before the switch to the next one. The last part has only 300
    // bytes, so closing it reports nothing.
    const std::vector<std::string> expected = {"size 05.mpg", "switch 05_1.mpg", "size 05_1.mpg", "switch 05_3.mpg", "size 05_3.mpg",
                                               "switch 05_4.mpg"};
    EXPECT_EQ(seen, expected);
}

TEST(SplitFileWriter, AFileSwitchedAtTheNotificationSizeIsReportedAsHavingReachedIt)
{
    // The capture server hands its time-shift writer one size for both (SetSizeNotify
    // stores it as the switch size too): the main window must still hear of each file.
    const auto dir = pravix::testing::TempDir("same");
    std::vector<std::string> seen;
    SplitFileWriter writer([&](const SplitFileWriter::Event& e) {
        seen.push_back((e.kind == SplitFileWriter::EventKind::SwitchedFile ? "switch " : e.kind == SplitFileWriter::EventKind::SizeReached ? "size " : "fail ") +
                       e.path.filename().string());
    });
    // With 300-byte blocks no file reaches 1000 exactly: it is left at 900, because the next block
    // would not fit. The size event must therefore come from the switch itself.
    writer.SetSwitchSize(1000);
    writer.SetNotifySize(1000);
    ASSERT_TRUE(writer.Open(dir / "TimeShift.mpg"));
    std::vector<std::uint8_t> block(300, 0xAB);
    // Seven blocks make parts of 900, 900 and 300 bytes. The third is closed without having been
    // switched or filled, so it has no size event.
    for (std::int64_t offset = 0; offset < 2100; offset += 300)
        ASSERT_TRUE(writer.Write(block, offset));
    writer.Close();
    const std::vector<std::string> expected = {"size TimeShift.mpg", "switch TimeShift_1.mpg", "size TimeShift_1.mpg", "switch TimeShift_2.mpg"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fs::file_size(dir / "TimeShift.mpg"), 900u) << "no file passes the size";
}

TEST(SplitFileWriter, AFailingWriteStopsAndKeepsWhatWasWritten)
{
    const auto file = pravix::testing::TempDir("full") / "01.mpg";
    std::vector<SplitFileWriter::Event> events;
    SplitFileWriter writer([&](const SplitFileWriter::Event& e) { events.push_back(e); });
    ASSERT_TRUE(writer.Open(file));
    // The file-size limit of this process stands in for a disk that fills up.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 10000;
    // Because the signal is ignored, a write past the limit returns an error and does not end the
    // process. Only the soft limit is lowered, so it can be raised again afterwards.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<std::uint8_t> block(4000, 0x5A);
    // The first two blocks bring the file to 8000 bytes, and only 2000 of the third fit under the
    // limit of 10000. The results are kept and checked later, so the limit is lifted again before
    // any assertion can leave the test.
    bool ok1 = writer.Write(block, 0);
    bool ok2 = writer.Write(block, 4000);
    bool ok3 = writer.Write(block, 8000);
    bool ok4 = writer.Write(block, 12000);
    setrlimit(RLIMIT_FSIZE, &old);
    writer.Close();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    EXPECT_FALSE(ok3);
    EXPECT_FALSE(ok4) << "nothing more after a failure";
    EXPECT_TRUE(writer.Failed());
    // Two writes were refused, but only the first failure is reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SplitFileWriter::EventKind::WriteFailed);
    EXPECT_NE(events[0].error.find("01.mpg"), std::string::npos);
    EXPECT_EQ(fs::file_size(file), 10000u) << "what fitted stays on disk";
    std::ifstream in(file, std::ios::binary);
    // Reads back the two blocks that were written whole; the part of the third that fitted is
    // covered by the size check.
    std::vector<char> back(8000);
    in.read(back.data(), 8000);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](char ch) { return ch == 0x5A; }));
}

TEST(SplitFileWriter, EveryPartOfASplitRecordingPlays)
{
    const auto packets = ReadPackets(MakeTs("split.ts", 6.0));
    const auto dir = pravix::testing::TempDir("parts");
    SplitFileWriter writer;
    constexpr std::uint64_t kPartBytes = 256 * 1024;
    writer.SetSwitchSize(kPartBytes);
    ASSERT_TRUE(writer.Open(dir / "03.mpg"));
    Record(packets, writer, PsStreamKind::MpegAudio);
    writer.Close();
    // With a single file the loop below would say nothing about splitting.
    ASSERT_GE(writer.FileCount(), 2);
    for (int part = 0; part < writer.FileCount(); ++part) {
        // Part numbers run from 0 without gaps here, as no foreign file takes one of the names, so
        // the file count can serve as the limit.
        const auto path = SplitFileWriter::PartPath(dir / "03.mpg", part);
        SCOPED_TRACE(path.filename().string());
        EXPECT_LE(fs::file_size(path), kPartBytes);
        // Each part is probed alone, so its video must be recognisable without the parts before
        // it.
        const auto probe = Ffprobe(path, {"-show_streams"});
        bool video = false;
        for (const auto& s : probe["streams"])
            video = video || s["codec_name"] == "mpeg2video";
        EXPECT_TRUE(video);
    }
}

TEST(PictureQueue, FlushDropsQueuedPicturesAndEndOfStreamComesLast)
{
    AVFrame* picture = TwoBandPicture(16, 16);
    // The queue's thread fills this plain vector without a lock, so the test reads it only after
    // EndFlush or WaitUntilIdle.
    std::vector<REFERENCE_TIME> handled;
    std::atomic<bool> release{false};
    std::atomic<int> endOfStream{0};
    PictureQueue queue(3, [&](const PictureQueue::Item& item) {
        // An item without a frame stands for the end of stream. Noting how many pictures were
        // handled by then shows whether it overtook any.
        if (!item.frame) {
            endOfStream = static_cast<int>(handled.size());
            return;
        }
        while (!release)
            std::this_thread::yield();
        handled.push_back(item.start);
    });
    queue.Start();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.Push(*picture, i, i + 1, false));  // one in the handler, three queued
    // The flush begins while the handler is still held in its loop, so this call must return
    // without waiting for it. The handler is let go before EndFlush, after which the picture in
    // hand has to be finished.
    queue.BeginFlush();
    EXPECT_FALSE(queue.Push(*picture, 9, 10, false)) << "refused while flushing";
    release = true;
    queue.EndFlush();
    EXPECT_EQ(handled.size(), 1u) << "only the picture in hand when the flush began";
    for (int i = 10; i < 13; ++i)
        ASSERT_TRUE(queue.Push(*picture, i, i + 1, false));
    // The end follows three new pictures. Together with the one finished during the flush that
    // makes four handled, the number the handler must have noted.
    queue.PushEndOfStream();
    queue.WaitUntilIdle();
    EXPECT_EQ(handled.back(), 12);
    EXPECT_EQ(endOfStream.load(), 4);
    // The queue is stopped before the picture is freed, so its thread is no longer working by
    // then.
    queue.Stop();
    av_frame_free(&picture);
}
