// Runs the teletext fuzz body over the stored corpus and over seeded mutations of a
// well-formed input (several magazines, subpages, row updates), so that every build
// exercises what the fuzzer exercises.
#include "tests/filters/teletext/TeletextFixture.h"
#include "tests/fuzz/TeletextFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace ttxtest;
namespace fs = std::filesystem;

constexpr int kMutations = 600;
constexpr std::uint64_t kMutationSeed = 20240612;

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the length high byte first, as the fuzz body reads it: 300 bytes give 01 2C.
void Append(Bytes& input, const Bytes& payload)
{
    input.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    input.push_back(static_cast<std::uint8_t>(payload.size()));
    input.insert(input.end(), payload.begin(), payload.end());
}

// Option byte 0x01 asks for the halfway reset and selects page 0x100. With three payloads the
// reset falls after the second, so the third is decoded from a fresh state.
Bytes WellFormedInput()
{
    Bytes input = {0x01};
    HeaderFields parallel;
    parallel.magazine = 2;
    parallel.pageByte = 0x05;
    parallel.c11to14 = 4 << 1;
    HeaderFields subpage;
    subpage.pageByte = 0x04;
    subpage.subcodeWord = 0x0082;
    Append(input, Payload({Header(1, 0x00, "INDEX"), Row(1, 1, "\x01RED \x12\x7F\x35 MOSAIC"), Row(1, 2, "TWO")}));
    // Magazine 2 has rows on both sides of another header, which tests pages that are open side by
    // side.
    Append(input, Payload({Header(parallel), Row(2, 1, "[\\]{|}~"), Header(subpage), Row(1, 3, "SUB 2"), Row(2, 2, "PAR")}));
    // No record with page byte FF may reach the renderer, and a row follows that header to test
    // it. Row 25 is the last row allowed.
    Append(input, Payload({Header(1, 0xFF), Row(1, 4, "AFTER FILLING"), Header(8, 0x00), Row(8, 25, "LAST")}, 0x1F));
    return input;
}

TEST(TeletextFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "teletext";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const Bytes input = ReadFile(entry.path());
        EXPECT_TRUE(pravix::fuzz::FuzzTeletext(input.data(), input.size())) << entry.path().filename();
        ++files;
    }
    // Fails on an empty corpus, where the loop would check nothing.
    EXPECT_GT(files, 0u);
}

TEST(TeletextFuzzReplay, MutatedPayloadsKeepEveryPromise)
{
    const Bytes clean = WellFormedInput();
    // The clean input has to pass, or failures below would say nothing about the edits.
    ASSERT_TRUE(pravix::fuzz::FuzzTeletext(clean.data(), clean.size()));
    // A fixed seed repeats the same inputs, so the index in a failure message is enough to find
    // one again.
    std::mt19937_64 random(kMutationSeed);
    for (int i = 0; i < kMutations; ++i) {
        Bytes input = clean;
        const int edits = 1 + static_cast<int>(random() % 12);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % input.size();
            // Replaces a byte, flips one bit, removes up to 59 bytes or inserts up to 49 equal
            // ones. The last two move the bytes after them, so later lengths are read from the
            // wrong places.
            switch (random() % 4) {
            case 0: input[at] = static_cast<std::uint8_t>(random()); break;
            case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 2:
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + random() % 60)));
                break;
            default:
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), random() % 50, static_cast<std::uint8_t>(random()));
                break;
            }
            // Keeps one byte in the input, because the next edit takes a remainder by its size.
            if (input.empty())
                input.push_back(0);
        }
        EXPECT_TRUE(pravix::fuzz::FuzzTeletext(input.data(), input.size())) << "mutation " << i;
    }
}

}  // namespace
