// CBDAFilterGraph's probes of the operating system and the DirectX installation.
#include "app/dvb/BDAFilterGraph.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/machine/PlatformFacts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kWindowsNtMajor = 5;
constexpr DWORD kWindows9xMajor = 4;
// Windows 98 first edition is build 1998; the second edition and ME are above this one.
constexpr DWORD kWindows98FirstEditionMaxBuild = 2221;
constexpr const char* kServicePack2 = "Service Pack 2";

constexpr DWORD kDirectX9 = 0x900;
constexpr DWORD kDirectX8 = 0x800;
constexpr DWORD kDirectX81 = 0x801;
// File versions of d3d8.dll that come with DirectX 8.1.
constexpr const char* kD3d8Version81Windows9x = "4.08.0001";
constexpr const char* kD3d8Version81WindowsXP = "5.01.2600";
// Shortest buffer GetFileVersionString accepts (it must hold more than this).
constexpr int kVersionTextMinBuffer = 14;
constexpr unsigned kVersionFieldMax = 0xFFFF;

bool ReadVersion(OSVERSIONINFOA& info)
{
    info.dwOSVersionInfoSize = sizeof info;
    return machine::GetVersionExA(&info) != FALSE;
}

// One step of the DirectX probe: what it needs and the version code it gives when that is
// missing. A step passes when its library is installed and the installation reaches past
// the step's code.
struct DirectXProbeStep {
    const char* library;  // null: no library of its own
    DWORD codeOnFailure;
    const char* failureLine;
};

constexpr DirectXProbeStep kProbeSteps[] = {
    {"DDRAW.DLL", 0x000, "GetDirectXVersion(): DirectDrawCreate failed"},
    {nullptr, 0x100, "GetDirectXVersion(): no IDirectDraw2"},
    {"DINPUT.DLL", 0x200, "GetDirectXVersion(): no DirectInputCreateA"},
    {nullptr, 0x000, "GetDirectXVersion(): cannot create a primary surface"},
    {nullptr, 0x300, "GetDirectXVersion(): no IDirectDrawSurface3"},
    {nullptr, 0x500, "GetDirectXVersion(): no IDirectDrawSurface4"},
    {nullptr, 0x600, "GetDirectXVersion(): cannot create DirectMusic"},
    {nullptr, 0x601, "GetDirectXVersion(): no IDirectDraw7"},
    {"D3D8.DLL", 0x700, "GetDirectXVersion(): D3D8.DLL not found"},
};

// Four numbers of a version text "a.b.c.d".
bool ParseVersion(const std::string& text, unsigned fields[4])
{
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos || end == start)
            return false;
        unsigned value = 0;
        for (std::size_t k = start; k < end; ++k) {
            const char c = text[k];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + unsigned(c - '0');
            if (value > kVersionFieldMax)
                return false;
        }
        fields[i] = value;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool CBDAFilterGraph::IsWindowsXP()
{
    OSVERSIONINFOA info;
    return ReadVersion(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == kWindowsNtMajor &&
           info.dwMinorVersion != 0;
}

bool CBDAFilterGraph::IsWindows2000()
{
    OSVERSIONINFOA info;
    return ReadVersion(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == kWindowsNtMajor &&
           info.dwMinorVersion == 0;
}

bool CBDAFilterGraph::IsWindows98SEOrMe()
{
    OSVERSIONINFOA info;
    // On Windows 9x the high word of the build number repeats the version.
    return ReadVersion(info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           info.dwMajorVersion == kWindows9xMajor && info.dwMinorVersion != 0 &&
           LOWORD(info.dwBuildNumber) > kWindows98FirstEditionMaxBuild;
}

bool CBDAFilterGraph::IsWindowsXPSP2()
{
    OSVERSIONINFOA info;
    return IsWindowsXP() && ReadVersion(info) && std::strcmp(info.szCSDVersion, kServicePack2) == 0;
}

bool CBDAFilterGraph::HasDirectX9()
{
    return GetDirectXVersion() >= kDirectX9;
}

DWORD CBDAFilterGraph::GetDirectXVersion()
{
    const DWORD installed = machine::DirectXVersionCode();
    for (const auto& step : kProbeSteps) {
        const bool libraryThere = !step.library || machine::SystemLibraryPresent(step.library);
        if (!libraryThere || installed <= step.codeOnFailure) {
            platform::OutputDebugString(step.failureLine);
            return step.codeOnFailure;
        }
    }
    DWORD version = kDirectX8;
    char fileVersion[32] = {};
    const std::string d3d8 = (platform::paths::WindowsDir() / "system32" / "d3d8.dll").string();
    if (SUCCEEDED(GetFileVersionString(d3d8.c_str(), fileVersion, sizeof fileVersion))) {
        const std::string text(fileVersion);
        if (text.find(kD3d8Version81Windows9x) != std::string::npos ||
            text.find(kD3d8Version81WindowsXP) != std::string::npos)
            version = kDirectX81;
    }
    if (!machine::SystemLibraryPresent("D3D9.DLL")) {
        platform::OutputDebugString("GetDirectXVersion(): D3D9.DLL not found");
        return version;
    }
    return kDirectX9;
}

HRESULT CBDAFilterGraph::GetFileVersionString(const char* path, char* buffer, int size)
{
    if (!path || !buffer || size <= kVersionTextMinBuffer)
        return E_INVALIDARG;
    buffer[0] = '\0';
    const std::string text = machine::SystemFileVersion(platform::paths::FileNamePart(path));
    unsigned fields[4];
    if (text.empty() || !ParseVersion(text, fields))
        return E_FAIL;
    const int written = std::snprintf(buffer, static_cast<std::size_t>(size), "%d.%02d.%04d.%04d", int(fields[0]),
                                      int(fields[1]), int(fields[2]), int(fields[3]));
    if (written < 0 || written >= size) {
        buffer[0] = '\0';
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}
