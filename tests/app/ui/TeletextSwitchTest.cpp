// The main window's teletext: the teletext command on the demo board with the DVB teletext
// window (it follows channel changes, hides for a service without teletext, closes before the
// DVB scan), the analog viewer started from the installation folder, and typed pages with analog
// teletext on, with the capture server's teletext graph on the USB TV box, whose picture follows
// the video window.
#include "app/dvb/DVBTeletextWnd.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/ComServer.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QTimer>

#include <fstream>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

constexpr int kRowOne = 0;    // Pravix One, teletext 0x301 (474 MHz)
constexpr int kRowTwo = 1;    // Pravix Two, no teletext
constexpr int kRowNews = 3;   // Pravix News, teletext 0x302 (522 MHz)

class TeletextSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
    void TearDown() override { g_bExternalDvbTeletext = true; }
};

// Row 1 of page 100 as the window's decoder saves it.
std::string IndexTitle()
{
    if (!g_pDVBTeletextWnd || !g_pDVBTeletextWnd->PageInterface())
        return {};
    const auto file = pravix::testing::TempDir("page") / "page.Lurano";
    g_pDVBTeletextWnd->PageInterface()->SetPage(0x100);
    if (FAILED(g_pDVBTeletextWnd->PageInterface()->SaveToFile(file.string().c_str())))
        return {};
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 4 && std::getline(in, line); ++i) {
    }
    return line;  // signature, page line, row 0, row 1
}

// An analog teletext graph that remembers the page it was set to.
class FakeTeleCCGraph final : public com::ComObject<FakeTeleCCGraph, ITeleCCGraph> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT BuildTeleCCGraph(BSTR, LONG) override { return S_OK; }
    HRESULT ClearTeleCCGraph() override { return S_OK; }
    HRESULT RunGraph() override { return S_OK; }
    HRESULT SetVideoWindow(HWND) override { return S_OK; }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG right, LONG bottom) override
    {
        position = RECT{left, top, right, bottom};
        return S_OK;
    }
    HRESULT SetHoldPage(LONG) override { return S_OK; }
    HRESULT SetAnswerMode(LONG) override { return S_OK; }
    HRESULT SetCurrentPage(_AM_WST_PAGE2 page) override
    {
        set.push_back(static_cast<int>(page.dwPageNr));
        current = page.dwPageNr;
        return S_OK;
    }
    HRESULT SetDrawBackgroundMode(LONG) override { return S_OK; }
    HRESULT SetRedrawAlways(LONG) override { return S_OK; }
    HRESULT SetBackgroundColor(ULONG) override { return S_OK; }
    HRESULT GetCurrentPage(_AM_WST_PAGE2* page) override
    {
        page->dwPageNr = current;
        return S_OK;
    }
    std::vector<int> set;
    DWORD current = 0x100;
    RECT position{};  // the last SetWindowPosition
};

}  // namespace

TEST_F(TeletextSwitch, TheTeletextWindowFollowsTheChannel)
{
    g_bExternalDvbTeletext = false;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        dialog.ToggleTeletext();
        ASSERT_NE(g_pDVBTeletextWnd, nullptr);
        EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
        EXPECT_TRUE(ShowsMovingPicture("Pravix One"));  // the PIDs were mapped again after the start
        ASSERT_TRUE(WaitFor([] { return IndexTitle().find("Pravix One Teletext") != std::string::npos; }, 30000));

        // Another transponder's service with teletext of its own PID.
        ClickRow(dialog, kRowNews);
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix News", 20000));
        EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
        EXPECT_TRUE(WaitFor([] { return IndexTitle().find("Pravix News Teletext") != std::string::npos; }, 30000))
            << IndexTitle();

        // A service without teletext hides the window; its filters stay.
        ClickRow(dialog, kRowTwo);
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix Two", 20000));
        EXPECT_FALSE(g_pDVBTeletextWnd->IsShown());
        ClickRow(dialog, kRowOne);
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One", 20000));
        EXPECT_FALSE(g_pDVBTeletextWnd->IsShown());  // shown again only by the teletext command
        dialog.ToggleTeletext();
        EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
    });
    EXPECT_EQ(g_pDVBTeletextWnd, nullptr);  // gone with the graph
}

