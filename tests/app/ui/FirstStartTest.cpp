// The first start of every simulated board with a DVB tuner, in a fresh user folder seeded as
// the program's installer step seeds it for that board: the channel list holds the services
// the board's own tuner receives, and the first of them plays with a moving picture.
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

constexpr int kFirstStartTimeoutMs = 90000;

// The free TV services of the board's first DVB front end, in transponder and service order;
// on a satellite tuner those of the first satellite (the list's first category).
std::vector<std::string> FreeTvServicesOfTheBoard(const std::string& board)
{
    std::ifstream profileFile(machine::ProfileFileFor(board));
    const auto profile = nlohmann::json::parse(profileFile);
    const auto& frontEnd = profile["frontEnds"][0];
    std::vector<std::string> names;
    for (const auto& transponder : frontEnd["transponders"]) {
        if (transponder.value("position", 0) != 0)
            continue;
        std::ifstream sidecarFile(pravix::testing::DataDir() / "machine" / (transponder["ts"].get<std::string>() + ".json"));
        const auto sidecar = nlohmann::json::parse(sidecarFile);
        for (const auto& service : sidecar["services"])
            if (service.value("videoPid", 0) != 0 && !service.value("scrambled", false))
                names.push_back(service["name"]);
    }
    return names;
}

std::vector<std::string> ListedChannels(CTVApplicationDlg& main)
{
    std::vector<std::string> names;
    for (int row = 0; row < main.m_ChannelList.GetItemCount(); ++row)
        names.push_back(main.m_ChannelList.GetItemText(row, 0));
    return names;
}

class FirstStart : public ::testing::TestWithParam<const char*> {
protected:
    ScopedBoardFlags boardFlags_;
};

}  // namespace

TEST_P(FirstStart, TheBoardsOwnChannelsPlayWithAPicture)
{
    const std::string board = GetParam();
    PrepareProgram(board);
    UseMachine(board);
    const auto expected = FreeTvServicesOfTheBoard(board);
    ASSERT_FALSE(expected.empty());
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, expected.front(), kFirstStartTimeoutMs))
            << "plays \"" << main.m_strCurrentName << "\"\n"
            << pravix::testing::DebugLogText();
        EXPECT_EQ(ListedChannels(main), expected);
        const QImage first = VideoPicture();
        EXPECT_TRUE(WaitFor([&] { return HasPicture(VideoPicture()) && VideoPicture() != first; }));
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, FirstStart,
                         ::testing::Values("demo", "hybrid", "usbbox", "dual", "dvbs", "dvbc", "card7130", "minibox"));
