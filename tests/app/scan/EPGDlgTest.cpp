// The programme guide: broadcast records (UTC dates, BCD times and durations) turned into local
// events, each with the UTC offset of its own date (checked against Python's zoneinfo), records
// that are not real left out, the sort and the event on air; the dialog's list, its description,
// and "Rec." with its refusals (overlap, a service the channel list does not hold) and the
// entry it writes to recsche.dat.
#include "app/dvb/ProgramGuide.h"
#include "app/scan/EPGDlg.h"
#include "app/scan/EPGEvents.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/harness/LocalTime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include <gtest/gtest.h>

// The largest single allocation made while `g_watchAllocations` is set: what reading the guide's
// file takes shows here.
namespace {
// Both variables are atomic because operator new can run on any thread while a test is watching.
// Relaxed order is enough, since the test wants only the largest value and no other data is
// published through it.
std::atomic<bool> g_watchAllocations{false};
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

// Replaces the global allocation function for the whole test program. The standard array and
// nothrow forms forward here by default, so a vector's buffer is counted too. Nothing in the body
// may allocate through new, or the function would call itself.
void* operator new(std::size_t size)
{
    if (g_watchAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads `seen` with the current maximum, so the loop ends once this
        // size is stored or another thread has stored one at least as large. With seen 100 and
        // size 300, a thread that stores 500 first makes seen 500, and 300 is then dropped.
        while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // has to return a usable pointer even for size zero. One byte is therefore asked for instead.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Has to be replaced together with operator new: memory that came from malloc must go back through
// free. A null pointer is fine, as free ignores it.
void operator delete(void* p) noexcept
{
    std::free(p);
}

// The sized form, which the compiler may call when it knows the object's size. It has to free in
// the same way as the plain form, and the size is not needed for that.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using namespace scantest;
using pravix::testing::ScopedTimeZone;
using pravix::testing::ZoneinfoEpoch;
using pravix::testing::ZoneinfoLocalTime;

constexpr const char* kBerlin = "Europe/Berlin";

// Packs a decimal number into two BCD digits, tens in the high four bits and units in the low
// four: 59 becomes 5 << 4 | 9, which is 0x59. It holds for 0 to 99; a larger value would spill
// beyond the byte.
int Bcd(int value)
{
    return (value / 10) << 4 | (value % 10);
}

// Takes the time and duration as ordinary decimal numbers and encodes them as BCD, while year,
// month and day are stored as they are. The texts are copied byte for byte, without conversion, so
// a caller writes accented letters as Windows-1252 escapes.
EPGEventRecord Broadcast(int year, int month, int day, int hour, int minute, int second, int dh, int dm, int ds,
                         const std::string& nameCp1252, const std::string& shortText = "", const std::string& extended = "")
{
    // The zero fill is also what terminates the texts, because the copies below bring no
    // terminator with them.
    EPGEventRecord r{};
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = Bcd(hour);
    r.minute = Bcd(minute);
    r.second = Bcd(second);
    r.durationHours = Bcd(dh);
    r.durationMinutes = Bcd(dm);
    r.durationSeconds = Bcd(ds);
    // Capped one byte short of the field, so the last byte stays zero and a text that is too long
    // is cut instead of running into the next field.
    std::memcpy(r.name, nameCp1252.data(), std::min(nameCp1252.size(), sizeof r.name - 1));
    std::memcpy(r.shortText, shortText.data(), std::min(shortText.size(), sizeof r.shortText - 1));
    std::memcpy(r.extendedText, extended.data(), std::min(extended.size(), sizeof r.extendedText - 1));
    return r;
}

// Writes the records back to back as raw struct bytes, so the file has the layout of
// EPGEventRecord in this build. Any extra bytes follow the last record as a tail.
void WriteProgramSchedule(const std::vector<EPGEventRecord>& records, std::size_t extraBytes = 0)
{
    std::vector<std::uint8_t> bytes(records.size() * sizeof(EPGEventRecord) + extraBytes, 0x41);
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), records.size() * sizeof(EPGEventRecord));
    // A failed ASSERT returns from this helper only, which is why the helper returns void. The
    // calling test carries on with the failure recorded.
    ASSERT_TRUE(platform::files::WriteAtomically(ProgramScheduleFile(), std::span<const std::uint8_t>(bytes)));
}

// The broadcast clock uses the same mix as an event: plain date fields and BCD time fields.
platform::outside::StreamTimeRecord TimeRecord(int year, int month, int day, int hour, int minute, int second)
{
    platform::outside::StreamTimeRecord t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = Bcd(hour);
    t.minute = Bcd(minute);
    t.second = Bcd(second);
    return t;
}

// Joins the two texts the guide shows into one string, such as "2005/03/27 23:30:00", so that a
// wrong date and a wrong time both show in one comparison.
std::string Local(const GuideEvent& e)
{
    return EventDateText(e) + " " + EventStartText(e);
}

}  // namespace

