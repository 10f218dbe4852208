// Runs the media-file fuzz body over its stored corpus (small sound, video and picture files of
// every kind the file list offers, prefixed with their extension's selector) and over mutations
// of them: cut short, bytes flipped, under another extension.
#include "tests/fuzz/MediaFileFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMutationsPerSeed = 6;
constexpr std::uint64_t kMutationSeed = 20261218;

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> Corpus()
{
    std::vector<Bytes> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "mediafile"))
        inputs.push_back(ReadFile(entry.path()));
    return inputs;
}

TEST(MediaFileFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const auto inputs = Corpus();
    ASSERT_GE(inputs.size(), 8u);
    for (const auto& input : inputs)
        EXPECT_TRUE(pravix::fuzz::FuzzMediaFileOpen(input.data(), input.size()));
    // The clean files of every kind play: the corpus reaches past the refusals.
    EXPECT_GE(pravix::fuzz::MediaFuzzOpenedFiles(), 11);
}

TEST(MediaFileFuzzReplay, DamagedFilesKeepEveryPromise)
{
    std::mt19937_64 random(kMutationSeed);
    for (const auto& seed : Corpus()) {
        if (seed.size() < 2)
            continue;
        for (int m = 0; m < kMutationsPerSeed; ++m) {
            Bytes input = seed;
            switch (m % 3) {
            case 0:  // cut short
                input.resize(1 + random() % (input.size() - 1));
                break;
            case 1:  // bytes flipped after the selector
                for (int i = 0; i < 16; ++i)
                    input[1 + random() % (input.size() - 1)] ^= std::uint8_t(1 + random() % 255);
                break;
            default:  // the same bytes under another extension
                input[0] = std::uint8_t(random());
                break;
            }
            EXPECT_TRUE(pravix::fuzz::FuzzMediaFileOpen(input.data(), input.size()));
        }
    }
}

}  // namespace
