// What the main window's schedule clock needs from the committed schedule list: the next
// entry, an entry's status, source type and weekday mask, and setting a status (which saves
// the list); and what a scheduled recording takes from its entry. The main window starts with
// EmptyScheduleSource(), a list without entries, in m_pScheduleSource.
#pragma once

#include <cstdint>
#include <string>

// What a scheduled recording takes from its entry.
struct ScheduleRecordingInfo {
    // The base name of the recording file as the entry holds it: outside text (typed by the
    // user or taken from the broadcast programme guide), never trusted as a path.
    std::string fileName;
    // The DVB service's video PID (0 for a radio service) and its audio PID at the entry's
    // audio index.
    int videoPid = 0;
    int audioPid = 0;
};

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
    // The recording details of an entry; false when the list cannot give them (the recording
    // then takes a numbered name and the current service's PIDs).
    virtual bool RecordingInfo(int index, ScheduleRecordingInfo* info) const
    {
        (void)index;
        (void)info;
        return false;
    }
};

// Statuses of a schedule entry.
inline constexpr int kScheduleReady = 0;
inline constexpr int kScheduleCancel = 1;
inline constexpr int kScheduleFinish = 2;

// A list without entries.
IScheduleSource& EmptyScheduleSource();
