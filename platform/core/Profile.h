// Reading "profile" files: INI text with [sections] and key=value lines, looked up
// without regard to case, with a default for a missing file, section or key.
// A file that is not valid UTF-8 is read as Windows-1252.
#pragma once

#include "platform/core/WinTypes.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads the file; an unreadable or missing file gives an empty profile.
    static IniFile Load(const std::filesystem::path& file);
    bool Loaded() const { return loaded_; }

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Leading decimal digits (with sign) of the value, else the default.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    void SetString(std::string_view section, std::string_view key, std::string_view value);
    bool RemoveKey(std::string_view section, std::string_view key);
    // Writes atomically (temporary file in the same folder, then rename).
    bool Save(const std::filesystem::path& file) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> sections_;
    bool loaded_ = false;
};

// The profile-string call: copies the value (or the default) into `buffer`, cut to
// size-1 bytes on a character boundary and terminated; returns the bytes copied.
DWORD GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, DWORD size, const std::filesystem::path& file);
UINT GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                          const std::filesystem::path& file);
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file);

}  // namespace platform
