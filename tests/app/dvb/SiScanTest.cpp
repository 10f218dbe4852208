// Scans through the real graph on the demo board: the PSI parser reads the transponder the
// tuner plays, and the service rows are checked against the mux descriptions (mkmux's
// sidecars) and against what ffprobe reads from ffmpeg-made muxes.
#include "tests/app/dvb/SiTestKit.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/ui/UiTesting.h"

#include <map>

using namespace sitest;

namespace {

std::string Hex(int value)
{
    return platform::text::Format("0x%X", value);
}

// The service ids of the rows, each service once, in the order the rows come.
std::vector<int> ServiceOrder(const std::vector<SIServiceEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
        if (ids.empty() || ids.back() != e.serviceId)
            ids.push_back(e.serviceId);
    return ids;
}

// ffmpeg inputs: a picture and three tones.
std::vector<std::string> Inputs(double seconds = 3)
{
    const std::string t = platform::text::Format("%.1f", seconds);
    return {"-f", "lavfi", "-t", t, "-i", "testsrc=size=160x120:rate=25",
            "-f", "lavfi", "-t", t, "-i", "sine=frequency=440:sample_rate=48000",
            "-f", "lavfi", "-t", t, "-i", "sine=frequency=660:sample_rate=48000",
            "-f", "lavfi", "-t", t, "-i", "sine=frequency=550:sample_rate=48000"};
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// One program of an ffmpeg mux: its number, name and the codecs of its streams.
struct FfProgram {
    int number;
    std::string name;
    std::vector<std::string> codecs;  // "mpeg2video", "mpeg4", "mp2", "ac3"
};

// A mux with the programs given, each stream encoded from the inputs above.
std::vector<std::string> ProgramArgs(const std::vector<FfProgram>& programs, const std::string& provider)
{
    std::vector<std::string> args = Inputs();
    int stream = 0;
    int videoIndex = 0;
    int audioIndex = 0;
    std::vector<std::string> programOptions;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::string option = platform::text::Format("title=%s:program_num=%d", programs[p].name.c_str(), programs[p].number);
        for (const std::string& codec : programs[p].codecs) {
            const bool video = codec == "mpeg2video" || codec == "mpeg4";
            Append(args, {"-map", video ? "0:v" : platform::text::Format("%d:a", 1 + stream % 3)});
            if (video)
                Append(args, {platform::text::Format("-c:v:%d", videoIndex++), codec});
            else
                Append(args, {platform::text::Format("-c:a:%d", audioIndex++), codec});
            option += platform::text::Format(":st=%d", stream++);
        }
        programOptions.push_back(option);
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        Append(args, {"-program", programOptions[p]});
        Append(args, {platform::text::Format("-metadata:p:%zu", p), "service_provider=" + provider});
    }
    Append(args, {"-b:v", "300k", "-b:a", "64k", "-muxrate", "6000000", "-f", "mpegts"});
    return args;
}

}  // namespace

TEST(SiScan, TheDemoTranspondersGiveTheServicesTheirDescriptionsList)
{
    dvbtest::PrepareProgram();
    dvbtest::UseProfile("demo");
    TunedEngine engine;
    for (const char* name : {"demo-t474.ts", "demo-t522.ts", "demo-t618.ts"}) {
        SCOPED_TRACE(name);
        const Json sidecar = Sidecar(DemoStream(name));
        // CPhilipsDVB::SetChannel stops the previous scan's requests before it tunes.
        ASSERT_TRUE(engine.Tune(sidecar["delivery"]["frequencyKHz"].get<int>()));
        CPhilipsDVB_SI& si = engine.Si();
        ASSERT_EQ(ScanAndWait(si), SI_STATE_DONE);
        EXPECT_EQ(si.GetTableState(SI_REQ_PAT), SI_STATE_DONE);
        EXPECT_EQ(si.GetTableState(SI_REQ_PMT), SI_STATE_DONE);
        EXPECT_EQ(si.GetTableState(SI_REQ_SDT), SI_STATE_DONE);
        EXPECT_EQ(si.GetTransportStreamId(), sidecar["transportStreamId"].get<int>());
        EXPECT_EQ(si.GetProviderName(), "Pravix Demo");
        const std::vector<SIServiceEntry> entries = si.GetServiceEntries();
        EXPECT_EQ(si.GetServiceCount(), static_cast<int>(entries.size()));
        std::vector<int> order;
        for (const Json& service : sidecar["services"]) {
            ExpectRows(entries, ExpectedFromSidecar(service));
            order.push_back(service["serviceId"].get<int>());
        }
        // The services come in the order of the SDT.
        EXPECT_EQ(ServiceOrder(entries), order);
    }
}

