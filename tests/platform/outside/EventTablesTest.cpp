// The PSI parser's programme guide: EIT collection through the event interface, the
// record layout, completion of a collection, and the broadcast time.
#include "SectionBuilder.h"
#include "TestParser.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using namespace outside_test;
using platform::outside::EPGEventRecord;
using platform::outside::SiCompletion;

namespace {

// Being midnight, it lets offsets be read as clock times: kBase + 3600 is 01:00.
constexpr std::int64_t kBase = 1709942400;  // 2024-03-09 00:00:00 UTC
// The stream id used in the actual-stream sections of most tests; a different one in such a
// section stands for a change of stream.
constexpr std::uint16_t kTsid = 0x0401;
constexpr std::uint16_t kOnid = 0x22F1;

// Manual reset keeps the event signalled after a wait has seen it, so a check does not use the
// signal up. Shared ownership lets the parser hold the event independently of the test.
SiCompletion NewHandle()
{
    return std::make_shared<platform::Event>(platform::EventReset::Manual);
}

// With the default wait of 0 this only polls. That suits results that follow directly from feeding
// a section; a result that comes from a timer needs a real wait.
bool Signalled(const SiCompletion& h, DWORD waitMs = 0)
{
    return platform::WaitForSingleObject(*h, waitMs) == WAIT_OBJECT_0;
}

LONG TableCount(IEpgEventInfo* g, LONG sid)
{
    // Starts at -1 so that a call which writes nothing is not mistaken for a count of zero.
    LONG n = -1;
    g->GetTableCount(&n, sid);
    return n;
}
LONG EventCount(IEpgEventInfo* g, LONG t, LONG sid)
{
    // The same guard of -1 as in TableCount. Tables are numbered from 1 within the service.
    LONG n = -1;
    g->GetEventCount(&n, t, sid);
    return n;
}

// Present/following and a one-segment schedule for a service, each section once.
void FeedGuide(TestParser& p, std::uint16_t sid, std::uint8_t version = 0)
{
    // Section 0 holds the present event and section 1 the following one; both say that 1 is the
    // last section, so the table is complete only with the two of them.
    p.Feed(Eit(0x4E, sid, kTsid, kOnid, version, 0, 1, 1, 0x4E,
               {{1, kBase + 3600, 1800, Ascii("Now"), Ascii("What runs now")}}));
    p.Feed(Eit(0x4E, sid, kTsid, kOnid, version, 1, 1, 1, 0x4E,
               {{2, kBase + 5400, 5400, Ascii("Next"), Ascii("What comes next")}}));
    // Repeats events 1 and 2 under the same ids and adds event 3, which only the schedule has. The
    // times join up: 01:00 to 01:30, 01:30 to 03:00, 03:00 to 03:45.
    p.Feed(Eit(0x50, sid, kTsid, kOnid, version, 0, 0, 0, 0x50,
               {{1, kBase + 3600, 1800, Ascii("Now"), Ascii("What runs now")},
                {2, kBase + 5400, 5400, Ascii("Next"), Ascii("What comes next")},
                {3, kBase + 10800, 2700, Ascii("Later"), Ascii("Much later")}}));
}

}  // namespace

