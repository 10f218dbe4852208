// The schedule list and recsche.dat: the byte layout read back by an independent reader, damaged
// and truncated files, the replacement of the file, the weekly re-dating across daylight-saving
// changes (local times checked against Python's zoneinfo), the next-entry search and the overlap
// test, also for weekly occurrences that run past midnight.
#include "app/scan/ScheduleList.h"
#include "platform/core/Files.h"
#include "tests/harness/LocalTime.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using pravix::testing::ScopedTimeZone;
using pravix::testing::ZoneinfoEpoch;
using pravix::testing::ZoneinfoEpochs;
using pravix::testing::ZoneinfoLocalTime;

// The zone for most tests here. It has daylight-saving changes, so an offset taken from the wrong
// date shows up as a wrong hour.
constexpr const char* kBerlin = "Europe/Berlin";
// Weekday n is bit n, with Sunday as 1 and Saturday as 7. Bit 0 is not used for a day, and Friday,
// written as 1 << 6 below, has no name here.
constexpr int kSunday = 1 << 1;
constexpr int kMonday = 1 << 2;
constexpr int kTuesday = 1 << 3;
constexpr int kWednesday = 1 << 4;
constexpr int kSaturday = 1 << 7;

// Builds an entry from just the fields that the timing rules look at. With the defaults it is a
// one-time entry that is ready to run.
ScheduleRecord Entry(std::int64_t start, int minutes, int weekdayMask = 0, int status = kScheduleReady)
{
    ScheduleRecord r;
    // Starts are computed in 64 bits but stored in the record as 32 bits, so the narrowing is
    // explicit.
    r.startTime = static_cast<std::int32_t>(start);
    r.durationMinutes = minutes;
    r.weekdayMask = weekdayMask;
    r.status = status;
    return r;
}

// Writes the bytes as given, without going through the list, which is how the tests plant damaged
// files.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file)
{
    // An unreadable file gives an empty vector, so a comparison with the expected bytes fails
    // instead of throwing.
    return platform::files::ReadAll(file).value_or(std::vector<std::uint8_t>{});
}

// Reads recsche.dat with Python's struct module, a second reader that shares nothing with ours.
nlohmann::json ReadWithPython(const fs::path& file)
{
    // The offsets are written out by hand and not taken from the C++ structure, so a shifted
    // member shows up as a wrong value. The header is 12 bytes and each record 1828. The "<" in
    // the formats means little-endian without padding. The FM part closes the record: 1564 + 256 +
    // 8 = 1828.
    const std::string script = R"(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
version, count, size = struct.unpack_from('<3i', data, 0)
records = []
for i in range(count):
    off = 12 + i * 1828
    start, minutes = struct.unpack_from('<2i', data, off)
    status, mask = struct.unpack_from('<2i', data, off + 12)
    name = data[off+224:off+352].split(b'\0')[0].decode('cp1252')
    source, = struct.unpack_from('<i', data, off + 352)
    analog_number, = struct.unpack_from('<i', data, off + 356 + 4)
    analog_name = data[off+356+8:off+356+40].split(b'\0')[0].decode('cp1252')
    country, input_type, standard = struct.unpack_from('<3i', data, off + 436)
    service = data[off+448+50:off+448+100].split(b'\0')[0].decode('cp1252')
    sid, = struct.unpack_from('<i', data, off + 448 + 104)
    freq, = struct.unpack_from('<i', data, off + 448 + 1004)
    fm_name = data[off+1564:off+1564+256].split(b'\0')[0].decode('cp1252')
    fm_freq, fm_index = struct.unpack_from('<Ii', data, off + 1564 + 256)
    records.append(dict(start=start, minutes=minutes, status=status, mask=mask, name=name, source=source,
                        analogNumber=analog_number, analogName=analog_name, country=country, input=input_type,
                        standard=standard, service=service, sid=sid, freq=freq, fmName=fm_name, fmFreq=fm_freq,
                        fmIndex=fm_index))
print(json.dumps(dict(version=version, count=count, size=size, length=len(data), records=records)))
)";
    const auto r = pravix::testing::RunTool("python3", {"-c", script, file.string()});
    // Reports what Python wrote to its error stream, so a script that failed on the file can be
    // told from wrong values.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Parsing empty text would throw, so a failed run is turned into an empty object.
    return nlohmann::json::parse(r.out.empty() ? "{}" : r.out);
}

}  // namespace

