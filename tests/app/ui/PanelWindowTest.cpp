// The main window's painted panel on the demo board, offscreen: every button reaches its command
// or its function (engines the program lacks leave the state as it was), hover marks and drags,
// full screen with the panel sliding out and back on the UI thread, the shaped window, the
// tooltips from BTN.dat, the window without its skin, the on-screen text on the engine that shows
// the picture, the time-shift seek bar, the black-pixel probe and the busy animation; and the
// whole panel behind the notice of a PC without a tuner.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/EPGDlg.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "capture/NXCapture.h"
#include "platform/core/Debug.h"
#include "platform/core/MediaTimer.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/PlayBackStandIn.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

using namespace mainwindowtest;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;

namespace {

constexpr int kSlideTimeoutMs = 15000;

// The main window with its WM_TV_COMMAND codes recorded; codes in `swallowed` go no further
// (their engines' work is another test's).
class RecordingDialog : public CTVApplicationDlg {
public:
    std::vector<int> commands;
    std::set<int> swallowed;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TV_COMMAND) {
            commands.push_back(int(lParam));
            if (swallowed.count(int(lParam)))
                return CResizingDialog::DefWindowProc(message, wParam, lParam);
        }
        return CTVApplicationDlg::DefWindowProc(message, wParam, lParam);
    }
};

class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
};

const char* const kFirstChannel = "Pravix One";

CRect Client(CTVApplicationDlg& dialog)
{
    CRect client;
    dialog.GetClientRect(&client);
    return client;
}

// A click as the window's own messages carry it.
void Click(CWnd& window, POINT at)
{
    window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(at.x), WORD(at.y)));
    window.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(WORD(at.x), WORD(at.y)));
}

POINT CircleCentre(CTVApplicationDlg& dialog, int base)
{
    const CRect c = Client(dialog);
    const int left = g_bFullScreen ? base : panel::kWindowBarShift + base + panel::kCircleWindowExtra;
    return POINT{left + panel::kCircleSize / 2, c.bottom - panel::kCircleUp + panel::kCircleSize / 2};
}

POINT RowPoint(CTVApplicationDlg& dialog, panel::Row row)
{
    const int top = panel::RowTop(dialog.PanelStateNow().board, row);
    EXPECT_GE(top, 0) << "row " << int(row) << " on this board";
    return POINT{panel::kColumnButtonX + 20, top + 12};
}

// Presses Cancel on any dialog that opens over the main window while `action` runs.
void CancelPopupsDuring(CTVApplicationDlg& main, const std::function<void()>& action)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [&main] {
        CWnd* popup = main.GetLastActivePopup();
        if (popup && popup != &main && popup->IsWindowVisible())
            popup->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    poll->start();
    action();
    poll->stop();
    poll->deleteLater();
}

