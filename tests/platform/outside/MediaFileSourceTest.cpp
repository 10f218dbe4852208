// The media file sources on files made with ffmpeg's lavfi sources: each container and codec
// a user is likely to have plays whole with ffprobe's duration and frame count and the
// colours it was made with; pictures are one still; seeks and stop positions; files that
// cannot be played are refused at Load with their reason; a file never makes FFmpeg open
// another one.
#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/MediaFileSourceFilter.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

constexpr REFERENCE_TIME kSecond = 10'000'000;
constexpr REFERENCE_TIME kMillisecond = 10'000;
// The colour the fixtures' pictures are painted in, and how far a lossy codec may move it.
constexpr int kRed = 0x33, kGreen = 0x66, kBlue = 0xCC;
constexpr int kColourTolerance = 10;

fs::path Fixture(const std::string& name, const std::vector<std::string>& args)
{
    const fs::path file = pravix::testing::TempDir("media") / name;
    std::vector<std::string> all = args;
    all.push_back(file.string());
    Ffmpeg(all);
    return file;
}

std::vector<std::string> Picture(double seconds, const std::string& size = "160x120")
{
    return {"-f", "lavfi", "-i", "color=c=0x336699:s=" + size + ":r=25:d=" + std::to_string(seconds) + ",format=rgb24,geq=r=0x33:g=0x66:b=0xCC"};
}

std::vector<std::string> Tone(double seconds, int channels = 2, int rate = 48000)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                (channels > 1 ? ",aformat=channel_layouts=" + std::string(channels == 6 ? "5.1" : "stereo") : "")};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The source filter of a class, with the file loaded.
struct Loaded {
    ComPtr<IBaseFilter> filter;
    HRESULT result = E_FAIL;
};

Loaded LoadInto(const OutsideClass& identity, const fs::path& file)
{
    RegisterOutsideServer();
    Loaded l;
    EXPECT_EQ(l.filter.CoCreateInstance(identity.clsid), S_OK);
    if (l.filter)
        l.result = l.filter.As<IFileSourceFilter>()->Load(dshow::Utf16(file.string()).c_str(), nullptr);
    return l;
}

// The source's pins into collecting sinks, in a graph without a clock.
struct SourceGraph {
    TestGraph graph;
    Loaded source;
    ComPtr<IBaseFilter> videoSinkFilter, audioSinkFilter;
    CollectSink* videoSink = nullptr;
    CollectSink* audioSink = nullptr;

    SourceGraph(const OutsideClass& identity, const fs::path& file, bool keepPictures = false)
    {
        source = LoadInto(identity, file);
        if (FAILED(source.result))
            return;
        graph.Add(source.filter, "source");
        if (auto pin = PinNamed(source.filter, "Video")) {
            videoSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Video), &videoSink, keepPictures).Detach());
            graph.Add(videoSinkFilter, "video sink");
            EXPECT_EQ(graph.Connect(pin, videoSink->Input()), S_OK);
        }
        if (auto pin = PinNamed(source.filter, "Audio")) {
            audioSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Audio), &audioSink).Detach());
            graph.Add(audioSinkFilter, "audio sink");
            EXPECT_EQ(graph.Connect(pin, audioSink->Input()), S_OK);
        }
    }
    ComPtr<IMediaSeeking> Seeking()
    {
        ComPtr<IPin> pin = PinNamed(source.filter, videoSink ? "Video" : "Audio");
        return pin ? pin.As<IMediaSeeking>() : ComPtr<IMediaSeeking>();
    }
};

double ProbedSeconds(const nlohmann::json& probe)
{
    return std::stod(probe["format"].value("duration", "0"));
}

// How long the sound is that ffmpeg decodes from `file` at that layout and rate.
double FfmpegSoundSeconds(const fs::path& file, int channels, int rate)
{
    const fs::path raw = pravix::testing::TempDir("decoded") / "sound.raw";
    Ffmpeg({"-i", file.string(), "-vn", "-ac", std::to_string(channels), "-ar", std::to_string(rate), "-f", "s16le", raw.string()});
    std::error_code ec;
    return double(fs::file_size(raw, ec)) / (2.0 * channels * rate);
}

