/*
 * Sets the program up on its first start and again when its library folder or version changes.
 * RunInstallerStep compares the stamp stored in the program key with the one from InstallStamp and
 * returns early on a match. Otherwise it seeds the home folder, applies the board's registry
 * values, links the outside programs, fills in settings and registers the server libraries, in
 * that order. RegisterLibrary and ApplyBoardSettings add to one list of problems instead of
 * stopping the run. The stamp is stored only if that list stays empty, so an incomplete run is
 * tried again at the next call.
 */
#include "platform/com/Installer.h"

#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/outside/TeletextViewerApi.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <dlfcn.h>

namespace platform::install {

namespace fs = std::filesystem;

// Libraries are registered in the order listed here.
const std::vector<std::string> kServerLibraries = {
    "libplatform_outside.so", "libplatform_teletext.so", "libNXMisc.so", "libQuadrel.so", "libNXCapture.so", "libNXDVBTeletext.so", "libTrellim.so",
};

namespace {

// Outside programs the system starts from its installation folder, and the binaries that
// stand in for them.
struct OutsideProgram {
    // The name of the link made in the home folder; binary is the file in BinDir that the link
    // points to.
    const char* installedName;
    const char* binary;
};
constexpr OutsideProgram kOutsidePrograms[] = {
    {"Pravix.exe", "pravix"},
    {"Clickwell.exe", "clickwell"},
    {platform::outside::kTeletextViewerProgram, "lurano"},
};

constexpr DWORD kDefaultCodecSet = 1;
constexpr const char* kSettingSwitches[] = {"Page_Data_Format", "Page_System_Codec", "Page_Customized"};

// Joins folder and version with a bar, as in "/opt/app/lib|1.2". Moving the installation or
// changing its version therefore gives a different stamp and makes the step run again.
std::string InstallStamp()
{
    return (paths::LibDir()).string() + "|" + PRAVIX_VERSION;
}

bool RegisterLibrary(const fs::path& library, std::vector<std::string>& problems)
{
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, and not later
    // inside the registration call. RTLD_LOCAL keeps the library's symbols from being used to
    // resolve those of libraries loaded after it.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        problems.push_back("cannot load " + library.string() + ": " + ::dlerror());
        return false;
    }
    using RegisterFn = HRESULT (*)();
    auto fn = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllRegisterServer"));
    if (!fn) {
        problems.push_back("no DllRegisterServer in " + library.string());
        return false;
    }
    if (FAILED(fn())) {
        problems.push_back("DllRegisterServer failed for " + library.string());
        return false;
    }
    return true;  // the library stays loaded, as CoCreateInstance would keep it
}

std::optional<RegRoot> RootNamed(std::string_view name)
{
    if (name == "HKLM")
        return RegRoot::LocalMachine;
    if (name == "HKCU")
        return RegRoot::CurrentUser;
    return std::nullopt;
}

// Two digits make one byte, so "0aff" becomes 0x0A, 0xFF and an odd length gives no result. An
// empty string gives an empty vector, which the caller still writes as a value.
std::optional<std::vector<BYTE>> BytesOfHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return bytes;
}

