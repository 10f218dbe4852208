/*
 * Turns the text of a scan table into a list of transponder entries, whichever of the two
 * notations a line uses. ParseScanTable walks the text once and tries each line as blank or
 * comment, section header, assignment and one-line transponder, in that order. Sectioned entries
 * grow as their assignments arrive, while a one-line transponder is built whole by ParseLegacyLine
 * from a table of key orders. Values are kept as text; problems of form go to Diagnostics and
 * parsing carries on. The entries own their strings, so they outlive the parsed text.
 */
#include "tools/mkdvblists/ScanTable.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace dvblists {

namespace {

using platform::text::Trim;

constexpr char kCommentMark = '#';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';

bool IsKeyChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string UpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> SplitWhitespace(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        // Trailing blanks leave start at the end of the text, and this test keeps them from adding
        // an empty token.
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// The older one-line form: a system letter, then the values in the order of the keys.
struct LegacyLayout {
    std::string_view tag;
    std::string_view deliverySystem;
    std::array<std::string_view, 8> keys;  // empty past the last value
};

constexpr LegacyLayout kLegacyLayouts[] = {
    {"T", "DVBT",
     {"FREQUENCY", "BANDWIDTH_HZ", "CODE_RATE_HP", "CODE_RATE_LP", "MODULATION", "TRANSMISSION_MODE", "GUARD_INTERVAL",
      "HIERARCHY"}},
    {"T2", "DVBT2", {"FREQUENCY"}},
    {"S", "DVBS", {"FREQUENCY", "POLARIZATION", "SYMBOL_RATE", "INNER_FEC"}},
    {"S1", "DVBS", {"FREQUENCY", "POLARIZATION", "SYMBOL_RATE", "INNER_FEC"}},
    {"S2", "DVBS2", {"FREQUENCY"}},
    {"C", "DVBC/ANNEX_A", {"FREQUENCY", "SYMBOL_RATE", "INNER_FEC", "MODULATION"}},
};

const LegacyLayout* FindLegacyLayout(std::string_view tag)
{
    for (const auto& layout : kLegacyLayouts)
        if (layout.tag == tag)
            return &layout;
    return nullptr;
}

std::size_t KeyCount(const LegacyLayout& layout)
{
    // Counting the non-empty keys gives the number of values only because each layout fills its
    // keys from the front. ParseLegacyLine uses the count as an index limit, so a gap in the
    // middle would cut off the last key.
    return static_cast<std::size_t>(
        std::count_if(layout.keys.begin(), layout.keys.end(), [](std::string_view k) { return !k.empty(); }));
}

// The older form writes bandwidths as "8MHz"; the current one in Hz.
std::string LegacyBandwidthToHz(std::string_view value)
{
    constexpr std::string_view kMHzSuffix = "MHZ";
    constexpr std::string_view kHzPerMHz = "000000";
    const std::string upper = UpperAscii(value);
    // "8MHz" becomes "8MHZ", then the number "8" and so "8000000". "AUTO", "1.7MHz" and a bare
    // "MHz" come back as written, for the conversion to accept or refuse.
    if (upper.size() > kMHzSuffix.size() && upper.ends_with(kMHzSuffix)) {
        const std::string_view number = std::string_view(upper).substr(0, upper.size() - kMHzSuffix.size());
        if (IsDigits(number))
            return std::string(number) + std::string(kHzPerMHz);
    }
    return std::string(value);
}

// A one-line transponder, or nullopt when the line is not one.
std::optional<ScanEntry> ParseLegacyLine(std::string_view text, const std::string& file, int lineNo, Diagnostics& diag)
{
    const auto tokens = SplitWhitespace(text);
    // The digits test on the second token stops a line of prose that happens to begin with "T" or
    // "C" from passing as a transponder, and it makes sure the frequency is present.
    if (tokens.size() < 2 || !IsDigits(tokens[1]))
        return std::nullopt;
    const LegacyLayout* layout = FindLegacyLayout(UpperAscii(tokens[0]));
    if (!layout)
        return std::nullopt;
    ScanEntry entry;
    entry.file = file;
    entry.line = lineNo;
    entry.fields["DELIVERY_SYSTEM"] = {std::string(layout->deliverySystem), lineNo};
    const std::size_t wanted = KeyCount(*layout);
    if (tokens.size() - 1 < wanted)
        diag.Warn(entry.Where(), "one-line transponder with " + std::to_string(tokens.size() - 1) + " of its " +
                                     std::to_string(wanted) + " values; the missing ones count as not given");
    // Stops at the shorter of the two lists: "T 474000000 8MHz" fills FREQUENCY and BANDWIDTH_HZ
    // and leaves the other six keys absent, while values past the last key are dropped without a
    // warning.
    for (std::size_t i = 0; i < wanted && i + 1 < tokens.size(); ++i) {
        std::string value(tokens[i + 1]);
        if (layout->keys[i] == "BANDWIDTH_HZ")
            value = LegacyBandwidthToHz(value);
        entry.fields[std::string(layout->keys[i])] = {std::move(value), lineNo};
    }
    return entry;
}

}  // namespace

const ScanField* ScanEntry::Find(std::string_view key) const
{
    const auto it = fields.find(std::string(key));
    return it == fields.end() ? nullptr : &it->second;
}

std::string ScanEntry::Where(int atLine) const
{
    return file + ":" + std::to_string(atLine > 0 ? atLine : line);
}

std::vector<ScanEntry> ParseScanTable(std::string_view text, const std::string& fileLabel, Diagnostics& diag)
{
    std::vector<ScanEntry> entries;
    // The open section is always the last entry; a one-line transponder closes it.
    bool inSection = false;
    // Looks up the last entry on each use, since a push_back may move the entries and leave a kept
    // reference dangling. Valid only while inSection is true, which guarantees that an entry
    // exists.
    auto current = [&]() -> ScanEntry& { return entries.back(); };

    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));  // also drops a CR
        pos = end + 1;
        ++lineNo;
        const std::string where = fileLabel + ":" + std::to_string(lineNo);

        if (line.empty() || line.front() == kCommentMark)
            continue;
        // Tested before the assignment, so a header with '=' in its name still opens a section.
        if (line.front() == kSectionOpen) {
            // Some tables write "[[CHANNEL]" or put brackets inside the name; any line that
            // opens a bracket starts a section.
            entries.push_back(ScanEntry{fileLabel, lineNo, {}});
            inSection = true;
            if (line.back() != kSectionClose)
                diag.Warn(where, "section header without a closing bracket: " + QuoteForLog(line));
            continue;
        }
        const std::size_t assign = line.find(kAssign);
        if (assign != std::string_view::npos) {
            const std::string_view key = Trim(line.substr(0, assign));
            // Only a plain word before the first '=' makes an assignment. Other lines with '='
            // fall through and may still be read as a one-line transponder or be reported.
            if (!key.empty() && std::all_of(key.begin(), key.end(), IsKeyChar)) {
                const std::string upperKey = UpperAscii(key);
                const std::string_view value = Trim(line.substr(assign + 1));
                if (!inSection) {
                    diag.Warn(where, upperKey + " outside any [section]; ignored");
                    continue;
                }
                if (current().Find(upperKey))
                    diag.Warn(where, upperKey + " given twice in one section; the later value " + QuoteForLog(value) +
                                         " counts");
                current().fields[upperKey] = {std::string(value), lineNo};
                continue;
            }
        }
        if (auto legacy = ParseLegacyLine(line, fileLabel, lineNo, diag)) {
            entries.push_back(std::move(*legacy));
            // Assignments that follow are reported as outside a section instead of changing the
            // finished one-line entry.
            inSection = false;
            continue;
        }
        diag.Warn(where, "line not understood, ignored: " + QuoteForLog(line));
    }
    return entries;
}

}  // namespace dvblists
