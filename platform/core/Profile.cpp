#include "platform/core/Profile.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"

#include <cstdlib>

namespace platform {

IniFile IniFile::Load(const std::filesystem::path& file)
{
    IniFile ini;
    auto bytes = files::ReadAll(file);
    if (!bytes)
        return ini;
    ini.loaded_ = true;
    std::string content(bytes->begin(), bytes->end());
    if (content.starts_with("\xEF\xBB\xBF"))
        content.erase(0, 3);
    if (!text::IsValidUtf8(content))
        content = text::Cp1252ToUtf8(content);

    Section* current = nullptr;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line = text::Trim(std::string_view(content).substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                OutputDebugString(text::Format("IniFile: %s line %d: unclosed section name", file.c_str(), lineNo));
                current = nullptr;
                continue;
            }
            const std::string name(text::Trim(line.substr(1, close - 1)));
            current = ini.FindSection(name);
            if (!current) {
                ini.sections_.push_back({name, {}});
                current = &ini.sections_.back();
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos) {
            OutputDebugString(text::Format("IniFile: %s line %d ignored", file.c_str(), lineNo));
            continue;
        }
        std::string key(text::Trim(line.substr(0, eq)));
        std::string_view value = text::Trim(line.substr(eq + 1));
        // A value wholly inside one pair of quotes loses them.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        bool replaced = false;
        for (auto& e : current->entries) {
            if (text::EqualsNoCase(e.key, key)) {
                replaced = true;  // the first occurrence wins
                break;
            }
        }
        if (!replaced)
            current->entries.push_back({std::move(key), std::string(value)});
    }
    return ini;
}

IniFile::Section* IniFile::FindSection(std::string_view name)
{
    for (auto& s : sections_)
        if (text::EqualsNoCase(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const
{
    return const_cast<IniFile*>(this)->FindSection(name);
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (!s)
        return std::nullopt;
    for (const auto& e : s->entries)
        if (text::EqualsNoCase(e.key, key))
            return e.value;
    return std::nullopt;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    auto v = Find(section, key);
    return v ? *v : std::string(defaultValue);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    auto v = Find(section, key);
    if (!v)
        return defaultValue;
    const char* s = v->c_str();
    char* end = nullptr;
    long n = std::strtol(s, &end, 10);
    return end == s ? defaultValue : static_cast<int>(n);
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    for (const auto& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const
{
    std::vector<std::string> names;
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            names.push_back(e.key);
    return names;
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries) {
        if (text::EqualsNoCase(e.key, key)) {
            e.value = std::string(value);
            return;
        }
    }
    s->entries.push_back({std::string(key), std::string(value)});
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key)
{
    Section* s = FindSection(section);
    if (!s)
        return false;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
        if (text::EqualsNoCase(it->key, key)) {
            s->entries.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

// A value as a line holds it: in quotes when Load would otherwise read it back otherwise
// (blanks at either end are trimmed, one pair of enclosing quotes is taken off).
std::string ValueForLine(const std::string& value)
{
    if (value.empty())
        return value;
    const bool trimmed = text::Trim(value).size() != value.size();
    const bool enclosed = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    return trimmed || enclosed ? "\"" + value + "\"" : value;
}

}  // namespace

bool IniFile::Save(const std::filesystem::path& file) const
{
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty())
            out += '\n';
        out += "[" + s.name + "]\n";
        for (const auto& e : s.entries)
            out += e.key + "=" + ValueForLine(e.value) + "\n";
    }
    std::string error;
    if (!files::WriteAtomically(file, std::string_view(out), &error)) {
        OutputDebugString("IniFile: cannot write " + file.string() + ": " + error);
        return false;
    }
    return true;
}

DWORD GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, DWORD size, const std::filesystem::path& file)
{
    const IniFile ini = IniFile::Load(file);
    return static_cast<DWORD>(text::CopyToBuffer(buffer, size, ini.GetString(section, key, defaultValue)));
}

UINT GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                          const std::filesystem::path& file)
{
    return static_cast<UINT>(IniFile::Load(file).GetInt(section, key, defaultValue));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file)
{
    IniFile ini = IniFile::Load(file);
    ini.SetString(section, key, value);
    return ini.Save(file);
}

}  // namespace platform
