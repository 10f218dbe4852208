#include "platform/core/Paths.h"

#include "platform/core/Debug.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>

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
    std::error_code ec;
    fs::create_directories(st.home, ec);
    return st.home;
}

void SetHome(const fs::path& home)
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    st.home = home;
    st.currentDir = home;
    ++st.homeGeneration;
    std::error_code ec;
    fs::create_directories(home, ec);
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
    const std::string homeKey = std::to_string(std::hash<std::string>{}(fs::absolute(Home()).string()) % 1000000007ULL);
    fs::path base;
    if (const char* env = std::getenv("PRAVIX_RUNTIME_DIR"); env && *env)
        base = env;
    else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && ::access(xdg, W_OK) == 0)
        base = fs::path(xdg) / "pravix";
    else
        base = fs::path("/tmp") / ("pravix-" + std::to_string(::getuid()));
    fs::path dir = base / homeKey;
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(base.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

bool SeedHome()
{
    const fs::path seed = DataDir() / "seed";
    const fs::path home = Home();
    std::error_code ec;
    if (!fs::is_directory(seed, ec)) {
        OutputDebugString("SeedHome(): no installed data at " + seed.string());
        return false;
    }
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(seed, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), seed, ec);
        const fs::path target = home / rel;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            continue;
        }
        if (fs::exists(fs::symlink_status(target, ec)))
            continue;  // the user's copy wins
        fs::create_directories(target.parent_path(), ec);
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
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path DriveRoot(char letter)
{
    const char lower = static_cast<char>((letter >= 'A' && letter <= 'Z') ? letter - 'A' + 'a' : letter);
    fs::path dir = Home() / std::string(1, lower);
    std::error_code ec;
    fs::create_directories(dir, ec);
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