TEST(EventTables, RecordsCarryDateBcdTimesAndTexts)
{
    TestParser p;
    const Bytes latinName = {0x10, 0x00, 0x01, 'T', 'a', 'g', 'e', 's', 's', 'c', 'h', 'a', 'u', ' ', 0xE9, 0xE8, 0xFC};
    // The long text is split over descriptors 0 and 1 of 1, each with its own table selector. The
    // expected text is the two joined, so the second selector must be consumed and not end up in
    // the middle.
    const Bytes extended = ExtendedEvent(0, 1, {0x10, 0x00, 0x01, 'P', 'a', 'r', 't', ' ', 'o', 'n', 'e', ',', ' '});
    const Bytes extended2 = ExtendedEvent(1, 1, {0x10, 0x00, 0x01, 'p', 'a', 'r', 't', ' ', 't', 'w', 'o', ' ', 0xA3});
    Bytes extra = extended;
    extra.insert(extra.end(), extended2.begin(), extended2.end());
    extra.insert(extra.end(), {0x54, 0x02, 0x23, 0x00});  // content: sports, level 2 = 3
    // 2024-03-09 21:30:00 UTC, 1 h 30 min.
    p.Feed(Eit(0x4E, 0x101, kTsid, kOnid, 0, 0, 0, 0, 0x4E,
               {{0x1234, kBase + 21 * 3600 + 30 * 60, 5400, latinName, Ascii("Short text"), extra}}));

    IEpgEventInfo* g = p.Guide();
    LONG services = 0, sid = 0;
    g->GetEpgServiceCount(&services);
    g->GetEpgServiceId(1, &sid);
    EXPECT_EQ(services, 1);
    EXPECT_EQ(sid, 0x101);
    ASSERT_EQ(TableCount(g, 0x101), 1);
    ASSERT_EQ(EventCount(g, 1, 0x101), 1);

    auto record = std::make_unique<EPGEventRecord>();
    // Filled with a pattern so that a field the call leaves unwritten shows up as 0x55 instead of
    // passing as zero.
    std::memset(record.get(), 0x55, sizeof *record);
    ASSERT_EQ(g->GetEvent(record.get(), 1, 1, 0x101), S_OK);
    EXPECT_EQ(record->year, 2024);
    EXPECT_EQ(record->month, 3);
    EXPECT_EQ(record->day, 9);
    // Times are BCD, so hour 21 reads as 0x21, while the date fields above are plain numbers. The
    // duration follows the same rule: 5400 seconds are 0x01, 0x30, 0x00.
    EXPECT_EQ(record->hour, 0x21);
    EXPECT_EQ(record->minute, 0x30);
    EXPECT_EQ(record->second, 0x00);
    EXPECT_EQ(record->durationHours, 0x01);
    EXPECT_EQ(record->durationMinutes, 0x30);
    EXPECT_EQ(record->durationSeconds, 0x00);
    EXPECT_EQ(record->eventId, 0x1234);
    EXPECT_EQ(record->serviceId, 0x101);
    EXPECT_EQ(record->tableId, 0x4E);
    EXPECT_EQ(record->content, 0x23);
    // These accented letters have the same byte values in ISO 8859-1 and Windows-1252, so they
    // come through unchanged.
    EXPECT_STREQ(record->name, "Tagesschau \xE9\xE8\xFC");
    EXPECT_STREQ(record->shortText, "Short text");
    EXPECT_STREQ(record->extendedText, "Part one, part two \xA3");
    // The text fields are NUL-filled, not left with old bytes.
    EXPECT_EQ(record->name[254], '\0');
    EXPECT_EQ(record->extendedText[5000], '\0');

    // The arguments are event, table and service. An event number past the end, an unknown service
    // and a number of 0 are all refused.
    EXPECT_EQ(g->GetEvent(record.get(), 2, 1, 0x101), E_INVALIDARG);
    EXPECT_EQ(g->GetEvent(record.get(), 1, 1, 0x999), E_INVALIDARG);
    EXPECT_EQ(g->GetEvent(record.get(), 0, 1, 0x101), E_INVALIDARG) << "events count from 1";
}

