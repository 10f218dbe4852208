// Runs the user-profile file's fuzz body over the stored corpus and over seeded mutations of
// sound files, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/QualityProfileFuzzBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMutationsPerSeed = 1500;
// A fixed seed, used with plain remainders of the engine's output, gives the same mutations on
// each run, so a reported mutation number can be reached again.
constexpr std::uint64_t kMutationSeed = 20261218;

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Fuzz(const std::vector<std::uint8_t>& input)
{
    return pravix::fuzz::FuzzQualityProfileFile(input.data(), input.size());
}

// Appends the low bytes of v, lowest first: 300 in two bytes becomes 0x2C, 0x01.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds a whole file from pairs of name length and user flag: a four-byte count, then for each
// record the name with its length, the flag and thirteen numbers.
std::vector<std::uint8_t> File(const std::vector<std::pair<std::size_t, std::int32_t>>& records)
{
    std::vector<std::uint8_t> out;
    PutLe(out, static_cast<std::uint32_t>(records.size()), 4);
    for (const auto& [nameLength, flag] : records) {
        // Lengths up to 254 take one byte. From 255 on, a 0xFF marker comes first and two bytes
        // follow, so 300 is stored as FF 2C 01.
        if (nameLength < 255) {
            out.push_back(static_cast<std::uint8_t>(nameLength));
        } else {
            out.push_back(0xFF);
            PutLe(out, static_cast<std::uint32_t>(nameLength), 2);
        }
        // The name bytes run from 0x20 to 0xFF and start again after 224, which takes in the upper
        // half of the code page but no control codes below 0x20.
        for (std::size_t i = 0; i < nameLength; ++i)
            out.push_back(static_cast<std::uint8_t>(0x20 + i % 224));
        PutLe(out, static_cast<std::uint32_t>(flag), 4);
        // The values 7, 1007 and so on to 12007 all differ, so two swapped fields would show.
        for (int n = 0; n < 13; ++n)
            PutLe(out, static_cast<std::uint32_t>(n * 1000 + 7), 4);
    }
    return out;
}

TEST(QualityProfileFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "quality-profile";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the runs comparable.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files)
        EXPECT_TRUE(Fuzz(ReadFile(file))) << file.filename();
}

TEST(QualityProfileFuzzReplay, MutatedFilesKeepEveryPromise)
{
    // The lengths 254, 255 and 300 lie on both sides of the change in length form; the first seed
    // is a file with no records.
    const std::vector<std::vector<std::uint8_t>> seeds = {
        File({}),
        File({{5, 1}, {0, 1}}),
        File({{254, 1}, {255, 0}, {300, 1}}),
        File({{12, 0}, {3, 1}, {1, 1}, {40, 0}}),
    };
    std::mt19937_64 random(kMutationSeed);
    for (const auto& seed : seeds) {
        // The unchanged seed must pass first, otherwise a failing mutation would say nothing about
        // the mutation.
        ASSERT_TRUE(Fuzz(seed));
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            auto input = seed;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // An earlier cut may have emptied the input. Zero then avoids a remainder by zero
                // and is still a valid place to insert.
                const std::size_t at = input.empty() ? 0 : random() % input.size();
                switch (random() % 5) {
                case 0:
                    if (!input.empty())
                        input[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    if (!input.empty())
                        input[at] = random() % 2 ? 0xFF : 0x00;
                    break;
                // The added one allows the full length as a result and keeps the divisor above
                // zero for an empty input.
                case 2: input.resize(random() % (input.size() + 1)); break;
                // One to eight 0xFF bytes shift what follows and can pass for the long-length
                // marker.
                case 3: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % 8, 0xFF); break;
                default:
                    // Any of the four count bytes may get a value from 0 to 7. A 7 in the highest
                    // byte makes a count of at least 117440512, far more than the data holds.
                    if (input.size() >= 4)
                        input[random() % 4] = static_cast<std::uint8_t>(random() % 8);  // the count
                    break;
                }
            }
            ASSERT_TRUE(Fuzz(input)) << "mutation " << i;
        }
    }
}

}  // namespace
