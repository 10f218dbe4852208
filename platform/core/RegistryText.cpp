/*
 * Turns the store's text into a tree of keys and back. Parse takes the text a line at a time: a
 * [path] line picks the current key through TreeReader, and a value line adds to that key. A line
 * it cannot read is put aside in badLines and reading goes on. Write walks the tree and emits the
 * same grammar, so WriteKey and ParseValue must change together. Descend, FindValue and SplitPath
 * then serve lookups in the finished tree.
 */
#include "platform/core/RegistryText.h"

#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <cstring>
#include <optional>
#include <unordered_map>

namespace platform::regtext {

namespace {

constexpr int kHexDigitBits = 4;
constexpr unsigned kHexDigitMask = 0xF;
constexpr int kDecimalDigits = 10;
constexpr std::size_t kEscapedByteDigits = 2;
// Eight digits of four bits fill a DWORD; a ninth would push bits out.
constexpr std::size_t kMaxDwordDigits = 8;
constexpr unsigned char kFirstPrintable = 0x20;

std::optional<unsigned> HexDigit(char h)
{
    if (h >= '0' && h <= '9')
        return unsigned(h - '0');
    if (h >= 'a' && h <= 'f')
        return unsigned(h - 'a' + kDecimalDigits);
    if (h >= 'A' && h <= 'F')
        return unsigned(h - 'A' + kDecimalDigits);
    return std::nullopt;
}

// Two lower-case hexadecimal digits.
void AppendHexByte(unsigned char b, std::string& out)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> kHexDigitBits];
    out += kDigits[b & kHexDigitMask];
}

// Appends `s` with the escapes the reader takes back.
void AppendEscaped(std::string_view s, std::string& out)
{
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        // Parse splits at line ends before it looks at quotes, so a raw one inside a string would
        // break the value line in two.
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and be escaped too. Byte 0x1b becomes \x1b.
            if (static_cast<unsigned char>(c) < kFirstPrintable) {
                out += "\\x";
                AppendHexByte(static_cast<unsigned char>(c), out);
            } else {
                out += c;
            }
        }
    }
}

// Parses a quoted string at s[pos] (pos at the opening quote); advances pos past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size())
            return false;
        char e = s[pos++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (pos + kEscapedByteDigits > s.size())
                return false;
            unsigned v = 0;
            for (std::size_t k = 0; k < kEscapedByteDigits; ++k) {
                const auto digit = HexDigit(s[pos++]);
                if (!digit)
                    return false;
                v = (v << kHexDigitBits) | *digit;
            }
            out += static_cast<char>(v);
            break;
        }
        default: out += e;
        }
    }
    return false;
}

// Reads bytes such as 01,ff. An empty list is a value of no bytes. An item must have exactly two
// digits, so 1,2 and 01,,02 fail, while one comma after the last byte is accepted because the loop
// ends there. On failure `out` may hold the bytes before the bad item.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out)
{
    s = text::Trim(s);
    if (s.empty())
        return true;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string_view::npos)
            j = s.size();
        std::string_view item = text::Trim(s.substr(i, j - i));
        if (item.size() != kEscapedByteDigits)
            return false;
        unsigned v = 0;
        for (char h : item) {
            const auto digit = HexDigit(h);
            if (!digit)
                return false;
            v = (v << kHexDigitBits) | *digit;
        }
        out.push_back(static_cast<BYTE>(v));
        i = j + 1;
    }
    return true;
}

// A hexadecimal number of at most eight digits.
std::optional<DWORD> ParseHexWord(std::string_view hex)
{
    if (hex.empty() || hex.size() > kMaxDwordDigits)
        return std::nullopt;
    DWORD v = 0;
    for (char h : hex) {
        const auto digit = HexDigit(h);
        if (!digit)
            return std::nullopt;
        v = (v << kHexDigitBits) | *digit;
    }
    return v;
}

// The number of non-empty parts of a backslash-separated key path.
std::size_t PathDepth(std::string_view path)
{
    std::size_t depth = 0;
    bool inPart = false;
    for (char c : path) {
        if (c == '\\') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++depth;
        }
    }
    return depth;
}

