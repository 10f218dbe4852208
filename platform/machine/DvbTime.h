// The 40-bit UTC time of DVB tables (TDT, TOT, EIT): a 16-bit Modified Julian Date
// followed by hours, minutes and seconds in BCD.
#pragma once

#include <cstdint>
#include <optional>

namespace machine::dvbtime {

inline constexpr std::int64_t kMjdOfUnixEpoch = 40587;  // 1970-01-01
inline constexpr std::int64_t kSecondsPerDay = 86400;

inline std::uint8_t ToBcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

inline std::optional<int> FromBcd(std::uint8_t b)
{
    const int hi = b >> 4;
    const int lo = b & 0xF;
    if (hi > 9 || lo > 9)
        return std::nullopt;
    return hi * 10 + lo;
}

// Seconds since 1970 from the five bytes; nullopt for the "undefined" pattern or bad BCD.
inline std::optional<std::int64_t> Decode(const std::uint8_t* p)
{
    if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF && p[4] == 0xFF)
        return std::nullopt;
    const std::int64_t mjd = (p[0] << 8) | p[1];
    auto h = FromBcd(p[2]);
    auto m = FromBcd(p[3]);
    auto s = FromBcd(p[4]);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60)
        return std::nullopt;
    return (mjd - kMjdOfUnixEpoch) * kSecondsPerDay + *h * 3600 + *m * 60 + *s;
}

// Writes the five bytes; times before 1858-11-17 or after the 16-bit MJD range are clamped.
inline void Encode(std::int64_t unixSeconds, std::uint8_t* p)
{
    std::int64_t days = unixSeconds >= 0 ? unixSeconds / kSecondsPerDay : -((-unixSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
    std::int64_t rest = unixSeconds - days * kSecondsPerDay;
    std::int64_t mjd = days + kMjdOfUnixEpoch;
    if (mjd < 0) {
        mjd = 0;
        rest = 0;
    } else if (mjd > 0xFFFF) {
        mjd = 0xFFFF;
        rest = kSecondsPerDay - 1;
    }
    p[0] = static_cast<std::uint8_t>(mjd >> 8);
    p[1] = static_cast<std::uint8_t>(mjd & 0xFF);
    p[2] = ToBcd(static_cast<int>(rest / 3600));
    p[3] = ToBcd(static_cast<int>(rest / 60 % 60));
    p[4] = ToBcd(static_cast<int>(rest % 60));
}

}  // namespace machine::dvbtime
