// Runs the capture chip's I/O-control fuzz body over the stored corpus and over seeded
// mutations of it, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/ChipIoctlFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMutations = 2000;
// Fixes the random sequence. Which corpus file a number selects also depends on the order of the
// directory listing, which the library leaves unspecified.
constexpr std::uint64_t kMutationSeed = 20241218;

Bytes ReadFile(const fs::path& path)
{
    // Opened in binary mode so that no byte is translated; an unreadable file gives an empty
    // input.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> Corpus()
{
    std::vector<Bytes> out;
    // The iterator throws when the directory is missing, which fails the test that called this.
    for (const auto& entry : fs::directory_iterator(fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "chipioctl"))
        out.push_back(ReadFile(entry.path()));
    return out;
}

TEST(ChipIoctlFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const auto corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const auto& input : corpus)
        EXPECT_TRUE(pravix::fuzz::FuzzChipIoControl(input.data(), input.size()));
    // With no data the setup byte reads as 0 and the request loop does not run, so the null
    // pointer is not dereferenced.
    EXPECT_TRUE(pravix::fuzz::FuzzChipIoControl(nullptr, 0));
}

TEST(ChipIoctlFuzzReplay, MutatedRequestsKeepEveryPromise)
{
    const auto corpus = Corpus();
    // Needed before the loop, where an empty corpus would mean a modulo by zero.
    ASSERT_FALSE(corpus.empty());
    std::mt19937_64 random(kMutationSeed);
    for (int i = 0; i < kMutations; ++i) {
        Bytes input = corpus[random() % corpus.size()];
        const int edits = 1 + static_cast<int>(random() % 12);
        // An erase can remove the last byte, and the edits then stop, since no position is left to
        // pick.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = static_cast<std::uint8_t>(random()); break;
            // Flips a single bit, which reaches neighbouring lengths and layouts that a random
            // byte would seldom hit.
            case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            // The end is clamped to the input: with 10 bytes, position 7 and a draw of 20, bytes 7
            // to 9 go. A draw of 0 erases nothing.
            case 2: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + random() % 60))); break;
            // Inserts up to 49 copies of one byte, which shifts the later requests to other field
            // boundaries.
            default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), random() % 50, static_cast<std::uint8_t>(random())); break;
            }
        }
        ASSERT_TRUE(pravix::fuzz::FuzzChipIoControl(input.data(), input.size())) << "mutation " << i;
    }
}

}  // namespace
