/*
 * Gives test cases their folders, registry access, process-wide overrides, log queries, child
 * processes and timed waits. The folder and registry helpers are thin layers over the platform
 * code, so a test sees the same home and keys as the code it exercises. Each scoped class saves or
 * replaces one piece of global state in its constructor and undoes that in its destructor, so
 * nested objects have to end in reverse order. Waiting is polling: WaitForFileSize passes a
 * condition to WaitUntil, and VideoSecondsByFrames gets its numbers by parsing what RunTool
 * captured from ffprobe.
 */
#include "tests/harness/Testing.h"

#include "tests/harness/ChildProcess.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <utility>

namespace pravix::testing {

namespace {
// Empty until SetCaseRoot is called; TempDir then falls back to the system's temporary folder.
fs::path g_caseRoot;
}

void SetCaseRoot(const fs::path& root)
{
    g_caseRoot = root;
}

fs::path Home()
{
    return platform::paths::Home();
}

fs::path TempDir(const std::string& name)
{
    fs::path base = g_caseRoot.empty() ? fs::temp_directory_path() : g_caseRoot;
    fs::path dir = base / name;
    int n = 1;
    // The counter is raised before use, so a taken "tmp" is followed by "tmp2", then "tmp3".
    while (fs::exists(dir))
        dir = base / (name + std::to_string(++n));
    fs::create_directories(dir);
    return dir;
}

fs::path FixturesDir()
{
    return fs::path(PRAVIX_SOURCE_DIR) / "tests" / "fixtures";
}

fs::path DataDir()
{
    return platform::paths::DataDir();
}

fs::path BuildDir()
{
    // An empty PRAVIX_BUILD counts as unset; the build tree is then the parent of the folder that
    // holds the binaries.
    if (const char* env = std::getenv("PRAVIX_BUILD"); env && *env)
        return env;
    return platform::paths::BinDir().parent_path();
}

fs::path BinDir()
{
    return BuildDir() / "bin";
}

void SeedHome()
{
    platform::paths::SeedHome();
}

void SetRegDword(platform::RegRoot root, const std::string& key, const std::string& name, DWORD value)
{
    platform::RegKey k;
    ASSERT_EQ(k.Create(root, key), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
}

void SetRegString(platform::RegRoot root, const std::string& key, const std::string& name, const std::string& value)
{
    platform::RegKey k;
    ASSERT_EQ(k.Create(root, key), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(name, value), ERROR_SUCCESS);
}

std::optional<DWORD> RegDword(platform::RegRoot root, const std::string& key, const std::string& name)
{
    platform::RegKey k;
    if (k.Open(root, key) != ERROR_SUCCESS)
        return std::nullopt;
    return k.QueryDword(name);
}

std::optional<std::string> RegString(platform::RegRoot root, const std::string& key, const std::string& name)
{
    platform::RegKey k;
    if (k.Open(root, key) != ERROR_SUCCESS)
        return std::nullopt;
    return k.QueryString(name);
}

ScopedManualClock::ScopedManualClock(std::chrono::system_clock::time_point start) : clock_(start)
{
    // The platform gets a pointer to the member, so the destructor has to withdraw it before
    // clock_ goes away.
    platform::SetClock(&clock_);
}

ScopedManualClock::~ScopedManualClock()
{
    platform::SetClock(nullptr);
}

ScopedBuiltinClass::ScopedBuiltinClass(REFCLSID clsid, ClassFactoryCreator create, const char* name)
    : clsid_(clsid), previous_(RegisterBuiltinClass(clsid, create, name))
{
}

ScopedBuiltinClass::~ScopedBuiltinClass()
{
    RestoreBuiltinClass(clsid_, previous_);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uintmax_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // The signal is ignored before the limit drops, so no write in between can end the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit: the hard one could not be raised again without privileges.
    rlimit lowered = previous_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // SIG_ERR marks a failed signal call and is no handler to install, so the default action is
    // set instead.
    std::signal(SIGXFSZ, previousHandler_ == SIG_ERR ? SIG_DFL : previousHandler_);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name))
{
    // The value is copied before setenv or unsetenv can invalidate the pointer. A variable set to
    // an empty string is kept as such and not mistaken for an unset one.
    if (const char* now = std::getenv(name_.c_str()))
        previous_ = now;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

bool DebugLogged(const std::string& fragment)
{
    return platform::DebugLogContains(fragment);
}

std::string DebugLogText()
{
    std::string all;
    for (const auto& line : platform::DebugLines())
        all += line + "\n";
    return all;
}

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    ToolResult r;
    // PATH is not searched: "ffprobe" becomes "/usr/bin/ffprobe", while a name with a slash is
    // used as given.
    const std::string path = program.find('/') == std::string::npos ? "/usr/bin/" + program : program;
    ChildProcess child;
    if (!child.Start(path, args)) {
        r.err = "cannot start " + path;
        return r;
    }
    const bool ended = child.WaitForExit(timeoutMs);
    if (!ended)
        child.Kill();
    r.out = child.Output();
    r.err = child.Errors();
    if (!ended)
        r.err += "timed out: " + path;
    r.exitCode = child.ExitCode();
    // Exit code 127 is the usual sign that the program could not be executed; it is reported so
    // only when the child printed nothing itself.
    if (r.exitCode == 127 && r.out.empty() && r.err.empty())
        r.err = "cannot start " + path;
    return r;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
#ifdef PRAVIX_TSAN_OPTIONS
    // Programs under ThreadSanitizer run several times slower (pixel loops most of all); the
    // bound stretches as the tests' time limits do.
    const qint64 bound = qint64(timeoutMs) * 4;
#else
    const qint64 bound = timeoutMs;
#endif
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The condition is asked once more after the bound, so one that came true during the last
        // pause still counts.
        if (t.elapsed() > bound)
            return done();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool WaitForFileSize(const fs::path& file, std::uintmax_t bytes, int timeoutMs)
{
    return WaitUntil(
        [&] {
            // With an error code, a file that does not exist yet means "keep waiting" instead of
            // an exception.
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            return !ec && size >= bytes;
        },
        timeoutMs);
}

double VideoSecondsByFrames(const fs::path& file)
{
    const ToolResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                             "stream=nb_read_packets,avg_frame_rate", "-of", "json", file.string()});
    if (r.exitCode != 0)
        return -1;
    const auto probe = nlohmann::json::parse(r.out, nullptr, false);
    if (probe.is_discarded() || probe.value("streams", nlohmann::json::array()).empty())
        return -1;
    const auto& stream = probe["streams"][0];
    const double frames = std::stod(stream.value("nb_read_packets", "0"));
    const std::string rate = stream.value("avg_frame_rate", "0/1");
    const auto slash = rate.find('/');
    if (slash == std::string::npos)
        return -1;
    const double numerator = std::stod(rate.substr(0, slash));
    const double denominator = std::stod(rate.substr(slash + 1));
    // The rate is a fraction: 300 packets at "30000/1001" give 300 * 1001 / 30000 = 10.01 seconds.
    // A rate of "0/0" ends in -1 and never divides by zero.
    return numerator > 0 && denominator > 0 ? frames * denominator / numerator : -1;
}

}  // namespace pravix::testing
