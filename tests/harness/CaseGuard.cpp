/*
 * Keeps what one case changes from reaching the next. ProcessState::Now() takes a snapshot of the
 * process, Unreturned() compares it with a later one, and Restore() puts the process back to it.
 * KeptFolderFor() picks an unused name in the build tree and MoveFolder() brings a folder there,
 * by rename or, failing that, by copying. Compare before restoring, since Restore() resets the
 * very limit that Unreturned() looks at.
 */
#include "tests/harness/CaseGuard.h"

#include "tests/harness/Testing.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <unistd.h>

extern char** environ;

namespace pravix::testing {

namespace {

constexpr const char* kKeptFoldersName = "test-folders";

// A case name as a folder name: parameterised cases carry slashes.
std::string FolderName(const std::string& testName)
{
    std::string name = testName;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ' ')
            c = '_';
    return name;
}

std::string LimitText(rlim_t limit)
{
    return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit) + " bytes";
}

bool CopyTree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    // The walk below reuses ec, so a failure to make the root is noted here before it is
    // overwritten.
    bool whole = !ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        std::error_code step;
        const auto status = it->symlink_status(step);
        if (fs::is_symlink(status))
            fs::copy_symlink(it->path(), target, step);
        else if (fs::is_directory(status))
            fs::create_directories(target, step);
        else if (fs::is_regular_file(status))
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, step);
        else
            continue;  // sockets and pipes do not outlive their case anyway
        // An entry that fails makes the copy incomplete but does not stop the walk; only an error
        // in ec ends it early.
        whole = whole && !step;
    }
    return whole && !ec;
}

}  // namespace

fs::path TemporaryRoot()
{
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    return "/tmp";
}

fs::path KeptFolderFor(const std::string& program, const std::string& testName)
{
    const fs::path base = BuildDir() / kKeptFoldersName / program;
    // For "Suite/Case/0" the folder is Suite_Case_0; when that and Suite_Case_0-2 exist, it is
    // Suite_Case_0-3. Only the name is chosen here, nothing is created.
    fs::path folder = base / FolderName(testName);
    // A repeated run keeps each failure.
    for (int n = 2; fs::exists(folder); ++n)
        folder = base / (FolderName(testName) + "-" + std::to_string(n));
    return folder;
}

bool MoveFolder(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    // Any failed rename leads to the copy, not just one across file systems.
    if (!ec)
        return true;
    const bool whole = CopyTree(from, to);
    fs::remove_all(from, ec);
    return whole;
}

ProcessState ProcessState::Now()
{
    ProcessState s;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            s.environment_[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    ::getrlimit(RLIMIT_FSIZE, &s.fileSizeLimit_);
    struct sigaction action {};
    ::sigaction(SIGXFSZ, nullptr, &action);
    s.fileSizeSignalIgnored_ = action.sa_handler == SIG_IGN;
    std::error_code ec;
    // On failure the path is empty, and Restore() then leaves the current folder alone.
    s.currentFolder_ = fs::current_path(ec);
    return s;
}

std::vector<std::string> ProcessState::Unreturned(const ProcessState& now) const
{
    std::vector<std::string> lines;
    // Only the file-size limit is reported; the rest is put back silently by Restore(). A soft
    // limit lowered from unlimited to 1048576 reads "is 1048576 bytes (at most unlimited), was
    // unlimited".
    if (now.fileSizeLimit_.rlim_cur != fileSizeLimit_.rlim_cur || now.fileSizeLimit_.rlim_max != fileSizeLimit_.rlim_max)
        lines.push_back("the file-size limit is " + LimitText(now.fileSizeLimit_.rlim_cur) + " (at most " +
                        LimitText(now.fileSizeLimit_.rlim_max) + "), was " + LimitText(fileSizeLimit_.rlim_cur));
    return lines;
}

void ProcessState::Restore() const
{
    // The loop walks this copy because unsetenv changes environ itself.
    const ProcessState now = Now();
    for (const auto& [name, value] : now.environment_)
        if (!environment_.count(name))
            ::unsetenv(name.c_str());
    for (const auto& [name, value] : environment_) {
        const auto current = now.environment_.find(name);
        if (current == now.environment_.end() || current->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::setrlimit(RLIMIT_FSIZE, &fileSizeLimit_);
    std::signal(SIGXFSZ, fileSizeSignalIgnored_ ? SIG_IGN : SIG_DFL);
    std::error_code ec;
    if (!currentFolder_.empty())
        fs::current_path(currentFolder_, ec);
}

}  // namespace pravix::testing
