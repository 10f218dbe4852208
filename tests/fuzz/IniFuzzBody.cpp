#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pravix::fuzz {

namespace {

// Buffer sizes the profile-string call is asked with: none, a terminator only, a few
// bytes (to cut inside a character), and the program's own 260.
constexpr DWORD kBufferSizes[] = {0, 1, 2, 3, 4, 7, 260};
// Keys read through the profile-string call (each call reads the file again).
constexpr int kKeysReadThroughTheCall = 6;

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

}  // namespace

bool FuzzIniFile(const std::uint8_t* data, std::size_t size)
{
    const auto path = ScratchDir() / "profile.ini";
    if (!WriteScratchFile(path, std::span<const std::uint8_t>(data, size)))
        return Broken("cannot write the scratch file");
    const platform::IniFile ini = platform::IniFile::Load(path);
    if (!ini.Loaded())
        return Broken("a readable file was not loaded");
    const std::vector<Profile> contents = Contents(ini);

    int calls = 0;
    for (const auto& p : contents) {
        if (!IsUtf8(p.section))
            return Broken("a section name that is not UTF-8");
        for (const auto& [key, value] : p.entries) {
            if (!IsUtf8(key) || !IsUtf8(value))
                return Broken("a key or value that is not UTF-8");
            if (value == "<missing>" && !ini.Find(p.section, key))
                return Broken("a listed key cannot be found");
            (void)ini.GetInt(p.section, key, -1);
            if (++calls > kKeysReadThroughTheCall)
                continue;
            for (DWORD bufferSize : kBufferSizes) {
                std::vector<char> buffer(bufferSize + 1, '\x7F');
                const DWORD copied = platform::GetPrivateProfileString(p.section, key, "", buffer.data(), bufferSize, path);
                if (bufferSize == 0) {
                    if (copied != 0 || buffer[0] != '\x7F')
                        return Broken("a call without a buffer wrote into it");
                    continue;
                }
                if (copied >= bufferSize || buffer[copied] != '\0' || buffer[bufferSize] != '\x7F')
                    return Broken("a value was not cut and terminated inside the buffer");
                const std::string got(buffer.data(), copied);
                if (value.compare(0, got.size(), got) != 0 || !IsUtf8(got))
                    return Broken("a cut value is not a whole-character start of the value");
            }
        }
    }

    // Saved and read again, the profile is the same.
    const auto saved = ScratchDir() / "saved.ini";
    if (!ini.Save(saved))
        return Broken("a profile cannot be saved");
    if (Contents(platform::IniFile::Load(saved)) != contents)
        return Broken("a saved profile reads back differently");

    // Writing one key keeps every other one.
    constexpr std::string_view kSection = "Pravix Fuzz";
    constexpr std::string_view kKey = "Written";
    if (!platform::WritePrivateProfileString(kSection, kKey, "1", path))
        return Broken("a key cannot be written");
    std::vector<Profile> expected = contents;
    auto section = std::find_if(expected.begin(), expected.end(),
                                [&](const Profile& p) { return platform::text::EqualsNoCase(p.section, kSection); });
    if (section == expected.end())
        section = expected.insert(expected.end(), Profile{std::string(kSection), {}});
    auto entry = std::find_if(section->entries.begin(), section->entries.end(),
                              [&](const auto& e) { return platform::text::EqualsNoCase(e.first, kKey); });
    if (entry == section->entries.end())
        section->entries.emplace_back(std::string(kKey), "1");
    else
        entry->second = std::string(1, '1');
    if (Contents(platform::IniFile::Load(path)) != expected)
        return Broken("writing one key changed another");
    return true;
}

}  // namespace pravix::fuzz
