// Skovera's user-interface texts and installer switches.
//
// Texts: section PANEL_STRING of the main program's panel-text file, looked up by key with a
// built-in English text. The file's path is one library-wide value, empty at load (every
// lookup then gives the built-in text), set when the display page's dialog is initialised.
//
// Switches: DWORD values under HKLM "SOFTWARE\Norvalix Pravix\Setting" that the installer
// writes; a value of 1 hides some controls of the pages. UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skovera {

// Texts come back cut to this buffer size (at most 259 bytes).
inline constexpr int kPanelTextBufferSize = 260;

// The panel-text file for an "AppDir" value (the full path of the main executable as the
// installer wrote it): the executable's folder followed by ini\PanelData.ini when the value
// names "Pravix.exe" or "NORVALIXDVB.exe"; empty otherwise.
std::filesystem::path PanelTextPathFromAppDir(std::string_view appDir);
// Reads "AppDir" from the program key (created when missing) and sets the path from it; a
// missing key or value, or one that names neither executable, leaves the path as it was.
void FindPanelTextFile();

void SetPanelTextPath(const std::filesystem::path& path);
const std::filesystem::path& PanelTextPath();

// PANEL_STRING text of `key`, or `builtIn`.
std::string PanelText(std::string_view key, std::string_view builtIn);

// The installer switches.
inline constexpr const char* kSwitchDataFormat = "Page_Data_Format";
inline constexpr const char* kSwitchSystemCodec = "Page_System_Codec";
inline constexpr const char* kSwitchCustomized = "Page_Customized";
// True when the switch holds 1 (hide); a missing key or value, or any other value, is false.
bool SwitchHides(const char* name);

}  // namespace skovera
