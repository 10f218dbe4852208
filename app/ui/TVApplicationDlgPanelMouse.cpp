// CTVApplicationDlg: the painted panel's mouse input. A click is hit-tested against the panel
// (panel::HitTestClick) and carried out here; mouse moves are coalesced by TIMER_MOUSE_DRAG
// and drive the volume and seek drags and the hover marks; the button-up ends a seek drag.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/PanelText.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "capture/NXCapture.h"

#include <algorithm>

namespace {

// A seek drag seeks every tenth step and repaints the bar every fifth.
constexpr int kDragSeekEvery = 10;
constexpr int kDragRepaintEvery = 5;
// The FM band.
constexpr int kFmLowestHz = 87'000'000;
constexpr int kFmHighestHz = 108'000'000;
// The system command that moves a window with the mouse (SC_MOVE | HTCAPTION).
constexpr WPARAM kMoveWithMouse = 0xF012;

// Tests the one bit, since the flags also carry the Ctrl, Shift and other button states.
bool LeftButtonHeld(UINT flags)
{
    return (flags & MK_LBUTTON) != 0;
}

}  // namespace

// ---- Button down --------------------------------------------------------------------------------------------

void CTVApplicationDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // While the window is busy the click is dropped altogether; not even the base class sees it.
    if (m_bUiBusy)
        return;
    // The hit test reads the enable flags through the snapshot, so they are brought up to date
    // first. Otherwise a click could be judged by the state of the last paint.
    UpdateButtonStates();
    const panel::Click click = panel::HitTestClick(PanelStateNow(), point);
    // None means the point belongs to nothing on the panel, and the base class gets the click.
    // Consumed is different: it goes on to DoPanelClick(), which does nothing with it.
    if (click.kind == panel::ClickKind::None) {
        CResizingDialog::OnLButtonDown(flags, point);
        return;
    }
    DoPanelClick(click, point);
}

void CTVApplicationDlg::DoPanelClick(const panel::Click& click, CPoint point)
{
    using panel::ClickKind;
    switch (click.kind) {
    case ClickKind::None:
    case ClickKind::Consumed:
        break;
    case ClickKind::Command:
        // The command is sent, not posted, so it has been carried out by the time the click
        // handler returns.
        SendMessage(WM_TV_COMMAND, 0, click.code);
        break;
    case ClickKind::Seek:
        SeekByClick(point.x);
        break;
    case ClickKind::Snapshot:
        Snapshot();
        Invalidate(FALSE);
        break;
    case ClickKind::Volume:
        // The press itself lifts the mute; the drag steps that follow pass false and leave it
        // alone. Setting m_bVolumeDrag lets OnDeferredMouseMove() carry on from here until the
        // button is released.
        SetVolumeFromPanel(point.x, true);
        m_bVolumeDrag = true;
        Invalidate(FALSE);
        break;
    case ClickKind::FmStep:
        StepFmFrequency(click.step);
        break;
    case ClickKind::ListToggle:
        ToggleChannelListFromPanel();
        break;
    case ClickKind::Close:
        SendMessage(WM_CLOSE, 0, 0);
        break;
    case ClickKind::Minimise:
        ShowWindow(SW_MINIMIZE);
        break;
    case ClickKind::Maximise:
        ToggleMaximiseByButton();
        break;
    case ClickKind::WindowIcon:
        ToggleShapedWindow();
        break;
    case ClickKind::FullScreen:
        SendMessage(WM_TV_FULLSCREEN, 0, 0);
        break;
    case ClickKind::Teletext:
        ToggleTeletext();
        break;
    case ClickKind::Guide:
        OnEpg();
        break;
    case ClickKind::SourceRow:
        ClickSourceRow(click.row);
        break;
    case ClickKind::PipToggle:
    case ClickKind::PopToggle:
        if (click.kind == ClickKind::PipToggle)
            TogglePip();
        else
            TogglePop();
        SetFocus();
        Invalidate();
        break;
    case ClickKind::ScanDialog:
        // An open scan is not started a second time, but the list is refilled either way.
        if (!m_bScanOpen)
            OnScan();
        FillChannelList();
        break;
    case ClickKind::PlayRow: {
        // The source is set before the switch and m_bFileMode then tells whether file mode was
        // entered. If not, the former source comes back. The tips are rebuilt afterwards because
        // their texts depend on the source.
        const int before = g_nSource;
        g_nSource = SOURCE_FILE;
        SwitchSource(SOURCE_FILE);
        if (!m_bFileMode)
            g_nSource = before;
        CreateButtonTips();
        Invalidate();
        break;
    }
    case ClickKind::FsListHide:
        ShowChannelList(false);
        // Saved after the list is hidden, so the hidden state is what the save finds.
        SaveListPlacements();
        Invalidate(FALSE);
        break;
    case ClickKind::FsLeave:
        ExitFullScreen();
        break;
    }
}

