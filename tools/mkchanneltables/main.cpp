// mkchanneltables: turns the tuner server's country and channel tables, written in our range
// notation (tuner/ChannelPlans.txt), into C++ tables. Checks as it goes: every table covers
// each of its channels exactly once, every accepted range lies within its table, frequencies
// leave the two mark bits free, the 244 rows stand in order with known plans, names fit their
// 50-byte field, and the worked rows ("check" lines) hold.
//
// Usage: mkchanneltables <ChannelPlans.txt> <output.cpp>. Exit status 1 with the line of the
// first problem on stderr.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The generated arrays are sized by the names kCountryCount and kCountryNameBytes rather than by
// these numbers, so both sides have to agree when a limit changes.
constexpr int kCountryCount = 244;
constexpr std::size_t kNameBytes = 50;
constexpr int kMaxStandardCode = 20;
constexpr int kMaxChannel = 10000;
constexpr std::int64_t kHzPerMHz = 1'000'000;
// The output tables hold std::int32_t, so this is the largest entry that fits. The parsing
// arithmetic uses 64 bits so that a larger value reaches the range check in Set unwrapped.
constexpr std::int64_t kMaxFrequencyHz = 0x7FFFFFFF;
// Mask of the two low bits. A frequency must be a multiple of 4 Hz to leave them clear for a
// "mark" line: 767,400,000 with mark 10 is stored as 767,400,002.
constexpr std::int32_t kMarkBits = 3;

// Thrown by the parsing helpers and the checks, and caught in Run, which prints it as path:line:
// message and gives up before any output is written.
struct Failure {
    int line;
    std::string message;
};

// One air or cable table of a plan. The entries are indexed by channel number from 0, so there are
// lastEntry + 1 of them, and first <= last <= lastEntry holds once ParsePlan returns.
struct Table {
    int first = 0;
    int last = 0;          // the last channel the rows accept
    int lastEntry = 0;     // the last channel the table holds
    // Empty means "not given yet". That is how Set finds duplicates and ParsePlan finds gaps;
    // after ParsePlan each entry has a value, so later code dereferences without testing.
    std::vector<std::optional<std::int64_t>> entries;
    int line = 0;
};

// One "country" line. The index equals the row's position in the list, and plan selects both an
// air and a cable table.
struct Country {
    int index;
    int dialling;
    int standard;
    int plan;
    std::string name;
};

// Also strips a carriage return, so input with Windows line endings parses the same way. Text of
// nothing but blanks becomes empty.
std::string Trim(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A separator at the very end adds no part, but two in a row give an empty one, which the callers
// then reject as a bad range or number. Empty input gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        out.push_back(Trim(part));
    return out;
}

// Accepts digits only, so signs, blanks and empty text are refused and a result is never negative.
int ToInt(const std::string& s, int line)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        throw Failure{line, "not a whole number: \"" + s + "\""};
    // Nine digits reach at most 999,999,999, which fits an int, so std::stoi cannot overflow here.
    if (s.size() > 9)
        throw Failure{line, "number too large: " + s};
    return std::stoi(s);
}

// A decimal MHz value in whole Hz, exactly ("767.4" is 767,400,000).
std::int64_t MHzToHz(const std::string& s, int line)
{
    // Works on the digits as text because a floating-point value could miss the exact Hz, and the
    // low bits matter for the marks. At most four digits may stand before the point and six after
    // it.
    const auto dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos || fraction.size() > 6 || whole.size() > 4)
        throw Failure{line, "not a frequency in MHz: \"" + s + "\""};
    // Padding to six digits turns the fraction into whole Hz: "767.4" gives "400000", and 767 *
    // 1,000,000 + 400,000 = 767,400,000.
    while (fraction.size() < 6)
        fraction += '0';
    return std::stoll(whole) * kHzPerMHz + std::stoll(fraction);
}

// "a" or "a-b".
std::pair<int, int> Channels(const std::string& s, int line)
{
    // A single channel is returned as a range of one, so callers loop over both forms alike. Both
    // ends are inclusive: "21-23" is three channels.
    const auto dash = s.find('-');
    if (dash == std::string::npos) {
        const int c = ToInt(s, line);
        return {c, c};
    }
    const int a = ToInt(Trim(s.substr(0, dash)), line);
    const int b = ToInt(Trim(s.substr(dash + 1)), line);
    if (b < a)
        throw Failure{line, "range runs backwards: " + s};
    return {a, b};
}

