// Starting other programs: always by full path, with an argument vector, never through
// a shell or a search path. Outside programs live in the installation folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcessOptions {
    bool hidden = false;            // no window wanted (recorded; our programs honour --hidden)
    bool wait = false;              // wait for the program to end
    std::filesystem::path workingDirectory;  // empty: the current directory of the path map
};

struct ProcessResult {
    bool started = false;
    long long pid = 0;
    int exitCode = -1;  // when waited for
};

// Starts `program`, which must be an absolute path to an executable file.
ProcessResult StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ProcessOptions& options = {});

// Starts the program `fileName` from `folder` (a name, possibly with subfolders, that may
// not leave `folder`).
ProcessResult StartProgramIn(const std::filesystem::path& folder, std::string_view fileName,
                             const std::vector<std::string>& args, const ProcessOptions& options = {});

// Every start that was asked for since the last ClearStartedProcesses, as "path arg1 arg2"
// lines (tests read this; each test case starts with an empty list).
std::vector<std::string> StartedProcesses();
void ClearStartedProcesses();

// A program started without waiting for it, as long as it may still run.
struct DetachedProcess {
    long long pid = 0;
    std::filesystem::path program;  // the full path it was started by
};
// Hands over the programs started without waiting since the last call (a test case ends
// the ones it left running) and forgets them.
std::vector<DetachedProcess> TakeDetachedProcesses();

}  // namespace platform
