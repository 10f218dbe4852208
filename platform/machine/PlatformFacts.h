// What the program learns about the operating system of the simulated PC: its version
// (for the Windows 98 SE/ME, 2000, XP and XP SP2 checks), the DirectX installation (for
// the DirectX probe) and whether the process runs under WoW64. The values come from the
// board profile's "platform" section; the demo PC is Windows XP SP2 with DirectX 9.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char szCSDVersion[128] = {};
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

namespace machine {

// Fills the record; FALSE when it is null or its size field is not sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Whether the process runs under WoW64; FALSE only for a null argument.
BOOL IsWow64Process(BOOL* wow64);

// The version code the DirectX probe reaches on this PC (0x900 for DirectX 9).
DWORD DirectXVersionCode();
// Whether a system library of the DirectX family is installed: "DDRAW.DLL" and
// "DINPUT.DLL" from DirectX 1 and 2, "D3D8.DLL" from 8, "D3D9.DLL" from 9 (names compare
// without regard to case).
bool SystemLibraryPresent(std::string_view dllName);
// The file version text of a system library ("5.03.2600.2180" for d3d8.dll), empty when
// the library is not installed or has none on record.
std::string SystemFileVersion(std::string_view dllName);

}  // namespace machine
