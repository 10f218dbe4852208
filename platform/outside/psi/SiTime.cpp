/*
 * Converts the packed date and time fields of the SI tables to civil dates and plain seconds. Both
 * time conversions decode one BCD byte at a time through FromBcd and give nullopt as soon as a
 * digit is invalid.
 */
#include "platform/outside/psi/SiTime.h"

#include <chrono>

namespace platform::outside::psi {

namespace {
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kHoursPerDay = 24;
constexpr int kMinutesPerHour = 60;
constexpr int kLeapSecondMax = 60;  // 23:59:60 may appear around leap seconds
}  // namespace

CivilDate DateFromMjd(std::uint16_t mjd)
{
    using namespace std::chrono;
    // The subtraction is signed, so dates before 1970 become negative day counts; 40588 gives
    // 1970-01-02.
    const sys_days day{days{static_cast<std::int64_t>(mjd) - kMjdOfUnixEpoch}};
    const year_month_day ymd{day};
    CivilDate d;
    d.year = static_cast<int>(ymd.year());
    d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    d.weekday = static_cast<int>(weekday{day}.c_encoding());
    return d;
}

std::optional<int> FromBcd(std::uint8_t bcd)
{
    const int hi = bcd >> 4;
    const int lo = bcd & 0x0F;
    if (hi > 9 || lo > 9)
        return std::nullopt;
    // 0x45 gives 45, while 0x4A was turned away above.
    return hi * 10 + lo;
}

std::optional<std::int64_t> UtcFromMjdBcd(std::uint64_t field40)
{
    if (field40 == kUndefinedUtc)
        return std::nullopt;
    // The date fills the top 16 bits; each narrowing cast below keeps just the byte it needs.
    const auto mjd = static_cast<std::uint16_t>(field40 >> 24);
    const auto h = FromBcd(static_cast<std::uint8_t>(field40 >> 16));
    const auto m = FromBcd(static_cast<std::uint8_t>(field40 >> 8));
    const auto s = FromBcd(static_cast<std::uint8_t>(field40));
    // Second 60 is accepted and yields the same count as the first second of the next minute.
    if (!h || !m || !s || *h >= kHoursPerDay || *m >= kMinutesPerHour || *s > kLeapSecondMax)
        return std::nullopt;
    // MJD 40588 at 01:02:03 gives 86400 + 3723 = 90123.
    return (static_cast<std::int64_t>(mjd) - kMjdOfUnixEpoch) * kSecondsPerDay + *h * kSecondsPerHour +
           *m * kSecondsPerMinute + *s;
}

std::optional<std::int64_t> SecondsFromBcdDuration(std::uint32_t field24)
{
    const auto h = FromBcd(static_cast<std::uint8_t>(field24 >> 16));
    const auto m = FromBcd(static_cast<std::uint8_t>(field24 >> 8));
    const auto s = FromBcd(static_cast<std::uint8_t>(field24));
    // Only digits are checked, not clock ranges, so a duration may exceed a day: 0x250000 gives
    // 90000 seconds.
    if (!h || !m || !s)
        return std::nullopt;
    return std::int64_t(*h) * kSecondsPerHour + *m * kSecondsPerMinute + *s;
}

}  // namespace platform::outside::psi