TEST(SiScan, AServiceWithTwoAudioTracksGivesTwoRowsOneAfterTheOther)
{
    dvbtest::PrepareProgram();
    dvbtest::UseProfile("demo");
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(474000));
    ASSERT_EQ(ScanAndWait(engine.Si()), SI_STATE_DONE);
    const std::vector<SIServiceEntry> entries = engine.Si().GetServiceEntries();
    ASSERT_EQ(entries.size(), 4u);
    // Pravix One lists MP2 0x280 (eng) and 0x281 (deu); the streams are read from the last
    // one back, so the deu track's row comes first and the eng track's right after it.
    const struct {
        int serviceId;
        const char* name;
        int video, audio, teletext;
    } expected[] = {
        {0x0101, "Pravix One", 0x201, 0x281, 0x301},
        {0x0101, "Pravix One", 0x201, 0x280, 0x301},
        {0x0102, "Pravix Two", 0x202, 0x290, 0},
        {0x0103, "Pravix Radio", 0, 0x2A0, 0},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].serviceId, expected[i].serviceId);
        EXPECT_STREQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].videoPid, expected[i].video);
        EXPECT_EQ(entries[i].audioPid, expected[i].audio);
        EXPECT_EQ(entries[i].teletextPid, expected[i].teletext);
        EXPECT_EQ(entries[i].ac3Pid, 0);
        EXPECT_EQ(entries[i].dataPid, 0);
        EXPECT_EQ(entries[i].freeCaMode, 0);
    }
}

TEST(SiScan, AnFfmpegMuxGivesWhatFfprobeReads)
{
    const fs::path ts = pravix::testing::TempDir("mux") / "programs.ts";
    // Alpha: MPEG-2 video, MP2, AC-3, MP2. Beta: MPEG-4 video (data here) and MP2. Gamma: MP2
    // only. Delta: MPEG-2 video and 21 MP2 tracks, of which only the first 19 are read.
    std::vector<std::string> many = {"mpeg2video"};
    many.insert(many.end(), 21, "mp2");
    RunFfmpeg(ProgramArgs({{0x1001, "Alpha", {"mpeg2video", "mp2", "ac3", "mp2"}},
                           {0x1002, "Beta", {"mpeg4", "mp2"}},
                           {0x1003, "Gamma", {"mp2"}},
                           {0x1004, "Delta", many}},
                          "Testcaster"),
              ts);
    const Json probe = ProbePrograms(ts);
    ASSERT_EQ(probe["programs"].size(), 4u);

    dvbtest::PrepareProgram();
    UseDemoBoardWith(ts);
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(474000));
    ASSERT_EQ(ScanAndWait(engine.Si()), SI_STATE_DONE);
    const std::vector<SIServiceEntry> entries = engine.Si().GetServiceEntries();
    std::vector<int> order;
    for (const Json& program : probe["programs"]) {
        EXPECT_EQ(program["tags"]["service_provider"], "Testcaster");
        ExpectRows(entries, ExpectedFromProbe(program));
        order.push_back(program["program_num"].get<int>());
    }
    EXPECT_EQ(ServiceOrder(entries), order);
    EXPECT_EQ(engine.Si().GetProviderName(), "Testcaster");
    // Rows: Alpha 2, Beta 1, Gamma 1, Delta 19.
    EXPECT_EQ(entries.size(), 23u);
    const std::vector<SIServiceEntry> alpha = RowsOf(entries, 0x1001);
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_NE(alpha[0].ac3Pid, 0) << "AC-3 is reported as 0x99";
    const std::vector<SIServiceEntry> beta = RowsOf(entries, 0x1002);
    ASSERT_EQ(beta.size(), 1u);
    EXPECT_EQ(beta[0].videoPid, 0);
    EXPECT_NE(beta[0].dataPid, 0) << "MPEG-4 video is no MPEG-1/2 video";
}

