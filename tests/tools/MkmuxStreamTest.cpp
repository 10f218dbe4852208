// The generator's transport streams: what ffprobe and ffmpeg see, packet-level correctness
// (continuity, CRCs, PCR against CBR positions, time stamps) and seamless looping.
#include "tests/harness/Testing.h"
#include "tests/tools/MuxTestSupport.h"
#include "tests/tools/TsChecker.h"
#include "tools/mkmux/DescriptionJson.h"

#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using namespace muxgen;
using namespace muxtest;
using nlohmann::json;

constexpr std::int64_t k27MHz = 27000000;
// 40 ms in ticks of the 27 MHz clock: 1080000.
constexpr std::int64_t kMaxPcrGap27 = k27MHz * 40 / 1000;

struct MuxCase {
    const char* name;
    // A function rather than a finished description, so that each test builds its own and none
    // sees another's changes.
    MuxDescription (*make)();
};

void PrintTo(const MuxCase& c, std::ostream* os)
{
    *os << c.name;
}

const MuxCase kMuxes[] = {{"ThreeServices", ThreeServices}, {"WithScrambled", WithScrambled}, {"Satellite", Satellite}};

class GeneratedMux : public ::testing::TestWithParam<MuxCase> {};

// Writes a PID the way ffprobe writes stream ids, in lower-case hex without padding: 513 becomes
// "0x201". The text is used as a map key, so it has to match exactly.
std::string PidText(unsigned pid)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", pid);
    return buf;
}

// The result points into the probe, which must stay alive, and is null when the program is absent.
// An entry without an id counts as -1, which no service id equals.
const json* FindProgram(const json& probe, int serviceId)
{
    for (const auto& p : probe["programs"])
        if (p.value("program_id", -1) == serviceId)
            return &p;
    return nullptr;
}