// ---- Events ---------------------------------------------------------------------------------------------

TEST(GuideEvents, BroadcastTimesBecomeLocalWithTheOffsetOfEachEventsOwnDate)
{
    ScopedTimeZone tz(kBerlin);
    // Daylight saving began on 2005-03-27 at 01:00 UTC: an event before it is an hour ahead of
    // UTC, one after it two hours, whatever the offset on the day the guide is read.
    const struct {
        // The same moment is written twice, once as a record and once as text, so that the
        // expected value comes from zoneinfo and not from the conversion under test.
        EPGEventRecord broadcast;
        const char* utc;
    } cases[] = {
        {Broadcast(2005, 3, 27, 0, 30, 0, 0, 30, 0, "Before"), "2005-03-27 00:30:00"},
        {Broadcast(2005, 3, 27, 21, 30, 0, 1, 30, 0, "After"), "2005-03-27 21:30:00"},
        {Broadcast(2005, 10, 30, 0, 59, 59, 0, 1, 0, "Summer"), "2005-10-30 00:59:59"},
        {Broadcast(2005, 10, 30, 1, 0, 0, 0, 1, 0, "Winter"), "2005-10-30 01:00:00"},
        {Broadcast(2024, 2, 29, 23, 15, 0, 23, 59, 59, "Leap day"), "2024-02-29 23:15:00"},
    };
    // The two October cases lie one second apart across the end of summer time. 00:59:59 UTC is
    // 02:59:59 at two hours ahead, and 01:00:00 UTC is 02:00:00 at one hour ahead, so the later
    // event shows the earlier clock time.
    for (const auto& c : cases) {
        const auto e = ToGuideEvent(c.broadcast);
        ASSERT_TRUE(e) << c.utc;
        const std::int64_t utc = ZoneinfoEpoch("UTC", c.utc);
        EXPECT_EQ(e->start, utc) << c.utc;
        EXPECT_EQ(Local(*e), [&] {
            std::string s = ZoneinfoLocalTime(kBerlin, utc);
            // Only the separators at positions 4 and 7 differ between zoneinfo's text and the
            // guide's: 2005-03-27 becomes 2005/03/27, and the time is compared unchanged.
            s[4] = s[7] = '/';
            return s;
        }()) << c.utc;
    }
    // 01:30:00 as BCD: shown as such and 90 minutes long.
    const auto e = ToGuideEvent(cases[1].broadcast);
    EXPECT_EQ(EventDurationText(*e), "01:30:00");
    // One hour and thirty minutes are 3600 + 1800 = 5400 seconds. Taking the BCD byte 0x30 as the
    // plain number 48 would give 6480.
    EXPECT_EQ(e->durationSeconds, 5400);
    EXPECT_EQ(Local(*e), "2005/03/27 23:30:00");
}