// The DVB scan opens with the DVB teletext closed: the teletext window is hidden before the scan
// dialog comes up.
TEST_F(TeletextSwitch, TheDvbScanClosesTheTeletextFirst)
{
    g_bExternalDvbTeletext = false;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        dialog.ToggleTeletext();
        ASSERT_NE(g_pDVBTeletextWnd, nullptr);
        ASSERT_TRUE(g_pDVBTeletextWnd->IsShown());
        bool scanUp = false;
        bool teletextWithTheScan = true;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* scan = dynamic_cast<CScanTransponderDlg*>(dialog.GetLastActivePopup());
            if (!scan || !scan->IsWindowVisible() || scanUp)
                return;
            scanUp = true;
            teletextWithTheScan = g_pDVBTeletextWnd && g_pDVBTeletextWnd->IsShown();
            scan->EndDialog(IDCANCEL);
        });
        poll.start();
        dialog.OnScan();
        poll.stop();
        EXPECT_TRUE(scanUp);
        EXPECT_FALSE(teletextWithTheScan);
        EXPECT_TRUE(ShowsMovingPicture("Pravix One"));
    });
}

// On the USB TV box the analog teletext graph holds the video window: its picture is placed on
// the video window's client area whenever that changes (here into full screen and back).
TEST_F(TeletextSwitch, OnTheTvBoxTheTeletextPictureFollowsTheVideoWindow)
{
    CTVApplicationDlg dialog;
    ComPtr<FakeTeleCCGraph> graph(new FakeTeleCCGraph);
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        // Analog teletext on analog TV as the teletext command leaves it on the box.
        g_bUsbTvBox = true;
        dialog.m_bDvbOn = false;
        g_nSource = SOURCE_ANALOG_TV;
        g_bTeleCCOn = true;
        graph->AddRef();
        dialog.m_pTeleCCGraph = graph.Get();
        auto onTheVideoWindow = [&] {
            CRect client;
            dialog.m_pVideoWindow->GetClientRect(&client);
            return WaitFor([&] { return CRect(graph->position) == client; });
        };
        dialog.OnFullScreen();
        ASSERT_TRUE(g_bFullScreen);
        EXPECT_TRUE(onTheVideoWindow()) << "in full screen";
        dialog.ExitFullScreen();
        EXPECT_TRUE(onTheVideoWindow()) << "back in the window";
        g_bTeleCCOn = false;
        dialog.ReleaseTeleCCGraph();
        g_nSource = SOURCE_DVB;
        dialog.m_bDvbOn = true;
        g_bUsbTvBox = false;
    });
    EXPECT_EQ(graph->RefCount(), 1);
}

TEST_F(TeletextSwitch, AnalogTeletextStartsTheViewerFromTheInstallationFolder)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        g_nSource = SOURCE_ANALOG_TV;  // as the analog source would have it
        dialog.ToggleTeletext();
        g_nSource = SOURCE_DVB;
        const auto started = platform::StartedProcesses();
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back(), (platform::paths::Home() / "Lurano.exe").string() + " -ANALOG");
        EXPECT_TRUE(WaitFor([] { return platform::ui::FindWindow(nullptr, "Pagewise (Analog)") != nullptr; }, 20000));
        EXPECT_FALSE(g_bTeleCCOn);
    });
}

