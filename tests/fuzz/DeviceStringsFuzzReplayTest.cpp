// Runs the device-string fuzz body over the stored corpus and over seeded mutations of real
// device texts, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/DeviceStringsFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// With the five seeds below this makes 1500 mutated texts.
constexpr int kMutationsPerSeed = 300;
constexpr std::uint64_t kMutationSeed = 20240612;

std::string ReadFile(const fs::path& path)
{
    // Binary mode matters because the corpus can hold zeros and line ends that must arrive
    // unchanged.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Fuzz(const std::string& input)
{
    return pravix::fuzz::FuzzDeviceStrings(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(DeviceStringsFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "devstrings";
    // Stops with the path in the message if the directory is missing.
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        EXPECT_TRUE(Fuzz(ReadFile(entry.path()))) << entry.path().filename();
        ++files;
    }
    // Guards against a pass with no files read.
    EXPECT_GT(files, 0u);
}

TEST(DeviceStringsFuzzReplay, MutatedDeviceTextsKeepEveryPromise)
{
    // Each text suits a different reader: an instance id with an interface part, one without, a
    // driver key name, a version and a hardware id list. All of them still go through every check.
    const std::vector<std::string> seeds = {
        "USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&0001",
        "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01\\4&2A1B3C4D&0&0010",
        "{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0003",
        "5.10.0.3",
        [] {
            // The list contains zeros, so its size is passed explicitly; building from the pointer
            // alone would stop after the first id. Subtracting 1 drops only the terminator the
            // compiler adds and keeps the two zeros written at the end.
            static constexpr char kList[] = "USB\\VID_10B9&PID_9205&MI_01&REV_0100\0USB\\VID_10B9&PID_9205&MI_01\0\0";
            return std::string(kList, sizeof kList - 1);
        }(),
    };
    // One generator runs through all seeds, so adding, removing or moving a seed changes the
    // mutations of those after it.
    std::mt19937_64 random(kMutationSeed);
    const std::string alphabet = "\\&{}-._0123456789ABCDEFMImi\0";
    for (const auto& seed : seeds) {
        // Each seed must pass unedited before its mutations say anything.
        ASSERT_TRUE(Fuzz(seed));
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            std::string input = seed;
            const int edits = 1 + static_cast<int>(random() % 6);
            // An erase can empty the text, and the edits then stop because there is no position
            // left to choose.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const std::size_t at = random() % input.size();
                const char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                case 0: input[at] = c; break;
                // The string cuts the count at its own end, so asking for 8 characters near the
                // end removes only what is there.
                case 1: input.erase(at, 1 + random() % 8); break;
                default: input.insert(at, 1 + random() % 4, c); break;
                }
            }
            ASSERT_TRUE(Fuzz(input)) << "seed " << seed << " mutation " << i;
        }
    }
}

}  // namespace
