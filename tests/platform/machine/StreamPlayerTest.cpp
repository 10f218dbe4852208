// The live transport-stream player: pacing by PCR, a seamless loop, clock tables and
// programme guide moved to "now", and the errors of unplayable files.
#include "platform/machine/TransportStreamPlayer.h"

#include "platform/core/Files.h"
#include "tests/harness/Testing.h"
#include "tests/platform/machine/TsCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using machine::TransportStreamPlayer;
using pravix::testing::ScopedManualClock;

namespace fs = std::filesystem;

fs::path MuxFile(const std::string& relative)
{
    return pravix::testing::DataDir() / "machine" / relative;
}

// The description lies beside the stream under its full name plus ".json", as in
// cable-c394.ts.json. A file that can't be read leaves the text empty, and parse throws on that,
// so a test fails there and does not go on with zeros.
nlohmann::json Sidecar(const fs::path& ts)
{
    std::ifstream in(ts.string() + ".json");
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
}

// Reads everything due over `duration`, in steps as a receiver would poll.
std::vector<std::uint8_t> Play(TransportStreamPlayer& player, ScopedManualClock& clock, std::chrono::milliseconds duration,
                               std::chrono::milliseconds step = 40ms)
{
    std::vector<std::uint8_t> out;
    // The clock moves before each read, so the first read already has one step to deliver. The
    // number of steps rounds up: 100 ms in steps of 37 ms plays three steps, 111 ms. A caller that
    // needs an exact span has to pick a step that divides it.
    for (auto t = 0ms; t < duration; t += step) {
        clock.Advance(step);
        player.ReadDue(out, 1u << 20);
    }
    return out;
}

class StreamRate : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamRate, DeliversTheStreamRateWithinOnePercentOverTenSeconds)
{
    const fs::path file = MuxFile(GetParam());
    ASSERT_TRUE(fs::exists(file)) << file;
    const double bitrate = Sidecar(file)["bitrate"].get<double>();
    ScopedManualClock clock;
    std::string error;
    auto player = TransportStreamPlayer::Open(file, &error);
    ASSERT_TRUE(player) << error;
    player->Start();
    const auto bytes = Play(*player, clock, 10000ms);
    // Bits per second over ten seconds, in bytes: 8,000,000 bit/s would give 10,000,000 bytes and
    // a tolerance of 100,000. The rate the player reports is held ten times tighter, to one per
    // mille.
    const double expected = bitrate * 10.0 / 8.0;
    EXPECT_NEAR(static_cast<double>(bytes.size()), expected, expected * 0.01);
    EXPECT_NEAR(player->BitRate(), bitrate, bitrate * 0.001);
    // Nothing more is due until time moves on.
    std::vector<std::uint8_t> more;
    // The last read in Play took what was due at this clock time. With the clock standing still a
    // second read has to come back empty, and the next packet has to lie strictly ahead, or a
    // caller sleeping by TimeToNextPacket would spin.
    EXPECT_EQ(player->ReadDue(more, 1000), 0u);
    EXPECT_GT(player->TimeToNextPacket().count(), 0);
}