// The value of a value line; false when the line is not one.
bool ParseValue(std::string_view l, Value& v)
{
    size_t pos = 0;
    // Parse has skipped empty lines, so l[0] exists. @ leaves the name empty, which marks the
    // unnamed value.
    if (l[0] == '@') {
        pos = 1;
    } else if (!ParseQuoted(l, pos, v.name)) {
        return false;
    }
    while (pos < l.size() && l[pos] == ' ')
        ++pos;
    if (pos >= l.size() || l[pos] != '=')
        return false;
    std::string_view rest = text::Trim(l.substr(pos + 1));
    if (rest.starts_with("sz:")) {
        size_t p = 3;
        std::string s;
        if (!ParseQuoted(rest, p, s) || !text::Trim(rest.substr(p)).empty())
            return false;
        v.type = REG_SZ;
        v.data.assign(s.begin(), s.end());
    } else if (rest.starts_with("dword:")) {
        const auto d = ParseHexWord(rest.substr(6));
        if (!d)
            return false;
        v.type = REG_DWORD;
        v.data.resize(sizeof(DWORD));
        std::memcpy(v.data.data(), &*d, sizeof(DWORD));
    } else if (rest.starts_with("hex:")) {
        v.type = REG_BINARY;
        if (!ParseHexBytes(rest.substr(4), v.data))
            return false;
    } else if (rest.starts_with("hex(")) {
        // Carries the type as a hexadecimal number, for types without a form of their own:
        // hex(10):61,00 gives type 16 and two bytes.
        const size_t close = rest.find("):");
        if (close == std::string_view::npos)
            return false;
        const auto type = ParseHexWord(rest.substr(4, close - 4));
        if (!type || !ParseHexBytes(rest.substr(close + 2), v.data))
            return false;
        v.type = *type;
    } else {
        return false;
    }
    return true;
}

// The tree being read. A key with many subkeys or values gets indexes of their names (compared
// without regard to case), so that a text of many names is read in time proportional to its
// size; a few names are found by going through them.
class TreeReader {
public:
    explicit TreeReader(Key& root) : root_(root) {}

    // The key at the backslash-separated `path` (empty parts dropped), made with its missing
    // parents.
    Key* KeyAt(std::string_view path)
    {
        // An empty path adds no parts and yields the root, which is how [] is read.
        Key* k = &root_;
        std::size_t i = 0;
        while (i <= path.size()) {
            std::size_t j = path.find('\\', i);
            if (j == std::string_view::npos)
                j = path.size();
            if (j > i)
                k = Child(*k, path.substr(i, j - i));
            i = j + 1;
        }
        return k;
    }

    // A later line for a name already read replaces its value.
    void SetValue(Key& key, Value v)
    {
        auto nameOf = [](const Value& x) -> const std::string& { return x.name; };
        const std::size_t at = FindName(key.values, valueIndex_, &key, v.name, nameOf);
        if (at != kNone) {
            // Takes the later line's spelling of the name too, unlike RegKey::SetValue, which
            // keeps the first. The index still finds it, as it ignores case.
            key.values[at] = std::move(v);
            return;
        }
        key.values.push_back(std::move(v));
        Indexed(key.values, valueIndex_, &key, nameOf);
    }

private:
    // Up to 15 items are scanned; from the 16th on the index is used. Indexed must therefore be
    // called after an append, or FindName would miss the new item.
    static constexpr std::size_t kIndexedFrom = 16;
    static constexpr std::size_t kNone = std::size_t(-1);
    using NameIndex = std::unordered_map<std::string, std::size_t, text::NoCaseHash, text::NoCaseEqual>;
    using Indexes = std::unordered_map<const Key*, NameIndex>;

    Key* Child(Key& parent, std::string_view name)
    {
        auto nameOf = [](const std::unique_ptr<Key>& k) -> const std::string& { return k->name; };
        const std::size_t at = FindName(parent.subkeys, childIndex_, &parent, name, nameOf);
        if (at != kNone)
            return parent.subkeys[at].get();
        // Pointers from KeyAt survive later appends because the vector holds owning pointers and
        // the keys themselves do not move.
        parent.subkeys.push_back(std::make_unique<Key>());
        parent.subkeys.back()->name = std::string(name);
        Indexed(parent.subkeys, childIndex_, &parent, nameOf);
        return parent.subkeys.back().get();
    }

    template <typename Item, typename NameOf>
    static std::size_t FindName(const std::vector<Item>& items, Indexes& indexes, const Key* owner, std::string_view name,
                                NameOf nameOf)
    {
        if (items.size() < kIndexedFrom) {
            for (std::size_t i = 0; i < items.size(); ++i)
                if (text::EqualsNoCase(nameOf(items[i]), name))
                    return i;
            return kNone;
        }
        const NameIndex& index = indexes[owner];
        const auto found = index.find(name);
        return found == index.end() ? kNone : found->second;
    }

    // Takes the last item into the owner's index, making the index once the items are many.
    template <typename Item, typename NameOf>
    static void Indexed(const std::vector<Item>& items, Indexes& indexes, const Key* owner, NameOf nameOf)
    {
        if (items.size() < kIndexedFrom)
            return;
        NameIndex& index = indexes[owner];
        // At the 16th item the first 15 are entered here and the new one below; after that just
        // the new one.
        if (items.size() == kIndexedFrom)
            for (std::size_t i = 0; i + 1 < items.size(); ++i)
                index.emplace(nameOf(items[i]), i);
        index.emplace(nameOf(items.back()), items.size() - 1);
    }

