// The capture server's recording chains: the video and audio encoders of both codec
// sets, their multiplexers and writers, fed with generated pictures and a tone; the
// files are read back with ffprobe.
#include "CaptureKit.h"

#include "VtableCall.h"

#include "platform/outside/EncoderApi.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/ui/Window.h"
#include "platform/outside/MultiplexerApi.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

TEST(CaptureChain, EachCodecSetRecordsAProgramStreamThatFfprobeReads)
{
    struct Case {
        const CodecSet* set;
        GUID subtype;
        bool endOfStream;  // otherwise the graph is stopped, as StopCapture does
    } cases[] = {
        {&HtSet(), MEDIASUBTYPE_UYVY, true},
        {&CyberLinkSet(), MEDIASUBTYPE_UYVY, true},
        {&HtSet(), MEDIASUBTYPE_YUY2, false},
        {&CyberLinkSet(), MEDIASUBTYPE_RGB32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set->name) + (c.endOfStream ? ", ended by end of stream" : ", graph stopped"));
        const auto file = pravix::testing::TempDir("capture") / "rec.mpg";
        {
            // The chain has a block of its own, so it is gone before ffprobe reads the file.
            CaptureChain chain(*c.set, file, c.subtype, 320, 240);
            ASSERT_TRUE(chain.Connect());
            ASSERT_EQ(chain.graph.Run(), S_OK);
            // Four seconds at 25 pictures a second are the 100 pictures counted below. Only the
            // end of stream makes the encoder hand over what it still holds, so the runs that are
            // merely stopped may come up to five short.
            chain.Push(4.0);
            if (c.endOfStream) {
                chain.EndStreams();
                EXPECT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE)) << "the writer reports the end";
            }
            ASSERT_EQ(chain.graph.Stop(), S_OK);
        }
        const ProbedFile p = ProbeFile(file, true);
        EXPECT_EQ(p.format, "mpeg");
        const auto* v = p.First("video");
        const auto* a = p.First("audio");
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->codec, "mpeg2video");
        EXPECT_EQ(v->width, 320);
        EXPECT_EQ(v->height, 240);
        EXPECT_EQ(v->frameRate, "25/1");
        EXPECT_EQ(a->codec, "mp2");
        EXPECT_EQ(a->sampleRate, 48000);
        EXPECT_EQ(a->channels, 2);
        if (c.endOfStream)
            EXPECT_EQ(v->frames, 100) << "every picture is in the file";
        else
            EXPECT_GE(v->frames, 95) << "what the encoder still held when the graph stopped may be lost";
        EXPECT_NEAR(p.duration, 4.0, 0.3);
    }
}

namespace {

// Mean over the rows from fromRow up to but not including toRow. The range must not be empty, as
// the sum is divided by its size.
double MeanLuma(const std::vector<std::uint8_t>& luma, int width, int fromRow, int toRow)
{
    double sum = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < width; ++x)
            sum += luma[static_cast<std::size_t>(y * width + x)];
    return sum / double((toRow - fromRow) * width);
}

// How far neighbouring rows differ in the light upper part: large for two fields that
// were left woven, small for a blended picture.
double RowToRowDifference(const std::vector<std::uint8_t>& luma, int width, int height)
{
    double sum = 0;
    int n = 0;
    // At 240 rows this compares rows 30 to 89, each with the one below it. Where light rows of 200
    // alternate with black ones of 16 the mean is 184. In a blended picture neighbours are nearly
    // alike and it falls towards 0.
    for (int y = height / 8; y < height * 3 / 8; ++y)
        for (int x = 0; x < width; ++x, ++n)
            sum += std::abs(int(luma[static_cast<std::size_t>(y * width + x)]) - int(luma[static_cast<std::size_t>((y + 1) * width + x)]));
    return sum / n;
}

// The file and what ffprobe found in it. When the chain could not be connected the probe is left
// unfilled, so tests look for a stream before they read its values.
struct Recorded {
    fs::path file;
    ProbedFile probe;
};

