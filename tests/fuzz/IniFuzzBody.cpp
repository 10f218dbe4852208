#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <array>
#include <string>
#include <vector>

namespace pravix::fuzz {

namespace {

// Buffer sizes the profile-string call is asked with: none, a terminator only, a few
// bytes (to cut inside a character), and the program's own 260.
constexpr DWORD kLargestBuffer = 260;
constexpr DWORD kBufferSizes[] = {0, 1, 2, 3, 4, 7, kLargestBuffer};
// Values read as numbers and cut into every buffer size (the first of the file).
constexpr int kValuesCutEveryWay = 6;

struct Profile {
    std::string section;
    std::vector<std::pair<std::string, std::string>> entries;
    bool operator==(const Profile&) const = default;
};

std::vector<Profile> Contents(const platform::IniFile& ini)
{
    std::vector<Profile> out;
    for (const auto& section : ini.Sections()) {
        Profile p{section, {}};
        for (const auto& key : ini.Keys(section))
            p.entries.emplace_back(key, ini.Find(section, key).value_or("<missing>"));
        out.push_back(std::move(p));
    }
    return out;
}

// The profile-string call's copy of `value` into a buffer of `bufferSize`: cut on a character
// boundary, terminated inside the buffer, nothing written past it or into a buffer of none.
bool CutsAsTheCallDoes(const std::string& value, DWORD bufferSize)
{
    std::array<char, kLargestBuffer + 1> buffer;
    buffer.fill('\x7F');
    const std::size_t copied = platform::text::CopyToBuffer(buffer.data(), bufferSize, value);
    if (bufferSize == 0)
        return copied == 0 && buffer[0] == '\x7F' ? true : Broken("a call without a buffer wrote into it");
    if (copied >= bufferSize || buffer[copied] != '\0' || buffer[bufferSize] != '\x7F')
        return Broken("a value was not cut and terminated inside the buffer");
    const std::string_view got(buffer.data(), copied);
    if (value.compare(0, got.size(), got) != 0 || !IsUtf8(got))
        return Broken("a cut value is not a whole-character start of the value");
    return true;
}

}  // namespace

bool FuzzIniFile(const std::uint8_t* data, std::size_t size)
{
    std::vector<platform::IniFile::IgnoredLine> ignored;
    const platform::IniFile ini =
        platform::IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &ignored);
    if (!ini.Loaded())
        return Broken("a text was not taken as a profile");
    for (std::size_t i = 1; i < ignored.size(); ++i)
        if (ignored[i].number <= ignored[i - 1].number)
            return Broken("ignored lines out of order");
    const std::vector<Profile> contents = Contents(ini);

    int values = 0;
    for (const auto& p : contents) {
        if (!IsUtf8(p.section))
            return Broken("a section name that is not UTF-8");
        for (const auto& [key, value] : p.entries) {
            if (!IsUtf8(key) || !IsUtf8(value))
                return Broken("a key or value that is not UTF-8");
            if (value == "<missing>" && !ini.Find(p.section, key))
                return Broken("a listed key cannot be found");
            if (++values > kValuesCutEveryWay)
                continue;
            (void)ini.GetInt(p.section, key, -1);
            for (DWORD bufferSize : kBufferSizes)
                if (!CutsAsTheCallDoes(value, bufferSize))
                    return false;
        }
    }

    // One key written, the profile saved and read again: the same profile, with the key written
    // and every other key as it was.
    constexpr std::string_view kSection = "Pravix Fuzz";
    constexpr std::string_view kKey = "Written";
    platform::IniFile changed = ini;
    changed.SetString(kSection, kKey, "1");
    const platform::IniFile reread = platform::IniFile::Parse(changed.Text());
    if (!(reread == changed))
        return Broken("a saved profile reads back otherwise");
    if (reread.Find(kSection, kKey) != "1")
        return Broken("a written key is not read back");
    for (const auto& p : contents)
        for (const auto& [key, value] : p.entries)
            if (!(platform::text::EqualsNoCase(p.section, kSection) && platform::text::EqualsNoCase(key, kKey)) &&
                reread.Find(p.section, key) != value)
                return Broken("writing one key changed another");
    return true;
}

}  // namespace pravix::fuzz
