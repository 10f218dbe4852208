// Runs every reader's fuzz body over its stored corpus (seeds, reproducers of mended faults
// and what the fuzzers found worth keeping), so that every build exercises what the
// fuzzers exercised.
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Ties a folder below the corpus directory to the body that reads its files.
struct Target {
    const char* corpus;
    bool (*body)(const std::uint8_t*, std::size_t);
};

// GoogleTest finds this by the argument's type and shows the folder name in its messages instead
// of the struct's raw bytes.
void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.corpus;
}

class ReaderCorpus : public ::testing::TestWithParam<Target> {};

// Runs once for each row of the table below. A missing or empty folder fails the test, because a
// loop over no files would pass without checking anything.
TEST_P(ReaderCorpus, EveryStoredInputKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / GetParam().corpus;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The parentheses around the first iterator keep the line from being parsed as a function
        // declaration.
        const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // EXPECT rather than ASSERT lets the loop go on, so one run names each failing input of
        // the corpus.
        EXPECT_TRUE(GetParam().body(input.data(), input.size())) << file.filename();
    }
}

// A new body needs a row here and a corpus folder of that name with at least one file in it.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderCorpus,
                         ::testing::Values(Target{"channel-list", pravix::fuzz::FuzzChannelList},
                                           Target{"transponder-list", pravix::fuzz::FuzzTransponderList},
                                           Target{"registry", pravix::fuzz::FuzzRegistryFile},
                                           Target{"ini", pravix::fuzz::FuzzIniFile},
                                           Target{"si-sections", pravix::fuzz::FuzzSiSections},
                                           Target{"board-profile", pravix::fuzz::FuzzBoardProfile},
                                           Target{"schedule-file", pravix::fuzz::FuzzScheduleFile},
                                           Target{"program-schedule", pravix::fuzz::FuzzProgramSchedule},
                                           Target{"eit-schedule", pravix::fuzz::FuzzEitToSchedule},
                                           Target{"tv-table", pravix::fuzz::FuzzAnalogChannelTable},
                                           Target{"fm-channels", pravix::fuzz::FuzzFmChannels}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so the hyphens are dropped: "channel-list" becomes
                             // "channellist". Two folders that differ only in hyphens would
                             // collide.
                             std::string name;
                             for (const char* c = info.param.corpus; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

}  // namespace
