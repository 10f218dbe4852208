// Dates and times as DVB SI carries them: a 16-bit Modified Julian Date followed by
// hours, minutes and seconds in BCD (EN 300 468 annex C), and BCD durations.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::outside::psi {

struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int weekday = 0;  // 0 = Sunday
};

inline constexpr std::int64_t kMjdOfUnixEpoch = 40587;  // 1970-01-01
inline constexpr std::int64_t kSecondsPerDay = 86400;
// A start time of all ones means "undefined" (NVOD reference events).
inline constexpr std::uint64_t kUndefinedUtc = 0xFFFFFFFFFFull;

CivilDate DateFromMjd(std::uint16_t mjd);

// A two-digit BCD byte as a number; nullopt when a nibble is above 9.
std::optional<int> FromBcd(std::uint8_t bcd);

// The 40-bit MJD + BCD hh:mm:ss field as seconds since 1970 (UTC); nullopt when
// undefined or when a BCD digit is invalid.
std::optional<std::int64_t> UtcFromMjdBcd(std::uint64_t field40);
// A 24-bit BCD hh:mm:ss duration in seconds; nullopt for invalid digits.
std::optional<std::int64_t> SecondsFromBcdDuration(std::uint32_t field24);

}  // namespace platform::outside::psi
