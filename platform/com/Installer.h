// What the program's installer did on Windows, done on the first start (and by
// scripts/run): seed the user's folder from the installed data (with the channel lists and
// first settings of the board it is installed for), write the values only the installer
// writes (AppDir, Codec, the Setting switches), place the outside programs in the
// installation folder, and register every COM server and filter library.
#pragma once

#include <string>
#include <string_view>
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
// when `force`); cheap when nothing is to do. `board` names the board profile the machine
// runs (machine::SelectProfile): its channel lists are seeded first and the registry values
// it needs on its first start written where the user has none; empty: the common seed only.
Result RunInstallerStep(bool force = false, std::string_view board = {});

}  // namespace platform::install
