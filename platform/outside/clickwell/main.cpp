// Clickwell: the remote-control companion of Pravix, installed as Clickwell.exe.
//
//   clickwell                          the "Remote Control" window
//   clickwell --send CODE [--window TITLE]
//                                      sends WM_TV_COMMAND with CODE (decimal or 0x-hex)
//                                      to Pravix's main window and exits: 0 when sent, 1
//                                      when the code is not valid or Pravix is not running
//   --window TITLE                     Pravix's window title, instead of the stored AppTitle
//
// The companion window ends with the program that started it (Pravix).
#include "platform/outside/clickwell/CompanionWindow.h"
#include "platform/outside/clickwell/RemoteMessages.h"
#include "platform/outside/program/StarterWatch.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitSent = 0;
constexpr int kExitFailed = 1;

void Usage()
{
    std::fprintf(stderr, "usage: clickwell [--send CODE] [--window TITLE]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> send;
    std::optional<std::string> title;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--send" && i + 1 < argc) {
            send = argv[++i];
        } else if (arg == "--window" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--hidden") {
            // Started without a window wish (the platform's process starter passes this).
        } else {
            Usage();
            return kExitFailed;
        }
    }

    QApplication app(argc, argv);
    if (send) {
        const auto code = clickwell::ParseCommandCode(*send);
        if (!code) {
            std::fprintf(stderr, "clickwell: \"%s\" is not a command code (0..255, decimal or 0x-hex)\n", send->c_str());
            return kExitFailed;
        }
        if (!clickwell::SendCommand(*code, title)) {
            std::fprintf(stderr, "clickwell: Pravix's window was not found\n");
            return kExitFailed;
        }
        return kExitSent;
    }

    clickwell::CompanionWindow window(title, true);
    if (!window.CreateCompanion(true))
        return kExitFailed;
    outside::EndWithStarter();
    return QApplication::exec();
}
