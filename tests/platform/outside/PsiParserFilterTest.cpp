// "NX_PSIPaser" behind the MPEG-2 demultiplexer, as the digital-TV graph places it: fed by
// the "NX Psi" sections pin, it maps the SI PIDs itself and answers the table and guide
// interfaces; checked against ffprobe and the generator's own description.
#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/PsiParserApi.h"
#include "platform/outside/VideoDecoderApi.h"
#include "platform/outside/psi/SiTime.h"
#include "tools/mkmux/MuxWriter.h"

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

// 348 whole transport packets of 188 bytes make 65424 bytes, the most that fit into 64 KiB. As a
// chunk is a multiple of the packet size, no packet is split between two pushes.
constexpr std::size_t kPushBytes = 188 * 348;
constexpr std::int64_t kBaseUtc = 1709294400;  // 2024-03-01T12:00:00Z

// Binary mode matters: in text mode Windows would turn CR LF pairs into LF and stop at a 0x1A
// byte, which would break the packets. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<std::uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A transport stream source, the demultiplexer and the parser on the "NX Psi" pin.
struct ParserGraph {
    // Declared first and therefore destroyed last, after the filter references below have been
    // released.
    TestGraph graph;
    ComPtr<IBaseFilter> demux;
    ComPtr<IBaseFilter> parser;
    // The same object as sourceFilter, seen through its own class for Push and EndOfStream. It
    // holds no reference; sourceFilter keeps it alive.
    PushSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter;

    // Leaves the graph connected and running, so a test can push at once. Both registrations come
    // first because CoCreateInstance depends on them. Checks are EXPECT because gtest's fatal
    // ASSERT cannot be used in a constructor; after a failure here the later steps still run.
    ParserGraph()
    {
        RegisterOutsideServer();
        dshow::RegisterStandardFilters();
        EXPECT_EQ(demux.CoCreateInstance(CLSID_MPEG2Demultiplexer), S_OK);
        EXPECT_EQ(parser.CoCreateInstance(kClsidPsiParser), S_OK);
        sourceFilter.Attach(PushSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), &source, kPushBytes).Detach());
        graph.Add(sourceFilter, "Receiver");
        graph.Add(demux, "Demux");
        graph.Add(parser, kNamePsiParser);
        EXPECT_EQ(graph.Connect(source->Output(), FirstPin(demux, PINDIR_INPUT)), S_OK);
        // The output pin is created with the DVB SI section type, so that it offers the parser
        // sections and not packets. The connection has to be made before Run, since pins are not
        // connected on a running graph.
        CMediaType sections(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None);
        ComPtr<IPin> pin;
        auto name = dshow::Utf16("NX Psi");
        EXPECT_EQ(demux.As<IMpeg2Demultiplexer>()->CreateOutputPin(&sections, name.data(), &pin), S_OK);
        EXPECT_EQ(graph.Connect(pin, FirstPin(parser, PINDIR_INPUT)), S_OK);
        EXPECT_EQ(graph.Run(), S_OK);
    }

    // Cuts the stream into chunks of kPushBytes and a shorter last one: 100000 bytes go out as
    // 65424 and 34576. An empty stream pushes nothing.
    void Push(const std::vector<std::uint8_t>& ts)
    {
        for (std::size_t at = 0; at < ts.size(); at += kPushBytes)
            source->Push(std::span(ts).subspan(at, std::min(kPushBytes, ts.size() - at)));
    }

    // The temporary smart pointer gives its reference back on return, so the result may be used
    // only while this struct keeps the parser alive. Guide() hands out a counted reference
    // instead.
    IPsiTableInfo* Tables() { return parser.As<IPsiTableInfo>().Get(); }
    ComPtr<IEpgEventInfo> Guide() { return parser.As<IEpgEventInfo>(); }
};

