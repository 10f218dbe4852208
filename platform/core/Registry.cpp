/*
 * Answers registry calls from one text file per store, holding the parsed tree in memory between
 * calls. A RegKey holds a root and a path but no pointer into the tree, so a query or change finds
 * its key anew. The order is the same throughout: take the store's mutex, take the file lock, call
 * Refresh to reload the tree if the file's stamp has moved, then look up the key. Changes edit the
 * tree and write the whole file before either lock is released. Turning text into a tree and back
 * is left to regtext.
 */
#include "platform/core/Registry.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/RegistryText.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

using regtext::Key;
using regtext::kMaxKeyDepth;
using regtext::SplitPath;
using regtext::Value;

// Lines of a damaged file named in the debug output; the rest are counted.
constexpr std::size_t kBadLinesLogged = 20;
constexpr int kBadLineShownChars = 80;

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

// One store file and its parsed tree. Pointers from Find and Make lead into root_, so they hold
// only while `lock` is held and until the next Refresh, which may replace the whole tree.
class Store {
public:
    Store(const char* fileName, const char* title) : fileName_(fileName), title_(title) {}

    // Keeps threads apart, while the FileLock keeps processes apart; users take this one first. It
    // is not recursive, so a method holding it must not call another that takes it.
    std::mutex lock;

    fs::path File() const { return paths::Home() / "registry" / fileName_; }

    // Brings the tree up to date with the file; call with `lock` held.
    void Refresh()
    {
        const fs::path file = File();
        // The home directory is asked for on each call. If it now gives another path, the old
        // stamp says nothing about the new file and is dropped to force a read.
        if (file != loadedFile_) {
            loadedFile_ = file;
            stamp_ = kNotLoaded;
        }
        // Taken before the read, so a change that lands during Load differs from the noted stamp
        // and the next Refresh reads again.
        const files::FileStamp now = files::StampOf(file);
        if (now == stamp_)
            return;
        Load(file);
        // Set even when Load failed, so an unreadable file is not tried again until its stamp
        // changes.
        stamp_ = now;
    }

    // Writes the tree; call with `lock` and the exclusive file lock held.
    LONG Write()
    {
        const fs::path file = File();
        if (unreadable_) {
            // What cannot be read cannot be kept either: it is not replaced.
            OutputDebugString("Registry: " + file.string() + " cannot be read, so it is not written over");
            return ERROR_CANTWRITE;
        }
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        const std::string out = regtext::Write(root_, title_);
        std::string error;
        if (!files::WriteAtomically(file, std::string_view(out), &error)) {
            OutputDebugString("Registry: cannot write " + file.string() + ": " + error);
            // The tree already holds the change that did not reach the file. Dropping the stamp
            // makes the next Refresh read the file again, so the unsaved change is not served as
            // stored.
            stamp_ = kNotLoaded;
            return ERROR_CANTWRITE;
        }
        stamp_ = files::StampOf(file);
        return ERROR_SUCCESS;
    }

    Key* Find(const std::vector<std::string>& parts) { return root_.Descend(parts, false); }
    // `created` is set to true when a key is made and is otherwise left alone, so the caller must
    // start it at false.
    Key* Make(const std::vector<std::string>& parts, bool* created) { return root_.Descend(parts, true, created); }

private:
    void Load(const fs::path& file)
    {
        root_ = Key{};
        unreadable_ = false;
        std::string error;
        const auto bytes = files::ReadAll(file, &error);
        if (!bytes) {
            if (!files::Exists(file))
                return;  // a store nothing has been written to yet
            unreadable_ = true;
            OutputDebugString("Registry: " + file.string() + " cannot be read: " + error);
            files::NoteDamagedFile({file, {}, {}, error});
            return;
        }
        regtext::ParsedText parsed =
            regtext::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        root_ = std::move(parsed.root);
        if (!parsed.Damaged())
            return;
        // With 25 bad lines, 20 are named here and the message below counts the other 5.
        for (std::size_t i = 0; i < parsed.badLines.size() && i < kBadLinesLogged; ++i)
            OutputDebugString(text::Format("Registry: %s line %d ignored: %.*s", file.c_str(), parsed.badLines[i].number,
                                           kBadLineShownChars, parsed.badLines[i].text.c_str()));
        if (parsed.badLines.size() > kBadLinesLogged)
            DebugPrintf("Registry: %s: %zu more lines ignored", file.c_str(), parsed.badLines.size() - kBadLinesLogged);
        if (parsed.cutShort)
            DebugPrintf("Registry: %s ends inside a line: its end may be cut off", file.c_str());
        // What could not be read is kept before the next change writes the tree over it.
        files::DamagedFile kept = files::KeepDamagedCopy(file, *bytes);
        if (kept.copy.empty())
            OutputDebugString("Registry: no copy of " + file.string() + " could be kept: " + kept.copyError);
        else
            OutputDebugString("Registry: kept the damaged original as " + kept.copy.string());
        files::NoteDamagedFile(std::move(kept));
    }