    Key& root_;
    // Both are looked up by key address, which stays put while reading. They hold positions in the
    // lists, which stay right because the reader appends or replaces but never removes.
    Indexes childIndex_;
    Indexes valueIndex_;
};

// Writes a key before its subkeys, with a header even for a subkey without values, since otherwise
// an empty key would be lost on the next read.
void WriteKey(const Key& key, const std::string& path, std::string& out)
{
    // The root's own values stand under "[]", which Parse reads as the root again.
    if (!path.empty() || !key.values.empty()) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const auto& v : key.values) {
            if (v.name.empty()) {
                out += '@';
            } else {
                out += '"';
                AppendEscaped(v.name, out);
                out += '"';
            }
            out += '=';
            if (v.type == REG_SZ) {
                out += "sz:\"";
                AppendEscaped(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()), out);
                out += '"';
            } else if (v.type == REG_DWORD && v.data.size() == sizeof(DWORD)) {
                DWORD d;
                std::memcpy(&d, v.data.data(), sizeof d);
                out += text::Format("dword:%08x", d);
            } else {
                // Also takes a REG_DWORD that is not 4 bytes long: the two bytes 01 and 02 become
                // hex(4):01,02 and keep their type and length.
                out += v.type == REG_BINARY ? std::string("hex:") : text::Format("hex(%x):", v.type);
                for (size_t i = 0; i < v.data.size(); ++i) {
                    if (i)
                        out += ',';
                    AppendHexByte(v.data[i], out);
                }
            }
            out += '\n';
        }
    }
    for (const auto& k : key.subkeys) {
        std::string childPath = path;
        if (!childPath.empty())
            childPath += '\\';
        childPath += k->name;
        // Recursion goes one level per key level; Parse and RegKey::Create hold that to
        // kMaxKeyDepth.
        WriteKey(*k, childPath, out);
    }
}

}  // namespace

// First match in list order, null when there is none. Keys are owned through pointers, so the
// result stays valid until it or a key above it is removed.
Key* Key::Child(std::string_view n)
{
    for (auto& k : subkeys)
        if (text::EqualsNoCase(k->name, n))
            return k.get();
    return nullptr;
}

const Key* Key::Child(std::string_view n) const
{
    return const_cast<Key*>(this)->Child(n);
}

// The result points into the vector itself, so adding or erasing a value can leave it dangling.
Value* Key::FindValue(std::string_view n)
{
    for (auto& v : values)
        if (text::EqualsNoCase(v.name, n))
            return &v;
    return nullptr;
}

// Walks one part at a time from this key; no parts gives this key. A part that exists keeps its
// spelling. `created` is raised when a key is made but never lowered, so the caller sets it to
// false first.
Key* Key::Descend(const std::vector<std::string>& parts, bool create, bool* created)
{
    Key* k = this;
    for (const auto& p : parts) {
        Key* child = k->Child(p);
        if (!child) {
            if (!create)
                return nullptr;
            k->subkeys.push_back(std::make_unique<Key>());
            child = k->subkeys.back().get();
            child->name = p;
            if (created)
                *created = true;
        }
        k = child;
    }
    return k;
}

std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('\\', i);
        if (j == std::string_view::npos)
            j = path.size();
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

ParsedText Parse(std::string_view text)
{
    ParsedText parsed;
    // Write ends its last line with a line end, so a text without one may have lost its tail.
    parsed.cutShort = !text.empty() && text.back() != '\n';
    TreeReader reader(parsed.root);
    Key* current = nullptr;
    int lineNo = 0;
    size_t pos = 0;
    auto bad = [&](std::string_view line) { parsed.badLines.push_back({lineNo, std::string(line)}); };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view l = text::Trim(line);
        if (l.empty() || l[0] == ';' || l[0] == '#')
            continue;
        if (l.front() == '[') {
            // Cleared before the header is checked, so values under a bad header are put aside
            // rather than added to the key before it.
            current = nullptr;
            // Also catches a lone [, for which size - 2 below would wrap around.
            if (l.back() != ']') {
                bad(line);
                continue;
            }
            const std::string_view path = l.substr(1, l.size() - 2);
            if (PathDepth(path) > kMaxKeyDepth) {
                bad(line);
                continue;
            }
            current = reader.KeyAt(path);
            continue;
        }
        Value v;
        if (current && ParseValue(l, v))
            reader.SetValue(*current, std::move(v));
        else
            bad(line);
    }
    return parsed;
}

std::string Write(const Key& root, std::string_view title)
{
    // Parse skips lines that start with a semicolon, so the title is for people and is not read
    // back.
    std::string out = "; Pravix registry: ";
    out += title;
    out += "\n; Names compare without regard to case.\n";
    WriteKey(root, "", out);
    return out;
}

}  // namespace platform::regtext
