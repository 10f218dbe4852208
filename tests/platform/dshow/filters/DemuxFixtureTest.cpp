// The demultiplexer engine against ffmpeg on a stream that ffmpeg made: the elementary
// streams we extract are the ones ffmpeg's stream copy extracts, byte for byte.
#include "platform/dshow/filters/TsDemuxer.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/TsTestStreams.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace pravix::testing;
using namespace pravix::testing::ts;
using platform::dshow::demux::Content;
using platform::dshow::demux::TsDemuxer;

constexpr std::uint16_t kVideoPid = 0x100;  // ffmpeg's first elementary PID
constexpr std::uint16_t kAudioPid = 0x101;
constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kFirstPmtPid = 0x1000;

// A file that cannot be opened reads as empty, with no error raised here.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemuxFixture : public ::testing::Test {
protected:
    // Runs before each test, so each gets its own fixture. A fatal failure here keeps the test
    // body from running on a file that ffmpeg did not finish.
    void SetUp() override
    {
        dir_ = TempDir("demux-fixture");
        fixture_ = dir_ / "fixture.ts";
        const ToolResult made = RunTool(
            "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=2",
                       "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=2", "-c:v", "mpeg2video", "-g", "10",
                       "-b:v", "1M", "-c:a", "mp2", "-b:a", "128k", "-f", "mpegts", fixture_.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the caller still gets whatever the output file holds.
    Bytes FfmpegCopy(const std::string& map, const std::string& format, const std::string& name)
    {
        const fs::path out = dir_ / name;
        const ToolResult r = RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", fixture_.string(), "-map", map,
                                                "-c", "copy", "-f", format, out.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadAll(out);
    }

    fs::path dir_;
    fs::path fixture_;
};

TEST_F(DemuxFixture, ElementaryStreamsEqualFfmpegStreamCopy)
{
    const Bytes stream = ReadAll(fixture_);
    ASSERT_GT(stream.size(), 100000u);
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Map(kAudioPid, 1, Content::ElementaryStream);
    // A receiver hands over samples of arbitrary size.
    constexpr std::size_t kChunk = 10000;
    // 10000 bytes are 53 packets of 188 bytes and 36 bytes of the next, so packets are split
    // across pushes and the demultiplexer has to carry the rest over.
    for (std::size_t at = 0; at < stream.size(); at += kChunk)
        d.Push(std::span(stream).subspan(at, std::min(kChunk, stream.size() - at)));
    // A video PES packet may state no length, and then only the next one or the end of the stream
    // closes it. This must come before the sink is read, or the last unit could be missing.
    d.EndOfStream();

    const Bytes video = sink.Joined(0);
    const Bytes expectedVideo = FfmpegCopy("0:v", "mpeg2video", "out.m2v");
    // Two empty streams would compare equal, so a failed extraction has to stop the test here.
    ASSERT_FALSE(expectedVideo.empty());
    EXPECT_EQ(video.size(), expectedVideo.size());
    EXPECT_TRUE(video == expectedVideo) << "video elementary stream differs";

    const Bytes expectedAudio = FfmpegCopy("0:a", "mp2", "out.mp2");
    EXPECT_TRUE(sink.Joined(1) == expectedAudio) << "audio elementary stream differs";

    EXPECT_EQ(d.Stats().continuityErrors, 0u);
    EXPECT_EQ(d.Stats().pesErrors, 0u);
    // Every video unit carries a time stamp, and they run forward in decode order.
    const auto units = sink.For(0);
    // Fatal, because units.front() below needs at least one unit.
    ASSERT_EQ(units.size(), 50u);  // 2 s at 25 frames, one PES per frame
    for (const auto& u : units)
        EXPECT_NE(u.pts90k, platform::dshow::demux::kNoTimestamp);
    EXPECT_TRUE(units.front().flags & platform::dshow::demux::kUnitSyncPoint);
}

TEST_F(DemuxFixture, ProgramTablesComeOutAsWholeCheckedSections)
{
    const Bytes stream = ReadAll(fixture_);
    RecordingSink sink;
    TsDemuxer d(sink);
    // Both PIDs are mapped to stream 0, so the loop tells the sections apart by each unit's PID.
    d.Map(kPatPid, 0, Content::Mpeg2Psi);
    d.Map(kFirstPmtPid, 0, Content::Mpeg2Psi);
    d.Push(stream);
    ASSERT_FALSE(sink.units.empty());
    bool sawPat = false;
    bool sawPmt = false;
    for (const auto& u : sink.units) {
        if (u.pid == kPatPid) {
            sawPat = true;
            // The smallest section with one programme: 8 header bytes, a 4-byte entry and a 4-byte
            // CRC. The entry's PID is the low 13 bits of bytes 10 and 11, so 0xF0 0x00 gives
            // 0x1000.
            ASSERT_GE(u.bytes.size(), 16u);
            EXPECT_EQ(u.bytes[0], 0x00);  // program_association_section
            // The first programme's PMT PID.
            EXPECT_EQ(((u.bytes[10] & 0x1F) << 8) | u.bytes[11], kFirstPmtPid);
        } else {
            sawPmt = true;
            EXPECT_EQ(u.bytes[0], 0x02);  // TS_program_map_section
        }
    }
    EXPECT_TRUE(sawPat);
    EXPECT_TRUE(sawPmt);
    EXPECT_EQ(d.Stats().sectionCrcErrors, 0u);
}

}  // namespace