// Stores one frequency and enforces the rules for an entry. The channel must not be negative,
// which ToInt ensures, and the bound is tested before the vector is indexed.
void Set(Table& t, int channel, std::int64_t hz, int line)
{
    if (channel > t.lastEntry)
        throw Failure{line, "channel " + std::to_string(channel) + " lies past the table's last entry " + std::to_string(t.lastEntry)};
    if (t.entries[static_cast<std::size_t>(channel)])
        throw Failure{line, "channel " + std::to_string(channel) + " is given twice"};
    if (hz <= 0 || hz > kMaxFrequencyHz)
        throw Failure{line, "frequency out of range for channel " + std::to_string(channel)};
    // Refused here because a mark is later ORed in; a bit already set would be taken for a mark.
    if (hz & kMarkBits)
        throw Failure{line, "the frequency of channel " + std::to_string(channel) + " uses the mark bits"};
    t.entries[static_cast<std::size_t>(channel)] = hz;
}

// Builds a complete table from one "plan" line or throws. The head is what follows the air or
// cable word, the body what follows the colon.
Table ParsePlan(const std::string& head, const std::string& body, int line)
{
    // head: "<first> <last> [table <lastEntry>]"
    std::istringstream in(head);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    Table t;
    t.line = line;
    if (words.size() != 2 && !(words.size() == 4 && words[2] == "table"))
        throw Failure{line, "expected: plan <n> <air|cable> <first> <last> [table <last entry>]: ranges"};
    t.first = ToInt(words[0], line);
    t.last = ToInt(words[1], line);
    // "2 69 table 70" accepts channels 2 to 69 but stores entries up to 70. Without the "table"
    // part both limits are the same.
    t.lastEntry = words.size() == 4 ? ToInt(words[3], line) : t.last;
    // The upper limit also bounds the allocation below, which is sized from the input.
    if (t.first > t.last || t.last > t.lastEntry || t.lastEntry > kMaxChannel)
        throw Failure{line, "the accepted channels must lie within the table"};
    t.entries.assign(static_cast<std::size_t>(t.lastEntry) + 1, std::nullopt);
    for (const std::string& range : Split(body, ';')) {
        std::istringstream r(range);
        std::vector<std::string> w;
        for (std::string x; r >> x;)
            w.push_back(x);
        if (w.size() == 2) {
            // Two words give the same frequency to each channel of the range.
            const auto [a, b] = Channels(w[0], line);
            const std::int64_t hz = MHzToHz(w[1], line);
            for (int c = a; c <= b; ++c)
                Set(t, c, hz, line);
        } else if (w.size() == 5 && w[1] == "from" && w[3] == "step") {
            // Five words give a rising series: "21-23 from 474 step 8" sets 21 to 474 MHz, 22 to
            // 482 and 23 to 490. The step cannot be negative, as MHzToHz takes no sign.
            const auto [a, b] = Channels(w[0], line);
            const std::int64_t start = MHzToHz(w[2], line);
            const std::int64_t step = MHzToHz(w[4], line);
            for (int c = a; c <= b; ++c)
                Set(t, c, start + step * (c - a), line);
        } else {
            throw Failure{line, "not a range: \"" + range + "\""};
        }
    }
    // Starts at 0, not at first: channels below the accepted range need an entry too, since the
    // table is indexed directly by channel.
    for (int c = 0; c <= t.lastEntry; ++c)
        if (!t.entries[static_cast<std::size_t>(c)])
            throw Failure{line, "channel " + std::to_string(c) + " has no entry"};
    return t;
}

