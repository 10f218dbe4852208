/*
 * Turns the raw bytes of a saved schedule into checked events in local time, and one such event
 * into a recording entry. The bytes are copied into whole records; each record then has its date,
 * time and duration checked, gets its local start and plain durations, and joins a list sorted by
 * UTC start. The text functions, the on-air search and the recording entry work on events
 * converted this way, as they take the record's fields for plain numbers, not BCD. Times are
 * compared through the `start` seconds, while the local fields serve for display and file names.
 * Nothing is kept between calls.
 */
#include "app/scan/EPGEvents.h"

#include "app/scan/ScheduleList.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr int kTmYearBase = 1900;
constexpr int kBcdDigitBits = 4;
constexpr int kBcdDigitMask = 0xF;
constexpr int kBcdMaxDigit = 9;
constexpr int kBcdByteMask = 0xFF;
constexpr int kDecimalBase = 10;
constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kLeapSecond = 60;  // 23:59:60 may appear around leap seconds
// The years a broadcast date may name (the MJD field reaches from 1858 to 2038).
constexpr int kFirstYear = 1858;
constexpr int kLastYear = 2100;
constexpr std::size_t kStampDigits = 12;

// One BCD byte as a number: 0x45 gives 4 * 10 + 5 = 45, while 0x4A is refused because its low
// digit is 10. The range check comes first, since the masks would drop higher bits and let 0x145
// pass as 45.
std::optional<int> FromBcd(std::int32_t value)
{
    if (value < 0 || value > kBcdByteMask)
        return std::nullopt;
    const int tens = (value >> kBcdDigitBits) & kBcdDigitMask;
    const int units = value & kBcdDigitMask;
    if (tens > kBcdMaxDigit || units > kBcdMaxDigit)
        return std::nullopt;
    return tens * kDecimalBase + units;
}

// `month` must be 1 to 12, as it indexes the table; UtcStartOf tests it earlier in the same
// condition. 2000 and 2024 are leap years, 1900 is not.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The text of a fixed field: up to its first NUL or its end.
std::string FieldText(const char* field, std::size_t size)
{
    return platform::text::FieldToUtf8(field, size);
}

}  // namespace

std::vector<EPGEventRecord> ParseProgramSchedule(std::span<const std::uint8_t> bytes, std::size_t maxRecords)
{
    // The division rounds down, so bytes for two and a half records give a count of 2.
    const std::size_t count = std::min(bytes.size() / sizeof(EPGEventRecord), maxRecords);
    std::vector<EPGEventRecord> records(count);
    // An empty vector or span may hand out a null pointer, which memcpy must not get even for zero
    // bytes. Copying also spares the input from having to be aligned for the record type.
    if (count)
        std::memcpy(records.data(), bytes.data(), count * sizeof(EPGEventRecord));
    return records;
}