// ffprobe is a reader written independently of the generator, so agreement here shows that
// ordinary software finds the services, not just the project's own parser.
TEST_P(GeneratedMux, FfprobeListsEveryServiceWithItsPids)
{
    const Built b = Write(GetParam().make(), GetParam().name);
    const json probe = Probe(b.ts);
    ASSERT_TRUE(probe.contains("programs"));
    EXPECT_EQ(probe["programs"].size(), b.resolved.services.size());
    for (const auto& s : b.resolved.services) {
        SCOPED_TRACE(s.name);
        const json* p = FindProgram(probe, s.serviceId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((*p)["pmt_pid"], s.pmtPid);
        EXPECT_EQ((*p)["pcr_pid"], s.pcrPid);
        EXPECT_EQ((*p)["tags"]["service_name"], s.name);
        EXPECT_EQ((*p)["tags"]["service_provider"], s.provider);
        std::map<std::string, const json*> streams;
        for (const auto& st : (*p)["streams"])
            streams[st["id"].get<std::string>()] = &st;
        // The exact count catches streams that should not be there; the lookups below catch those
        // that are missing.
        std::size_t expected = s.audio.size() + (s.videoPid ? 1 : 0) + (s.teletext ? 1 : 0);
        EXPECT_EQ(streams.size(), expected);
        auto codecOf = [&](unsigned pid) -> std::string {
            auto it = streams.find(PidText(pid));
            return it == streams.end() ? "missing" : it->second->value("codec_name", "");
        };
        if (s.videoPid) {
            EXPECT_EQ(codecOf(s.videoPid), "mpeg2video");
        }
        for (const auto& a : s.audio) {
            ASSERT_TRUE(streams.count(PidText(a.pid))) << PidText(a.pid);
            // The language comes from the PMT, which stays readable when a service is scrambled.
            // The codec name of an audio track is compared only for services in the clear.
            EXPECT_EQ((*streams[PidText(a.pid)])["tags"]["language"], a.language);
            if (!s.scrambled) {
                EXPECT_EQ(codecOf(a.pid), a.codec == AudioCodec::Mp2 ? "mp2" : "ac3");
            }
        }
        if (s.teletext) {
            EXPECT_EQ(codecOf(s.teletext->pid), "dvb_teletext");
        }
    }
}

TEST_P(GeneratedMux, PacketsSectionsAndClocksAreConsistent)
{
    const Built b = Write(GetParam().make(), GetParam().name);
    const MuxDescription& d = b.resolved;
    const auto report = tscheck::Read(b.bytes, SectionPids(d), PesPids(d));
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    const std::int64_t packets = b.sidecar["packetCount"];
    EXPECT_EQ(report.packets, packets);
    // Compares bits on both sides without dividing, so nothing is rounded away: 1920 packets *
    // 1000 * 1504 equals 3008000 bit/s * 960 ms. The products exceed 32 bits, hence the 64-bit
    // operands.
    EXPECT_EQ(packets * 1000 * 188 * 8, std::int64_t{d.bitrate} * d.durationMs);

    for (const auto& [pid, info] : report.pids)
        EXPECT_EQ(info.ccErrors, 0) << "PID " << pid;

    ASSERT_FALSE(report.sections.empty());
    std::set<int> tables;
    for (const auto& s : report.sections) {
        tables.insert(s.bytes[0]);
        if (s.crcChecked)
            EXPECT_TRUE(s.crcOk) << "table " << int(s.bytes[0]) << " on PID " << s.pid;
        else
            EXPECT_EQ(s.bytes[0], 0x70) << "only the TDT goes without a CRC";
    }
    for (int t : {0x00, 0x02, 0x40, 0x42, 0x4E, 0x50, 0x70, 0x73})
        EXPECT_TRUE(tables.count(t)) << "table " << t;

    // Repetition, across the loop too: each sub-table and section within its interval.
    const std::map<int, int> maxIntervalMs = {{0x00, 100}, {0x02, 100}, {0x40, 2000}, {0x42, 2000}, {0x4E, 2000}};
    // A section that falls due waits for free packets in the constant-rate stream, so a little
    // more than the nominal interval is allowed: 110 ms, or 2970000 ticks, for a PAT.
    constexpr int kQueueingSlackMs = 10;
    // Keyed by table id, extension and section number, so the PMT of one service cannot cover for
    // a late one of another.
    std::map<std::tuple<int, int, int>, std::vector<std::int64_t>> sent;
    for (const auto& s : report.sections)
        if (maxIntervalMs.count(s.bytes[0]))
            sent[{s.bytes[0], (s.bytes[3] << 8) | s.bytes[4], s.bytes[6]}].push_back(s.packet);
    for (const auto& [key, at] : sent) {
        const std::int64_t limit27 = std::int64_t{maxIntervalMs.at(std::get<0>(key)) + kQueueingSlackMs} * 27000;
        for (std::size_t i = 0; i < at.size(); ++i) {
            // After the last sending comes the first one of the next pass, one file length further
            // on. A section sent only once is thus measured against itself a whole loop later.
            const std::int64_t next = i + 1 < at.size() ? at[i + 1] : at.front() + packets;
            EXPECT_LE(PacketTime27(next, d.bitrate) - PacketTime27(at[i], d.bitrate), limit27)
                << "table " << std::get<0>(key) << " extension " << std::get<1>(key);
        }
    }

    // Every PCR is the CBR time of its packet; gaps stay within 40 ms, across the loop too.
    const std::int64_t firstPcr = b.sidecar["firstPcr27MHz"];
    for (const auto& s : d.services) {
        const auto& pcrs = report.pids.at(s.pcrPid).pcrs;
        ASSERT_FALSE(pcrs.empty()) << s.name;
        for (std::size_t i = 0; i < pcrs.size(); ++i) {
            // One tick of tolerance for rounding a packet's position to the clock.
            EXPECT_NEAR(pcrs[i].value27, firstPcr + PacketTime27(pcrs[i].packet, d.bitrate), 1) << s.name;
            if (i > 0) {
                EXPECT_LE(pcrs[i].value27 - pcrs[i - 1].value27, kMaxPcrGap27) << s.name;
            }
        }
        // Taken from packet positions, because the PCR values themselves jump back to the start
        // when the file repeats.
        EXPECT_LE(PacketTime27(pcrs.front().packet + packets, d.bitrate) - PacketTime27(pcrs.back().packet, d.bitrate),
                  kMaxPcrGap27);
    }

    // Time stamps rise by whole frames, and data arrives a bounded time before it is due.
    for (const auto& s : d.services) {
        if (s.scrambled) {
            // The time stamps lie within the scrambled payload, so only the marking is checked:
            // each packet with payload on these PIDs must be flagged, and the timing checks are
            // skipped.
            for (std::uint16_t pid : {s.videoPid, s.audio.front().pid}) {
                const auto& info = report.pids.at(pid);
                EXPECT_EQ(info.scrambledPackets, info.payloadPackets) << "PID " << pid;
            }
            continue;
        }
        struct Expect {
            std::uint16_t pid;
            // In ticks of 90 kHz: 3600 is a picture of 40 ms, 2160 an MP2 frame of 24 ms and 2880
            // an AC-3 frame of 32 ms.
            std::int64_t step;
            int frames;
            // Bounds in seconds for how early the data arrives. Too late would starve a decoder;
            // too early would overfill its buffer.
            double minLead, maxLead;
        };
        std::vector<Expect> expects;
        if (s.videoPid)
            expects.push_back({s.videoPid, 3600, d.durationMs / 40, 0.3, 0.75});
        for (const auto& a : s.audio)
            expects.push_back({a.pid, a.codec == AudioCodec::Mp2 ? 2160 : 2880,
                               d.durationMs / (a.codec == AudioCodec::Mp2 ? 24 : 32), 0.3, 0.75});
        if (s.teletext)
            expects.push_back({s.teletext->pid, 3600, d.durationMs / 40, 0.0, 0.3});
        for (const auto& e : expects) {
            SCOPED_TRACE("PID " + std::to_string(e.pid));
            const auto& pes = report.pids.at(e.pid).pes;
            ASSERT_EQ(static_cast<int>(pes.size()), e.frames);
            EXPECT_EQ(report.pids.at(e.pid).scrambledPackets, 0);
            for (std::size_t i = 0; i < pes.size(); ++i) {
                ASSERT_TRUE(pes[i].pts.has_value());
                // Pictures are sent in decoding order, where presentation times jump back and
                // forth. The DTS rises evenly, and a unit without one is decoded at its PTS.
                const std::int64_t decode = pes[i].dts.value_or(*pes[i].pts);
                if (pes[i].dts) {
                    EXPECT_GT(*pes[i].pts, *pes[i].dts);
                }
                if (i > 0) {
                    EXPECT_EQ(decode - pes[i - 1].dts.value_or(*pes[i - 1].pts), e.step);
                }
                // The factor 300 turns 90 kHz into 27 MHz. A unit due 13500000 ticks after the
                // clock time of its first packet has a lead of 0.5 seconds.
                const double lead = (decode * 300.0 - (firstPcr + PacketTime27(pes[i].packet, d.bitrate))) / k27MHz;
                EXPECT_GE(lead, e.minLead);
                EXPECT_LE(lead, e.maxLead);
            }
        }
        if (s.teletext) {
            for (const auto& p : report.pids.at(s.teletext->pid).pes) {
                // Teletext is carried in units of 184 bytes, the payload of one packet, on private
                // stream 1 (0xBD).
                EXPECT_EQ(p.declaredLength % 184, 0u);
                EXPECT_EQ(p.streamId, 0xBD);
            }
        }
    }
}

// A player may repeat the file endlessly by adding the loop length to the clocks of each pass.
// This works only if the end meets the beginning in PCRs, time stamps and decoder state, which are
// checked in turn.
TEST_P(GeneratedMux, LoopsWithoutASeam)
{
    const Built b = Write(GetParam().make(), GetParam().name);
    const MuxDescription& d = b.resolved;
    const auto report = tscheck::Read(b.bytes, {}, PesPids(d), true);
    const std::int64_t packets = b.sidecar["packetCount"];
    const std::int64_t loop27 = b.sidecar["loopDuration27MHz"];
    const std::int64_t loop90 = b.sidecar["loopDuration90kHz"];
    EXPECT_EQ(loop27, std::int64_t{d.durationMs} * 27000);
    // The length must be exact in both clocks; a remainder would add up to a drift with each pass.
    EXPECT_EQ(loop90 * 300, loop27);

    for (const auto& s : d.services) {
        SCOPED_TRACE(s.name);
        // The next pass's first PCR, shifted back by the loop, continues the CBR clock.
        const auto& pcrs = report.pids.at(s.pcrPid).pcrs;
        ASSERT_FALSE(pcrs.empty());
        EXPECT_NEAR(pcrs.front().value27 + loop27 - pcrs.back().value27,
                    PacketTime27(pcrs.front().packet + packets, d.bitrate) - PacketTime27(pcrs.back().packet, d.bitrate), 1);
        if (s.scrambled)
            continue;
        auto checkWrap = [&](std::uint16_t pid, std::int64_t step) {
            const auto& pes = report.pids.at(pid).pes;
            ASSERT_GE(pes.size(), 2u);
            const std::int64_t first = pes.front().dts.value_or(*pes.front().pts);
            const std::int64_t last = pes.back().dts.value_or(*pes.back().pts);
            // With 24 pictures in 86400 ticks, the last one is at first + 82800. One step of 3600
            // more is where the next pass must begin.
            EXPECT_EQ(first + loop90, last + step) << "PID " << pid;
        };
        if (s.videoPid) {
            checkWrap(s.videoPid, 3600);
            // The file starts with the I-picture of a closed GOP: sequence header, GOP header
            // with closed_gop set, then a picture of type I.
            const auto& first = report.pids.at(s.videoPid).pes.front();
            EXPECT_TRUE(first.randomAccess);
            const auto& es = first.payload;
            ASSERT_GE(es.size(), 12u);
            // 00 00 01 B3 is the start code of a sequence header, without which a decoder cannot
            // start.
            EXPECT_EQ(std::vector<std::uint8_t>(es.begin(), es.begin() + 4), (std::vector<std::uint8_t>{0, 0, 1, 0xB3}));
            bool closedGop = false, iPicture = false;
            for (std::size_t i = 0; i + 8 < es.size(); ++i) {
                // After the 4-byte start code come 25 bits of time code, so closed_gop is the
                // second highest bit of the fourth byte, at i + 7. A closed group does not refer
                // to pictures before it, which at the seam would be those of the previous pass.
                if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB8)
                    closedGop = (es[i + 7] & 0x40) != 0;
                if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0x00) {
                    // Ten bits of temporal reference precede the 3-bit picture type, which puts it
                    // in bits 5 to 3 of byte i + 5. The search stops at the first picture so that
                    // later ones do not overwrite the answer.
                    iPicture = ((es[i + 5] >> 3) & 7) == 1;
                    break;
                }
            }
            EXPECT_TRUE(closedGop);
            EXPECT_TRUE(iPicture);
        }
        for (const auto& a : s.audio)
            checkWrap(a.pid, a.codec == AudioCodec::Mp2 ? 2160 : 2880);
        if (s.teletext)
            checkWrap(s.teletext->pid, 3600);

        // Two passes of each elementary stream back to back decode cleanly, frame for frame.
        struct Es {
            std::uint16_t pid;
            // The ffmpeg input format for the raw stream. The one called "mp3" reads MPEG audio of
            // the other layers too, MP2 included.
            const char* format;
            int frames;
        };
        std::vector<Es> streams;
        if (s.videoPid)
            streams.push_back({s.videoPid, "mpegvideo", d.durationMs / 40});
        for (const auto& a : s.audio)
            streams.push_back({a.pid, a.codec == AudioCodec::Mp2 ? "mp3" : "ac3",
                               d.durationMs / (a.codec == AudioCodec::Mp2 ? 24 : 32)});
        for (const auto& es : streams) {
            const fs::path raw = pravix::testing::TempDir("es") / ("pid" + std::to_string(es.pid));
            {
                // The inner block closes the file, so all bytes are written before ffprobe opens
                // it.
                std::ofstream out(raw, std::ios::binary);
                for (int pass = 0; pass < 2; ++pass)
                    for (const auto& p : report.pids.at(es.pid).pes)
                        out.write(reinterpret_cast<const char*>(p.payload.data()), static_cast<std::streamsize>(p.payload.size()));
            }
            // Counting frames makes ffprobe decode the entire stream. At this log level it prints
            // errors only, so damage at the join shows up as text on stderr even if the exit code
            // is 0.
            const auto decode = pravix::testing::RunTool(
                "ffprobe", {"-v", "error", "-f", es.format, "-count_frames", "-select_streams", "0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", raw.string()});
            EXPECT_EQ(decode.exitCode, 0);
            EXPECT_EQ(decode.err, "") << "PID " << es.pid;
            EXPECT_EQ(std::atoi(decode.out.c_str()), 2 * es.frames) << "PID " << es.pid;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Muxes, GeneratedMux, ::testing::ValuesIn(kMuxes),
                         [](const auto& info) { return std::string(info.param.name); });

// Equal bytes from equal input mean that a stream can be rebuilt from its description. The vectors
// are compared inside EXPECT_TRUE so that a failure does not print the contents of both.
TEST(GeneratedMuxBytes, SameDescriptionGivesSameBytesAndJsonRoundTrips)
{
    const MuxDescription d = ThreeServices();
    std::vector<std::uint8_t> first, second, third;
    const MuxResult a = BuildMux(d, first);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(BuildMux(d, second).ok);
    EXPECT_TRUE(first == second);
    // The resolved description, through its JSON form, describes the very same stream.
    std::string error;
    auto again = DescriptionFromJson(DescriptionToJson(a.resolved), error);
    ASSERT_TRUE(again) << error;
    ASSERT_TRUE(BuildMux(*again, third).ok);
    EXPECT_TRUE(first == third);
}

// Teletext pages as a user of ffmpeg's teletext decoder (libzvbi) reads them.
struct TeletextCase {
    const char* name;
    // Page number, an optional setting and the subpages, each a list of text rows. When empty, the
    // mux is built with its default pages.
    std::vector<TeletextPage> pages;
    int page;
    // Texts that must each occur somewhere in the output; their order and spacing to one another
    // are not checked.
    std::vector<std::string> expected;
};

void PrintTo(const TeletextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TeletextPages : public ::testing::TestWithParam<TeletextCase> {};

TEST_P(TeletextPages, FfmpegDecodesThePageTexts)
{
    MuxDescription d = ThreeServices();
    // With a single service left, its teletext is the first subtitle stream, which is what 0:s:0
    // selects below.
    d.services.resize(1);
    d.services[0].teletext->pages = GetParam().pages;
    const Built b = Write(d, GetParam().name);
    // The txt options stand before -i because they belong to the decoder of the input; after it
    // they would apply to the output.
    const auto r = pravix::testing::RunTool("ffmpeg", {"-hide_banner", "-v", "error", "-txt_format", "text", "-txt_page",
                                                       std::to_string(GetParam().page), "-i", b.ts.string(), "-map",
                                                       "0:s:0", "-f", "srt", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& text : GetParam().expected)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " not in:\n" << r.out;
}

const TeletextCase kTeletextCases[] = {
    {"DefaultIndex", {}, 100, {"Test One Teletext", "News ...................... 101"}},
    {"DefaultSubpages", {}, 104, {"PROGRAMME GUIDE  1/3", "PROGRAMME GUIDE  2/3", "Evening programmes"}},
    {"OwnPages",
     {{100, std::nullopt, {{"Contents", "", "Results on 301"}}},
      {301, std::nullopt, {{"RESULTS", "Rovers 3 United 0", "", "Town 1 City 1"}}}},
     301,
     {"RESULTS", "Rovers 3 United 0", "Town 1 City 1"}},
    // One page with subpages and nothing between them: time-filling headers end each one.
    {"OnlySubpages", {{888, std::nullopt, {{"First of two"}, {"Second of two"}}}}, 888, {"First of two", "Second of two"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TeletextPages, ::testing::ValuesIn(kTeletextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
