// A second process for the cross-process window tests: it publishes one titled window and
// answers what the test sends it. Usage: ui_remote_peer <title> <title of the test's window>
//   WM_USER+1 (posted): adds lParam to a sum and counts the posts
//   WM_USER+2 (sent):   returns 1000 * posts + sum + wParam
//   WM_USER+3 (sent):   sends WM_USER+4 (wParam 7) to the test's window and returns its answer + 1
//   WM_CLOSE:           closes the window and ends the process
// Or, as a client only: ui_remote_peer --post <title> <message> <lParam>...
//   posts `message` (wParam 0) with each lParam in turn (decimal, 0x-hex or negative) to the
//   window titled <title> of another process; exits 0 when every post was taken, 2 when the
//   window was not found, 3 when a post was refused.
#include "platform/ui/RemoteWindows.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/Window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kPost = WM_USER + 1;
constexpr UINT kQuery = WM_USER + 2;
constexpr UINT kCallBack = WM_USER + 3;
constexpr UINT kAnswerMe = WM_USER + 4;
constexpr UINT kLastAccepted = WM_USER + 0xFF;
constexpr LRESULT kPostWeight = 1000;

class PeerWindow : public CWnd {
public:
    explicit PeerWindow(std::string partner) : partner_(std::move(partner))
    {
        MapMessage(kPost, [this](WPARAM, LPARAM lParam) -> LRESULT {
            sum_ += lParam;
            ++posts_;
            return 0;
        });
        MapMessage(kQuery, [this](WPARAM wParam, LPARAM) -> LRESULT { return kPostWeight * posts_ + sum_ + LRESULT(wParam); });
        MapMessage(kCallBack, [this](WPARAM, LPARAM) -> LRESULT {
            const HWND partner = platform::ui::FindWindow(nullptr, partner_.c_str());
            if (!partner)
                return -1;
            return platform::ui::SendMessage(partner, kAnswerMe, 7, 0) + 1;
        });
    }

protected:
    void OnDestroy() override { QCoreApplication::quit(); }

private:
    std::string partner_;
    LRESULT sum_ = 0;
    LRESULT posts_ = 0;
};

LPARAM ParseParam(const char* text)
{
    if (*text == '-')
        return static_cast<LPARAM>(std::strtoll(text, nullptr, 0));
    return static_cast<LPARAM>(std::strtoull(text, nullptr, 0));
}

int PostAll(int argc, char** argv)
{
    constexpr int kPostedAll = 0;
    constexpr int kNoWindow = 2;
    constexpr int kRefused = 3;
    const HWND target = platform::ui::FindWindow(nullptr, argv[2]);
    if (!target)
        return kNoWindow;
    const UINT message = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    for (int i = 4; i < argc; ++i)
        if (!platform::ui::PostMessage(target, message, 0, ParseParam(argv[i])))
            return kRefused;
    return kPostedAll;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--post") == 0)
        return PostAll(argc, argv);
    const std::string title = argc > 1 ? argv[1] : "Remote Control";
    const std::string partner = argc > 2 ? argv[2] : "";
    platform::ui::AcceptRemoteMessages(WM_USER, kLastAccepted);
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    PeerWindow window(partner);
    if (!window.CreateEx(0, nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0))
        return 1;
    std::printf("ready %s\n", platform::ui::PublishedSocketPath().c_str());
    std::fflush(stdout);
    return app.exec();
}
