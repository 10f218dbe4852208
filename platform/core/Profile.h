// Reading "profile" files: INI text with [sections] and key=value lines, looked up
// without regard to case, with a default for a missing file, section or key.
// A file that is not valid UTF-8 is read as Windows-1252.
#pragma once

#include "platform/core/Text.h"
#include "platform/core/WinTypes.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class IniFile {
public:
    // A line Parse could not take (outside every section, without '=', or an unclosed
    // section name).
    struct IgnoredLine {
        int number = 0;  // counting from 1
        bool unclosedSection = false;
    };

    // Reads the file; an unreadable or missing file gives an empty profile. Ignored lines go to
    // the debug output.
    static IniFile Load(const std::filesystem::path& file);
    // The profile of a file's bytes (not valid UTF-8: read as Windows-1252; a UTF-8 byte-order
    // mark is skipped). Marked loaded; `ignored` (optional) lists the lines left out.
    static IniFile Parse(std::string_view content, std::vector<IgnoredLine>* ignored = nullptr);
    bool Loaded() const { return loaded_; }

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Leading decimal digits (with sign) of the value, else the default.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    // The same sections, keys and values, spelt the same, in the same order.
    bool operator==(const IniFile& other) const;

    void SetString(std::string_view section, std::string_view key, std::string_view value);
    bool RemoveKey(std::string_view section, std::string_view key);
    // The text Save writes: every section and key in order, each value in quotes where Parse
    // would not read it back as it is without them.
    std::string Text() const;
    // Writes atomically (temporary file in the same folder, then rename).
    bool Save(const std::filesystem::path& file) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    // The keys of a section of many keys are found through an index that compares them without
    // regard to case, so that such a file is read and looked up in time proportional to its
    // size; a few keys are found by going through them.
    struct Section {
        static constexpr std::size_t kIndexedFrom = 16;

        std::string name;
        std::vector<Entry> entries;
        // key -> entry, from kIndexedFrom entries on
        std::unordered_map<std::string, std::size_t, text::NoCaseHash, text::NoCaseEqual> index;

        const Entry* Find(std::string_view key) const;
        // False (nothing changed) when the key is there already.
        bool Add(std::string key, std::string value);
        void Reindex();
    };
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    Section& AddSection(std::string name);

    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t, text::NoCaseHash, text::NoCaseEqual> sectionIndex_;  // name -> section
    bool loaded_ = false;
};

// The profile calls below read each file once and again only after it has changed (a new
// identity, size or change time); a write through WritePrivateProfileString is seen by the next
// read. Safe from any thread.

// The profile-string call: copies the value (or the default) into `buffer`, cut to
// size-1 bytes on a character boundary and terminated; returns the bytes copied.
DWORD GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, DWORD size, const std::filesystem::path& file);
UINT GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                          const std::filesystem::path& file);
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file);

}  // namespace platform
