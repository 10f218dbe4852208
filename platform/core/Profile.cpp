/*
 * Parses INI text into an ordered list of sections and entries, answers lookups on it, edits it
 * and writes it back. Case-insensitive indexes hold positions in the vectors, not pointers, so
 * they survive the vectors' growth but must be rebuilt after a removal. The profile calls at the
 * end read through a small shared cache of parsed files. Writing bypasses that cache: it loads the
 * file, changes one value and saves the whole, and the next read notices the change from the
 * file's stamp or its bytes.
 */
#include "platform/core/Profile.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Ignored lines of one file named in the debug output; the rest are counted.
constexpr std::size_t kIgnoredLinesLogged = 20;
// Files whose profiles are kept; past this many the oldest reading is dropped.
constexpr std::size_t kCachedProfiles = 16;

// With 25 ignored lines, the first 20 are named and one last line reports 5 more.
void LogIgnoredLines(const std::filesystem::path& file, const std::vector<IniFile::IgnoredLine>& ignored)
{
    for (std::size_t i = 0; i < ignored.size() && i < kIgnoredLinesLogged; ++i)
        OutputDebugString(text::Format(ignored[i].unclosedSection ? "IniFile: %s line %d: unclosed section name"
                                                                  : "IniFile: %s line %d ignored",
                                       file.c_str(), ignored[i].number));
    if (ignored.size() > kIgnoredLinesLogged)
        DebugPrintf("IniFile: %s: %zu more lines ignored", file.c_str(), ignored.size() - kIgnoredLinesLogged);
}

}  // namespace

IniFile IniFile::Parse(std::string_view bytes, std::vector<IgnoredLine>* ignored)
{
    IniFile ini;
    ini.loaded_ = true;
    std::string_view content = bytes;
    // The mark has to go before the lines are split, or a header on the first line would not start
    // with '[' and its keys would be ignored.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    // Declared outside the block because content becomes a view into it for the rest of the parse.
    // One invalid sequence is enough to have the whole file converted, not just that line.
    std::string converted;
    if (!text::IsValidUtf8(content)) {
        converted = text::Cp1252ToUtf8(content);
        content = converted;
    }

    Section* current = nullptr;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = text::Trim(content.substr(pos, end - pos));
        // For a last line without a newline, end is the content size, so pos passes it and the
        // loop stops.
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                if (ignored)
                    ignored->push_back({lineNo, true});
                // Keys after an unclosed header belong to an unknown section; clearing current has
                // them ignored rather than added to the section before.
                current = nullptr;
                continue;
            }
            const std::string_view name = text::Trim(line.substr(1, close - 1));
            // A header that appears again, in whatever case, continues the first section of that
            // name. AddSection may move the sections in memory, but current is replaced by its
            // result, so no old pointer stays in use.
            current = ini.FindSection(name);
            if (!current)
                current = &ini.AddSection(std::string(name));
            continue;
        }
        // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos) {
            if (ignored)
                ignored->push_back({lineNo, false});
            continue;
        }
        const std::string_view key = text::Trim(line.substr(0, eq));
        // The first occurrence of a key wins.
        if (current->Find(key))
            continue;
        std::string_view value = text::Trim(line.substr(eq + 1));
        // A value wholly inside one pair of quotes loses them.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->Add(std::string(key), std::string(value));
    }
    return ini;
}

IniFile IniFile::Load(const std::filesystem::path& file)
{
    auto bytes = files::ReadAll(file);
    if (!bytes)
        return IniFile();
    std::vector<IgnoredLine> ignored;
    IniFile ini = Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &ignored);
    LogIgnoredLines(file, ignored);
    return ini;
}

// The index is empty below kIndexedFrom entries, so the size decides which way to search. The
// returned pointer is good only until entries changes.
const IniFile::Entry* IniFile::Section::Find(std::string_view key) const
{
    if (entries.size() < kIndexedFrom) {
        for (const Entry& e : entries)
            if (text::EqualsNoCase(e.key, key))
                return &e;
        return nullptr;
    }
    const auto found = index.find(key);
    return found == index.end() ? nullptr : &entries[found->second];
}

