// Runs the demultiplexer fuzz body over the stored corpus and over seeded mutations of a
// well-formed stream, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/DemuxFuzzBody.h"
#include "tests/platform/dshow/filters/TsTestStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace pravix::testing::ts;
namespace fs = std::filesystem;

constexpr int kMutations = 400;
// Fixed so that each run draws the same random numbers.
constexpr std::uint64_t kMutationSeed = 20240611;

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Routing prefix (four mappings, chunk size, reset and end-of-stream) and a small stream.
Bytes WellFormedInput()
{
    // Four mappings of four bytes: PID 0x100 to output 0, 0x101 to output 1, 0x12 to output 2 and
    // 0x100 again to output 3, so one PID feeds two outputs. Then 20 selects chunks of 147 bytes
    // and 3 turns on both the reset and the end of stream.
    Bytes input = {4, 0x01, 0x00, 0, 1, 0x01, 0x01, 1, 1, 0x00, 0x12, 2, 2, 0x01, 0x00, 3, 0, 20, 3};
    TsWriter w;
    // Sizes grow each round, with video payloads of 500, 550, 600 and 650 bytes, so units end at
    // different places in their packets.
    for (int i = 0; i < 4; ++i) {
        w.Pes(0x100, MakePes(0xE0, Pattern(500 + 50 * i, std::uint8_t(i)), 3600 * i, std::nullopt, false), {.randomAccess = i == 0});
        w.Pes(0x101, MakePes(0xC0, Pattern(200), 3600 * i));
        w.Sections(0x12, {MakeSection(0x4E, std::uint16_t(i), 0, Pattern(30 + 40 * i)), MakeSection(0x42, 1, 0, Pattern(12))});
    }
    input.insert(input.end(), w.bytes().begin(), w.bytes().end());
    return input;
}

TEST(DemuxFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "demux";
    // Reports a missing directory as a plain failure, before the iterator would throw.
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const Bytes input = ReadFile(entry.path());
        EXPECT_TRUE(pravix::fuzz::FuzzDemux(input.data(), input.size())) << entry.path().filename();
        ++files;
    }
    // An empty directory must not count as a pass.
    EXPECT_GT(files, 0u);
}

TEST(DemuxFuzzReplay, MutatedStreamsKeepEveryPromise)
{
    const Bytes clean = WellFormedInput();
    // Shows that the starting stream is accepted, so that a later failure belongs to its mutation.
    ASSERT_TRUE(pravix::fuzz::FuzzDemux(clean.data(), clean.size()));
    std::mt19937_64 random(kMutationSeed);
    for (int i = 0; i < kMutations; ++i) {
        Bytes input = clean;
        const int edits = 1 + static_cast<int>(random() % 16);
        for (int e = 0; e < edits; ++e) {
            // The input is never empty here, because the end of each round puts the clean stream
            // back if an erase took everything. The position can fall in the routing prefix as
            // well, so mutations also change mappings, chunk size and options.
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = static_cast<std::uint8_t>(random()); break;
            case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            // The end is clamped: with 1000 bytes, position 900 and a draw of 150, only the last
            // 100 bytes go. Removing bytes also moves later packets off their 188-byte grid.
            case 2: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + random() % 200))); break;
            // Adds 0 to 63 copies of one byte, which misaligns the packets behind them.
            default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), random() % 64, static_cast<std::uint8_t>(random())); break;
            }
            if (input.empty())
                input = clean;
        }
        ASSERT_TRUE(pravix::fuzz::FuzzDemux(input.data(), input.size())) << "mutation " << i;
    }
}

}  // namespace
