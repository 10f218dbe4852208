// The scheduled start on the USB TV box with its analog teletext on: the teletext goes off as
// the teletext switch turns it off, its graph released and the picture given back. A program of
// its own: the capture server stays in the box's mode for the rest of the process once a box's
// preview has started.
#include "app/scan/ScheduleList.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/ComServer.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

class ScheduledTeletext : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("usbbox");
        WriteDefaultList(DemoChannels());
    }
    void TearDown() override
    {
        g_ScheduleList.RemoveAll();
        g_nSource = savedSource_;
        g_bTeleCCOn = false;
    }
    int savedSource_ = g_nSource;
};

}  // namespace

// The teletext graph and its object go, so switching teletext on again later leaves none behind.
TEST_F(ScheduledTeletext, TheStartSwitchesTheTvBoxsTeletextOffAsTheSwitchDoes)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        auto analog = machine::Machine::Instance().Analog();
        analog->SetStandard(machine::AnalogTvStandard::B);
        analog->SetTuning(machine::AnalogMode::Tv, 175250000);
        const auto graphsBefore = com::RunningObjectTable::Instance().Names().size();
        dialog.m_bDvbOn = false;
        g_nSource = SOURCE_ANALOG_TV;
        ComPtr<ICapture> preview;
        ASSERT_EQ(preview.CoCreateInstance(CLSID_Capture, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(preview->put_TVFormat(AnalogVideo_PAL_B), S_OK);
        ASSERT_EQ(preview->StartPreview(ComBstr("ULi M9205 TV Box").Get(), dialog.m_pVideoWindow->m_hWnd,
                                        ComBstr("ULI M9207 ").Get()),
                  S_OK);
        dialog.ToggleTeletext();
        ASSERT_NE(dialog.m_pTeleCCGraph, nullptr);
        ASSERT_TRUE(g_bTeleCCOn);

        // An entry of a source kind the board does not have: the start stops after its first
        // step, which closes what stands in the way of a recording.
        ScheduleRecord entry;
        entry.sourceType = 7;
        entry.SetFileName("teletext");
        g_ScheduleList.RemoveAll();
        g_ScheduleList.Add(entry);
        dialog.StartSchedule(0);
        EXPECT_FALSE(g_bTeleCCOn);
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_EQ(com::RunningObjectTable::Instance().Names().size(), graphsBefore);

        dialog.ToggleTeletext();
        EXPECT_NE(dialog.m_pTeleCCGraph, nullptr);
        dialog.ToggleTeletext();
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_EQ(com::RunningObjectTable::Instance().Names().size(), graphsBefore);
        g_nSource = SOURCE_DVB;
        dialog.m_bDvbOn = true;
        preview->StopPreview();
    });
}
