#include "platform/core/Paths.h"

#include "platform/core/Debug.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {

namespace {

struct PathState {
    std::mutex lock;
    fs::path home;
    fs::path currentDir;
    std::atomic<std::uint64_t> homeGeneration{0};
};

PathState& State()
{
    static PathState state;
    return state;
}

// Folders of the user's data and runtime files: no other user may list, read or change them.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPermissionBits = 07777;
// The file in the user's folder that names a private runtime folder made because the usual
// one could not be used (taken by another user, not a folder, open to others).
constexpr const char* kRuntimeFolderNote = "runtime-folder";

// Makes `dir` (and the folders above it that are missing) when it is missing; the folder
// itself is made private. A folder that exists keeps its mode.
void MakeUserFolder(const fs::path& dir)
{
    std::error_code ec;
    if (fs::exists(dir, ec))
        return;
    if (dir.has_parent_path())
        fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), kPrivateFolderMode);
}

// The user's folder is private: one this user owns loses what others may do with it.
void MakeHomePrivate(const fs::path& home)
{
    MakeUserFolder(home);
    struct stat st {};
    if (::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & kPermissionBits) != kPrivateFolderMode)
        ::chmod(home.c_str(), kPrivateFolderMode);
}

// True when `dir` itself (a symbolic link is not followed) is a folder of this user that only
// this user may use.
bool IsPrivateFolder(const fs::path& dir)
{
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & kPermissionBits) == kPrivateFolderMode;
}

// Makes `dir` private when it is missing; true when it is a private folder of this user now.
// An existing folder is taken only as it is: never changed, since another user may own it.
bool UsePrivateFolder(const fs::path& dir)
{
    if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0) {
        // The file mode mask may have taken the owner's bits: set them on the folder just made
        // (opened without following a link, so nothing else is changed).
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
                ::fchmod(fd, kPrivateFolderMode);
            ::close(fd);
        }
    }
    return IsPrivateFolder(dir);
}

// Where the runtime folders of this user live: PRAVIX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/pravix,
// else pravix-<uid> in the temporary folder (TMPDIR, else /tmp).
fs::path RuntimeBase()
{
    if (const char* env = std::getenv("PRAVIX_RUNTIME_DIR"); env && *env)
        return fs::path(env);
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && ::access(xdg, W_OK) == 0)
        return fs::path(xdg) / "pravix";
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty())
        temp = "/tmp";
    return temp / ("pravix-" + std::to_string(::geteuid()));
}