TEST_F(TeletextSwitch, TypedPagesGoToTheAnalogTeletextGraph)
{
    CTVApplicationDlg dialog;
    ComPtr<FakeTeleCCGraph> graph(new FakeTeleCCGraph);
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        // Analog teletext on the analog source, as the teletext command leaves it on the TV box.
        dialog.m_bDvbOn = false;
        g_bTeleCCOn = true;
        graph->AddRef();
        dialog.m_pTeleCCGraph = graph.Get();
        for (int code : {TVCMD_DIGIT_1, TVCMD_DIGIT_0, TVCMD_DIGIT_4})
            Command(dialog, code);
        EXPECT_EQ(graph->set, std::vector<int>{0x104});
        EXPECT_EQ(dialog.m_nTypedNumber, 104);
        // Two digits are no page: the page is only read back, after the entry's time.
        graph->current = 0x150;
        Command(dialog, TVCMD_DIGIT_5);
        ASSERT_TRUE(WaitFor([&] { return dialog.m_nTypedNumber == 150; }, 10000));
        EXPECT_EQ(graph->set.size(), 1u);
        dialog.m_bDvbOn = true;
        g_bTeleCCOn = false;
        dialog.ReleaseTeleCCGraph();
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);
    });
    EXPECT_EQ(graph->RefCount(), 1);
}

// On the USB TV box the teletext command builds the capture server's teletext graph beside
// the box's preview; typed pages reach its codec and are read back; switched off the object
// and its graph go, however often it is switched.
TEST_F(TeletextSwitch, AnalogTeletextOnTheTvBoxThroughTheTeletextGraph)
{
    UseMachine("usbbox");
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << pravix::testing::DebugLogText();
        ASSERT_TRUE(g_bUsbTvBox);
        // The analog source as it stands on the box: its preview runs on a PAL channel with teletext.
        auto analog = machine::Machine::Instance().Analog();
        analog->SetStandard(machine::AnalogTvStandard::B);
        analog->SetTuning(machine::AnalogMode::Tv, 175250000);
        const auto graphsBefore = com::RunningObjectTable::Instance().Names().size();
        dialog.m_bDvbOn = false;
        g_nSource = SOURCE_ANALOG_TV;

        // The teletext graph is the box's by the device's name, before the box's preview too.
        dialog.ToggleTeletext();
        EXPECT_NE(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_TRUE(g_bTeleCCOn);
        dialog.ToggleTeletext();
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);

        ComPtr<ICapture> preview;
        ASSERT_EQ(preview.CoCreateInstance(CLSID_Capture, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(preview->put_TVFormat(AnalogVideo_PAL_B), S_OK);
        ASSERT_EQ(preview->StartPreview(ComBstr("ULi M9205 TV Box").Get(), dialog.m_pVideoWindow->m_hWnd,
                                        ComBstr("ULI M9207 ").Get()),
                  S_OK);

        dialog.ToggleTeletext();
        ASSERT_NE(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_TRUE(g_bTeleCCOn);
        EXPECT_EQ(com::RunningObjectTable::Instance().Names().size(), graphsBefore + 1);
        for (int code : {TVCMD_DIGIT_1, TVCMD_DIGIT_0, TVCMD_DIGIT_1})
            Command(dialog, code);
        EXPECT_EQ(dialog.m_nTypedNumber, 101);
        _AM_WST_PAGE2 page;
        ASSERT_EQ(dialog.m_pTeleCCGraph->GetCurrentPage(&page), S_OK);
        EXPECT_EQ(page.dwPageNr, 0x101u);

        dialog.ToggleTeletext();
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_FALSE(g_bTeleCCOn);
        for (int i = 0; i < 10; ++i) {
            dialog.ToggleTeletext();
            EXPECT_NE(dialog.m_pTeleCCGraph, nullptr);
            dialog.ToggleTeletext();
        }
        EXPECT_EQ(dialog.m_pTeleCCGraph, nullptr);
        EXPECT_EQ(com::RunningObjectTable::Instance().Names().size(), graphsBefore);
        g_nSource = SOURCE_DVB;
        dialog.m_bDvbOn = true;
        preview->StopPreview();
    });
}