bool IniFile::Section::Add(std::string key, std::string value)
{
    if (Find(key))
        return false;
    entries.push_back({std::move(key), std::move(value)});
    // The 16th entry builds the index for all sixteen at once; from the 17th on, each is added
    // singly. The key is taken from the stored entry because the parameter has been moved from.
    if (entries.size() == kIndexedFrom)
        Reindex();
    else if (entries.size() > kIndexedFrom)
        index.emplace(entries.back().key, entries.size() - 1);
    return true;
}

// Needed whenever positions shift. If a removal leaves 15 entries, the index stays empty and Find
// scans again, until Add reaches 16 and rebuilds it.
void IniFile::Section::Reindex()
{
    index.clear();
    if (entries.size() < kIndexedFrom)
        return;
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.emplace(entries[i].key, i);
}

IniFile::Section* IniFile::FindSection(std::string_view name)
{
    const auto found = sectionIndex_.find(name);
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const
{
    // The cast is harmless because the other overload only looks up and changes nothing.
    return const_cast<IniFile*>(this)->FindSection(name);
}

// Call only after FindSection found nothing: the index would keep the earlier section of that name
// and the new one could not be looked up. The index entry is made first, while name is still
// intact and the size equals the new position. The reference holds until the next AddSection.
IniFile::Section& IniFile::AddSection(std::string name)
{
    sectionIndex_.emplace(name, sections_.size());
    sections_.push_back({std::move(name), {}, {}});
    return sections_.back();
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    const Entry* e = s ? s->Find(key) : nullptr;
    // An empty result means the section or key is missing; a key with nothing after '=' gives an
    // empty string instead.
    return e ? std::optional<std::string>(e->value) : std::nullopt;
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
    // No digits at the start means the default, also for an empty value. Parsing stops at the
    // first other character, so "12abc" gives 12 and "0x10" gives 0.
    return end == s ? defaultValue : static_cast<int>(n);
}

bool IniFile::operator==(const IniFile& other) const
{
    // A missing file's profile differs from that of an empty file, because only the latter is
    // marked loaded. The indexes are left out, as they follow from the entries compared below.
    if (loaded_ != other.loaded_ || sections_.size() != other.sections_.size())
        return false;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& a = sections_[i];
        const Section& b = other.sections_[i];
        if (a.name != b.name || a.entries.size() != b.entries.size())
            return false;
        for (std::size_t j = 0; j < a.entries.size(); ++j)
            if (a.entries[j].key != b.entries[j].key || a.entries[j].value != b.entries[j].value)
                return false;
    }
    return true;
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
    if (!s)
        s = &AddSection(std::string(section));
    if (const Entry* e = s->Find(key)) {
        // Find returns a const pointer, so its offset is used to reach the entry for writing. The
        // key keeps its place and its original spelling.
        s->entries[std::size_t(e - s->entries.data())].value = std::string(value);
        return;
    }
    s->Add(std::string(key), std::string(value));
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key)
{
    Section* s = FindSection(section);
    const Entry* e = s ? s->Find(key) : nullptr;
    if (!e)
        return false;
    s->entries.erase(s->entries.begin() + (e - s->entries.data()));
    // Entries behind the erased one moved down by one, so the indexed positions are stale until
    // this runs. The section stays even when its last key is gone.
    s->Reindex();
    return true;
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
    // The value " a" is written as "\" a\"", while a value already in quotes gets a second pair,
    // of which Parse removes only the outer one. A value such as say "hi" needs none.
    const bool trimmed = text::Trim(value).size() != value.size();
    const bool enclosed = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    return trimmed || enclosed ? "\"" + value + "\"" : value;
}

}  // namespace

// Built from sections and entries alone, so comments and lines that Parse ignored disappear from a
// file once it is saved.
std::string IniFile::Text() const
{
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty())
            out += '\n';
        out += '[';
        out += s.name;
        out += "]\n";
        for (const auto& e : s.entries) {
            out += e.key;
            out += '=';
            out += ValueForLine(e.value);
            out += '\n';
        }
    }
    return out;
}

