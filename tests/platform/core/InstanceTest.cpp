/*
 * Checks that a named lock has at most one holder, within a process and across processes, and that
 * it comes free on release or when its holder dies. The tests share one name and run
 * core_test_helper as the other process, reading its output and exit code to learn whether it got
 * the lock.
 */
#include "platform/core/Sync.h"

#include "tests/harness/ChildProcess.h"
#include "tests/harness/Testing.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {
std::string Helper()
{
    return (pravix::testing::BinDir() / "core_test_helper").string();
}
constexpr const char* kName = "Norvalix Pravix (@_@)a";
}  // namespace

TEST(SingleInstanceLock, SecondHolderIsToldTheNameExists)
{
    SingleInstanceLock first(kName);
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(first.AlreadyHeld());
    // Another process sees it held.
    auto r = pravix::testing::RunTool(Helper(), {"hold-lock", kName, "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "busy\n");
    // The lock object stays in scope, so the helper's success below comes from Release and not
    // from the destructor.
    first.Release();
    r = pravix::testing::RunTool(Helper(), {"hold-lock", kName, "0"});
    EXPECT_EQ(r.exitCode, 0);
}

TEST(SingleInstanceLock, GoneWhenTheHolderDies)
{
    auto r = pravix::testing::RunTool(Helper(), {"crash-with-lock", kName});
    EXPECT_EQ(r.out, "held\n");
    SingleInstanceLock lock(kName);
    EXPECT_TRUE(lock.Acquire());
}

TEST(SingleInstanceLock, ManyStartsAtOnceGiveOneHolder)
{
    // Processes started together: exactly one may hold the name.
    std::vector<std::unique_ptr<pravix::testing::ChildProcess>> procs;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_unique<pravix::testing::ChildProcess>();
        ASSERT_TRUE(p->Start(Helper(), {"hold-lock", kName, "3000"}));
        procs.push_back(std::move(p));
    }
    int held = 0;
    int busy = 0;
    for (auto& p : procs) {
        // The exit is awaited before the output is read, so that the text is complete when it is
        // searched.
        ASSERT_TRUE(p->WaitForExit(20000));
        const std::string& out = p->Output();
        held += out.find("held") != std::string::npos;
        busy += out.find("busy") != std::string::npos;
    }
    // With six processes, one held and five busy also shows that none ended without reporting.
    EXPECT_EQ(held, 1);
    EXPECT_EQ(busy, 5);
}
