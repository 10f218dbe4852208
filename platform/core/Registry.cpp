#include "platform/core/Registry.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// How deep keys may nest, as in the registry the program was made for. The tree is read,
// written and freed recursively, so a bound keeps a damaged file from exhausting the stack.
constexpr std::size_t kMaxKeyDepth = 512;

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // REG_SZ: the UTF-8 text without terminator
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    Key* Child(std::string_view n)
    {
        for (auto& k : subkeys)
            if (text::EqualsNoCase(k->name, n))
                return k.get();
        return nullptr;
    }
    Value* FindValue(std::string_view n)
    {
        for (auto& v : values)
            if (text::EqualsNoCase(v.name, n))
                return &v;
        return nullptr;
    }
};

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

std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += '\\';
        out += p;
    }
    return out;
}

// A lock file beside the store: shared for reading, exclusive for a change.
class FileLock {
public:
    FileLock(const fs::path& file, bool exclusive)
    {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

struct Stamp {
    ino_t inode = 0;
    timespec mtime{};
    off_t size = -1;
    bool operator==(const Stamp& o) const
    {
        return inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Stamp StampOf(const fs::path& file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim, st.st_size};
}

std::string EscapeString(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += text::Format("\\x%02x", static_cast<unsigned char>(c));
            else
                out += c;
        }
    }
    return out;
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
            if (pos + 2 > s.size())
                return false;
            unsigned v = 0;
            for (int k = 0; k < 2; ++k) {
                char h = s[pos++];
                v <<= 4;
                if (h >= '0' && h <= '9') v |= unsigned(h - '0');
                else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
                else return false;
            }
            out += static_cast<char>(v);
            break;
        }
        default: out += e;
        }
    }
    return false;
}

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
        if (item.size() != 2)
            return false;
        unsigned v = 0;
        for (char h : item) {
            v <<= 4;
            if (h >= '0' && h <= '9') v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
            else return false;
        }
        out.push_back(static_cast<BYTE>(v));
        i = j + 1;
    }
    return true;
}

class Store {
public:
    Store(const char* fileName, const char* title) : fileName_(fileName), title_(title) {}

    std::mutex lock;

    fs::path File() const { return paths::Home() / "registry" / fileName_; }

    // Brings the tree up to date with the file; call with `lock` held.
    void Refresh()
    {
        const fs::path file = File();
        if (file != loadedFile_) {
            loadedFile_ = file;
            stamp_ = Stamp{};
            stamp_.size = -2;  // force a load
        }
        Stamp now = StampOf(file);
        if (now == stamp_)
            return;
        Load(file);
        stamp_ = now;
    }

    // Writes the tree; call with `lock` and the exclusive file lock held.
    LONG Write()
    {
        const fs::path file = File();
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (damaged_) {
            // Keep what could not be read, so a hand edit that went wrong is not lost.
            fs::path backup = file;
            backup += ".damaged";
            fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
            OutputDebugString("Registry: kept the unreadable original as " + backup.string());
            damaged_ = false;
        }
        std::string out = "; Pravix registry: " + title_ + "\n; Names compare without regard to case.\n";
        WriteKey(root_, "", out);
        std::string error;
        if (!files::WriteAtomically(file, std::string_view(out), &error)) {
            OutputDebugString("Registry: cannot write " + file.string() + ": " + error);
            stamp_.size = -2;
            return ERROR_CANTWRITE;
        }
        stamp_ = StampOf(file);
        return ERROR_SUCCESS;
    }

    Key* Find(const std::vector<std::string>& parts)
    {
        Key* k = &root_;
        for (const auto& p : parts) {
            k = k->Child(p);
            if (!k)
                return nullptr;
        }
        return k;
    }

