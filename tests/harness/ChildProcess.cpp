/*
 * Runs one child program per object and collects its output through pipes. Start() forks and keeps
 * the parent's pipe ends; Drain() polls them and appends what arrived to out_ and err_, and Reap()
 * records the exit status once. Running(), WaitForExit() and ReadLine() are built on these two, so
 * output is taken in only while one of the object's methods runs. A child that fills a pipe
 * therefore blocks until the next such call.
 */
#include "tests/harness/ChildProcess.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pravix::testing {

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second close harmless and tells the rest of the class, and poll, that this
    // end is gone.
    fd = -1;
}

// Reads what `fd` holds now into `sink`; closes it at its end.
void ReadAvailable(int& fd, std::string& sink)
{
    // Relies on the O_NONBLOCK set in Start(): without it the read after the last available byte
    // would block instead of giving EAGAIN.
    while (fd >= 0) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or a real error. Left open, a pipe at its end would wake every later poll at
        // once.
        CloseFd(fd);
    }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Never negative, because poll takes a negative timeout as no limit. Less than a whole
    // millisecond counts as 0, so the callers see the deadline as passed.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    // Kill() also waits for the child, so no zombie is left behind.
    if (pid_ > 0 && !finished_) {
        Kill();
    }
    CloseFd(inFd_);
    CloseFd(outFd_);
    CloseFd(errFd_);
}

bool ChildProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& args, const Options& options)
{
    // pid_ stays set after the child has ended, so an object can start only one child
    // successfully.
    if (pid_ > 0)
        return false;
    // Everything the child needs is made before the fork: after it, the child only redirects
    // its output and runs the program.
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The map gives each name one value, so an option replaces an inherited variable instead of
    // adding a second entry. An entry is split at its first '=': "A=b=c" is A with the value
    // "b=c".
    std::map<std::string, std::string> variables;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    bool piped = true;
    if (options.input)
        piped = ::pipe2(in, O_CLOEXEC) == 0;
    else
        piped = (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
    piped = piped && ::pipe2(out, O_CLOEXEC) == 0;
    piped = piped && (options.forwardErrors || ::pipe2(err, O_CLOEXEC) == 0);
    if (!piped) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]})
            CloseFd(*fd);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        // With forwardErrors there is no error pipe, and the child keeps the standard error it
        // inherited. The dup2 copies lose O_CLOEXEC and survive the exec, while the original pipe
        // ends close with it. A program that cannot be executed still lets Start() return true and
        // shows up as exit code 127.
        if (err[1] >= 0)
            ::dup2(err[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The child's ends must be closed here: a write end held by this process would keep the output
    // pipes from ever reaching their end.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    if (pid < 0) {
        CloseFd(in[1]);
        CloseFd(out[0]);
        CloseFd(err[0]);
        return false;
    }
    pid_ = pid;
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    for (int fd : {outFd_, errFd_})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void ChildProcess::Drain(int timeoutMs)
{
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ >= 0 || errFd_ >= 0) {
        // poll skips negative descriptors, so one closed pipe does no harm. After EINTR the reads
        // still go ahead, as they cannot block.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            return;
    }
    ReadAvailable(outFd_, out_);
    ReadAvailable(errFd_, err_);
}

bool ChildProcess::Reap(bool block)
{
    // A reaped pid must not be waited for again, so the recorded result is returned from then on.
    if (finished_ || pid_ <= 0)
        return finished_;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (done != pid_)
        return false;
    finished_ = true;
    exitedNormally_ = WIFEXITED(status);
    exitCode_ = exitedNormally_ ? WEXITSTATUS(status) : -1;
    // What the child wrote before it ended is in the pipes now (a program it started may
    // still hold them open, so their end is not waited for).
    ReadAvailable(outFd_, out_);
    ReadAvailable(errFd_, err_);
    return true;
}

bool ChildProcess::Running()
{
    if (pid_ <= 0 || finished_)
        return false;
    Drain(0);
    return !Reap(false);
}

bool ChildProcess::WaitForExit(int timeoutMs)
{
    if (pid_ <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Reap(false)) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        // The pipes wake the wait when the child writes or ends; a child that ends without
        // closing them (its own child holds them) is seen within the slice.
        const bool open = outFd_ >= 0 || errFd_ >= 0;
        // Drain() returns at once when both pipes are closed, so the other branch sleeps in poll
        // to keep the loop from spinning.
        if (open)
            Drain(std::min(left, 20));
        else
            ::poll(nullptr, 0, std::min(left, 20));
    }
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // lineStart_ only moves forward and out_ is never cut, so Output() still holds the lines
        // taken. With "ab\ncd\n" the first call returns "ab" and sets lineStart_ to 3, the second
        // returns "cd" and sets it to 6.
        const auto newline = out_.find('\n', lineStart_);
        if (newline != std::string::npos) {
            line = out_.substr(lineStart_, newline - lineStart_);
            lineStart_ = newline + 1;
            return true;
        }
        const int left = MillisecondsLeft(deadline);
        // A last line without a newline is not returned here; it stays in Output().
        if (left == 0 || outFd_ < 0)
            return false;
        Drain(left);
    }
}

void ChildProcess::CloseInput()
{
    CloseFd(inFd_);
}

void ChildProcess::Kill()
{
    if (pid_ <= 0 || finished_)
        return;
    ::kill(pid_, SIGKILL);
    Reap(true);
}

const std::string& ChildProcess::Output()
{
    if (pid_ > 0)
        Drain(0);
    return out_;
}

const std::string& ChildProcess::Errors()
{
    if (pid_ > 0)
        Drain(0);
    return err_;
}

}  // namespace pravix::testing