// The stream's own clock, its PCRs, moves with the platform clock over a minute and more
// of many passes: the stream time delivered stays within one PCR interval and one polling
// step of the time that passed, so a front end running even a per mille slow or fast shows.
TEST_P(StreamRate, TheStreamsOwnClockKeepsPaceWithTheClockOverManyLoops)
{
    const fs::path file = MuxFile(GetParam());
    const auto sidecar = Sidecar(file);
    // 27,000 ticks of 27 MHz make a millisecond, so a loop of 270,000,000 ticks lasts 10,000 ms.
    // The part below a millisecond is cut off, which does no harm here as the value only sets how
    // long to play.
    const auto loop = std::chrono::milliseconds(sidecar["loopDuration27MHz"].get<std::int64_t>() / 27000);
    const double maxPcrGapMs = sidecar["maxPcrGapMs"].get<double>();
    constexpr auto kLeastSpan = 72s;
    constexpr auto kStep = 37ms;  // uneven against the PCR interval
    constexpr std::int64_t kTicksPerMs = 27000;
    ScopedManualClock clock;
    auto player = TransportStreamPlayer::Open(file);
    ASSERT_TRUE(player);
    player->Start();
    // At least 72 seconds, or three passes where a pass is longer than 24 seconds, so that seams
    // are always part of the measurement.
    const auto span = std::max<std::chrono::milliseconds>(kLeastSpan, loop * 3);

    tscheck::PcrSpan stream;
    std::vector<std::uint8_t> chunk;
    std::chrono::milliseconds elapsed{0};
    std::optional<std::chrono::milliseconds> firstPcrBy;  // the step that brought the first PCR
    while (elapsed < span) {
        clock.Advance(kStep);
        elapsed += kStep;
        // ReadDue adds to the end of the buffer. Without the clear, PcrSpan would see old packets
        // again, and it takes a PCR that goes back for almost a whole wrap forward.
        chunk.clear();
        player->ReadDue(chunk, 1u << 20);
        stream.Feed(chunk.data(), chunk.size());
        if (!firstPcrBy && stream.Started())
            firstPcrBy = elapsed;
    }
    ASSERT_TRUE(firstPcrBy);
    // PcrSpan counts from the first PCR, not from the start of playing, so the clock time before
    // the step that brought it has to come off as well.
    const std::int64_t clockTicks = (elapsed - *firstPcrBy).count() * kTicksPerMs;
    // The first and the newest PCR are known only to within a step and a PCR interval, and one
    // more millisecond is allowed. With a gap of 40 ms that is 40 + 37 + 1 = 78 ms, or 2,106,000
    // ticks. The tolerance does not grow with the span, so a steady drift adds up until it exceeds
    // it.
    const auto tolerance = static_cast<std::int64_t>((maxPcrGapMs + static_cast<double>(kStep.count()) + 1) * kTicksPerMs);
    EXPECT_NEAR(static_cast<double>(stream.Ticks()), static_cast<double>(clockTicks), static_cast<double>(tolerance))
        << "stream " << stream.Ticks() / kTicksPerMs << " ms against " << clockTicks / kTicksPerMs << " ms of clock";
}

// Runs both tests above on each stream. Another stream added here needs a sidecar with bitrate,
// loopDuration27MHz and maxPcrGapMs.
INSTANTIATE_TEST_SUITE_P(Muxes, StreamRate, ::testing::Values("muxes/cable-c394.ts", "demo/demo-t474.ts"));

// What one playing left behind: the raw bytes, the checker's findings on them, and the sidecar's
// figures to judge them by. If the file did not open, bytes and check stay empty, so a test has to
// ask for a packet count before it trusts an empty error list.
struct LoopRun {
    std::vector<std::uint8_t> bytes;
    tscheck::Checker check;
    std::int64_t loop27 = 0;
    std::int64_t packetsPerLoop = 0;
    double maxPcrGapMs = 0;
};

LoopRun PlayLoops(const std::string& mux, int loops)
{
    LoopRun run;
    const fs::path file = MuxFile(mux);
    auto sidecar = Sidecar(file);
    run.loop27 = sidecar["loopDuration27MHz"].get<std::int64_t>();
    run.packetsPerLoop = sidecar["packetCount"].get<std::int64_t>();
    run.maxPcrGapMs = sidecar["maxPcrGapMs"].get<double>();
    ScopedManualClock clock;
    auto player = TransportStreamPlayer::Open(file);
    if (!player)
        return run;
    player->Start();
    // Cutting to whole milliseconds loses less than 1 ms per loop, which the extra 500 ms below
    // more than makes up.
    const auto loopMs = std::chrono::milliseconds(run.loop27 / 27000);
    // A little past the last seam, in uneven steps.
    run.bytes = Play(*player, clock, loopMs * loops + 500ms, 37ms);
    run.check.Feed(run.bytes.data(), run.bytes.size());
    return run;
}