// ---- The file ---------------------------------------------------------------------------------------------

TEST(ScheduleFile, LayoutReadByAnIndependentReaderAndReadBackByteForByte)
{
    CScheduleList list;
    // One entry per kind of source follows, with different values throughout, so that a field read
    // from the wrong record or offset cannot match by chance.
    ScheduleRecord dvb = Entry(1709316000, 90);
    // The accented letters take one byte in Windows-1252 and two in UTF-8. Python decodes the
    // names as cp1252, so a name stored as UTF-8 would come back garbled.
    dvb.SetFileName("Crème brûlée");
    dvb.sourceType = 0;
    dvb.dvbChannel.SetServiceName("Pravix Café");
    dvb.dvbChannel.serviceId = 0x101;
    dvb.dvbChannel.frequencyKHz = 474000;
    list.Add(dvb);
    ScheduleRecord analog = Entry(1709402400, 30, kMonday | kWednesday, kScheduleCancel);
    analog.SetFileName("Serie");
    analog.sourceType = 1;
    analog.analogChannel.channelNumber = 21;
    analog.analogChannel.SetChannelName("ARD Süd");
    analog.countryCode = 80;
    analog.inputType = 1;
    analog.tvStandard = 0x10;
    list.Add(analog);
    ScheduleRecord fm = Entry(1709488800, 60, 0, kScheduleFinish);
    fm.SetFileName("Jazz");
    fm.sourceType = 2;
    fm.fmStation.SetName("Radio Ö");
    fm.fmStation.frequencyHz = 99'300'000;
    fm.fmStation.index = 4;
    list.Add(fm);

    const fs::path file = pravix::testing::TempDir() / kScheduleFileName;
    ASSERT_EQ(list.Save(file), S_OK);
    // Save keeps the path, which SaveToFile later uses.
    EXPECT_EQ(list.Path(), file);

    const auto py = ReadWithPython(file);
    EXPECT_EQ(py["version"], 17);
    EXPECT_EQ(py["count"], 3);
    EXPECT_EQ(py["size"], 1828);
    // The length is 12 + 5484 = 5496 bytes, so nothing follows the last record.
    EXPECT_EQ(py["length"], 12 + 3 * 1828);
    ASSERT_EQ(py["records"].size(), 3u);
    const auto& r0 = py["records"][0];
    EXPECT_EQ(r0["start"], 1709316000);
    EXPECT_EQ(r0["minutes"], 90);
    EXPECT_EQ(r0["name"], "Crème brûlée");
    EXPECT_EQ(r0["service"], "Pravix Café");
    EXPECT_EQ(r0["sid"], 0x101);
    EXPECT_EQ(r0["freq"], 474000);
    const auto& r1 = py["records"][1];
    EXPECT_EQ(r1["status"], kScheduleCancel);
    EXPECT_EQ(r1["mask"], kMonday | kWednesday);
    EXPECT_EQ(r1["source"], 1);
    EXPECT_EQ(r1["analogNumber"], 21);
    EXPECT_EQ(r1["analogName"], "ARD Süd");
    EXPECT_EQ(r1["country"], 80);
    EXPECT_EQ(r1["input"], 1);
    EXPECT_EQ(r1["standard"], 0x10);
    const auto& r2 = py["records"][2];
    EXPECT_EQ(r2["status"], kScheduleFinish);
    EXPECT_EQ(r2["fmName"], "Radio Ö");
    EXPECT_EQ(r2["fmFreq"], 99'300'000u);
    EXPECT_EQ(r2["fmIndex"], 4);

    // Read back, every byte of every record is kept (the reserved stretches included).
    std::vector<std::uint8_t> bytes = ReadBytes(file);
    // Offset 12 skips the header, and byte 20 of the record lies just behind the weekday mask. A
    // writer that rebuilt the record from its known fields would lose this value.
    bytes[12 + 20] = 0x5A;  // a reserved byte of record 0 that a writer of another version set
    WriteBytes(file, bytes);
    CScheduleList back;
    ASSERT_EQ(back.Load(file), S_OK);
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back.GetAt(0).FileName(), "Crème brûlée");
    // Goes back to the same file, because Load has remembered its path.
    ASSERT_EQ(back.SaveToFile(), S_OK);
    EXPECT_EQ(ReadBytes(file), bytes);
}