// ---- Volume, seek, FM, list ---------------------------------------------------------------------------------

void CTVApplicationDlg::SetVolumeFromPanel(int x, bool clearMute)
{
    // In a window the panel's controls sit kWindowBarShift further right than in full screen. The
    // drag code in OnDeferredMouseMove() applies the same shift and has to change with this one.
    const int origin = (g_bFullScreen ? 0 : panel::kWindowBarShift) + panel::kVolumeOrigin;
    int position = 0;
    m_nVolume = panel::VolumeAtX(x, origin, &position);
    if (clearMute)
        m_bMute = false;
    // VolumeAtX() gives two results: the volume, and the slider position from which this fraction
    // is taken. A position of half kVolumeSliderMax gives 0.5; the cast keeps the division from
    // being done in integers.
    m_fVolumeFraction = float(position) / kVolumeSliderMax;
    ShowOsdText(PanelText("IDS_VOLUME", "Volume").c_str(), true, false);
    // While muted, the new volume is remembered and shown but silence is what gets applied.
    ApplyVolume(m_bMute ? kVolumeSilent : m_nVolume);
}

// Seeking and repainting share this rectangle, so the x that is turned into a position and the
// area that is redrawn belong to the same bar. It hangs from the bottom edge and follows the
// window's height.
CRect CTVApplicationDlg::SeekBarRect() const
{
    CRect client;
    GetClientRect(&client);
    return CRect(panel::SeekBarLeft(g_bFullScreen), client.bottom - panel::kSeekBarUp,
                 panel::SeekBarRight(client.Width(), g_bFullScreen), client.bottom - panel::kSeekBarUp + panel::kSeekBarHeight);
}

// The end of the time shift is the current position of the DVB graph while DVB is on, and
// otherwise the duration the player reports. With neither object, or if the call writes nothing,
// it is 0.
LONGLONG CTVApplicationDlg::TimeShiftEnd()
{
    LONGLONG end = 0;
    if (m_bDvbOn && m_pPhilipsDVB)
        m_pPhilipsDVB->GetCurrentPosition(&end);
    else if (m_pPlayBack)
        m_pPlayBack->GetDuration(&end);
    return end;
}

void CTVApplicationDlg::SeekByClick(int x)
{
    const CRect bar = SeekBarRect();
    if (m_bFileMode) {
        // An empty target means the click gives no position; then nothing is sought.
        if (const auto target = panel::FileSeekTarget(x, bar.left, bar.right, m_llDuration)) {
            SeekFile(*target);
            // When paused, the bar is brought up to date right here. The two variables start from
            // the known values, and m_llPosition changes only if the read succeeds.
            if (m_nPlayState == kPlayPaused) {
                LONGLONG current = m_llPosition, stop = m_llDuration;
                if (ReadFilePositions(&current, &stop))
                    m_llPosition = current;
                UpdateTimeShiftBar(m_llPosition, m_llDuration);
                InvalidateRect(&bar, FALSE);
            }
        }
    } else if (g_bTimeShift) {
        const LONGLONG end = TimeShiftEnd();
        if (const auto target = panel::TimeShiftClickTarget(x, bar.left, m_nSeekLength, end)) {
            LONGLONG position = *target;
            LONGLONG stop = end;
            // SetPositions() takes pointers, and position is read again after the call, so the bar
            // shows whatever value the player left in it.
            if (m_pPlayBack)
                m_pPlayBack->SetPositions(&position, &stop);
            m_llPosition = position;
            UpdateTimeShiftBar(position, end);
            InvalidateRect(&bar, FALSE);
        }
    }
    // Set in every mode, even when there was nothing to seek. SeekDragStep() returns early if
    // neither a file nor a time shift is active.
    m_bSeekDrag = true;
}

void CTVApplicationDlg::SeekDragStep(int x, bool final)
{
    const CRect bar = SeekBarRect();
    const int old = m_nSeekPos;
    // The counter is raised before each step, so the first move is number 1. A drag of 23 moves
    // seeks at moves 10 and 20, and the final step on button-up seeks once more, so the last place
    // always counts.
    const bool seekNow = final || m_nDragEvents % kDragSeekEvery == 0;
    if (m_bFileMode) {
        // The thumb follows every step, though the player is only asked to seek on some of them.
        m_nSeekPos = panel::FileDragThumb(x, bar.left, bar.right);
        if (seekNow)
            if (const auto target = panel::FileSeekTarget(x, bar.left, bar.right, m_llDuration))
                SeekFile(*target);
    } else if (g_bTimeShift) {
        m_nSeekPos = panel::TimeShiftDragThumb(x, bar.left, m_nSeekLength);
        if (seekNow) {
            const LONGLONG end = TimeShiftEnd();
            if (const auto target = panel::TimeShiftDragTarget(x, bar.left, m_nSeekLength, end)) {
                LONGLONG position = *target;
                LONGLONG stop = end;
                if (m_pPlayBack)
                    m_pPlayBack->SetPositions(&position, &stop);
                m_llPosition = position;
            }
        }
    } else {
        return;
    }
    // The final step skips this because OnLButtonUp() repaints the whole window after it.
    if (!final && m_nDragEvents % kDragRepaintEvery == 0 && old != m_nSeekPos)
        InvalidateRect(&bar, FALSE);
}