TEST(StreamLoop, ContinuityCountersAndClocksRunOnAcrossTheSeam)
{
    auto run = PlayLoops("muxes/cable-c394.ts", 3);
    // More than three full passes means that the step from the end of the file to its start was
    // crossed three times. It also catches a player that did not open, as the count is then 0.
    ASSERT_GT(run.check.packets, 3 * run.packetsPerLoop);
    // The message is built only when the expectation fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(run.check.errors.empty()) << run.check.errors.front();

    // A PCR is a 33-bit base times 300 plus an extension, so it starts again from 0 after
    // 2,576,980,377,600 ticks, about 26.5 hours.
    const std::int64_t wrap27 = (std::int64_t(1) << 33) * 300;
    ASSERT_FALSE(run.check.pcrs.empty());
    for (const auto& [pid, pcrs] : run.check.pcrs) {
        for (std::size_t i = 1; i < pcrs.size(); ++i) {
            // Adding a wrap before the remainder keeps a step over the wrap positive: from 600
            // ticks before it to 300 behind it gives 900. A repeated PCR gives 0 and fails here.
            // One that goes back gives nearly a whole wrap and fails the upper limit below.
            const std::int64_t step = (pcrs[i].value - pcrs[i - 1].value + wrap27) % wrap27;
            ASSERT_GT(step, 0) << "PID " << pid << " PCR " << i;
            // Across the seam the gap is no larger than anywhere inside the file.
            EXPECT_LE(step, static_cast<std::int64_t>(run.maxPcrGapMs * 27000) + 27) << "PID " << pid << " PCR " << i;
        }
    }
    // Every time stamp of a later pass is the same one of the first pass plus whole loops.
    const std::int64_t loop90k = run.loop27 / 300;
    // Dividing the 27 MHz length by 300 gives the 90 kHz ticks of PTS and DTS. The comparison adds
    // whole loops without a wrap at 33 bits, so it holds for streams whose stamps stay below that
    // wrap during the run.
    for (const auto* stamps : {&run.check.pts, &run.check.dts}) {
        for (const auto& [pid, list] : *stamps) {
            std::map<std::int64_t, std::int64_t> firstPass;  // packet within the loop -> value
            for (const auto& s : list) {
                // Packet numbers count from the start of playing and include null packets, so they
                // divide evenly into passes: with 1,000 packets per loop, packet 2,345 is packet
                // 345 of pass 2, the third one.
                const std::int64_t pass = s.packet / run.packetsPerLoop;
                const std::int64_t at = s.packet % run.packetsPerLoop;
                if (pass == 0) {
                    firstPass[at] = s.value;
                } else if (firstPass.count(at)) {
                    EXPECT_EQ(s.value, firstPass[at] + pass * loop90k) << "PID " << pid << " packet " << s.packet;
                }
            }
        }
    }
    // Audio time stamps (and video decoding time stamps) only ever go forward.
    for (const auto& [pid, list] : run.check.dts)
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_GT(list[i].value, list[i - 1].value) << "DTS of PID " << pid;
}

TEST(StreamLoop, FfprobeSeesSteadilyRisingTimestampsOverSeveralLoops)
{
    auto run = PlayLoops("muxes/cable-c394.ts", 3);
    const fs::path out = pravix::testing::TempDir("loop") / "three-loops.ts";
    {
        // The inner block closes the file, and with it writes out what is still buffered, before
        // ffprobe opens it.
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(run.bytes.data()), static_cast<std::streamsize>(run.bytes.size()));
    }
    // With p=0 the lines carry no section name, only "stream,dts", which is what sscanf expects
    // below. At level "error" the tool stays silent on a sound file, so any text on its error
    // output counts as a finding.
    auto probe = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,dts", "-of", "csv=p=0", out.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    std::map<int, std::int64_t> last;
    std::map<int, int> counts;
    std::istringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line)) {
        int stream = 0;
        long long dts = 0;
        // Packets without a DTS print no number there and are left out of the comparison.
        if (std::sscanf(line.c_str(), "%d,%lld", &stream, &dts) != 2)
            continue;
        if (last.count(stream)) {
            EXPECT_GT(dts, last[stream]) << "stream " << stream << ": " << line;
        }
        last[stream] = dts;
        ++counts[stream];
    }
    // Empty output would pass the loop above, so at least two streams must have shown time stamps.
    EXPECT_GE(counts.size(), 2u);
}

