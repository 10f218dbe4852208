// The events of the programme guide as the guide dialog shows them: `ProgramSchedule.lst` read
// back, each event's UTC start (plain date, BCD time) and BCD duration checked and turned into
// local time and plain numbers, sorted by start, the event on air, and a scheduled recording
// made from an event.
//
// Outside bytes: the file and every field of its records come from the broadcast through the
// outside parser. A record whose date, time or duration is not a real one is left out; texts
// are read up to their field's end whether or not they hold a terminator.
#pragma once

#include "common/ChannelRecord.h"
#include "common/ScheduleRecord.h"
#include "platform/outside/PsiParserApi.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using EPGEventRecord = platform::outside::EPGEventRecord;

// One event ready for the list: the record with its start in local time and its duration in
// plain numbers (as the dialog's array holds it), and its start as seconds since 1970.
struct GuideEvent {
    EPGEventRecord record{};
    std::int64_t start = 0;
    std::int64_t durationSeconds = 0;
};

// The whole records of the file's bytes, at most `maxRecords`; a short tail is left out.
std::vector<EPGEventRecord> ParseProgramSchedule(std::span<const std::uint8_t> bytes, std::size_t maxRecords);

// The UTC start of a broadcast record (year, month, day plain; hour, minute, second BCD) as
// seconds since 1970; nullopt when it is not a real date and time.
std::optional<std::int64_t> UtcStartOf(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hourBcd,
                                       std::int32_t minuteBcd, std::int32_t secondBcd);
// A BCD hh:mm:ss duration in seconds; nullopt when a digit or a field is out of range.
std::optional<std::int64_t> BcdDurationSeconds(std::int32_t hoursBcd, std::int32_t minutesBcd, std::int32_t secondsBcd);

// The event of a broadcast record in local time (each event with the offset from UTC in force
// at its own start); nullopt when its start or duration is not real.
std::optional<GuideEvent> ToGuideEvent(const EPGEventRecord& broadcast);
// The events of the file's records, left out where not real, sorted by start (equal starts
// keep the file's order).
std::vector<GuideEvent> GuideEventsFrom(std::span<const EPGEventRecord> records);
// The event on air at `now`: the last one with start <= now < start + duration; the first
// event when none is or without a time; -1 for no events.
int OnAirEvent(const std::vector<GuideEvent>& events, std::optional<std::int64_t> now);

// The list's columns: "%04d/%02d/%02d", "%02d:%02d:%02d" and the duration "%02d:%02d:%02d".
std::string EventDateText(const GuideEvent& e);
std::string EventStartText(const GuideEvent& e);
std::string EventDurationText(const GuideEvent& e);
// Texts as UTF-8: the name, and the description "%s\r\n%s" (short text, extended text).
std::string EventName(const GuideEvent& e);
std::string EventShortText(const GuideEvent& e);
std::string EventDescription(const GuideEvent& e);

// The first record of `channels` with the transport stream id, service id and service name of
// the service being watched; null when none has all three.
const DVBChannelRecord* FindWatchedChannel(const std::vector<DVBChannelRecord>& channels, int tsid, int sid,
                                           const std::string& serviceName);
// The one-time entry that records `event` from `channel`: its start, its length in whole
// minutes, source type `sourceType`, and the event's name (the broadcast's bytes as they are)
// followed by its local start "YYYYMMDDhhmm", cut to 127 bytes, as the file name. Nothing for an
// event whose start an entry cannot hold (a 32-bit count of seconds: after 2038-01-19 03:14:07
// UTC, or before 1901-12-13 20:45:52 UTC).
std::optional<ScheduleRecord> ScheduleFromEvent(const GuideEvent& event, const DVBChannelRecord& channel,
                                                std::int32_t sourceType);