TEST(ScheduleFile, DamagedFilesGiveWhatIsSoundAndNeverReadPastTheEnd)
{
    const fs::path dir = pravix::testing::TempDir();
    // Different starts and durations, so the comparison further down also notices records that
    // were swapped or repeated.
    const std::vector<ScheduleRecord> three{Entry(100, 1), Entry(200, 2), Entry(300, 3)};
    const std::vector<std::uint8_t> whole = SerializeScheduleFile(three);
    // Cuts the sound file to the given length and then overwrites the version at offset 0 and the
    // count at offset 4. With fewer than 12 bytes the header is left as it is, since patching it
    // would write past the end of the vector.
    auto withHeader = [&](std::int32_t version, std::int32_t count, std::size_t keepBytes) {
        std::vector<std::uint8_t> b(whole.begin(), whole.begin() + std::ptrdiff_t(std::min(keepBytes, whole.size())));
        if (b.size() >= 12) {
            std::memcpy(b.data(), &version, 4);
            std::memcpy(b.data() + 4, &count, 4);
        }
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        HRESULT result;
        int entries;
    };
    // S_FALSE means that count and data disagree, and the list then holds the whole records both
    // can vouch for. One byte short leaves 5495 - 12 = 5483 bytes, which is two records of 1828
    // and a remainder that is dropped. A count lower than the data also gives S_FALSE, while an
    // empty file is an empty list and gives S_OK.
    const Case cases[] = {
        {"whole", whole, S_OK, 3},
        {"any version word: the count decides", withHeader(99, 3, whole.size()), S_OK, 3},
        {"fewer than the file holds", withHeader(17, 2, whole.size()), S_FALSE, 2},
        {"empty file", {}, S_OK, 0},
        {"header only, count 0", withHeader(17, 0, 12), S_OK, 0},
        {"half a header", withHeader(17, 3, 7), S_FALSE, 0},
        {"count beyond the data", withHeader(17, 1000000, whole.size()), S_FALSE, 3},
        {"last record cut short", withHeader(17, 3, whole.size() - 1), S_FALSE, 2},
        {"negative count", withHeader(17, -5, whole.size()), S_FALSE, 0},
        {"count with the top bit set", withHeader(17, INT32_MIN, whole.size()), S_FALSE, 0},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / kScheduleFileName;
        WriteBytes(file, c.bytes);
        CScheduleList list;
        EXPECT_EQ(list.Load(file), c.result) << c.what;
        // An assertion, because the loop below reads that many entries from the list.
        ASSERT_EQ(list.GetSize(), c.entries) << c.what;
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(std::memcmp(&list.GetAt(i), &three[std::size_t(i)], sizeof(ScheduleRecord)), 0) << c.what;
        // What is saved again is a whole, sound file of what was read.
        ASSERT_EQ(list.SaveToFile(), S_OK) << c.what;
        EXPECT_EQ(ParseScheduleFile(ReadBytes(file)).records.size(), std::size_t(c.entries)) << c.what;
        EXPECT_FALSE(ParseScheduleFile(ReadBytes(file)).damaged) << c.what;
    }

    // A file that cannot be read leaves the list as it was and forgets the path.
    CScheduleList list;
    // Gives the list a path first, so that the checks below can show that a failed Load takes it
    // away.
    ASSERT_EQ(list.Save(dir / "kept.dat"), S_OK);
    list.Add(Entry(1, 1));
    EXPECT_EQ(list.Load(dir / "missing.dat"), E_FAIL);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_TRUE(list.Path().empty());
    // With the path gone, SaveToFile fails and does not write the list over kept.dat, the file it
    // belonged to before.
    EXPECT_EQ(list.SaveToFile(), E_FAIL);
}

TEST(ScheduleFile, SavingReplacesTheFileInsteadOfTruncatingIt)
{
    const fs::path file = pravix::testing::TempDir() / kScheduleFileName;
    CScheduleList list;
    list.Add(Entry(100, 10));
    ASSERT_EQ(list.Save(file), S_OK);
    // A reader that opened the old file keeps reading the whole old file.
    std::ifstream reader(file, std::ios::binary);
    // The reader is open while the file is saved again. Had the save truncated the file in place,
    // the reader would see the new content or a part of it.
    list.Add(Entry(200, 20));
    list.Add(Entry(300, 30));
    ASSERT_EQ(list.SaveToFile(), S_OK);
    // The extra parentheses around the first argument keep the compiler from taking the line for a
    // function declaration.
    const std::vector<char> old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    // One header and one record, as the file was when the reader opened it.
    EXPECT_EQ(old.size(), 12u + 1828u);
    EXPECT_EQ(ParseScheduleFile(ReadBytes(file)).records.size(), 3u);

    // A folder that cannot be written: a failure, and no path is kept.
    EXPECT_EQ(list.Save(file.parent_path() / "no" / "such" / kScheduleFileName), E_FAIL);
    EXPECT_TRUE(list.Path().empty());
    // The failed save went to another folder and left the earlier file whole.
    EXPECT_EQ(ParseScheduleFile(ReadBytes(file)).records.size(), 3u);
}