    std::string fileName_;
    std::string title_;
    Key root_;
    fs::path loadedFile_;
    // A stamp no file has: the next Refresh reads the file.
    static constexpr files::FileStamp kNotLoaded{0, 0, -2, 0, 0};
    files::FileStamp stamp_ = kNotLoaded;
    bool unreadable_ = false;  // the file exists but could not be read
};

Store& StoreFor(RegRoot root)
{
    // Built on first use and kept until the program ends. ClassesRoot falls to the machine store
    // too, so both views share one tree and one mutex.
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
    // A string is stored without its terminating zero and gets it back here: "abc" is stored as 3
    // bytes and read as 4.
    std::vector<BYTE> bytes = v.data;
    if (v.type == REG_SZ)
        bytes.push_back(0);
    return bytes;
}

}  // namespace

LONG RegKey::Open(RegRoot root, std::string_view subKey)
{
    // Closed first, so a failed open leaves the handle closed rather than on its earlier key.
    Close();
    Store& store = StoreFor(root);
    std::scoped_lock lock(store.lock);
    FileLock fileLock(store.File(), false);
    store.Refresh();
    if (!store.Find(StoredPath(root, subKey)))
        return ERROR_FILE_NOT_FOUND;
    // Root and path are kept as the caller sees them, without the Software\Classes prefix.
    // StoredPath adds it on each use, and adding it here as well would double it.
    root_ = root;
    path_ = JoinPath(SplitPath(subKey));
    open_ = true;
    return ERROR_SUCCESS;
}

LONG RegKey::Open(const RegKey& parent, std::string_view subKey)
{
    if (!parent.open_)
        return ERROR_INVALID_HANDLE;
    // A copy made before the other Open closes this handle, so a key may be opened relative to
    // itself.
    const std::string full = parent.path_.empty() ? std::string(subKey) : parent.path_ + "\\" + std::string(subKey);
    return Open(parent.root_, full);
}

LONG RegKey::Create(RegRoot root, std::string_view subKey, bool* created)
{
    Close();
    // Checked on the stored path, so the classes prefix uses up two levels. Parse refuses deeper
    // headers, so a deeper key would be written and then not read back.
    if (StoredPath(root, subKey).size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    bool made = false;
    Store& store = StoreFor(root);
    std::scoped_lock lock(store.lock);
    // Exclusive from the start: whether the key is missing is known only after Refresh, and
    // changing the lock then could let another process write in between.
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
    // The key may have been deleted through another handle or by another process since it was
    // opened.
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
    // Nothing is copied in part: "abc" needs 4 bytes, so a 3-byte buffer gets size 4 and
    // ERROR_MORE_DATA.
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
        // `data` may be null when size is 0, so memchr is not called then. The five bytes a, b, 0,
        // c, d store just "ab"; without a zero all the bytes are stored.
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
    // Find rather than Make: setting a value must not bring back a key that was deleted.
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
    // Two calls, each with its own locks. A string that grows in between fails the second with
    // ERROR_MORE_DATA and gives no result.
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
    // The type alone does not prove the length: a line such as hex(4):01,02 reads as REG_DWORD
    // with 2 bytes.
    if (QueryValue(name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

// Takes a value of any type, so a string comes back with its terminating zero.
std::optional<std::vector<BYTE>> RegKey::QueryBinary(std::string_view name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // For an empty value data() may be null; QueryValue then treats the call as a size query and
    // succeeds with 0.
    std::vector<BYTE> data(size);
    if (QueryValue(name, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

LONG RegKey::SetString(std::string_view name, std::string_view value)
{
    // A string_view need not end in a zero, so the copy supplies one and the size counts it.
    // SetValue cuts at the first zero, so text after an embedded one is not stored.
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

// Copies the names out, so the result outlives the locks. A closed or deleted key gives an empty
// list, not an error.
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

// The unnamed value, written as @ in the file, appears as an empty string.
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
    // The parent is looked up because its list owns the key: for A\B\C, find A\B and erase C from
    // it.
    const std::string last = parts.back();
    parts.pop_back();
    Key* parent = store.Find(parts);
    if (!parent)
        return ERROR_FILE_NOT_FOUND;
    auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                           [&](const auto& k) { return text::EqualsNoCase(k->name, last); });
    if (it == parent->subkeys.end())
        return ERROR_FILE_NOT_FOUND;
    // Erasing the owning pointer frees everything below. Handles still open on those keys hold
    // only paths, and their later value calls return ERROR_KEY_DELETED unless the key is made
    // again.
    parent->subkeys.erase(it);
    return store.Write();
}

std::string RegistryFilePath(RegRoot root)
{
    Store& store = StoreFor(root);
    return store.File().string();
}

}  // namespace platform