TEST(EventTables, AnEventInSeveralTablesIsListedOnceInStartOrder)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    FeedGuide(p, 0x101);
    ASSERT_EQ(TableCount(g, 0x101), 2);
    // Events 1 and 2 arrive in both tables but are listed under present/following only. That
    // leaves the schedule with event 3.
    EXPECT_EQ(EventCount(g, 1, 0x101), 2) << "present and following";
    EXPECT_EQ(EventCount(g, 2, 0x101), 1) << "only the schedule's own event";
    EPGEventRecord r{};
    g->GetEvent(&r, 1, 1, 0x101);
    EXPECT_STREQ(r.name, "Now");
    EXPECT_EQ(r.tableId, 0x4E);
    g->GetEvent(&r, 2, 1, 0x101);
    EXPECT_STREQ(r.name, "Next");
    g->GetEvent(&r, 1, 2, 0x101);
    EXPECT_STREQ(r.name, "Later");
    EXPECT_EQ(r.tableId, 0x50);

    // Time moves on: the present event leaves present/following and the schedule.
    p.Feed(Eit(0x4E, 0x101, kTsid, kOnid, 1, 0, 1, 1, 0x4E, {{2, kBase + 5400, 5400, Ascii("Next"), Ascii("now running")}}));
    // The version goes from 0 to 1, which marks the section as new content for a number already
    // held; it replaces the old section instead of counting as a repeat.
    p.Feed(Eit(0x4E, 0x101, kTsid, kOnid, 1, 1, 1, 1, 0x4E, {{3, kBase + 10800, 2700, Ascii("Later"), Ascii("Much later")}}));
    p.Feed(Eit(0x50, 0x101, kTsid, kOnid, 1, 0, 0, 0, 0x50,
               {{2, kBase + 5400, 5400, Ascii("Next"), Ascii("now running")},
                {3, kBase + 10800, 2700, Ascii("Later"), Ascii("Much later")}}));
    // Events 2 and 3 are now both in present/following, so the schedule has none of its own and
    // drops out of the count of tables, although its section is still being sent.
    ASSERT_EQ(TableCount(g, 0x101), 1);
    EXPECT_EQ(EventCount(g, 1, 0x101), 2);
    g->GetEvent(&r, 1, 1, 0x101);
    EXPECT_STREQ(r.name, "Next");
    EXPECT_STREQ(r.shortText, "now running");
}

TEST(EventTables, ServicesOfTheActualStreamComeFirst)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    // The same service id on another stream (EIT other) and on this one.
    p.Feed(Eit(0x4F, 0x101, 0x0999, kOnid, 0, 0, 0, 0, 0x4F, {{7, kBase, 600, Ascii("Other"), {}}}));
    // The other stream's section came first and 0x102 comes before 0x101, so order of arrival
    // cannot produce the expected list by chance.
    p.Feed(Eit(0x4E, 0x102, kTsid, kOnid, 0, 0, 0, 0, 0x4E, {{8, kBase, 600, Ascii("Mine 102"), {}}}));
    p.Feed(Eit(0x4E, 0x101, kTsid, kOnid, 0, 0, 0, 0, 0x4E, {{9, kBase, 600, Ascii("Mine 101"), {}}}));
    LONG n = 0;
    g->GetEpgServiceCount(&n);
    ASSERT_EQ(n, 3);
    // The actual stream's services come first, sorted by id, then the other stream's. The id 0x101
    // appears twice because a service is told apart by its stream as well.
    const LONG expected[] = {0x101, 0x102, 0x101};
    for (LONG i = 1; i <= 3; ++i) {
        LONG sid = 0;
        g->GetEpgServiceId(i, &sid);
        EXPECT_EQ(sid, expected[i - 1]) << "service " << i;
    }
    EPGEventRecord r{};
    g->GetEvent(&r, 1, 1, 0x101);
    EXPECT_STREQ(r.name, "Mine 101") << "a service id names the actual stream's service first";

    // Tuned elsewhere: the guide starts over.
    p.Feed(Eit(0x4E, 0x301, 0x0777, kOnid, 0, 0, 0, 0, 0x4E, {{1, kBase, 600, Ascii("New stream"), {}}}));
    // An actual-stream section with another stream id discards everything, including what was
    // known of other streams.
    g->GetEpgServiceCount(&n);
    EXPECT_EQ(n, 1);
}

