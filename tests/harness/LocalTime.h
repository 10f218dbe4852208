// Local time in tests: a fixed time zone for the life of an object, and Python's zoneinfo as
// the reference reader of local times (it shares nothing with the C library's time zone code).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pravix::testing {

// Sets TZ (and tzset) for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// Seconds since 1970 of local times "YYYY-MM-DD hh:mm:ss" in `zone`, by Python's zoneinfo
// (a time a daylight-saving change skips is taken as the same wall-clock time after it).
std::vector<std::int64_t> ZoneinfoEpochs(const std::string& zone, const std::vector<std::string>& localTimes);
std::int64_t ZoneinfoEpoch(const std::string& zone, const std::string& localTime);
// The local "YYYY-MM-DD hh:mm:ss" of each time in `zone`, by Python's zoneinfo.
std::vector<std::string> ZoneinfoLocalTimes(const std::string& zone, const std::vector<std::int64_t>& epochs);
std::string ZoneinfoLocalTime(const std::string& zone, std::int64_t epoch);

}  // namespace pravix::testing