QImage Skin(const char* name)
{
    return QImage(QString::fromStdString((platform::paths::Home() / panel::kSkinFolder / name).string()))
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST_F(PanelWindow, ButtonsOfTheBottomBarSendTheirCommands)
{
    RecordingDialog dialog;
    dialog.swallowed = {TVCMD_RECORD, TVCMD_TIMESHIFT};
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel)) << pravix::testing::DebugLogText();
        struct Case {
            int base;
            int code;
        };
        const Case cases[] = {
            {panel::kCircleRecord, TVCMD_RECORD}, {panel::kCircleTimeShift, TVCMD_TIMESHIFT},
            {panel::kCircleStop, TVCMD_STOP},     {panel::kCircleLeft, TVCMD_TO_START},
            {panel::kCircleRight, TVCMD_TO_END},  {panel::kCircleMute, TVCMD_MUTE},
        };
        for (const Case& c : cases) {
            dialog.commands.clear();
            Click(dialog, CircleCentre(dialog, c.base));
            EXPECT_EQ(dialog.commands, std::vector<int>{c.code}) << "circle at " << c.base;
        }
        EXPECT_TRUE(dialog.m_bMute) << "the mute command ran";
        Click(dialog, CircleCentre(dialog, panel::kCircleMute));
        EXPECT_FALSE(dialog.m_bMute);

        // The volume bar: half way along the slider, through the Qt window as a user clicks.
        const CRect client = Client(dialog);
        const int origin = panel::kWindowBarShift + panel::kVolumeOrigin;
        dialog.m_bMute = true;
        QTest::mouseClick(dialog.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(origin + 51, client.bottom - 20));
        ASSERT_TRUE(WaitFor([&] { return dialog.m_nVolume == VolumeFromSliderPos(51); }, 5000));
        EXPECT_FALSE(dialog.m_bMute) << "a click on the bar ends mute";
        EXPECT_FLOAT_EQ(dialog.m_fVolumeFraction, 51.0f / kVolumeSliderMax);
        EXPECT_EQ(dialog.m_strOsdText, "Volume");
        EXPECT_FALSE(dialog.m_bVolumeDrag) << "the button is up again";

        // Snapshot: the program's snapshot function stores the picture, and no command.
        ASSERT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); })) << "a picture to store";
        dialog.commands.clear();
        dialog.m_strOsdText.clear();
        Click(dialog, POINT{460, client.bottom - 30});
        EXPECT_TRUE(std::filesystem::exists(platform::paths::Resolve(g_szWorkDir) / "01.bmp"))
            << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_strOsdText, "Snapshot");
        EXPECT_TRUE(dialog.commands.empty());

        // The list toggle hides and shows the list, and the picture takes the room.
        CRect before;
        dialog.GetVideoRect(&before);
        Click(dialog, POINT{client.right - 250, client.bottom - 90});
        EXPECT_FALSE(g_bChannelListShown);
        EXPECT_FALSE(dialog.m_ChannelList.IsWindowVisible());
        CRect video;
        dialog.m_pVideoWindow->GetWindowRect(&video);
        dialog.ScreenToClient(&video);
        CRect expected;
        dialog.GetVideoRect(&expected);
        EXPECT_EQ(video, expected);
        EXPECT_GT(expected.Width(), before.Width());
        Click(dialog, POINT{client.right - 50, client.bottom - 90});
        EXPECT_TRUE(g_bChannelListShown);
        EXPECT_TRUE(dialog.m_ChannelList.IsWindowVisible());
    });
}

TEST_F(PanelWindow, ColumnRowsCallTheirFunctionsAndTheAnalogSourceRowsSwitchToTheirSources)
{
    RecordingDialog dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        using panel::Row;
        // Swap sends its command.
        Click(dialog, RowPoint(dialog, Row::Swap));
        EXPECT_EQ(dialog.commands, std::vector<int>{TVCMD_SWAP});
        // The EPG row opens the programme guide (closed here as soon as it shows).
        bool guideShown = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* guide = dynamic_cast<CEPGDlg*>(dialog.GetLastActivePopup());
            if (!guide || !guide->IsWindowVisible())
                return;
            poll.stop();
            guideShown = true;
            guide->EndDialog(IDCANCEL);
        });
        poll.start();
        Click(dialog, RowPoint(dialog, Row::EPG));
        EXPECT_TRUE(guideShown);
        // The analog source rows switch to their sources.
        struct SourceRow {
            Row row;
            int source;
        };
        for (const SourceRow& r : {SourceRow{Row::TV, SOURCE_ANALOG_TV}, SourceRow{Row::AvIn, SOURCE_COMPOSITE},
                                   SourceRow{Row::SVideo, SOURCE_SVIDEO}}) {
            Click(dialog, RowPoint(dialog, r.row));
            EXPECT_EQ(g_nSource, r.source) << "row " << int(r.row);
            EXPECT_FALSE(dialog.m_bDvbOn) << "row " << int(r.row);
            EXPECT_EQ(dialog.m_bFileMode, r.source == SOURCE_FILE) << "row " << int(r.row);
            EXPECT_EQ(g_bAnalogTvOn, r.source == SOURCE_ANALOG_TV) << "row " << int(r.row);
            EXPECT_EQ(dialog.m_bCompositeOn, r.source == SOURCE_COMPOSITE) << "row " << int(r.row);
            EXPECT_EQ(dialog.m_bSVideoOn, r.source == SOURCE_SVIDEO) << "row " << int(r.row);
        }
        // Play switches to the file source, and the DVB row back.
        Click(dialog, RowPoint(dialog, Row::Play));
        EXPECT_EQ(g_nSource, SOURCE_FILE);
        EXPECT_TRUE(dialog.m_bFileMode);
        EXPECT_FALSE(dialog.m_bDvbOn || dialog.m_bSVideoOn);
        // The DVB row brings DVB back; clicked again while DVB runs it does nothing.
        Click(dialog, RowPoint(dialog, Row::DVB));
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_TRUE(dialog.m_bDvbOn);
        EXPECT_FALSE(dialog.m_bFileMode);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        dialog.commands.clear();
        Click(dialog, RowPoint(dialog, Row::DVB));
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        // Scan opens the scan dialog (closed here at once) and brings the list up to date.
        bool opened = false;
        CancelPopupsDuring(dialog, [&] {
            QTimer::singleShot(0, [&] { opened = true; });
            Click(dialog, RowPoint(dialog, Row::Scan));
        });
        EXPECT_TRUE(opened);
        EXPECT_FALSE(dialog.m_bScanOpen);
        EXPECT_GT(dialog.m_ChannelList.GetItemCount(), 0);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFirstChannel, 20000));
    });
}

