/*
 * Holds scheduled recordings in memory, turns their start times into local calendar occurrences,
 * and converts the list to and from a header followed by raw records. Loading parses the file's
 * bytes into the array and remembers the path, which a later save without a path relies on.
 * Searching for the next entry first rewrites the weekly start times in place, then compares plain
 * start and end seconds. Overlap checks expand weekly entries into dated intervals and test them
 * pairwise. Operations that replace, add or remove entries advance a revision counter, while
 * re-dating does not.
 */
#include "app/scan/ScheduleList.h"

#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

CScheduleList g_ScheduleList;
CScheduleList g_EditScheduleList;

namespace schedule {

namespace {

constexpr int kTmYearBase = 1900;
constexpr int kHoursPerDay = 24;

}  // namespace

LocalDate LocalDateOf(std::int64_t t)
{
    const platform::SYSTEMTIME local = platform::LocalTimeAt(t);
    return LocalDate{local.wYear, local.wMonth, local.wDay};
}

LocalTimeOfDay LocalTimeOfDayOf(std::int64_t t)
{
    const platform::SYSTEMTIME local = platform::LocalTimeAt(t);
    return LocalTimeOfDay{local.wHour, local.wMinute, local.wSecond};
}

int LocalWeekdayBit(std::int64_t t)
{
    return platform::LocalTimeAt(t).wDayOfWeek + kFirstWeekdayBit;
}

LocalDate AddDays(const LocalDate& date, int days)
{
    // Noon keeps the day arithmetic clear of any daylight-saving change.
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2006 goes in as 106 and 2. The
    // day may leave the month's range here.
    tm.tm_year = date.year - kTmYearBase;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day + days;
    tm.tm_hour = kHoursPerDay / 2;
    tm.tm_isdst = -1;
    // Called only for its side effect: timegm normalizes the fields in place, and the returned
    // time is not needed. For 2000-01-01 moved by -7, tm_mday goes in as -6 and comes back as 25
    // December 1999.
    timegm(&tm);
    return LocalDate{tm.tm_year + kTmYearBase, tm.tm_mon + 1, tm.tm_mday};
}

std::int64_t LocalTime(const LocalDate& date, const LocalTimeOfDay& time)
{
    platform::SYSTEMTIME local;
    local.wYear = static_cast<WORD>(date.year);
    local.wMonth = static_cast<WORD>(date.month);
    local.wDay = static_cast<WORD>(date.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    return platform::SecondsAtLocalTime(local);
}

bool FitsRecordTime(std::int64_t t)
{
    return t >= std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t DurationSeconds(const ScheduleRecord& record)
{
    // The 64-bit maximum also makes the multiplication 64-bit, and a negative length gives an
    // interval that ends where it starts.
    return std::max<std::int64_t>(record.durationMinutes, 0) * kSecondsPerMinute;
}

std::int64_t OccurrenceOn(const ScheduleRecord& record, const LocalDate& date)
{
    // Only the time of day of the stored start is used. The weekday mask is not consulted, so
    // callers test it themselves.
    return LocalTime(date, LocalTimeOfDayOf(record.startTime));
}

// Leaves the record unchanged, unlike UpdateWeekly, and passes over an occurrence that is already
// running, since its start is not after now.
std::int64_t NextWeeklyStart(const ScheduleRecord& record, std::int64_t now)
{
    const LocalDate today = LocalDateOf(now);
    std::int64_t last = record.startTime;
    bool any = false;
    for (int offset = 0; offset < kDaysPerWeek; ++offset) {
        const LocalDate day = AddDays(today, offset);
        const std::int64_t start = OccurrenceOn(record, day);
        if (!record.HasWeekday(LocalWeekdayBit(start)))
            continue;
        if (start > now)
            return start;
        // Reached when a matching day's start has passed. For a Monday-only entry at 09:00, asked
        // on Monday at 10:00, no later day in the loop matches, so next Monday at 09:00 is
        // returned. Were Wednesday set too, the loop would return Wednesday first.
        last = OccurrenceOn(record, AddDays(day, kDaysPerWeek));
        any = true;
    }
    // With no weekday set in the mask, the stored start comes back as it is.
    return any ? last : record.startTime;
}

}  // namespace schedule

using namespace schedule;

// ---- The file ------------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kHeaderBytes = sizeof(ScheduleFileHeader);
constexpr std::size_t kRecordBytes = sizeof(ScheduleRecord);

// The occurrence intervals run from start (inclusive) to end (exclusive).
struct Interval {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

bool Collide(const Interval& a, const Interval& b)
{
    // The three cases are b starting inside a, b ending inside a, and a lying within b. With a =
    // 100 to 200 and b = 200 to 300 all three fail, so back-to-back recordings do not collide.
    return (a.start <= b.start && b.start < a.end) || (a.start < b.end && b.end <= a.end) ||
           (b.start <= a.start && a.end <= b.end);
}

Interval OneTimeInterval(const ScheduleRecord& r)
{
    return Interval{r.startTime, r.startTime + DurationSeconds(r)};
}

// The occurrences of weekly `w` that start on the `count` days from `first`, each that day at
// w's time of day and as long as w (an occurrence may run into the next day).
std::vector<Interval> WeeklyOccurrences(const ScheduleRecord& w, const LocalDate& first, int count)
{
    std::vector<Interval> occurrences;
    for (int d = 0; d < count; ++d) {
        const std::int64_t start = OccurrenceOn(w, AddDays(first, d));
        if (w.HasWeekday(LocalWeekdayBit(start)))
            occurrences.push_back(Interval{start, start + DurationSeconds(w)});
    }
    return occurrences;
}

bool AnyCollision(const std::vector<Interval>& a, const std::vector<Interval>& b)
{
    for (const Interval& x : a)
        for (const Interval& y : b)
            if (Collide(x, y))
                return true;
    return false;
}

// The reference week of two weekly entries begins on Saturday 2000-01-01.
constexpr LocalDate kReferenceWeek{2000, 1, 1};
// Occurrences are taken from this many days before the compared span, so that one starting
// earlier and still running is compared too (an entry lasts at most 9999 minutes, under a week).
constexpr int kDaysBefore = 8;

}  // namespace

ScheduleFileContents ParseScheduleFile(std::span<const std::uint8_t> bytes)
{
    ScheduleFileContents contents;
    // Zero bytes are a valid empty list; a length from one byte up to just short of a header is
    // damage.
    if (bytes.size() < kHeaderBytes) {
        contents.damaged = !bytes.empty();
        return contents;
    }
    ScheduleFileHeader header;
    std::memcpy(&header, bytes.data(), kHeaderBytes);
    contents.headerCount = header.count;
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const std::size_t wanted = header.count > 0 ? std::size_t(header.count) : 0;
    const std::size_t available = (bytes.size() - kHeaderBytes) / kRecordBytes;
    const std::size_t count = std::min(wanted, available);
    // A header naming 3 records followed by only 2 whole ones gives wanted 3 and available 2: two
    // are read and the file is marked damaged. Extra bytes after the counted records mark it too.
    contents.damaged = header.count < 0 || bytes.size() != kHeaderBytes + wanted * kRecordBytes;
    contents.records.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(&contents.records[i], bytes.data() + kHeaderBytes + i * kRecordBytes, kRecordBytes);
    return contents;
}

std::vector<std::uint8_t> SerializeScheduleFile(std::span<const ScheduleRecord> records)
{
    ScheduleFileHeader header;
    // Only the count is set; the other header fields keep the defaults of ScheduleFileHeader.
    header.count = static_cast<std::int32_t>(records.size());
    std::vector<std::uint8_t> bytes(kHeaderBytes + records.size() * kRecordBytes);
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    if (!records.empty())
        std::memcpy(bytes.data() + kHeaderBytes, records.data(), records.size() * kRecordBytes);
    return bytes;
}

// ---- CScheduleList ---------------------------------------------------------------------------------------

HRESULT CScheduleList::Load(const std::filesystem::path& path, DamagedFileNotices* notices, HWND owner)
{
    static constexpr DamagedFileText kDamagedText{
        "IDS_DAMAGED_SCHEDULE_ERRORMSG",
        "The schedule file {file} is damaged. The scheduled recordings that could be read are kept."};
    std::string error;
    const auto bytes = platform::files::ReadAll(path, &error);
    if (!bytes) {
        // A file that does not exist fails without a notice; only one that is present but
        // unreadable is reported.
        if (notices && platform::files::Exists(path))
            notices->SayUnreadable(owner, path, error);
        m_strPath.clear();
        return E_FAIL;
    }
    // Remembered even if the contents prove damaged, so SaveToFile can later replace this file.
    m_strPath = path;
    ScheduleFileContents contents = ParseScheduleFile(*bytes);
    m_Records = std::move(contents.records);
    Changed();
    if (contents.damaged) {
        platform::DebugPrintf("CScheduleList::Load(): %s is damaged: its header names %d entries, %zu were read",
                              path.string().c_str(), contents.headerCount, m_Records.size());
        // The next change of the list writes the file anew: what could not be read is kept.
        if (notices)
            notices->KeepAndSay(owner, path, *bytes, kDamagedText);
        // S_FALSE passes SUCCEEDED, so a caller that must tell damage apart has to compare with
        // S_OK.
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CScheduleList::Save(const std::filesystem::path& path)
{
    const auto bytes = SerializeScheduleFile(m_Records);
    std::string error;
    if (!platform::files::WriteAtomically(path, std::span<const std::uint8_t>(bytes), &error)) {
        platform::DebugPrintf("CScheduleList::Save(): %s: %s", path.string().c_str(), error.c_str());
        // SaveToFile passes m_strPath itself as the path, so clearing it empties the parameter as
        // well. Anything that reads the path, like the message above, must come before this.
        m_strPath.clear();
        return E_FAIL;
    }
    m_strPath = path;
    return S_OK;
}

HRESULT CScheduleList::SaveToFile()
{
    if (m_strPath.empty())
        return E_FAIL;
    return Save(m_strPath);
}

void CScheduleList::UpdateWeekly(std::int64_t now)
{
    const LocalDate today = LocalDateOf(now);
    for (ScheduleRecord& r : m_Records) {
        if (!r.IsWeekly())
            continue;
        // Taken before the loop overwrites startTime, so all candidates share one time of day.
        const LocalTimeOfDay time = LocalTimeOfDayOf(r.startTime);
        const std::int64_t duration = DurationSeconds(r);
        // Eight days, so that today's weekday comes round again. A Tuesday-only entry at 20:00 for
        // 60 minutes, updated on Tuesday at 21:00, has just ended at offset 0 and moves to next
        // Tuesday at offset 7.
        for (int offset = 0; offset <= kDaysPerWeek; ++offset) {
            const LocalDate day = AddDays(today, offset);
            const std::int64_t candidate = LocalTime(day, time);
            // The range check keeps the narrowing below from wrapping. An entry with no matching
            // day keeps its old start.
            if (!r.HasWeekday(LocalWeekdayBit(candidate)) || !FitsRecordTime(candidate))
                continue;
            r.startTime = static_cast<std::int32_t>(candidate);
            // An occurrence has ended once its end (exclusive) is reached.
            if (candidate + duration > now)
                break;
        }
    }
}

int CScheduleList::FindNext(std::int64_t now, std::int64_t* start, std::int64_t* end, bool includeRunning)
{
    UpdateWeekly(now);
    int best = -1;
    for (int i = 0; i < GetSize(); ++i) {
        const ScheduleRecord& r = m_Records[std::size_t(i)];
        // Status matters only for one-time entries; a weekly entry is considered whatever its
        // status.
        if (!r.IsWeekly() && r.status == kScheduleFinish)
            continue;
        const std::int64_t s = r.startTime;
        const std::int64_t e = s + DurationSeconds(r);
        const bool cancelled = !r.IsWeekly() && r.status == kScheduleCancel;
        // An entry starting exactly at now is not ahead of it, so it counts only with
        // includeRunning. With now at 1000, an entry from 900 to 1200 counts the same way, and its
        // earlier start then puts it before any future one.
        const bool counts = s > now || (includeRunning && !cancelled && s <= now && e > now);
        if (counts && (best < 0 || s < m_Records[std::size_t(best)].startTime))
            best = i;
    }
    // When nothing is found, start and end are left unwritten.
    if (best >= 0) {
        const ScheduleRecord& r = m_Records[std::size_t(best)];
        if (start)
            *start = r.startTime;
        if (end)
            *end = r.startTime + DurationSeconds(r);
    }
    return best;
}

// Compares times only, not channel or status. A one-time entry overlaps itself, so a caller
// checking an edited entry must skip that entry's own slot.
bool CScheduleList::IsCompatible(const ScheduleRecord& a, const ScheduleRecord& b)
{
    if (!a.IsWeekly() && !b.IsWeekly())
        return !Collide(OneTimeInterval(a), OneTimeInterval(b));
    if (a.IsWeekly() != b.IsWeekly()) {
        const ScheduleRecord& w = a.IsWeekly() ? a : b;
        const ScheduleRecord& o = a.IsWeekly() ? b : a;
        if (DurationSeconds(o) >= kWeekSeconds)
            return false;
        // Every occurrence of w that starts from a week before o's date to a week after it.
        const LocalDate first = AddDays(LocalDateOf(o.startTime), -kDaysBefore);
        // Seventeen days, from 8 before to 8 after. The one-time entry is shorter than a week
        // here, so it ends no later than 7 days after its date.
        const auto occurrences = WeeklyOccurrences(w, first, 2 * kDaysBefore + 1);
        return !AnyCollision(occurrences, {OneTimeInterval(o)});
    }
    // Both weekly: a's occurrences in the reference week against b's in that week and the
    // weeks on either side, so occurrences running past the week's end meet the next one.
    const auto inWeek = WeeklyOccurrences(a, kReferenceWeek, kDaysPerWeek);
    // Covers 21 days from 1999-12-25. If a runs on Friday from 23:30 for 60 minutes, its 7 January
    // occurrence reaches into Saturday the 8th, where b's 00:00 occurrence is found only because
    // the following week is included.
    const auto around = WeeklyOccurrences(b, AddDays(kReferenceWeek, -kDaysPerWeek), 3 * kDaysPerWeek);
    return !AnyCollision(inWeek, around);
}

int CScheduleList::Add(const ScheduleRecord& record)
{
    m_Records.push_back(record);
    Changed();
    return GetSize() - 1;
}

void CScheduleList::SetAt(int index, const ScheduleRecord& record)
{
    // An index out of range throws std::out_of_range before the revision changes, whereas RemoveAt
    // ignores one.
    m_Records.at(std::size_t(index)) = record;
    Changed();
}

void CScheduleList::RemoveAt(int index)
{
    if (index < 0 || index >= GetSize())
        return;
    // Later entries move down by one, so indexes held past this point name different entries.
    m_Records.erase(m_Records.begin() + index);
    Changed();
}

void CScheduleList::RemoveAll()
{
    m_Records.clear();
    Changed();
}

void CScheduleList::Copy(const CScheduleList& other)
{
    if (&other == this)
        return;
    m_Records = other.m_Records;
    // The counter is advanced, not taken from the other list, so holders of this list's indexes
    // notice the replacement.
    Changed();
}
