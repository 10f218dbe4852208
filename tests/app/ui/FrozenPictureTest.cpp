// The picture of what no longer plays goes away: leaving DVB for FM on every board (the shared
// tuner's DVB engine is deleted, a separate tuner's is halted), switching a dual-DVB board
// between its terrestrial and satellite lists, and playing a channel whose stream brings no
// pictures. In each case the video window turns black instead of showing the last frame of
// the other source or channel under the new name.
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;

namespace {

const std::string kKey(platform::paths::kProgramKey);
constexpr DWORD kFmStationHz = 98'500'000;

// The analog kit's start on `profile`, in DVB, with the FM station saved.
void StartInDvb(const std::string& profile)
{
    analogui::StartOn(profile);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", SOURCE_DVB);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kFmStationHz);
}

}  // namespace

// ---- Leaving DVB ---------------------------------------------------------------------------------

class LeavingDvbForFm : public ::testing::TestWithParam<const char*> {
protected:
    ScopedBoardFlags boardFlags_;
};

TEST_P(LeavingDvbForFm, TheDvbPictureGoesAway)
{
    StartInDvb(GetParam());
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        ASSERT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());
        SwitchTo(main, SOURCE_FM);
        ASSERT_TRUE(main.m_bFmMode);
        EXPECT_FALSE(HasPicture(VideoPicture())) << "FM shows the frozen picture of " << DemoServiceShown(VideoPicture());
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, LeavingDvbForFm, ::testing::Values("demo", "hybrid", "usbbox"));

// ---- The dual-DVB board's two systems ------------------------------------------------------------

namespace {

void ClickPanel(CTVApplicationDlg& main, panel::Row row)
{
    const int top = panel::RowTop(main.PanelStateNow().board, row);
    ASSERT_GE(top, 0);
    const POINT at{panel::kColumnButtonX + 20, top + 12};
    main.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(at.x), WORD(at.y)));
    main.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(WORD(at.x), WORD(at.y)));
}

// The frequency the front end `id` of the board has locked, 0 while none.
std::uint32_t LockedKHz(const char* id)
{
    const auto frontEnd = machine::Machine::Instance().FrontEnd(id);
    if (!frontEnd)
        return 0;
    const auto locked = frontEnd->LockedTransponder();
    return locked ? frontEnd->Spec().transponders[*locked].frequencyKHz : 0;
}

bool SystemRuns(CTVApplicationDlg& main, DVBSystemType system)
{
    return main.m_pPhilipsDVB && main.m_pPhilipsDVB->IsGraphBuilt() && CPhilipsDVB::m_pFilterGraph &&
           CPhilipsDVB::m_pFilterGraph->GetSystem() == system;
}

// What plays is the channel whose row is selected: the row's name is the current channel, its
// front end has locked the channel's transponder and the picture moves.
void ExpectThePlayingRowIsSelected(CTVApplicationDlg& main, const char* frontEnd, const std::string& step)
{
    const int row = SelectedRow(main);
    ASSERT_GE(row, 0) << step << ": no row selected";
    const std::string name = main.m_ChannelList.GetItemText(row, 0);
    EXPECT_TRUE(WaitFor([&] { return main.m_strCurrentName == name; })) << step << ": plays " << main.m_strCurrentName
                                                                         << ", row " << name;
    EXPECT_TRUE(WaitFor([&] { return int(LockedKHz(frontEnd)) == main.m_nCurFrequency; })) << step;
    const QImage before = VideoPicture();
    EXPECT_TRUE(WaitFor([&] { return HasPicture(VideoPicture()) && VideoPicture() != before; })) << step;
}

}  // namespace

TEST(DualBoardSystems, AnEmptySatelliteListShowsNoTerrestrialPicture)
{
    ScopedBoardFlags boardFlags;
    StartInDvb("dual");
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        ASSERT_TRUE(ShowsMovingPicture(kFirstTv));
        ClickPanel(main, panel::Row::DVBS);
        ASSERT_TRUE(WaitFor([&] { return SystemRuns(main, DVB_Satellite); }));
        EXPECT_EQ(main.m_ChannelList.GetItemCount(), 0);
        EXPECT_EQ(main.m_strCurrentName, "");
        EXPECT_FALSE(HasPicture(VideoPicture())) << "DVB-S shows " << DemoServiceShown(VideoPicture());
    });
}