// A runtime folder of the user's folder `home` where the usual one cannot be used: the one that
// `home` notes, while it is still a private folder of this user, else a new one with a name
// nobody can foresee, noted for the next start. Every process of `home` agrees on it: they
// take turns under a lock of the note.
fs::path NotedRuntimeFolder(const fs::path& home)
{
    const fs::path note = home / kRuntimeFolderNote;
    const int fd = ::open(note.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::flock(fd, LOCK_EX);
    std::string noted;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        noted.append(buffer, static_cast<std::size_t>(n));
    fs::path dir = noted;
    if (noted.empty() || !dir.is_absolute() || !IsPrivateFolder(dir)) {
        dir.clear();
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        if (ec || temp.empty())
            temp = "/tmp";
        std::string pattern = (temp / ("pravix-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
        // mkdtemp makes the folder with mode 0700 under a name no other user can take first.
        if (::mkdtemp(pattern.data()) && IsPrivateFolder(pattern)) {
            dir = pattern;
            const bool noteWritten = ::ftruncate(fd, 0) == 0 &&
                                     ::pwrite(fd, pattern.data(), pattern.size(), 0) == static_cast<ssize_t>(pattern.size());
            if (!noteWritten)
                OutputDebugString("RuntimeDir(): cannot note " + pattern + " in " + note.string());
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return dir;
}

fs::path DefaultHome()
{
    if (const char* env = std::getenv("PRAVIX_HOME"); env && *env)
        return fs::path(env);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "pravix";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "pravix";
}

fs::path ExecutablePath()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Finds `name` in `dir`: the exact entry when it exists, else one that differs only in case.
fs::path MatchEntry(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    fs::path exact = dir / name;
    if (fs::exists(fs::symlink_status(exact, ec)))
        return exact;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (text::EqualsNoCase(entry.path().filename().string(), name))
            return entry.path();
    }
    return exact;
}

// Appends the components of `relative` to `base`, matching names case-insensitively.
// With `confined`, ".." may not climb above `base`; returns nullopt when it would.
std::optional<fs::path> Walk(fs::path base, std::string_view relative, bool confined)
{
    const fs::path root = base;
    int depth = 0;
    size_t i = 0;
    while (i < relative.size()) {
        while (i < relative.size() && IsSeparator(relative[i]))
            ++i;
        size_t j = i;
        while (j < relative.size() && !IsSeparator(relative[j]))
            ++j;
        if (j == i)
            break;
        std::string part(relative.substr(i, j - i));
        i = j;
        if (part == ".")
            continue;
        if (part == "..") {
            if (confined && depth == 0)
                return std::nullopt;
            if (depth > 0)
                --depth;
            base = base.has_parent_path() && base != base.root_path() ? base.parent_path() : base;
            continue;
        }
        if (confined && part.find('\0') != std::string::npos)
            return std::nullopt;
        base = MatchEntry(base, part);
        ++depth;
    }
    (void)root;
    return base;
}

}  // namespace

fs::path Home()
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    if (st.home.empty()) {
        st.home = DefaultHome();
        st.currentDir = st.home;
    }
    MakeHomePrivate(st.home);
    return st.home;
}

void SetHome(const fs::path& home)
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    st.home = home;
    st.currentDir = home;
    MakeHomePrivate(home);
    ++st.homeGeneration;
}

std::uint64_t HomeGeneration()
{
    return State().homeGeneration;
}

fs::path BinDir()
{
    fs::path exe = ExecutablePath();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

fs::path LibDir()
{
    if (const char* env = std::getenv("PRAVIX_BUILD"); env && *env)
        return fs::path(env) / "lib";
    return BinDir().parent_path() / "lib";
}

fs::path DataDir()
{
    if (const char* env = std::getenv("PRAVIX_DATA"); env && *env)
        return fs::path(env);
    return BinDir().parent_path() / "share" / "pravix";
}

fs::path RuntimeDir()
{
    const fs::path home = fs::absolute(Home());
    const std::string homeKey = std::to_string(std::hash<std::string>{}(home.string()) % 1000000007ULL);
    const fs::path base = RuntimeBase();

    static std::mutex lock;
    static fs::path cachedHome;
    static fs::path cachedBase;
    static fs::path cachedDir;
    std::scoped_lock guard(lock);
    if (home == cachedHome && base == cachedBase && IsPrivateFolder(cachedDir))
        return cachedDir;

    // The base and the folder in it must both be private folders of this user: a base another
    // user made first (open to all, a link, or theirs) would let them take the single-instance
    // lock away or hide the sockets.
    std::error_code ec;
    if (base.has_parent_path())
        fs::create_directories(base.parent_path(), ec);
    const fs::path dir = base / homeKey;
    if (UsePrivateFolder(base) && UsePrivateFolder(dir)) {
        cachedHome = home;
        cachedBase = base;
        cachedDir = dir;
        return dir;
    }
    // The note is read every time: the folder is the one every process of the home uses now.
    OutputDebugString("RuntimeDir(): " + base.string() + " is not a private folder of this user; using another");
    if (fs::path noted = NotedRuntimeFolder(home); !noted.empty())
        return noted;
    // Last resort: inside the user's own folder (a longer path, but private).
    const fs::path inHome = home / "runtime";
    UsePrivateFolder(inHome);
    return inHome;
}

namespace {

// Copies every file below `from` that `home` does not have yet, keeping the folders.
bool CopyMissingFiles(const fs::path& from, const fs::path& home)
{
    bool ok = true;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), from, ec);
        const fs::path target = home / rel;
        if (it->is_directory(ec)) {
            MakeUserFolder(target);
            continue;
        }
        if (fs::exists(fs::symlink_status(target, ec)))
            continue;  // the user's copy wins
        MakeUserFolder(target.parent_path());
        if (it->is_symlink(ec)) {
            fs::copy_symlink(it->path(), target, ec);
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::skip_existing, ec);
            if (!ec)
                fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
        }
        if (ec) {
            OutputDebugString("SeedHome(): cannot copy " + rel.string() + ": " + ec.message());
            ok = false;
            ec.clear();
        }
    }
    return ok;
}

}  // namespace

