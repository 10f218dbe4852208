/*
 * Formats second counts and 100-ns positions as clock text. Both public functions split their
 * times with PartsOf, which holds negative input at zero and wraps hours at 24, and then decide
 * from the hour part whether hours are shown.
 */
#include "app/ui/ClockTexts.h"

#include "platform/core/Text.h"

namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kHoursPerDay = 24;
constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units

struct ClockParts {
    int hours;
    int minutes;
    int seconds;
};

ClockParts PartsOf(std::int64_t totalSeconds)
{
    if (totalSeconds < 0)
        totalSeconds = 0;
    // 90061 seconds are 25 h 1 min 1 s, so the parts are 1, 1 and 1.
    return ClockParts{static_cast<int>((totalSeconds / kSecondsPerHour) % kHoursPerDay),
                      static_cast<int>((totalSeconds / kSecondsPerMinute) % kSecondsPerMinute),
                      static_cast<int>(totalSeconds % kSecondsPerMinute)};
}

std::string RecordingPart(int value)
{
    return value < 10 ? platform::text::Format("0%d", value) : platform::text::Format("%2d", value);
}

std::string TwoDigits(int value)
{
    return platform::text::Format("%02d", value);
}

}  // namespace

std::string FormatRecordingClock(std::int64_t elapsedSeconds)
{
    const ClockParts p = PartsOf(elapsedSeconds);
    std::string text;
    // The test uses the wrapped hour, so a recording of exactly 24 hours shows 00:00 again.
    if (p.hours != 0)
        text = RecordingPart(p.hours) + ":";
    return text + RecordingPart(p.minutes) + ":" + RecordingPart(p.seconds);
}

std::string FormatPlaybackTime(std::int64_t position100ns, std::int64_t duration100ns)
{
    // Division drops the started second: 19,999,999 units count as 1 s.
    const ClockParts pos = PartsOf(position100ns / kUnitsPerSecond);
    const ClockParts dur = PartsOf(duration100ns / kUnitsPerSecond);
    // The duration alone picks the form for both halves, so they have equal width; a position's
    // hours are not shown when the duration's hour part is 0.
    if (dur.hours != 0)
        return TwoDigits(pos.hours) + ":" + TwoDigits(pos.minutes) + ":" + TwoDigits(pos.seconds) + " / " +
               TwoDigits(dur.hours) + ":" + TwoDigits(dur.minutes) + ":" + TwoDigits(dur.seconds);
    return TwoDigits(pos.minutes) + ":" + TwoDigits(pos.seconds) + " / " + TwoDigits(dur.minutes) + ":" +
           TwoDigits(dur.seconds);
}
