// The scan launcher of the main window: the Tool menu's Scan command opens the scan dialog of
// the main window's DVB system, the command gate is closed while it is open, and afterwards the
// signal monitor runs again, the list keeps the user's category and the picture follows the
// channel the list shows as current.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace scantest;

constexpr int kGraphTimeoutMs = 60000;
constexpr int kScanTimeoutMs = 300000;

// Opens the scan dialog with the Scan command and runs `body` in it once it is on screen.
void WithScanDialog(CTVApplicationDlg& main, const std::function<void(CScanTransponderDlg&)>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [&main, body, poll] {
        CWnd* popup = main.GetLastActivePopup();
        auto* scan = popup && popup != &main ? dynamic_cast<CScanTransponderDlg*>(popup) : nullptr;
        if (!scan || !scan->IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        body(*scan);
    });
    poll->start();
    main.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SCAN, 0), 0);
}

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
        const int category = main.m_CategoryCombo.GetCurSel();
        WithScanDialog(main, [&](CScanTransponderDlg& scan) {
            sawDialog = true;
            gateClosed = main.m_bScanOpen;
            dialogSystem = scan.m_nSystem;
            Press(scan, IDCANCEL);
        });
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(gateClosed) << "commands are ignored while the scan dialog is open";
        EXPECT_EQ(dialogSystem, DVB_Terrestrial);
        EXPECT_FALSE(main.m_bScanOpen);
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), category);
        EXPECT_GT(main.m_ChannelList.GetItemCount(), 0);
    });
}

// The user watches a TV service of the second transponder, scans (the scan ends tuned to the
// last service it found, a radio service of the third transponder) and presses OK: the list
// stays on the user's TV category with the user's channel selected, and that channel plays
// with its own, moving picture.
TEST(ScanLauncherEndToEnd, AfterOkTheListKeepsItsCategoryAndThePictureFollowsTheCurrentChannel)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("demo");
    mainwindowtest::WriteDefaultList(mainwindowtest::DemoChannels());
    CTVApplicationDlg main;
    mainwindowtest::RunMainWindow(main, [&] {
        ASSERT_TRUE(mainwindowtest::WaitUntilPlaying(main, "Pravix One"));
        mainwindowtest::ClickRow(main, 2);
        ASSERT_TRUE(mainwindowtest::WaitUntilPlaying(main, "Pravix Sport"));
        ASSERT_TRUE(mainwindowtest::ShowsMovingPicture("Pravix Sport"));
        ASSERT_EQ(main.m_CategoryCombo.GetCurSel(), 0);

        std::string lastScanned;
        WithScanDialog(main, [&](CScanTransponderDlg& scan) {
            ASSERT_TRUE(ScanAndWait(scan, kScanTimeoutMs));
            lastScanned = scan.m_ChannelArray.back().ServiceName();
            Press(scan, IDOK);
        });
        ASSERT_EQ(lastScanned, "Pravix Jazz") << "the scan ends on a radio service";
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 0) << "the list keeps the user's category";
        EXPECT_EQ(main.m_nCategory, 0);
        const auto rows = Column(main.m_ChannelList, 0);
        EXPECT_EQ(rows, (std::vector<std::string>{"Pravix One", "Pravix Two", "Pravix Sport", "Pravix News", "Pravix Kids"}));
        ASSERT_EQ(mainwindowtest::SelectedRow(main), 2);
        EXPECT_TRUE(mainwindowtest::WaitUntilPlaying(main, "Pravix Sport"));
        EXPECT_EQ(main.m_nCurFrequency, 522000);
        EXPECT_TRUE(mainwindowtest::ShowsMovingPicture("Pravix Sport"))
            << "shows \"" << mainwindowtest::DemoServiceShown(mainwindowtest::VideoPicture()) << "\"";

        // A channel the scan dialog's list played stays current when the category lists it.
        WithScanDialog(main, [&](CScanTransponderDlg& scan) {
            const auto names = Column(scan.m_ChannelList, 0);
            const auto kids = std::find(names.begin(), names.end(), "Pravix Kids");
            ASSERT_NE(kids, names.end());
            ClickCell(scan.m_ChannelList, static_cast<int>(kids - names.begin()), 0);
            Pump([&] { return main.m_strCurrentName == "Pravix Kids"; });
            Press(scan, IDOK);
        });
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 0);
        EXPECT_EQ(mainwindowtest::SelectedRow(main), 4);
        EXPECT_TRUE(mainwindowtest::WaitUntilPlaying(main, "Pravix Kids"));
        EXPECT_TRUE(mainwindowtest::ShowsMovingPicture("Pravix Kids"));
    });
}

}  // namespace