TEST(SiScan, NamesAreKeptAsTheParserGivesThemUpToTheirFields)
{
    const fs::path ts = pravix::testing::TempDir("mux") / "single.ts";
    const std::string name = "Zwölf Kanäle für alle, mit einem Namen der länger ist als erlaubt";
    const std::string provider = "Ünterhaltung & Söhne";
    std::vector<std::string> args = Inputs();
    Append(args, {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "mp2", "-b:v", "300k",
                  "-mpegts_service_id", "0x2345", "-metadata", "service_name=" + name, "-metadata",
                  "service_provider=" + provider, "-muxrate", "2000000", "-f", "mpegts"});
    RunFfmpeg(args, ts);
    const Json probe = ProbePrograms(ts);
    ASSERT_EQ(probe["programs"].size(), 1u);
    const Json& program = probe["programs"][0];
    ASSERT_EQ(program["program_num"], 0x2345);
    ASSERT_EQ(program["tags"]["service_name"], name);

    dvbtest::PrepareProgram();
    UseDemoBoardWith(ts);
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(474000));
    ASSERT_EQ(ScanAndWait(engine.Si()), SI_STATE_DONE);
    const std::vector<SIServiceEntry> entries = engine.Si().GetServiceEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The name field holds the parser's Windows-1252 bytes, at most 49: the first 49
    // characters of the name, accented ones included.
    const std::string cp1252 = platform::text::Utf8ToCp1252(name);
    ASSERT_GT(cp1252.size(), kSiServiceNameBytes - 1);
    EXPECT_EQ(std::string(entries[0].name), cp1252.substr(0, kSiServiceNameBytes - 1));
    const std::string cut = platform::text::Cp1252ToUtf8(cp1252.substr(0, kSiServiceNameBytes - 1));
    EXPECT_EQ(cut, "Zwölf Kanäle für alle, mit einem Namen der länger");
    EXPECT_EQ(engine.Si().GetProviderName(), provider);
    ExpectedService expected = ExpectedFromProbe(program);
    expected.name = cut;
    ExpectRows(entries, expected);
}

TEST(SiScan, AServiceTheSdtListsButThePatDoesNotGivesNoRow)
{
    const fs::path dir = pravix::testing::TempDir("mux");
    RunFfmpeg(ProgramArgs({{0x1001, "Kept", {"mpeg2video", "mp2"}}, {0x1002, "Dropped", {"mpeg2video", "mp2"}}},
                          "Testcaster"),
              dir / "both.ts");
    CopyWithoutPatEntry(dir / "both.ts", dir / "one.ts", 0x1002);
    const Json probe = ProbePrograms(dir / "both.ts");

    dvbtest::PrepareProgram();
    UseDemoBoardWith(dir / "one.ts");
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(474000));
    ASSERT_EQ(ScanAndWait(engine.Si()), SI_STATE_DONE);
    const std::vector<SIServiceEntry> entries = engine.Si().GetServiceEntries();
    ASSERT_EQ(entries.size(), 1u);
    ExpectRows(entries, ExpectedFromProbe(probe["programs"][0]));
}

