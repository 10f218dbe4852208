// What the FM scan dialog hands back to the main window: the frequency it left the card on.
// A frequency typed and set (and added as a station) in the dialog is, after OK, the window's
// frequency: the panel shows it, its station row is selected and the card plays it.
#include "app/analog/FMScanDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

constexpr unsigned kTypedHz = 88'600'000;
// The coarsest step a board's FM tuner tunes in.
constexpr double kTunerStepHz = 62'500;

// The user's steps in the FM scan dialog the menu command opens: the frequency typed into
// the edit box, Set, Add, Save, OK.
void TypeSetAddSaveOk(CTVApplicationDlg& main)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        const HWND hwnd = platform::ui::FindWindow(nullptr, "Scan new Frequency...");
        auto* scan = static_cast<CFMChannelScanDlg*>(CWnd::FromHandlePermanent(hwnd));
        if (!scan || !scan->IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        scan->SetDlgItemText(IDC_FM_FREQUENCY_EDIT, std::to_string(kTypedHz).c_str());
        for (const int button : {int(IDC_FM_SET_BUTTON), int(IDC_FM_ADD_BUTTON), int(IDC_FM_SAVE_BUTTON), int(IDOK)})
            scan->SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
    poll->start();
    main.SendMessage(WM_COMMAND, ID_SCAN, 0);
}

class FmHandBack : public ::testing::TestWithParam<const char*> {
protected:
    ScopedBoardFlags boardFlags_;
};

}  // namespace

TEST_P(FmHandBack, TheFrequencySetInTheDialogIsTheWindowsAfterOk)
{
    PrepareProgram();
    UseMachine(GetParam());
    WriteDefaultList(DemoChannels());
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv));
        g_nSource = SOURCE_FM;
        main.SwitchSource(SOURCE_FM);
        ASSERT_TRUE(main.m_bFmMode);
        TypeSetAddSaveOk(main);
        EXPECT_EQ(main.m_nFmFrequency, int(kTypedHz));
        EXPECT_EQ(main.PanelStateNow().fmFrequency, int(kTypedHz)) << "the panel's \"Frequency:\"";
        const int row = SelectedRow(main);
        ASSERT_GE(row, 0);
        EXPECT_EQ(main.m_ChannelList.GetItemText(row, 0), "New Channel");
        ASSERT_LT(std::size_t(row), main.m_FMChannelArray.size());
        EXPECT_EQ(main.m_FMChannelArray[std::size_t(row)].frequencyHz, kTypedHz);
        // What the card plays, to its tuner's step.
        EXPECT_NEAR(double(machine::Machine::Instance().Analog()->Reading().frequencyHz), double(kTypedHz), kTunerStepHz);
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, FmHandBack, ::testing::Values("usbbox", "demo"));
