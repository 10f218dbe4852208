// The main window's commands and notices from another process of the same user: a parameter
// outside the vocabulary is dropped whole, never cut down to a code or an index that means
// something (2^62 is not "exit", 2^32 + 7 is not the closing notice). The sender is a real
// second process that finds the window by its title and posts to it.
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/harness/ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace script = platform::ui::testing;

namespace {

constexpr const char* kTitle = "Pravix (DVB-Terrestrial)";
constexpr int kPeerTimeoutMs = 30000;

// Posts `message` with each of `lParams` in turn from another process; returns its exit code
// (0: every post was taken).
int PostFromAnotherProcess(UINT message, const std::vector<LPARAM>& lParams)
{
    std::vector<std::string> args = {"--post", kTitle, std::to_string(message)};
    for (const LPARAM value : lParams)
        args.push_back(std::to_string(value));
    pravix::testing::ChildProcess peer;
    if (!peer.Start(pravix::testing::BinDir() / "ui_remote_peer", args, {.forwardErrors = true}))
        return -1;
    // The loop runs meanwhile: the window handles what arrives.
    if (!WaitFor([&] { return !peer.Running(); }, kPeerTimeoutMs))
        return -1;
    return peer.ExitCode();
}

struct OutOfRange {
    const char* name;
    LPARAM lParam;
};

constexpr LPARAM Above32Bits(std::int64_t low)
{
    return static_cast<LPARAM>((std::int64_t{1} << 32) + low);
}

class RemoteParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
};

}  // namespace

TEST_F(RemoteParams, CommandCodesOutsideTheVocabularyAreDropped)
{
    // Each value, cut to 32 bits, would be the command in its name.
    const OutOfRange cases[] = {
        {"2^62: exit", LPARAM{1} << 62},
        {"2^32: exit", Above32Bits(TVCMD_EXIT)},
        {"2^32 + 1: full screen", Above32Bits(TVCMD_FULLSCREEN)},
        {"2^32 + 0x10: mute", Above32Bits(TVCMD_MUTE)},
        {"-2^32 + 0x10: mute", static_cast<LPARAM>(-(std::int64_t{1} << 32) + TVCMD_MUTE)},
        {"2^32 + 0x13: next row", Above32Bits(TVCMD_PREV_CHANNEL)},
        {"-2^63: exit", static_cast<LPARAM>(INT64_MIN)},
        {"-1", LPARAM{-1}},
        {"0x110: no command", LPARAM{0x110}},
    };
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        for (const OutOfRange& c : cases) {
            SCOPED_TRACE(c.name);
            const bool muted = dialog.m_bMute;
            const int row = SelectedRow(dialog);
            // The valid mute after it shows that the window has handled the value before it.
            ASSERT_EQ(PostFromAnotherProcess(WM_TV_COMMAND, {c.lParam, TVCMD_MUTE}), 0);
            ASSERT_TRUE(WaitFor([&] { return dialog.m_bMute != muted || dialog.m_bClosing || !dialog.m_hWnd; }));
            ASSERT_FALSE(dialog.m_bClosing) << "the window closes";
            EXPECT_NE(dialog.m_bMute, muted) << "only the valid mute toggled";
            EXPECT_FALSE(g_bFullScreen);
            EXPECT_EQ(SelectedRow(dialog), row);
            EXPECT_FALSE(dialog.IsTimerArmed(TIMER_PLAY_DELAYED));
        }
        // A code of the vocabulary from the other process still works: exit closes the window.
        ASSERT_EQ(PostFromAnotherProcess(WM_TV_COMMAND, {TVCMD_EXIT}), 0);
        EXPECT_TRUE(WaitFor([&] { return dialog.m_bClosing; }));
    });
    EXPECT_TRUE(dialog.m_bClosing);
}

TEST_F(RemoteParams, NoticeIndexesOutsideTheTableAreDropped)
{
    const OutOfRange cases[] = {
        {"2^32 + 7: close without saving", Above32Bits(NOTICE_NO_CARD_CLOSE)},
        {"2^32 + 4: failed start-up", Above32Bits(NOTICE_INIT_FAILED)},
        {"2^63 - 2^32 + 0: disk space box", static_cast<LPARAM>(INT64_MAX - 0xFFFFFFFFLL)},
        {"-2^32 + 5: no tuner", static_cast<LPARAM>(-(std::int64_t{1} << 32) + NOTICE_NO_TUNER)},
        {"-1", LPARAM{-1}},
    };
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        for (const OutOfRange& c : cases) {
            SCOPED_TRACE(c.name);
            script::ClearMessageBoxLog();
            dialog.m_strOsdText.clear();
            // The on-screen notice after it shows that the window has handled the value before it.
            ASSERT_EQ(PostFromAnotherProcess(WM_TV_NOTICE, {c.lParam, NOTICE_STOP_TIMESHIFT}), 0);
            ASSERT_TRUE(WaitFor([&] { return dialog.m_strOsdText == "Please stop time shifting first!!!" || dialog.m_bClosing; }));
            const auto boxes = script::ShownMessageBoxes();
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
            EXPECT_TRUE(dialog.m_bSaveSettingsOnExit);
            ASSERT_FALSE(dialog.m_bClosing);
        }
        script::ClearMessageBoxLog();
    });
    EXPECT_TRUE(dialog.m_bSaveSettingsOnExit) << "the settings are saved at the close";
}