void CTVApplicationDlg::StepFmFrequency(int stepHz)
{
    const int frequency = m_nFmFrequency + stepHz;
    // Both ends of the band are allowed. From 108,000,000 a step of 100,000 gives 108,100,000 and
    // is refused before TuneFm() is called. The stored frequency changes only after the tuner has
    // accepted the new one.
    if (frequency < kFmLowestHz || frequency > kFmHighestHz || !TuneFm(frequency))
        return;
    m_nFmFrequency = frequency;
    Invalidate(FALSE);
    FillChannelList();
}

void CTVApplicationDlg::ToggleChannelListFromPanel()
{
    ShowChannelList(!g_bChannelListShown);
    RefitVideoForFullScreen();
    // The tips come after the list has been toggled, since their layout reads g_bChannelListShown.
    CreateButtonTips();
    Invalidate();
}

void CTVApplicationDlg::ClickSourceRow(panel::Row row)
{
    using panel::Row;
    const int before = g_nSource;
    // The source changes only when its engine takes it: a source this program cannot show
    // leaves g_nSource as it was.
    switch (row) {
    case Row::FM:
        // The category box is switched off before the change to FM and switched on again if FM
        // mode was not entered.
        m_CategoryCombo.EnableWindow(FALSE);
        g_nSource = SOURCE_FM;
        SwitchSource(SOURCE_FM);
        if (!m_bFmMode) {
            g_nSource = before;
            m_CategoryCombo.EnableWindow(TRUE);
        }
        break;
    case Row::TV:
    case Row::AvIn:
    case Row::SVideo: {
        const int source = row == Row::TV ? SOURCE_ANALOG_TV : row == Row::AvIn ? SOURCE_COMPOSITE : SOURCE_SVIDEO;
        // With PIP on, an analog row changes the input of the second picture and the main source
        // stays as it is.
        if (g_bPipOn) {
            SwitchPipAnalogInput(source);
            break;
        }
        g_nSource = source;
        SwitchSource(unsigned(source));
        // Each analog source has its own flag, read after the switch to learn whether it took
        // effect.
        const bool shown = row == Row::TV ? g_bAnalogTvOn : row == Row::AvIn ? m_bCompositeOn : m_bSVideoOn;
        if (!shown)
            g_nSource = before;
        break;
    }
    case Row::DVB:
        g_nSource = SOURCE_DVB;
        SwitchSource(SOURCE_DVB);
        break;
    case Row::DVBS:
    case Row::DVBT: {
        const bool satellite = row == Row::DVBS;
        // The DVB facade tunes the system it was built for, the one the window had until now.
        const DVBSystemType built = m_nDvbSystem;
        m_bDvbSatellite = satellite;
        // The system's list, its category and the channel last played on it.
        SwitchDvbList(satellite);
        // SwitchDvbList() has run by now, so m_nDvbSystem can be compared with the system noted
        // before it. If they differ, a full DVB start is needed; if not, or without a facade, the
        // ordinary source switch does.
        if (!g_bPipOn) {
            m_bDvbOn = true;
            g_nSource = SOURCE_DVB;
            if (m_pPhilipsDVB && built != m_nDvbSystem) {
                // A facade for the other system takes its place and plays the list's channel.
                SendMessage(WM_TV_DVB_START, 0, 0);
            } else {
                SwitchSource(SOURCE_DVB);
            }
        } else {
            // With PIP on, only the system behind the DVB picture changes; g_nSource is left
            // alone.
            SwitchPipDvbSystem();
        }
        break;
    }
    default:
        break;
    }
    SetFocus();
    Invalidate();
}

// ---- Mouse moves --------------------------------------------------------------------------------------------

void CTVApplicationDlg::OnMouseMove(UINT flags, CPoint point)
{
    // Only the latest point and flags are kept. Ten moves before the timer fires lead to one pass
    // of OnDeferredMouseMove(), made with the tenth point.
    m_ptLastMouse = point;
    m_nLastMouseFlags = flags;
    if (!m_bMoveTimerArmed) {
        ArmTimer(TIMER_MOUSE_DRAG, kMouseDragMs);
        m_bMoveTimerArmed = true;
    }
    CResizingDialog::OnMouseMove(flags, point);
}

