// Event information tables of a service: present/following actual (0x4E) and schedule
// actual (0x50..0x5F), EN 300 468 5.2.4.
#pragma once

#include "tools/mkmux/MuxDescription.h"
#include "tools/mkmux/SiTables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace muxgen {

inline constexpr int kSegmentSeconds = 3 * 3600;
inline constexpr int kSegmentsPerTable = 32;
inline constexpr int kSectionsPerSegment = 8;
inline constexpr int kMaxScheduleTables = 16;

// Sections 0 (the event running at `utc`, if any) and 1 (the one after it).
std::vector<Section> BuildEitPresentFollowing(const MuxDescription& d, const Service& s, std::int64_t utc);

// Every section of the schedule, segment by segment. Segment 0 of table 0x50 starts at
// ScheduleOriginUtc; every segment up to the end of the guide window gets at least one
// (possibly empty) section. Returns an empty vector and sets `error` when a segment's
// events need more than eight sections.
std::vector<Section> BuildEitSchedule(const MuxDescription& d, const Service& s, std::string& error);

// Midnight UTC `epgDaysBefore` days before the base day.
std::int64_t ScheduleOriginUtc(const MuxDescription& d);

}  // namespace muxgen
