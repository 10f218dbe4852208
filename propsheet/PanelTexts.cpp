/*
 * Looks up interface texts in an ini file whose place is worked out from the installed program's
 * registry entry, and reads the installer's hide switches. FindPanelTextFile or SetPanelTextPath
 * fills one shared path, and PanelText reads through it, using the caller's text while the path is
 * empty. A text fetched before the path is set therefore keeps the caller's wording.
 */
#include "propsheet/PanelTexts.h"

#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

namespace skovera {

namespace {

constexpr const char* kPanelSection = "PANEL_STRING";
constexpr std::string_view kPanelTextRelative = "ini\\PanelData.ini";
constexpr std::string_view kExecutableNames[] = {"Pravix.exe", "NORVALIXDVB.exe"};
constexpr std::string_view kSettingKey = "SOFTWARE\\Norvalix Pravix\\Setting";
constexpr DWORD kSwitchHide = 1;

std::filesystem::path& PathStore()
{
    // Created on first use, so it is ready whatever the order of static initialisation.
    static std::filesystem::path path;
    return path;
}

}  // namespace

std::filesystem::path PanelTextPathFromAppDir(std::string_view appDir)
{
    const std::string name = platform::paths::FileNamePart(appDir);
    // Equal lengths mean there is no folder part; the subtraction further down would then wrap
    // below zero.
    if (name.size() == appDir.size())
        return {};
    bool named = false;
    for (std::string_view executable : kExecutableNames)
        named = named || platform::text::EqualsNoCase(name, executable);
    if (!named)
        return {};
    // Drops the name and the separator before it: "/opt/tv/Pravix.exe" has 18 characters, so 18 -
    // 10 - 1 = 7 keeps "/opt/tv".
    const std::string_view folder = appDir.substr(0, appDir.size() - name.size() - 1);
    if (folder.empty())
        return {};
    const auto resolved = platform::paths::ResolveIn(platform::paths::Resolve(folder), kPanelTextRelative);
    return resolved ? *resolved : std::filesystem::path{};
}

void FindPanelTextFile()
{
    platform::RegKey key;
    if (key.Create(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return;
    const auto appDir = key.QueryString("AppDir");
    if (!appDir)
        return;
    // The whole value: native installation paths are often longer than the 100 bytes a
    // Windows installation path was allowed.
    if (auto path = PanelTextPathFromAppDir(*appDir); !path.empty())
        PathStore() = std::move(path);
}

void SetPanelTextPath(const std::filesystem::path& path)
{
    PathStore() = path;
}

const std::filesystem::path& PanelTextPath()
{
    return PathStore();
}

std::string PanelText(std::string_view key, std::string_view builtIn)
{
    char buffer[kPanelTextBufferSize] = {};
    if (PathStore().empty()) {
        // Goes through the same buffer as a text from the file, so both routes obey one size
        // limit.
        platform::text::CopyToBuffer(buffer, sizeof buffer, builtIn);
        return buffer;
    }
    platform::GetPrivateProfileString(kPanelSection, key, builtIn, buffer, sizeof buffer, PathStore());
    return buffer;
}

bool SwitchHides(const char* name)
{
    platform::RegKey key;
    if (key.Open(platform::RegRoot::LocalMachine, kSettingKey) != ERROR_SUCCESS)
        return false;
    return key.QueryDword(name) == kSwitchHide;
}

}  // namespace skovera