TEST_F(PanelWindow, HoverChangesOneButtonAStepAndTheVolumeFollowsADrag)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        using panel::Hover;
        using panel::Row;
        // Moves coalesce: three of them arm one deferred step, run with the last point.
        const POINT scan = RowPoint(dialog, Row::Scan);
        dialog.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 300));
        dialog.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(60, 300));
        dialog.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(WORD(scan.x), WORD(scan.y)));
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_MOUSE_DRAG));
        ASSERT_TRUE(WaitFor([&] { return dialog.m_bHover[std::size_t(Hover::Scan)]; }, 5000));
        EXPECT_FALSE(dialog.m_bMoveTimerArmed);
        EXPECT_EQ(dialog.m_rcLastHover.left, 0) << "the row's whole slot is repainted";
        // The hover sprite is on the screen where the key was.
        const QImage shown = Grab(dialog);
        const QImage sheet = Skin("button.bmp");
        ASSERT_FALSE(sheet.isNull());
        const int top = panel::RowTop(dialog.PanelStateNow().board, Row::Scan);
        EXPECT_EQ(shown.pixel(panel::kColumnButtonX + 2, top + 2),
                  sheet.pixel(panel::kSpriteColumnHover.x + 2, panel::kSpriteColumnHover.y + 2));

        // Quickly to Play: one change a step, Scan first.
        const POINT play = RowPoint(dialog, Row::Play);
        dialog.m_ptLastMouse = play;
        dialog.m_nLastMouseFlags = 0;
        dialog.OnDeferredMouseMove();
        EXPECT_FALSE(dialog.m_bHover[std::size_t(Hover::Scan)]);
        EXPECT_FALSE(dialog.m_bHover[std::size_t(Hover::Play)]);
        dialog.OnDeferredMouseMove();
        EXPECT_TRUE(dialog.m_bHover[std::size_t(Hover::Play)]);

        // A volume drag: pressed at the slider's tenth position, moved to its eightieth.
        const CRect client = Client(dialog);
        const int origin = panel::kWindowBarShift + panel::kVolumeOrigin;
        const int y = client.bottom - 20;
        dialog.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(origin + 10), WORD(y)));
        EXPECT_EQ(dialog.m_nVolume, VolumeFromSliderPos(10));
        EXPECT_TRUE(dialog.m_bVolumeDrag);
        dialog.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(origin + 80), WORD(y)));
        ASSERT_TRUE(WaitFor([&] { return dialog.m_nVolume == VolumeFromSliderPos(80); }, 5000));
        // Outside the bar the drag is ignored.
        dialog.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(origin + 40), WORD(y - 60)));
        ASSERT_TRUE(WaitFor([&] { return !dialog.m_bMoveTimerArmed; }, 5000));
        EXPECT_EQ(dialog.m_nVolume, VolumeFromSliderPos(80));
        dialog.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(WORD(origin + 40), WORD(y - 60)));
        EXPECT_FALSE(dialog.m_bVolumeDrag);
        // Without the button held a move over the bar does not change the volume.
        dialog.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(WORD(origin + 20), WORD(y)));
        ASSERT_TRUE(WaitFor([&] { return !dialog.m_bMoveTimerArmed; }, 5000));
        EXPECT_EQ(dialog.m_nVolume, VolumeFromSliderPos(80));
    });
}