// One PAT row with the streams of its PMT. The set drops the order of the streams, so comparisons
// do not depend on how the PMT lists them.
struct TableRow {
    LONG programNumber;
    LONG pmtPid;
    std::set<std::pair<LONG, LONG>> streams;  // (PID, reported type)
};

// Joins two ways of addressing: PAT rows go by index from 0, streams by program number and then
// index. Results of the calls are not checked, because the scan test runs this while tables are
// being replaced; a value that could not be read is left at zero or short.
std::map<LONG, TableRow> ReadPrograms(IPsiTableInfo* t)
{
    std::map<LONG, TableRow> rows;
    LONG count = 0;
    t->GetProgramCount(&count);
    for (LONG i = 0; i < count; ++i) {
        TableRow r{};
        t->GetProgramNumber(i, &r.programNumber);
        t->GetPmtPid(i, &r.pmtPid);
        // Program number 0 is the PAT's network entry, which has no PMT. Leaving it out also makes
        // the row count comparable with ffprobe's program list.
        if (r.programNumber == 0)
            continue;
        WORD n = 0;
        t->GetStreamCount(r.programNumber, &n);
        for (LONG k = 0; k < n; ++k) {
            LONG pid = 0, type = 0;
            t->GetStreamPid(r.programNumber, k, &pid);
            t->GetStreamType(r.programNumber, k, &type);
            r.streams.insert({pid, type});
        }
        rows[r.programNumber] = r;
    }
    return rows;
}

// Maps each service ID to its name and provider. The buffers have the sizes the interface defines
// and start zeroed, so a service that disappears between the count and the read gives empty texts
// and not stack garbage.
std::map<LONG, std::pair<std::string, std::string>> ReadServices(IPsiTableInfo* t)
{
    std::map<LONG, std::pair<std::string, std::string>> out;
    LONG count = 0;
    t->GetServiceCount(&count);
    for (LONG j = 0; j < count; ++j) {
        LONG sid = 0;
        char name[kServiceNameBytes] = {};
        char provider[kProviderNameBytes] = {};
        t->GetServiceId(j, &sid);
        t->GetServiceName(j, name);
        t->GetProviderName(j, provider);
        out[sid] = {name, provider};
    }
    return out;
}

// Reads any getter that takes a single LONG, so it serves for counts and IDs as well as flags.
// Starting at 0 makes a getter that writes nothing look like "not ready".
LONG Flag(HRESULT (IPsiTableInfo::*fn)(LONG*), IPsiTableInfo* t)
{
    LONG v = 0;
    (t->*fn)(&v);
    return v;
}

// The tests rely on details of this description: the IDs 0x0101 and 0x0102 with their names, the
// count of three services, and the first service having video and an MP2 first track. PIDs are not
// fixed here; tests read them from the sidecar.
muxgen::MuxDescription Description()
{
    muxgen::MuxDescription d;
    // A packet has 188 * 8 = 1504 bits, so this is 6000 packets a second, or 9024000 bit/s.
    d.bitrate = 1504 * 6000;
    d.durationMs = 2400;
    d.transportStreamId = 0x0407;
    d.baseTimeUtc = kBaseUtc;
    d.epgDaysBefore = 0;
    d.epgDaysAfter = 1;
    muxgen::Service tv;
    tv.serviceId = 0x0101;
    // Letters outside ASCII make the name check meaningful: each takes two bytes in UTF-8 but one
    // in the Windows-1252 text the parser returns.
    tv.name = "T\u00e9l\u00e9 S\u00fcd";
    tv.provider = "Pr\u00f6vider \u00df";
    tv.audio = {muxgen::AudioTrack{0, muxgen::AudioCodec::Mp2, "eng"}, muxgen::AudioTrack{0, muxgen::AudioCodec::Mp2, "deu"}};
    muxgen::Service sport;
    sport.serviceId = 0x0102;
    sport.name = "Sport Zwei";
    // One MP2 and one AC-3 track plus teletext put the types 0x03, 0x99 and 0x06 into a single
    // service, so a mix-up between private streams shows.
    sport.audio = {muxgen::AudioTrack{0, muxgen::AudioCodec::Mp2, "eng"}, muxgen::AudioTrack{0, muxgen::AudioCodec::Ac3, "eng"}};
    sport.teletext = muxgen::Teletext{};
    muxgen::Service radio;
    radio.serviceId = 0x0103;
    radio.name = "Radio Drei";
    radio.type = muxgen::ServiceType::Radio;
    radio.audio = {muxgen::AudioTrack{0, muxgen::AudioCodec::Mp2, "fra"}};
    d.services = {tv, sport, radio};
    return d;
}