    Key* Make(const std::vector<std::string>& parts, bool* created)
    {
        Key* k = &root_;
        for (const auto& p : parts) {
            Key* child = k->Child(p);
            if (!child) {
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

private:
    void Load(const fs::path& file)
    {
        root_ = Key{};
        damaged_ = false;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return;
        std::string line;
        Key* current = nullptr;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            std::string_view l = text::Trim(line);
            if (l.empty() || l[0] == ';' || l[0] == '#')
                continue;
            if (l.front() == '[') {
                if (l.back() != ']') {
                    Bad(file, lineNo, line);
                    current = nullptr;
                    continue;
                }
                const std::vector<std::string> parts = SplitPath(l.substr(1, l.size() - 2));
                if (parts.size() > kMaxKeyDepth) {
                    Bad(file, lineNo, line);
                    current = nullptr;
                    continue;
                }
                current = Make(parts, nullptr);
                continue;
            }
            bool ok = false;
            try {
                ok = current && ParseValue(l, *current);
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok)
                Bad(file, lineNo, line);
        }
    }

    void Bad(const fs::path& file, int lineNo, const std::string& line)
    {
        damaged_ = true;
        OutputDebugString(text::Format("Registry: %s line %d ignored: %.80s", file.c_str(), lineNo, line.c_str()));
    }

    static bool ParseValue(std::string_view l, Key& key)
    {
        Value v;
        size_t pos = 0;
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
            std::string_view hex = rest.substr(6);
            if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return false;
            DWORD d = static_cast<DWORD>(std::stoul(std::string(hex), nullptr, 16));
            v.type = REG_DWORD;
            v.data.resize(4);
            std::memcpy(v.data.data(), &d, 4);
        } else if (rest.starts_with("hex:")) {
            v.type = REG_BINARY;
            if (!ParseHexBytes(rest.substr(4), v.data))
                return false;
        } else if (rest.starts_with("hex(")) {
            size_t close = rest.find("):");
            if (close == std::string_view::npos)
                return false;
            v.type = static_cast<DWORD>(std::stoul(std::string(rest.substr(4, close - 4)), nullptr, 16));
            if (!ParseHexBytes(rest.substr(close + 2), v.data))
                return false;
        } else {
            return false;
        }
        if (Value* existing = key.FindValue(v.name))
            *existing = std::move(v);
        else
            key.values.push_back(std::move(v));
        return true;
    }

    static void WriteKey(const Key& key, const std::string& path, std::string& out)
    {
        // The root's own values stand under "[]", which Load reads as the root again.
        if (!path.empty() || !key.values.empty()) {
            out += "\n[" + path + "]\n";
            for (const auto& v : key.values) {
                out += v.name.empty() ? "@" : "\"" + EscapeString(v.name) + "\"";
                out += '=';
                if (v.type == REG_SZ) {
                    out += "sz:\"" + EscapeString(std::string(v.data.begin(), v.data.end())) + "\"";
                } else if (v.type == REG_DWORD && v.data.size() == 4) {
                    DWORD d;
                    std::memcpy(&d, v.data.data(), 4);
                    out += text::Format("dword:%08x", d);
                } else {
                    out += v.type == REG_BINARY ? std::string("hex:") : text::Format("hex(%x):", v.type);
                    for (size_t i = 0; i < v.data.size(); ++i)
                        out += text::Format(i ? ",%02x" : "%02x", v.data[i]);
                }
                out += '\n';
            }
        }
        for (const auto& k : key.subkeys)
            WriteKey(*k, path.empty() ? k->name : path + "\\" + k->name, out);
    }

    std::string fileName_;
    std::string title_;
    Key root_;
    fs::path loadedFile_;
    Stamp stamp_;
    bool damaged_ = false;
};

Store& StoreFor(RegRoot root)
{
    static Store machine("HKLM.reg", "HKEY_LOCAL_MACHINE");
    static Store user("HKCU.reg", "HKEY_CURRENT_USER");
    return root == RegRoot::CurrentUser ? user : machine;
}

// The stored path of a key: the classes view lives under HKLM\Software\Classes.
std::vector<std::string> StoredPath(RegRoot root, std::string_view subKey)
{
    std::vector<std::string> parts = SplitPath(subKey);
    if (root == RegRoot::ClassesRoot)
        parts.insert(parts.begin(), {"Software", "Classes"});
    return parts;
}

std::vector<BYTE> ValueBytes(const Value& v)
{
    std::vector<BYTE> bytes = v.data;
    if (v.type == REG_SZ)
        bytes.push_back(0);
    return bytes;
}

}  // namespace

LONG RegKey::Open(RegRoot root, std::string_view subKey)
{
    Close();
    Store& store = StoreFor(root);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), false);
    store.Refresh();
    if (!store.Find(StoredPath(root, subKey)))
        return ERROR_FILE_NOT_FOUND;
    root_ = root;
    path_ = JoinPath(SplitPath(subKey));
    open_ = true;
    return ERROR_SUCCESS;
}

LONG RegKey::Open(const RegKey& parent, std::string_view subKey)
{
    if (!parent.open_)
        return ERROR_INVALID_HANDLE;
    const std::string full = parent.path_.empty() ? std::string(subKey) : parent.path_ + "\\" + std::string(subKey);
    return Open(parent.root_, full);
}

LONG RegKey::Create(RegRoot root, std::string_view subKey, bool* created)
{
    Close();
    if (StoredPath(root, subKey).size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    bool made = false;
    Store& store = StoreFor(root);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), true);
    store.Refresh();
    store.Make(StoredPath(root, subKey), &made);
    if (made) {
        if (LONG rc = store.Write(); rc != ERROR_SUCCESS)
            return rc;
    }
    if (created)
        *created = made;
    root_ = root;
    path_ = JoinPath(SplitPath(subKey));
    open_ = true;
    return ERROR_SUCCESS;
}