TEST_F(PanelWindow, FullScreenPanelSlidesOutAndBackAndLeavingStopsASlide)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        const CRect window = Client(dialog);
        Click(dialog, POINT{window.right - 230, window.bottom - 90});
        ASSERT_TRUE(g_bFullScreen);
        EXPECT_TRUE(g_bFsPanelShown);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_FULLSCREEN_AUTOHIDE));
        const CRect full = Client(dialog);
        // The cursor rests in the middle of the picture: the panel slides away.
        CPoint middle(full.Width() / 2, full.Height() / 2);
        dialog.ClientToScreen(&middle);
        platform::ui::SetCursorPos(middle.x, middle.y);
        ASSERT_TRUE(WaitFor([&] { return dialog.IsPanelSliding(); }, kSlideTimeoutMs));
        EXPECT_FALSE(g_bFsPanelShown);
        ASSERT_TRUE(WaitFor([&] { return !dialog.IsPanelSliding(); }, kSlideTimeoutMs));
        EXPECT_EQ(dialog.m_nSlideStep, 20) << "twenty steps on the UI thread";
        EXPECT_FALSE(dialog.m_ChannelList.IsWindowVisible()) << "the slide's end hid the list";
        EXPECT_FALSE(dialog.m_bFsPanelPainted);
        CRect video;
        dialog.m_pVideoWindow->GetWindowRect(&video);
        dialog.ScreenToClient(&video);
        CRect expected;
        dialog.GetVideoRect(&expected);
        EXPECT_EQ(video, expected) << "the picture took the room";

        // The cursor moves: the panel slides back with the list.
        platform::ui::SetCursorPos(middle.x + 40, middle.y);
        ASSERT_TRUE(WaitFor([&] { return dialog.IsPanelSliding(); }, kSlideTimeoutMs));
        ASSERT_TRUE(WaitFor([&] { return !dialog.IsPanelSliding() && g_bFsPanelShown; }, kSlideTimeoutMs));
        EXPECT_TRUE(dialog.m_ChannelList.IsWindowVisible());

        // Leaving full screen while a slide runs stops it at its next step: nothing of its end.
        dialog.StartPanelSlide(false);
        ASSERT_TRUE(WaitFor([&] { return dialog.m_nSlideStep >= 2; }, 5000));
        Click(dialog, POINT{full.right - 25, full.bottom - 90});
        EXPECT_FALSE(g_bFullScreen);
        ASSERT_TRUE(WaitFor([&] { return !dialog.IsPanelSliding(); }, 5000));
        EXPECT_LT(dialog.m_nSlideStep, 20);
        EXPECT_TRUE(dialog.m_ChannelList.IsWindowVisible());
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_PANEL_SLIDE));
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
    });
}

TEST_F(PanelWindow, TheShapedWindowAndItsOwnTitleButtons)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        QWidget* frame = dialog.GetWidget()->window();
        Click(dialog, POINT{15, 40});
        ASSERT_TRUE(g_bShapedWindow);
        EXPECT_FALSE(frame->mask().isEmpty());
        EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
        // The outline around the client area: the close button is inside, the top-left corner not.
        CPoint origin(0, 0);
        dialog.ClientToScreen(&origin);
        const QPoint clientInFrame = frame->mapFromGlobal(QPoint(origin.x, origin.y));
        const CRect client = Client(dialog);
        EXPECT_TRUE(frame->mask().contains(clientInFrame + QPoint(client.right - 10, 15)));
        EXPECT_FALSE(frame->mask().contains(clientInFrame + QPoint(20, 5)));
        // The skin's own maximise button maximises and restores.
        Click(dialog, POINT{client.right - 30, 15});
        ASSERT_TRUE(WaitFor([&] { return dialog.IsZoomed(); }, 5000));
        EXPECT_TRUE(dialog.m_bMaximizedByButton);
        EXPECT_TRUE(frame->mask().isEmpty()) << "a maximised window is not shaped";
        const CRect maxClient = Client(dialog);
        Click(dialog, POINT{maxClient.right - 30, 15});
        ASSERT_TRUE(WaitFor([&] { return !dialog.IsZoomed(); }, 5000));
        EXPECT_FALSE(dialog.m_bMaximizedByButton);
        ASSERT_TRUE(WaitFor([&] { return !frame->mask().isEmpty(); }, 5000)) << "restored, shaped again";
        // Shaped mode off: the whole window again.
        Click(dialog, POINT{15, 40});
        EXPECT_FALSE(g_bShapedWindow);
        EXPECT_TRUE(frame->mask().isEmpty());
        EXPECT_FALSE(frame->windowFlags() & Qt::FramelessWindowHint);
    });
}

