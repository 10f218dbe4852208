// Cases that the harness tests run in a child process (HarnessTest.cpp): each does only what
// the harness must deal with after it, and prints the folder of its case.
#include "tests/harness/Testing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr rlim_t kLoweredLimitBytes = 1 << 20;

void LeaveAFile()
{
    const auto folder = pravix::testing::TempDir("left");
    std::ofstream(folder / "file.txt") << "left by the case";
    std::printf("case folder: %s\n", folder.parent_path().c_str());
    std::fflush(stdout);
}

}  // namespace

TEST(HarnessCases, Passes)
{
    LeaveAFile();
}

TEST(HarnessCases, Fails)
{
    LeaveAFile();
    ADD_FAILURE() << "failing on purpose";
}

TEST(HarnessCases, LowersTheFileSizeLimit)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = kLoweredLimitBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

TEST(HarnessCases, ChangesTheEnvironmentAndTheCurrentFolder)
{
    ::setenv("PRAVIX_HARNESS_LEFT", "1", 1);
    ASSERT_EQ(::chdir(pravix::testing::TempDir("elsewhere").c_str()), 0);
}

TEST(HarnessCases, StartsAsTheFirstCaseDid)
{
    EXPECT_EQ(std::getenv("PRAVIX_HARNESS_LEFT"), nullptr);
    EXPECT_EQ(std::filesystem::current_path().string().find("elsewhere"), std::string::npos);
}
