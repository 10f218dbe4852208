// Runs the program-stream fuzz bodies over their stored corpora and over mutations of a
// recording made by the capture chain's multiplexer, so that every build exercises what
// the fuzzers exercise.
#include "tests/fuzz/ProgramStreamFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each mutation runs through both bodies, so this makes up to 300 runs.
constexpr int kMutations = 150;
constexpr std::uint64_t kMutationSeed = 20261218;

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pairs a body with the folder of its stored inputs under PRAVIX_FUZZ_CORPUS_DIR. A new entry
// needs such a folder with at least one file, or the corpus test fails.
struct Body {
    const char* corpus;
    bool (*run)(const std::uint8_t*, std::size_t);
};
const Body kBodies[] = {
    {"psplit", &pravix::fuzz::FuzzProgramStreamSplitter},
    {"timeshift", &pravix::fuzz::FuzzTimeShiftReading},
};

TEST(ProgramStreamFuzzReplay, StoredCorporaKeepEveryPromise)
{
    for (const auto& body : kBodies) {
        // Names the corpus in failure messages, as the loop shares its assertions between the
        // bodies.
        SCOPED_TRACE(body.corpus);
        const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / body.corpus;
        ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(corpus)) {
            const Bytes input = ReadFile(entry.path());
            EXPECT_TRUE(body.run(input.data(), input.size())) << entry.path().filename();
            ++files;
        }
        EXPECT_GT(files, 0u);
    }
}

TEST(ProgramStreamFuzzReplay, MutatedRecordingsKeepEveryPromise)
{
    const fs::path seeds = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "psplit";
    std::vector<Bytes> clean;
    // Only files whose names start with "seed-" serve as a base; rfind with position 0 tests just
    // the prefix.
    for (const auto& entry : fs::directory_iterator(seeds))
        if (entry.path().filename().string().rfind("seed-", 0) == 0)
            clean.push_back(ReadFile(entry.path()));
    // An empty list would make the modulo below divide by zero.
    ASSERT_FALSE(clean.empty());
    std::mt19937_64 random(kMutationSeed);
    for (int i = 0; i < kMutations; ++i) {
        // Works on a copy, so edits do not pile up from one mutation to the next.
        Bytes input = clean[random() % clean.size()];
        const int edits = 1 + static_cast<int>(random() % 12);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = static_cast<std::uint8_t>(random()); break;
            // Flipping one bit always changes the byte, whereas the random byte above may equal
            // the old one.
            case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            // Removes up to 399 bytes, cut off at the end: from 1000 in an input of 1200, at most
            // 200 go.
            case 2: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + random() % 400))); break;
            default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), random() % 64, static_cast<std::uint8_t>(random())); break;
            }
        }
        // Both bodies get the same bytes but read the first one differently: 9 is a seek to 9/255
        // of the duration for one and a growth step of 2560 bytes for the other.
        for (const auto& body : kBodies)
            ASSERT_TRUE(body.run(input.data(), input.size())) << body.corpus << ", mutation " << i;
    }
}

}  // namespace
