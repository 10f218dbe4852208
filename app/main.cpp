// Pravix: until the main dialog is built, the program sets itself up and opens its window.
#include "platform/com/Installer.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::install::RunInstallerStep();
    QWidget window;
    window.setWindowTitle("Pravix");
    window.resize(720, 576);
    window.show();
    return app.exec();
}