// The registry values a board needs on its first start (settings.json of its installed data:
// root, key, value name, then {"dword": n}, {"sz": "text"} or {"binary": "hex"}). A value the
// user's registry already holds is left as it is.
void ApplyBoardSettings(std::string_view board, std::vector<std::string>& problems)
{
    const auto dir = board.empty() ? std::nullopt : paths::BoardDataDir(board);
    if (!dir)
        return;
    const fs::path file = *dir / "settings.json";
    std::error_code ec;
    if (!fs::exists(file, ec))
        return;
    std::ifstream in(file);
    // With exceptions turned off, malformed JSON comes back as a discarded value. That is not an
    // object, so the next test reports it.
    const auto settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object()) {
        problems.push_back("cannot read the board settings " + file.string());
        return;
    }
    for (const auto& [rootName, keys] : settings.items()) {
        const auto root = RootNamed(rootName);
        if (!root || !keys.is_object()) {
            problems.push_back("board settings: no registry root " + rootName);
            // A bad root costs only its own entries. Bad keys and values are skipped in the same
            // way, so the rest of the file still applies.
            continue;
        }
        for (const auto& [keyName, values] : keys.items()) {
            RegKey key;
            if (!values.is_object() || key.Create(*root, keyName) != ERROR_SUCCESS) {
                problems.push_back("board settings: cannot write the key " + keyName);
                continue;
            }
            for (const auto& [name, value] : values.items()) {
                if (key.QueryValue(name, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                    continue;
                // Stays an error unless a form below matches and its write succeeds. An unknown
                // form, a negative dword or a hex string of odd length is thus reported by the
                // check after the branches.
                LONG written = ERROR_INVALID_PARAMETER;
                if (value.contains("dword") && value["dword"].is_number_unsigned()) {
                    written = key.SetDword(name, value["dword"].get<DWORD>());
                } else if (value.contains("sz") && value["sz"].is_string()) {
                    written = key.SetString(name, value["sz"].get<std::string>());
                } else if (value.contains("binary") && value["binary"].is_string()) {
                    if (const auto bytes = BytesOfHex(value["binary"].get<std::string>()))
                        written = key.SetBinary(name, *bytes);
                }
                if (written != ERROR_SUCCESS)
                    problems.push_back("board settings: cannot write " + keyName + "\\" + name);
            }
        }
    }
}

}  // namespace

Result RunInstallerStep(bool force, std::string_view board)
{
    Result result;
    RegKey program;
    if (program.Create(RegRoot::LocalMachine, paths::kProgramKey) != ERROR_SUCCESS) {
        result.ok = false;
        result.problems.push_back("cannot create the program key");
        return result;
    }
    const std::string stamp = InstallStamp();
    // This return leaves ok true and ran false, which tells the caller that nothing had to be
    // done.
    if (!force && program.QueryString("InstalledFrom") == stamp)
        return result;
    result.ran = true;

    if (!paths::SeedHome(board))
        result.problems.push_back("the user's folder could not be seeded completely from " + paths::DataDir().string());
    ApplyBoardSettings(board, result.problems);

    const fs::path home = paths::Home();
    std::error_code ec;
    for (const auto& p : kOutsidePrograms) {
        const fs::path target = paths::BinDir() / p.binary;
        const fs::path link = home / p.installedName;
        // A program that is not in BinDir is passed over without a problem, so its absence does
        // not hold back the stamp.
        if (!fs::exists(target, ec))
            continue;
        // Creating a symlink fails if the name exists, so the link from an earlier run goes first.
        // The next call sets ec anew, so the test below sees only the outcome of the creation.
        fs::remove(link, ec);
        fs::create_symlink(target, link, ec);
        if (ec)
            result.problems.push_back("cannot place " + link.string() + ": " + ec.message());
    }

    program.SetString("AppDir", (home / "Pravix.exe").string());
    // Codec and the switches below get a default only where none is stored, so a forced or
    // repeated run keeps the values in use. AppDir above is written on each run that gets this
    // far.
    if (!program.QueryDword("Codec"))
        program.SetDword("Codec", kDefaultCodecSet);
    RegKey setting;
    if (setting.Create(program, "Setting") == ERROR_SUCCESS) {
        for (const char* name : kSettingSwitches)
            if (!setting.QueryDword(name))
                setting.SetDword(name, 0);
    }

    for (const auto& name : kServerLibraries) {
        const fs::path library = paths::LibDir() / name;
        // An absent library is not a problem, but one that is present and fails to register is,
        // and it keeps the stamp from being stored.
        if (fs::exists(library, ec))
            RegisterLibrary(library, result.problems);
    }

    result.ok = result.problems.empty();
    for (const auto& p : result.problems)
        OutputDebugString("Installer: " + p);
    if (result.ok)
        program.SetString("InstalledFrom", stamp);
    return result;
}

}  // namespace platform::install