int ProbedVideoFrames(const fs::path& file)
{
    const auto probe = Ffprobe(file, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames"});
    return std::stoi(probe["streams"][0].value("nb_read_frames", "0"));
}

// B, G, R of the middle pixel of a bottom-up RGB32 picture of `width` x `height`.
std::array<int, 3> MiddlePixel(const Received& sample, int width, int height)
{
    const int x = width / 2, y = height / 2;
    const std::size_t at = (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
    if (sample.bytes.size() < at + 3)
        return {-1, -1, -1};
    return {sample.bytes[at], sample.bytes[at + 1], sample.bytes[at + 2]};
}

void ExpectFixtureColour(const Received& sample, int width, int height)
{
    const auto bgr = MiddlePixel(sample, width, height);
    EXPECT_NEAR(bgr[0], kBlue, kColourTolerance);
    EXPECT_NEAR(bgr[1], kGreen, kColourTolerance);
    EXPECT_NEAR(bgr[2], kRed, kColourTolerance);
}

const BITMAPINFOHEADER* PictureOf(const CMediaType& mt)
{
    if (mt.formattype == FORMAT_VideoInfo2)
        return &mt.FormatAs<VIDEOINFOHEADER2>()->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo)
        return &mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader;
    return nullptr;
}

}  // namespace

// Containers and codecs a user's files come in: each plays whole, with ffprobe's duration
// and picture count, its colours in B,G,R order, and its sound as 16-bit PCM of at most two
// channels at its own rate.
TEST(MediaFileSource, EachFormatPlaysWholeAsFfprobeReadsIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool video;
        int channels;  // of the output, 0 without sound
        int rate;
    };
    const std::vector<Case> cases = {
        {"clip.mp4", Join({Picture(2), Tone(2), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}}), true, 2, 48000},
        {"clip.mkv", Join({Picture(2), Tone(2), {"-c:v", "libvpx", "-b:v", "1M", "-c:a", "libvorbis", "-shortest"}}), true, 2, 48000},
        {"clip.avi", Join({Picture(2), Tone(2, 1, 44100), {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "libmp3lame", "-shortest"}}), true, 1, 44100},
        {"clip.mov", Join({Picture(1.5, "161x97"), {"-c:v", "mjpeg", "-q:v", "2"}}), true, 0, 0},
        {"sound.wav", Join({Tone(1.5, 2, 44100), {"-c:a", "pcm_s16le"}}), false, 2, 44100},
        {"sound.mp3", Join({Tone(2, 1, 22050), {"-c:a", "libmp3lame"}}), false, 1, 22050},
        {"surround.flac", Join({Tone(1, 6, 48000), {"-c:a", "flac"}}), false, 2, 48000},
        {"sound.ogg", Join({Tone(1.2, 2, 32000), {"-c:a", "libvorbis"}}), false, 2, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Fixture(c.name, c.args);
        SourceGraph g(kMediaFileSource, file, true);
        ASSERT_EQ(g.source.result, S_OK);
        EXPECT_EQ(g.videoSink != nullptr, c.video);
        EXPECT_EQ(g.audioSink != nullptr, c.channels > 0);

        const auto probe = Ffprobe(file, {"-show_entries", "format=duration"});
        LONGLONG duration = 0;
        ASSERT_EQ(g.Seeking()->GetDuration(&duration), S_OK);
        EXPECT_NEAR(double(duration) / kSecond, ProbedSeconds(probe), 0.001);

        ASSERT_EQ(g.graph.Run(), S_OK);
        if (g.videoSink) {
            ASSERT_TRUE(g.videoSink->WaitEndOfStream());
            const auto pictures = g.videoSink->Samples();
            ASSERT_FALSE(pictures.empty());
            EXPECT_EQ(int(pictures.size()), ProbedVideoFrames(file));
            // The first picture starts with the file (some containers put the sound a little earlier).
            EXPECT_GE(pictures.front().start, 0);
            EXPECT_LT(pictures.front().start, 40 * kMillisecond);
            const CMediaType videoType = g.videoSink->ConnectedType();
            const BITMAPINFOHEADER* bmi = PictureOf(videoType);
            ASSERT_NE(bmi, nullptr);
            EXPECT_EQ(bmi->biBitCount, 32);
            EXPECT_GT(bmi->biHeight, 0) << "bottom-up rows";
            EXPECT_EQ(pictures.front().size, LONG(bmi->biWidth * bmi->biHeight * 4));
            ExpectFixtureColour(pictures.front(), bmi->biWidth, bmi->biHeight);
            ExpectFixtureColour(pictures.back(), bmi->biWidth, bmi->biHeight);
        }
        if (g.audioSink) {
            ASSERT_TRUE(g.audioSink->WaitEndOfStream());
            const CMediaType audioType = g.audioSink->ConnectedType();
            const auto* wave = audioType.FormatAs<WAVEFORMATEX>();
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
            EXPECT_EQ(wave->wBitsPerSample, 16);
            EXPECT_EQ(wave->nChannels, c.channels);
            EXPECT_EQ(int(wave->nSamplesPerSec), c.rate);
            std::int64_t bytes = 0;
            for (const auto& s : g.audioSink->Samples())
                bytes += s.size;
            const double seconds = double(bytes) / wave->nBlockAlign / wave->nSamplesPerSec;
            // The sound ffmpeg decodes from the file, sample for sample.
            EXPECT_NEAR(seconds, FfmpegSoundSeconds(file, c.channels, c.rate), 0.001);
            const auto samples = g.audioSink->Samples();
            for (std::size_t i = 1; i < samples.size(); ++i)
                ASSERT_GE(samples[i].start, samples[i - 1].start) << "sound times run forwards";
        }
        g.graph.Stop();
    }
}

