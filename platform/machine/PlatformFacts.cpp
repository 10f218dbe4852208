/*
 * Answers questions about the simulated PC's Windows version, WoW64 state and DirectX libraries
 * from the machine's current profile, read afresh on each call, with DirectXVersionCode feeding
 * SystemLibraryPresent, which in turn decides whether SystemFileVersion has anything to report.
 */
#include "platform/machine/PlatformFacts.h"

#include "platform/core/Text.h"
#include "platform/machine/Machine.h"

namespace machine {

namespace {

constexpr DWORD kDirectDrawVersion = 0x100;
constexpr DWORD kDirectInputVersion = 0x200;
constexpr DWORD kDirect3D8Version = 0x800;
constexpr DWORD kDirect3D9Version = 0x900;

struct SystemLibrary {
    const char* name;
    DWORD since;  // the DirectX version code that installs it
};
constexpr SystemLibrary kLibraries[] = {
    {"DDRAW.DLL", kDirectDrawVersion},
    {"DINPUT.DLL", kDirectInputVersion},
    {"D3D8.DLL", kDirect3D8Version},
    {"D3D9.DLL", kDirect3D9Version},
};

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    // The record starts out with a size of 0, so the caller has to set it to 148 before the call
    // or gets FALSE with nothing written.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;
    const auto& p = Machine::Instance().Profile()->platform;
    info->dwMajorVersion = p.majorVersion;
    info->dwMinorVersion = p.minorVersion;
    info->dwBuildNumber = p.buildNumber;
    info->dwPlatformId = p.platformId;
    platform::text::CopyToBuffer(info->szCSDVersion, sizeof info->szCSDVersion, p.servicePack);
    return TRUE;
}

BOOL IsWow64Process(BOOL* wow64)
{
    if (!wow64)
        return FALSE;
    *wow64 = Machine::Instance().Profile()->platform.wow64 ? TRUE : FALSE;
    return TRUE;
}

DWORD DirectXVersionCode()
{
    return Machine::Instance().Profile()->platform.directXVersion;
}

bool SystemLibraryPresent(std::string_view dllName)
{
    const DWORD version = DirectXVersionCode();
    // The first matching name decides: with version 0x800, D3D8.DLL is present and D3D9.DLL is
    // not, while a name outside the table is absent whatever the version.
    for (const auto& lib : kLibraries)
        if (platform::text::EqualsNoCase(lib.name, dllName))
            return version >= lib.since;
    return false;
}

std::string SystemFileVersion(std::string_view dllName)
{
    if (platform::text::EqualsNoCase(dllName, "D3D8.DLL") && SystemLibraryPresent(dllName))
        return Machine::Instance().Profile()->platform.d3d8FileVersion;
    return {};
}

}  // namespace machine