// The same stream in three forms: the path for ffprobe, the sidecar for expected values and the
// bytes for pushing.
struct GeneratedMux {
    fs::path ts;
    nlohmann::json sidecar;
    std::vector<std::uint8_t> bytes;
};

// A failed write is reported but does not stop the caller, because ASSERT needs a function
// returning void. Tests then go on with whatever the file holds.
GeneratedMux Generate()
{
    GeneratedMux m;
    m.ts = pravix::testing::TempDir("mux") / "psi.ts";
    const auto r = muxgen::WriteMux(Description(), m.ts);
    EXPECT_TRUE(r.ok) << r.error;
    m.sidecar = r.sidecar;
    m.bytes = ReadFile(m.ts);
    return m;
}

// Packs two decimal digits into one byte, as DVB times are coded: 12 becomes 0x12 (18 decimal) and
// 59 becomes 0x59. Valid for 0 to 99.
int Bcd(int v)
{
    return ((v / 10) << 4) | (v % 10);
}

}  // namespace

// Checks against two sources, since neither covers everything: ffprobe gives an independent view
// of PIDs and names, the sidecar gives the codec from which the reported type follows.
TEST(PsiParserFilter, TablesOfAGeneratedMuxMatchFfprobeAndTheDescription)
{
    const GeneratedMux mux = Generate();
    ParserGraph g;
    IPsiTableInfo* t = g.Tables();
    g.Push(mux.bytes);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsPatReady, t), 1);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsPmtReady, t), 1) << "the parser mapped the PMT PIDs itself";
    EXPECT_EQ(Flag(&IPsiTableInfo::IsSdtReady, t), 1);
    EXPECT_EQ(Flag(&IPsiTableInfo::GetTransportStreamId, t), 0x0407);

    const auto programs = ReadPrograms(t);
    const auto services = ReadServices(t);
    const auto probe = Ffprobe(mux.ts, {"-show_programs"});
    // Equal sizes together with the lookup of each probed number prove that both sides hold the
    // same programs, with none extra.
    ASSERT_EQ(programs.size(), probe["programs"].size());
    for (const auto& p : probe["programs"]) {
        const LONG number = p["program_num"].get<LONG>();
        SCOPED_TRACE(number);
        ASSERT_TRUE(programs.count(number));
        EXPECT_EQ(programs.at(number).pmtPid, p["pmt_pid"].get<LONG>());
        // Only PIDs are compared here. ffprobe writes them as hexadecimal text, and base 16
        // accepts the prefix: "0x100" gives 256.
        std::set<LONG> probedPids, ourPids;
        for (const auto& s : p["streams"])
            probedPids.insert(std::stol(s["id"].get<std::string>(), nullptr, 16));
        for (const auto& [pid, type] : programs.at(number).streams)
            ourPids.insert(pid);
        EXPECT_EQ(ourPids, probedPids);
        // Names as the scan stores them: Windows-1252.
        EXPECT_EQ(services.at(number).first, platform::text::Utf8ToCp1252(p["tags"]["service_name"].get<std::string>()));
        EXPECT_EQ(services.at(number).second, platform::text::Utf8ToCp1252(p["tags"]["service_provider"].get<std::string>()));
    }

    // Stream types as the channel classification expects them.
    for (const auto& s : mux.sidecar["services"]) {
        const LONG sid = s["serviceId"].get<LONG>();
        SCOPED_TRACE(sid);
        // A PID of 0 in the sidecar stands for a component the service lacks, so it adds nothing.
        // AC-3 is expected as 0x99, not as a private stream's 0x06, which is what teletext keeps.
        std::set<std::pair<LONG, LONG>> expected;
        if (s["videoPid"].get<LONG>() != 0)
            expected.insert({s["videoPid"].get<LONG>(), 0x02});
        for (const auto& a : s["audio"])
            expected.insert({a["pid"].get<LONG>(), a["codec"] == "ac3" ? 0x99 : 0x03});
        if (s["teletextPid"].get<LONG>() != 0)
            expected.insert({s["teletextPid"].get<LONG>(), 0x06});
        EXPECT_EQ(programs.at(sid).streams, expected);
    }
    // The literal is split before the "d" because a hex escape takes as many hex digits as follow;
    // "\xFCd" would be read as one number too large for a char.
    EXPECT_EQ(services.at(0x0101).first, "T\xE9l\xE9 S\xFC" "d");
    EXPECT_EQ(services.at(0x0101).second, "Pr\xF6vider \xDF");
}

// Fills the tables once, so that the restart has something to forget, then collects the same
// stream again while three threads read.
TEST(PsiParserFilter, TheScanSequenceCollectsAfreshAfterTuning)
{
    const GeneratedMux mux = Generate();
    ParserGraph g;
    IPsiTableInfo* t = g.Tables();
    g.Push(mux.bytes);
    ASSERT_EQ(Flag(&IPsiTableInfo::IsSdtReady, t), 1);
    // The scan: new PAT collection, then PMT and SDT collection switched on.
    t->StartPatCollection();
    EXPECT_EQ(Flag(&IPsiTableInfo::IsPatReady, t), 0);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsSdtReady, t), 0);
    t->EnablePmtCollection(1);
    t->EnableSdtCollection(1);
    // Readers on other threads meanwhile, as the SI request threads are.
    std::atomic<bool> stop{false};
    // Counted in the threads and checked once after the join. No ASSERT may stand between starting
    // and joining them: its early return would destroy joinable threads and end the process.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const auto services = ReadServices(t);
                // A missing service is no error, since the tables are empty or partial for a
                // while. Only a service that is listed under the wrong name counts.
                for (const auto& [sid, names] : services)
                    if (sid == 0x0102 && names.first != "Sport Zwei")
                        ++wrong;
                ReadPrograms(t);
            }
        });
    }
    g.Push(mux.bytes);
    // Set only after the whole stream has been pushed, so the readers overlap the complete
    // collection.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsPatReady, t), 1);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsPmtReady, t), 1);
    EXPECT_EQ(Flag(&IPsiTableInfo::IsSdtReady, t), 1);
    EXPECT_EQ(Flag(&IPsiTableInfo::GetServiceCount, t), 3);
}

