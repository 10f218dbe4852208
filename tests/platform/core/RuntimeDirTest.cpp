// The user's folders are private: the Pravix folder, and the runtime folder of locks and
// sockets, which another user cannot hand over by making its base first (open to all, a link
// to a folder of theirs, or simply theirs). The other user is real: a child process that has
// given up root for another uid. The single-instance rule holds against a second process.
#include "platform/core/Paths.h"
#include "platform/core/Sync.h"

#include "tests/harness/Testing.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;
constexpr const char* kLockName = "Norvalix Pravix (@_@)a";
constexpr mode_t kSharedTempMode = 01777;  // as /tmp
constexpr mode_t kTraversableMode = 0711;

std::string Helper()
{
    return (pravix::testing::BinDir() / "core_test_helper").string();
}

// Runs the shell `script` (with $1, $2... from `args`) as the other user; its exit code.
int RunAsOtherUser(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<const char*> argv = {"sh", "-c", script.c_str(), "sh"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(126);
        ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    pid_t done = 0;
    pravix::testing::WaitUntil([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, 30000);
    if (done != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct FolderFacts {
    bool realFolder = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

FolderFacts FactsOf(const fs::path& dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return {};
    return {S_ISDIR(st.st_mode), st.st_uid, static_cast<mode_t>(st.st_mode & 07777)};
}

bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    const auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return mismatch.first == b.end();
}

// Sets an environment variable (or removes it) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A temporary folder every user may write in, as /tmp, inside the case's own area (which is
// made passable for the other user while the test runs).
class SharedTemp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user can be played only when the tests run as root";
        shared_ = pravix::testing::TempDir("shared");
        caseRoot_ = shared_.parent_path();
        caseRootMode_ = FactsOf(caseRoot_).mode;
        ASSERT_EQ(::chmod(caseRoot_.c_str(), kTraversableMode), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), kSharedTempMode), 0);
        tmpdir_.emplace("TMPDIR", shared_.string());
    }
    void TearDown() override
    {
        tmpdir_.reset();
        if (!caseRoot_.empty())
            ::chmod(caseRoot_.c_str(), caseRootMode_);
    }

    fs::path shared_;
    fs::path caseRoot_;
    mode_t caseRootMode_ = 0700;
    std::optional<ScopedEnv> tmpdir_;
};

}  // namespace

TEST_F(SharedTemp, ABaseAnotherUserMadeFirstIsNotUsedAndOneInstanceStillRuns)
{
    struct Base {
        const char* name;
        std::optional<std::string> pravixRuntimeDir;
        std::optional<std::string> xdgRuntimeDir;
        fs::path base;  // what the base would be
    };
    const std::string uid = std::to_string(::geteuid());
    const Base bases[] = {
        {"the temporary folder", std::nullopt, std::nullopt, shared_ / ("pravix-" + uid)},
        {"XDG_RUNTIME_DIR open to all", std::nullopt, shared_.string(), shared_ / "pravix"},
        {"PRAVIX_RUNTIME_DIR", (shared_ / "given").string(), std::nullopt, shared_ / "given"},
    };
    struct Taking {
        const char* name;
        const char* script;  // $1 the base, $2 a folder of the other user's
    };
    const Taking takings[] = {
        {"open to all", "mkdir -m 0777 \"$1\""},
        {"a link to a folder of theirs", "mkdir -m 0777 \"$2\" && ln -s \"$2\" \"$1\""},
        {"theirs", "mkdir -m 0700 \"$1\""},
    };
    // What the other user then does: moves away whatever it can reach in the base (the lock
    // file or the folder that holds it), so that a second instance would make a new lock.
    const char* const kTakeAway = "for e in \"$1\"/* \"$1\"/*/*; do [ -e \"$e\" ] && mv \"$e\" \"$e.gone\"; done; exit 0";

    int n = 0;
    for (const Base& b : bases) {
        for (const Taking& t : takings) {
            SCOPED_TRACE(std::string(b.name) + ", " + t.name);
            ScopedEnv pravixRuntime("PRAVIX_RUNTIME_DIR", b.pravixRuntimeDir);
            ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", b.xdgRuntimeDir);
            std::error_code ec;
            fs::remove_all(b.base, ec);
            fs::remove(platform::paths::Home() / "runtime-folder", ec);
            const fs::path theirs = shared_ / ("theirs" + std::to_string(++n));
            ASSERT_EQ(RunAsOtherUser(t.script, {b.base.string(), theirs.string()}), 0);

            const fs::path dir = platform::paths::RuntimeDir();
            const FolderFacts facts = FactsOf(dir);
            EXPECT_TRUE(facts.realFolder) << dir;
            EXPECT_EQ(facts.owner, ::geteuid()) << dir;
            EXPECT_EQ(facts.mode, 0700u) << dir;
            EXPECT_FALSE(IsWithin(dir, b.base)) << dir;
            EXPECT_FALSE(IsWithin(dir, theirs)) << dir;
            EXPECT_EQ(platform::paths::RuntimeDir(), dir) << "the same folder every time";

            platform::SingleInstanceLock first(kLockName);
            ASSERT_TRUE(first.Acquire());
            EXPECT_EQ(RunAsOtherUser(kTakeAway, {b.base.string()}), 0);
            const auto second = pravix::testing::RunTool(Helper(), {"hold-lock", kLockName, "0"});
            EXPECT_EQ(second.out, "busy\n") << "a second instance beside the first: " << second.err;
            first.Release();
            fs::remove_all(b.base, ec);
            fs::remove_all(theirs, ec);
        }
    }
}

