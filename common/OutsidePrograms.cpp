/*
 * Finds the installation folder by cutting the program's name off the registry's AppDir value,
 * then starts the wanted file there.
 */
#include "common/OutsidePrograms.h"

#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/core/Registry.h"

bool StartInstalledProgram(const char* fileName, const std::vector<std::string>& args)
{
    platform::RegKey key;
    if (!fileName || key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return false;
    const auto appDir = key.QueryString("AppDir");
    if (!appDir)
        return false;
    const std::string name = platform::paths::FileNamePart(*appDir);
    if (name.size() + 1 >= appDir->size())
        return false;  // no folder before the program's name
    // The extra 1 drops the separator too: "C:\TV\Main.exe" has 14 characters and its name 8, so
    // the first 5, "C:\TV", remain.
    const auto folder = platform::paths::Resolve(appDir->substr(0, appDir->size() - name.size() - 1));
    platform::ProcessOptions options;
    options.hidden = false;
    return platform::StartProgramIn(folder, fileName, args, options).started;
}
