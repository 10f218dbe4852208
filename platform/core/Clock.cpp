/*
 * Supplies the program's time through one replaceable Clock and converts between time points and
 * SYSTEMTIME. The tick count, Sleep and the current-time functions ask CurrentClock, so a clock
 * given to SetClock governs them together. g_tickStart is the shared origin of GetTickCount and of
 * ManualClock's steady time. LocalTimeAt and SecondsAtLocalTime are built on the two SYSTEMTIME
 * conversions.
 */
#include "platform/core/Clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point Steady() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};
const auto g_tickStart = std::chrono::steady_clock::now();

}  // namespace

Clock& CurrentClock()
{
    return *g_clock.load();
}

void SetClock(Clock* clock)
{
    // Only the pointer is swapped, so the installed clock must stay alive until it is replaced and
    // no thread still uses a reference from CurrentClock.
    g_clock.store(clock ? clock : &g_realClock);
}

// Steady time begins at g_tickStart, so with this clock installed GetTickCount returns 0 until the
// first Advance.
ManualClock::ManualClock(std::chrono::system_clock::time_point start) : start_(start), steadyStart_(g_tickStart) {}

std::chrono::system_clock::time_point ManualClock::Now()
{
    return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(elapsedNs_.load()));
}

std::chrono::steady_clock::time_point ManualClock::Steady()
{
    return steadyStart_ + std::chrono::nanoseconds(elapsedNs_.load());
}

void ManualClock::Sleep(std::chrono::milliseconds duration)
{
    Advance(duration);
}

void ManualClock::Advance(std::chrono::milliseconds duration)
{
    // Now and Steady both add this one counter to their start, so they move by the same amount:
    // 1500 ms adds 1,500,000,000 to it.
    elapsedNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

DWORD GetTickCount()
{
    auto elapsed = CurrentClock().Steady() - g_tickStart;
    // The cast keeps 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days. Measure
    // intervals by unsigned subtraction, which stays right across one wrap.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Sleep(DWORD milliseconds)
{
    CurrentClock().Sleep(std::chrono::milliseconds(milliseconds));
}

SYSTEMTIME ToSystemTime(std::chrono::system_clock::time_point t, bool local)
{
    const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count();
    if (ms < 0)
        ms += 1000;
    std::time_t tt = std::chrono::system_clock::to_time_t(secs);
    std::tm tm{};
    if (local)
        localtime_r(&tt, &tm);
    else
        gmtime_r(&tt, &tm);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

std::chrono::system_clock::time_point FromSystemTime(const SYSTEMTIME& st, bool local)
{
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so year 2024, month 3 become 124 and 2.
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // A negative value leaves it to mktime to work out whether daylight saving applies.
    tm.tm_isdst = -1;
    std::time_t tt = local ? std::mktime(&tm) : timegm(&tm);
    return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(st.wMilliseconds);
}

std::int64_t CurrentTime()
{
    return std::chrono::system_clock::to_time_t(CurrentClock().Now());
}

SYSTEMTIME LocalTimeAt(std::int64_t seconds)
{
    return ToSystemTime(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)), true);
}

std::int64_t SecondsAtLocalTime(const SYSTEMTIME& local)
{
    SYSTEMTIME whole = local;
    whole.wMilliseconds = 0;
    return std::chrono::system_clock::to_time_t(FromSystemTime(whole, true));
}

SYSTEMTIME GetLocalTime()
{
    return ToSystemTime(CurrentClock().Now(), true);
}

SYSTEMTIME GetSystemTime()
{
    return ToSystemTime(CurrentClock().Now(), false);
}

}  // namespace platform