TEST(EventTables, CollectionIsDoneAfterAFullCycleOfCompleteTables)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    // Long enough that only a complete cycle, and not the time-out, can signal the event in this
    // test.
    p.collector.Events().SetCollectTimeout(std::chrono::minutes(10));
    SiCompletion done = NewHandle();
    ASSERT_EQ(g->CollectEventInformation(platform::outside::kCollect, done), S_OK);

    FeedGuide(p, 0x101);
    FeedGuide(p, 0x102);
    EXPECT_FALSE(Signalled(done)) << "the carousel has not come round yet";
    // Repeating the first service is enough: its sections coming round again show that the cycle
    // has closed, so 0x102 need not be sent a second time.
    FeedGuide(p, 0x101);
    EXPECT_TRUE(Signalled(done));

    // A later request is answered at once from what is collected.
    SiCompletion again = NewHandle();
    g->CollectEventInformation(platform::outside::kCollect, again);
    EXPECT_TRUE(Signalled(again));
    // "Afresh" forgets and waits for a new cycle.
    SiCompletion afresh = NewHandle();
    // The guide is emptied at once, not when the new cycle is complete, as the count of 0 below
    // shows.
    g->CollectEventInformation(platform::outside::kCollectAfresh, afresh);
    EXPECT_FALSE(Signalled(afresh));
    LONG n = -1;
    g->GetEpgServiceCount(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(g->CollectEventInformation(7, NewHandle()), E_INVALIDARG);
    EXPECT_EQ(g->CollectEventInformation(platform::outside::kCollect, nullptr), E_POINTER);
}

TEST(EventTables, AnIncompleteCollectionEndsByTimeOut)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    p.collector.Events().SetCollectTimeout(std::chrono::milliseconds(200));
    // The schedule announces table 0x51, which never comes.
    for (int round = 0; round < 2; ++round)
        p.Feed(Eit(0x50, 0x101, kTsid, kOnid, 0, 0, 0, 0, 0x51, {{1, kBase, 600, Ascii("A"), {}}}));
    // The section has already been repeated, so the cycle looks closed, yet the collection stays
    // open because table 0x51 was announced and not received.
    EXPECT_FALSE(p.collector.Events().CollectionDone());
    SiCompletion done = NewHandle();
    g->CollectEventInformation(platform::outside::kCollect, done);
    // The 10 seconds are only an upper bound for slow machines; the time-out of 200 ms is what
    // ends the wait.
    EXPECT_TRUE(Signalled(done, 10000));
    EXPECT_EQ(EventCount(g, 1, 0x101), 1) << "what was collected is there";
}

TEST(EventTables, HandlesOutliveTheCallersReference)
{
    auto parser = std::make_unique<TestParser>();
    parser->collector.Events().SetCollectTimeout(std::chrono::milliseconds(50));
    SiCompletion done = NewHandle();
    // A weak reference watches the event without keeping it alive, so once done is reset only the
    // parser's own reference can stop it from expiring.
    std::weak_ptr<platform::Event> watch = done;
    parser->Guide()->CollectEventInformation(platform::outside::kCollect, done);
    done.reset();  // the caller gave up waiting
    EXPECT_FALSE(watch.expired()) << "the parser keeps the event until it signals it";
    // No time section is fed in this test, so this request is still open when the parser is
    // destroyed. The test keeps its own reference to look at the event afterwards.
    SiCompletion pending = NewHandle();
    parser->Guide()->CollectTimeAndDate(platform::outside::kCollect, pending);
    parser.reset();  // destroying the parser signals what is pending
    EXPECT_TRUE(Signalled(pending));
}