TEST(GuideEvents, RecordsWithoutARealStartOrDurationAreLeftOut)
{
    // Every case below starts from this valid record and spoils one value, so a rejection can be
    // put down to that value alone. The last assertions on the list show that the record itself is
    // accepted.
    const EPGEventRecord good = Broadcast(2024, 3, 1, 12, 0, 0, 0, 30, 0, "Good");
    struct Case {
        const char* what;
        EPGEventRecord r;
    };
    std::vector<Case> cases;
    // Each change is applied to a fresh copy, so the cases do not build on one another.
    auto with = [&](const char* what, auto change) {
        EPGEventRecord r = good;
        change(r);
        cases.push_back({what, r});
    };
    // The low digit is 10, which is no decimal digit, although a careless decoding would give 1 *
    // 10 + 10 = 20, a possible hour.
    with("hour digit above 9", [](EPGEventRecord& r) { r.hour = 0x1A; });
    // Both digits are decimal here, so this one has to fail on the range of the hour and not on
    // the encoding.
    with("hour 24", [](EPGEventRecord& r) { r.hour = 0x24; });
    with("minute 60", [](EPGEventRecord& r) { r.minute = 0x60; });
    // The low byte 0x59 would be a valid 59 seconds. The case therefore fails only if the whole
    // integer is checked before it is cut down to a byte.
    with("second beyond a byte", [](EPGEventRecord& r) { r.second = 0x159; });
    with("negative minute", [](EPGEventRecord& r) { r.minute = -1; });
    with("month 13", [](EPGEventRecord& r) { r.month = 13; });
    with("month 0", [](EPGEventRecord& r) { r.month = 0; });
    with("31 April", [](EPGEventRecord& r) { r.month = 4, r.day = 31; });
    // 2023 is not divisible by 4, so the date does not exist. The same day in 2024 is accepted in
    // the test above.
    with("29 February of a common year", [](EPGEventRecord& r) { r.month = 2, r.day = 29, r.year = 2023; });
    with("year far out", [](EPGEventRecord& r) { r.year = 99999; });
    with("duration minutes 0x7F", [](EPGEventRecord& r) { r.durationMinutes = 0x7F; });
    with("duration seconds 60", [](EPGEventRecord& r) { r.durationSeconds = 0x60; });
    with("duration hours not BCD", [](EPGEventRecord& r) { r.durationHours = 0xFF; });
    for (const Case& c : cases)
        EXPECT_FALSE(ToGuideEvent(c.r)) << c.what;

    std::vector<EPGEventRecord> records;
    for (const Case& c : cases)
        records.push_back(c.r);
    // The valid record goes in last, so the single result also shows that rejected records are
    // skipped and do not end the reading.
    records.push_back(good);
    const auto events = GuideEventsFrom(records);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(EventName(events[0]), "Good");

    // Texts without a terminator end at their field's end.
    EPGEventRecord unterminated = good;
    // Every byte of the field is filled, so a reader that looks for a terminator would run on into
    // the neighbouring fields.
    std::memset(unterminated.name, 'N', sizeof unterminated.name);
    std::memset(unterminated.shortText, 'S', sizeof unterminated.shortText);
    std::memset(unterminated.extendedText, 'X', sizeof unterminated.extendedText);
    const auto e = ToGuideEvent(unterminated);
    ASSERT_TRUE(e);
    // One character fewer than the field holds: the last byte is given up so that the stored text
    // has an end.
    EXPECT_EQ(EventName(*e), std::string(sizeof e->record.name - 1, 'N'));
    EXPECT_EQ(EventDescription(*e),
              std::string(sizeof e->record.shortText - 1, 'S') + "\r\n" + std::string(sizeof e->record.extendedText - 1, 'X'));
}

