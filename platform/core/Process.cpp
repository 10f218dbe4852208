#include "platform/core/Process.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <mutex>
#include <utility>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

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
    QStringList qargs;
    for (const auto& a : args)
        qargs << QString::fromStdString(a);
    const std::filesystem::path wd = options.workingDirectory.empty() ? paths::CurrentDirectory() : options.workingDirectory;
    if (options.wait) {
        QProcess p;
        p.setProgram(QString::fromStdString(program.string()));
        p.setArguments(qargs);
        p.setWorkingDirectory(QString::fromStdString(wd.string()));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start();
        if (!p.waitForStarted(10000))
            return result;
        result.started = true;
        result.pid = p.processId();
        p.waitForFinished(-1);
        result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return result;
    }
    qint64 pid = 0;
    result.started = QProcess::startDetached(QString::fromStdString(program.string()), qargs,
                                             QString::fromStdString(wd.string()), &pid);
    result.pid = pid;
    if (!result.started) {
        OutputDebugString("StartProcess(): could not start " + program.string());
    } else {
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

std::vector<DetachedProcess> TakeDetachedProcesses()
{
    std::scoped_lock lock(g_lock);
    return std::exchange(g_detached, {});
}

}  // namespace platform