// Pictures are stills: one picture, duration 0, shown again at every run; an odd size keeps
// its rows apart; the extension picks the still source in any case.
TEST(MediaFileSource, PicturesAreOneStillPicture)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"photo.bmp", Join({Picture(0.04, "33x17"), {"-frames:v", "1", "-pix_fmt", "bgr24"}}), 33, 17},
        {"photo.jpg", Join({Picture(0.04, "64x48"), {"-frames:v", "1", "-q:v", "2"}}), 64, 48},
        {"PHOTO.JPEG", Join({Picture(0.04, "64x48"), {"-frames:v", "1", "-f", "mjpeg", "-q:v", "2"}}), 64, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Fixture(c.name, c.args);
        RegisterOutsideServer();
        ASSERT_EQ(dshow::FindFileSource(file.string()), kStillPictureSource.clsid);
        SourceGraph g(kStillPictureSource, file, true);
        ASSERT_EQ(g.source.result, S_OK);
        ASSERT_NE(g.videoSink, nullptr);
        EXPECT_EQ(g.audioSink, nullptr);
        LONGLONG duration = -1;
        ASSERT_EQ(g.Seeking()->GetDuration(&duration), S_OK);
        EXPECT_EQ(duration, 0);
        for (int run = 1; run <= 2; ++run) {
            ASSERT_EQ(g.graph.Run(), S_OK);
            ASSERT_TRUE(g.videoSink->WaitEndOfStream());
            ASSERT_TRUE(pravix::testing::WaitUntil([&] { return g.videoSink->EndOfStreams() == run; }));
            const auto pictures = g.videoSink->Samples();
            ASSERT_EQ(int(pictures.size()), run);
            EXPECT_EQ(pictures.back().start, 0);
            EXPECT_EQ(pictures.back().size, c.width * c.height * 4);
            ExpectFixtureColour(pictures.back(), c.width, c.height);
            g.graph.Stop();
        }
    }
}

// The extensions the sources take, in any case; MPEG files stay with the async file source.
TEST(MediaFileSource, ExtensionsPickTheSource)
{
    RegisterOutsideServer();
    const std::vector<std::pair<const char*, CLSID>> cases = {
        {"a.wav", kMediaFileSource.clsid},   {"a.MP4", kMediaFileSource.clsid},  {"a.mkv", kMediaFileSource.clsid},
        {"a.Avi", kMediaFileSource.clsid},   {"a.mp3", kMediaFileSource.clsid},  {"a.bmp", kStillPictureSource.clsid},
        {"a.JPG", kStillPictureSource.clsid}, {"a.jpeg", kStillPictureSource.clsid}, {"a.mpg", CLSID_AsyncReader},
        {"a.MPEG", CLSID_AsyncReader},
    };
    for (const auto& [name, clsid] : cases)
        EXPECT_EQ(dshow::FindFileSource(name), clsid) << name;
}

