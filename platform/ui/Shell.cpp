// The desktop's shell through Qt's desktop services.
#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <mutex>

namespace platform::ui {

namespace {

// Checks that a path is a folder, records it in a list shared under a mutex, then hands it to the
// desktop unless the platform is offscreen.
std::mutex g_lock;
std::vector<std::string> g_explored;

}  // namespace

bool ExploreFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    // With the error code, a path that cannot be examined gives false instead of an exception.
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    {
        std::scoped_lock lock(g_lock);
        g_explored.push_back(folder.string());
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

std::vector<std::string> ExploredFolders()
{
    std::scoped_lock lock(g_lock);
    return g_explored;
}

void ClearExploredFolders()
{
    std::scoped_lock lock(g_lock);
    g_explored.clear();
}

}  // namespace platform::ui