// Records `seconds` through the set's chain after `configure` had the stopped, unconnected
// encoders (as the capture server configures them before RenderStream).
Recorded Record(const CodecSet& set, const std::function<void(CaptureChain&)>& configure, double seconds = 2.0,
                bool interlaced = false, int width = 320, int height = 240)
{
    Recorded r;
    r.file = pravix::testing::TempDir("settings") / "rec.mpg";
    {
        CaptureChain chain(set, r.file, MEDIASUBTYPE_UYVY, width, height);
        // Settings go in before Connect, so the pins agree on media types that already follow
        // them.
        configure(chain);
        if (!chain.Connect())
            return r;
        EXPECT_EQ(chain.graph.Run(), S_OK);
        chain.Push(seconds, interlaced);
        // EndStreams and the wait for EC_COMPLETE come before Stop, so the last pictures reach the
        // file and tests can count them exactly.
        chain.EndStreams();
        EXPECT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
        chain.graph.Stop();
    }
    r.probe = ProbeFile(r.file, true);
    return r;
}

}  // namespace

TEST(CaptureChain, TheCyberLinkVideoEncoderHonoursItsSettings)
{
    // Each row pairs the settings made on the encoder with what must then be seen in the finished
    // file. The last row changes nothing and shows that the inverted and deinterlaced rows measure
    // the setting and not the source picture.
    struct Case {
        const char* what;
        std::function<void(IClVideoEncoder*, IClVideoEncoder2*)> configure;
        std::function<void(const Recorded&)> check;
        bool interlaced = false;
    } cases[] = {
        {"MPEG-1, unconstrained",
         [](IClVideoEncoder* e, IClVideoEncoder2*) {
             EXPECT_EQ(e->SetMpegType(1), S_OK);
             EXPECT_EQ(e->SetMode(2), S_OK);
         },
         [](const Recorded& r) {
             const auto* v = r.probe.First("video");
             ASSERT_TRUE(v);
             EXPECT_EQ(v->codec, "mpeg1video");
             EXPECT_EQ(v->width, 320);
             EXPECT_EQ(v->height, 240);
         }},
        {"MPEG-1 as a video CD",
         [](IClVideoEncoder* e, IClVideoEncoder2*) {
             EXPECT_EQ(e->SetMpegType(1), S_OK);
             EXPECT_EQ(e->SetMode(0), S_OK);
         },
         [](const Recorded& r) {
             const auto* v = r.probe.First("video");
             ASSERT_TRUE(v);
             EXPECT_EQ(v->codec, "mpeg1video");
             // The source is 320 by 240, so this size can only come from the mode. The
             // unconstrained row above keeps the input size.
             EXPECT_EQ(v->width, 352);
             EXPECT_EQ(v->height, 288) << "25 frames per second: the 625-line size";
             EXPECT_EQ(v->bitRate, 1150000);
         }},
        {"29.97 frames per second from a 25 Hz input",
         [](IClVideoEncoder* e, IClVideoEncoder2*) { EXPECT_EQ(e->SetFrameRate(29.97), S_OK); },
         [](const Recorded& r) {
             const auto* v = r.probe.First("video");
             ASSERT_TRUE(v);
             EXPECT_EQ(v->frameRate, "30000/1001");
             // Two seconds at 29.97 are 59.94 pictures, while the source delivers only 50, so
             // about ten have to be shown twice.
             EXPECT_NEAR(v->frames, 60, 2) << "pictures are repeated to fill the rate";
             EXPECT_NEAR(r.probe.duration, 2.0, 0.2);
         }},
        {"an 18-picture GOP",
         [](IClVideoEncoder* e, IClVideoEncoder2*) { EXPECT_EQ(e->SetGopStructure("BBIBBPBBPBBPBBPBBP"), S_OK); },
         [](const Recorded& r) {
             const auto keys = KeyFrameTimes(r.file);
             ASSERT_GE(keys.size(), 2u);
             // The string has 18 letters, one for each picture, so key frames should lie 18 / 25 =
             // 0.72 seconds apart. Two seconds are long enough to hold the two that are needed
             // here.
             EXPECT_NEAR(keys[1] - keys[0], 18 / 25.0, 0.01);
         }},
        {"a constant 3 Mbit/s",
         [](IClVideoEncoder* e, IClVideoEncoder2* e2) {
             EXPECT_EQ(e->SetBitRate(3000000), S_OK);
             EXPECT_EQ(e2->SetConstantBitRate(1), S_OK);
         },
         [](const Recorded& r) {
             // The size of the file less the sound, 224 kbit/s for two seconds or 56,000 bytes.
             // The rest should be near 750,000 bytes. The quarter allowed either way also has to
             // take up the multiplexer's own headers, which are not subtracted.
             const double videoBytes = double(fs::file_size(r.file)) - 2.0 * 224000 / 8;
             EXPECT_NEAR(videoBytes, 2.0 * 3000000 / 8, 0.25 * 2.0 * 3000000 / 8);
         }},
        {"inverted",
         [](IClVideoEncoder* e, IClVideoEncoder2*) { EXPECT_EQ(e->SetInvert(1), S_OK); },
         [](const Recorded& r) {
             int w = 0, h = 0;
             const auto luma = FirstPictureLuma(r.file, &w, &h);
             ASSERT_EQ(luma.size(), std::size_t(w * h));
             // Compares a band in the upper half with one in the lower, rows 30 to 89 and 150 to
             // 209 at a height of 240. Both stay clear of the edges and of the middle, where light
             // and dark meet.
             EXPECT_LT(MeanLuma(luma, w, h / 8, h * 3 / 8) + 60, MeanLuma(luma, w, h * 5 / 8, h * 7 / 8)) << "the light half is below";
         }},
        {"deinterlaced",
         [](IClVideoEncoder* e, IClVideoEncoder2*) { EXPECT_EQ(e->SetDeinterlace(1), S_OK); },
         [](const Recorded& r) {
             int w = 0, h = 0;
             const auto luma = FirstPictureLuma(r.file, &w, &h);
             ASSERT_EQ(luma.size(), std::size_t(w * h));
             // The woven reference below has to exceed 100 by the same measure, which leaves a
             // wide gap between the two results.
             EXPECT_LT(RowToRowDifference(luma, w, h), 30) << "the black rows of one field are blended away";
         },
         true},
        {"neither inverted nor deinterlaced (the reference for the two above)",
         [](IClVideoEncoder*, IClVideoEncoder2*) {},
         [](const Recorded& r) {
             int w = 0, h = 0;
             const auto luma = FirstPictureLuma(r.file, &w, &h);
             ASSERT_EQ(luma.size(), std::size_t(w * h));
             EXPECT_GT(MeanLuma(luma, w, h / 8, h * 3 / 8), MeanLuma(luma, w, h * 5 / 8, h * 7 / 8) + 60);
             EXPECT_GT(RowToRowDifference(luma, w, h), 100) << "the fields stay woven";
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Recorded r = Record(
            CyberLinkSet(),
            [&](CaptureChain& chain) {
                auto e = chain.videoEncoder.As<IClVideoEncoder>();
                auto e2 = chain.videoEncoder.As<IClVideoEncoder2>();
                // A failed ASSERT leaves only this lambda. The recording would still run with the
                // default settings, but the test is already marked as failed.
                ASSERT_TRUE(e && e2);
                c.configure(e, e2);
            },
            2.0, c.interlaced);
        // An empty list means that the chain did not connect or that nothing readable was written,
        // and the checks below would have nothing to look at.
        ASSERT_FALSE(r.probe.streams.empty());
        c.check(r);
    }
}

TEST(CaptureChain, TheHtEncodersKeepTheInputRateAndTakeTheirAudioSettings)
{
    const Recorded r = Record(HtSet(), [](CaptureChain& chain) {
        auto audio = chain.audioEncoder.As<IHtAudioEncoder>();
        ASSERT_TRUE(audio);
        // The three values differ from the 48,000 Hz stereo that the first test finds without any
        // settings, so a setting that had no effect would show in the file.
        EXPECT_EQ(audio->PutBitrate(128000), S_OK);
        EXPECT_EQ(audio->PutSampleRate(44100), S_OK);
        EXPECT_EQ(audio->PutChannels(1), S_OK);
    });
    const auto* v = r.probe.First("video");
    const auto* a = r.probe.First("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, "mpeg2video");
    EXPECT_EQ(v->frameRate, "25/1");
    const auto keys = KeyFrameTimes(r.file);
    ASSERT_GE(keys.size(), 2u);
    // 15 pictures at 25 a second put the key frames 0.6 seconds apart.
    EXPECT_NEAR(keys[1] - keys[0], 15 / 25.0, 0.01) << "a 15-picture GOP at 25 frames per second";
    EXPECT_EQ(a->codec, "mp2");
    EXPECT_EQ(a->sampleRate, 44100);
    EXPECT_EQ(a->channels, 1);
    EXPECT_EQ(a->bitRate, 128000);
    EXPECT_NEAR(r.probe.duration, 2.0, 0.2);
}

TEST(CaptureChain, TheCyberLinkAudioRecordSetsRateChannelsAndBitRate)
{
    // The encoder takes codes where the file shows plain numbers: rate codes 0, 1 and 2 come out
    // as 32,000, 48,000 and 44,100 Hz, and a single bit of the mask picks the bit rate.
    struct Case {
        std::int32_t rateCode, channels, mask;
        int sampleRate, bitRate;
    } cases[] = {
        {1, 2, 0x800, 48000, 224000},  // the time-shift settings
        {2, 2, 0x4000, 44100, 320000},
        {0, 1, 0x400, 32000, 192000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitRate);
        const Recorded r = Record(CyberLinkSet(), [&](CaptureChain& chain) {
            auto audio = chain.audioEncoder.As<IClAudioEncoder>();
            ASSERT_TRUE(audio);
            ClAudioSettings record;
            record.version = 2;
            // The record is read first and only four fields are changed, so the rest go back to
            // the encoder as it reported them. The version is filled in before the record is
            // handed over.
            ASSERT_EQ(audio->GetSettings(&record), S_OK);
            record.rateCode = c.rateCode;
            record.channels = c.channels;
            record.bitrateMask = c.mask;
            record.modeFlags = 0;
            ASSERT_EQ(audio->SetSettings(&record), S_OK);
        });
        const auto* a = r.probe.First("audio");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sampleRate, c.sampleRate);
        EXPECT_EQ(a->channels, c.channels);
        EXPECT_EQ(a->bitRate, c.bitRate);
    }
}

TEST(CaptureChain, SettingsAreRefusedWhileStreamingAndReconnectTheOutputWhenStopped)
{
    const auto file = pravix::testing::TempDir("reconnect") / "rec.mpg";
    CaptureChain chain(CyberLinkSet(), file);
    ASSERT_TRUE(chain.Connect());
    auto video = chain.videoEncoder.As<IClVideoEncoder>();
    auto audio = chain.audioEncoder.As<IClAudioEncoder>();
    auto mux = chain.mux.As<IClMultiplexer>();
    ASSERT_TRUE(video && audio && mux);

    // Connected and stopped: an MPEG-1 type reconnects the encoder's output as MPEG-1.
    ASSERT_EQ(video->SetMpegType(1), S_OK);
    AM_MEDIA_TYPE mt{};
    // The media type comes back as a copy whose format block belongs to the caller, hence the
    // FreeMediaType below.
    ASSERT_EQ(FirstPin(chain.videoEncoder, PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG1Payload);
    FreeMediaType(mt);

    ASSERT_EQ(chain.graph.Run(), S_OK);
    // Once the graph runs, the video encoder, the audio encoder and the multiplexer each refuse a
    // change with the same code. The audio record is the one just read, so it is the state and not
    // a value that is refused.
    EXPECT_EQ(video->SetBitRate(2000000), VFW_E_NOT_STOPPED);
    ClAudioSettings record;
    record.version = 2;
    ASSERT_EQ(audio->GetSettings(&record), S_OK);
    EXPECT_EQ(audio->SetSettings(&record), VFW_E_NOT_STOPPED);
    EXPECT_EQ(mux->SetStreamType(1), VFW_E_NOT_STOPPED);
    chain.Push(1.0);
    chain.EndStreams();
    EXPECT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
    chain.graph.Stop();
    const auto probed = ProbeFile(file);
    const auto* v = probed.First("video");
    ASSERT_TRUE(v);
    // The type chosen while stopped lasts through the refused calls and the whole recording.
    EXPECT_EQ(v->codec, "mpeg1video");
}

namespace {

// What ReadPacks learned about a program stream. parsed turns true only when the walk arrives at
// the end code, so the other values mean little while it is false.
struct PackLayout {
    bool mpeg1 = false;
    std::vector<std::size_t> packSizes;  // from each pack header to the next (the last to the end code)
    std::uint32_t muxRate = 0;           // of the first pack, 50-byte units
    bool endsWithEndCode = false;
    bool parsed = false;
};

// Walks the file pack by pack: pack header, then the packets behind it.
PackLayout ReadPacks(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    PackLayout layout;
    // The fourth byte of a start code, or -1 when 00 00 01 is not at this place or fewer than four
    // bytes are left. As -1 is below the codes tested, it ends the walk as lost.
    auto code = [&](std::size_t at) { return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 ? int(b[at + 3]) : -1; };
    std::size_t at = 0;
    std::size_t packStart = 0;
    bool first = true;
    while (at < b.size()) {
        const int c = code(at);
        if (c == 0xBA) {
            // A pack's size is known only once the next header turns up. The first header has no
            // pack before it.
            if (!first)
                layout.packSizes.push_back(at - packStart);
            packStart = at;
            if (at + 12 > b.size())
                return layout;
            // A top half-byte of 2 behind the start code marks an MPEG-1 pack header. MPEG-2
            // headers have 01 in the top two bits there.
            const bool mpeg1 = (b[at + 4] & 0xF0) == 0x20;
            if (first) {
                layout.mpeg1 = mpeg1;
                // Both forms hold 22 bits, but in different places: 7 + 8 + 7 in MPEG-1 and 8 + 8
                // + 6 in MPEG-2. The MPEG-2 bytes 01 89 C3 give 16,384 + 8,768 + 48 = 25,200.
                layout.muxRate = mpeg1 ? ((b[at + 9] & 0x7F) << 15) | (b[at + 10] << 7) | (b[at + 11] >> 1)
                                       : (b[at + 10] << 14) | (b[at + 11] << 6) | (b[at + 12] >> 2);
            }
            first = false;
            // An MPEG-1 header has a fixed 12 bytes. An MPEG-2 header has 14 and up to 7 of
            // stuffing, whose number is in the low three bits of its last byte.
            at += mpeg1 ? 12 : 14 + (b[at + 13] & 0x07);
        } else if (c == 0xB9) {
            // The end code closes the last pack but is not counted in its size. Bytes behind it
            // leave endsWithEndCode false.
            layout.packSizes.push_back(at - packStart);
            layout.endsWithEndCode = at + 4 == b.size();
            layout.parsed = true;
            return layout;
        } else if (c >= 0xBB) {
            if (at + 6 > b.size())
                return layout;
            // Six bytes of start code and length, then as many as the length says. A length that
            // points past the end of the file ends the loop without an end code, and parsed stays
            // false.
            at += 6 + ((b[at + 4] << 8) | b[at + 5]);
        } else {
            return layout;  // lost the packets
        }
    }
    return layout;
}

}  // namespace

TEST(CaptureMultiplexer, EachLayoutWritesItsPacksAndPlays)
{
    // The codes of the two sets do not agree: MPEG-2 packs of 2,048 bytes are 4 for one and 5 for
    // the other. A fixedPack of 0 asks only for an upper limit.
    struct Case {
        const CodecSet* set;
        int code;  // HT format or CyberLink stream type
        bool mpeg1;
        std::size_t fixedPack;  // 0: packs of at most 2048 bytes
    } cases[] = {
        {&HtSet(), 0, true, 0},         {&HtSet(), 1, true, 2324},        {&HtSet(), 2, false, 0},
        {&HtSet(), 3, false, 2324},     {&HtSet(), 4, false, 2048},       {&CyberLinkSet(), 1, true, 0},
        {&CyberLinkSet(), 3, true, 2324}, {&CyberLinkSet(), 2, false, 0}, {&CyberLinkSet(), 6, false, 2324},
        {&CyberLinkSet(), 5, false, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set->name) + " layout " + std::to_string(c.code));
        const Recorded r = Record(*c.set, [&](CaptureChain& chain) {
            if (c.set == &HtSet())
                EXPECT_EQ(chain.mux.As<IHtMultiplexer>()->PutFormat(c.code), S_OK);
            else
                EXPECT_EQ(chain.mux.As<IClMultiplexer>()->SetStreamType(c.code), S_OK);
        });
        const PackLayout packs = ReadPacks(r.file);
        ASSERT_TRUE(packs.parsed) << "every byte belongs to a pack, a packet or the end code";
        EXPECT_TRUE(packs.endsWithEndCode);
        EXPECT_EQ(packs.mpeg1, c.mpeg1);
        // The last pack is checked like the others, so in the fixed layouts it too must be filled
        // up to its full size before the end code.
        for (std::size_t i = 0; i < packs.packSizes.size(); ++i) {
            if (c.fixedPack)
                ASSERT_EQ(packs.packSizes[i], c.fixedPack) << "pack " << i;
            else
                ASSERT_LE(packs.packSizes[i], 2048u) << "pack " << i;
        }
        const auto* v = r.probe.First("video");
        const auto* a = r.probe.First("audio");
        ASSERT_TRUE(v && a);
        // Two seconds at 25 pictures a second. A layout must not cost a single picture, however
        // its packs are cut.
        EXPECT_EQ(v->frames, 50);
        EXPECT_EQ(a->codec, "mp2");
        EXPECT_NEAR(r.probe.duration, 2.0, 0.2);
    }
}

TEST(CaptureMultiplexer, TheCyberLinkRatesSetTheAnnouncedMultiplexRate)
{
    const Recorded given = Record(CyberLinkSet(), [](CaptureChain& chain) {
        auto mux = chain.mux.As<IClMultiplexer>();
        EXPECT_EQ(mux->SetVideoBitRate(4000000), S_OK);
        EXPECT_EQ(mux->SetAudioBitRate(224000), S_OK);
    });
    // 4,224,000 bit/s and 5 % are 4,435,200. A unit of 50 bytes is 400 bits, so this makes 11,088,
    // and the 399 rounds any remainder up.
    EXPECT_EQ(ReadPacks(given.file).muxRate, (4224000u * 105 / 100 + 399) / 400) << "their sum and 5 %, in 50-byte units";
    const Recorded unknown = Record(CyberLinkSet(), [](CaptureChain& chain) { EXPECT_EQ(chain.mux.As<IClMultiplexer>()->SetVideoBitRate(4000000), S_OK); });
    // Here only the video rate is given, so the value must not be worked out from it alone: 25,200
    // units of 400 bits are 10,080,000 bit/s.
    EXPECT_EQ(ReadPacks(unknown.file).muxRate, 25200u) << "10.08 Mbit/s while the audio rate is unknown";
}

TEST(CaptureMultiplexer, AFullVolumeEndsTheProgramWithinItsSize)
{
    constexpr LONG kVolume = 150 * 1024;
    const auto file = pravix::testing::TempDir("volume") / "rec.mpg";
    LONGLONG total = 0;
    {
        CaptureChain chain(HtSet(), file);
        auto mux = chain.mux.As<IHtMultiplexer>();
        ASSERT_EQ(mux->PutMaxVolumeSize(kVolume), S_OK);
        ASSERT_TRUE(chain.Connect());
        ASSERT_EQ(chain.graph.Run(), S_OK);
        // EndStreams is not called, so an EC_COMPLETE can only come from the multiplexer closing
        // the program at its limit.
        chain.Push(6.0);
        EXPECT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE)) << "the program ends before the sources do";
        chain.graph.Stop();
        // Asked while the chain still exists, then compared with the file on disk, so the total
        // has to include the end code too.
        ASSERT_EQ(mux->GetTotalSize(&total), S_OK);
    }
    EXPECT_LE(fs::file_size(file), std::uintmax_t(kVolume));
    // The size has to lie above 149,504 and at most at 153,600 bytes. The lower limit catches a
    // program that ends long before its volume is used up.
    EXPECT_GT(fs::file_size(file), std::uintmax_t(kVolume - 4096));
    EXPECT_EQ(std::uintmax_t(total), fs::file_size(file));
    EXPECT_TRUE(ReadPacks(file).endsWithEndCode);
    const auto probe = ProbeFile(file, true);
    ASSERT_TRUE(probe.First("video"));
    EXPECT_GT(probe.First("video")->frames, 5);
}

