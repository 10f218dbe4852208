// Runs the board-profile fuzz body over the stored corpus and over seeded mutations of a
// profile with teletext, captions and capture outputs, so that every build exercises what
// the fuzzer exercises.
#include "tests/fuzz/ProfileFuzzBody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kMutations = 2000;
// The fixed seed makes a reported mutation number lead back to the same text on the next run.
constexpr std::uint64_t kMutationSeed = 20261218;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Fuzz(const std::string& input)
{
    return pravix::fuzz::FuzzProfile(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

const char kSeed[] = R"({"name": "seed", "devices": [{"id": "card", "instanceId": "PCI\\VEN_1131&DEV_7130&SUBSYS_1A7F1A75&REV_01\\4&1&0&18",
  "hardwareIds": ["PCI\\VEN_1131&DEV_7130"], "filters": [
  {"category": "videoInput", "friendlyName": "713x BDA Analog Capture", "outputs": ["capture", "vbi"]},
  {"category": "audioInput", "kind": "soundCapture", "friendlyName": "PC Sound Device"}]}],
  "analog": {"channels": [
  {"name": "Bars", "frequencyHz": 175250000, "standard": "PAL-BG", "teletext": [{"page": "1A0", "rows": ["ROW ONE", "", "\u00e9t\u00e9"]}]},
  {"name": "News", "frequencyHz": 55250000, "standard": "NTSC-M", "captions": ["HELLO", "A CAPTION LONGER THAN THIRTY-TWO COLUMNS"]}]}})";

TEST(ProfileFuzzReplay, StoredCorpusKeepsEveryPromise)
{
    const fs::path corpus = fs::path(PRAVIX_FUZZ_CORPUS_DIR) / "profile";
    // A missing folder fails here with its path, before directory_iterator would throw.
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        EXPECT_TRUE(Fuzz(ReadFile(entry.path()))) << entry.path().filename();
        ++files;
    }
    // Without this, an empty corpus folder would pass with nothing run.
    EXPECT_GT(files, 0u);
}

TEST(ProfileFuzzReplay, MutatedProfilesKeepEveryPromise)
{
    // The unedited seed goes first, so a failure here is not put down to a mutation.
    ASSERT_TRUE(Fuzz(kSeed));
    std::mt19937_64 random(kMutationSeed);
    // Mostly JSON punctuation and hex digits, so an edit can alter structure or a page number and
    // not just spoil a name.
    const std::string alphabet = "{}[]\",:0123456789ABCDEFx\\ -.e";
    for (int i = 0; i < kMutations; ++i) {
        std::string input = kSeed;
        const int edits = 1 + static_cast<int>(random() % 5);
        // An erase can empty the text, and random() % input.size() would then divide by zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0: input[at] = c; break;
            // erase stops at the end of the string: at the last character, a count of 6 removes
            // just one.
            case 1: input.erase(at, 1 + random() % 6); break;
            default: input.insert(at, 1 + random() % 3, c); break;
            }
        }
        ASSERT_TRUE(Fuzz(input)) << "mutation " << i;
    }
}

}  // namespace
