// The outside programs the main program starts (the remote-control companion, the teletext
// viewer): always by full path from the installation folder, the folder of the program that
// the registry value "AppDir" names, never through a search path.
#pragma once

#include <string>
#include <vector>

// Starts `fileName` (for example "Lurano.exe") from the installation folder with `args`, shown
// normally. False when AppDir names no folder or the program cannot be started.
bool StartInstalledProgram(const char* fileName, const std::vector<std::string>& args);