TEST(DualBoardSystems, EachSwitchPlaysTheChannelOfItsSystemWithItsRowSelected)
{
    ScopedBoardFlags boardFlags;
    PrepareProgram();
    UseMachine("dual");
    // The board's own first-start lists and dish settings, as its installation seeds them.
    ASSERT_TRUE(platform::install::RunInstallerStep(true, "dual").ok);
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        ExpectThePlayingRowIsSelected(main, "dvbt", "first start");

        ClickPanel(main, panel::Row::DVBS);
        ASSERT_TRUE(WaitFor([&] { return SystemRuns(main, DVB_Satellite); }));
        ExpectThePlayingRowIsSelected(main, "dvbs", "DVB-T to DVB-S");
        ASSERT_GE(main.m_ChannelList.GetItemCount(), 2);
        ClickRow(main, 1);
        const std::string satelliteChannel = main.m_ChannelList.GetItemText(1, 0);
        ASSERT_TRUE(WaitFor([&] { return main.m_strCurrentName == satelliteChannel; }));

        ClickPanel(main, panel::Row::DVBT);
        ASSERT_TRUE(WaitFor([&] { return SystemRuns(main, DVB_Terrestrial); }));
        ExpectThePlayingRowIsSelected(main, "dvbt", "DVB-S to DVB-T");
        EXPECT_EQ(main.m_strCurrentName, kFirstTv);

        ClickPanel(main, panel::Row::DVBS);
        ASSERT_TRUE(WaitFor([&] { return SystemRuns(main, DVB_Satellite); }));
        ExpectThePlayingRowIsSelected(main, "dvbs", "DVB-T to DVB-S again");
        EXPECT_EQ(main.m_strCurrentName, satelliteChannel);
    });
}

// ---- A channel without pictures --------------------------------------------------------------------

namespace {

// A PID that none of the demo transponders carries.
constexpr int kSilentVideoPid = 0x1FF0;

struct SilentChannel {
    const char* name;
    const char* after;  // the channel with pictures it is chosen after
    const char* like;   // the demo service whose tuning and sound it takes; null: a demo radio service
};

void PrintTo(const SilentChannel& c, std::ostream* out)
{
    *out << c.name;
}

class ChannelWithoutPictures : public ::testing::TestWithParam<SilentChannel> {
protected:
    ScopedBoardFlags boardFlags_;
};

}  // namespace

TEST_P(ChannelWithoutPictures, ShowsNoPictureOfTheChannelBefore)
{
    const SilentChannel& c = GetParam();
    PrepareProgram();
    UseMachine("demo");
    auto channels = DemoChannels();
    for (const auto& record : DemoChannels()) {
        if (!c.like || record.ServiceName() != c.like)
            continue;
        DVBChannelRecord silent = record;
        silent.SetServiceName(c.name);
        silent.videoPid = kSilentVideoPid;
        channels.push_back(silent);
    }
    WriteDefaultList(channels);
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        auto rowOf = [&](const std::string& name) {
            for (int row = 0; row < main.m_ChannelList.GetItemCount(); ++row)
                if (main.m_ChannelList.GetItemText(row, 0) == name)
                    return row;
            return -1;
        };
        ClickRow(main, rowOf(c.after));
        ASSERT_TRUE(WaitFor([&] { return main.m_strCurrentName == c.after; }));
        ASSERT_TRUE(ShowsMovingPicture(c.after));
        if (c.like) {
            ClickRow(main, rowOf(c.name));
        } else {
            // The radio category plays its first service.
            constexpr int kRadioEntry = 2;
            main.m_CategoryCombo.SetCurSel(kRadioEntry);
            main.OnSelchangeCategory();
        }
        ASSERT_TRUE(WaitFor([&] { return main.m_strCurrentName == c.name; }));
        EXPECT_FALSE(HasPicture(VideoPicture())) << c.name << " shows the picture of " << DemoServiceShown(VideoPicture());
        // Nor later: pictures of the channel before that were still on their way when it
        // changed do not come through (the signal monitor's first reading after the change
        // comes a few seconds later).
        ASSERT_TRUE(WaitFor([&] { return main.m_nSignalReadings > 0; }));
        EXPECT_FALSE(HasPicture(VideoPicture())) << "later: " << DemoServiceShown(VideoPicture());
        // A change of the window's layout does not bring the old picture back.
        main.SendMessage(WM_TV_VIDEO_RELAYOUT, 0, 0);
        main.m_pPhilipsDVB->ShowVideoWindow(true);
        EXPECT_FALSE(HasPicture(VideoPicture())) << "after a relayout: " << DemoServiceShown(VideoPicture());
        // The next channel with pictures shows its own.
        main.m_CategoryCombo.SetCurSel(0);
        main.OnSelchangeCategory();
        ClickRow(main, rowOf("Pravix Kids"));
        EXPECT_TRUE(ShowsMovingPicture("Pravix Kids")) << DemoServiceShown(VideoPicture());
    });
}

// On the transponder of the channel before (only the PIDs change), on another one (a retune),
// and a radio service of the list.
INSTANTIATE_TEST_SUITE_P(Demo, ChannelWithoutPictures,
                         ::testing::Values(SilentChannel{"Silent One", "Pravix Two", "Pravix One"},
                                           SilentChannel{"Silent Sport", "Pravix One", "Pravix Sport"},
                                           SilentChannel{"Pravix Radio", "Pravix Two", nullptr}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });
