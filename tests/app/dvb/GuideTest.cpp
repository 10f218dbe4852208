// The programme guide's capture through the DVB graph: the events of a service written to
// ProgramSchedule.lst as the demo muxes describe them (the file read by Python's struct module,
// the events compared with mkmux's sidecars, moved to now as the simulated front-end moves the
// guide), a service without events, the broadcast time,
// and through a stand-in parser: a collection that never completes and a service that
// announces more events than are kept.
#include "tests/app/dvb/SiTestKit.h"

#include "app/dvb/ProgramGuide.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using namespace sitest;

namespace {

// ProgramSchedule.lst read with Python: per record the UTC start, the duration and the texts.
Json ReadWithPython(const fs::path& file)
{
    const std::string script = R"(
import json, struct, sys, datetime
data = open(sys.argv[1], 'rb').read()
def bcd(v): return (v >> 4) * 10 + (v & 15)
out = []
for off in range(0, len(data) - 6311, 6312):
    y, mo, d, h, mi, s = struct.unpack_from('<6i', data, off)
    dh, dm, ds = struct.unpack_from('<3i', data, off + 40)
    start = datetime.datetime(y, mo, d, bcd(h), bcd(mi), bcd(s), tzinfo=datetime.timezone.utc)
    text = lambda a, n: data[off+a:off+a+n].split(b'\0')[0].decode('cp1252')
    out.append(dict(start=int(start.timestamp()), duration=bcd(dh) * 3600 + bcd(dm) * 60 + bcd(ds),
                    name=text(56, 255), text=text(311, 1000)))
print(json.dumps(dict(length=len(data), events=out)))
)";
    const auto r = pravix::testing::RunTool("python3", {"-c", script, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json::parse(r.out.empty() ? "{}" : r.out);
}

// A parser that completes no collection, or one with a single service of many events.
class StandInParser final : public IEpgEventInfo {
public:
    bool completes = true;
    LONG serviceId = 0x101;
    LONG events = 0;
    std::atomic<int> fetched{0};

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetEpgServiceCount(LONG* count) override { return *count = 1, S_OK; }
    HRESULT GetEpgServiceId(LONG index, LONG* id) override { return *id = index == 1 ? serviceId : 0, S_OK; }
    HRESULT GetEvent(platform::outside::EPGEventRecord* record, LONG e, LONG, LONG) override
    {
        ++fetched;
        if (e % 10 == 0)
            return E_INVALIDARG;  // skipped
        record->year = 2024;
        record->month = 3;
        record->day = 1;
        std::snprintf(record->name, sizeof record->name, "Event %ld", long(e));
        return S_OK;
    }
    HRESULT GetTableCount(LONG* count, LONG) override { return *count = 1, S_OK; }
    HRESULT GetEventCount(LONG* count, LONG, LONG) override { return *count = events, S_OK; }
    HRESULT CollectEventInformation(LONG, platform::outside::SiCompletion done) override
    {
        if (completes)
            done->Set();
        else
            kept_ = done;
        return S_OK;
    }
    HRESULT GetStreamTime(platform::outside::StreamTimeRecord*) override { return S_OK; }
    HRESULT CollectTimeAndDate(LONG, platform::outside::SiCompletion done) override
    {
        if (completes)
            done->Set();
        else
            kept_ = done;
        return S_OK;
    }

private:
    platform::outside::SiCompletion kept_;
};

std::int64_t Now()
{
    return std::chrono::system_clock::to_time_t(platform::CurrentClock().Now());
}

}  // namespace

TEST(Guide, TheWatchedServicesEventsAreWrittenAsTheMuxDescribesThem)
{
    dvbtest::PrepareProgram();
    dvbtest::UseProfile("demo");
    TunedEngine engine;
    for (const char* name : {"demo-t474.ts", "demo-t522.ts"}) {
        SCOPED_TRACE(name);
        const Json sidecar = Sidecar(DemoStream(name));
        ASSERT_TRUE(engine.Tune(sidecar["delivery"]["frequencyKHz"].get<int>()));
        for (const Json& service : sidecar["services"]) {
            SCOPED_TRACE(service["name"].get<std::string>());
            // Right after a retune the parser may still hold the last transponder's guide: the
            // capture is asked again until the new one's sections have come.
            ASSERT_TRUE(pravix::testing::WaitUntil(
                [&] { return CPhilipsDVB::m_pFilterGraph->SaveEventSchedule(service["serviceId"].get<int>()) == 1; }, 60000));
            const Json file = ReadWithPython(ProgramScheduleFile());
            EXPECT_EQ(file["length"].get<std::size_t>() % sizeof(platform::outside::EPGEventRecord), 0u);
            std::vector<Json> written(file["events"].begin(), file["events"].end());
            std::stable_sort(written.begin(), written.end(), [](const Json& a, const Json& b) { return a["start"] < b["start"]; });
            const Json& expected = service["events"];
            ASSERT_EQ(written.size(), expected.size());
            // The front-end moves the guide by whole minutes from the mux's base time to now.
            const std::int64_t shift = written[0]["start"].get<std::int64_t>() - expected[0]["startUnix"].get<std::int64_t>();
            EXPECT_EQ(shift % 60, 0);
            EXPECT_NEAR(double(shift), double(Now() - sidecar["baseTimeUnix"].get<std::int64_t>()), 120.0);
            for (std::size_t i = 0; i < written.size(); ++i) {
                EXPECT_EQ(written[i]["start"].get<std::int64_t>(), expected[i]["startUnix"].get<std::int64_t>() + shift) << i;
                EXPECT_EQ(written[i]["duration"], expected[i]["durationSeconds"]) << i;
                EXPECT_EQ(written[i]["name"], expected[i]["name"]) << i;
                EXPECT_EQ(written[i]["text"], expected[i]["text"]) << i;
            }
        }
    }

    // A service the event information does not carry: the file is replaced by an empty one.
    ASSERT_GT(fs::file_size(ProgramScheduleFile()), 0u);
    EXPECT_EQ(CPhilipsDVB::m_pFilterGraph->SaveEventSchedule(0x7777), 0);
    EXPECT_EQ(fs::file_size(ProgramScheduleFile()), 0u);

    // The broadcast time: the front-end's time tables carry the current time.
    platform::outside::StreamTimeRecord time{};
    ASSERT_EQ(CPhilipsDVB::m_pFilterGraph->GetStreamTime(&time), 1);
    std::tm tm{};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = (time.hour >> 4) * 10 + (time.hour & 15);
    tm.tm_min = (time.minute >> 4) * 10 + (time.minute & 15);
    tm.tm_sec = (time.second >> 4) * 10 + (time.second & 15);
    EXPECT_NEAR(double(timegm(&tm)), double(Now()), 30.0);
}

TEST(Guide, ACollectionThatNeverCompletesWritesNothing)
{
    const fs::path file = pravix::testing::TempDir() / kProgramScheduleFileName;
    std::ofstream(file) << "the last capture";
    StandInParser parser;
    parser.completes = false;
    parser.events = 3;
    EXPECT_EQ(SaveEventScheduleFrom(&parser, 0x101, file, 50), 0);
    EXPECT_EQ(parser.fetched, 0);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the last capture");
    platform::outside::StreamTimeRecord time{};
    EXPECT_EQ(ReadStreamTimeFrom(&parser, &time, 50), 0);
    EXPECT_EQ(SaveEventScheduleFrom(nullptr, 0x101, file, 50), 0);
}

TEST(Guide, EventsTheParserRefusesAreSkippedAndNoMoreThanTheLimitAreWritten)
{
    const fs::path file = pravix::testing::TempDir() / kProgramScheduleFileName;
    StandInParser parser;
    parser.events = 25;
    ASSERT_EQ(SaveEventScheduleFrom(&parser, 0x101, file, 50), 1);
    EXPECT_EQ(fs::file_size(file), (25u - 2u) * sizeof(platform::outside::EPGEventRecord)) << "events 10 and 20 refused";

    parser.events = LONG(kMaxSavedEvents) * 2;
    ASSERT_EQ(SaveEventScheduleFrom(&parser, 0x101, file, 50), 1);
    EXPECT_EQ(fs::file_size(file), kMaxSavedEvents * sizeof(platform::outside::EPGEventRecord));
}