// Checks the guide in both directions: each listed event must be in the description and appear
// once, and at the end the counts must agree, so none is missing.
TEST(PsiParserFilter, GuideEventsMatchTheGeneratorsDescription)
{
    const GeneratedMux mux = Generate();
    ParserGraph g;
    auto guide = g.Guide();
    // Manual reset keeps an event signalled until it is reset. Both collections are requested
    // before the first push, and a signal that comes during the push is still there when the waits
    // below begin.
    auto eit = std::make_shared<platform::Event>(platform::EventReset::Manual);
    ASSERT_EQ(guide->CollectEventInformation(kCollect, eit), S_OK);
    auto tdt = std::make_shared<platform::Event>(platform::EventReset::Manual);
    ASSERT_EQ(guide->CollectTimeAndDate(kCollect, tdt), S_OK);
    g.Push(mux.bytes);
    g.Push(mux.bytes);  // the carousel comes round
    ASSERT_EQ(platform::WaitForSingleObject(*eit, 20000), WAIT_OBJECT_0);
    // No further waiting: once the guide is complete, the time must have arrived too.
    ASSERT_EQ(platform::WaitForSingleObject(*tdt, 0), WAIT_OBJECT_0);

    StreamTimeRecord now{};
    ASSERT_EQ(guide->GetStreamTime(&now), S_OK);
    EXPECT_EQ(now.year, 2024);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 1);
    // The hour is BCD, so 12 o'clock reads 0x12, while the year is a plain number.
    EXPECT_EQ(now.hour, 0x12) << "the stream's time, 12:00 UTC and a few seconds";

    LONG serviceCount = 0;
    guide->GetEpgServiceCount(&serviceCount);
    EXPECT_EQ(serviceCount, 3);
    auto record = std::make_unique<EPGEventRecord>();
    for (const auto& s : mux.sidecar["services"]) {
        const LONG sid = s["serviceId"].get<LONG>();
        SCOPED_TRACE(sid);
        // Keyed by event ID, because the parser's grouping into tables need not follow the order
        // of the sidecar.
        std::map<LONG, nlohmann::json> expected;
        for (const auto& e : s["events"])
            expected[e["eventId"].get<LONG>()] = e;
        ASSERT_FALSE(expected.empty());
        LONG tables = 0;
        guide->GetTableCount(&tables, sid);
        std::set<LONG> seen;
        // Tables and events count from 1 here, unlike the rows of the table interface, which count
        // from 0. If a count stays 0 the loop is skipped, and the size check after it fails.
        for (LONG table = 1; table <= tables; ++table) {
            LONG events = 0;
            guide->GetEventCount(&events, table, sid);
            for (LONG e = 1; e <= events; ++e) {
                ASSERT_EQ(guide->GetEvent(record.get(), e, table, sid), S_OK);
                // Has to be fatal, because the at() below would throw on an unknown ID.
                ASSERT_TRUE(expected.count(record->eventId)) << record->eventId;
                EXPECT_TRUE(seen.insert(record->eventId).second) << "listed once";
                const auto& want = expected.at(record->eventId);
                const std::int64_t start = want["startUnix"].get<std::int64_t>();
                // Whole days since 1970 plus the day number of that epoch give the Modified Julian
                // Date. For 1709294400 that is 19783 + 40587 = 60370, which is 2024-03-01; the
                // 43200 seconds left over give hour 12, so 0x12.
                const auto date = psi::DateFromMjd(static_cast<std::uint16_t>(start / 86400 + psi::kMjdOfUnixEpoch));
                EXPECT_EQ(record->year, date.year);
                EXPECT_EQ(record->month, date.month);
                EXPECT_EQ(record->day, date.day);
                EXPECT_EQ(record->hour, Bcd(static_cast<int>(start % 86400 / 3600)));
                EXPECT_EQ(record->minute, Bcd(static_cast<int>(start % 3600 / 60)));
                EXPECT_EQ(record->second, Bcd(static_cast<int>(start % 60)));
                const int duration = want["durationSeconds"].get<int>();
                // The duration is split the same way: 5400 seconds would read 0x01, 0x30, 0x00.
                EXPECT_EQ(record->durationHours, Bcd(duration / 3600));
                EXPECT_EQ(record->durationMinutes, Bcd(duration % 3600 / 60));
                EXPECT_EQ(record->durationSeconds, Bcd(duration % 60));
                EXPECT_STREQ(record->name, platform::text::Utf8ToCp1252(want["name"].get<std::string>()).c_str());
                EXPECT_STREQ(record->shortText, platform::text::Utf8ToCp1252(want["text"].get<std::string>()).c_str());
                // Not every event needs an extended text; where the description has none, the
                // field is not checked.
                if (want.contains("extendedText")) {
                    EXPECT_STREQ(record->extendedText, platform::text::Utf8ToCp1252(want["extendedText"].get<std::string>()).c_str());
                }
            }
        }
        EXPECT_EQ(seen.size(), expected.size()) << "every event of the schedule";
    }
}