TEST_F(PanelWindow, TooltipsComeFromTheButtonTable)
{
    // A tooltip text much longer than the record's 52-byte text field (the Scan row's).
    const std::string longText(120, 'S');
    const fs::path ini = platform::paths::Home() / "ini" / "PanelData.ini";
    std::string texts;
    {
        std::ifstream in(ini, std::ios::binary);
        texts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string scanLine = "\n8=Channel scan";
    ASSERT_NE(texts.find(scanLine), std::string::npos);
    texts.replace(texts.find(scanLine), scanLine.size(), "\n8=" + longText);
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << texts;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        ASSERT_TRUE(dialog.CreateButtonTips());
        auto tip = [&](POINT at) { return dialog.m_TipCtrl.TextAt(dialog.m_hWnd, at); };
        EXPECT_EQ(tip(CircleCentre(dialog, panel::kCircleMute)), "Mute");
        EXPECT_EQ(tip(RowPoint(dialog, panel::Row::Scan)), longText) << "the whole text, kept apart from the record";
        EXPECT_EQ(tip(RowPoint(dialog, panel::Row::EPG)), "Programme guide");
        EXPECT_EQ(dialog.m_nButtonCount, dialog.ButtonTips().size()) << "every button, the FM row's too (FM on this board)";
        const CRect client = Client(dialog);
        EXPECT_EQ(tip(POINT{client.right - 20, client.bottom - 53}), "Forward");
        Click(dialog, POINT{client.right - 230, client.bottom - 90});
        ASSERT_TRUE(g_bFullScreen);
        const CRect full = Client(dialog);
        EXPECT_EQ(tip(POINT{full.right - 25, full.bottom - 90}), "Restore");
        EXPECT_EQ(tip(RowPoint(dialog, panel::Row::Scan)), "")
            << "the column's tooltips are not used in full screen, however long their text";
        dialog.ExitFullScreen();
    });
}

TEST_F(PanelWindow, TheWindowOpensWithoutItsSkinAndSaysWhichFilesFail)
{
    // The user's copies of the skin: the button table gone, one bitmap cut short, the rest gone.
    const fs::path home = platform::paths::Home();
    fs::remove(home / panel::kButtonTableFile);
    const fs::path bottom = home / panel::kSkinFolder / "UIbottom1.bmp";
    fs::resize_file(bottom, fs::file_size(bottom) / 2);
    for (const char* name : {"UIbackground1.bmp", "button.bmp", "Icon.bmp"})
        fs::remove(home / panel::kSkinFolder / name);
    platform::ClearDebugLines();
    CTVApplicationDlg dialog;
    bool ran = false;
    RunMainWindow(dialog, [&] {
        ran = true;
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        EXPECT_FALSE(dialog.CreateButtonTips());
        EXPECT_TRUE(dialog.ButtonTips().empty());
        const QImage shown = Grab(dialog);
        EXPECT_EQ(QColor(shown.pixel(50, 10)), QColor(58, 64, 78)) << "a plain column";
        const int tv = panel::RowTop(dialog.PanelStateNow().board, panel::Row::TV);
        EXPECT_EQ(QColor(shown.pixel(25, tv + 5)), QColor(196, 202, 214)) << "a plain key where the TV row is";
        for (const char* named : {"BTN.dat", "UIbackground1.bmp is missing", "button.bmp is missing", "Icon.bmp is missing",
                                  "UIbottom1.bmp cannot be read as a bitmap"})
            EXPECT_TRUE(pravix::testing::DebugLogged(named)) << named << "\n" << pravix::testing::DebugLogText();
        // The buttons still work.
        Click(dialog, CircleCentre(dialog, panel::kCircleMute));
        EXPECT_TRUE(dialog.m_bMute);
    });
    EXPECT_TRUE(ran);
}

