#include "tests/harness/Testing.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pravix::testing {

namespace {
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
    platform::SetClock(&clock_);
}

ScopedManualClock::~ScopedManualClock()
{
    platform::SetClock(nullptr);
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
    // A plain fork and exec rather than QProcess: ThreadSanitizer loses track of the calling
    // thread's locks once Qt has started a child process, and tests run tools between the
    // steps whose threads it watches.
    ToolResult r;
    const std::string path = program.find('/') == std::string::npos ? "/usr/bin/" + program : program;
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return r;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        r.err = "cannot start " + path;
        return r;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    bool timedOut = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    if (timedOut) {
        ::kill(pid, SIGKILL);
        r.err += "timed out: " + path;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.exitCode == 127 && r.out.empty() && r.err.empty())
        r.err = "cannot start " + path;
    return r;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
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
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            return !ec && size >= bytes;
        },
        timeoutMs);
}

double VideoSecondsByFrames(const fs::path& file)
{
    const ToolResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                             "stream=nb_read_frames,avg_frame_rate", "-of", "json", file.string()});
    if (r.exitCode != 0)
        return -1;
    const auto probe = nlohmann::json::parse(r.out, nullptr, false);
    if (probe.is_discarded() || probe.value("streams", nlohmann::json::array()).empty())
        return -1;
    const auto& stream = probe["streams"][0];
    const double frames = std::stod(stream.value("nb_read_frames", "0"));
    const std::string rate = stream.value("avg_frame_rate", "0/1");
    const auto slash = rate.find('/');
    if (slash == std::string::npos)
        return -1;
    const double numerator = std::stod(rate.substr(0, slash));
    const double denominator = std::stod(rate.substr(slash + 1));
    return numerator > 0 && denominator > 0 ? frames * denominator / numerator : -1;
}

}  // namespace pravix::testing
