#include "platform/core/Process.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::mutex g_lock;
std::vector<std::string> g_started;
std::vector<DetachedProcess> g_detached;

}  // namespace

ProcessResult StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ProcessOptions& options)
{
    ProcessResult result;
    std::string line = program.string();
    for (const auto& a : args)
        line += " " + a;
    {
        std::scoped_lock lock(g_lock);
        g_started.push_back(line);
    }
    // A full path only: no search path and no shell ever decide what runs.
    if (!program.is_absolute() || ::access(program.c_str(), X_OK) != 0) {
        OutputDebugString("StartProcess(): not an executable file: " + program.string());
        return result;
    }
    const std::filesystem::path wd = options.workingDirectory.empty() ? paths::CurrentDirectory() : options.workingDirectory;
    // posix_spawn rather than QProcess: the child shares nothing with this program's threads,
    // and ThreadSanitizer builds go on watching the thread that started it (after Qt's start of
    // a child it ignores that thread and refuses new ones).
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, wd.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        OutputDebugString("StartProcess(): could not start " + program.string());
        return result;
    }
    result.started = true;
    result.pid = pid;
    auto reap = [pid] {
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    if (options.wait) {
        result.exitCode = reap();
        return result;
    }
    std::thread(reap).detach();  // a program left to run on its own is reaped when it ends
    {
        std::scoped_lock lock(g_lock);
        g_detached.push_back({pid, program});
    }
    return result;
}

ProcessResult StartProgramIn(const std::filesystem::path& folder, std::string_view fileName,
                             const std::vector<std::string>& args, const ProcessOptions& options)
{
    auto program = paths::ResolveIn(folder, fileName);
    if (!program) {
        OutputDebugString("StartProgramIn(): refused program name " + std::string(fileName));
        return {};
    }
    return StartProcess(std::filesystem::absolute(*program), args, options);
}

std::vector<std::string> StartedProcesses()
{
    std::scoped_lock lock(g_lock);
    return g_started;
}

void ClearStartedProcesses()
{
    std::scoped_lock lock(g_lock);
    g_started.clear();
}

std::vector<DetachedProcess> TakeDetachedProcesses()
{
    std::scoped_lock lock(g_lock);
    return std::exchange(g_detached, {});
}

}  // namespace platform