TEST_F(PanelWindow, OnScreenTextGoesToThePicturesEngineAndIsClearedWhereItWent)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        ASSERT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));
        // The DVB picture mixes it.
        ASSERT_TRUE(SUCCEEDED(dialog.ShowOsdText("Hello", false, false)));
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_OSD_CLEAR));

        // The picture changes engine before the text is cleared: the DVB renderer, which got the
        // text, is the one cleared, not the time-shift playback that now shows the picture.
        const ComPtr<PlayBackStandIn> playBack = PlayBackStandIn::Make();
        dialog.m_pPlayBack = playBack.Get();
        g_bTimeShift = true;
        EXPECT_TRUE(SUCCEEDED(dialog.ClearOsd()));
        EXPECT_EQ(playBack->cleared, 0);
        EXPECT_TRUE(dialog.m_strOsdText.empty());
        EXPECT_TRUE(FAILED(dialog.ClearOsd())) << "nothing left to clear";

        // In time shift the playback mixes the text: the bitmap and its place.
        ASSERT_TRUE(SUCCEEDED(dialog.ShowOsdText("Volume", true, false)));
        EXPECT_EQ(playBack->mixed, 1);
        EXPECT_EQ(playBack->mixedRect.left, 0);
        EXPECT_EQ(playBack->mixedRect.right, playBack->mixedImage.width());
        EXPECT_FLOAT_EQ(playBack->mixedWhere.left, 0.02f);
        EXPECT_FLOAT_EQ(playBack->mixedWhere.top, 0.8f);
        EXPECT_FLOAT_EQ(playBack->mixedWhere.bottom, 0.95f);
        EXPECT_EQ(QColor(playBack->mixedImage.pixel(playBack->mixedImage.width() - 3, playBack->mixedImage.height() / 2)),
                  QColor(0, 255, 0))
            << "the volume bar";
        EXPECT_TRUE(SUCCEEDED(dialog.ClearOsd()));
        EXPECT_EQ(playBack->cleared, 1);
        g_bTimeShift = false;
        dialog.m_pPlayBack = nullptr;

        // A radio service shows no text.
        const int video = dialog.m_nVideoPid;
        dialog.m_nVideoPid = 0;
        EXPECT_TRUE(FAILED(dialog.ShowOsdText("Radio", false, false)));
        dialog.m_nVideoPid = video;
    });
}

// The record clock's black-pixel probe: a sampled pixel of the panel turned pure black (paint
// the window lost) makes the whole window paint again.
TEST_F(PanelWindow, ABlackPixelWhereThePanelIsMakesTheWindowPaintAgain)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        constexpr int kSampled = 10;  // the probe's first sample is (10, 10)
        const QRgb painted = Grab(dialog).pixel(kSampled, kSampled);
        ASSERT_NE(painted, qRgb(0, 0, 0));
        {
            // The pixels go black behind the window's back.
            CClientDC dc(&dialog);
            dc.FillSolidRect(kSampled - 2, kSampled - 2, 5, 5, RGB(0, 0, 0));
        }
        ASSERT_EQ(Grab(dialog).pixel(kSampled, kSampled), qRgb(0, 0, 0));
        dialog.SendMessage(WM_TIMER, TIMER_RECORD_CLOCK, 0);
        EXPECT_TRUE(WaitFor([&] { return Grab(dialog).pixel(kSampled, kSampled) == painted; }));
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_RECORD_CLOCK));
    });
}