TEST_F(SharedTemp, APrivateBaseOfTheUserIsUsedAsItIsAndOneOpenToOthersIsNot)
{
    ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path mine = shared_ / "mine";
    {
        ScopedEnv given("PRAVIX_RUNTIME_DIR", mine.string());
        const fs::path dir = platform::paths::RuntimeDir();
        EXPECT_EQ(dir.parent_path(), mine);
        EXPECT_EQ(FactsOf(mine).mode, 0700u);
        EXPECT_EQ(FactsOf(dir).mode, 0700u);
        EXPECT_EQ(FactsOf(dir).owner, ::geteuid());
        EXPECT_EQ(platform::paths::RuntimeDir(), dir);
    }
    // The user's own base, but open to every user: something else may already be in it.
    const fs::path open = shared_ / "open";
    fs::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    {
        ScopedEnv given("PRAVIX_RUNTIME_DIR", open.string());
        const fs::path dir = platform::paths::RuntimeDir();
        EXPECT_FALSE(IsWithin(dir, open)) << dir;
        EXPECT_EQ(FactsOf(dir).mode, 0700u);
        EXPECT_EQ(FactsOf(open).mode, 0777u) << "a folder that is there is left as it is";
        // Another process of the same home finds the same folder: the lock is held.
        platform::SingleInstanceLock first(kLockName);
        ASSERT_TRUE(first.Acquire());
        const auto second = pravix::testing::RunTool(Helper(), {"hold-lock", kLockName, "0"});
        EXPECT_EQ(second.out, "busy\n");
    }
}

TEST(UserFolder, ThePravixFolderAndTheFoldersItMakesArePrivate)
{
    const fs::path home = pravix::testing::TempDir("homes") / "new" / "pravix";
    const fs::path before = platform::paths::Home();
    platform::paths::SetHome(home);
    EXPECT_EQ(FactsOf(home).mode, 0700u);
    EXPECT_EQ(FactsOf(platform::paths::WindowsDir()).mode, 0700u);
    EXPECT_EQ(FactsOf(platform::paths::DriveRoot('C')).mode, 0700u);

    // A folder of the user's that others could read becomes private once it is the Pravix folder.
    const fs::path old = pravix::testing::TempDir("old");
    ASSERT_EQ(::chmod(old.c_str(), 0755), 0);
    platform::paths::SetHome(old);
    EXPECT_EQ(FactsOf(old).mode, 0700u);
    platform::paths::SetHome(before);
}