TEST(EventTables, AFullScheduleIsCollectedCompletely)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    p.collector.Events().SetCollectTimeout(std::chrono::minutes(10));
    // 8 days of 8 segments are 64 segments, which fill two tables, 0x50 and 0x51, for each
    // service.
    constexpr int kServices = 12;
    constexpr int kDays = 8;
    constexpr int kEventsPerSegment = 6;  // 30-minute events in 3-hour segments
    constexpr int kSegmentsPerTable = 32;  // four days per table
    auto feedCycle = [&] {
        for (int s = 0; s < kServices; ++s) {
            const auto sid = static_cast<std::uint16_t>(0x101 + s);
            for (int seg = 0; seg < kDays * 8; ++seg) {
                // Segment 40, for example, falls in table 1 (0x51) as its segment 8.
                const int table = seg / kSegmentsPerTable;
                const int segInTable = seg % kSegmentsPerTable;
                // Two sections per segment, three events each.
                for (int part = 0; part < 2; ++part) {
                    std::vector<EitEvent> events;
                    for (int k = 0; k < kEventsPerSegment / 2; ++k) {
                        // Numbers the events of a service from 0 in time order. Segment 40, part
                        // 1, k = 2 gives 40 * 6 + 3 + 2 = 245: event id 246, starting 245 * 1800 =
                        // 441000 seconds after kBase, or 02:30 on the sixth day.
                        const int index = seg * kEventsPerSegment + part * (kEventsPerSegment / 2) + k;
                        events.push_back({static_cast<std::uint16_t>(index + 1), kBase + index * 1800, 1800,
                                          Ascii("Event " + std::to_string(index)), Ascii("About event " + std::to_string(index))});
                    }
                    // Each segment owns eight section numbers but uses two: segment 8 of a table
                    // sends 64 and 65. The segment's last section number tells the parser that 66
                    // to 71 will not come, so these gaps must not hold up completion. The highest
                    // number sent is 31 * 8 + 1 = 249, which fits in eight bits.
                    const auto number = static_cast<std::uint8_t>(segInTable * 8 + part);
                    p.Feed(Eit(static_cast<std::uint8_t>(0x50 + table), sid, kTsid, kOnid, 0, number, 255,
                               static_cast<std::uint8_t>(segInTable * 8 + 1), 0x51, events));
                }
            }
        }
    };
    SiCompletion done = NewHandle();
    // Requested before anything is fed. The first cycle brings all sections, and the second shows
    // that they have come round.
    g->CollectEventInformation(platform::outside::kCollect, done);
    feedCycle();
    feedCycle();
    ASSERT_TRUE(Signalled(done));
    constexpr int kPerService = kDays * 8 * kEventsPerSegment;
    // 8 * 8 * 6 = 384 events for a service, and 12 * 384 = 4608 in all.
    EXPECT_EQ(p.collector.Events().TotalEvents(), static_cast<std::size_t>(kServices * kPerService));

    // Read one service back the way the guide does: every table, every event.
    ASSERT_EQ(TableCount(g, 0x105), 2);
    // Holds event ids, which rise with the start time because each is the index plus one. Strictly
    // rising ids therefore prove the order, within a table and across the step from one table to
    // the next, and rule out duplicates. The first id is 1, above the initial -1.
    std::int64_t previousStart = -1;
    int read = 0;
    EPGEventRecord r{};
    for (LONG t = 1; t <= TableCount(g, 0x105); ++t) {
        for (LONG e = 1; e <= EventCount(g, t, 0x105); ++e) {
            ASSERT_EQ(g->GetEvent(&r, e, t, 0x105), S_OK);
            EXPECT_GT(r.eventId, previousStart);
            previousStart = r.eventId;
            ++read;
        }
    }
    EXPECT_EQ(read, kPerService);
}

TEST(EventTables, BroadcastTimeComesFromTheNextTdt)
{
    TestParser p;
    IEpgEventInfo* g = p.Guide();
    platform::outside::StreamTimeRecord t{};
    EXPECT_EQ(g->GetStreamTime(&t), E_FAIL) << "no time before a TDT";
    SiCompletion done = NewHandle();
    g->CollectTimeAndDate(platform::outside::kCollect, done);
    // Asking does not produce a time by itself; the request stays open until a time section
    // arrives.
    EXPECT_FALSE(Signalled(done));
    p.Feed(Tdt(kBase + 21 * 3600 + 5 * 60 + 9));
    EXPECT_TRUE(Signalled(done));
    ASSERT_EQ(g->GetStreamTime(&t), S_OK);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 9);
    // BCD again: 21:05 reads as 0x21 and 0x05.
    EXPECT_EQ(t.hour, 0x21);
    EXPECT_EQ(t.minute, 0x05);
    // Not an exact match, because the clock may have run on since the section was fed.
    EXPECT_GE(t.second, 0x09);
    EXPECT_EQ(t.weekday, 6) << "a Saturday";

    // A fresh time answers at once.
    SiCompletion again = NewHandle();
    g->CollectTimeAndDate(platform::outside::kCollect, again);
    EXPECT_TRUE(Signalled(again));
    // An unknown request value is refused even though a time is at hand.
    EXPECT_EQ(g->CollectTimeAndDate(0, NewHandle()), E_INVALIDARG);
}
