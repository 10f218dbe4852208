// Lurano: the teletext viewer Pagewise, installed as Lurano.exe.
//
//   lurano -DVB       the window "Pagewise (DVB)": the pages of the DVB teletext feed
//   lurano -ANALOG    the window "Pagewise (Analog)": the pages of the analog teletext feed
//
// One viewer per mode: a second start finds the window of the first and brings it forward.
// The viewer ends with the program that started it (Pravix).
#include "platform/outside/lurano/ViewerWindow.h"
#include "platform/outside/program/StarterWatch.h"
#include "platform/ui/Window.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

}  // namespace

int main(int argc, char** argv)
{
    std::optional<teletext::FeedKind> kind;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (::strcasecmp(arg, platform::outside::kTeletextViewerDvbArgument) == 0)
            kind = teletext::FeedKind::Dvb;
        else if (::strcasecmp(arg, platform::outside::kTeletextViewerAnalogArgument) == 0)
            kind = teletext::FeedKind::Analog;
        else if (std::string(arg) == "--hidden")
            continue;  // started without a window wish (the platform's process starter passes this)
    }
    if (!kind) {
        std::fprintf(stderr, "usage: lurano -DVB | -ANALOG\n");
        return kExitFailed;
    }
    QApplication app(argc, argv);
    if (HWND other = platform::ui::FindWindow(nullptr, lurano::ViewerTitle(*kind))) {
        platform::ui::SetForegroundWindow(other);
        return kExitOk;
    }
    lurano::ViewerWindow window(*kind, true);
    if (!window.CreateViewer(true))
        return kExitFailed;
    outside::EndWithStarter();
    return QApplication::exec();
}
