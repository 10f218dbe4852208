// The main of every test program: a Qt application on the main thread (offscreen unless
// told otherwise) and, for each test case, a fresh PRAVIX_HOME in a folder of its own under
// $TMPDIR. The folder goes with a passing case; a failing case's is moved into the build tree
// (test-folders/<program>/<case>) and its place printed. The environment, the file-size limit
// and the current folder are put back after every case; one that leaves the file-size limit
// lowered fails (CaseGuard.h).
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "platform/core/Process.h"
#include "tests/harness/CaseGuard.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pravix::testing {
void SetCaseRoot(const std::filesystem::path& root);
}

namespace {

namespace fs = std::filesystem;

// Programs a case started and left running (the remote-control companion outlives the main
// window, as it does on a user's PC) end with the case. Only a process that still runs the
// program it was started with is asked to end.
void EndProgramsOfTheCase()
{
    for (const auto& started : platform::TakeDetachedProcesses()) {
        const auto pid = static_cast<pid_t>(started.pid);
        std::error_code ec;
        const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec || running != fs::canonical(started.program, ec))
            continue;
        ::kill(pid, SIGTERM);
    }
}

// The name of the running test program, for the folders kept of its failed cases.
std::string& ProgramName()
{
    static std::string name;
    return name;
}

class FreshHome final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const std::string pattern = (pravix::testing::TemporaryRoot() / "pravix-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const char* made = ::mkdtemp(name.data());
        root_ = made ? fs::path(made) : pravix::testing::TemporaryRoot() / "pravix-test";
        const fs::path home = root_ / "home";
        fs::create_directories(home);
        ::setenv("PRAVIX_HOME", home.c_str(), 1);
        platform::paths::SetHome(home);
        pravix::testing::SetCaseRoot(root_);
        platform::ClearDebugLines();
        platform::ClearStartedProcesses();
        platform::power::ClearRecordedRequests();
        state_ = pravix::testing::ProcessState::Now();
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        EndProgramsOfTheCase();
        // The next case starts as this one did. A case that left the file-size limit lowered
        // fails. (Listeners end in reverse order: this runs before the result is printed.)
        for (const auto& line : state_.Unreturned(pravix::testing::ProcessState::Now()))
            ADD_FAILURE() << "the case did not give back what it changed: " << line;
        state_.Restore();

        const bool keep = std::getenv("PRAVIX_KEEP_TEST_HOME") != nullptr;
        if (keep || !info.result()->Passed()) {
            const fs::path kept =
                pravix::testing::KeptFolderFor(ProgramName(), std::string(info.test_suite_name()) + "." + info.name());
            const bool whole = pravix::testing::MoveFolder(root_, kept);
            std::fprintf(stderr, "test folder kept: %s%s\n", kept.c_str(), whole ? "" : " (not all of it could be kept)");
            if (!info.result()->Passed()) {
                std::fprintf(stderr, "--- debug log ---\n");
                for (const auto& line : platform::DebugLines())
                    std::fprintf(stderr, "%s\n", line.c_str());
            }
            return;
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    fs::path root_;
    pravix::testing::ProcessState state_;
};

}  // namespace

#ifdef PRAVIX_TSAN_OPTIONS
// ThreadSanitizer's options of the build (TSAN_OPTIONS in the environment still add to them).
extern "C" const char* __tsan_default_options()
{
    return PRAVIX_TSAN_OPTIONS;
}
#endif

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 0);
    ::setenv("PRAVIX_NO_SESSION_INHIBIT", "1", 1);
#ifdef PRAVIX_TSAN_OPTIONS
    // The programs a test starts (the companion, a second instance) run with them too.
    ::setenv("TSAN_OPTIONS", PRAVIX_TSAN_OPTIONS, 0);
#endif
    ProgramName() = fs::path(argv[0]).filename().string();
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const fs::path runtime = pravix::testing::TemporaryRoot() / ("pravix-runtime-" + std::to_string(::getuid()));
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
