// CTVApplicationDlg: the keyboard map, the window procedure that dispatches WM_TV_COMMAND and
// the other messages of the main window, the command gate and the short command handlers.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/CommandMap.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TypedNumber.h"
#include "app/ui/VolumeScale.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"

namespace {

// Milliseconds passed to platform::Sleep inside the handlers. The waits run before OnTvCommand
// returns, so whoever sent WM_TV_COMMAND with SendMessage is held for that time too.
constexpr DWORD kExitSettleMs = 500;
constexpr DWORD kTimeShiftSettleMs = 500;
constexpr DWORD kMuteSettleMs = 200;
constexpr DWORD kCommandSettleMs = 200;
constexpr DWORD kFeedbackMs = 100;
constexpr int kPipButton = 6;  // index of "PIP and Twin" in m_bButtonEnabled

// GetKeyState sets the high bit while the key is down. The low bit is the toggle state, which the
// mask keeps out.
bool KeyDown(int virtualKey)
{
    return (platform::ui::GetKeyState(virtualKey) & 0x8000) != 0;
}

}  // namespace

// ---- Keyboard -------------------------------------------------------------------------------------

BOOL CTVApplicationDlg::PreTranslateMessage(MSG* msg)
{
    // A key pressed with Alt alone arrives as WM_SYSKEYDOWN and so skips the map; the Alt state
    // matters here for combinations such as Ctrl+Alt.
    if (msg->message == WM_KEYDOWN) {
        const CommandKey key =
            MapCommandKey(UINT(msg->wParam), KeyDown(VK_CONTROL), KeyDown(VK_MENU), g_bFullScreen, g_bRecording);
        // Returning TRUE ends the message here, so the dialog neither translates the key nor moves
        // the focus with it. An unmapped key leaves the switch and takes the normal path below.
        switch (key.action) {
        case CommandKey::NotMapped:
            break;
        case CommandKey::Consume:
            return TRUE;
        case CommandKey::Snapshot:
            Snapshot();
            return TRUE;
        case CommandKey::Send: {
            // The override must hold just while the command runs. SendMessage returns after the
            // handler has finished, so restoring the old value afterwards is sound; with a posted
            // message the restore would come first.
            const int savedAuto = g_bTvAudioAuto;
            if (key.forceTvAudioAuto)
                g_bTvAudioAuto = 1;
            SendMessage(WM_TV_COMMAND, 0, key.code);
            if (key.forceTvAudioAuto)
                g_bTvAudioAuto = savedAuto;
            return TRUE;
        }
        }
    }
    // The tooltip control sees mouse messages only if they are relayed to it, and it can take them
    // only once its window exists.
    if (m_TipCtrl.m_hWnd)
        m_TipCtrl.RelayEvent(msg);
    return CResizingDialog::PreTranslateMessage(msg);
}

// ---- Window procedure -----------------------------------------------------------------------------

LRESULT CTVApplicationDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TV_COMMAND) {
        // Other processes send commands too: a code outside the vocabulary is dropped whole.
        if (const int code = TvCommandOfParam(lParam); code >= 0)
            OnTvCommand(code);
    } else {
        // Just the two messages below end here when handled. For the others the handled flag
        // changes nothing: they go on to the base class, whose result is returned.
        bool handled = false;
        const LRESULT result = OnWindowMessage(message, wParam, lParam, &handled);
        // The suspend query and the pages' Apply are answered here and go no further.
        if (handled && message == WM_POWERBROADCAST && wParam == PBT_APMQUERYSUSPEND)
            return result;
        if (handled && message == WM_TV_APPLY_PAGE)
            return result;
    }
    // Commands and timer ticks are where the window becomes busy or ready again.
    if (message == WM_TV_COMMAND || message == WM_TIMER)
        SyncBusyAnimation();
    return CResizingDialog::DefWindowProc(message, wParam, lParam);
}

// The Cmd methods send the command instead of calling the handler, so a button press passes the
// same gate as a key or a remote command and returns when the handler is done.
LRESULT CTVApplicationDlg::CmdMute()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_MUTE);
}

LRESULT CTVApplicationDlg::CmdStop()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_STOP);
}

LRESULT CTVApplicationDlg::CmdTimeShift()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_TIMESHIFT);
}

