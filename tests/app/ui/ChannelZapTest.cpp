// Zapping on the demo board: quick channel changes across the three demo transponders, each
// change showing its own service's picture (told apart by the colour mkmux paints it in).
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Debug.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>

using namespace mainwindowtest;

namespace {

// Free-TV rows of the demo list on the three transponders (474, 522, 618 MHz).
struct Zap {
    const char* name;
    int row;
};
constexpr Zap kOne{"Pravix One", 0};
constexpr Zap kSport{"Pravix Sport", 2};
constexpr Zap kKids{"Pravix Kids", 4};

class ChannelZap : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
};

// Lets the window's loop run for a user's pause between two key presses.
void Pause(int ms)
{
    QElapsedTimer t;
    t.start();
    WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

}  // namespace

// A user zapping through the list: each change comes a second after the last one showed its
// picture, across all three transponders; each must show its own service, still moving.
TEST_F(ChannelZap, QuickChangesAcrossTranspondersEachShowTheirOwnMovingPicture)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kOne.name)) << pravix::testing::DebugLogText();
        ASSERT_TRUE(ShowsMovingPicture(kOne.name));
        for (const Zap& next : {kSport, kKids, kOne}) {
            Pause(1000);
            ClickRow(dialog, next.row);
            ASSERT_TRUE(WaitUntilPlaying(dialog, next.name, 20000));
            EXPECT_TRUE(ShowsMovingPicture(next.name))
                << next.name << " shows \"" << DemoServiceShown(VideoPicture()) << "\"";
        }
    });
}
