// CTVApplicationDlg: the main window's timers. Every tick first kills its own timer and, when
// the timer is periodic, arms it again at its end, so a slow tick never queues a second one.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ClockTexts.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/SignalMonitor.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <chrono>

namespace {

// The time-shift buffer is played once it holds more than this; after this many checks without
// it the signal is too weak to time-shift.
constexpr std::uintmax_t kTimeShiftPlayableBytes = 0x80000;
// Counted in re-arms: with the counter starting at 0, ten checks that find too little data each
// arm the timer again, and the eleventh gives up.
constexpr int kTimeShiftChecks = 10;
constexpr DWORD kDeferredSettleMs = 500;
constexpr DWORD kPlayRowSettleMs = 1000;

// Start-up sequencer steps.
constexpr int kStepAfterIntro = 3;
constexpr int kStepStartEngines = 6;
constexpr int kStepPlay = 7;
// How long the sequencer waits for the DVB graph before it gives up (one wait per second). A
// graph that never appears (its worker could not start) would otherwise leave an empty window.
constexpr int kGraphWaitLimitTicks = 120;

constexpr int kPipDelayTicks = 2;

// The signal bars and the recording clock of the panel (client coordinates from the edges).
constexpr int kSignalBarsLeft = 484;
constexpr int kSignalBarsRight = 626;
constexpr int kSignalBarsTopFromBottom = 41;
constexpr int kSignalBarsBottomFromBottom = 23;
constexpr int kClockWidth = 60;
constexpr int kClockTopFromBottom = 77;
constexpr int kClockBottomFromBottom = 30;

// The full-screen hot bands: the top 45 and the bottom 100 pixels.
constexpr int kHotTopBand = 45;
constexpr int kHotBottomBand = 100;
constexpr int kIdleTicksBeforeHide = 2;
constexpr int kIdleCycle = 3;
constexpr int kCursorHideTicks = 2;

// Black-pixel probe: the margin of the sampled grid.
constexpr int kProbeMargin = 10;
constexpr int kProbeRightInset = 5;
constexpr int kProbeSteps = 4;

}  // namespace

// ---- Timer bookkeeping --------------------------------------------------------------------------------

void CTVApplicationDlg::ArmTimer(UINT id, UINT elapseMs)
{
    // Without a window nothing is set and nothing is recorded, so the map doesn't name a timer
    // that could never fire.
    if (!m_hWnd)
        return;
    // Setting an id that is already running replaces it and restarts its interval, so arming twice
    // still leaves one timer and one map entry.
    SetTimer(id, elapseMs);
    m_ArmedTimers[id] = elapseMs;
}

void CTVApplicationDlg::StopTimer(UINT id)
{
    if (m_hWnd)
        KillTimer(id);
    // The entry goes even when the window is already gone, so IsTimerArmed does not report a timer
    // that died with it.
    m_ArmedTimers.erase(id);
}

bool CTVApplicationDlg::IsTimerArmed(UINT id) const
{
    return m_ArmedTimers.count(id) != 0;
}