LRESULT CTVApplicationDlg::CmdPlayPause()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_PLAY_PAUSE);
}

LRESULT CTVApplicationDlg::CmdSwap()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_SWAP);
}

LRESULT CTVApplicationDlg::CmdToEnd()
{
    return SendMessage(WM_TV_COMMAND, 0, TVCMD_TO_END);
}

// ---- Dispatcher -----------------------------------------------------------------------------------

void CTVApplicationDlg::OnTvCommand(int code)
{
    // The gate works on a snapshot taken anew for each command. A command sent from inside a
    // handler, as CmdStop does for TVCMD_RECORD, is gated again with the state of that moment.
    CommandGateState state;
    state.uiBusy = m_bUiBusy;
    state.scanOpen = m_bScanOpen;
    state.guideOpen = m_bGuideOpen;
    // GetLastActivePopup returns the window itself when none of its owned popups was active last,
    // so a different result means that a popup has the user's attention.
    state.otherPopupActive = GetLastActivePopup() != this;
    state.pipAvailable = g_bPipAvailable;
    state.recording = g_bRecording;
    state.timeShift = g_bTimeShift;
    state.usbTvBox = g_bUsbTvBox;
    switch (GateCommand(code, state)) {
    case CommandGate::Ignore:
        return;
    case CommandGate::RefuseRecording:
        SendMessage(WM_TV_NOTICE, 0, NOTICE_STOP_RECORDING);
        return;
    case CommandGate::RefuseTimeShift:
        SendMessage(WM_TV_NOTICE, 0, NOTICE_STOP_TIMESHIFT);
        return;
    case CommandGate::Dispatch:
        break;
    }

    // DigitOfCommand gives a negative value for codes that are not digits. Digits are finished
    // here and never reach the switch.
    if (const int digit = DigitOfCommand(code); digit >= 0) {
        OnDigit(digit);
        return;
    }
    switch (code) {
    case TVCMD_EXIT:
        SendMessage(WM_CLOSE, 0, 0);
        platform::Sleep(kExitSettleMs);
        break;
    case TVCMD_FULLSCREEN:
        if (!g_bFullScreen)
            OnFullScreen();
        else
            ExitFullScreen();
        break;
    case TVCMD_TIMESHIFT:
        OnTimeShiftCommand();
        break;
    case TVCMD_MUTE:
        OnMuteCommand();
        break;
    case TVCMD_VOLUME_UP:
    case TVCMD_VOLUME_DOWN:
        OnVolumeStep(code == TVCMD_VOLUME_UP);
        break;
    case TVCMD_PIP_POP:
        OnPipPopCommand();
        break;
    case TVCMD_RECORD:
        // On the USB TV box this command also stops: while it records, plays files or shifts time,
        // the press becomes TVCMD_STOP. On other hardware it goes to StartRecording in those
        // states as well.
        if (g_bUsbTvBox && (g_bRecording || m_bFileMode || g_bTimeShift))
            CmdStop();
        else
            StartRecording();
        break;
    case TVCMD_PLAY_PAUSE:
        OnPlayPauseCommand();
        break;
    case TVCMD_STOP:
        OnStopCommand();
        break;
    case TVCMD_NEXT_CHANNEL:
    case TVCMD_PREV_CHANNEL:
        OnStepChannel(code == TVCMD_NEXT_CHANNEL);
        break;
    case TVCMD_ENTER:
        // Enter commits a half-typed number without waiting for the timer. The timer and the
        // pending flag are cleared first, so that the same number is not left waiting for a second
        // commit.
        if (g_bAnalogTvOn && m_bNumberPending) {
            StopTimer(TIMER_CHANNEL_NUMBER);
            m_bNumberPending = false;
            CommitChannelNumber();
        }
        break;
    case TVCMD_RECALL:
        RecallChannel();
        break;
    case TVCMD_SNAPSHOT:
        Snapshot();
        break;
    case TVCMD_TO_START:
    case TVCMD_TO_END:
    case TVCMD_FORWARD:
    case TVCMD_REWIND:
        OnSeekCommand(code);
        break;
    case TVCMD_SOURCE_DVB:
        OnSourceDvbCommand();
        break;
    case TVCMD_SWITCH_INPUT:
        OnSwitchInput();
        break;
    case TVCMD_TV_RADIO:
        OnTvRadio();
        break;
    case TVCMD_AUDIO_LANGUAGE:
        OnAudioLanguage();
        break;
    case TVCMD_SWAP:
        OnSwap();
        break;
    default:
        break;  // other codes are ignored
    }
}

