// The recording chain in a graph: "CyberLink Multiplex" into the recording file writer,
// read back with ffprobe; file switching, and a write that fails.
#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/core/Paths.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/SplitFileWriter.h"

#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

// Fills the format block in place. The pointer from AllocFormatBuffer points into the media type,
// which owns the block and frees it, so nothing is released here.
CMediaType Mpeg2VideoType()
{
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    info->hdr.bmiHeader.biWidth = 720;
    info->hdr.bmiHeader.biHeight = 576;
    return mt;
}

// One flag picks both the subtype and the format tag, so the two always name the same codec.
// SetFormat copies the structure, which is why a local one will do.
CMediaType AudioType(bool ac3)
{
    CMediaType mt(MEDIATYPE_Audio, ac3 ? MEDIASUBTYPE_DOLBY_AC3 : MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = ac3 ? WAVE_FORMAT_DOLBY_AC3 : WAVE_FORMAT_MPEG;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    mt.SetFormat(&wave, sizeof wave);
    return mt;
}

// The recording branch of the DVB graph, fed by two sources standing in for the tees.
struct RecordingGraph {
    // Declared first and so destroyed last: the filter references below are released while the
    // graph object still exists.
    TestGraph graph;
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> writer;
    // Borrowed pointers for pushing data. The references in videoFilter and audioFilter keep the
    // sources alive.
    PushSource* video = nullptr;
    PushSource* audio = nullptr;
    ComPtr<IBaseFilter> videoFilter, audioFilter;

    // The classes are registered before the two CoCreateInstance calls that need them. Without
    // video the source is still added to the graph, but its pin stays unconnected. The checks are
    // EXPECTs, so a failed step is reported and construction goes on.
    RecordingGraph(const std::string& fileName, bool ac3, bool withVideo)
    {
        RegisterOutsideServer();
        EXPECT_EQ(mux.CoCreateInstance(kClsidMultiplexer), S_OK);
        EXPECT_EQ(writer.CoCreateInstance(kClsidFileWriter), S_OK);
        // Detach gives up the reference and Attach takes it over without adding one, so the count
        // stays balanced.
        videoFilter.Attach(PushSource::Create(Mpeg2VideoType(), &video).Detach());
        audioFilter.Attach(PushSource::Create(AudioType(ac3), &audio).Detach());
        graph.Add(videoFilter, "Video Tee");
        graph.Add(audioFilter, "Audio Tee");
        graph.Add(mux, kNameMultiplexer);
        graph.Add(writer, kNameFileWriter);
        if (withVideo) {
            EXPECT_EQ(graph.Connect(video->Output(), FirstPin(mux, PINDIR_INPUT, 0)), S_OK);
        }
        // Audio goes to the second input even when the first is left free, because the
        // multiplexer's inputs are addressed by position.
        EXPECT_EQ(graph.Connect(audio->Output(), FirstPin(mux, PINDIR_INPUT, 1)), S_OK);
        // The file name is set through the sink interface before the writer's input is connected.
        auto sink = writer.As<IFileSinkFilter>();
        EXPECT_TRUE(sink);
        EXPECT_EQ(sink->SetFileName(dshow::Utf16(fileName).c_str(), nullptr), S_OK);
        EXPECT_EQ(graph.Connect(FirstPin(mux, PINDIR_OUTPUT), FirstPin(writer, PINDIR_INPUT)), S_OK);
    }

    // Feeds the packets in file order; returns the presentation span fed (100 ns units).
    std::int64_t Feed(const std::vector<EsPacket>& packets, bool withVideo)
    {
        // The extremes start reversed, so the first timestamp replaces both. At least one pushed
        // packet must carry a timestamp for the result to mean anything. Minimum and maximum are
        // used because video in file order need not be in presentation order.
        std::int64_t first = INT64_MAX, end = INT64_MIN;
        for (const auto& p : packets) {
            const bool isVideo = p.type == AVMEDIA_TYPE_VIDEO;
            if (isVideo && !withVideo)
                continue;
            (isVideo ? video : audio)->Push(p.data, p.pts);
            // A packet without a timestamp is pushed but does not widen the span. Packets at 0 and
            // 400000, each lasting 400000, give 800000, or 0.08 s.
            if (p.pts) {
                first = std::min(first, *p.pts);
                end = std::max(end, *p.pts + p.duration);
            }
        }
        return end - first;
    }
};

// A videoFrames of -1 means that no video stream was found, as distinct from a stream with 0
// decoded frames.
struct ProbedRecording {
    std::vector<std::string> codecs;
    int videoFrames = -1;
    double duration = 0;
};

ProbedRecording Probe(const fs::path& file)
{
    ProbedRecording r;
    // With -count_frames ffprobe decodes the streams and reports nb_read_frames, so the count
    // stands for readable pictures. Its JSON holds this number and the duration as strings, hence
    // stoi and stod.
    const auto probe = Ffprobe(file, {"-count_frames", "-show_format", "-show_streams"});
    for (const auto& s : probe["streams"]) {
        r.codecs.push_back(s["codec_name"]);
        if (s["codec_type"] == "video")
            r.videoFrames = std::stoi(s["nb_read_frames"].get<std::string>());
    }
    // A file without a reported duration keeps 0.
    if (probe.contains("format") && probe["format"].contains("duration"))
        r.duration = std::stod(probe["format"]["duration"].get<std::string>());
    return r;
}

// The result serves as the number of pictures fed, which assumes one picture per video packet.
int VideoPackets(const std::vector<EsPacket>& packets)
{
    return static_cast<int>(std::count_if(packets.begin(), packets.end(), [](const EsPacket& p) { return p.type == AVMEDIA_TYPE_VIDEO; }));
}

}  // namespace