// Repeats the comparison with a stream from an independent multiplexer, so that an error shared by
// the generator and the parser cannot hide.
TEST(PsiParserFilter, TablesOfAnFfmpegMuxMatchFfprobe)
{
    const auto ts = pravix::testing::TempDir("ffmpeg") / "programs.ts";
    // The -map options fix the output order as video, audio, video, audio. Streams 0 and 1
    // therefore form program 0x21 with MP2, and streams 2 and 3 form program 0x22 with AC-3.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=2", "-f", "lavfi", "-i", "sine=f=440:duration=2",
            "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-f", "lavfi", "-i", "sine=f=880:duration=2",
            "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "mpeg2video", "-c:a:0", "mp2", "-c:a:1", "ac3",
            "-program", "title=First Programme:program_num=0x21:st=0:st=1", "-program", "title=Zweites Programm:program_num=0x22:st=2:st=3",
            "-metadata", "service_provider=Test Network", "-f", "mpegts", ts.string()});
    ParserGraph g;
    IPsiTableInfo* t = g.Tables();
    const auto bytes = ReadFile(ts);
    g.Push(bytes);
    // PMT PIDs are known only once a PAT has been read, so the second pass offers again any table
    // that went by too early.
    g.Push(bytes);
    ASSERT_EQ(Flag(&IPsiTableInfo::IsPmtReady, t), 1);
    ASSERT_EQ(Flag(&IPsiTableInfo::IsSdtReady, t), 1);
    const auto programs = ReadPrograms(t);
    const auto services = ReadServices(t);
    const auto probe = Ffprobe(ts, {"-show_programs"});
    ASSERT_EQ(probe["programs"].size(), 2u);
    for (const auto& p : probe["programs"]) {
        const LONG number = p["program_num"].get<LONG>();
        SCOPED_TRACE(number);
        ASSERT_TRUE(programs.count(number));
        EXPECT_EQ(programs.at(number).pmtPid, p["pmt_pid"].get<LONG>());
        EXPECT_EQ(services.at(number).first, p["tags"]["service_name"].get<std::string>());
        EXPECT_EQ(services.at(number).second, p["tags"]["service_provider"].get<std::string>());
        std::set<std::pair<LONG, LONG>> expected;
        for (const auto& s : p["streams"]) {
            const LONG pid = std::stol(s["id"].get<std::string>(), nullptr, 16);
            const std::string codec = s["codec_name"];
            // Everything that is neither MPEG-2 video nor AC-3 is taken as MP2, which holds
            // because the command above encodes only these three.
            expected.insert({pid, codec == "mpeg2video" ? 0x02 : codec == "ac3" ? 0x99 : 0x03});
        }
        EXPECT_EQ(programs.at(number).streams, expected);
    }
    // Checks one name against the command line itself, not just against ffprobe's reading of it.
    EXPECT_EQ(services.at(0x21).first, "First Programme");
}