// Makes a name fit for a C++ string literal by escaping quotes and backslashes; other bytes pass
// unchanged.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Works in two phases: read and check the whole input, then build the output in memory. A failed
// check therefore leaves an existing output file as it was.
int Run(const char* inputPath, const char* outputPath)
{
    std::ifstream input(inputPath);
    if (!input) {
        std::cerr << inputPath << ": cannot read\n";
        return 1;
    }
    std::vector<Country> countries;
    std::map<std::pair<int, std::string>, Table> tables;  // (plan, air|cable)
    struct Check {
        int plan;
        std::string input;
        int channel;
        std::int64_t hz;
        int line;
    };
    // Checks are collected and run after the last line, so they see the final entries, marks
    // included, wherever they stand in the input.
    std::vector<Check> checks;
    std::string text;
    int lineNo = 0;
    try {
        while (std::getline(input, text)) {
            ++lineNo;
            // Trimming first lets indented comments count as comments. A '#' further along a line
            // is ordinary text.
            const std::string line = Trim(text);
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream in(line);
            std::string keyword;
            in >> keyword;
            if (keyword == "country") {
                Country c;
                std::string index, dialling, standard, plan;
                in >> index >> dialling >> standard >> plan;
                c.index = ToInt(index, lineNo);
                c.dialling = ToInt(dialling, lineNo);
                c.standard = ToInt(standard, lineNo);
                c.plan = ToInt(plan, lineNo);
                std::getline(in, c.name);
                c.name = Trim(c.name);
                // The index must equal the number of rows read so far, starting at 0, because the
                // output arrays are addressed by position alone.
                if (c.index != static_cast<int>(countries.size()))
                    throw Failure{lineNo, "rows must stand in order: expected row " + std::to_string(countries.size())};
                if (c.standard < 1 || c.standard > kMaxStandardCode)
                    throw Failure{lineNo, "standard codes run from 1 to 20"};
                // One byte of the field is kept for the terminating zero, hence 49. The length is
                // counted in bytes, before Escape adds its backslashes.
                if (c.name.empty() || c.name.size() >= kNameBytes)
                    throw Failure{lineNo, "a name has 1 to 49 characters"};
                countries.push_back(c);
            } else if (keyword == "plan" || keyword == "mark") {
                const auto colon = line.find(':');
                if (colon == std::string::npos)
                    throw Failure{lineNo, "missing \":\""};
                std::istringstream head(line.substr(0, colon));
                std::string kw, plan, which;
                head >> kw >> plan >> which;
                if (which != "air" && which != "cable")
                    throw Failure{lineNo, "air or cable, not \"" + which + "\""};
                const auto key = std::make_pair(ToInt(plan, lineNo), which);
                std::string rest;
                std::getline(head, rest);
                if (keyword == "plan") {
                    if (tables.count(key))
                        throw Failure{lineNo, "the table is given twice"};
                    tables.emplace(key, ParsePlan(rest, line.substr(colon + 1), lineNo));
                } else {
                    // Marks change a finished table in place, so the "plan" line has to come
                    // before its "mark" lines.
                    auto it = tables.find(key);
                    if (it == tables.end())
                        throw Failure{lineNo, "mark for a table not given yet"};
                    const std::string bits = Trim(rest);
                    if (bits != "00" && bits != "01" && bits != "10" && bits != "11")
                        throw Failure{lineNo, "marks are two bits"};
                    // Reads the two digits as a binary number: "10" is 2 and "11" is 3. As it is
                    // ORed in, marking a channel with 01 and later with 10 leaves 11.
                    const std::int64_t mark = (bits[0] - '0') * 2 + (bits[1] - '0');
                    for (const std::string& part : Split(line.substr(colon + 1), ',')) {
                        const auto [a, b] = Channels(part, lineNo);
                        for (int c = a; c <= b; ++c) {
                            if (c > it->second.lastEntry)
                                throw Failure{lineNo, "mark past the table"};
                            *it->second.entries[static_cast<std::size_t>(c)] |= mark;
                        }
                    }
                }
            } else if (keyword == "check") {
                Check c;
                std::string plan, channel, hz;
                in >> plan >> c.input >> channel >> hz;
                c.plan = ToInt(plan, lineNo);
                c.channel = ToInt(channel, lineNo);
                if (hz.empty() || hz.find_first_not_of("0123456789") != std::string::npos)
                    throw Failure{lineNo, "check: a frequency in Hz"};
                // The expected value is the stored entry, so for a marked channel it includes the
                // mark.
                c.hz = std::stoll(hz);
                c.line = lineNo;
                checks.push_back(c);
            } else {
                throw Failure{lineNo, "unknown line \"" + keyword + "\""};
            }
        }
        if (countries.size() != kCountryCount)
            throw Failure{lineNo, "expected 244 country rows, found " + std::to_string(countries.size())};
        // Done after reading, so country rows may stand before the plans they use. It also
        // guarantees that the lookups with at() further down find their tables.
        for (const auto& c : countries)
            for (const char* which : {"air", "cable"})
                if (!tables.count({c.plan, which}))
                    throw Failure{lineNo, "row " + std::to_string(c.index) + " uses plan " + std::to_string(c.plan) + ", whose " +
                                              which + " table is missing"};
        for (const auto& c : checks) {
            auto it = tables.find({c.plan, c.input});
            if (it == tables.end() || c.channel > it->second.lastEntry)
                throw Failure{c.line, "check names no entry"};
            const std::int64_t got = *it->second.entries[static_cast<std::size_t>(c.channel)];
            if (got != c.hz)
                throw Failure{c.line, "check failed: the entry is " + std::to_string(got)};
        }
    } catch (const Failure& f) {
        std::cerr << inputPath << ":" << f.line << ": " << f.message << "\n";
        return 1;
    }

    // Identical tables are stored once.
    std::vector<const Table*> distinct;
    std::map<std::pair<int, std::string>, std::size_t> indexOf;
    for (const auto& [key, table] : tables) {
        std::size_t i = 0;
        // The accepted last channel is left out of the comparison because it is written in the
        // country row, not in the table. Tables that differ only there are still shared.
        for (; i < distinct.size(); ++i)
            if (distinct[i]->first == table.first && distinct[i]->lastEntry == table.lastEntry &&
                distinct[i]->entries == table.entries)
                break;
        // The pointers stay valid because the map is not changed any more. Its order by plan, air
        // before cable, also makes the numbering independent of the input's line order.
        if (i == distinct.size())
            distinct.push_back(&table);
        indexOf[key] = i;
    }

    std::ostringstream out;
    out << "// Generated by mkchanneltables from tuner/ChannelPlans.txt: edit that file, not this one.\n"
        << "#include \"tuner/CountryTableData.h\"\n\nnamespace country_data {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const Table& t = *distinct[i];
        // Two header values come before the entries, so channel c stands at index c + 2: channel
        // 21 is element 23.
        out << "constexpr std::int32_t kTable" << i << "[] = {" << t.first << ", " << t.lastEntry << ",";
        for (std::size_t c = 0; c < t.entries.size(); ++c)
            out << (c % 8 == 0 ? "\n    " : " ") << *t.entries[c] << ",";
        out << "\n};\n";
    }
    out << "\nconstexpr const std::int32_t* kTables[] = {";
    for (std::size_t i = 0; i < distinct.size(); ++i)
        out << (i % 8 == 0 ? "\n    " : " ") << "kTable" << i << ",";
    out << "\n};\n\n}  // namespace\n\nconst CountryRow kCountryRows[kCountryCount] = {\n";
    for (const auto& c : countries) {
        const Table& air = tables.at({c.plan, "air"});
        const Table& cable = tables.at({c.plan, "cable"});
        // Each input's last channel is written before its first, and last is the accepted limit,
        // which can be lower than the lastEntry in the table's header.
        out << "    {" << c.dialling << ", " << c.standard << ", kTable" << indexOf.at({c.plan, "air"}) << ", kTable"
            << indexOf.at({c.plan, "cable"}) << ", " << air.last << ", " << air.first << ", " << cable.last << ", " << cable.first
            << ", " << c.plan << "},  // " << c.index << "\n";
    }
    out << "};\n\nconst char kCountryNames[kCountryCount][kCountryNameBytes] = {\n";
    for (const auto& c : countries)
        out << "    \"" << Escape(c.name) << "\",\n";
    out << "};\n\nstd::span<const std::int32_t* const> ChannelTables()\n{\n    return kTables;\n}\n\n}  // namespace country_data\n";

    const std::string generated = out.str();
    // The file is rewritten only when its content differs, so an unchanged result keeps its
    // timestamp and causes no rebuild. A missing file reads as empty and is created.
    std::ifstream existing(outputPath, std::ios::binary);
    std::stringstream old;
    old << existing.rdbuf();
    if (old.str() != generated) {
        std::ofstream o(outputPath, std::ios::binary | std::ios::trunc);
        o << generated;
        if (!o) {
            std::cerr << outputPath << ": cannot write\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage returns 2, which sets it apart from the 1 for bad input or a file error.
    if (argc != 3) {
        std::cerr << "usage: mkchanneltables <ChannelPlans.txt> <output.cpp>\n";
        return 2;
    }
    return Run(argv[1], argv[2]);
}