TEST(GuideEvents, SortedByStartWithEqualStartsInTheParsersOrderAndTheEventOnAir)
{
    ScopedTimeZone tz("UTC");
    const std::vector<EPGEventRecord> records{
        Broadcast(2024, 3, 1, 14, 0, 0, 1, 0, 0, "Third"),
        Broadcast(2024, 3, 1, 12, 0, 0, 1, 0, 0, "First A"),
        Broadcast(2024, 3, 1, 13, 0, 0, 0, 30, 0, "Second"),
        Broadcast(2024, 3, 1, 12, 0, 0, 0, 45, 0, "First B"),
    };
    // The input is deliberately out of order, and the two events starting at 12:00 differ in
    // duration: 60 minutes for A, which comes first, and 45 for B. Sorting by duration or by end
    // as a second key would put B first.
    const auto events = GuideEventsFrom(records);
    std::vector<std::string> names;
    for (const auto& e : events)
        names.push_back(EventName(e));
    EXPECT_EQ(names, (std::vector<std::string>{"First A", "First B", "Second", "Third"}));

    const auto at = [](const char* t) { return std::optional<std::int64_t>(ZoneinfoEpoch("UTC", t)); };
    // At 12:30 both A (12:00 to 13:00) and B (12:00 to 12:45) are running, at indices 0 and 1, and
    // the higher index wins.
    EXPECT_EQ(OnAirEvent(events, at("2024-03-01 12:30:00")), 1) << "the last of the events on air";
    // B ended at 12:45, so only A at index 0 still covers this moment.
    EXPECT_EQ(OnAirEvent(events, at("2024-03-01 12:50:00")), 0);
    EXPECT_EQ(OnAirEvent(events, at("2024-03-01 14:30:00")), 3);
    // "Second" runs from 13:00 for 30 minutes and "Third" starts at 14:00. A start counts as on
    // air and an end does not, so 13:30 falls into the gap.
    EXPECT_EQ(OnAirEvent(events, at("2024-03-01 13:30:00")), 0) << "an end is no longer on air: none is, the first";
    EXPECT_EQ(OnAirEvent(events, at("2024-03-01 18:00:00")), 0) << "none on air: the first";
    EXPECT_EQ(OnAirEvent(events, std::nullopt), 0) << "no broadcast time: the first";
    // An empty list has no first event to fall back on, so callers must check for -1 before they
    // use the result as an index.
    EXPECT_EQ(OnAirEvent({}, std::nullopt), -1);
}

TEST(GuideEvents, TheFileIsReadInWholeRecords)
{
    const std::vector<EPGEventRecord> records{Broadcast(2024, 3, 1, 12, 0, 0, 1, 0, 0, "A"),
                                              Broadcast(2024, 3, 1, 13, 0, 0, 1, 0, 0, "B")};
    std::vector<std::uint8_t> bytes(records.size() * sizeof(EPGEventRecord) + 100, 0);
    std::memcpy(bytes.data(), records.data(), records.size() * sizeof(EPGEventRecord));
    EXPECT_EQ(ParseProgramSchedule(bytes, 10).size(), 2u) << "a short tail is no record";
    // The second argument caps the number of records: two whole ones are there, but only one is
    // returned.
    EXPECT_EQ(ParseProgramSchedule(bytes, 1).size(), 1u);
    EXPECT_TRUE(ParseProgramSchedule(std::span<const std::uint8_t>(bytes.data(), 6311), 10).empty());
}

// ---- The dialog -----------------------------------------------------------------------------------------

class GuideDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ui::testing::ResetScripts();
        // Both services share one frequency and differ in their ids and names. The second is made
        // the current one, so code that simply took the first entry of the list would be noticed.
        main_.m_DVBChannelArray = {Record("Pravix One", 474000, 0x101, 0x201, {0x280}, 1),
                                   Record("Pravix Two", 474000, 0x102, 0x202, {0x290}, 1)};
        main_.m_nCurTsid = 1;
        main_.m_nCurSid = 0x102;
        main_.m_strCurrentName = "Pravix Two";
        main_.m_nDvbSystem = DVB_Terrestrial;
        // The schedule list is global and outlives a test. An entry left over from an earlier case
        // could overlap the next one's event, so both the list and its file start out empty.
        g_ScheduleList.RemoveAll();
        ASSERT_EQ(g_ScheduleList.Save(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);
    }
    // The guide with the events it captures and the broadcast time it reads given by the case.
    void Prepare(CEPGDlg& dialog, const std::vector<EPGEventRecord>& events, std::optional<platform::outside::StreamTimeRecord> time)
    {
        // Stands in for the capture: it notes which service was asked for, writes the file the
        // dialog then reads and reports whether there was anything. The events are captured by
        // value because the call comes long after Prepare has returned, and `this` requires the
        // fixture to outlive the dialog.
        dialog.m_SaveEventSchedule = [this, events](int serviceId) {
            askedService_ = serviceId;
            WriteProgramSchedule(events);
            return events.empty() ? 0 : 1;
        };
        // A result of 0 means that there is no broadcast time, and `out` is then left untouched,
        // so the caller must look at the result first.
        dialog.m_GetStreamTime = [time](platform::outside::StreamTimeRecord* out) {
            if (!time)
                return 0;
            *out = *time;
            return 1;
        };
    }
    static std::vector<std::uint8_t> ScheduleFileBytes()
    {
        // A file that cannot be read counts as empty, so the comparisons before and after need no
        // separate error path.
        return platform::files::ReadAll(platform::paths::CurrentDirectory() / kScheduleFileName).value_or(std::vector<std::uint8_t>{});
    }

    CTVApplicationDlg main_;
    // Starts at a value that is no service id, so a handler that was never called cannot pass for
    // one that was.
    int askedService_ = -1;
};

TEST_F(GuideDialog, UpdateListsTheServicesEventsAndMarksTheOneOnAir)
{
    ScopedTimeZone tz(kBerlin);
    CEPGDlg dialog(&main_);
    Prepare(dialog,
            {Broadcast(2024, 3, 1, 13, 0, 0, 0, 30, 0, "Kultur \xE0 la carte", "Kurz", "Lang"),
             Broadcast(2024, 3, 1, 12, 0, 0, 1, 0, 0, "Mittag", "Nachrichten", "Ausf\xFChrlich")},
            TimeRecord(2024, 3, 1, 12, 40, 0));
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(IDC_EPG_SERVICE_NAME), "Pravix Two");
        EXPECT_EQ(dialog.m_EventList.GetItemCount(), 0) << "empty until Update";
        Press(dialog, IDC_EPG_UPDATE);
        // The id comes from the main dialog's current service, not from the position in the
        // channel list.
        EXPECT_EQ(askedService_, 0x102);
        EXPECT_EQ(Column(dialog.m_EventList, 0), (std::vector<std::string>{"2024/03/01", "2024/03/01"}));
        // On 1 March Berlin is one hour ahead of UTC, so 12:00 and 13:00 become 13:00 and 14:00.
        // The records were given the other way round, so the order shows the sort as well.
        EXPECT_EQ(Column(dialog.m_EventList, 1), (std::vector<std::string>{"13:00:00", "14:00:00"}));
        EXPECT_EQ(Column(dialog.m_EventList, 2), (std::vector<std::string>{"01:00:00", "00:30:00"}));
        // The byte 0xE0 is à in Windows-1252. The list holds it converted to the encoding of this
        // source's literals.
        EXPECT_EQ(Column(dialog.m_EventList, 3), (std::vector<std::string>{"Mittag", "Kultur à la carte"}));
        EXPECT_EQ(dialog.m_EventList.GetNextItem(-1, LVNI_SELECTED), 0) << "on air at 12:40 UTC";
        EXPECT_EQ(dialog.GetDlgItemText(IDC_EPG_DESCRIPTION), "Nachrichten");
        // Selecting another row has to replace the description without a new Update.
        ClickCell(dialog.m_EventList, 1, 3);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_EPG_DESCRIPTION), "Kurz\r\nLang");
        EXPECT_TRUE(dialog.GetDlgItem(IDC_EPG_REC)->IsWindowEnabled());
        Press(dialog, IDCANCEL);
    });

    // Nothing captured: an empty list.
    CEPGDlg empty(&main_);
    Prepare(empty, {}, std::nullopt);
    RunModal(empty, [&] {
        EXPECT_EQ(empty.UpdateEvents(), 0);
        EXPECT_EQ(empty.m_EventList.GetItemCount(), 0);
        Press(empty, IDCANCEL);
    });
}