// The events of EIT sections, keyed by table, service, section and event id.
std::map<std::tuple<int, int, int, int>, std::int64_t> EventStarts(const std::vector<tscheck::Section>& sections)
{
    std::map<std::tuple<int, int, int, int>, std::int64_t> out;
    for (const auto& s : sections) {
        const auto& b = s.bytes;
        // 18 bytes are the 14 before the first event and the 4 of the CRC. Anything shorter would
        // make the size arithmetic below run under zero.
        if (s.pid != 0x12 || b.size() < 18 || b[0] < 0x4E || b[0] > 0x6F)
            continue;
        const int service = (b[3] << 8) | b[4];
        const int number = b[6];
        std::size_t pos = 14;
        // An event starts with 12 fixed bytes: id, start, duration and the length of its
        // descriptors. An event without a defined start is left out, and a section that was sent
        // again just overwrites its entries.
        while (pos + 12 <= b.size() - 4) {
            const int eventId = (b[pos] << 8) | b[pos + 1];
            if (auto t = tscheck::DvbTime(&b[pos + 2]))
                out[{b[0], service, number, eventId}] = *t;
            // The low 12 bits of bytes 10 and 11 give the descriptor length: 0x80 0x2A is 42, so
            // the next event begins 54 bytes further on.
            pos += 12 + (((b[pos + 10] & 0xF) << 8) | b[pos + 11]);
        }
    }
    return out;
}

TEST(StreamClockTables, TimeTablesCarryNowAndTheGuideMovesToNow)
{
    const fs::path file = MuxFile("muxes/cable-c394.ts");
    auto sidecar = Sidecar(file);
    const std::int64_t base = sidecar["baseTimeUnix"].get<std::int64_t>();
    // Three days and a bit after the stream was made.
    const std::int64_t nowUnix = base + 3 * 86400 + 17 * 60 + 23;
    ScopedManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(nowUnix))};
    auto player = TransportStreamPlayer::Open(file);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->BaseTimeUtc(), base);
    player->Start();
    const auto played = Play(*player, clock, 3000ms);
    tscheck::Checker out;
    out.Feed(played.data(), played.size());

    int tdt = 0, tot = 0;
    for (const auto& s : out.sections) {
        if (s.TableId() == 0x70 || s.TableId() == 0x73) {
            ASSERT_GE(s.bytes.size(), 8u);
            auto t = tscheck::DvbTime(&s.bytes[3]);
            ASSERT_TRUE(t);
            // Three seconds are played from nowUnix on, so a time table may say up to three
            // seconds more, with one to spare.
            EXPECT_GE(*t, nowUnix);
            EXPECT_LE(*t, nowUnix + 4);
            (s.TableId() == 0x70 ? tdt : tot)++;
        }
        // The TDT, table 0x70, has no CRC, so only the TOT and the EIT are checked. Changing a
        // time without computing the CRC anew would show here.
        if (s.TableId() == 0x73 || s.pid == 0x12) {
            EXPECT_TRUE(s.CrcOk()) << "table 0x" << std::hex << int(s.TableId());
        }
    }
    EXPECT_GT(tdt, 0);
    EXPECT_GT(tot, 0);

    // Every event moved by the same whole number of minutes: now - base, rounded.
    auto raw = platform::files::ReadAll(file);
    ASSERT_TRUE(raw);
    // The file itself goes through the same checker, which gives the start times before the player
    // moved them.
    tscheck::Checker in;
    in.Feed(raw->data(), raw->size());
    const auto before = EventStarts(in.sections);
    const auto after = EventStarts(out.sections);
    ASSERT_FALSE(after.empty());
    // Here the distance is 260,243 seconds. With 30 added it is 4,337 whole minutes, so the guide
    // has to move by 260,220 seconds and the odd 23 seconds are dropped.
    const std::int64_t shift = ((nowUnix - base) + 30) / 60 * 60;
    int compared = 0;
    // The lookup goes from the played events to those of the file, since three seconds need not
    // bring all the sections. The same key must exist in both, so ids and section numbers have to
    // stay as they were.
    for (const auto& [key, start] : after) {
        auto it = before.find(key);
        ASSERT_NE(it, before.end());
        EXPECT_EQ(start, it->second + shift);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST(StreamClockTables, PresentEventCoversNow)
{
    const fs::path file = MuxFile("muxes/cable-c394.ts");
    const std::int64_t base = Sidecar(file)["baseTimeUnix"].get<std::int64_t>();
    const std::int64_t nowUnix = base + 11 * 86400 + 5 * 3600 + 41 * 60;
    ScopedManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(nowUnix))};
    auto player = TransportStreamPlayer::Open(file);
    ASSERT_TRUE(player);
    player->Start();
    const auto played = Play(*player, clock, 3000ms);
    tscheck::Checker out;
    out.Feed(played.data(), played.size());
    int present = 0;
    for (const auto& s : out.sections) {
        const auto& b = s.bytes;
        // EIT present/following of this stream, section 0 holds the present event.
        if (b.size() < 30 || b[0] != 0x4E || b[6] != 0)
            continue;
        // The 30 bytes asked for above hold the 14 of the section head, the 12 of one event and
        // the CRC, so an empty present section is passed over. The start follows the two bytes of
        // the event id.
        auto start = tscheck::DvbTime(&b[16]);
        ASSERT_TRUE(start);
        auto bcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0xF); };
        const std::int64_t duration = bcd(b[21]) * 3600 + bcd(b[22]) * 60 + bcd(b[23]);
        // The guide moves by whole minutes, so the event's edges may be off by part of one. A
        // minute of slack on either side covers that.
        EXPECT_LE(*start, nowUnix + 60);
        EXPECT_GT(*start + duration, nowUnix - 60);
        ++present;
    }
    EXPECT_GT(present, 0);
}