std::optional<fs::path> BoardDataDir(std::string_view board)
{
    return SafeJoin(DataDir() / "boards", board);
}

bool SeedHome(std::string_view board)
{
    const fs::path seed = DataDir() / "seed";
    const fs::path home = Home();
    std::error_code ec;
    if (!fs::is_directory(seed, ec)) {
        OutputDebugString("SeedHome(): no installed data at " + seed.string());
        return false;
    }
    bool ok = true;
    // The board's own files come first, so that its channel lists take the place of the
    // demo board's.
    if (const auto boardDir = board.empty() ? std::nullopt : BoardDataDir(board)) {
        if (fs::is_directory(*boardDir / "seed", ec))
            ok = CopyMissingFiles(*boardDir / "seed", home);
    }
    return CopyMissingFiles(seed, home) && ok;
}

fs::path InstallDir()
{
    RegKey key;
    if (key.Open(RegRoot::LocalMachine, kProgramKey) == ERROR_SUCCESS) {
        // AppDir names the program's executable (or, written by hand, its folder).
        if (auto dir = key.QueryString("AppDir"); dir && !dir->empty()) {
            std::error_code ec;
            fs::path p = Resolve(*dir);
            const std::string name = FileNamePart(*dir);
            if (text::EqualsNoCase(name, "Pravix.exe") || text::EqualsNoCase(name, "NORVALIXDVB.exe"))
                p = p.parent_path();
            if (fs::is_directory(p, ec))
                return p;
        }
    }
    return Home();
}

fs::path ExeDir()
{
    return Home();
}

fs::path WindowsDir()
{
    fs::path dir = Home() / "windows";
    MakeUserFolder(dir);
    return dir;
}

fs::path DriveRoot(char letter)
{
    const char lower = static_cast<char>((letter >= 'A' && letter <= 'Z') ? letter - 'A' + 'a' : letter);
    fs::path dir = Home() / std::string(1, lower);
    MakeUserFolder(dir);
    return dir;
}

fs::path CurrentDirectory()
{
    Home();
    auto& st = State();
    std::scoped_lock lock(st.lock);
    return st.currentDir;
}

bool SetCurrentDirectory(const fs::path& dir)
{
    std::error_code ec;
    fs::path resolved = dir.is_absolute() ? dir : Resolve(dir.string());
    if (!fs::is_directory(resolved, ec))
        return false;
    auto& st = State();
    std::scoped_lock lock(st.lock);
    st.currentDir = resolved;
    return true;
}

fs::path Resolve(std::string_view programPath)
{
    if (programPath.size() >= 2 && programPath[1] == ':' &&
        ((programPath[0] >= 'a' && programPath[0] <= 'z') || (programPath[0] >= 'A' && programPath[0] <= 'Z')))
        return *Walk(DriveRoot(programPath[0]), programPath.substr(2), false);
    if (!programPath.empty() && programPath[0] == '/')
        return *Walk(fs::path("/"), programPath.substr(1), false);
    if (programPath.size() >= 2 && IsSeparator(programPath[0]) && IsSeparator(programPath[1]))
        return *Walk(DriveRoot('c'), programPath.substr(2), false);  // no network shares here
    if (!programPath.empty() && programPath[0] == '\\')
        return *Walk(DriveRoot('c'), programPath.substr(1), false);
    return *Walk(CurrentDirectory(), programPath, false);
}

std::optional<fs::path> ResolveIn(const fs::path& folder, std::string_view relative)
{
    if (relative.empty() || IsSeparator(relative[0]) || relative.find(':') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    return Walk(folder, relative, true);
}

std::optional<fs::path> SafeJoin(const fs::path& folder, std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    for (char c : name) {
        if (IsSeparator(c) || c == ':' || c == '\0')
            return std::nullopt;
    }
    return MatchEntry(folder, std::string(name));
}

std::string FileNamePart(std::string_view path)
{
    size_t pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string SanitizeName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += keep ? c : '_';
    }
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out;
}

}  // namespace platform::paths
