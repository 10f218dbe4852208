// The application object: the single instance, the second copy that raises the first one's
// window, and the Media Center scripts around the main window.
#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplication.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/Window.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace script = platform::ui::testing;
using mainwindowtest::PrepareProgram;
using mainwindowtest::UseMachine;

const std::string kKey(platform::paths::kProgramKey);

std::vector<std::string> MediaCenterStarts()
{
    std::vector<std::string> starts;
    for (const auto& line : platform::StartedProcesses())
        if (line.find("mce.cmd") != std::string::npos)
            starts.push_back(line);
    return starts;
}

}  // namespace

TEST(Application, MediaCenterScriptsRunAroundTheMainWindowFromTheStartFolder)
{
    PrepareProgram();
    // A PC without a tuner: the main window shows its notice and closes, which is all this needs.
    UseMachine("notuner");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "MCE", 1);
    const auto startFolder = platform::paths::CurrentDirectory();
    const auto elsewhere = pravix::testing::TempDir("elsewhere");

    std::size_t startsWhileWindowUp = 0;
    script::QueueMessageBoxAnswer(IDOK, [&](QWidget*) {
        startsWhileWindowUp = MediaCenterStarts().size();
        // A dialog of the run changes the current folder.
        platform::paths::SetCurrentDirectory(elsewhere);
    });
    CTVApplicationApp application;
    EXPECT_EQ(application.InitInstance(), FALSE);

    EXPECT_EQ(startsWhileWindowUp, 1u) << "the quit script runs before the main window";
    const auto starts = MediaCenterStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0].find("quitmce.cmd"), std::string::npos);
    EXPECT_NE(starts[1].find("startmce.cmd"), std::string::npos);
    for (const auto& line : starts) {
        EXPECT_EQ(line.rfind((startFolder / "MCE").string(), 0), 0u) << line;
        EXPECT_EQ(line.find(' '), std::string::npos) << "no arguments, no shell: " << line;
    }
    EXPECT_TRUE(pravix::testing::DebugLogged("No TV card found!!!"));
}

TEST(Application, WithoutTheMediaCenterSwitchNoScriptRuns)
{
    PrepareProgram();
    UseMachine("notuner");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "MCE", 0);
    CTVApplicationApp application;
    application.InitInstance();
    EXPECT_TRUE(MediaCenterStarts().empty());
}

TEST(Application, SecondCopyRaisesTheRunningWindowAndShowsNothing)
{
    PrepareProgram();
    UseMachine("notuner");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "MCE", 1);
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "AppTitle", "Pravix (DVB-Terrestrial)");
    // The first copy: holds the name and shows its window.
    platform::SingleInstanceLock running(kSingleInstanceName);
    ASSERT_TRUE(running.Acquire());
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Pravix (DVB-Terrestrial)", WS_OVERLAPPEDWINDOW, RECT{0, 0, 320, 240}, nullptr, 0));
    window.ShowWindow(SW_SHOW);

    CTVApplicationApp second;
    EXPECT_EQ(second.InitInstance(), FALSE);
    EXPECT_TRUE(pravix::testing::DebugLogged("Pravix is already running: raised \"Pravix (DVB-Terrestrial)\""));
    EXPECT_TRUE(MediaCenterStarts().empty()) << "the second copy runs nothing";
    EXPECT_TRUE(script::ShownMessageBoxes().empty()) << "and shows no window";
    window.DestroyWindow();

    // With the first copy gone the name is free again.
    running.Release();
    platform::SingleInstanceLock next(kSingleInstanceName);
    EXPECT_TRUE(next.Acquire());
}
