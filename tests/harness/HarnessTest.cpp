// The harness around every test case, seen from outside: the cases of HarnessCases.cpp run in a
// child with a TMPDIR and a build tree of this case. A passing case leaves nothing in TMPDIR; a
// failing one has its folder moved into the build tree, and says where; a case that leaves the
// file-size limit lowered fails; the environment and the current folder come back for the next.
#include "tests/harness/ChildProcess.h"
#include "tests/harness/Testing.h"

#include <string>
#include <vector>

namespace {

using namespace pravix::testing;

constexpr int kChildTimeoutMs = 60000;

struct CasesRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class Harness : public ::testing::Test {
protected:
    CasesRun Run(const std::string& filter)
    {
        ChildProcess child;
        ChildProcess::Options options;
        options.environment = {{"TMPDIR", tmp_.string()}, {"PRAVIX_BUILD", build_.string()}};
        CasesRun run;
        if (!child.Start(BinDir() / "harness_cases", {"--gtest_filter=" + filter}, options)) {
            ADD_FAILURE() << "cannot start " << (BinDir() / "harness_cases");
            return run;
        }
        EXPECT_TRUE(child.WaitForExit(kChildTimeoutMs));
        run.exitCode = child.ExitCode();
        run.out = child.Output();
        run.err = child.Errors();
        return run;
    }
    // What TMPDIR holds besides the runtime folder the child may make there.
    std::vector<fs::path> LeftInTmp() const
    {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(tmp_))
            if (entry.path().filename().string().rfind("pravix-runtime-", 0) != 0)
                left.push_back(entry.path());
        return left;
    }

    fs::path tmp_ = TempDir("tmp");
    fs::path build_ = TempDir("build");
};

}  // namespace

TEST_F(Harness, APassingCaseLeavesNothingInTmpdir)
{
    const CasesRun run = Run("HarnessCases.Passes");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("case folder: " + tmp_.string() + "/pravix-test-"), std::string::npos) << run.out;
    EXPECT_TRUE(LeftInTmp().empty());
    EXPECT_FALSE(fs::exists(build_ / "test-folders"));
}

TEST_F(Harness, AFailingCasesFolderIsKeptInTheBuildTreeAndNamed)
{
    const CasesRun run = Run("HarnessCases.Fails");
    EXPECT_NE(run.exitCode, 0);
    const fs::path kept = build_ / "test-folders" / "harness_cases" / "HarnessCases.Fails";
    EXPECT_NE(run.err.find("test folder kept: " + kept.string()), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(kept / "left" / "file.txt"));
    EXPECT_TRUE(fs::is_directory(kept / "home"));
    EXPECT_TRUE(LeftInTmp().empty());
}

TEST_F(Harness, ACaseThatLeavesTheFileSizeLimitLoweredFails)
{
    const CasesRun run = Run("HarnessCases.LowersTheFileSizeLimit");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("the case did not give back what it changed: the file-size limit is 1048576 bytes"),
              std::string::npos)
        << run.out;
}

TEST_F(Harness, TheEnvironmentAndTheCurrentFolderComeBackForTheNextCase)
{
    const CasesRun run = Run("HarnessCases.ChangesTheEnvironmentAndTheCurrentFolder:HarnessCases.StartsAsTheFirstCaseDid");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 2 tests."), std::string::npos) << run.out;
}