TEST_F(GuideDialog, RecAddsAOneTimeEntryOfTheEventToTheCommittedList)
{
    ScopedTimeZone tz(kBerlin);
    // A name from the broadcast, as its bytes: kept as it is in the record.
    const std::string name = "../Cr\xE8me & Co?";
    CEPGDlg dialog(&main_);
    Prepare(dialog, {Broadcast(2024, 7, 10, 18, 5, 0, 1, 30, 0, name)}, std::nullopt);
    RunModal(dialog, [&] {
        Press(dialog, IDC_EPG_UPDATE);
        ClickCell(dialog.m_EventList, 0, 3);
        Press(dialog, IDC_EPG_REC);
        EXPECT_TRUE(dialog.IsWindowVisible()) << "the guide stays open";
        Press(dialog, IDOK);
    });
    ASSERT_EQ(g_ScheduleList.GetSize(), 1);
    // A second list is loaded from the file, so the checks below look at what was written and not
    // at the entry still held in memory.
    CScheduleList onDisk;
    ASSERT_EQ(onDisk.Load(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);
    ASSERT_EQ(onDisk.GetSize(), 1);
    const ScheduleRecord& r = onDisk.GetAt(0);
    EXPECT_EQ(r.startTime, ZoneinfoEpoch("UTC", "2024-07-10 18:05:00"));
    // The event's 5400 seconds become 90, as an entry counts its duration in minutes.
    EXPECT_EQ(r.durationMinutes, 90);
    EXPECT_EQ(r.status, kScheduleReady);
    EXPECT_EQ(r.weekdayMask, 0);
    EXPECT_EQ(r.sourceType, kScheduleSourceDvbT);
    // 18:05 UTC is 20:05 in Berlin in July. The suffix is year, month, day, hour and minute
    // without separators or seconds, so 202407102005 follows the name directly.
    EXPECT_EQ(std::string(r.fileName), name + "202407102005") << "the local start, CEST";
    EXPECT_EQ(r.dvbChannel.ServiceName(), "Pravix Two");
    EXPECT_EQ(r.dvbChannel.serviceId, 0x102);
}

TEST_F(GuideDialog, RecRefusesAnOverlapAndAServiceTheChannelListDoesNotHold)
{
    ScopedTimeZone tz(kBerlin);
    ScheduleRecord existing;
    // The entry's start is a 32-bit field, so the 64-bit epoch has to be narrowed. This date fits.
    existing.startTime = static_cast<std::int32_t>(ZoneinfoEpoch("UTC", "2024-07-10 19:00:00"));
    existing.durationMinutes = 60;
    existing.SetFileName("kept");
    g_ScheduleList.Add(existing);
    ASSERT_EQ(g_ScheduleList.SaveToFile(), S_OK);
    // Taken after the save, so the comparison at the end covers the existing entry too and would
    // notice a rewritten or emptied file.
    const auto before = ScheduleFileBytes();

    CEPGDlg dialog(&main_);
    // Runs from 18:30 to 19:30 UTC and so shares the half hour from 19:00 with the existing entry.
    Prepare(dialog, {Broadcast(2024, 7, 10, 18, 30, 0, 1, 0, 0, "Overlapping")}, std::nullopt);
    platform::ui::testing::ClearMessageBoxLog();
    HWND guide = nullptr;
    RunModal(dialog, [&] {
        // The handle is read while the dialog is open, because the box's owner is compared only
        // after the dialog has closed.
        guide = dialog.m_hWnd;
        Press(dialog, IDC_EPG_UPDATE);
        ClickCell(dialog.m_EventList, 0, 3);
        Press(dialog, IDC_EPG_REC);
        // The service being watched is not in the channel list.
        main_.m_strCurrentName = "Pravix Two (renamed)";
        // The selected event still overlaps the existing entry, yet the box expected now is the
        // one about the channel list. The service is therefore looked up before the overlap is
        // tested, and one press shows one box.
        Press(dialog, IDC_EPG_REC);
        Press(dialog, IDCANCEL);
    });
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "The schedules are mutually exclusive!!!");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, guide);
    EXPECT_EQ(boxes[1].text, "The service being watched is not in the channel list, so its events cannot be scheduled.");
    EXPECT_EQ(g_ScheduleList.GetSize(), 1);
    EXPECT_EQ(ScheduleFileBytes(), before);
}

