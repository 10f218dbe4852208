// Pravix: the installer step (seeds the user's folder and registers the components on the
// first start), then the application object, which runs the main window.
#include "app/ui/DisplayCheck.h"
#include "app/ui/TVApplication.h"
#include "platform/com/Installer.h"
#include "platform/machine/Machine.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (const auto reason = MissingDisplayReason()) {
        std::fprintf(stderr,
                     "Pravix needs a graphical display, and %s.\n"
                     "Start it from a desktop session, or under a virtual display such as xvfb-run.\n",
                     reason->c_str());
        return 1;
    }
    QApplication app(argc, argv);
    platform::ui::SetApplicationName(kApplicationName);
    platform::install::RunInstallerStep(false, machine::SelectProfile().value);
    CTVApplicationApp application;
    application.InitInstance();
    return 0;
}