TEST(StreamPlayer, SkipToNowDropsWhatCameWhileNobodyListened)
{
    ScopedManualClock clock;
    auto player = TransportStreamPlayer::Open(MuxFile("muxes/cable-c394.ts"));
    ASSERT_TRUE(player);
    player->Start();
    clock.Advance(5000ms);
    const std::size_t dropped = player->SkipToNow();
    // SkipToNow counts packets, not bytes: with 188-byte packets, 15,040,000 bit/s are 10,000
    // packets a second, and five seconds should drop 50,000, give or take 500.
    const double perSecond = player->BitRate() / 8.0 / machine::kTsPacketSize;
    EXPECT_NEAR(static_cast<double>(dropped), perSecond * 5.0, perSecond * 0.05);
    std::vector<std::uint8_t> out;
    // Skipping must leave nothing due, yet the stream has to run on from there: 100 ms later
    // packets come again.
    EXPECT_EQ(player->ReadDue(out, 1000), 0u);
    clock.Advance(100ms);
    EXPECT_GT(player->ReadDue(out, 100000), 0u);
}

TEST(StreamPlayer, UnplayableFilesGiveAnErrorNotAPlayer)
{
    const fs::path dir = pravix::testing::TempDir("bad");
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    std::vector<std::uint8_t> noSync(188 * 20, 0x11);
    std::vector<std::uint8_t> noPcr;
    for (int i = 0; i < 20; ++i) {
        // A well-formed packet of PID 0x100 with a running continuity counter. The 0x10 says
        // payload only, and without an adaptation field there is no place for a PCR, so that is
        // the one thing this file lacks.
        std::vector<std::uint8_t> p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = static_cast<std::uint8_t>(0x10 | (i & 0xF));
        noPcr.insert(noPcr.end(), p.begin(), p.end());
    }
    struct Case {
        fs::path file;
        const char* fragment;
    } cases[] = {
        {dir / "missing.ts", "cannot read"},
        {write("empty.ts", {}), "no transport-stream packets"},
        {write("nosync.ts", noSync), "no transport-stream packets"},
        {write("nopcr.ts", noPcr), "PCR"},
    };
    // The message must name both the cause and the file. A new kind of unplayable file only needs
    // a row with a piece of its text.
    for (const auto& c : cases) {
        std::string error;
        auto player = TransportStreamPlayer::Open(c.file, &error);
        EXPECT_FALSE(player) << c.file;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        EXPECT_NE(error.find(c.file.filename().string()), std::string::npos) << error;
    }
}

}  // namespace