// The guide's file is read by its size: two events take two events' room, not the room of the
// most the graph ever writes.
TEST_F(GuideDialog, UpdateReadsTheFileByItsSize)
{
    ScopedTimeZone tz(kBerlin);
    CEPGDlg dialog(&main_);
    Prepare(dialog, {Broadcast(2024, 3, 1, 12, 0, 0, 1, 0, 0, "A"), Broadcast(2024, 3, 1, 13, 0, 0, 1, 0, 0, "B")},
            std::nullopt);
    constexpr std::size_t kFarMoreThanTwoEvents = 64 * sizeof(EPGEventRecord);
    RunModal(dialog, [&] {
        g_largestAllocation = 0;
        g_watchAllocations = true;
        const int listed = dialog.UpdateEvents();
        g_watchAllocations = false;
        // The result is a flag and not a count: it is 1 with two events listed, and 0 when nothing
        // was captured.
        EXPECT_EQ(listed, 1);
        EXPECT_EQ(dialog.m_EventList.GetItemCount(), 2);
        EXPECT_LT(g_largestAllocation.load(), kFarMoreThanTwoEvents);
        Press(dialog, IDCANCEL);
    });
}

// An entry holds its start as a 32-bit count of seconds: an event after 2038-01-19 03:14:07 UTC
// is refused with a box, and nothing is added or written. The last second that fits is taken.
TEST_F(GuideDialog, RecRefusesAnEventAnEntryCannotHold)
{
    ScopedTimeZone tz(kBerlin);
    const auto before = ScheduleFileBytes();
    CEPGDlg dialog(&main_);
    // 03:14:07 is second 2147483647, the largest signed 32-bit value, and 03:14:08 is one more.
    // The records are given latest first, so after the sort "Just" is row 0 and "Too late" is row
    // 1.
    Prepare(dialog, {Broadcast(2038, 1, 19, 3, 14, 8, 0, 30, 0, "Too late"), Broadcast(2038, 1, 19, 3, 14, 7, 0, 1, 0, "Just")},
            std::nullopt);
    platform::ui::testing::ClearMessageBoxLog();
    RunModal(dialog, [&] {
        Press(dialog, IDC_EPG_UPDATE);
        ASSERT_EQ(Column(dialog.m_EventList, 3), (std::vector<std::string>{"Just", "Too late"}));
        ClickCell(dialog.m_EventList, 1, 3);
        Press(dialog, IDC_EPG_REC);
        EXPECT_EQ(g_ScheduleList.GetSize(), 0);
        EXPECT_EQ(ScheduleFileBytes(), before);
        ClickCell(dialog.m_EventList, 0, 3);
        Press(dialog, IDC_EPG_REC);
        Press(dialog, IDCANCEL);
    });
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A scheduled recording can start only between 1901/12/13 20:45:52 and 2038/01/19 03:14:07 "
                             "UTC, so this event cannot be scheduled.");
    EXPECT_EQ(boxes[0].caption, "Error");
    ASSERT_EQ(g_ScheduleList.GetSize(), 1);
    // Only the start has to fit: this event lasts a minute and so ends after the limit, yet it is
    // accepted.
    EXPECT_EQ(g_ScheduleList.GetAt(0).startTime, INT32_MAX);
}

