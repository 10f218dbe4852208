// The remote-control companion: its command line, its log of Pravix's notifications, and
// WM_TV_COMMAND reaching a window titled as Pravix's, in this process and from another; the
// helper programs (the companion and the teletext viewer) ending with the program that
// started them.
#include "platform/core/Paths.h"
#include "platform/outside/clickwell/CompanionWindow.h"
#include "platform/outside/clickwell/RemoteMessages.h"
#include "platform/ui/RemoteWindows.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/Testing.h"

#include <fstream>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

using namespace clickwell;

namespace {

constexpr const char* kPravixTitle = "Pravix (DVB-Terrestrial)";

// Stands in for Pravix's main window: records the commands it receives.
class FakePravixWindow final : public CWnd {
public:
    FakePravixWindow()
    {
        // The code travels in LPARAM and WPARAM is ignored. The handler captures this, so the
        // object must stay at its address while the window exists.
        MapMessage(WM_TV_COMMAND, [this](WPARAM, LPARAM code) {
            commands.push_back(static_cast<unsigned>(code));
            return LRESULT(0);
        });
    }
    ~FakePravixWindow() override
    {
        // Done in the destructor body, while commands still exists for a handler that might run
        // during destruction.
        if (m_hWnd)
            DestroyWindow();
    }
    bool Open(const char* title = kPravixTitle)
    {
        platform::ui::AcceptRemoteMessages(WM_TV_COMMAND, WM_TV_COMMAND);
        return CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0) != FALSE;
    }
    std::vector<unsigned> commands;
};

// Stores the title by which the companion looks up the window to send to; until a test calls this,
// button presses reach no window.
void StoreAppTitle(const std::string& title)
{
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "AppTitle", title);
}

struct ProgramRun {
    // Stays -1 when the program could not be started, which matches neither the 0 nor the 1 the
    // cases expect.
    int exitCode = -1;
    std::string err;
};

// The companion runs with this case's home, its diagnostics on standard error, offscreen.
pravix::testing::ChildProcess::Options CompanionEnvironment()
{
    return {.environment = {{"PRAVIX_HOME", platform::paths::Home().string()}, {"PRAVIX_DEBUG", "1"}, {"QT_QPA_PLATFORM", "offscreen"}}};
}

// Runs the clickwell program while this thread keeps handling messages (a sent command
// is answered by this process's loop).
ProgramRun RunClickwell(const std::vector<std::string>& args, int timeoutMs = 30000)
{
    pravix::testing::ChildProcess process;
    ProgramRun run;
    if (!process.Start(pravix::testing::BinDir() / "clickwell", args, CompanionEnvironment()))
        return run;
    pravix::testing::WaitUntil([&] { return !process.Running(); }, timeoutMs);
    // Also reached after a timeout, so a program that hangs is ended here before its exit code and
    // diagnostics are collected.
    process.Kill();
    run.exitCode = process.ExitCode();
    run.err = process.Errors();
    return run;
}

}  // namespace

