#include "platform/com/Installer.h"

#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"

#include <filesystem>

#include <dlfcn.h>

namespace platform::install {

namespace fs = std::filesystem;

const std::vector<std::string> kServerLibraries = {
    "libplatform_outside.so", "libplatform_teletext.so", "libNXMisc.so", "libQuadrel.so", "libNXCapture.so", "libNXDVBTeletext.so", "libTrellim.so",
};

namespace {

// Outside programs the system starts from its installation folder, and the binaries that
// stand in for them.
struct OutsideProgram {
    const char* installedName;
    const char* binary;
};
constexpr OutsideProgram kOutsidePrograms[] = {
    {"Pravix.exe", "pravix"},
    {"Clickwell.exe", "clickwell"},
    {"Lurano.exe", "lurano"},
};

constexpr DWORD kDefaultCodecSet = 1;
constexpr const char* kSettingSwitches[] = {"Page_Data_Format", "Page_System_Codec", "Page_Customized"};

std::string InstallStamp()
{
    return (paths::LibDir()).string() + "|" + PRAVIX_VERSION;
}

bool RegisterLibrary(const fs::path& library, std::vector<std::string>& problems)
{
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

}  // namespace

Result RunInstallerStep(bool force)
{
    Result result;
    RegKey program;
    if (program.Create(RegRoot::LocalMachine, paths::kProgramKey) != ERROR_SUCCESS) {
        result.ok = false;
        result.problems.push_back("cannot create the program key");
        return result;
    }
    const std::string stamp = InstallStamp();
    if (!force && program.QueryString("InstalledFrom") == stamp)
        return result;
    result.ran = true;

    if (!paths::SeedHome())
        result.problems.push_back("the user's folder could not be seeded completely from " + paths::DataDir().string());

    const fs::path home = paths::Home();
    std::error_code ec;
    for (const auto& p : kOutsidePrograms) {
        const fs::path target = paths::BinDir() / p.binary;
        const fs::path link = home / p.installedName;
        if (!fs::exists(target, ec))
            continue;
        fs::remove(link, ec);
        fs::create_symlink(target, link, ec);
        if (ec)
            result.problems.push_back("cannot place " + link.string() + ": " + ec.message());
    }

    program.SetString("AppDir", (home / "Pravix.exe").string());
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