// The refusals are panel texts: a translation in PanelData.ini is what the box says.
TEST_F(GuideDialog, TheRefusalsSpeakThePanelsLanguage)
{
    const fs::path ini = pravix::testing::TempDir("ini") / "PanelData.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed over. The escapes are the UTF-8 bytes of ä.
    std::ofstream(ini) << "[PANEL_STRING]\nIDS_EPG_SERVICE_NOT_LISTED_ERRORMSG=Nicht in der Senderliste\n"
                          "IDS_EPG_START_RANGE_ERRORMSG=Zu sp\xC3\xA4t\nIDS_ERROR=Fehler\n";
    // The path applies to the whole process, so the old one is kept and put back before the
    // assertions. A failing ASSERT then cannot leave the translation in place for later tests.
    const fs::path previous = PanelTextPath();
    SetPanelTextPath(ini);
    ScopedTimeZone tz(kBerlin);
    CEPGDlg dialog(&main_);
    Prepare(dialog, {Broadcast(2024, 7, 10, 18, 30, 0, 1, 0, 0, "Event"), Broadcast(2040, 1, 1, 0, 0, 0, 1, 0, 0, "Later")},
            std::nullopt);
    platform::ui::testing::ClearMessageBoxLog();
    RunModal(dialog, [&] {
        Press(dialog, IDC_EPG_UPDATE);
        // Row 1 is the event of 2040. The service is still listed at this point, so only the start
        // can be the reason for the refusal.
        ClickCell(dialog.m_EventList, 1, 3);
        Press(dialog, IDC_EPG_REC);
        // From here on the service is unknown, and row 0 has a start that fits and nothing to
        // overlap, which leaves the channel list as the only reason.
        main_.m_strCurrentName = "Pravix Two (renamed)";
        ClickCell(dialog.m_EventList, 0, 3);
        Press(dialog, IDC_EPG_REC);
        Press(dialog, IDCANCEL);
    });
    SetPanelTextPath(previous);
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Zu sp\xC3\xA4t");
    EXPECT_EQ(boxes[1].text, "Nicht in der Senderliste");
    EXPECT_EQ(boxes[1].caption, "Fehler");
    EXPECT_EQ(g_ScheduleList.GetSize(), 0);
}

TEST_F(GuideDialog, OnABoardWithBothTunersTheEntryRecordsFromTheSystemWatched)
{
    // Another global that outlives the test. It is set back at the end so that later cases see a
    // board with one tuner again.
    g_bDualDvbBoard = true;
    for (DVBSystemType system : {DVB_Terrestrial, DVB_Satellite}) {
        // Both passes schedule the same event, so the entry of the first pass would make the
        // second one fail as an overlap.
        g_ScheduleList.RemoveAll();
        main_.m_nDvbSystem = system;
        CEPGDlg dialog(&main_);
        Prepare(dialog, {Broadcast(2024, 7, 10, 18, 5, 0, 0, 30, 0, "Event")}, std::nullopt);
        RunModal(dialog, [&] {
            Press(dialog, IDC_EPG_UPDATE);
            ClickCell(dialog.m_EventList, 0, 0);
            Press(dialog, IDC_EPG_REC);
            Press(dialog, IDCANCEL);
        });
        ASSERT_EQ(g_ScheduleList.GetSize(), 1);
        EXPECT_EQ(g_ScheduleList.GetAt(0).sourceType, system == DVB_Satellite ? kScheduleSourceDvbS : kScheduleSourceDvbT);
    }
    g_bDualDvbBoard = false;
}
