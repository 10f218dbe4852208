// The columns of the report lists of the programme guide and of the schedule page: each as
// wide as it was given, or wider where its heading or its widest fixed text would not fit with
// 14 pixels to spare (the window layer's font may be wider than the one the widths were chosen
// for), and never wider than that needs.
#include "app/scan/EPGDlg.h"
#include "app/scan/ListColumns.h"
#include "app/scan/ScheduleDlg.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scantest;

constexpr int kTextRoom = 14;

struct ColumnCase {
    std::string heading;
    int width;
    const char* widest;
};

// The column's text is not cut and keeps its room; the column keeps its given width and grows
// no further than its text needs.
void ExpectFitted(CListCtrl& list, const std::vector<ColumnCase>& columns)
{
    for (std::size_t c = 0; c < columns.size(); ++c) {
        SCOPED_TRACE("column " + std::to_string(c) + " \"" + columns[c].heading + "\"");
        const int width = list.GetColumnWidth(int(c));
        const int text = std::max(list.GetStringWidth(columns[c].heading.c_str()), list.GetStringWidth(columns[c].widest));
        EXPECT_GE(width, columns[c].width);
        EXPECT_GE(width, text + kTextRoom);
        EXPECT_LE(width, std::max(columns[c].width, text + kTextRoom));
    }
}

TEST(ListColumns, ColumnKeepsItsWidthOrGrowsToItsText)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "Owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 700, 400}, nullptr, 0));
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{10, 10, 690, 390}, &owner, 1));
    const std::vector<ColumnCase> columns = {
        {"Name", 140, ""},                       // room enough: kept
        {"Start Time", 5, "00:00:00"},           // the heading is the wider text
        {"Date", 5, "0000/00/00"},               // the fixed text is the wider one
        {"Record Time", 8, "0000/00/00-00:00:00"},
        {"", 0, ""},                             // nothing to show: only the room
    };
    for (std::size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(InsertFittedColumn(list, int(c), columns[c].heading.c_str(), columns[c].width, columns[c].widest), int(c));
    ExpectFitted(list, columns);
    EXPECT_EQ(list.GetColumnWidth(0), 140);
    EXPECT_GT(list.GetColumnWidth(2), list.GetStringWidth("0000/00/00"));
    EXPECT_GT(list.GetColumnWidth(3), list.GetColumnWidth(2)) << "the longer text, the wider column";
    EXPECT_EQ(list.GetColumnWidth(4), kTextRoom);
    owner.DestroyWindow();
}

TEST(ListColumns, GuideEventListFitsItsDatesAndTimes)
{
    CEPGDlg dialog(nullptr);
    RunModal(dialog, [&] {
        ExpectFitted(dialog.m_EventList,
                     {{"Date", 80, "0000/00/00"}, {"Start Time", 60, "00:00:00"}, {"Duration", 60, "00:00:00"}, {"Name", 140, ""}});
        Press(dialog, IDCANCEL);
    });
}

TEST(ListColumns, SchedulePageTableFitsItsStatusAndRecordTime)
{
    const bool powerBoard = g_bRemotePowerBoard;
    g_bRemotePowerBoard = false;
    g_ScheduleList.RemoveAll();
    g_EditScheduleList.RemoveAll();
    ASSERT_EQ(g_ScheduleList.Save(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);

    CPropertySheet sheet("Setting");
    CScheduleDlg page;
    sheet.AddPage(&page);
    bool checked = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        if (!page.m_hWnd || !page.IsWindowVisible())
            return;
        timer->stop();
        timer->deleteLater();
        ExpectFitted(page.m_ScheduleList, {{PanelText("IDC_STATUS", "Status"), 40, "Cancel"},
                                           {PanelText("IDC_CHANNEL_NAME", "Program Name"), 100, ""},
                                           {PanelText("IDC_RECORD_TIME", "Record Time"), 120, "0000/00/00-00:00:00"},
                                           {PanelText("IDC_STATIC_FILENAME", "File Name"), 70, ""},
                                           {PanelText("IDC_STATIC_DURATION", "Duration"), 120, ""}});
        checked = true;
        sheet.PressButton(PSBTN_CANCEL);
    });
    timer->start();
    sheet.DoModal();
    EXPECT_TRUE(checked);
    g_bRemotePowerBoard = powerBoard;
}

}  // namespace