// A seek restarts the stream at the position: the first picture after it is the one of that
// time, stamped 0 in a new segment; a stop position ends the streams there.
TEST(MediaFileSource, SeeksAndStopPositions)
{
    // Dark for the first two seconds, bright for the next two.
    const fs::path file = Fixture("seek.mkv", {"-f", "lavfi", "-i",
                                               "color=c=black:s=64x48:r=25:d=4,format=yuv420p,geq=lum='if(lt(T,2),30,220)':cb=128:cr=128",
                                               "-c:v", "libvpx", "-g", "10", "-b:v", "500k"});
    auto brightness = [](const Received& s) { return MiddlePixel(s, 64, 48)[1]; };

    SourceGraph g(kMediaFileSource, file, true);
    ASSERT_EQ(g.source.result, S_OK);
    auto seeking = g.Seeking();
    ASSERT_TRUE(seeking);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.videoSink->WaitSamples(1, 1));
    EXPECT_LT(brightness(g.videoSink->Samples().front()), 80);

    struct Case {
        REFERENCE_TIME position;
        bool bright;
    };
    int segment = g.videoSink->Segments();
    for (const Case c : {Case{25 * kSecond / 10, true}, Case{5 * kSecond / 10, false}, Case{3 * kSecond, true}}) {
        SCOPED_TRACE(c.position);
        LONGLONG current = c.position;
        ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ++segment;
        ASSERT_TRUE(g.videoSink->WaitSamples(1, segment));
        const auto samples = g.videoSink->Samples();
        const auto first = std::find_if(samples.begin(), samples.end(), [&](const Received& r) { return r.segment >= segment; });
        ASSERT_NE(first, samples.end());
        // The picture on show at the position: it starts at it or a little before.
        EXPECT_LE(first->start, 0);
        EXPECT_GT(first->stop, 0);
        EXPECT_TRUE(first->discontinuity);
        EXPECT_EQ(brightness(*first) > 128, c.bright);
        LONGLONG position = -1;
        ASSERT_EQ(seeking->GetPositions(&position, nullptr), S_OK);
        EXPECT_EQ(position, c.position);
    }

    // A stop one second in: the stream ends after one second of pictures. (The last seek may
    // already have played to the end of the file: only an end of stream after this one counts.)
    const int endsBefore = g.videoSink->EndOfStreams();
    LONGLONG start = 0, stop = kSecond;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    ++segment;
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return g.videoSink->EndOfStreams() > endsBefore; }, 30000));
    const auto samples = g.videoSink->Samples();
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [&](const Received& r) { return r.segment >= segment; });
    ASSERT_NE(last, samples.rend());
    EXPECT_LE(last->start, kSecond);
    EXPECT_GE(last->start, kSecond - 2 * 400'000);
}

