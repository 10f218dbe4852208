// Runs the button-table fuzz body over the stored corpus and over seeded mutations of the
// installed table, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/ButtonTableFuzzBody.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMutations = 2000;
// The standard fixes the output of std::mt19937_64, so this seed gives the same number sequence on
// each run.
constexpr std::uint64_t kMutationSeed = 20241218;

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the bytes as stored, where text mode may translate line ends. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Fuzz(const std::string& input)
{
    return pravix::fuzz::FuzzButtonTable(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(ButtonTableFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "btntable";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        EXPECT_TRUE(Fuzz(ReadFile(entry.path()))) << entry.path().filename();
        ++files;
    }
    // Without this an empty corpus directory would pass with nothing run.
    EXPECT_GT(files, 0u);
}

TEST(ButtonTableFuzzReplay, MutatedInstalledTableKeepsEveryPromise)
{
    const std::string table = ReadFile(pravix::testing::DataDir() / "seed" / "BTN.dat");
    // Stops a missing table too, since that reads as empty.
    ASSERT_GT(table.size(), 12u);
    // The unedited table has to pass first, so that a failure in the loop comes from the edits.
    ASSERT_TRUE(Fuzz(table));
    std::mt19937_64 random(kMutationSeed);
    for (int i = 0; i < kMutations; ++i) {
        std::string input = table;
        const int edits = 1 + static_cast<int>(random() % 8);
        // A cut at position 0 leaves the input empty, and the emptiness check then ends the edits
        // before a modulo by zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = char(random() & 0xFF); break;
            // The position is below the size, so this only ever shortens the input.
            case 1: input.resize(at); break;
            case 2: input.insert(at, 1 + random() % 80, char(random() & 0xFF)); break;
            default: input[at] = char(0x80 | (random() & 0x7F)); break;  // large and negative values
            }
        }
        ASSERT_TRUE(Fuzz(input)) << "mutation " << i;
    }
}

}  // namespace