// ---- Handlers -------------------------------------------------------------------------------------

void CTVApplicationDlg::ApplyVolume(long level)
{
    // In file mode the sound is the file player's (nothing while no file is loaded).
    if (m_bFileMode) {
        SetFileVolume(level);
        return;
    }
    // While time shifting the sound is the time-shift playback's.
    if (g_bTimeShift && m_pPlayBack) {
        m_pPlayBack->SetVolume(level);
        return;
    }
    // Reached outside file mode, and also while time shifting if there is no playback object; the
    // level then goes to the live source.
    switch (g_nSource) {
    case SOURCE_DVB:
        if (m_pPhilipsDVB)
            m_pPhilipsDVB->SetVolume(level);
        break;
    case SOURCE_FM:
        SetFmVolume(level);
        break;
    case SOURCE_COMPOSITE:
    case SOURCE_SVIDEO:
    case SOURCE_ANALOG_TV:
        SetCaptureVolume(level);
        break;
    default:
        break;  // no other source has an engine to take it
    }
}

void CTVApplicationDlg::OnMuteCommand()
{
    m_bMute = !m_bMute;
    ShowOsdText(m_bMute ? PanelText("IDS_MUTE_ON", "Mute on").c_str() : PanelText("IDS_MUTE_OFF", "Mute off").c_str(),
                false, false);
    // m_nVolume keeps its value during mute, so the second press brings back the level from before
    // the first.
    ApplyVolume(m_bMute ? kVolumeSilent : m_nVolume);
    // RDW_UPDATENOW paints at once. With a plain Invalidate the new mute state would not be drawn
    // until after the wait below.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
    platform::Sleep(kMuteSettleMs);
}

void CTVApplicationDlg::OnVolumeStep(bool up)
{
    // A volume key ends mute. The ApplyVolume call further down makes the sound audible again, so
    // none is needed here.
    if (m_bMute) {
        m_bMute = false;
        Invalidate();
    }
    int position = SliderPosFromVolume(m_nVolume);
    // The position is limited before the step is applied, so the result stays in range. If the
    // maximum were 100 and the step 5, going up from 98 would give 95 and then 100, and going down
    // from 3 would give 5 and then 0.
    position = up ? std::min(position, kVolumeSliderMax - kVolumeKeyStep) + kVolumeKeyStep
                  : std::max(position, kVolumeKeyStep) - kVolumeKeyStep;
    m_nVolume = VolumeFromSliderPos(position);
    m_fVolumeFraction = float(position) / kVolumeSliderMax;
    ShowOsdText(PanelText("IDS_VOLUME", "Volume").c_str(), true, false);
    ApplyVolume(m_nVolume);
    Invalidate(FALSE);
}

void CTVApplicationDlg::OnTimeShiftCommand()
{
    if (m_bRadioToggle || (!m_bDvbOn && !g_bAnalogTvOn) || g_bPipOn || g_bTeleCCOn)
        return;
    // The flag follows the outcome: a time shift that could not start leaves it clear.
    if (TimeShift(1))
        g_bTimeShift = true;
    platform::Sleep(kTimeShiftSettleMs);
}

void CTVApplicationDlg::OnPipPopCommand()
{
    // LeaveDvb deletes the DVB engine when the tuner is shared, so analog TV on such a board has
    // no second picture to offer.
    const bool hybridOnAnalogTv = g_bHybridTuner && g_nSource == SOURCE_ANALOG_TV;
    if (!m_bButtonEnabled[kPipButton] || g_bTeleCCOn || m_bFileMode || m_bFmMode || g_bUsbTvBox || g_bMiniUsbBox ||
        !g_bPipAvailable || hybridOnAnalogTv)
        return;
    // The first press goes to TogglePip; while g_bPipOn is set, further presses go to TogglePop
    // instead.
    if (g_bPipOn) {
        TogglePop();
        Invalidate();
    } else {
        TogglePip();
    }
    platform::Sleep(kFeedbackMs);
}

