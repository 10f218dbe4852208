// Windows of another process: found by title, posted to, sent to with a reply (also when the
// other process sends back while this one waits), raised and closed.
#include "platform/core/Paths.h"
#include "platform/ui/RemoteWindows.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "tests/harness/ChildProcess.h"

#include <fstream>

using namespace platform::ui;
using uitest::RecordingWindow;

namespace {

// Talks to a window in a second process, ui_remote_peer, through the same calls that serve local
// windows. The peer adds up what is posted to it, reports the total when asked, and can send a
// question back to this process. Both sides must use the same message numbers and name the ranges
// they accept from outside.
constexpr UINT kPost = WM_USER + 1;
constexpr UINT kQuery = WM_USER + 2;
constexpr UINT kCallBack = WM_USER + 3;
constexpr UINT kAnswerMe = WM_USER + 4;
// Lies above WM_USER + 0xFF, the last message the peer accepts.
constexpr UINT kNotAccepted = WM_USER + 0x300;

struct Peer {
    pravix::testing::ChildProcess process;

    // The peer prints "ready" after creating its window, so once this returns true the window can
    // be looked up by title.
    bool Start(const char* title, const char* partner)
    {
        if (!process.Start(pravix::testing::BinDir() / "ui_remote_peer", {title, partner}, {.forwardErrors = true}))
            return false;
        std::string line;
        return process.ReadLine(line, 10000) && line.starts_with("ready");
    }
};

TEST(RemoteWindows, FindPostSendWithReplyRaiseAndClose)
{
    std::vector<std::string> journal;
    RecordingWindow local(&journal, "local");
    ASSERT_TRUE(local.CreateTopLevel("Pravix Test"));
    local.MapMessage(kAnswerMe, [&](WPARAM wParam, LPARAM) -> LRESULT {
        local.Note("asked");
        return LRESULT(wParam * 3);
    });
    AcceptRemoteMessages(kAnswerMe, kAnswerMe);
    EXPECT_FALSE(PublishedSocketPath().empty()) << "a titled window publishes the process";

    Peer peer;
    // The second title must be that of the local window, since the peer uses it to find whom to
    // call back.
    ASSERT_TRUE(peer.Start("Remote Control", "Pravix Test"));
    const HWND remote = FindWindow(nullptr, "remote control");
    ASSERT_NE(remote, nullptr) << "titles compare without regard to case";
    EXPECT_NE(remote, local.m_hWnd);
    EXPECT_TRUE(IsWindow(remote));
    EXPECT_EQ(FindWindow(nullptr, "Pravix Test"), local.m_hWnd) << "this process's own windows come first";

    EXPECT_TRUE(PostMessage(remote, kPost, 0, 5));
    EXPECT_TRUE(PostMessage(remote, kPost, 0, 6));
    LRESULT answer = 0;
    // Posts do not wait to be handled, so the query is repeated until both have counted: 1000 * 2
    // + 11 + 1 = 2012. With the first alone it would be 1006.
    ASSERT_TRUE(uitest::Pump([&] { return (answer = SendMessage(remote, kQuery, 1, 0)) == 2012; }))
        << "posts=2, sum=11, wParam=1; last answer " << answer;

    // The peer sends back to this process while this process waits for its reply.
    EXPECT_EQ(SendMessage(remote, kCallBack, 0, 0), 22);
    EXPECT_EQ(journal, (std::vector<std::string>{"local:asked"}));

    EXPECT_EQ(SendMessage(remote, kNotAccepted, 0, 0), 0);
    EXPECT_FALSE(PostMessage(remote, kNotAccepted, 0, 0)) << "messages the peer did not accept are refused";
    EXPECT_TRUE(SetForegroundWindow(remote));

    EXPECT_TRUE(PostMessage(remote, WM_CLOSE, 0, 0));
    // Closing destroys the peer's window, which quits its loop and ends the process with code 0.
    ASSERT_TRUE(peer.process.WaitForExit(10000));
    EXPECT_TRUE(peer.process.ExitedNormally());
    EXPECT_EQ(peer.process.ExitCode(), 0);
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_FALSE(PostMessage(remote, kPost, 0, 0));
    EXPECT_EQ(FindWindow(nullptr, "Remote Control"), nullptr);
}

TEST(RemoteWindows, AnAbsentTitleIsAnAnswerAndStrayFilesAreIgnored)
{
    EXPECT_EQ(FindWindow(nullptr, "Pagewise (Analog)"), nullptr);
    // A file left by a process that is gone is not a window server.
    const auto stray = platform::paths::RuntimeDir() / "wnd-999999.sock";
    // The file holds plain text and nobody listens behind it; the search must pass over it and
    // still report no window.
    std::ofstream(stray) << "not a socket";
    EXPECT_EQ(FindWindow(nullptr, "Remote Control"), nullptr);
}

}  // namespace
