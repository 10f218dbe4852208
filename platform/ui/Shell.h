// The desktop's shell: a folder shown in the user's file manager. Every request is recorded for
// tests; on the offscreen platform (headless runs) nothing is opened.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::ui {

// Asks the desktop to show `folder` in its file manager; false when it is no folder or the
// desktop refused.
bool ExploreFolder(const std::filesystem::path& folder);
// The folders asked for so far, oldest first.
std::vector<std::string> ExploredFolders();
void ClearExploredFolders();

}  // namespace platform::ui
