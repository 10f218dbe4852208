// The scan launcher of the main window: the Tool menu's Scan command opens the scan dialog of
// the main window's DVB system, the command gate is closed while it is open, and afterwards the
// signal monitor runs again and the category of the current channel is selected.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QTimer>

namespace {

using namespace scantest;

constexpr int kGraphTimeoutMs = 60000;

TEST(ScanLauncherEndToEnd, TheScanCommandOpensTheDialogOfTheBoardsSystemAndRestoresTheMainWindow)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("demo");
    CTVApplicationDlg main;
    mainwindowtest::RunMainWindow(main, [&] {
        ASSERT_TRUE(mainwindowtest::WaitFor(
            [&] { return main.m_pPhilipsDVB && main.m_pPhilipsDVB->IsGraphBuilt() && !main.m_bUiBusy; }, kGraphTimeoutMs));
        bool sawDialog = false;
        bool gateClosed = false;
        DVBSystemType dialogSystem = DVB_Cable;
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            CWnd* popup = main.GetLastActivePopup();
            auto* scan = popup && popup != &main ? dynamic_cast<CScanTransponderDlg*>(popup) : nullptr;
            if (!scan || !scan->IsWindowVisible())
                return;
            poll->stop();
            poll->deleteLater();
            sawDialog = true;
            gateClosed = main.m_bScanOpen;
            dialogSystem = scan->m_nSystem;
            Press(*scan, IDCANCEL);
        });
        poll->start();
        main.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SCAN, 0), 0);
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(gateClosed) << "commands are ignored while the scan dialog is open";
        EXPECT_EQ(dialogSystem, DVB_Terrestrial);
        EXPECT_FALSE(main.m_bScanOpen);
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), main.CategoryOfCurrentChannel());
        EXPECT_EQ(main.m_nCategory, main.CategoryOfCurrentChannel());
        EXPECT_GT(main.m_ChannelList.GetItemCount(), 0);
    });
}

}  // namespace
