// The main menu (its items, texts and greyed commands by state, on the window's menu bar) and
// the scan launcher, which opens the scan dialog of the current source.
#include "app/scan/ScanTVDlg.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/SettingSheetTestKit.h"

#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace sheettest;

// Gives each case a main window that exists but whose start-up has been cut short, with its state
// set by hand. The cases then call BuildMenu or OnScan directly and look at the result, so no
// channel has to be playing. The rig owns the dialog and a capture whose log records the calls
// made to it.
class MainMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::PrepareProgram();
        // The demo board's main window without its engines or start-up sequence.
        mainwindowtest::UseMachine("demo");
        // The rig is made after the board profile is loaded, so the dialog inside it is
        // constructed with the demo board already chosen.
        rig_ = std::make_unique<CaptureRig>();
        // Set before Create so that the flag is already up while the window initialises; the
        // start-up timer is then stopped before Drain can let it fire.
        g_bDeferredStart = 1;
        ASSERT_TRUE(main().Create(kMainDialogTemplate, nullptr));
        main().StopTimer(TIMER_STARTUP);
        // The window is told that its engines have started and that it is idle, the state the menu
        // and scan commands expect after a real start.
        main().m_bEnginesStarted = true;
        main().m_bUiBusy = false;
        // Messages left over from creation are handled now, and the scripts are reset last, so a
        // case begins with neither.
        Drain();
        script::ResetScripts();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no window. The window goes
        // before the rig, which owns the dialog object.
        if (main().m_hWnd)
            main().DestroyWindow();
        rig_.reset();
    }
    CTVApplicationDlg& main() { return rig_->main; }

    std::string MenuText(CMenu& menu, int position)
    {
        std::string text;
        menu.GetMenuString(UINT(position), text, MF_BYPOSITION);
        return text;
    }
    // Either bit counts, so the tests do not depend on which of the two the menu code uses to turn
    // an item off.
    bool Greyed(CMenu& menu, int position)
    {
        return (menu.GetMenuState(UINT(position), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) != 0;
    }

    std::unique_ptr<CaptureRig> rig_;
};

TEST_F(MainMenu, ItemsAndTextsOnTheMenuBar)
{
    main().BuildMenu();
    CMenu* menu = main().GetMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetMenuItemCount(), 3);
    EXPECT_EQ(MenuText(*menu, 0), "&View");
    EXPECT_EQ(MenuText(*menu, 1), "&Tool");
    EXPECT_EQ(MenuText(*menu, 2), "&About");
    // About is a plain command on the bar with an ID of its own, while the two items before it
    // open submenus.
    EXPECT_EQ(menu->GetMenuItemID(2), ID_APP_ABOUT_MENU);
    CMenu* view = menu->GetSubMenu(0);
    CMenu* tool = menu->GetSubMenu(1);
    ASSERT_TRUE(view && tool);
    EXPECT_EQ(MenuText(*view, 0), "&Full Screen");
    EXPECT_EQ(view->GetMenuItemID(0), ID_FULL_SCREEN);
    EXPECT_EQ(MenuText(*tool, 0), "&Scan");
    EXPECT_EQ(tool->GetMenuItemID(0), ID_SCAN);
    EXPECT_EQ(MenuText(*tool, 1), "&Setting");
    EXPECT_EQ(tool->GetMenuItemID(1), ID_SETTING);

    // The window's bar shows the three top items; building again does not add to it.
    main().BuildMenu();
    // The Qt menu bar belongs to the top-level window, not to the dialog's own widget, so the
    // search starts there.
    auto* bar = main().GetWidget()->window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList shown;
    // Hidden actions are passed over: the check is about what a user sees on the bar.
    for (QAction* action : bar->actions())
        if (action->isVisible())
            shown << action->text();
    EXPECT_EQ(shown, (QStringList{"&View", "&Tool", "&About"}));

    // The Setting item opens the settings sheet.
    g_nSource = SOURCE_DVB;
    main().m_bAnalogTableLoaded = true;
    bool opened = false;
    // The sheet is modal, so SendMessage below does not return until it closes. The callback has
    // to be arranged first, and its Cancel is what lets the test go on.
    WhenSettingSheetShown(main(), [&](CPropertySheet& sheet) {
        opened = true;
        sheet.PressButton(PSBTN_CANCEL);
    });
    main().SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ID_SETTING), 0), 0);
    EXPECT_TRUE(opened);
}

