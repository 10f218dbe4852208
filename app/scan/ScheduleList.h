// The schedule list: scheduled recordings (ScheduleRecord) in a growable array, read from and
// written to `recsche.dat`, with the two questions the schedule clock and the dialogs ask of
// it: which entry comes next (FindNext, which first moves weekly entries to their next
// occurrence) and whether two entries overlap (IsCompatible).
//
// Two lists exist for the whole program run: g_ScheduleList, the committed list that the
// schedule clock and the programme guide use, and g_EditScheduleList, the working copy the
// schedule page and its dialog edit until Apply.
//
// Local time: every occurrence is a local date and time of day, worked out through the local
// calendar (the C library's time zone, TZ), so a weekly entry keeps its time of day across a
// daylight-saving change, and a weekly occurrence that runs past midnight ends on the next day.
//
// UI thread.
#pragma once

#include "common/DamagedFile.h"
#include "common/ScheduleRecord.h"
#include "platform/com/Com.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace schedule {

inline constexpr std::int64_t kSecondsPerMinute = 60;
inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr int kDaysPerWeek = 7;
// A one-time entry this long collides with every weekly entry.
inline constexpr std::int64_t kWeekSeconds = kDaysPerWeek * kSecondsPerDay;

// The local calendar.
struct LocalDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};
struct LocalTimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalDate LocalDateOf(std::int64_t t);
LocalTimeOfDay LocalTimeOfDayOf(std::int64_t t);
// The weekday bit of `t`'s local date: 1 Sunday ... 7 Saturday.
int LocalWeekdayBit(std::int64_t t);
// `date` moved by `days` (any sign) in the calendar.
LocalDate AddDays(const LocalDate& date, int days);
// The time of `time` on local `date` (daylight saving decided by the calendar; a time of
// day that a change skips is taken as the same wall-clock time after the change).
std::int64_t LocalTime(const LocalDate& date, const LocalTimeOfDay& time);

// Whether an entry can hold `t` as its start (a 32-bit count of seconds).
bool FitsRecordTime(std::int64_t t);

// The entry's length in seconds (a negative length counts as none).
std::int64_t DurationSeconds(const ScheduleRecord& record);
// The start of a weekly entry's occurrence on `date`: that day at the entry's time of day.
std::int64_t OccurrenceOn(const ScheduleRecord& record, const LocalDate& date);
// The start a weekly entry shows in the schedule table at `now`: of today and the six days
// after it, the first whose weekday is in the mask and whose occurrence starts after now;
// when none does, the last such day's occurrence a week later.
std::int64_t NextWeeklyStart(const ScheduleRecord& record, std::int64_t now);

}  // namespace schedule

// What the reader of `recsche.dat` found.
struct ScheduleFileContents {
    std::vector<ScheduleRecord> records;
    std::int32_t headerCount = 0;  // the count the header names (0 without a whole header)
    // Not a file a writer makes: part of a header, a negative count, or other than exactly the
    // counted records after the header (records past the count, or the count's last ones cut).
    bool damaged = false;
};
// Reads a schedule file's bytes: the records the header's count names, as far as whole
// records are there; never past the bytes. A negative count reads as none. An empty file is an
// empty list.
ScheduleFileContents ParseScheduleFile(std::span<const std::uint8_t> bytes);
// The file's bytes for `records`: the header {17, count, 1828} and the records in order.
std::vector<std::uint8_t> SerializeScheduleFile(std::span<const ScheduleRecord> records);

class CScheduleList {
public:
    CScheduleList() = default;

    // Reads `path`: S_OK, S_FALSE when the file was damaged (what was sound has been read),
    // E_FAIL when it cannot be read (the list stays as it was and no path is remembered, so
    // SaveToFile does not write over it). With `notices`, a damaged file is kept as a copy and
    // said, and one that is there but cannot be read is said, in boxes owned by `owner`.
    HRESULT Load(const std::filesystem::path& path, DamagedFileNotices* notices = nullptr, HWND owner = nullptr);
    // Writes `path` through a new file that replaces the old one: S_OK, or E_FAIL with the old
    // file untouched and no path remembered.
    HRESULT Save(const std::filesystem::path& path);
    // Save to the path last loaded or saved; E_FAIL when there is none.
    HRESULT SaveToFile();
    const std::filesystem::path& Path() const { return m_strPath; }

    // Re-dates each weekly entry to its earliest occurrence that has not ended at `now` (an
    // occurrence has ended when `now` reached its end).
    void UpdateWeekly(std::int64_t now);
    // The next entry at `now` (weekly entries re-dated first): of the weekly entries and the
    // one-time entries that are not finished, the earliest whose start lies after now, or,
    // with `includeRunning`, that has started and not ended; lower index on equal starts. A
    // cancelled entry counts only before its start, so one stopped by hand never hides the
    // entries that follow it. -1 when none; `start` and `end` (optional) get its times.
    int FindNext(std::int64_t now, std::int64_t* start, std::int64_t* end, bool includeRunning);
    // False when recordings `a` and `b` overlap (back to back is no overlap).
    static bool IsCompatible(const ScheduleRecord& a, const ScheduleRecord& b);

    // The array.
    int GetSize() const { return int(m_Records.size()); }
    bool IsEmpty() const { return m_Records.empty(); }
    const ScheduleRecord& GetAt(int index) const { return m_Records.at(std::size_t(index)); }
    ScheduleRecord& ElementAt(int index) { return m_Records.at(std::size_t(index)); }
    int Add(const ScheduleRecord& record);
    void SetAt(int index, const ScheduleRecord& record);
    void RemoveAt(int index);
    void RemoveAll();
    // The entries of `other` (its file path stays its own).
    void Copy(const CScheduleList& other);
    const std::vector<ScheduleRecord>& Records() const { return m_Records; }

    // Changes whenever entries are added, removed, replaced or read again, so that a holder
    // of an index knows when to look its entry up again.
    std::uint64_t Revision() const { return m_nRevision; }

private:
    void Changed() { ++m_nRevision; }

    std::vector<ScheduleRecord> m_Records;
    std::filesystem::path m_strPath;
    std::uint64_t m_nRevision = 0;
};

// The committed list (the schedule clock, the programme guide) and the schedule page's
// working copy.
extern CScheduleList g_ScheduleList;
extern CScheduleList g_EditScheduleList;

// The schedule file's name in the data folder.
inline constexpr const char* kScheduleFileName = "recsche.dat";
