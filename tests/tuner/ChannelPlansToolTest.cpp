// The generator of the country and channel tables refuses a data file that does not hang
// together, and says where.
#include "tests/harness/Testing.h"

#include <fstream>
#include <sstream>

namespace {

// Returns the whole data file as one string. If the file cannot be opened the string is empty, and
// the broken-file test then stops at its first search instead of running the tool on nothing.
std::string Plans()
{
    std::ifstream in(PRAVIX_CHANNEL_PLANS);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the real generator as a separate process on the given text, so the tests see its exit code
// and what it prints to the error stream.
pravix::testing::ToolResult Generate(const std::string& text)
{
    const auto dir = pravix::testing::TempDir("plans");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(dir / "plans.txt") << text;
    return pravix::testing::RunTool((pravix::testing::BinDir() / "mkchanneltables").string(),
                                    {(dir / "plans.txt").string(), (dir / "out.cpp").string()});
}

TEST(ChannelPlansTool, TheInstalledPlansGenerate)
{
    const auto r = Generate(Plans());
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(ChannelPlansTool, ABrokenDataFileIsRefusedWithItsLine)
{
    // Each case replaces the fragment "from" with "to" and expects "message" somewhere in the
    // error output. For the overlap, 0-1 becomes 0-2 while the next range still starts at 2, so
    // channel 2 has two entries. For the mark bits, 38.900001 MHz is 38900001 Hz, whose low two
    // bits are 1 instead of 0.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"a gap", "13-20 38.9; 21-70 from 471.25 step 8\n", "21-70 from 471.25 step 8\n", "channel 13 has no entry"},
        {"an overlap", "plan 1 air 2 70: 0-1 38.9; 2-4 from", "plan 1 air 2 70: 0-2 38.9; 2-4 from", "channel 2 is given twice"},
        {"past the table", "plan 22 air 20 69: 0-20 38.9; 21-69", "plan 22 air 20 69: 0-20 38.9; 21-70", "past the table"},
        {"a range outside the table", "plan 22 air 20 69:", "plan 22 air 20 70 table 69:", "within the table"},
        {"the mark bits", "plan 23 air 2 70: 0-1 38.9;", "plan 23 air 2 70: 0-1 38.900001;", "uses the mark bits"},
        {"a worked row that does not hold", "check 2 air 69 801250000", "check 2 air 69 801250004", "check failed"},
        {"a missing row", "country 7 1 1 2 Antigua\n", "", "expected row 7"},
        {"a long name", "country 0 93 4 1 Afghanistan", "country 0 93 4 1 Afghanistan Afghanistan Afghanistan Afghanistan 49",
         "1 to 49 characters"},
        {"a missing plan", "plan 19 cable", "plan 99 cable", "plan 19"},
        {"not a frequency", "3 65.25;", "3 65,25;", "not a frequency"},
    };
    const std::string good = Plans();
    for (const auto& c : cases) {
        // Every case edits a new copy of the good text, so one broken line cannot cause the next
        // case's message.
        std::string text = good;
        const auto at = text.find(c.from);
        // The fragments must match the installed file character for character. When the file is
        // reworded this stops the test, because replacing at npos would throw.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, std::string(c.from).size(), c.to);
        const auto r = Generate(text);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("plans.txt:"), std::string::npos) << c.what << ": " << r.err;
    }
}

}  // namespace
