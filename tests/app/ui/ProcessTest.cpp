// The program as its users run it: the real pravix binary started twice (the second copy raises
// the first and ends), driven by the remote-control companion's command sender, and the
// companion's window told when Pravix starts and closes.
#include "common/ChannelRecord.h"
#include "platform/core/Paths.h"
#include "platform/outside/clickwell/CompanionWindow.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/harness/ChildProcess.h"

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace mainwindowtest;

const std::string kTitle = "Pravix (DVB-Terrestrial)";

// A pravix process of this case's home on the demo board, its diagnostics on standard error.
class PravixProcess {
public:
    bool Start()
    {
        return process_.Start(pravix::testing::BinDir() / "pravix", {},
                              {.environment = {{"PRAVIX_HOME", platform::paths::Home().string()},
                                               {"PRAVIX_MACHINE", "demo"},
                                               {"PRAVIX_DEBUG", "1"},
                                               {"QT_QPA_PLATFORM", "offscreen"}}});
    }
    // Everything written to standard error so far (reads while the loop runs).
    const std::string& Errors() { return process_.Errors(); }
    bool Logged(const std::string& fragment, int timeoutMs = 30000)
    {
        return WaitFor([&] { return Errors().find(fragment) != std::string::npos; }, timeoutMs);
    }
    bool Finished(int timeoutMs)
    {
        return WaitFor([&] { return !process_.Running(); }, timeoutMs);
    }
    int ExitCode() const { return process_.ExitCode(); }

private:
    pravix::testing::ChildProcess process_;
};

bool CompanionLogged(clickwell::CompanionWindow& companion, const std::string& fragment)
{
    return WaitFor([&] {
        const auto lines = companion.LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    });
}

pravix::testing::ToolResult Clickwell(const std::string& code)
{
    return pravix::testing::RunTool((pravix::testing::BinDir() / "clickwell").string(), {"--send", code}, 30000);
}

}  // namespace

TEST(Program, SecondCopyRaisesTheFirstAndTheCompanionDrivesIt)
{
    PrepareProgram();
    WriteDefaultList(DemoChannels());
    clickwell::CompanionWindow companion(kTitle, false);
    ASSERT_TRUE(companion.CreateCompanion(false));

    PravixProcess first;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.Logged("OnClickChannelList(): Pravix One", 90000)) << first.Errors();
    EXPECT_TRUE(CompanionLogged(companion, "WM_RC_APP_STARTED"));
    EXPECT_NE(platform::ui::FindWindow(nullptr, kTitle.c_str()), nullptr);

    // A second copy finds the first one's window, raises it and ends.
    PravixProcess second;
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.Finished(30000));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_NE(second.Errors().find("Pravix is already running: raised \"" + kTitle + "\""), std::string::npos)
        << second.Errors();
    EXPECT_EQ(second.Errors().find("OnClickChannelList"), std::string::npos) << "the second copy played nothing";

    // The companion's command sender: next channel wraps from the first row to the last.
    const auto next = Clickwell("0x12");
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(first.Logged("OnClickChannelList(): Pravix Kids")) << first.Errors();

    // Exit through the companion too; the program saves the channel and tells the companion.
    const auto exit = Clickwell("0");
    EXPECT_EQ(exit.exitCode, 0) << exit.err;
    ASSERT_TRUE(first.Finished(30000));
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_TRUE(CompanionLogged(companion, "WM_RC_APP_CLOSING"));
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey),
                                         "CurrentProgram"),
              "Pravix Kids");

    // Once it has gone, the sender reports that Pravix is not running.
    EXPECT_EQ(Clickwell("0x10").exitCode, 1);
}

TEST(Program, WithoutADisplayItSaysSoAndEndsWithOne)
{
    PrepareProgram();
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;  // a null value removes the variable
        const char* says;
    };
    const Case cases[] = {
        {"nothing set", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
         "no display is set (DISPLAY or WAYLAND_DISPLAY)"},
        {"an X display nobody serves", {{"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
         "the display :9876 does not answer"},
        {"the X platform asked for, no X display", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", "xcb"}},
         "no display is set"},
        {"a Wayland display nobody serves", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "wayland-77"}, {"QT_QPA_PLATFORM", nullptr}},
         "the display wayland-77 does not answer"},
    };
    for (const Case& c : cases) {
        pravix::testing::ChildProcess::Options options;
        options.environment.emplace_back("PRAVIX_HOME", platform::paths::Home().string());
        for (const auto& [name, value] : c.env)
            options.environment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        pravix::testing::ChildProcess process;
        ASSERT_TRUE(process.Start(pravix::testing::BinDir() / "pravix", {}, options)) << c.name;
        ASSERT_TRUE(process.WaitForExit(30000)) << c.name;
        const std::string errors = process.Errors();
        EXPECT_TRUE(process.ExitedNormally()) << c.name << ": " << errors;
        EXPECT_EQ(process.ExitCode(), 1) << c.name << ": " << errors;
        EXPECT_NE(errors.find("Pravix needs a graphical display"), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.name << ": " << errors;
    }
}