void CTVApplicationDlg::OnDeferredMouseMove()
{
    // Cleared before the busy check, so that a pass dropped while busy does not stop later moves
    // from arming the timer again.
    m_bMoveTimerArmed = false;
    if (m_bUiBusy)
        return;
    UpdateButtonStates();
    const CPoint point = m_ptLastMouse;
    const bool held = LeftButtonHeld(m_nLastMouseFlags);
    const panel::State s = PanelStateNow();

    if (m_bVolumeDrag && held) {
        const int w = g_bFullScreen ? 0 : panel::kWindowBarShift;
        const CRect volume(w + panel::kVolumeClickLeft, s.height - panel::kVolumeClickTopUp, w + panel::kVolumeClickRight,
                           s.height - panel::kVolumeClickBottomUp);
        // Outside the strip the volume stays put, but the drag still owns the mouse: the return
        // below keeps hover marks and window moves out until the button is released.
        if (volume.PtInRect(point)) {
            SetVolumeFromPanel(point.x, false);
            CRect bar(w + panel::kVolumeClickLeft, s.height - panel::kVolumeClickTopUp, w + panel::kVolumeClickRight,
                      s.height - panel::kVolumeClickBottomUp);
            InvalidateRect(&bar, FALSE);
        }
        return;
    }
    if (m_bSeekDrag && held) {
        // The first move, not the press, starts the drag proper. Both position timers stay stopped
        // for its length and OnLButtonUp() arms the right one again; a plain click never touches
        // them.
        if (!m_bSeekDragStarted) {
            StopTimer(TIMER_PLAYBACK_POSITION);
            StopTimer(TIMER_TIMESHIFT_POSITION);
            m_bSeekDragStarted = true;
            m_nDragEvents = 0;
        }
        ++m_nDragEvents;
        SeekDragStep(point.x, false);
        return;
    }

    // The title strip moves a shaped window while the left button is held.
    if (!s.Hovered(panel::Hover::Maximise) && held && panel::InMoveStrip(s, point)) {
        SendMessage(WM_SYSCOMMAND, kMoveWithMouse, 0);
        return;
    }
    // At most one mark changes per pass, and it is toggled: a mark that was off goes on, one that
    // was on goes off.
    const auto change = panel::NextHoverChange(s, point);
    if (!change)
        return;
    const auto index = std::size_t(*change);
    m_bHover[index] = !m_bHover[index];
    // Tells the paint caused by the InvalidateRect() below to leave the video where it is.
    m_bSkipVideoRefit = true;
    // The whole slot of a column row: a label may be wider than its button, and the other row
    // of the DVB or PIP pair changes its colour with it.
    CRect rect = panel::HoverRect(s, *change);
    if (rect.left == panel::kColumnButtonX) {
        rect.left = 0;
        rect.right = panel::kColumnWidth;
        // For a paired row the area grows to cover both. With one row at 100 to 120 and its
        // partner at 120 to 140, the repaint runs from 100 to 140.
        for (auto [a, b] : {std::pair{panel::Hover::DVBS, panel::Hover::DVBT}, std::pair{panel::Hover::PIP, panel::Hover::Twin}}) {
            if (*change == a || *change == b) {
                CRect other = panel::HoverRect(s, *change == a ? b : a);
                rect.top = std::min(rect.top, other.top);
                rect.bottom = std::max(rect.bottom, other.bottom);
            }
        }
    }
    m_rcLastHover = rect;
    InvalidateRect(&rect, FALSE);
}

// ---- Button up ----------------------------------------------------------------------------------------------

void CTVApplicationDlg::OnLButtonUp(UINT flags, CPoint point)
{
    m_bVolumeDrag = false;
    m_bSeekDrag = false;
    // Only a drag that really moved needs finishing, since SeekByClick() already sought at the
    // press. The drag flags above are cleared in any case, so a later move cannot continue the
    // drag.
    if (m_bSeekDragStarted) {
        SeekDragStep(point.x, true);
        // Both timers were stopped at the start of the drag; only the one for the current mode is
        // armed again.
        if (m_bFileMode)
            ArmTimer(TIMER_PLAYBACK_POSITION, kPlaybackPositionMs);
        else if (g_bTimeShift)
            ArmTimer(TIMER_TIMESHIFT_POSITION, kTimeShiftPositionMs);
        m_bSeekDragStarted = false;
        Invalidate(FALSE);
    }
    CResizingDialog::OnLButtonUp(flags, point);
}