TEST(Clickwell, CommandCodesAreDecimalOrHex)
{
    // Accepted codes run from 0 to 255, with an upper or lower case hex prefix. Out of range,
    // signed, empty, a bare prefix, trailing characters and a leading blank all give nullopt, not
    // a partly parsed number.
    struct Case {
        const char* text;
        std::optional<unsigned> code;
    } cases[] = {
        {"16", 16u}, {"0x10", 16u}, {"0X1e", 30u}, {"0", 0u}, {"255", 255u}, {"0x91", 0x91u},
        {"256", std::nullopt}, {"-1", std::nullopt}, {"0x", std::nullopt}, {"", std::nullopt},
        {"0x1g", std::nullopt}, {"12a", std::nullopt}, {" 16", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommandCode(c.text), c.code) << '"' << c.text << '"';
    EXPECT_EQ(CommandName(0x1e), "TVCMD_RECORD");
    // A code without a name is shown in hex.
    EXPECT_EQ(CommandName(0x42), "code 0x42");
}

TEST(Clickwell, NoticesPostedToRemoteControlAreShownInItsLog)
{
    CompanionWindow companion;
    ASSERT_TRUE(companion.CreateCompanion(false));
    const HWND found = platform::ui::FindWindow(nullptr, kWindowTitle);
    // The lookup goes by title alone, so it has to yield this very window for the posts below to
    // reach the log under test.
    ASSERT_EQ(found, companion.GetSafeHwnd()) << "Pravix finds it by its title";
    EXPECT_TRUE(platform::ui::PostMessage(found, WM_RC_APP_STARTED, 0, 0));
    EXPECT_TRUE(platform::ui::PostMessage(found, WM_RC_DEVICE_BUSY, 1, 1));
    EXPECT_TRUE(platform::ui::PostMessage(found, WM_RC_SCHEDULE_CHANGED, 0, 0));
    // Posted messages are handled later by the message loop, hence the wait. It is an ASSERT
    // because the lines are indexed below.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return companion.LogLines().size() == 3; }));
    const auto lines = companion.LogLines();
    EXPECT_EQ(lines[0], "WM_RC_APP_STARTED (0, 0): Pravix started");
    EXPECT_EQ(lines[1], "WM_RC_DEVICE_BUSY (1, 1): the device is busy");
    EXPECT_EQ(lines[2], "WM_RC_SCHEDULE_CHANGED (0, 0): the schedule changed");
}

TEST(Clickwell, ButtonsSendCommandsToTheWindowNamedByAppTitle)
{
    FakePravixWindow pravix;
    ASSERT_TRUE(pravix.Open());
    CompanionWindow companion;
    ASSERT_TRUE(companion.CreateCompanion(false));

    // True means that a button exists for the code, not that the command arrived: this press
    // succeeds though nothing is sent, while 0x42 at the end returns false.
    ASSERT_TRUE(companion.PressCommand(0x10));
    EXPECT_TRUE(pravix.commands.empty()) << "no AppTitle stored yet";
    EXPECT_EQ(companion.LogLines().back(), "Pravix is not running: TVCMD_MUTE not sent");

    // The same companion is used before and after, so the title has to be looked up at each press
    // and not once at creation.
    StoreAppTitle(kPravixTitle);
    ASSERT_TRUE(companion.PressCommand(0x10));
    ASSERT_TRUE(companion.PressCommand(0x1e));
    // Checked without waiting: the command is sent, not posted, and has been handled by the time
    // PressCommand returns.
    EXPECT_EQ(pravix.commands, (std::vector<unsigned>{0x10, 0x1e}));
    EXPECT_EQ(companion.LogLines().back(), "sent TVCMD_RECORD");
    EXPECT_FALSE(companion.PressCommand(0x42)) << "no button for that code";
}

TEST(Clickwell, SendFromTheCommandLineReachesPravixInAnotherProcess)
{
    // One window serves all the cases, so received is cumulative: after 0x1e and 16 the list is
    // {0x1e, 16}. The three failing cases repeat the previous list, which shows that nothing more
    // arrived. "No Such Window" fails although AppTitle names an open window, so --window replaces
    // the stored title with no fallback to it.
    FakePravixWindow pravix;
    ASSERT_TRUE(pravix.Open());
    StoreAppTitle(kPravixTitle);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<unsigned> received;
    } cases[] = {
        {{"--send", "0x1e"}, 0, {0x1e}},
        {{"--send", "16"}, 0, {0x1e, 16}},
        {{"--send", "17", "--window", kPravixTitle}, 0, {0x1e, 16, 17}},
        {{"--send", "17", "--window", "No Such Window"}, 1, {0x1e, 16, 17}},
        {{"--send", "300"}, 1, {0x1e, 16, 17}},
        {{"--bogus"}, 1, {0x1e, 16, 17}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += (line.empty() ? "" : " ") + a;
        SCOPED_TRACE(line);
        const ProgramRun run = RunClickwell(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(pravix.commands, c.received);
    }
}

TEST(Clickwell, TheCompanionProgramLogsWhatPravixPostsToIt)
{
    pravix::testing::ChildProcess process;
    ASSERT_TRUE(process.Start(pravix::testing::BinDir() / "clickwell", {}, CompanionEnvironment()));
    HWND companion = nullptr;
    // The window appearing is the sign that the other process is ready for messages.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return (companion = platform::ui::FindWindow(nullptr, kWindowTitle)) != nullptr; }, 30000));
    EXPECT_TRUE(platform::ui::PostMessage(companion, WM_RC_APP_CLOSING, 0, 0));
    // Posted after the notice, so the notice is handled and logged before the window closes and
    // the program ends.
    EXPECT_TRUE(platform::ui::PostMessage(companion, WM_CLOSE, 0, 0));
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return !process.Running(); }, 30000));
    process.Kill();
    // Read once the process has ended, so the text is complete. The notice is searched for within
    // it, as other diagnostics may surround it.
    const std::string err = process.Errors();
    EXPECT_NE(err.find("Remote Control: WM_RC_APP_CLOSING (0, 0): Pravix is closing"), std::string::npos) << err;
}

// The helper programs Pravix starts, the companion and the teletext viewer, end with the
// program that started them however it ends (here it is killed): none is left running on its
// own.
TEST(HelperPrograms, EndWhenTheProgramThatStartedThemEnds)
{
    struct Case {
        const char* program;
        const char* argument;
        const char* title;
    };
    // The state letter follows the program name, which stands in parentheses and may itself hold
    // spaces or a ')', so the search is for the last one: in "123 (clickwell) S 1" it is two
    // characters on, 'S'. A zombie ('Z') counts as ended, since it merely waits to be reaped. With
    // no such process the file cannot be opened, text stays empty and the result is false.
    auto runs = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    for (const Case& c : {Case{"clickwell", "--hidden", kWindowTitle}, Case{"lurano", "-DVB", "Pagewise (DVB)"}}) {
        SCOPED_TRACE(c.program);
        // A starter that starts the helper, says its process id and stays until it is killed.
        pravix::testing::ChildProcess starter;
        // The program and its argument arrive as $0 and $1, so their text needs no shell quoting.
        // $! is the id of the helper in the background. exec turns the shell itself into sleep, so
        // the process killed below is the helper's own parent and no sleep is left behind.
        ASSERT_TRUE(starter.Start("/bin/sh",
                                  {"-c", "\"$0\" \"$1\" & echo $!; exec sleep 300", (pravix::testing::BinDir() / c.program).string(),
                                   c.argument},
                                  CompanionEnvironment()));
        std::string line;
        ASSERT_TRUE(starter.ReadLine(line, 30000));
        const pid_t helper = pid_t(std::stol(line));
        ASSERT_GT(helper, 0);
        // Waiting for the window makes sure the helper is fully running before its starter goes;
        // otherwise one that failed during startup could pass as having ended correctly.
        EXPECT_TRUE(pravix::testing::WaitUntil([&] { return platform::ui::FindWindow(nullptr, c.title) != nullptr; }, 30000));
        starter.Kill();
        EXPECT_TRUE(pravix::testing::WaitUntil([&] { return !runs(helper); }, 30000)) << c.program << " outlived its starter";
        // Reached after a failed expectation as well, so a helper that stayed on does not outlive
        // the test.
        if (runs(helper))
            ::kill(helper, SIGKILL);
    }
}