bool IniFile::Save(const std::filesystem::path& file) const
{
    std::string error;
    if (!files::WriteAtomically(file, std::string_view(Text()), &error)) {
        OutputDebugString("IniFile: cannot write " + file.string() + ": " + error);
        return false;
    }
    return true;
}

namespace {

struct CachedProfile {
    std::filesystem::path file;
    files::FileStamp stamp;
    // Kept to tell whether a file read again really differs from what was parsed.
    std::vector<std::uint8_t> bytes;
    std::int64_t readAtSeconds = 0;  // wall-clock second of the read
    // Shared, so a caller can go on using a profile after the cache has replaced or dropped it.
    std::shared_ptr<const IniFile> profile;
};

// File times are kept in coarse steps: a change made in the second a file was read may leave
// it with the stamp it had when read. Such a file is compared by its bytes until its stamp is
// older than that.
constexpr std::int64_t kStampSlackSeconds = 2;

// Wall-clock time rather than a monotonic clock, because the result is compared with file change
// times.
std::int64_t WallClockSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

std::shared_ptr<const IniFile> ParsedProfile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::vector<IniFile::IgnoredLine> ignored;
    auto ini = std::make_shared<IniFile>(
        IniFile::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &ignored));
    LogIgnoredLines(file, ignored);
    return ini;
}

// The profile of `file` as it is now: parsed again only when the file has changed.
std::shared_ptr<const IniFile> ProfileOf(const std::filesystem::path& file)
{
    static std::mutex lock;
    static std::deque<CachedProfile> cache;
    static const auto kEmpty = std::make_shared<const IniFile>();
    const files::FileStamp stamp = files::StampOf(file);
    if (stamp.size < 0)
        return kEmpty;
    std::scoped_lock guard(lock);
    auto found = std::find_if(cache.begin(), cache.end(), [&](const CachedProfile& c) { return c.file == file; });
    // A file changed at second 100 and read at 102 is read again, since 102 is not below 102; once
    // read at 103 it is served from the cache while its stamp stays the same.
    if (found != cache.end() && found->stamp == stamp && stamp.changedSeconds + kStampSlackSeconds < found->readAtSeconds)
        return found->profile;
    // Stamped before the read: a change made while it reads is seen next time.
    const std::int64_t readAt = WallClockSeconds();
    auto bytes = files::ReadAll(file);
    if (!bytes)
        return kEmpty;
    if (found == cache.end()) {
        // Eviction goes by order of insertion, and a hit does not renew an entry. It comes after
        // the successful read, so an unreadable file pushes nothing out.
        if (cache.size() >= kCachedProfiles)
            cache.pop_front();
        cache.push_back({file, {}, {}, 0, nullptr});
        // Adding to a deque invalidates its iterators, so found is set anew here.
        found = std::prev(cache.end());
    }
    // With unchanged bytes the parsed profile is kept and only the stamp and read time below are
    // renewed, which lets a later call skip the read.
    if (!found->profile || found->bytes != *bytes) {
        found->profile = ParsedProfile(file, *bytes);
        found->bytes = std::move(*bytes);
    }
    found->stamp = stamp;
    found->readAtSeconds = readAt;
    return found->profile;
}

}  // namespace

DWORD GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, DWORD size, const std::filesystem::path& file)
{
    // Holding the pointer keeps the profile alive during the copy, which runs after the cache lock
    // is released.
    const auto ini = ProfileOf(file);
    return static_cast<DWORD>(text::CopyToBuffer(buffer, size, ini->GetString(section, key, defaultValue)));
}

UINT GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                          const std::filesystem::path& file)
{
    // A negative value wraps to unsigned: -1 comes back as the largest UINT.
    return static_cast<UINT>(ProfileOf(file)->GetInt(section, key, defaultValue));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file)
{
    // Loaded afresh because cached profiles are shared and const. A missing file starts as an
    // empty profile, and Save then writes it with this one key.
    IniFile ini = IniFile::Load(file);
    ini.SetString(section, key, value);
    return ini.Save(file);
}

}  // namespace platform