// Some ticks have a handler of their own, and the short ones are handled in place. The base class
// then sees every id, the ones handled here included.
void CTVApplicationDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_STARTUP:
        OnStartupTick();
        break;
    case TIMER_SIGNAL_MONITOR:
        OnSignalMonitorTick();
        break;
    case TIMER_SCHEDULE:
        OnScheduleTick();
        break;
    case TIMER_DISK_SPACE:
        OnDiskSpaceTick();
        break;
    case TIMER_RECORD_CLOCK:
        OnRecordClockTick();
        break;
    case TIMER_TIMESHIFT_START:
        OnTimeShiftStartTick();
        break;
    case TIMER_PLAYBACK_POSITION:
        OnPlaybackPositionTick();
        break;
    case TIMER_TIMESHIFT_POSITION:
        OnTimeShiftPositionTick();
        break;
    case TIMER_FULLSCREEN_AUTOHIDE:
        OnAutoHideTick();
        break;
    case TIMER_PIP_DELAY:
        StopTimer(TIMER_PIP_DELAY);
        // m_nTimerTicks is also the start-up step and the time-shift check counter, and start-up
        // leaves it at 7. Code that arms this timer and wants the full two-tick delay has to reset
        // it first: from 0, the first tick re-arms and the second clears the flag.
        if (++m_nTimerTicks >= kPipDelayTicks)
            g_bPipFloating = false;
        else
            ArmTimer(TIMER_PIP_DELAY, kPipDelayMs);
        break;
    case TIMER_CHANNEL_NUMBER:
        StopTimer(TIMER_CHANNEL_NUMBER);
        // The entry is closed before the commit, so CommitChannelNumber runs with no number
        // pending.
        m_bNumberPending = false;
        CommitChannelNumber();
        break;
    case TIMER_PLAY_NOW:
    case TIMER_PLAY_DELAYED:
        // Two ids share this action with different delays. The id that fired is the one stopped,
        // and the other keeps running if it is armed.
        StopTimer(UINT(id));
        OnClickChannelList();
        break;
    case TIMER_OSD_CLEAR:
        StopTimer(TIMER_OSD_CLEAR);
        ClearOsd();
        break;
    case TIMER_MOUSE_DRAG:
        StopTimer(TIMER_MOUSE_DRAG);
        OnDeferredMouseMove();
        break;
    case TIMER_PANEL_SLIDE:
        OnPanelSlideTick();
        break;
    default:
        break;
    }
    CResizingDialog::OnTimer(id);
}

// ---- Start-up sequencer -------------------------------------------------------------------------------

void CTVApplicationDlg::OnStartupTick()
{
    StopTimer(TIMER_STARTUP);
    // A failed graph build ends the start-up: the notice is queued ahead of the close, and the
    // timer stays off so neither is posted twice.
    if (CPhilipsDVB::m_nBuildResult != 0) {
        PostMessage(WM_TV_NOTICE, 0, NOTICE_INIT_FAILED);
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    // Holds the sequence without counting a step until the engines run. With a deferred start
    // nobody else starts them, so the sequence goes on and does it itself at step 6.
    if (!g_bDeferredStart && !m_bEnginesStarted) {
        ArmTimer(TIMER_STARTUP, kStartupStepMs);
        return;
    }
    // With a clip playing the counter goes from 0 to 1 and then takes one tick per step up to 6.
    // Without a clip, or when it fails to play, it jumps to 3 and is raised to 4, so three of
    // those waiting ticks are skipped.
    if (m_nTimerTicks == 0) {
        if (!g_bIntroClip || !PlayIntroClip())
            m_nTimerTicks = kStepAfterIntro;
        ++m_nTimerTicks;
        ArmTimer(TIMER_STARTUP, kStartupStepMs);
        return;
    }
    if (m_nTimerTicks < kStepStartEngines) {
        ++m_nTimerTicks;
        ArmTimer(TIMER_STARTUP, kStartupStepMs);
        return;
    }
    if (m_nTimerTicks == kStepStartEngines) {
        if (g_bIntroClip)
            StopIntroClip();
        // The sleeps hold the window's thread for half a second on either side of the engine
        // start, so no message is handled meanwhile.
        if (g_bDeferredStart) {
            platform::Sleep(kDeferredSettleMs);
            StartEngines();
            platform::Sleep(kDeferredSettleMs);
        }
        ++m_nTimerTicks;
        ArmTimer(TIMER_STARTUP, kStartupStepMs);
        return;
    }
    // The counter stays at 7 from here on. A tick armed by StartupPlayDvb while it waits for the
    // graph therefore comes straight back to this branch.
    if (g_nSource == SOURCE_DVB)
        StartupPlayDvb();
    else
        StartupPlayOtherSource();
}

// Entered once per tick until the graph is built, so nothing before the graph check may depend on
// running only once.
void CTVApplicationDlg::StartupPlayDvb()
{
    m_bDvbOn = true;
    if (!m_pPhilipsDVB || !m_pPhilipsDVB->IsGraphBuilt()) {
        // The counter is raised before the test: 120 ticks re-arm the timer, and the 121st without
        // a graph posts the notice and closes the window.
        if (++m_nGraphWaitTicks > kGraphWaitLimitTicks) {
            platform::OutputDebugString("CTVApplicationDlg::OnTimer(): the DVB graph was not built in time");
            PostMessage(WM_TV_NOTICE, 0, NOTICE_INIT_FAILED);
            PostMessage(WM_CLOSE, 0, 0);
            return;
        }
        ArmTimer(TIMER_STARTUP, kStartupStepMs);
        return;
    }
    if (g_bDeferredStart)
        platform::Sleep(kDeferredSettleMs);
    m_pPhilipsDVB->RunGraph(true);
    if (!g_bFullScreen)
        ShowChannelList(true);
    CreateButtonTips();
    // Makes the signal monitor idle until a frequency is set, so readings taken before the first
    // tune are not counted.
    m_bWaitFirstTune = true;
    m_nCurFrequency = 0;
    m_nTeletextPid = 0;
    m_nDataPid = 0;
    m_nAc3Pid = 0;
    m_nScrambled = 0;
    m_nCurSatellite = -1;
    g_nSource = SOURCE_DVB;
    // Must be cleared before BuildMenu, which greys Scan and Setting while it is set, and before
    // the video is placed, since ResizeVideo passes over the DVB picture while the start-up is
    // busy.
    m_bUiBusy = false;
    BuildMenu();
    if (m_bMute) {
        m_bMute = false;  // the mute then applies to the engine that now plays
        CmdMute();
    } else {
        m_pPhilipsDVB->SetVolume(m_nVolume);
    }
    PlaceVideoWindowAtVideoRect();
    Invalidate();
    // The row is played twice, with a second's pause before each. Clearing the frequency and the
    // name in between makes the second play start with no current channel.
    if (m_ChannelList.GetItemCount() > 0) {
        platform::Sleep(kPlayRowSettleMs);
        OnClickChannelList();
        platform::Sleep(kPlayRowSettleMs);
        m_nCurFrequency = 0;
        m_strCurrentName.clear();
        OnClickChannelList();
    }
    ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
    if (FindNextSchedule())
        ArmTimer(TIMER_SCHEDULE, kScheduleMs);
    // Whatever the plays above recorded, the start-up ends with no previous channel in any history
    // slot.
    for (auto& slot : m_History)
        slot.previous = HistoryPair{};
    if (g_nBoardKind == 9)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 0);
}

void CTVApplicationDlg::StartupPlayOtherSource()
{
    m_bDvbOn = true;
    if (g_bDeferredStart)
        platform::Sleep(kPlayRowSettleMs);
    // DVB is played first, with m_bDvbOn set, and only then is the saved source switched to. After
    // the switch the flag tells which of the two is showing.
    OnClickChannelList();
    SwitchSource(unsigned(g_nSource));
    m_bUiBusy = false;
    BuildMenu();
    ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
    if (FindNextSchedule())
        ArmTimer(TIMER_SCHEDULE, kScheduleAfterOtherSourceMs);
    // The DVB picture stands down behind the saved source; a switch that could not show that
    // source went back to DVB, whose picture stays.
    if (!g_bHybridTuner && !m_bDvbOn) {
        // With the frequency back at 0, no DVB channel counts as tuned while the other source
        // shows.
        m_nCurFrequency = 0;
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(false);
            m_pPhilipsDVB->RemoveVideoDecoder();
        }
        if (g_bPipChip || g_bUsbDvbFrontEnd)
            EnablePipChip(false);
    }
    for (auto& slot : m_History)
        slot.previous = HistoryPair{};
    if (g_nBoardKind == 9)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 0);
}

// ---- Signal monitor -----------------------------------------------------------------------------------

void CTVApplicationDlg::OnSignalMonitorTick()
{
    StopTimer(TIMER_SIGNAL_MONITOR);
    // While the first tune is outstanding the tick just re-arms itself. Once a frequency is seen
    // the flag drops for good, and later ticks no longer look at the frequency here.
    if (m_bWaitFirstTune) {
        if (m_nCurFrequency == 0) {
            ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
            return;
        }
        m_bWaitFirstTune = false;
    }
    // Returning without arming the timer ends the monitoring, as there is no graph to read from.
    if (CPhilipsDVB::m_nBuildResult != 0)
        return;
    if (m_bDvbOn && m_pPhilipsDVB) {
        const int level = IsSatelliteList() ? m_pPhilipsDVB->GetStrengthLevel() : m_pPhilipsDVB->GetQualityLevel();
        // Only a changed level repaints, and then just the bars: in a client area 600 high that is
        // x 484 to 626 and y 559 to 577.
        if (level != m_nSignalLevel) {
            m_nSignalLevel = level;
            CRect client;
            GetClientRect(&client);
            const CRect bars(kSignalBarsLeft, client.bottom - kSignalBarsTopFromBottom, kSignalBarsRight,
                             client.bottom - kSignalBarsBottomFromBottom);
            InvalidateRect(&bars, FALSE);
        }
        // The reading is counted first and the scan window tested second, so the counters keep
        // advancing during a scan and only the notice is held back.
        if (CountSignalReading(level, m_nSignalReadings, m_nGoodReadings) && !m_bScanOpen)
            PostMessage(WM_TV_NOTICE, 0, NOTICE_SIGNAL_UNLOCKED);
    }
    ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
}

// ---- Disk space, recording clock, positions ------------------------------------------------------------

void CTVApplicationDlg::OnDiskSpaceTick()
{
    StopTimer(TIMER_DISK_SPACE);
    // The timer ends by itself once neither recording nor time shift is writing. Whoever starts
    // one of them has to arm it again.
    if (!g_bRecording && !g_bTimeShift)
        return;
    if (HasFreeDiskSpace(g_szWorkDir)) {
        ArmTimer(TIMER_DISK_SPACE, kDiskSpaceMs);
        return;
    }
    // Posted rather than sent, so the writers are stopped without waiting for the notice to be
    // handled.
    PostMessage(WM_TV_NOTICE, 0, NOTICE_DISK_SPACE);
    // Two separate tests, because both may be writing to the full disk and each has its own way to
    // stop.
    if (g_bRecording)
        StopRecording();
    if (g_bTimeShift)
        AbandonTimeShift();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CTVApplicationDlg::OnRecordClockTick()
{
    StopTimer(TIMER_RECORD_CLOCK);
    // Three outcomes: a recording on the USB TV box updates the clock and skips the probe; the box
    // without a recording lets the timer end; any other device goes on to the probe and re-arms
    // whether or not it records.
    if (g_bRecording) {
        // Taken from the start time and not by counting ticks, so late or lost ticks do not make
        // the clock run slow.
        m_strTimeText = FormatRecordingClock(platform::CurrentTime() - m_tRecordStart);
        WatchFmRecording();
        CRect client;
        GetClientRect(&client);
        // A strip 60 wide and 47 high at the right edge, so the rest of the window is not redrawn
        // at every tick.
        const CRect clock(client.right - kClockWidth, client.bottom - kClockTopFromBottom, client.right,
                          client.bottom - kClockBottomFromBottom);
        InvalidateRect(&clock, FALSE);
        if (g_bUsbTvBox) {
            ArmTimer(TIMER_RECORD_CLOCK, kRecordClockMs);
            return;
        }
    } else if (g_bUsbTvBox) {
        return;
    }
    ProbeForBlackPixels();
    ArmTimer(TIMER_RECORD_CLOCK, kRecordClockMs);
}

// Samples the four edges of the client area and repaints the window when a sample is pure black.
// The controls and the video are sampled too if they lie under a point, since the test looks at
// nothing but the colour.
void CTVApplicationDlg::ProbeForBlackPixels()
{
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty() || !IsWindowVisible())
        return;
    // Three gaps give four samples per edge. A client area of 620 by 320 gives dx = 200 and dy =
    // 100, so x runs 10, 210, 410, 610 and y runs 10, 110, 210, 310.
    const int dx = (client.Width() - 2 * kProbeMargin) / 3;
    const int dy = (client.Height() - 2 * kProbeMargin) / 3;
    CClientDC dc(this);
    for (int k = 0; k < kProbeSteps; ++k) {
        const POINT samples[] = {
            {kProbeMargin, kProbeMargin + k * dy},
            {client.right - kProbeRightInset, kProbeMargin + k * dy},
            {kProbeMargin + k * dx, client.bottom - kProbeMargin},
            {kProbeMargin + k * dx, kProbeMargin},
        };
        for (const POINT& p : samples) {
            // One black sample is enough, and the probe stops there because the repaint covers the
            // whole client area. A point that is clipped away returns CLR_INVALID, which does not
            // equal black.
            if (dc.GetPixel(p.x, p.y) == RGB(0, 0, 0)) {
                Invalidate(FALSE);
                return;
            }
        }
    }
}

