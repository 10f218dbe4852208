// The generated programme guide of a service: a day-filling sequence of programmes taken
// from a small themed catalogue (chosen from the service's name), over a window of days
// around the base time.
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <cstdint>
#include <vector>

namespace muxgen {

// Events from midnight UTC `daysBefore` days before the base day to the end of the day
// `daysAfter` days after it, back to back, numbered from 1.
std::vector<Event> GenerateEvents(const Service& service, std::int64_t baseUtc, int daysBefore, int daysAfter);

// Midnight UTC at the start of the day holding `unixSeconds`.
std::int64_t StartOfDayUtc(std::int64_t unixSeconds);

// Limit of an event's extended text, so that every event fits one EIT section.
inline constexpr std::size_t kMaxExtendedEventTextBytes = 2000;

}  // namespace muxgen
