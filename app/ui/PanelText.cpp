/*
 * Finds the panel-text file from the main executable's path and looks texts and numbers up in it.
 * One stored path serves all lookups, so SetPanelTextPath has to run before the first text that
 * should come from the file; until then the built-in values are returned.
 */
#include "app/ui/PanelText.h"

#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"

namespace {

constexpr std::string_view kExecutableName = "Pravix.exe";
constexpr std::string_view kPanelTextRelative = "ini\\PanelData.ini";

std::filesystem::path& PathStore()
{
    static std::filesystem::path path;
    return path;
}

}  // namespace

std::filesystem::path PanelTextPathFromAppDir(std::string_view appDir)
{
    const std::string name = platform::paths::FileNamePart(appDir);
    // A name as long as the whole value means there is no folder part.
    if (name.size() == appDir.size() || !platform::text::EqualsNoCase(name, kExecutableName))
        return {};
    // Drops the name and the separator before it: "C:\TV\Pravix.exe" has 16 characters, and 16 -
    // 10 - 1 = 5 leaves "C:\TV". For "\Pravix.exe" nothing is left and the result is empty.
    const std::string_view folder = appDir.substr(0, appDir.size() - name.size() - 1);
    if (folder.empty())
        return {};
    const auto installDir = platform::paths::Resolve(folder);
    const auto resolved = platform::paths::ResolveIn(installDir, kPanelTextRelative);
    return resolved ? *resolved : std::filesystem::path{};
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
    // Cut to 259 bytes, the most the buffer below can hold, so a long built-in text has the same
    // limit with or without a file.
    if (PathStore().empty())
        return std::string(platform::text::TruncateUtf8(builtIn, kPanelTextBufferSize - 1));
    char buffer[kPanelTextBufferSize] = {};
    platform::GetPrivateProfileString(kPanelStringSection, key, builtIn, buffer, sizeof buffer, PathStore());
    return buffer;
}

int PanelTextInt(std::string_view key, int builtIn)
{
    if (PathStore().empty())
        return builtIn;
    return static_cast<int>(platform::GetPrivateProfileInt(kPanelStringSection, key, builtIn, PathStore()));
}

std::string PanelButtonText(int recordNumber)
{
    if (PathStore().empty())
        return {};
    char buffer[kPanelTextBufferSize] = {};
    platform::GetPrivateProfileString(kPanelButtonSection, std::to_string(recordNumber), "", buffer, sizeof buffer,
                                      PathStore());
    return buffer;
}
