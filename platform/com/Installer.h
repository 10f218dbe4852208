// What the program's installer did on Windows, done on the first start (and by
// scripts/run): seed the user's folder from the installed data, write the values only the
// installer writes (AppDir, Codec, the Setting switches), place the outside programs in
// the installation folder, and register every COM server and filter library.
#pragma once

#include <string>
#include <vector>

namespace platform::install {

// Libraries registered with their DllRegisterServer, when present in the library folder.
extern const std::vector<std::string> kServerLibraries;

struct Result {
    bool ok = true;
    bool ran = false;  // false when everything was already in place
    std::vector<std::string> problems;
};

// Does the installer step when this installation was not set up yet for this user (or
// when `force`); cheap when nothing is to do.
Result RunInstallerStep(bool force = false);

}  // namespace platform::install
