// The texts of the user interface: section PANEL_STRING (and PANEL_BTN for the panel buttons'
// tooltips) of `ini\PanelData.ini` in the installation folder, looked up by key at the point
// of use, with the built-in English text for a missing file or key.
//
// The file's path is built once at start-up from the registry value "AppDir" (the full path of
// the main executable, "...\Pravix.exe"); every subsystem of the program looks its texts up
// through these functions. UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline constexpr const char* kPanelStringSection = "PANEL_STRING";
inline constexpr const char* kPanelButtonSection = "PANEL_BTN";
// The texts are read into buffers of this size (at most 259 characters come back).
inline constexpr int kPanelTextBufferSize = 260;

// The panel-text file for an "AppDir" value: its folder followed by ini\PanelData.ini when the
// value names the main executable "Pravix.exe", otherwise empty (all texts built in).
std::filesystem::path PanelTextPathFromAppDir(std::string_view appDir);

// The path every lookup uses (empty: the built-in texts).
void SetPanelTextPath(const std::filesystem::path& path);
const std::filesystem::path& PanelTextPath();

// PANEL_STRING text of `key`, or `builtIn`.
std::string PanelText(std::string_view key, std::string_view builtIn);
int PanelTextInt(std::string_view key, int builtIn);
// PANEL_BTN text of the 1-based button record number (empty by default).
std::string PanelButtonText(int recordNumber);