// The table shows two different rules. Recording, time shift and a busy window grey both items; a
// second picture, or a source with nothing to scan, greys Scan and leaves Setting available.
TEST_F(MainMenu, ToolItemsGreyedByState)
{
    struct Case {
        const char* what;
        bool recording, timeShift, busy, pip;
        int source;
        bool scanGreyed, settingGreyed;
    };
    const Case cases[] = {
        {"DVB, idle", false, false, false, false, SOURCE_DVB, false, false},
        {"analog TV, idle", false, false, false, false, SOURCE_ANALOG_TV, false, false},
        {"FM, idle", false, false, false, false, SOURCE_FM, false, false},
        {"recording", true, false, false, false, SOURCE_DVB, true, true},
        {"time shift", false, true, false, false, SOURCE_DVB, true, true},
        {"busy", false, false, true, false, SOURCE_DVB, true, true},
        {"second picture", false, false, false, true, SOURCE_DVB, true, false},
        {"composite", false, false, false, false, SOURCE_COMPOSITE, true, false},
        {"S-Video", false, false, false, false, SOURCE_SVIDEO, true, false},
        {"file", false, false, false, false, SOURCE_FILE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All five inputs are written for each row, so nothing carries over from the row before.
        g_bRecording = c.recording;
        g_bTimeShift = c.timeShift;
        main().m_bUiBusy = c.busy;
        g_bPipOn = c.pip;
        g_nSource = c.source;
        main().BuildMenu();
        // The submenu is fetched again after each build, so no pointer from an earlier build is
        // used.
        CMenu* tool = main().GetMenu()->GetSubMenu(1);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(Greyed(*tool, 0), c.scanGreyed);
        EXPECT_EQ(Greyed(*tool, 1), c.settingGreyed);
        EXPECT_FALSE(Greyed(*main().GetMenu(), 2)) << "About is always offered";
    }
    // These globals outlive the fixture and would reach the next case if left set.
    g_bRecording = g_bTimeShift = false;
    g_bPipOn = 0;
    main().m_bUiBusy = false;

    // In full screen the menu stays as it was.
    g_nSource = SOURCE_DVB;
    // This first build gives an idle DVB menu with Scan enabled. Recording would grey it in a
    // window, as the table shows, so finding it still enabled after the full-screen build proves
    // that the menu was left alone.
    main().BuildMenu();
    g_bFullScreen = 1;
    g_bRecording = true;
    main().BuildMenu();
    EXPECT_FALSE(Greyed(*main().GetMenu()->GetSubMenu(1), 0));
    g_bFullScreen = 0;
    g_bRecording = false;
}

// ---- The scan launcher ----

TEST_F(MainMenu, ScanOpensTheDialogOfTheCurrentSource)
{
    struct Case {
        const char* what;
        int source;
        const char* dialog;  // the dialog that opens, null for none
    };
    const Case cases[] = {
        {"DVB", SOURCE_DVB, "transponder"},
        {"analog TV", SOURCE_ANALOG_TV, "analog"},
        {"composite", SOURCE_COMPOSITE, nullptr},
        {"S-Video", SOURCE_SVIDEO, nullptr},
        {"file", SOURCE_FILE, nullptr},
    };
    // Whatever dialog comes up over the main window is noted and cancelled.
    std::string opened;
    bool scanOpenWhileUp = false;
    // OnScan blocks while its dialog is up, so the dialog is found and cancelled from a timer that
    // fires inside the modal loop.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CWnd* popup = main().GetLastActivePopup();
        auto* dialog = dynamic_cast<CDialog*>(popup);
        // GetLastActivePopup gives the main window itself when nothing is over it. A name already
        // noted means this scan's dialog has been dealt with.
        if (!dialog || popup == &main() || !dialog->IsWindowVisible() || !opened.empty())
            return;
        if (dynamic_cast<CScanTransponderDlg*>(popup))
            opened = "transponder";
        else if (dynamic_cast<CScanTVDlg*>(popup))
            opened = "analog";
        else
            opened = "other";
        // Read while the dialog is up, because the flag is down again by the time OnScan returns.
        scanOpenWhileUp = main().m_bScanOpen;
        dialog->EndDialog(IDCANCEL);
    });
    poll.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_nSource = c.source;
        g_bAnalogTvOn = c.source == SOURCE_ANALOG_TV;
        // Known starting points: muted, signal monitor stopped, log empty. A running timer or a
        // volume call seen afterwards must then come from this OnScan.
        main().m_bMute = true;
        main().StopTimer(TIMER_SIGNAL_MONITOR);
        rig_->capture->log.Clear();
        opened.clear();
        scanOpenWhileUp = false;
        main().OnScan();
        EXPECT_EQ(opened, c.dialog ? c.dialog : "");
        EXPECT_EQ(scanOpenWhileUp, c.dialog != nullptr) << "the command gate sees the scan";
        EXPECT_FALSE(main().m_bScanOpen);
        // DVB: the signal monitor runs again afterwards.
        EXPECT_EQ(main().IsTimerArmed(TIMER_SIGNAL_MONITOR), c.source == SOURCE_DVB);
        // Analog TV: the capture plays at the window's volume again (silent while muted).
        if (c.source == SOURCE_ANALOG_TV) {
            // DirectShow volume is in hundredths of a decibel and -10000 is silence. The last call
            // is the one that counts, as it sets what is heard after the scan.
            EXPECT_EQ(rig_->capture->log.Matching("put_Volume").back(), "put_Volume -10000");
        }
    }
}

// With analog teletext on, the teletext graph keeps the video window: after the analog scan the
// capture's picture goes back to the POP window, not to the video window.
TEST_F(MainMenu, AfterTheAnalogScanWithTeletextThePictureGoesBackToThePopWindow)
{
    g_nSource = SOURCE_ANALOG_TV;
    g_bAnalogTvOn = 1;
    // Without a real POP window the comparison below could match one null handle with another.
    ASSERT_TRUE(main().m_pPopWindow && main().m_pPopWindow->m_hWnd);
    for (const bool teletext : {true, false}) {
        SCOPED_TRACE(teletext ? "teletext on" : "teletext off");
        g_bTeleCCOn = teletext;
        // The owner is cleared before each scan, so a match with the POP window can only come from
        // what OnScan does afterwards.
        main().m_pAnalogCapture->SetOwnerWnd(nullptr);
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = dynamic_cast<CScanTVDlg*>(main().GetLastActivePopup()); dialog && dialog->IsWindowVisible())
                dialog->EndDialog(IDCANCEL);
        });
        poll.start();
        main().OnScan();
        poll.stop();
        // One comparison checks both ways: the POP window must own the picture with teletext on
        // and must not with it off.
        EXPECT_EQ(main().m_pAnalogCapture->m_hOwnerWnd == main().m_pPopWindow->m_hWnd, teletext);
    }
    g_bTeleCCOn = false;
}

}  // namespace