std::optional<std::int64_t> UtcStartOf(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hourBcd,
                                       std::int32_t minuteBcd, std::int32_t secondBcd)
{
    // timegm would accept an impossible date and roll it over, 31 April becoming 1 May, so it has
    // to be refused here.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    const auto hour = FromBcd(hourBcd);
    const auto minute = FromBcd(minuteBcd);
    const auto second = FromBcd(secondBcd);
    // Second 60 passes and timegm carries it on: 23:59:60 becomes 00:00:00 of the next day.
    if (!hour || !minute || !second || *hour >= kHoursPerDay || *minute >= kMinutesPerHour || *second > kLeapSecond)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - kTmYearBase;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm takes the fields as UTC; mktime would apply the machine's own time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

std::optional<std::int64_t> BcdDurationSeconds(std::int32_t hoursBcd, std::int32_t minutesBcd, std::int32_t secondsBcd)
{
    const auto hours = FromBcd(hoursBcd);
    const auto minutes = FromBcd(minutesBcd);
    const auto seconds = FromBcd(secondsBcd);
    // Hours may go up to 99, since this is a length and not a time of day, and 60 seconds is
    // refused here although a start may have it. 0x01, 0x30, 0x00 gives 3600 + 30 * 60 + 0 = 5400.
    if (!hours || !minutes || !seconds || *minutes >= kMinutesPerHour || *seconds >= kSecondsPerMinute)
        return std::nullopt;
    return std::int64_t(*hours) * kSecondsPerHour + *minutes * kSecondsPerMinute + *seconds;
}

std::optional<GuideEvent> ToGuideEvent(const EPGEventRecord& broadcast)
{
    const auto start = UtcStartOf(broadcast.year, broadcast.month, broadcast.day, broadcast.hour, broadcast.minute,
                                  broadcast.second);
    const auto duration = BcdDurationSeconds(broadcast.durationHours, broadcast.durationMinutes, broadcast.durationSeconds);
    // Both values must be real before any field is converted; the code below relies on it.
    if (!start || !duration)
        return std::nullopt;
    GuideEvent e;
    e.record = broadcast;
    e.start = *start;
    e.durationSeconds = *duration;
    // Each event in the local time of its own date.
    const platform::SYSTEMTIME local = platform::LocalTimeAt(*start);
    // The date is replaced along with the time because the day can change: 23:30 UTC at an offset
    // of two hours ahead is 01:30 on the next day.
    e.record.year = local.wYear;
    e.record.month = local.wMonth;
    e.record.day = local.wDay;
    e.record.hour = local.wHour;
    e.record.minute = local.wMinute;
    e.record.second = local.wSecond;
    // Decoded from `broadcast`, which is still BCD. The zero is not reached, as BcdDurationSeconds
    // has already accepted the same three values.
    e.record.durationHours = FromBcd(broadcast.durationHours).value_or(0);
    e.record.durationMinutes = FromBcd(broadcast.durationMinutes).value_or(0);
    e.record.durationSeconds = FromBcd(broadcast.durationSeconds).value_or(0);
    // The texts always end inside their fields.
    e.record.name[sizeof e.record.name - 1] = '\0';
    e.record.shortText[sizeof e.record.shortText - 1] = '\0';
    e.record.extendedText[sizeof e.record.extendedText - 1] = '\0';
    return e;
}

std::vector<GuideEvent> GuideEventsFrom(std::span<const EPGEventRecord> records)
{
    std::vector<GuideEvent> events;
    events.reserve(records.size());
    for (const EPGEventRecord& r : records)
        if (auto e = ToGuideEvent(r))
            events.push_back(*e);
    // Sorting by the UTC seconds keeps the true order when clocks go back and a local hour occurs
    // twice.
    std::stable_sort(events.begin(), events.end(), [](const GuideEvent& a, const GuideEvent& b) { return a.start < b.start; });
    return events;
}

int OnAirEvent(const std::vector<GuideEvent>& events, std::optional<std::int64_t> now)
{
    if (events.empty())
        return -1;
    int onAir = 0;
    if (now) {
        // The loop runs on after a match, so the later of two overlapping events wins: with 1000
        // to 1600 and 1500 to 2100, a `now` of 1550 gives index 1. The end is exclusive, and an
        // event of zero length never matches.
        for (int i = 0; i < int(events.size()); ++i) {
            const GuideEvent& e = events[std::size_t(i)];
            if (e.start <= *now && *now < e.start + e.durationSeconds)
                onAir = i;
        }
    }
    return onAir;
}

std::string EventDateText(const GuideEvent& e)
{
    return platform::text::Format("%04d/%02d/%02d", e.record.year, e.record.month, e.record.day);
}

std::string EventStartText(const GuideEvent& e)
{
    return platform::text::Format("%02d:%02d:%02d", e.record.hour, e.record.minute, e.record.second);
}

std::string EventDurationText(const GuideEvent& e)
{
    return platform::text::Format("%02d:%02d:%02d", e.record.durationHours, e.record.durationMinutes,
                                  e.record.durationSeconds);
}

std::string EventName(const GuideEvent& e)
{
    return FieldText(e.record.name, sizeof e.record.name);
}

std::string EventShortText(const GuideEvent& e)
{
    return FieldText(e.record.shortText, sizeof e.record.shortText);
}

std::string EventDescription(const GuideEvent& e)
{
    return EventShortText(e) + "\r\n" + FieldText(e.record.extendedText, sizeof e.record.extendedText);
}

const DVBChannelRecord* FindWatchedChannel(const std::vector<DVBChannelRecord>& channels, int tsid, int sid,
                                           const std::string& serviceName)
{
    // The result points into `channels`, so it holds only while that vector is neither changed nor
    // destroyed.
    for (const DVBChannelRecord& r : channels)
        if (r.transportStreamId == tsid && r.serviceId == sid && r.ServiceName() == serviceName)
            return &r;
    return nullptr;
}

std::optional<ScheduleRecord> ScheduleFromEvent(const GuideEvent& event, const DVBChannelRecord& channel,
                                                std::int32_t sourceType)
{
    // Must come before the cast to 32 bits below, which would otherwise change a start that does
    // not fit.
    if (!schedule::FitsRecordTime(event.start))
        return std::nullopt;
    ScheduleRecord r;
    r.startTime = static_cast<std::int32_t>(event.start);
    // Whole minutes, rounded down: 5459 seconds become 90.
    r.durationMinutes = static_cast<std::int32_t>(event.durationSeconds / kSecondsPerMinute);
    r.status = kScheduleReady;
    r.weekdayMask = 0;
    r.sourceType = sourceType;
    r.dvbChannel = channel;
    const EPGEventRecord& l = event.record;
    // The stamp uses the local fields although `startTime` is in UTC seconds: a local start of
    // 19:30 on 5 March 2024 gives "202403051930".
    const std::string stamp = platform::text::Format("%04d%02d%02d%02d%02d", l.year, l.month, l.day, l.hour, l.minute);
    // Takes the raw bytes of the name, bounded by the field, and not the UTF-8 text that EventName
    // returns.
    const std::size_t nameBytes = strnlen(l.name, sizeof l.name);
    std::string name(l.name, nameBytes);
    name += stamp.substr(0, kStampDigits);
    r.SetFileNameBytes(name);
    return r;
}