// Files that cannot be played are refused at Load, each with its reason, so that the player
// can say what is wrong.
TEST(MediaFileSource, UnplayableFilesAreRefusedWithTheirReason)
{
    const fs::path folder = pravix::testing::TempDir("bad");
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise)
        b = std::uint8_t(random());

    const fs::path whole = Fixture("whole.mp4", Join({Picture(2), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-an"}}));
    const auto wholeBytes = ReadBytes(whole);
    // Without its index (at the end of the file) the rest means nothing.
    WriteBytes(folder / "cut.mp4", std::vector<std::uint8_t>(wholeBytes.begin(), wholeBytes.begin() + std::ptrdiff_t(wholeBytes.size() * 4 / 10)));
    // An intact index over pictures that are all zeros.
    const fs::path fast = Fixture("fast.mp4", Join({Picture(2), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", "-movflags", "+faststart"}}));
    auto zeroed = ReadBytes(fast);
    const std::string mdat = "mdat";
    const auto at = std::search(zeroed.begin(), zeroed.end(), mdat.begin(), mdat.end());
    ASSERT_NE(at, zeroed.end());
    std::fill(at + 4, zeroed.end(), 0);
    WriteBytes(folder / "zeroed.mp4", zeroed);
    WriteBytes(folder / "empty.mkv", {});
    WriteBytes(folder / "noise.avi", noise);
    const std::string text = "These are not the sounds you are looking for.\n";
    WriteBytes(folder / "notes.wav", std::vector<std::uint8_t>(text.begin(), text.end()));
    const fs::path subtitles = folder / "lines.srt";
    const std::string srt = "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    WriteBytes(subtitles, std::vector<std::uint8_t>(srt.begin(), srt.end()));
    Ffmpeg({"-i", subtitles.string(), "-c:s", "srt", (folder / "subtitles.mkv").string()});

    struct Case {
        const char* name;
        HRESULT result;
    };
    const Case cases[] = {
        {"empty.mkv", VFW_E_FILE_TOO_SHORT},
        {"noise.avi", VFW_E_INVALID_FILE_FORMAT},
        {"notes.wav", VFW_E_INVALID_FILE_FORMAT},
        {"cut.mp4", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"zeroed.mp4", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"subtitles.mkv", VFW_E_UNSUPPORTED_STREAM},
        {"missing.mp4", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = LoadInto(kMediaFileSource, folder / c.name);
        EXPECT_EQ(l.result, c.result) << dshow::HresultName(l.result);
        EXPECT_EQ(l.filter.As<IBaseFilter>() ? 0 : 0, 0);
        IEnumPins* pins = nullptr;
        ASSERT_EQ(l.filter->EnumPins(&pins), S_OK);
        IPin* pin = nullptr;
        EXPECT_NE(pins->Next(1, &pin, nullptr), S_OK) << "a refused file offers no pins";
        if (pin)
            pin->Release();
        pins->Release();
    }
}

// A file cut short plays what it holds and then ends its streams.
TEST(MediaFileSource, AFileCutShortPlaysUpToTheCut)
{
    const fs::path whole = Fixture("whole.mkv", Join({Picture(4), Tone(4), {"-c:v", "libvpx", "-b:v", "1M", "-c:a", "libvorbis", "-shortest"}}));
    const auto bytes = ReadBytes(whole);
    const fs::path cut = whole.parent_path() / "cut.mkv";
    WriteBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));

    SourceGraph g(kMediaFileSource, cut);
    ASSERT_EQ(g.source.result, S_OK);
    ASSERT_NE(g.videoSink, nullptr);
    ASSERT_NE(g.audioSink, nullptr);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.videoSink->WaitEndOfStream());
    ASSERT_TRUE(g.audioSink->WaitEndOfStream());
    const int pictures = int(g.videoSink->Samples().size());
    EXPECT_GT(pictures, 10);
    EXPECT_LT(pictures, ProbedVideoFrames(whole));
}

// A playlist or list file names other files; the source never lets FFmpeg open them, so a
// file can only ever play itself (not, say, a file it names beside wherever the program runs).
TEST(MediaFileSource, AFileNeverOpensAnotherFile)
{
    const fs::path folder = pravix::testing::TempDir("nested");
    const fs::path segment = Fixture("segment.ts", Join({Picture(1), {"-c:v", "mpeg2video", "-f", "mpegts"}}));
    // The named file itself plays.
    EXPECT_EQ(LoadInto(kMediaFileSource, segment).result, S_OK);

    const std::string concat = "ffconcat version 1.0\nfile 'segment.ts'\n";
    WriteBytes(folder / "list.mkv", std::vector<std::uint8_t>(concat.begin(), concat.end()));
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n";
    WriteBytes(folder / "list.ts", std::vector<std::uint8_t>(playlist.begin(), playlist.end()));

    // Names without a folder are looked for in the current directory.
    const fs::path previous = fs::current_path();
    fs::current_path(segment.parent_path());
    for (const char* name : {"list.mkv", "list.ts"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FAILED(LoadInto(kMediaFileSource, folder / name).result));
    }
    fs::current_path(previous);
}
