// Runs the snapshot fuzz body over the stored corpus and over seeded mutations of packed
// pictures of every layout, so that every build exercises what the fuzzer exercises.
#include "tests/fuzz/SnapshotFuzzBody.h"

#include "platform/dshow/Formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMutationsPerSeed = 2000;
constexpr std::uint64_t kMutationSeed = 20261218;

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Fuzz(const std::vector<std::uint8_t>& input)
{
    return pravix::fuzz::FuzzSnapshotDib(input.data(), input.size());
}

// Builds a header, `table` bytes for colours or masks, and zeroed pixels. Rows are padded to four
// bytes: 5 pixels of 24 bits make 120 bits, so 16 bytes, and a height of -2 still means two rows,
// 72 bytes in all.
std::vector<std::uint8_t> Packed(int width, int height, WORD bits, DWORD compression, DWORD clrUsed, std::size_t table)
{
    BITMAPINFOHEADER h;
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    std::vector<std::uint8_t> out(sizeof h + table + rowBytes * std::size_t(std::abs(height)));
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

TEST(SnapshotFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "snapshot";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        EXPECT_TRUE(Fuzz(ReadFile(entry.path()))) << entry.path().filename();
        ++files;
    }
    // An empty directory would otherwise pass without testing anything.
    EXPECT_GT(files, 0u);
}

TEST(SnapshotFuzzReplay, MutatedPicturesKeepEveryPromise)
{
    // The last argument is in bytes: 1024 for 256 colours, 12 for the three colours in use or for
    // three 16-bit masks, 8 for two colours. The negative height is a top-down picture.
    const std::vector<std::vector<std::uint8_t>> seeds = {
        Packed(4, 3, 32, 0, 0, 0),  Packed(5, -2, 24, 0, 0, 0), Packed(7, 3, 8, 0, 0, 1024),
        Packed(9, 2, 4, 0, 3, 12),  Packed(17, 1, 1, 0, 0, 8),  Packed(6, 2, 16, 3, 0, 12),
    };
    // The fixed seed gives the same mutations on every run, so a failing index can be repeated.
    std::mt19937_64 random(kMutationSeed);
    for (const auto& seed : seeds) {
        // The untouched picture has to pass first, so that a later failure comes from the edits.
        ASSERT_TRUE(Fuzz(seed));
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            auto input = seed;
            const int edits = 1 + static_cast<int>(random() % 4);
            // A cut can leave nothing, and the position below needs a size other than zero.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                // Mostly the header: its sizes and counts are what the writer trusts or refuses.
                const std::size_t at = random() % std::min<std::size_t>(input.size(), random() % 4 ? 40 : input.size());
                // Sets a random byte, sets an extreme one, cuts the end off, or inserts 1 to 16
                // zeros, which shifts the later fields.
                switch (random() % 4) {
                case 0: input[at] = static_cast<std::uint8_t>(random()); break;
                case 1: input[at] = random() % 2 ? 0xFF : 0x00; break;
                case 2: input.resize(random() % (input.size() + 1)); break;
                default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % 16, 0); break;
                }
            }
            ASSERT_TRUE(Fuzz(input)) << "mutation " << i;
        }
    }
}

}  // namespace