LONG RegKey::Create(const RegKey& parent, std::string_view subKey, bool* created)
{
    if (!parent.open_)
        return ERROR_INVALID_HANDLE;
    const std::string full = parent.path_.empty() ? std::string(subKey) : parent.path_ + "\\" + std::string(subKey);
    return Create(parent.root_, full, created);
}

void RegKey::Close()
{
    open_ = false;
    path_.clear();
}

LONG RegKey::QueryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    Store& store = StoreFor(root_);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), false);
    store.Refresh();
    Key* key = store.Find(StoredPath(root_, path_));
    if (!key)
        return ERROR_KEY_DELETED;
    Value* v = key->FindValue(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    const std::vector<BYTE> bytes = ValueBytes(*v);
    const auto needed = static_cast<DWORD>(bytes.size());
    if (!data) {
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegKey::SetValue(std::string_view name, DWORD type, const void* data, DWORD size)
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4)
        return ERROR_INVALID_PARAMETER;
    Value v;
    v.name = std::string(name);
    v.type = type;
    const auto* bytes = static_cast<const BYTE*>(data);
    if (type == REG_SZ) {
        const void* nul = size ? std::memchr(bytes, 0, size) : nullptr;
        const size_t len = nul ? static_cast<size_t>(static_cast<const BYTE*>(nul) - bytes) : size;
        v.data.assign(bytes, bytes + len);
    } else if (size) {
        v.data.assign(bytes, bytes + size);
    }
    Store& store = StoreFor(root_);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), true);
    store.Refresh();
    Key* key = store.Find(StoredPath(root_, path_));
    if (!key)
        return ERROR_KEY_DELETED;
    if (Value* existing = key->FindValue(name)) {
        v.name = existing->name;  // keep the spelling it was created with
        *existing = std::move(v);
    } else {
        key->values.push_back(std::move(v));
    }
    return store.Write();
}

std::optional<std::string> RegKey::QueryString(std::string_view name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    std::string s(size, '\0');
    if (QueryValue(name, &type, s.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    s.resize(std::strlen(s.c_str()));
    return s;
}

std::optional<DWORD> RegKey::QueryDword(std::string_view name) const
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (QueryValue(name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

std::optional<std::vector<BYTE>> RegKey::QueryBinary(std::string_view name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (QueryValue(name, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

LONG RegKey::SetString(std::string_view name, std::string_view value)
{
    std::string s(value);
    return SetValue(name, REG_SZ, s.c_str(), static_cast<DWORD>(s.size() + 1));
}

LONG RegKey::SetDword(std::string_view name, DWORD value)
{
    return SetValue(name, REG_DWORD, &value, sizeof value);
}

LONG RegKey::SetBinary(std::string_view name, std::span<const BYTE> value)
{
    return SetValue(name, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
}

LONG RegKey::DeleteValue(std::string_view name)
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    Store& store = StoreFor(root_);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), true);
    store.Refresh();
    Key* key = store.Find(StoredPath(root_, path_));
    if (!key)
        return ERROR_KEY_DELETED;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const Value& v) { return text::EqualsNoCase(v.name, name); });
    if (it == key->values.end())
        return ERROR_FILE_NOT_FOUND;
    key->values.erase(it);
    return store.Write();
}

LONG RegKey::DeleteSubKeyTree(std::string_view subKey)
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    if (subKey.empty())
        return ERROR_INVALID_PARAMETER;
    return RegDeleteTree(root_, path_.empty() ? std::string(subKey) : path_ + "\\" + std::string(subKey));
}

std::vector<std::string> RegKey::SubKeyNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    Store& store = StoreFor(root_);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), false);
    store.Refresh();
    if (Key* key = store.Find(StoredPath(root_, path_)))
        for (const auto& k : key->subkeys)
            names.push_back(k->name);
    return names;
}

std::vector<std::string> RegKey::ValueNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    Store& store = StoreFor(root_);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), false);
    store.Refresh();
    if (Key* key = store.Find(StoredPath(root_, path_)))
        for (const auto& v : key->values)
            names.push_back(v.name);
    return names;
}

LONG RegDeleteTree(RegRoot root, std::string_view subKey)
{
    std::vector<std::string> parts = StoredPath(root, subKey);
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;
    Store& store = StoreFor(root);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), true);
    store.Refresh();
    const std::string last = parts.back();
    parts.pop_back();
    Key* parent = store.Find(parts);
    if (!parent)
        return ERROR_FILE_NOT_FOUND;
    auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                           [&](const auto& k) { return text::EqualsNoCase(k->name, last); });
    if (it == parent->subkeys.end())
        return ERROR_FILE_NOT_FOUND;
    parent->subkeys.erase(it);
    return store.Write();
}

std::string RegistryFilePath(RegRoot root)
{
    Store& store = StoreFor(root);
    return store.File().string();
}

}  // namespace platform
