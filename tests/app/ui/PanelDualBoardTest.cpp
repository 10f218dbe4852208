// The dual-DVB board's two DVB rows of the panel: each one's list, and a DVB graph built for its
// system.
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <gtest/gtest.h>

#include <optional>

using namespace mainwindowtest;

namespace {

const char* const kFirstChannel = "Pravix One";

void Click(CWnd& window, POINT at)
{
    window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(at.x), WORD(at.y)));
    window.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(WORD(at.x), WORD(at.y)));
}

POINT RowPoint(CTVApplicationDlg& dialog, panel::Row row)
{
    const int top = panel::RowTop(dialog.PanelStateNow().board, row);
    EXPECT_GE(top, 0);
    return POINT{panel::kColumnButtonX + 20, top + 12};
}

// The system of the DVB graph once it is built.
std::optional<DVBSystemType> GraphSystem(CTVApplicationDlg& dialog)
{
    if (!dialog.m_pPhilipsDVB || !dialog.m_pPhilipsDVB->IsGraphBuilt() || !CPhilipsDVB::m_pFilterGraph)
        return std::nullopt;
    return CPhilipsDVB::m_pFilterGraph->GetSystem();
}

}  // namespace

TEST(PanelDualBoard, TheDvbRowsChangeTheDvbSystem)
{
    PrepareProgram();
    UseMachine("dual");
    WriteDefaultList(DemoChannels());
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        ASSERT_EQ(dialog.m_nDvbSystem, DVB_Terrestrial);
        EXPECT_EQ(panel::RowLook(dialog.PanelStateNow(), panel::Row::DVBT), panel::Look::Active);
        // DVB-S: the satellite list, and a DVB graph built for satellite reception.
        Click(dialog, RowPoint(dialog, panel::Row::DVBS));
        EXPECT_EQ(dialog.m_nDvbSystem, DVB_Satellite);
        EXPECT_TRUE(dialog.m_bDvbSatellite);
        ASSERT_TRUE(WaitFor([&] { return GraphSystem(dialog) == DVB_Satellite; }));
        EXPECT_EQ(panel::RowLook(dialog.PanelStateNow(), panel::Row::DVBS), panel::Look::Active);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        // DVB-T again: the terrestrial graph plays the list's channel.
        Click(dialog, RowPoint(dialog, panel::Row::DVBT));
        ASSERT_TRUE(WaitFor([&] { return GraphSystem(dialog) == DVB_Terrestrial; }));
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        EXPECT_EQ(panel::RowLook(dialog.PanelStateNow(), panel::Row::DVBT), panel::Look::Active);
    });
}