TEST(SiScan, WithoutAnSdtTheServicesAreNamedByWhatTheyCarry)
{
    const fs::path dir = pravix::testing::TempDir("mux");
    RunFfmpeg(ProgramArgs({{0x0A01, "A", {"mpeg2video", "mp2", "mp2"}},
                           {0x0A02, "B", {"mp2"}},
                           {0x0A03, "C", {"mpeg2video", "mpeg4"}},
                           {0x0A04, "D", {"mpeg4"}},
                           {0x0A05, "E", {"mpeg2video"}},
                           {0x0A06, "F", {"ac3"}}},
                          "Testcaster"),
              dir / "with-sdt.ts");
    constexpr int kSdtPid = 0x11;
    CopyWithoutPid(dir / "with-sdt.ts", dir / "no-sdt.ts", kSdtPid);
    ASSERT_TRUE(ReadSections(dir / "no-sdt.ts", {kSdtPid}).empty());
    const Json probe = ProbePrograms(dir / "no-sdt.ts");
    ASSERT_EQ(probe["programs"].size(), 6u);

    dvbtest::PrepareProgram();
    UseDemoBoardWith(dir / "no-sdt.ts");
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(474000));
    // The program's waits (SDT 15 s, services 30 s) made short.
    SiTimings timings;
    timings.sdtRetries = 20;
    timings.programsWaits = 20;
    CPhilipsDVB_SI si(&engine.Dvb(), timings);
    ASSERT_EQ(ScanAndWait(si), SI_STATE_DONE);
    EXPECT_EQ(si.GetTableState(SI_REQ_SDT), SI_STATE_FAILED);
    EXPECT_EQ(si.GetProviderName(), "Unknown Channel6");
    const std::vector<SIServiceEntry> entries = si.GetServiceEntries();

    // Audio counts only as MPEG audio; every audio stream overwrites the row's, so the
    // first one in the program's list is the one kept.
    std::map<int, std::string> names = {{0x0A01, "Video Channel 2561"},
                                        {0x0A02, "Audio Channel 2562"},
                                        {0x0A03, "Data Channel 2563"},
                                        {0x0A04, "Data Channel 2564"}};
    ASSERT_EQ(entries.size(), names.size());
    for (const Json& program : probe["programs"]) {
        const int number = program["program_num"].get<int>();
        if (!names.count(number)) {
            EXPECT_TRUE(RowsOf(entries, number).empty()) << Hex(number);
            continue;
        }
        ExpectedService expected = ExpectedFromProbe(program);
        expected.name = names[number];
        if (expected.audioPids.size() > 1)
            expected.audioPids = {expected.audioPids.back()};
        ExpectRows(entries, expected);
    }
    EXPECT_EQ(ServiceOrder(entries), (std::vector<int>{0x0A01, 0x0A02, 0x0A03, 0x0A04}));
}

TEST(SiScan, BackToBackScansEachEndWithTheirServices)
{
    dvbtest::PrepareProgram();
    dvbtest::UseProfile("demo");
    TunedEngine engine;
    ASSERT_TRUE(engine.Tune(522000));
    CPhilipsDVB_SI& si = engine.Si();
    // A scan started while the previous one runs stops it first (its PAT chain runs to its
    // end), and the new programs thread still starts.
    for (int scan = 0; scan < 3; ++scan)
        si.StartScan();
    ASSERT_EQ(WaitForPrograms(si), SI_STATE_DONE);
    ASSERT_EQ(ScanAndWait(si), SI_STATE_DONE);
    const Json sidecar = Sidecar(DemoStream("demo-t522.ts"));
    for (const Json& service : sidecar["services"])
        ExpectRows(si.GetServiceEntries(), ExpectedFromSidecar(service));
    EXPECT_EQ(si.GetTransportStreamId(), 2);
    EXPECT_FALSE(platform::DebugLogContains("Thread is still running")) << pravix::testing::DebugLogText();
    EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty());
    // Deleting the facade deletes the SI object in the middle of a scan.
    si.StartScan();
}
