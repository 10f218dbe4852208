// The scheduled recording record of `recsche.dat` and of the schedule lists, and the file's
// header. Both keep their exact byte layout, in memory as on disk. The file name holds
// Windows-1252 bytes (up to 127 and a NUL) as the user or the programme guide gave it,
// converted only where it meets the window layer or the file system, through its accessors.
// Only the embedded record that belongs to the entry's source is meaningful.
#pragma once

#include "common/AnalogChannel.h"
#include "common/ChannelRecord.h"
#include "common/FMChannel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ScheduleStatus.
inline constexpr std::int32_t kScheduleReady = 0;
inline constexpr std::int32_t kScheduleCancel = 1;  // a one-time recording stopped by hand
inline constexpr std::int32_t kScheduleFinish = 2;  // a one-time recording that ended

// ScheduleSourceType: the index of the Schedule Setting dialog's source combo. On a board
// with a terrestrial and a satellite DVB tuner: 0 DVB-T, 1 DVB-S, 2 analog TV, 3 FM; on every
// other board: 0 DVB, 1 analog TV, 2 FM.
inline constexpr std::int32_t kScheduleSourceDvb = 0;
inline constexpr std::int32_t kScheduleSourceDvbT = 0;
inline constexpr std::int32_t kScheduleSourceDvbS = 1;

inline constexpr std::int32_t kScheduleFileVersion = 17;
inline constexpr int kScheduleFileNameSize = 128;
// The weekday bits of weekdayMask: bit 1 Sunday ... bit 7 Saturday.
inline constexpr int kFirstWeekdayBit = 1;
inline constexpr int kLastWeekdayBit = 7;

struct ScheduleRecord {
    std::int32_t startTime = 0;        // seconds since 1970 (UTC) of the local start; weekly: next occurrence
    std::int32_t durationMinutes = 0;
    std::uint8_t reserved1[4] = {};
    std::int32_t status = kScheduleReady;
    std::int32_t weekdayMask = 0;      // 0 one time; bit n (1..7) = day n-1 counted from Sunday
    std::uint8_t reserved2[76] = {};
    std::uint8_t reserved3[128] = {};
    char fileName[kScheduleFileNameSize] = {};
    std::int32_t sourceType = 0;
    AnalogChannelRecord analogChannel;
    std::int32_t countryCode = 0;
    std::int32_t inputType = 0;
    std::int32_t tvStandard = 0;
    DVBChannelRecord dvbChannel;
    FMChannelRecord fmStation;

    bool IsWeekly() const { return weekdayMask != 0; }
    // Whether weekday bit `bit` (1 Sunday ... 7 Saturday) is set.
    bool HasWeekday(int bit) const { return bit >= kFirstWeekdayBit && bit <= kLastWeekdayBit && (weekdayMask >> bit) & 1; }
    // The file name as UTF-8.
    std::string FileName() const;
    // Stores UTF-8 text as Windows-1252 ('?' for a character without a form there), cut to
    // the field's 127 bytes; the rest of the field is zeroed.
    void SetFileName(std::string_view utf8);
    // Stores Windows-1252 bytes as they are, cut to 127 bytes.
    void SetFileNameBytes(std::string_view cp1252);
};
static_assert(sizeof(ScheduleRecord) == 1828);
static_assert(offsetof(ScheduleRecord, durationMinutes) == 4);
static_assert(offsetof(ScheduleRecord, status) == 12);
static_assert(offsetof(ScheduleRecord, weekdayMask) == 16);
static_assert(offsetof(ScheduleRecord, reserved2) == 20);
static_assert(offsetof(ScheduleRecord, reserved3) == 96);
static_assert(offsetof(ScheduleRecord, fileName) == 224);
static_assert(offsetof(ScheduleRecord, sourceType) == 352);
static_assert(offsetof(ScheduleRecord, analogChannel) == 356);
static_assert(offsetof(ScheduleRecord, countryCode) == 436);
static_assert(offsetof(ScheduleRecord, inputType) == 440);
static_assert(offsetof(ScheduleRecord, tvStandard) == 444);
static_assert(offsetof(ScheduleRecord, dvbChannel) == 448);
static_assert(offsetof(ScheduleRecord, fmStation) == 1564);

struct ScheduleFileHeader {
    std::int32_t version = kScheduleFileVersion;
    std::int32_t count = 0;
    std::int32_t recordSize = sizeof(ScheduleRecord);
};
static_assert(sizeof(ScheduleFileHeader) == 12);