void CTVApplicationDlg::OnTimeShiftPositionTick()
{
    StopTimer(TIMER_TIMESHIFT_POSITION);
    // Playback that has ended stops the updates here, as the timer is not armed again.
    if (!g_bTimeShift || !m_pPlayBack)
        return;
    m_pPlayBack->GetPositions(&m_llPosition, nullptr);
    // The length is how far the writer has got, not what the player reports, so the bar's end
    // keeps moving while the buffer grows.
    m_llDuration = LiveWritePosition();
    UpdateTimeShiftBar(m_llPosition, m_llDuration);
    // Before anything is written there is no length to show, and the previous text stays.
    if (m_llDuration != 0)
        m_strTimeText = FormatPlaybackTime(m_llPosition, m_llDuration);
    Invalidate(FALSE);
    ArmTimer(TIMER_TIMESHIFT_POSITION, kTimeShiftPositionMs);
}

// Polls the buffer file until it is large enough to play, then hands over to the disk-space and
// position timers. Each failure ends in AbandonTimeShift with this timer off.
void CTVApplicationDlg::OnTimeShiftStartTick()
{
    StopTimer(TIMER_TIMESHIFT_START);
    if (!g_bTimeShift || !m_pPlayBack)
        return;
    m_strWorkPrefix = std::string(g_szWorkDir) + "\\";
    const std::filesystem::path folder = platform::paths::Resolve(g_szWorkDir);
    const std::filesystem::path buffer = folder / recording::kTimeShiftFileName;
    std::error_code ec;
    // The error_code form does not throw when the file is missing. A file not created yet simply
    // counts as not ready and uses up one check.
    const std::uintmax_t size = std::filesystem::file_size(buffer, ec);
    // The size has to exceed 524288 bytes; a buffer of exactly that size waits for the next check.
    if (!ec && size > kTimeShiftPlayableBytes) {
        if (!StartTimeShiftPlayback(buffer)) {
            AbandonTimeShift();
            return;
        }
        ArmTimer(TIMER_DISK_SPACE, kDiskSpaceMs);
        ArmTimer(TIMER_TIMESHIFT_POSITION, kTimeShiftPositionMs);
        m_bUiBusy = false;
        ShowOsdText(PanelText("IDS_TIMESHIFT", "* TimeShift").c_str(), false, false);
        return;
    }
    // Tested after the size, so a buffer that fills up by the last check is still played.
    if (m_nTimerTicks == kTimeShiftChecks) {
        PostMessage(WM_TV_NOTICE, 0, NOTICE_SIGNAL_QUALITY);
        AbandonTimeShift();
        return;
    }
    // The writer may have been rebuilt around the decoders: the service's PIDs go back.
    if (m_bDvbOn)
        DvbSetPids(m_nVideoPid, m_nAudioPid);
    ++m_nTimerTicks;
    ArmTimer(TIMER_TIMESHIFT_START, kTimeShiftPollMs);
}

// ---- Full-screen auto-hide -----------------------------------------------------------------------------

