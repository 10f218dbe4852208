// What the main window's schedule clock needs from the committed schedule list: the next
// entry, an entry's status, source type and weekday mask, and setting a status (which saves
// the list). The schedule list plugs itself in; until then the clock sees an empty list.
#pragma once

#include <cstdint>

class IScheduleSource {
public:
    virtual ~IScheduleSource() = default;
    // Loads the list file, creating an empty one when it cannot be read.
    virtual void LoadOrCreate() = 0;
    // The next entry at `now` (running entries included, weekly ones re-dated first), with
    // its start and end in seconds since 1970; -1 when none.
    virtual int FindNext(std::int64_t now, std::int64_t* start, std::int64_t* end) = 0;
    virtual int Status(int index) const = 0;
    virtual int SourceType(int index) const = 0;
    virtual int WeekdayMask(int index) const = 0;
    // Sets the status of an entry and saves the list; false when it could not be saved.
    virtual bool SetStatus(int index, int status) = 0;
};

// Statuses of a schedule entry.
inline constexpr int kScheduleReady = 0;
inline constexpr int kScheduleCancel = 1;
inline constexpr int kScheduleFinish = 2;

// A list without entries.
IScheduleSource& EmptyScheduleSource();
