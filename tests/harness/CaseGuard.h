// What the harness does around every test case (TestMain.cpp): a folder of its own for the
// case, and a check that the case gave back the process-wide state it may change.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <signal.h>

namespace pravix::testing {

// The folder under which cases make their folders: $TMPDIR, else the system's temporary folder.
std::filesystem::path TemporaryRoot();

// Where a case's folder is kept when it failed: <build tree>/test-folders/<program>/<case>.
std::filesystem::path KeptFolderFor(const std::string& program, const std::string& testName);

// Moves `from` to `to` (copying across file systems; what is not a file, folder or link, such
// as a socket, stays behind and goes with the rest of `from`). Returns false when not all of
// it arrived.
bool MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Process-wide state that a case may change for itself: the environment (a board chosen by
// PRAVIX_MACHINE, a fake device manager's tags), the file-size limit and what a file write
// past it does, and the current folder. The harness puts it back after every case.
class ProcessState {
public:
    static ProcessState Now();
    // What a case must give back itself, as it differs in `now`, one line each (empty when
    // nothing does): a file-size limit left lowered loses the output of every later case
    // that writes more, and one whose hard limit came down cannot be raised again.
    std::vector<std::string> Unreturned(const ProcessState& now) const;
    // Makes the process so again.
    void Restore() const;

private:
    std::map<std::string, std::string> environment_;
    rlimit fileSizeLimit_{};
    bool fileSizeSignalIgnored_ = false;
    std::filesystem::path currentFolder_;
};

}  // namespace pravix::testing
