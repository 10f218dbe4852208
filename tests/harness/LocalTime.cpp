/*
 * Sets the time zone of the process for a scope and asks Python for reference conversions. The
 * Zoneinfo functions hand a script and their items to RunZoneinfo(), which returns one line per
 * item in the same order. The single-value forms call the list forms with one item. The zone is
 * passed to Python as an argument, so these results do not depend on the TZ that ScopedTimeZone
 * sets.
 */
#include "tests/harness/LocalTime.h"

#include "tests/harness/Testing.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace pravix::testing {

namespace {

// Runs a Python snippet that reads one item per argument after the zone and prints one result
// per line.
std::vector<std::string> RunZoneinfo(const std::string& script, const std::string& zone, const std::vector<std::string>& items)
{
    // After -c, Python's sys.argv[1] is the zone and the items start at sys.argv[2].
    std::vector<std::string> args{"-c", script, zone};
    args.insert(args.end(), items.begin(), items.end());
    const ToolResult r = RunTool("python3", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), items.size()) << r.out << r.err;
    // The checks above do not stop the test, so missing lines are filled with empty ones. Callers
    // can then rely on one result per item, and front() in the single-value forms has an element.
    lines.resize(items.size());
    return lines;
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::string& zone)
{
    // Copied before setenv replaces it. An unset TZ leaves previous_ empty, which differs from a
    // TZ set to an empty text, so the destructor can bring back either.
    if (const char* tz = std::getenv("TZ"))
        previous_ = tz;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (previous_)
        ::setenv("TZ", previous_->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::vector<std::int64_t> ZoneinfoEpochs(const std::string& zone, const std::vector<std::string>& localTimes)
{
    // For Europe/Berlin, the skipped 2021-03-28 02:30:00 is read with +1 hour, giving 01:30 UTC,
    // which is 03:30 local time. A time that occurs twice, such as 2021-10-31 02:30:00, gives the
    // first occurrence, 00:30 UTC.
    const std::string script = R"(
import sys, datetime, zoneinfo
z = zoneinfo.ZoneInfo(sys.argv[1])
for s in sys.argv[2:]:
    t = datetime.datetime.strptime(s, '%Y-%m-%d %H:%M:%S').replace(tzinfo=z)
    # A wall-clock time that a change skips is taken after the change (fold 0 gives the
    # offset in force before it), as the C library's mktime does.
    print(int(t.timestamp()))
)";
    std::vector<std::int64_t> epochs;
    for (const std::string& line : RunZoneinfo(script, zone, localTimes))
        epochs.push_back(line.empty() ? 0 : std::stoll(line));
    return epochs;
}

std::int64_t ZoneinfoEpoch(const std::string& zone, const std::string& localTime)
{
    return ZoneinfoEpochs(zone, {localTime}).front();
}

std::vector<std::string> ZoneinfoLocalTimes(const std::string& zone, const std::vector<std::int64_t>& epochs)
{
    const std::string script = R"(
import sys, datetime, zoneinfo
z = zoneinfo.ZoneInfo(sys.argv[1])
for s in sys.argv[2:]:
    print(datetime.datetime.fromtimestamp(int(s), z).strftime('%Y-%m-%d %H:%M:%S'))
)";
    std::vector<std::string> items;
    for (std::int64_t e : epochs)
        items.push_back(std::to_string(e));
    return RunZoneinfo(script, zone, items);
}

std::string ZoneinfoLocalTime(const std::string& zone, std::int64_t epoch)
{
    return ZoneinfoLocalTimes(zone, {epoch}).front();
}

}  // namespace pravix::testing