// On a PC without a DVB tuner the window behind the "No TV card found!!!" box is as high as its
// panel's rows: the last row (EPG) is whole above the bottom strip, painted like the first.
TEST(PanelWithoutTuner, TheWholeColumnShowsBehindTheNotice)
{
    PrepareProgram();
    UseMachine("notuner");
    CTVApplicationDlg dialog;
    QImage shown;
    CRect client;
    int firstTop = -1;
    int lastTop = -1;
    int columnBottom = -1;
    script::ResetScripts();
    script::QueueMessageBoxAnswer(IDOK, [&](QWidget*) {
        shown = Grab(dialog);
        client = Client(dialog);
        const panel::BoardColumn board = dialog.PanelStateNow().board;
        firstTop = panel::RowTop(board, panel::Row::TV);
        lastTop = panel::RowTop(board, panel::Row::EPG);
        columnBottom = panel::ColumnHeight(board);
    });
    dialog.DoModal();
    ASSERT_EQ(script::ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(script::ShownMessageBoxes().front().text, "No TV card found!!!");
    ASSERT_FALSE(shown.isNull());
    ASSERT_GE(firstTop, 0);
    ASSERT_GT(lastTop, firstTop);
    EXPECT_LE(columnBottom, client.bottom - panel::kBottomStripTop) << "the EPG button above the strip";
    // A column of the key left of its label, near its lower edge: the same in the first and the
    // last row.
    constexpr int kKeyX = panel::kColumnButtonX + 4;
    constexpr int kKeyLowRow = 24;
    EXPECT_EQ(QColor(shown.pixel(kKeyX, lastTop + kKeyLowRow)), QColor(shown.pixel(kKeyX, firstTop + kKeyLowRow)));
}

TEST_F(PanelWindow, TimeShiftSeekBarClicksAndDrags)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        // Time shift as its timers leave it: 100 pixels of the bar recorded, the playback running.
        const ComPtr<PlayBackStandIn> playBack = PlayBackStandIn::Make();
        playBack->duration = 1'000'000'000;
        dialog.m_pPlayBack = playBack.Get();
        dialog.m_bDvbOn = false;  // the buffer's end comes from the playback
        g_bTimeShift = true;
        dialog.m_nPlayState = kPlayPlaying;
        dialog.m_nSeekLength = 100;
        const CRect client = Client(dialog);
        const int ls = panel::kSeekBarLeftWindow;
        const int y = client.bottom - 55;
        Click(dialog, POINT{ls + 50, y});
        ASSERT_EQ(playBack->seeks.size(), 1u);
        EXPECT_EQ(playBack->seeks.back(), playBack->duration / 2);
        Click(dialog, POINT{ls + 300, y});
        EXPECT_EQ(playBack->seeks.size(), 1u) << "beyond the recorded part: no seek";
        // A drag from the start, held inside the recorded part; released, it seeks and the
        // position timer runs again.
        dialog.m_nSeekLength = 100;
        dialog.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(ls), WORD(y)));
        EXPECT_EQ(playBack->seeks.back(), 0);
        // The click brought the bar up to date from the playback's small duration; the drag is
        // checked against the recorded part of the case.
        dialog.m_nSeekLength = 100;
        for (int step = 0; step < 12; ++step) {
            dialog.m_ptLastMouse = CPoint(ls + 200, y);
            dialog.m_nLastMouseFlags = MK_LBUTTON;
            dialog.OnDeferredMouseMove();
        }
        EXPECT_TRUE(dialog.m_bSeekDragStarted);
        EXPECT_EQ(dialog.m_nSeekPos, 100);
        EXPECT_EQ(playBack->seeks.back(), playBack->duration) << "the tenth step seeks";
        dialog.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(WORD(ls + 25), WORD(y)));
        EXPECT_EQ(playBack->seeks.back(), playBack->duration / 4);
        EXPECT_FALSE(dialog.m_bSeekDragStarted);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_POSITION));
        // Nothing recorded to a whole pixel yet: a click does not seek.
        const std::size_t seeks = playBack->seeks.size();
        dialog.m_nSeekLength = 0;
        Click(dialog, POINT{ls, y});
        EXPECT_EQ(playBack->seeks.size(), seeks);
        dialog.StopTimer(TIMER_TIMESHIFT_POSITION);
        g_bTimeShift = false;
        dialog.m_nPlayState = kPlayStopped;
        dialog.m_bDvbOn = true;
        dialog.m_pPlayBack = nullptr;
    });
}

TEST_F(PanelWindow, TheBusyAnimationShowsWhileTheWindowIsBusy)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        CBusyAnimWnd& busy = dialog.m_BusyAnim;
        // Start-up keeps the window busy until the first channel plays: the animation runs.
        ASSERT_TRUE(WaitFor([&] { return busy.m_hWnd && busy.IsAnimating(); }, 20000));
        EXPECT_TRUE(busy.HasFrames());
        CRect placed;
        busy.GetWindowRect(&placed);
        dialog.ScreenToClient(&placed);
        CRect video;
        dialog.GetVideoRect(&video);
        EXPECT_EQ(placed, video) << "over the picture";
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstChannel));
        ASSERT_TRUE(WaitFor([&] { return !busy.IsWindowVisible(); }, 5000));
        EXPECT_FALSE(busy.IsAnimating());
        EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
        // Busy again (a time shift starting): shown at the next tick, hidden after it.
        dialog.m_bUiBusy = true;
        ASSERT_TRUE(WaitFor([&] { return busy.IsWindowVisible() && busy.IsAnimating(); }, 5000));
        dialog.m_bUiBusy = false;
        ASSERT_TRUE(WaitFor([&] { return !busy.IsWindowVisible(); }, 5000));
    });
    EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
}
