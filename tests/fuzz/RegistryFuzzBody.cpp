#include "platform/core/Registry.h"
#include "platform/core/RegistryText.h"
#include "platform/core/Text.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pravix::fuzz {

namespace {

namespace regtext = platform::regtext;

constexpr std::string_view kTitle = "HKEY_LOCAL_MACHINE";
// A written key line holds the key's whole path, so the text of a deep tree grows with the
// square of its depth: trees deeper than this are read, not written back.
constexpr std::size_t kMaxDepthWritten = 32;

// What the store can take back by name: keys nest no deeper than the bound, every key has a
// name with no separator in it, and no two names of one key compare equal.
bool Consistent(const regtext::Key& key, std::size_t depth, std::size_t& deepest)
{
    deepest = std::max(deepest, depth);
    if (depth > regtext::kMaxKeyDepth)
        return Broken("a key nested past the bound");
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        const regtext::Value& v = key.values[i];
        for (std::size_t j = i + 1; j < key.values.size(); ++j)
            if (platform::text::EqualsNoCase(v.name, key.values[j].name))
                return Broken("two values of one key with the same name");
    }
    for (std::size_t i = 0; i < key.subkeys.size(); ++i) {
        const regtext::Key& child = *key.subkeys[i];
        if (child.name.empty() || child.name.find('\\') != std::string::npos)
            return Broken("a key name that cannot be opened by name");
        for (std::size_t j = i + 1; j < key.subkeys.size(); ++j)
            if (platform::text::EqualsNoCase(child.name, key.subkeys[j]->name))
                return Broken("two keys of one parent with the same name");
        if (!Consistent(child, depth + 1, deepest))
            return false;
    }
    return true;
}

// The same tree: the same names as they were spelt, in the same order, with the same values.
bool Same(const regtext::Key& a, const regtext::Key& b)
{
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    for (std::size_t i = 0; i < a.subkeys.size(); ++i)
        if (!Same(*a.subkeys[i], *b.subkeys[i]))
            return false;
    return true;
}

}  // namespace

bool FuzzRegistryFile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    regtext::ParsedText parsed = regtext::Parse(text);
    std::size_t deepest = 0;
    if (!Consistent(parsed.root, 0, deepest))
        return false;
    if (parsed.cutShort != (!text.empty() && text.back() != '\n'))
        return Broken("a text cut inside its last line not told, or a whole one told");
    const auto lines = std::count(text.begin(), text.end(), '\n') + (parsed.cutShort ? 1 : 0);
    for (std::size_t i = 0; i < parsed.badLines.size(); ++i)
        if (parsed.badLines[i].number < 1 || parsed.badLines[i].number > lines ||
            (i && parsed.badLines[i].number <= parsed.badLines[i - 1].number))
            return Broken("ignored lines that are not lines of the text in order");

    if (deepest > kMaxDepthWritten)
        return true;

    // A change, and the tree written: it reads back whole as the same tree with the change.
    bool created = false;
    regtext::Key* probe = parsed.root.Descend({"Pravix Fuzz Probe"}, true, &created);
    regtext::Value written1{"Written", platform::REG_DWORD, {1, 0, 0, 0}};
    if (regtext::Value* existing = probe->FindValue(written1.name))
        *existing = written1;
    else
        probe->values.push_back(written1);
    const regtext::ParsedText changed = regtext::Parse(regtext::Write(parsed.root, kTitle));
    if (changed.Damaged())
        return Broken("the written text does not read back whole");
    if (!Same(changed.root, parsed.root))
        return Broken("the written text does not read back as the same tree");
    return true;
}

}  // namespace pravix::fuzz