// Builds the whole playback chain beside the parser: maps one video and one audio PID, connects
// and renders both decoders, then plays the stream to its end.
TEST(DtvGraph, DecodersConnectBehindTheDemultiplexerAndRenderToTheStandardRenderers)
{
    const GeneratedMux mux = Generate();
    ParserGraph g;  // demultiplexer and parser, as the graph is built
    ComPtr<IBaseFilter> vmr, videoDecoder, audioDecoder;
    ASSERT_EQ(vmr.CoCreateInstance(CLSID_VideoMixingRenderer), S_OK);
    ASSERT_EQ(videoDecoder.CoCreateInstance(kClsidDtvVideoDecoder), S_OK);
    ASSERT_EQ(audioDecoder.CoCreateInstance(kClsidDtvAudioDecoder), S_OK);
    // The constructor left the graph running, and filters have to be stopped before their pins can
    // be connected.
    g.graph.Stop();
    g.graph.Add(vmr, "Video Mixing Renderer");
    g.graph.Add(videoDecoder, kNameDtvVideoDecoder);
    g.graph.Add(audioDecoder, kNameDtvAudioDecoder);

    const auto& tv = mux.sidecar["services"][0];
    auto videoPin = PinNamed(g.demux, "Video");
    auto audioPin = PinNamed(g.demux, "Audio");
    ASSERT_TRUE(videoPin && audioPin);
    // MapPID takes the address of an array of PIDs, hence the local variables with a count of 1.
    // MEDIA_ELEMENTARY_STREAM asks for the payload without PES headers, as the decoders take it.
    ULONG videoPid = tv["videoPid"].get<ULONG>();
    ULONG audioPid = tv["audio"][0]["pid"].get<ULONG>();
    ASSERT_EQ(videoPin.As<IMPEG2PIDMap>()->MapPID(1, &videoPid, MEDIA_ELEMENTARY_STREAM), S_OK);
    ASSERT_EQ(audioPin.As<IMPEG2PIDMap>()->MapPID(1, &audioPid, MEDIA_ELEMENTARY_STREAM), S_OK);

    // As the build does it: pin to decoder, then render the decoder's output.
    ASSERT_EQ(g.graph.Builder()->Connect(videoPin, FirstPin(videoDecoder, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.graph.Builder()->Render(FirstPin(videoDecoder, PINDIR_OUTPUT)), S_OK);
    ASSERT_EQ(g.graph.Builder()->Connect(audioPin, FirstPin(audioDecoder, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.graph.Builder()->Render(FirstPin(audioDecoder, PINDIR_OUTPUT)), S_OK);
    ComPtr<IPin> rendered;
    ASSERT_EQ(FirstPin(videoDecoder, PINDIR_OUTPUT)->ConnectedTo(&rendered), S_OK);
    PIN_INFO info{};
    rendered->QueryPinInfo(&info);
    ComPtr<IBaseFilter> renderer;
    // QueryPinInfo returns the filter with a reference already added. Attach takes that one over
    // without adding another; a plain assignment would leak it.
    renderer.Attach(info.pFilter);
    EXPECT_EQ(renderer.Get(), vmr.Get()) << "the renderer already in the graph is taken";

    ASSERT_TRUE(SUCCEEDED(g.graph.Run())) << "renderers may finish the change later";
    g.Push(mux.bytes);
    // The graph reports EC_COMPLETE only when its renderers have seen the end of their streams, so
    // without this call the wait below could not succeed.
    g.source->EndOfStream();
    EXPECT_TRUE(g.graph.WaitForEvent(EC_COMPLETE));
    LONG decoded = 0;
    videoDecoder.As<IVideoSnapshot>()->GetFramesDecoded(&decoded);
    EXPECT_GE(decoded, tv["videoFrames"].get<LONG>() - 12) << "all but the pictures before the first key frame";
    LONG size = 0;
    // A null buffer asks only for the size: a 40-byte bitmap header and 576 rows of 720 pixels at
    // 3 bytes, 1244200 in all. A row of 2160 bytes is divisible by 4 and needs no padding.
    EXPECT_EQ(videoDecoder.As<IVideoSnapshot>()->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, 40 + 720 * 3 * 576);

    // The renderer learns the broadcast picture's shape (the generated video is 4:3).
    CMediaType shown;
    ASSERT_EQ(rendered->ConnectionMediaType(&shown), S_OK);
    // Checked before the cast, because only VIDEOINFOHEADER2 has aspect ratio fields. The 4:3
    // cannot come from the pixel counts, as 720 by 576 is 5:4.
    ASSERT_EQ(shown.formattype, FORMAT_VideoInfo2);
    const auto* shape = shown.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->dwPictAspectRatioX, 4u);
    EXPECT_EQ(shape->dwPictAspectRatioY, 3u);
}