TEST(RecordingFilters, ARecordingPassesFfprobeWithItsStreamsAndDuration)
{
    struct Case {
        const char* what;
        const char* audio;
        bool video;
        bool endOfStream;  // otherwise the graph is halted, as StopCapture does
        std::vector<std::string> codecs;
    } cases[] = {
        {"MPEG audio, ended by end of stream", "mp2", true, true, {"mpeg2video", "mp2"}},
        {"AC-3, ended by end of stream", "ac3", true, true, {"mpeg2video", "ac3"}},
        {"MPEG audio, graph halted", "mp2", true, false, {"mpeg2video", "mp2"}},
        {"audio only, graph halted", "mp2", false, false, {"mp2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto packets = ReadPackets(MakeTs(std::string("r-") + c.audio + ".ts", 6.0, c.audio));
        const auto file = pravix::testing::TempDir("recordings") / "01.mpg";
        std::int64_t fed = 0;
        {
            // The graph lives only in this block, so its filters are gone before ffprobe opens the
            // file.
            RecordingGraph g(file.string(), std::string(c.audio) == "ac3", c.video);
            ASSERT_EQ(g.graph.Run(), S_OK);
            fed = g.Feed(packets, c.video);
            if (c.endOfStream) {
                // The end is signalled only on connected inputs. The event is awaited before Stop,
                // so it must come from the stream's end and not from halting.
                if (c.video)
                    g.video->EndOfStream();
                g.audio->EndOfStream();
                EXPECT_TRUE(g.graph.WaitForEvent(EC_COMPLETE)) << "the writer reports the end";
            }
            // In the halted cases this is the only thing that ends the recording, and the file
            // must still come out complete.
            ASSERT_EQ(g.graph.Stop(), S_OK);
        }
        const ProbedRecording r = Probe(file);
        EXPECT_EQ(r.codecs, c.codecs);
        if (c.video) {
            EXPECT_EQ(r.videoFrames, VideoPackets(packets)) << "every picture is in the file, the last one too";
        }
        // The span is in 100 ns units: 60000000 / 1e7 is 6.0 s, with half a second allowed either
        // way.
        EXPECT_NEAR(r.duration, static_cast<double>(fed) / 1e7, 0.5);
    }
}

TEST(RecordingFilters, AProgramPathIsMappedIntoTheUsersFolder)
{
    const auto packets = ReadPackets(MakeTs("mapped.ts", 2.0));
    // The folder is made on the host side of drive C, before the writer is given a path in it.
    fs::create_directories(platform::paths::DriveRoot('c') / "Recordings");
    {
        RecordingGraph g("C:\\Recordings\\02.mpg", false, true);
        ASSERT_EQ(g.graph.Run(), S_OK);
        g.Feed(packets, true);
        g.graph.Stop();
        // GetCurFile hands both the name and the type's format block to the caller, hence the two
        // different release calls below.
        LPOLESTR name = nullptr;
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(g.writer.As<IFileSinkFilter>()->GetCurFile(&name, &type), S_OK);
        EXPECT_EQ(BstrToUtf8(name), "C:\\Recordings\\02.mpg") << "the name as it was given";
        EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
        FreeMediaType(type);
        CoTaskMemFree(name);
    }
    // Resolve turns the same program path into the host path, which shows where the data really
    // went.
    EXPECT_GT(fs::file_size(platform::paths::Resolve("C:\\Recordings\\02.mpg")), 100000u);
}

TEST(RecordingFilters, TheSwitchSizeContinuesTheRecordingInNumberedFiles)
{
    const auto packets = ReadPackets(MakeTs("switch.ts", 6.0));
    const auto dir = pravix::testing::TempDir("switch");
    constexpr DWORD kLimit = 256 * 1024;
    int files = 0;
    {
        RecordingGraph g((dir / "07.mpg").string(), false, true);
        auto autoSwitch = g.writer.As<IFileAutoSwitch>();
        ASSERT_TRUE(autoSwitch);
        ASSERT_EQ(autoSwitch->SetAutoSwitch(kLimit, 0, nullptr, 0), S_OK);
        // The outputs start with values that differ from those set, so a getter that leaves low or
        // high untouched fails the checks.
        DWORD low = 0, high = 9;
        HWND window = HwndFromId(5);
        UINT message = 9;
        autoSwitch->GetAutoSwitch(&low, &high, &window, &message);
        EXPECT_EQ(low, kLimit);
        EXPECT_EQ(high, 0u);
        ASSERT_EQ(g.graph.Run(), S_OK);
        g.Feed(packets, true);
        g.graph.Stop();
        // Read after Stop, when no further part can be started.
        LONG count = 0;
        autoSwitch->GetFileCount(&count);
        files = count;
        LPOLESTR current = nullptr;
        ASSERT_EQ(autoSwitch->GetCurrentFile(&current), S_OK);
        // Part numbers count from 0: with 3 files the current one is 07_2.mpg.
        EXPECT_EQ(fs::path(BstrToUtf8(current)).filename(), "07_" + std::to_string(files - 1) + ".mpg");
        CoTaskMemFree(current);
    }
    ASSERT_GE(files, 3);
    int frames = 0;
    for (int part = 0; part < files; ++part) {
        const auto path = media::SplitFileWriter::PartPath(dir / "07.mpg", part);
        SCOPED_TRACE(path.filename().string());
        // The limit is a ceiling of 262144 bytes that no part may pass, not a mark after which the
        // switch happens.
        EXPECT_LE(fs::file_size(path), kLimit);
        const ProbedRecording r = Probe(path);
        EXPECT_FALSE(r.codecs.empty()) << "each part plays on its own";
        // A part without video reports -1, which must not lower the sum.
        frames += std::max(r.videoFrames, 0);
    }
    // The allowance is 15 pictures per file: with 150 fed and 3 files, at least 105 must be
    // readable.
    EXPECT_GE(frames, VideoPackets(packets) - files * 15) << "at most a group of pictures per join is lost to a player";
}

TEST(RecordingFilters, AFailingWriteAbortsWithAnErrorAndKeepsTheFile)
{
    const auto packets = ReadPackets(MakeTs("full.ts", 4.0));
    const auto file = pravix::testing::TempDir("full") / "03.mpg";
    RecordingGraph g(file.string(), false, true);
    ASSERT_EQ(g.graph.Run(), S_OK);
    // By default this signal ends the process when a file passes its size limit. Ignored, it lets
    // the write fail with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again. It applies to the whole
    // process, so it is set after the graph runs and restored right after feeding.
    small.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    g.Feed(packets, true);
    setrlimit(RLIMIT_FSIZE, &old);
    // The first parameter of EC_ERRORABORT carries the HRESULT in a pointer-sized value, so it is
    // narrowed before comparing.
    LONG_PTR error = 0;
    EXPECT_TRUE(g.graph.WaitForEvent(EC_ERRORABORT, &error));
    EXPECT_EQ(static_cast<HRESULT>(error), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    g.graph.Stop();
    // The size matches the limit exactly: the part of the failing write that still fitted is kept
    // as well.
    EXPECT_EQ(fs::file_size(file), 300u * 1024u) << "everything up to the limit stays";
    const ProbedRecording r = Probe(file);
    EXPECT_GT(r.videoFrames, 10) << "what was written still plays";
}
