// Time as the program sees it: wall-clock and local time, a millisecond tick count and
// sleeping. Tests install a manual clock to drive time-dependent logic without waiting.
#pragma once

#include "platform/core/WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

// A broken-down time with the fields the program's records use.
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;  // 1..12
    WORD wDayOfWeek = 0;  // 0 = Sunday
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point Now() = 0;
    // Monotonic time since an arbitrary start.
    virtual std::chrono::steady_clock::time_point Steady() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The clock in use; the real one unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (not owned) or, with nullptr, the real clock again.
void SetClock(Clock* clock);

// A clock that moves only when told to; Sleep advances it at once. Safe to read from
// any thread while a test advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
    std::chrono::system_clock::time_point Now() override;
    std::chrono::steady_clock::time_point Steady() override;
    void Sleep(std::chrono::milliseconds duration) override;
    void Advance(std::chrono::milliseconds duration);

private:
    const std::chrono::system_clock::time_point start_;
    const std::chrono::steady_clock::time_point steadyStart_;
    std::atomic<std::int64_t> elapsedNs_{0};
};

DWORD GetTickCount();
void Sleep(DWORD milliseconds);
SYSTEMTIME GetLocalTime();
SYSTEMTIME GetSystemTime();  // UTC
SYSTEMTIME ToSystemTime(std::chrono::system_clock::time_point t, bool local);
std::chrono::system_clock::time_point FromSystemTime(const SYSTEMTIME& st, bool local);

// Times as the program's records keep them: whole seconds since 1970-01-01 UTC.
// The clock in use, in those seconds.
std::int64_t CurrentTime();
// `seconds` in local time (wMilliseconds 0).
SYSTEMTIME LocalTimeAt(std::int64_t seconds);
// The seconds of a local time (wMilliseconds and wDayOfWeek are not read). Daylight saving is
// decided by the date: a time of day that the change to summer time skips comes out an hour
// later, one that the change back repeats is taken in winter time (its second passing).
std::int64_t SecondsAtLocalTime(const SYSTEMTIME& local);

}  // namespace platform
