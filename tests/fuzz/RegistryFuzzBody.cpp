#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace pravix::fuzz {

namespace {

using platform::RegKey;
using platform::RegRoot;

// Deeper or larger trees than this are walked in part.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxKeys = 2000;

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    bool operator==(const StoredValue&) const = default;
};
// Key path (names as the registry gives them, lower-cased ASCII for comparison) -> values by
// lower-cased name.
using Tree = std::map<std::string, std::map<std::string, StoredValue>>;

std::string Folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Reads every value of the key with the registry's buffer rules; false on a broken rule.
bool ReadValues(const RegKey& key, std::map<std::string, StoredValue>& out)
{
    for (const auto& name : key.ValueNames()) {
        StoredValue v;
        DWORD size = 0;
        if (key.QueryValue(name, &v.type, nullptr, &size) != ERROR_SUCCESS)
            return Broken("a listed value cannot be sized");
        v.bytes.assign(size, 0xCD);
        DWORD got = size;
        if (key.QueryValue(name, nullptr, v.bytes.data(), &got) != ERROR_SUCCESS || got != size)
            return Broken("a value does not fit the size it asked for");
        if (size > 0) {
            std::vector<BYTE> small(size);  // never empty: a null buffer would be a size query
            DWORD smallSize = size - 1;
            if (key.QueryValue(name, nullptr, small.data(), &smallSize) != ERROR_MORE_DATA || smallSize != size)
                return Broken("a buffer one byte short was not refused with the size");
        }
        if (v.type == platform::REG_SZ && (v.bytes.empty() || v.bytes.back() != 0))
            return Broken("a string value without its terminator");
        if (v.type == platform::REG_DWORD && size == sizeof(DWORD) && !key.QueryDword(name))
            return Broken("a four-byte DWORD value cannot be read as one");
        out[Folded(name)] = std::move(v);
    }
    return true;
}

bool Walk(RegRoot root, const std::string& path, int depth, Tree& tree)
{
    if (tree.size() >= kMaxKeys || depth > kMaxDepth)
        return true;
    RegKey key;
    if (key.Open(root, path) != ERROR_SUCCESS)
        return Broken("a listed key cannot be opened");
    auto& values = tree[Folded(path)];
    if (!ReadValues(key, values))
        return false;
    for (const auto& child : key.SubKeyNames()) {
        if (child.empty() || child.find('\\') != std::string::npos)
            return Broken("a key name that cannot be opened by name");
        if (!Walk(root, path.empty() ? child : path + "\\" + child, depth + 1, tree))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool FuzzRegistryFile(const std::uint8_t* data, std::size_t size)
{
    // Two homes taken in turn: the registry sees another file each time.
    static int turn = 0;
    const auto home = ScratchDir() / (turn++ % 2 ? "registry-b" : "registry-a");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    platform::paths::SetHome(home);
    const auto machineFile = home / "registry" / "HKLM.reg";
    if (!WriteScratchFile(machineFile, std::span<const std::uint8_t>(data, size)))
        return Broken("cannot write the scratch file");

    Tree before;
    if (!Walk(RegRoot::LocalMachine, "", 0, before))
        return false;
    if (before.size() >= kMaxKeys)
        return true;

    // A change writes the whole tree; the written file must hold it all.
    RegKey probe;
    if (probe.Create(RegRoot::LocalMachine, "Pravix Fuzz Probe") != ERROR_SUCCESS ||
        probe.SetDword("Written", 1) != ERROR_SUCCESS)
        return Broken("a change could not be written");
    Tree expected = before;
    expected[Folded("Pravix Fuzz Probe")][Folded("Written")] = StoredValue{platform::REG_DWORD, {1, 0, 0, 0}};

    Tree after;
    if (!Walk(RegRoot::LocalMachine, "", 0, after))
        return false;
    if (after != expected)
        return Broken("the tree in memory is not the tree read plus the change");

    // The file as written, read by a store that has never seen this tree.
    const auto written = ReadBytes(machineFile);
    if (!WriteScratchFile(home / "registry" / "HKCU.reg", written))
        return Broken("cannot copy the written file");
    Tree reread;
    if (!Walk(RegRoot::CurrentUser, "", 0, reread))
        return false;
    if (reread != expected)
        return Broken("the written file does not read back as the same tree");

    // Lines that could not be read are kept beside the file.
    const auto backup = std::filesystem::path(machineFile.string() + ".damaged");
    if (std::filesystem::exists(backup) && ReadBytes(backup) != std::vector<std::uint8_t>(data, data + size))
        return Broken("the backup of an unreadable file is not the original");
    return true;
}

}  // namespace pravix::fuzz