TEST(CaptureChain, ADiskThatFillsStopsTheRecordingWithAnErrorAndKeepsAPlayableFile)
{
    for (const CodecSet* set : {&HtSet(), &CyberLinkSet()}) {
        SCOPED_TRACE(set->name);
        const auto file = pravix::testing::TempDir("full") / "rec.mpg";
        constexpr rlim_t kRoom = 200 * 1024;
        {
            CaptureChain chain(*set, file);
            ASSERT_TRUE(chain.Connect());
            ASSERT_EQ(chain.graph.Run(), S_OK);
            // The file may grow to kRoom bytes and no further, as on a disk that is full.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Only the soft limit is lowered. The hard one stays, which is what allows the process
            // to raise the limit again afterwards.
            small.rlim_cur = kRoom;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            chain.Push(6.0);
            // The limit holds for the whole process, not just for the recording, so it is lifted
            // right after the push and before anything else writes a file.
            setrlimit(RLIMIT_FSIZE, &old);
            LONG_PTR error = 0;
            EXPECT_TRUE(chain.graph.WaitForEvent(EC_ERRORABORT, &error)) << "the writer reports the failure";
            // The event's first parameter carries the error code, which has to say that the disk
            // is full and not just that something failed.
            EXPECT_EQ(static_cast<HRESULT>(error), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
            EXPECT_EQ(chain.graph.Stop(), S_OK);
        }
        // Exactly 204,800 bytes: the write that hit the limit must still leave the part that
        // fitted, and nothing may be cut off afterwards.
        EXPECT_EQ(fs::file_size(file), kRoom) << "everything up to the limit stays";
        const auto probe = ProbeFile(file, true);
        const auto* v = probe.First("video");
        ASSERT_TRUE(v) << "what was written plays";
        EXPECT_GT(v->frames, 10);
        EXPECT_TRUE(probe.First("audio"));
    }
}

namespace {

constexpr UINT kTimeShiftSizeMessage = 0x8027;  // WM_TV_TIMESHIFT_SIZE
constexpr UINT kSwitchMessage = 0x8100;
constexpr UINT kSentinel = 0x8200;

// A window that notes the messages it gets, with their first parameter, in the order of arrival.
// The handlers hold a pointer to the object, so it has to stay where it was made.
class MessageLog final : public CWnd {
public:
    MessageLog()
    {
        for (UINT m : {kTimeShiftSizeMessage, kSwitchMessage, kSentinel})
            MapMessage(m, [this, m](WPARAM w, LPARAM) {
                received.push_back({m, w});
                return LRESULT(0);
            });
    }
    ~MessageLog() override
    {
        if (m_hWnd)
            DestroyWindow();
    }
    // Everything posted before this call has arrived once the sentinel has.
    bool Settle()
    {
        platform::ui::PostMessage(GetSafeHwnd(), kSentinel, 0, 0);
        // Looks at the newest entry, so nothing may be posted behind the sentinel. Gives up with
        // false after ten seconds.
        return pravix::testing::WaitUntil([&] { return !received.empty() && received.back().first == kSentinel; }, 10000);
    }
    std::vector<std::pair<UINT, WPARAM>> received;
};

}  // namespace

TEST(CaptureChain, TheTimeShiftWriterTellsTheMainWindowWhenItsFileIsFull)
{
    MessageLog window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Pravix", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0));
    const auto file = pravix::testing::TempDir("timeshift") / "TimeShift.mpg";
    constexpr DWORD kLimit = 100 * 1024;
    {
        CaptureChain chain(HtSet(), file);
        ASSERT_TRUE(chain.Connect());
        // As CreateMuxAndWriter hands them on after SetSizeNotify: the size for both, the
        // switch without a window.
        auto autoSwitch = InterfaceOf(chain.writer, IFileAutoSwitch::kIid);
        auto notify = InterfaceOf(chain.writer, IFileSizeNotify::kIid);
        // Both methods are called by their slot number in the interface, so the slot and the types
        // of the arguments have to match its layout exactly.
        ASSERT_EQ(CallSlot(autoSwitch, 4, kLimit, DWORD(0), HWND(nullptr), UINT(0)), S_OK);
        ASSERT_EQ(CallSlot(notify, 5, window.GetSafeHwnd(), kTimeShiftSizeMessage, kLimit, DWORD(0)), S_OK);
        ASSERT_EQ(chain.graph.Run(), S_OK);
        // Six seconds hold more than the limit, so the file has to fill while pictures are still
        // coming.
        chain.Push(6.0);
        chain.graph.Stop();
    }
    // The graph is stopped by now, so what the writer posted while it ran lies ahead of the
    // sentinel and has been noted when this returns.
    ASSERT_TRUE(window.Settle());
    // The sentinel is one entry, so a second one proves that the writer sent something. The size
    // message must be the first.
    ASSERT_GE(window.received.size(), 2u);
    EXPECT_EQ(window.received[0], std::make_pair(kTimeShiftSizeMessage, WPARAM(0))) << "the first file is full";
    EXPECT_LE(fs::file_size(file), kLimit);
    // Above 98,304 and at most 102,400 bytes: the writer uses the file nearly up to the limit and
    // does not go on writing into it afterwards.
    EXPECT_GT(fs::file_size(file), kLimit - 4096);
}
