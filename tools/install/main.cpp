// pravix-install: the installer step for this user (seed the user's folder for the board the
// machine runs, write the installer's registry values, register every component). --force
// redoes it all.
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool force = argc > 1 && std::strcmp(argv[1], "--force") == 0;
    const auto result = platform::install::RunInstallerStep(force, machine::SelectProfile().value);
    for (const auto& p : result.problems)
        std::fprintf(stderr, "pravix-install: %s\n", p.c_str());
    if (result.ran)
        std::printf("Pravix is set up in %s\n", platform::paths::Home().c_str());
    return result.ok ? 0 : 1;
}
