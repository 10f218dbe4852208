// Another program a test runs beside itself: started by fork and exec, its standard output and
// error read as they come, its end observed without blocking, killed and reaped when the test
// lets go of it. Qt's QProcess is not used: under ThreadSanitizer the thread that started a
// child through it loses its view of its own locks and the program may start no thread after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace pravix::testing {

class ChildProcess {
public:
    struct Options {
        // Variables set on top of this process's environment (without a value: removed).
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        // Standard error goes to this process's own instead of Errors().
        bool forwardErrors = false;
        // Standard input is a pipe open until CloseInput() (otherwise it is empty).
        bool input = false;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args, const Options& options);
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args) { return Start(program, args, {}); }
    // Takes in what the child wrote so far and notices its end; true while it runs.
    bool Running();
    // Waits, reading what it writes, until the child ends; false when `timeoutMs` passed first.
    bool WaitForExit(int timeoutMs);
    // Waits for the next whole line of standard output and takes it (without its newline).
    bool ReadLine(std::string& line, int timeoutMs);
    void Kill();
    // The child reads the end of its standard input.
    void CloseInput();

    // Everything the child wrote so far.
    const std::string& Output();
    const std::string& Errors();
    // After the end: whether the child exited by itself (not by a signal), and its exit code
    // (-1 when it did not exit by itself).
    bool ExitedNormally() const { return finished_ && exitedNormally_; }
    int ExitCode() const { return ExitedNormally() ? exitCode_ : -1; }
    bool Started() const { return pid_ > 0; }

private:
    // Reads whatever the pipes hold, waiting at most `timeoutMs` for something to arrive.
    void Drain(int timeoutMs);
    bool Reap(bool block);

    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0;
    bool finished_ = false;
    bool exitedNormally_ = false;
    int exitCode_ = -1;
};

}  // namespace pravix::testing