// ---- Weekly entries and the next entry ------------------------------------------------------------------

TEST(ScheduleWeekly, MovesToTheNextOccurrenceThatHasNotEnded)
{
    // Weekdays and times of day are worked out in local time, so the process has to run in the
    // zone the expected epochs were made for.
    ScopedTimeZone tz(kBerlin);
    // Monday 2024-03-04 and Wednesday 2024-03-06, 20:00 for 60 minutes.
    const auto t = ZoneinfoEpochs(kBerlin, {"2024-03-04 20:00:00", "2024-03-04 20:30:00", "2024-03-04 21:00:00",
                                            "2024-03-06 20:00:00", "2024-03-03 21:00:00", "2024-03-10 20:00:00",
                                            "2024-02-26 20:00:00"});
    CScheduleList list;
    // The stored start is Monday of the week before, t[6], so the entry has to be moved in any
    // case.
    list.Add(Entry(t[6], 60, kMonday | kWednesday));
    // At 20:30 the occurrence from 20:00 to 21:00 is still running. Moving on to Wednesday here
    // would lose the recording in progress.
    list.UpdateWeekly(t[1]);
    EXPECT_EQ(list.GetAt(0).startTime, t[0]) << "Monday's occurrence still runs at 20:30";
    // The end does not belong to the occurrence: at exactly 21:00 it is over and Wednesday is
    // next.
    list.UpdateWeekly(t[2]);
    EXPECT_EQ(list.GetAt(0).startTime, t[3]) << "at 21:00 Monday's has ended";

    // Only Sunday, examined on a Sunday after it ended: the next Sunday, seven days on.
    CScheduleList sunday;
    // The stored date is a Monday although the mask says Sunday. The mask decides the day, and the
    // stored start supplies just the time of day.
    sunday.Add(Entry(t[6], 60, kSunday));
    // One second after this Sunday's occurrence ended at 21:00. Today's weekday is in the mask,
    // but the search has to go on to the same weekday a week later.
    sunday.UpdateWeekly(t[4] + 1);
    EXPECT_EQ(ZoneinfoLocalTime(kBerlin, sunday.GetAt(0).startTime), "2024-03-10 20:00:00");
}

// A weekly entry keeps its local time of day across daylight-saving changes, in both directions
// and on both hemispheres.
TEST(ScheduleWeekly, KeepsItsLocalTimeOfDayAcrossDaylightSavingChanges)
{
    // Each row names a zone, the first occurrence and the ones that must follow it, as local
    // times.
    struct Case {
        const char* zone;
        const char* first;           // the first occurrence (local)
        int mask;
        std::vector<const char*> next;  // the following occurrences (local), each across a week
    };
    // The rows step across the changes of 2024: Berlin on 31 March and 27 October, New York on 10
    // March, Sydney on 7 April and 6 October. From 24 March 20:00 to 31 March 20:00 in Berlin is
    // 167 hours, so adding seven times 24 hours would give 21:00. In October the week has 169
    // hours and the same sum would give 19:00.
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-24 20:00:00", kSunday, {"2024-03-31 20:00:00", "2024-04-07 20:00:00"}},
        {"Europe/Berlin", "2024-10-20 20:00:00", kSunday, {"2024-10-27 20:00:00", "2024-11-03 20:00:00"}},
        {"Europe/Berlin", "2024-03-30 23:30:00", kSaturday, {"2024-04-06 23:30:00"}},
        {"America/New_York", "2024-03-04 06:15:00", kMonday, {"2024-03-11 06:15:00", "2024-03-18 06:15:00"}},
        {"Australia/Sydney", "2024-03-31 21:00:00", kSunday, {"2024-04-07 21:00:00", "2024-04-14 21:00:00"}},
        {"Australia/Sydney", "2024-09-29 07:45:00", kSunday, {"2024-10-06 07:45:00", "2024-10-13 07:45:00"}},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that the local time used by the list is that of the row's
        // zone.
        ScopedTimeZone tz(c.zone);
        CScheduleList list;
        std::int64_t start = ZoneinfoEpoch(c.zone, c.first);
        list.Add(Entry(start, 30, c.mask));
        for (const char* expected : c.next) {
            // Just after the occurrence ended: the list moves on to the next one.
            list.UpdateWeekly(start + 30 * 60);
            // The next step starts from what the list stored, so an error of one hour would carry
            // on into the later occurrences.
            start = list.GetAt(0).startTime;
            EXPECT_EQ(ZoneinfoLocalTime(c.zone, start), expected) << c.zone << " from " << c.first;
        }
    }
}