void CTVApplicationDlg::OnPlayPauseCommand()
{
    // Time shift comes before file mode. The press is sent on as TVCMD_TIMESHIFT, and when that
    // handler runs to its end the two waits add up: 500 ms there and 200 ms below.
    if (g_bTimeShift) {
        CmdTimeShift();
    } else if (m_bFileMode) {
        switch (m_nPlayState) {
        case kPlayStopped:
            OnPlay();
            break;
        case kPlayPlaying:
            ShowOsdText(PanelText("IDS_PAUSE", "Pause").c_str(), false, false);
            platform::Sleep(kFeedbackMs);
            ToggleFilePause();
            m_nPlayState = kPlayPaused;
            Invalidate();
            // The position stands still during a pause, so its timer stops here and is armed again
            // on resume.
            StopTimer(TIMER_PLAYBACK_POSITION);
            break;
        case kPlayPaused:
            ToggleFilePause();
            ShowOsdText(PanelText("IDS_PLAY", "Play").c_str(), false, false);
            m_nPlayState = kPlayPlaying;
            Invalidate();
            ArmTimer(TIMER_PLAYBACK_POSITION, kPlaybackPositionMs);
            break;
        default:
            break;
        }
    }
    platform::Sleep(kCommandSettleMs);
}

void CTVApplicationDlg::OnStopCommand()
{
    const std::string stopText = PanelText("IDS_STOP", "Stop");
    // The order of the branches is the priority: one press ends one activity. With a time shift
    // and a recording both on, the first press ends the time shift and leaves the recording flag
    // alone.
    if (g_bTimeShift) {
        ShowOsdText(stopText.c_str(), false, false);
        platform::Sleep(kFeedbackMs);
        StopTimer(TIMER_DISK_SPACE);
        StopTimer(TIMER_TIMESHIFT_POSITION);
        // The flag is cleared before TimeShift(0), so code that reads it from then on, as
        // ApplyVolume does, already treats the time shift as over.
        g_bTimeShift = false;
        TimeShift(0);
    } else if (m_bFileMode && (m_nPlayState == kPlayPlaying || m_nPlayState == kPlayPaused)) {
        ShowOsdText(stopText.c_str(), false, false);
        platform::Sleep(kFeedbackMs);
        StopFile();
        m_nSeekPos = 0;
        // With the stopped state set, the next play command starts through OnPlay; a paused state
        // would only toggle the pause of a file that has been stopped.
        m_nPlayState = kPlayStopped;
        StopTimer(TIMER_PLAYBACK_POSITION);
        Invalidate(FALSE);
    } else if (g_bRecording) {
        ShowOsdText(stopText.c_str(), false, false);
        platform::Sleep(kFeedbackMs);
        StopTimer(TIMER_DISK_SPACE);
        StopTimer(TIMER_TIMESHIFT_POSITION);
        StopRecording();
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    } else if (!m_bFileMode) {
        return;
    }
    platform::Sleep(kCommandSettleMs);
}