void CTVApplicationDlg::OnAutoHideTick()
{
    StopTimer(TIMER_FULLSCREEN_AUTOHIDE);
    // OnFullScreen raises this flag and the first tick lowers it. Until then CPipWnd ignores
    // dragging.
    g_bFullScreenLayout = false;
    // OnFullScreen sets the count to -1, and -1 % 3 is still -1, so the first tick takes no idle
    // position. After that the count runs 0, 1, 2 and wraps.
    m_nIdleTicks %= kIdleCycle;
    POINT cursor;
    platform::ui::GetCursorPos(&cursor);
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // The position taken at count 0 is compared at count 2, so the cursor must rest in one place
    // over that whole span before the panel hides.
    if (m_nIdleTicks == 0)
        m_ptIdleCursor = cursor;

    // For a window from y = 0 to 768 the hot rows are 0 to 44 and 668 to 767. The next line limits
    // them to the window's width, so a cursor on a neighbouring screen is not hot.
    bool hot = (cursor.y >= client.top && cursor.y < client.top + kHotTopBand) ||
               (cursor.y >= client.bottom - kHotBottomBand && cursor.y < client.bottom);
    hot = hot && cursor.x >= client.left && cursor.x < client.right;
    // With the list shown, the combo box and the list also keep the panel open, wherever they lie.
    if (!hot && g_bChannelListShown) {
        for (CWnd* control : {static_cast<CWnd*>(&m_CategoryCombo), static_cast<CWnd*>(&m_ChannelList)}) {
            CRect r;
            control->GetWindowRect(&r);
            hot = hot || r.PtInRect(cursor);
        }
    }

    const bool moved = cursor.x != m_ptLastCursor.x || cursor.y != m_ptLastCursor.y;
    if (moved) {
        if (!m_bFsPanelPainted) {
            // The panel is already visible on entering full screen, so the first movement only
            // marks it as painted. The flag stays set until the first hide, after which movement
            // has to slide the panel in.
            if (m_bFsFirstTick) {
                m_bFsPanelPainted = true;
            } else {
                // -1 switches the cursor countdown off, so a hide that was still pending cannot
                // follow the panel's return.
                m_nCursorHideCountdown = -1;
                // ShowCursor works on a counter, and the cursor is visible from 0 upwards. The
                // loop makes up for however many hides have piled up.
                while (platform::ui::ShowCursor(TRUE) < 0) {
                }
                // The pictures make room for the panel, which then slides in; the slide's end
                // shows it (g_bFsPanelShown) with the list as it was.
                g_bFsPanelShown = true;
                RefitVideoForFullScreen();
                g_bFsPanelShown = false;
                Invalidate();
                StartPanelSlide(true);
                m_bFsPanelPainted = true;
            }
        }
    } else if (!hot && m_nIdleTicks == kIdleTicksBeforeHide && cursor.x == m_ptIdleCursor.x &&
               cursor.y == m_ptIdleCursor.y && m_bFsPanelPainted && !IsPanelSliding()) {
        // The panel slides out on this thread; the slide's end hides the list, refits the
        // pictures and repaints (FinishPanelSlide).
        m_bFsFirstTick = false;
        // Lowered before the slide starts, so a layout worked out from now on no longer leaves
        // room for the panel.
        g_bFsPanelShown = false;
        StartPanelSlide(false);
        m_ptIdleCursor = cursor;
        // Starts the cursor countdown, which is already raised to 1 further down in this same
        // tick.
        m_nCursorHideCountdown = 0;
    }

    // The next tick reaches 2 and lowers the cursor counter once. If the cursor is still visible
    // the countdown returns to 1, so the tick after tries again; once it is hidden, -1 ends the
    // attempts.
    if (m_nCursorHideCountdown >= 0 && ++m_nCursorHideCountdown >= kCursorHideTicks)
        m_nCursorHideCountdown = platform::ui::ShowCursor(FALSE) >= 0 ? 1 : -1;
    m_ptLastCursor = cursor;
    // A hot cursor keeps the count at 0, so it never gets to the hiding step. Movement elsewhere
    // does not reset it; there the position comparison prevents the hide.
    m_nIdleTicks = hot ? 0 : m_nIdleTicks + 1;
    ArmTimer(TIMER_FULLSCREEN_AUTOHIDE, kAutoHideMs);
}