TEST(ScheduleNext, EarliestStartRunningEntriesAndStatuses)
{
    ScopedTimeZone tz(kBerlin);
    // The reference time, Monday 20:00. The entries are placed around it by seconds.
    const std::int64_t t0 = ZoneinfoEpoch(kBerlin, "2024-03-04 20:00:00");
    CScheduleList list;
    list.Add(Entry(t0 + 3600, 30));                    // 0: later
    list.Add(Entry(t0 - 600, 30));                     // 1: running from 19:50 to 20:20
    list.Add(Entry(t0 + 3600, 30));                    // 2: as early as 0
    list.Add(Entry(t0 + 60, 10, 0, kScheduleFinish));  // 3: finished
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Entry 3 would start first, at 20:01, but it is finished and does not count.
    EXPECT_EQ(list.FindNext(t0, &start, &end, false), 0) << "the running entry is skipped; equal starts take the lower index";
    EXPECT_EQ(start, t0 + 3600);
    EXPECT_EQ(end, t0 + 3600 + 1800);
    EXPECT_EQ(list.FindNext(t0, &start, &end, true), 1) << "the running entry wins over a later one";
    // It started 600 seconds before the reference time and runs 1800, so it ends 1200 after it.
    EXPECT_EQ(end, t0 + 1200);
    // The two output pointers may be null when just the index is wanted.
    EXPECT_EQ(list.FindNext(t0 + 20 * 60, nullptr, nullptr, true), 0) << "ended at 20:20";

    // A cancelled entry is found before its start, never while its time runs: one stopped by
    // hand does not hide the entries that follow it.
    list.ElementAt(1).status = kScheduleCancel;
    list.ElementAt(3).status = kScheduleCancel;
    // Entry 1 is cancelled and its time is running, so it is passed over even though running
    // entries are asked for. Entry 3 is cancelled too but starts a minute later, so it is found.
    EXPECT_EQ(list.FindNext(t0, nullptr, nullptr, true), 3);
    list.ElementAt(3).status = kScheduleFinish;
    // With entry 3 finished and entry 1 still cancelled, the search falls through to the entries
    // at 21:00 and takes the lower index again.
    EXPECT_EQ(list.FindNext(t0, nullptr, nullptr, true), 0);

    // The last entries end at 21:30, so at 22:00 nothing is left and the index is -1.
    EXPECT_EQ(list.FindNext(t0 + 7200, &start, &end, true), -1);
}

// ---- Overlaps ---------------------------------------------------------------------------------------------