void CTVApplicationDlg::OnStepChannel(bool next)
{
    const int count = m_ChannelList.GetItemCount();
    // In file mode row 0 is not a file, so a single row leaves nothing to step to.
    if (count == 0 || (m_bFileMode && count <= 1))
        return;
    int current = -1;
    for (int row = 0; row < count; ++row)
        if (m_ChannelList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            current = row;
    if (current < 0) {
        SelectListRow(0);
        current = 0;
    }
    const int first = m_bFileMode ? 1 : 0;  // the "Explorer..." row is never stepped to
    // Next moves up the list, towards smaller rows, and both ends wrap. With five rows in file
    // mode, next from row 1 gives 0, which is below first and becomes 4; previous from row 4 gives
    // 5 and becomes 1.
    int target = next ? current - 1 : current + 1;
    if (target < first)
        target = count - 1;
    else if (target >= count)
        target = first;
    SelectListRow(target);
    ArmTimer(TIMER_PLAY_DELAYED, kPlayDelayedMs);
    RememberChannel();
    platform::Sleep(kCommandSettleMs);
}

void CTVApplicationDlg::OnDigit(int digit)
{
    // Teletext takes the digits first. During a time shift analog TV does not take them, so typing
    // cannot change the channel under it.
    const DigitTarget target =
        g_bTeleCCOn ? DigitTarget::Teletext : ((g_bAnalogTvOn && !g_bTimeShift) ? DigitTarget::AnalogTv : DigitTarget::None);
    if (target == DigitTarget::None) {
        platform::Sleep(kCommandSettleMs);
        return;
    }
    const DigitStep step = AddTypedDigit(digit, target, m_nTypedNumber, m_bNumberPending);
    if (step.show)
        ShowOsdText(std::to_string(m_nTypedNumber).c_str(), false, step.red);
    if (step.armTimer)
        ArmTimer(TIMER_CHANNEL_NUMBER, kChannelNumberMs);
    if (step.commit) {
        // As with TVCMD_ENTER, the timer stops before the commit so that it does not fire for a
        // number already used.
        StopTimer(TIMER_CHANNEL_NUMBER);
        CommitChannelNumber();
        platform::Sleep(kCommandSettleMs);
    }
}

void CTVApplicationDlg::OnSeekCommand(int code)
{
    const bool fileLoaded = m_bFileMode && (m_nPlayState == kPlayPlaying || m_nPlayState == kPlayPaused);
    if (!fileLoaded && !g_bTimeShift)
        return;
    struct SeekText {
        int code;
        const char* key;
        const char* text;
    };
    static constexpr SeekText kTexts[] = {
        {TVCMD_TO_START, "IDS_TO_STARTING", "To Starting"},
        {TVCMD_TO_END, "IDS_TO_ENDING", "To Ending"},
        {TVCMD_FORWARD, "IDS_FORWARD", "Forward"},
        {TVCMD_REWIND, "IDS_REWIND", "Rewind"},
    };
    for (const auto& t : kTexts)
        if (t.code == code)
            ShowOsdText(PanelText(t.key, t.text).c_str(), false, false);
    platform::Sleep(kFeedbackMs);

    const LONGLONG liveEnd = g_bTimeShift ? LiveWritePosition() : 0;
    // The time-shift playback says where it is now, the file player likewise; the step counts from
    // there.
    IPlayBack* const player = (g_bTimeShift && m_bTimeShiftPlaying) ? m_pPlayBack : nullptr;
    // The pointer is null unless a time shift is being played back. The step then counts from the
    // stored m_llPosition, and SetPositions below is skipped as well.
    if (player)
        player->GetPositions(&m_llPosition, nullptr);
    // Working copies: for a file ReadFilePositions fills them with fresh values, while
    // m_llDuration itself stays as it was.
    LONGLONG current = m_llPosition, stop = m_llDuration;
    if (!g_bTimeShift)
        ReadFilePositions(&current, &stop);
    SeekPositions target = SeekCommandTarget(code, g_bTimeShift, current, stop, liveEnd);
    // The player may keep the position inside what has been written; it says where it went.
    if (player)
        player->SetPositions(&target.current, &target.stop);
    if (!g_bTimeShift)
        SeekFile(target.current);
    // Stored after SetPositions, so the next step starts from the position the player accepted and
    // not from the one requested.
    m_llPosition = target.current;
    if (code == TVCMD_TO_START)
        m_nSeekPos = 0;
    else
        UpdateTimeShiftBar(target.current, target.stop);
    // In full screen with the panel hidden there is no position display to repaint.
    if (!(g_bFullScreen && !g_bFsPanelShown))
        Invalidate(FALSE);
}

void CTVApplicationDlg::OnSourceDvbCommand()
{
    const bool analogShown = (m_bCompositeOn || m_bSVideoOn || g_bAnalogTvOn) && !g_bPipOn;
    if (!m_bFileMode && !analogShown)
        return;
    // g_nSource must be set before the switch: RunSourceSwitch compares it with the requested
    // source and skips FinishSourceSwitch, with its menu, volume and tooltip updates, when they
    // differ.
    g_nSource = SOURCE_DVB;
    SwitchSource(SOURCE_DVB);
    FillChannelList();
    SetFocus();
    Invalidate();
}
