// Pravix: the installer step (seeds the user's folder and registers the components on the
// first start), then the application object, which runs the main window.
#include "app/ui/TVApplication.h"
#include "platform/com/Installer.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::ui::SetApplicationName(kApplicationName);
    platform::install::RunInstallerStep();
    CTVApplicationApp application;
    application.InitInstance();
    return 0;
}