TEST(ScheduleOverlap, OneTimeAndWeeklyEntriesCollideAsTheirRealIntervalsDo)
{
    ScopedTimeZone tz(kBerlin);
    auto at = [](const char* local) { return ZoneinfoEpoch(kBerlin, local); };
    // 2024-03-04 is a Monday.
    struct Case {
        const char* what;
        ScheduleRecord a;
        ScheduleRecord b;
        bool compatible;
    };
    // Intervals include their start but not their end, so 21:00 may follow 20:00 plus 60 minutes.
    // Weekly entries count on the days of their mask, whatever date is stored. Monday 23:30 for 60
    // minutes reaches Tuesday 00:30, so it collides with 00:15 and not with 00:30. The week-long
    // entry runs 10080 minutes from Monday 00:00 and so meets the Saturday at 20:00.
    const Case cases[] = {
        {"back to back", Entry(at("2024-03-04 20:00:00"), 60), Entry(at("2024-03-04 21:00:00"), 60), true},
        {"one minute over", Entry(at("2024-03-04 20:00:00"), 60), Entry(at("2024-03-04 20:59:00"), 31), false},
        {"one inside the other", Entry(at("2024-03-04 20:00:00"), 120), Entry(at("2024-03-04 20:30:00"), 10), false},
        {"the other way round", Entry(at("2024-03-04 20:30:00"), 10), Entry(at("2024-03-04 20:00:00"), 120), false},
        {"weekly Monday against a Monday", Entry(at("2024-02-26 20:00:00"), 60, kMonday),
         Entry(at("2024-03-04 20:30:00"), 10), false},
        {"weekly Monday against a Tuesday", Entry(at("2024-02-26 20:00:00"), 60, kMonday),
         Entry(at("2024-03-05 20:30:00"), 10), true},
        {"a week-long one-time entry", Entry(at("2024-02-26 20:00:00"), 60, kSaturday),
         Entry(at("2024-03-04 00:00:00"), 7 * 24 * 60), false},
        {"weekly past midnight against the next morning", Entry(at("2024-02-26 23:30:00"), 60, kMonday),
         Entry(at("2024-03-05 00:15:00"), 10), false},
        {"weekly past midnight, clear of the next morning", Entry(at("2024-02-26 23:30:00"), 60, kMonday),
         Entry(at("2024-03-05 00:30:00"), 10), true},
        {"a one-time entry from the evening before", Entry(at("2024-02-27 00:10:00"), 30, kTuesday),
         Entry(at("2024-03-04 23:50:00"), 30), false},
        {"two weekly entries across midnight", Entry(at("2024-02-26 23:30:00"), 60, kMonday),
         Entry(at("2024-02-27 00:00:00"), 30, kTuesday), false},
        {"two weekly entries across the week's end", Entry(at("2024-03-01 23:30:00"), 60, 1 << 6),
         Entry(at("2024-03-02 00:15:00"), 30, kSaturday), false},
        {"two weekly entries on other days", Entry(at("2024-03-01 23:30:00"), 60, 1 << 6),
         Entry(at("2024-03-02 00:15:00"), 30, kSunday), true},
        {"the same weekly time", Entry(at("2024-03-04 20:00:00"), 60, kMonday | kWednesday),
         Entry(at("2024-01-03 20:30:00"), 60, kWednesday), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CScheduleList::IsCompatible(c.a, c.b), c.compatible) << c.what;
        // The answer must not depend on which entry is the new one, so each pair is tested in both
        // orders.
        EXPECT_EQ(CScheduleList::IsCompatible(c.b, c.a), c.compatible) << c.what << " (swapped)";
    }
}

TEST(ScheduleTable, WeeklyEntriesShowTheirNextStart)
{
    ScopedTimeZone tz(kBerlin);
    // 10 March and 24 March 2024 are Sundays. The times are the start, the end, one hour before
    // the start, and one hour before the start two weeks later.
    const auto t = ZoneinfoEpochs(kBerlin, {"2024-03-10 20:00:00", "2024-03-10 21:00:00", "2024-03-10 19:00:00",
                                            "2024-03-24 19:00:00"});
    // The entry is const: the table computes the start it shows and leaves the stored one alone.
    const ScheduleRecord sunday = Entry(t[0], 60, kSunday);
    EXPECT_EQ(ZoneinfoLocalTime(kBerlin, schedule::NextWeeklyStart(sunday, t[1])), "2024-03-17 20:00:00")
        << "listed on a Sunday at 21:00: next Sunday";
    // Asked an hour before the start, it gives the same day, so the present day is examined as
    // well.
    EXPECT_EQ(ZoneinfoLocalTime(kBerlin, schedule::NextWeeklyStart(sunday, t[2])), "2024-03-10 20:00:00");
    // The stored start is two weeks old, and the result is the occurrence of the present day, not
    // one week after the stored date.
    EXPECT_EQ(ZoneinfoLocalTime(kBerlin, schedule::NextWeeklyStart(sunday, t[3])), "2024-03-24 20:00:00");
    const ScheduleRecord weekdays = Entry(t[0], 60, kMonday | kTuesday);
    // The stored date is a Sunday, which is not in the mask. Of Monday and Tuesday the nearer one
    // is taken, at the stored time of day.
    EXPECT_EQ(ZoneinfoLocalTime(kBerlin, schedule::NextWeeklyStart(weekdays, t[1])), "2024-03-11 20:00:00");
}
