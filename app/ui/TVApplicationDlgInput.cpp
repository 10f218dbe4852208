// CTVApplicationDlg: the input command (the next source or, with a second picture, the next
// input of the analog picture or the other DVB system), the audio-language command (the next
// audio stream of a DVB service, the next TV audio mode of an analog channel), the radio toggle
// of the DVB list and the swap of the main and the second picture. The decisions are in
// InputCommands.cpp; here they drive the engines.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/AnalogTvGlobals.h"
#include "app/ui/ButtonStates.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/InputCommands.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/outside/TeletextViewerApi.h"
#include "platform/ui/Window.h"

#include <string>

namespace {

// These waits, in milliseconds, are passed to Sleep inside the command handlers, so a handler
// returns only after its wait has ended.
constexpr DWORD kInputSettleMs = 500;
constexpr DWORD kAudioModeSettleMs = 300;
constexpr DWORD kAudioLanguageSettleMs = 200;
constexpr DWORD kRadioToggleSettleMs = 500;

// Looks for a window by its title alone, whatever its class. The close message is posted, so the
// caller goes on without waiting for the window to go; when no such window is open nothing
// happens.
void CloseWindowTitled(const char* title)
{
    if (const HWND window = platform::ui::FindWindow(nullptr, title))
        platform::ui::PostMessage(window, WM_CLOSE, 0, 0);
}

// Returns the built-in English text and writes the key of the translated text to *key on every
// path, so key must not be null. A mode other than 1, 2, 0x10 and 0x20 ends up as C.
const char* AudioModeText(int mode, const char** key)
{
    switch (mode) {
    case 1: *key = "IDC_MONO"; return "MONO";
    case 2: *key = "IDC_STEREO"; return "STEREO";
    case 0x10: *key = "IDC_LANGUAGE_A"; return "LANG A";
    case 0x20: *key = "IDC_LANGUAGE_B"; return "LANG B";
    default: *key = "IDC_LANGUAGE_C"; return "LANG C";
    }
}

}  // namespace

// ---- Common steps ------------------------------------------------------------------------------

void CTVApplicationDlg::SwitchDvbList(bool satellite)
{
    // The member and the global must name the same system. SwitchPipDvbSystem later builds its
    // engine from the member, so this has to run before it.
    m_nDvbSystem = satellite ? DVB_Satellite : DVB_Terrestrial;
    g_nDvbSystem = m_nDvbSystem;
    m_strDefaultList = (platform::paths::ExeDir() / (satellite ? "defaultDVB.lst" : "default.lst")).string();
    LoadChannelList(m_strDefaultList);
    // Each system has its own remembered channel name and category, so going to the other system
    // and back returns to the same place. The category may be negative; users of m_nCategory turn
    // that into entry 0 before selecting.
    m_strClickedName = satellite ? m_strSavedSatName : m_strSavedTerrName;
    m_nCategory = satellite ? m_nSatCategory : m_nTerrCategory;
}

// Expects the combo to hold the entries for the current source already, which is why the callers
// here run FillCategoryCombo first. The channel list is filled after the selection.
void CTVApplicationDlg::SelectCategoryForSource()
{
    const bool analog = g_nSource == SOURCE_ANALOG_TV;
    m_CategoryCombo.SetCurSel(analog ? AnalogCategoryEntry() : (m_nCategory < 0 ? 0 : m_nCategory));
    FillChannelList();
}

// Last part of an input switch without a second picture. g_nSource must already hold the new
// source, because SwitchSource is given its value.
void CTVApplicationDlg::FinishInputSwitch(bool foreground)
{
    SwitchSource(unsigned(g_nSource));
    SetFocus();
    Invalidate(FALSE);
    if (foreground && g_bUsbTvBox)
        SetForegroundWindow();
    platform::Sleep(kInputSettleMs);
}

// ---- TVCMD_SWITCH_INPUT ------------------------------------------------------------------------

void CTVApplicationDlg::OnSwitchInput()
{
    // A running recording blocks the command unless it is independent of the picture being
    // watched.
    if (g_bRecording && !m_bIndependentRecording)
        return;
    if (g_bPipOn) {
        if (g_nBoardKind == 4 && g_bNoComposite && g_bNoSVideo)
            return;
        if (g_bDualDvbBoard && g_nSource == SOURCE_DVB) {
            // The main picture changes DVB system; the second picture keeps running.
            m_bDvbSatellite = !m_bDvbSatellite;
            // The argument is worked out before the call, so the list changes to the system
            // opposite to the one it shows now. The engine is rebuilt afterwards, from the system
            // and category set here.
            SwitchDvbList(!IsSatelliteList());
            SwitchPipDvbSystem();
            return;
        }
        inputcmd::PipInputState pip;
        pip.compositeOn = m_bCompositeOn;
        pip.sVideoOn = m_bSVideoOn;
        pip.analogTvOn = g_bAnalogTvOn;
        pip.noComposite = g_bNoComposite;
        pip.noSVideo = g_bNoSVideo;
        pip.noAnalogTv = g_bNoAnalogTv;
        pip.tvButtonEnabled = m_bButtonEnabled[BUTTON_TV];
        // The viewer is closed before the next input is chosen, so it goes even when no other
        // input is found.
        if (g_bAnalogTvOn)
            CloseWindowTitled(platform::outside::kAnalogTeletextViewerTitle);
        if (const auto next = inputcmd::NextPipAnalogInput(pip)) {
            SwitchPipAnalogInput(*next);
        } else {
            // With no other input to go to, only the category combo and the channel list are
            // brought up to date.
            FillCategoryCombo();
            SelectCategoryForSource();
            SetFocus();
            Invalidate(FALSE);
        }
        return;
    }

    // A snapshot of everything the choice depends on; NextInput gets no access to the dialog, so a
    // new condition must be added to this state as well.
    inputcmd::InputRingState state;
    state.boardKind = g_nBoardKind;
    state.dualDvb = g_bDualDvbBoard;
    state.hybridTuner = g_bHybridTuner;
    state.noAnalogTv = g_bNoAnalogTv;
    state.noComposite = g_bNoComposite;
    state.noSVideo = g_bNoSVideo;
    state.noFm = g_bNoFm;
    state.recording = g_bRecording;
    state.recordSource = m_nRecordSource;
    state.graphBuilt = m_pPhilipsDVB && m_pPhilipsDVB->IsGraphBuilt();
    state.source = g_nSource;
    state.dvbOn = m_bDvbOn;
    state.satelliteList = IsSatelliteList();
    state.fileMode = m_bFileMode;
    state.fmMode = m_bFmMode;
    state.compositeOn = m_bCompositeOn;
    state.sVideoOn = m_bSVideoOn;
    state.analogTvOn = g_bAnalogTvOn;
    const inputcmd::InputRingStep step = inputcmd::NextInput(state);

    // The viewer and combo steps come before the test of step.act, so they take effect even when
    // the source then stays as it is.
    if (step.closeDvbViewer)
        CloseWindowTitled(platform::outside::kDvbTeletextViewerTitle);
    if (step.disableCombo)
        m_CategoryCombo.EnableWindow(FALSE);
    if (step.closeAnalogViewer)
        CloseWindowTitled(platform::outside::kAnalogTeletextViewerTitle);
    if (!step.act)
        return;
    // The list, the DVB flag and g_nSource are all set before FinishInputSwitch, which starts the
    // new source from them.
    if (step.list != inputcmd::ListSwitch::None)
        SwitchDvbList(step.list == inputcmd::ListSwitch::Satellite);
    if (step.setDvbOn)
        m_bDvbOn = true;
    g_nSource = step.source;
    FinishInputSwitch(g_nBoardKind != 4 && !(g_bNoComposite && g_bNoSVideo));
}

// Changes the input of the analog picture, whether it is the main or the second one. The
// composite, S-Video and TV flags are kept exclusive: one is set and the other two cleared. Any
// other source returns before a flag or the capture is touched.
void CTVApplicationDlg::SwitchPipAnalogInput(int source)
{
    if (!g_bPipOn || !m_pAnalogCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    // g_nSource names the main picture. When that is DVB, the analog input changes in the second
    // picture and g_nSource must stay SOURCE_DVB.
    const bool analogIsMain = g_nSource != SOURCE_DVB;
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;
    if (source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO) {
        const bool sVideo = source == SOURCE_SVIDEO;
        m_bCompositeOn = !sVideo;
        m_bSVideoOn = sVideo;
        g_bAnalogTvOn = false;
        capture.SetVideoSource(sVideo ? kInputSVideo : kInputComposite, true);
        if (analogIsMain) {
            g_nSource = source;
            if (sVideo) {
                capture.SetOwnerWnd(video);
                capture.PutOwner(video);
                capture.PutMessageDrain(video);
            }
        }
    } else if (source == SOURCE_ANALOG_TV) {
        m_bCompositeOn = m_bSVideoOn = false;
        g_bAnalogTvOn = true;
        if (analogIsMain)
            g_nSource = SOURCE_ANALOG_TV;
        // The first use of the tuner goes through the full preparation; later ones only select the
        // tuner input again.
        if (!m_bAnalogTvPrepared)
            PrepareAnalogTv(m_pVideoWindow);
        else
            capture.SetVideoSource(kInputTuner, false);
        MuteAndSetAnalogReception();
        capture.SetChannel(g_nTvChannel);
        TakeCaptureChannelRange();
        // The channel's stored mode replaces the global one. A channel without a row keeps the
        // mode in use before, and that mode is still sent to the tuner.
        if (g_bTvAudioAuto) {
            if (const AnalogChannelRecord* row = FindAnalogRow(g_nTvChannel))
                g_nTvAudioMode = row->audioMode;
            if (capture.m_pTuner)
                capture.m_pTuner->SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
        }
    } else {
        return;
    }
    // Volume is given to the capture only when it is the main picture, so a second picture does
    // not become audible over DVB.
    if (!m_bMute && analogIsMain)
        capture.PutVolume(m_nVolume);
    capture.RunPreview();
    if (!g_bPopOn && !g_bPipFloating && m_pPipWindow && m_pVideoWindow)
        m_pPipWindow->SetParent(m_pVideoWindow);
    FillCategoryCombo();
    SelectCategoryForSource();
    SetFocus();
    Invalidate(FALSE);
}

// Replaces the DVB engine by one for m_nDvbSystem, then selects a channel from the new list.
// SwitchDvbList must have run first.
void CTVApplicationDlg::SwitchPipDvbSystem()
{
    if (m_pVideoWindow)
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
    // The pointer is cleared along with the delete, so that if InitDVB leaves no engine the null
    // checks below skip its use.
    delete m_pPhilipsDVB;
    m_pPhilipsDVB = nullptr;
    // Read before InitDVB, so that the signal timer is armed only when the list was not ready
    // beforehand.
    const bool listReady = m_bDvbListReady;
    if (InitDVB(m_nDvbSystem)) {
        WaitForDvbGraph();
        if (!listReady)
            ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
    }
    if (m_pPhilipsDVB) {
        m_pPhilipsDVB->ShowVideoWindow(true);
        m_pPhilipsDVB->RunGraph(true);
        // The new graph runs silent while the channel is being selected; the volume returns
        // further down, unless the dialog is muted.
        m_pPhilipsDVB->SetVolume(kVolumeSilent);
    }
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    m_strCurrentName.clear();
    m_nCurFrequency = 0;
    OnClickChannelList();
    if (!m_bMute && m_pPhilipsDVB)
        m_pPhilipsDVB->SetVolume(m_nVolume);
    // The analog picture kept running, so its channel is set again after the DVB rebuild. The
    // audio format follows only after the wait.
    if (g_bAnalogTvOn && m_pAnalogCapture) {
        m_pAnalogCapture->SetChannel(g_nTvChannel);
        platform::Sleep(kAudioModeSettleMs);
        if (g_bTvAudioAuto && m_pAnalogCapture->m_pTuner)
            m_pAnalogCapture->m_pTuner->SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    }
}

// ---- TVCMD_AUDIO_LANGUAGE ----------------------------------------------------------------------

void CTVApplicationDlg::OnAudioLanguage()
{
    // The automatic flag is forced on just for the step and then put back, so the user's setting
    // survives the command.
    const int savedAuto = g_bTvAudioAuto;
    g_bTvAudioAuto = 1;
    if (g_nSource == SOURCE_DVB)
        StepDvbAudioLanguage();
    else if (g_nSource == SOURCE_ANALOG_TV)
        StepAnalogAudioMode();
    g_bTvAudioAuto = savedAuto;
}

void CTVApplicationDlg::StepDvbAudioLanguage()
{
    const int entry = m_CategoryCombo.GetCurSel();
    const bool satellite = IsSatelliteList();
    constexpr int kDataKind = 3;
    // Entry 3 has no audio to step. The satellite combo repeats its kinds in groups of four, so
    // entry 7 is skipped too (7 % 4 = 3), while the terrestrial combo has only entry 3.
    if ((!satellite && entry == kDataKind) || (satellite && entry >= 0 && entry % 4 == kDataKind))
        return;
    const DVBChannelRecord* found = FindChannelRecord(entry, SelectedListRow());
    if (!found)
        return;
    // The search returns a const pointer, so its distance from the start of the array gives the
    // index of the record to modify. This holds only while found points into m_DVBChannelArray.
    DVBChannelRecord& record = m_DVBChannelArray[std::size_t(found - m_DVBChannelArray.data())];

    inputcmd::DvbAudioState state;
    state.lastAudioIndex = record.lastAudioIndex;
    state.audioIndex = record.audioIndex;
    state.hasAc3 = record.ac3Pid != 0;
    state.ac3Active = m_bAc3Active != 0;
    state.ac3Selected = record.ac3Selected;
    const inputcmd::DvbAudioStep step = inputcmd::NextDvbAudio(state);
    if (!step.act)
        return;
    m_bAc3Active = step.ac3Active ? 1 : 0;
    record.ac3Selected = step.ac3Selected;
    if (step.switchDecoder && m_pPhilipsDVB)
        m_pPhilipsDVB->SwitchAudioDecoder(step.ac3Selected != 0, record.ac3Pid);
    record.audioIndex = step.audioIndex;
    // step.audioIndex is used unchecked here, so NextDvbAudio must return an index within
    // audioPids. The video PID is passed on unchanged.
    m_nAudioPid = record.audioPids[step.audioIndex];
    DvbSetPids(m_nVideoPid, m_nAudioPid);

    if (g_bPipOn && g_bAnalogTvOn && m_pAnalogCapture)
        m_pAnalogCapture->SetChannel(g_nTvChannel);
    // The index counts from 0 and the text from 1: index 0 shows as "Language 1".
    const std::string text = m_bAc3Active ? std::string("AC-3")
                                          : PanelText("IDC_LANGUAGE", "Language ") + std::to_string(step.audioIndex + 1);
    ShowOsdText(text.c_str(), false, false);
}

void CTVApplicationDlg::StepAnalogAudioMode()
{
    // A channel without a row of its own has no mode to step; no other row takes one.
    AnalogChannelRecord* row = FindAnalogRow(g_nTvChannel);
    if (!row || !m_pAnalogCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    // Starts from the mode stored in the row and asks the capture about each candidate. A failed
    // query counts as not supported.
    const auto next = inputcmd::NextAnalogAudioMode(row->audioMode, [&capture](int mode) {
        LONG supported = 0;
        return SUCCEEDED(capture.IsSupportAudioFormat(static_cast<tagAFormatAudio>(mode), &supported)) && supported != 0;
    });
    if (!next)
        return;
    // Stored in the row, so the mode is picked up again when the input returns to this channel
    // with automatic audio on.
    row->audioMode = *next;
    const char* key = nullptr;
    const char* fallback = AudioModeText(*next, &key);
    ShowOsdText(PanelText(key, fallback).c_str(), false, false);
    capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(*next));
    g_nTvAudioMode = row->audioMode;
    platform::Sleep(kAudioLanguageSettleMs);
}

// ---- TVCMD_TV_RADIO ----------------------------------------------------------------------------

void CTVApplicationDlg::OnTvRadio()
{
    if (g_nSource != SOURCE_DVB)
        return;
    if (m_bDvbOn) {
        const int entry = m_CategoryCombo.GetCurSel();
        const bool satellite = IsSatelliteList();
        const int next = inputcmd::RadioToggleEntry(entry < 0 ? 0 : entry, satellite, m_nScrambled != 0);
        // The third kind in each group of four sets the flag: entries 2 and 6 do (6 % 4 = 2),
        // entry 5 does not.
        m_bRadioToggle = next % 4 == 2;
        m_CategoryCombo.SetCurSel(next);
        m_nCategory = next;
        (satellite ? m_nSatCategory : m_nTerrCategory) = next;
        // The names trade places: the remembered one becomes the one to select, and the current
        // one is remembered for the next toggle. With "A" current and "B" remembered, "B" is
        // selected and "A" kept. The remembered name must be read before it is overwritten.
        m_strClickedName = m_strSavedCategoryName;
        (satellite ? m_strSavedSatName : m_strSavedTerrName) = m_strClickedName;
        m_strSavedCategoryName = m_strCurrentName;
        FillChannelList();
        // When filling the list has not set m_bListFilled, the first row is selected so that the
        // click handler has a row to work on.
        if (!m_bListFilled)
            SelectListRow(0);
        OnClickChannelList();
    }
    platform::Sleep(kRadioToggleSettleMs);
}

// ---- TVCMD_SWAP --------------------------------------------------------------------------------

void CTVApplicationDlg::OnSwap()
{
    if (!g_bPipOn)
        return;
    StopTimer(TIMER_OSD_CLEAR);
    ClearOsd();
    // Fetched before g_nSource changes, and used below as the new place of the picture that was
    // the main one.
    CWnd* const second = SecondPictureWindow();
    if (g_nSource == SOURCE_DVB) {
        // The analog picture becomes the main one.
        g_nSource = m_bCompositeOn ? SOURCE_COMPOSITE : m_bSVideoOn ? SOURCE_SVIDEO : SOURCE_ANALOG_TV;
        if (m_pAnalogCapture && m_pVideoWindow) {
            m_pAnalogCapture->SetOwnerWnd(m_pVideoWindow->m_hWnd);
            m_pAnalogCapture->PutOwner(m_pVideoWindow->m_hWnd);
            m_pAnalogCapture->PutMessageDrain(m_pVideoWindow->m_hWnd);
        }
        if (second == m_pPipWindow && m_pPipWindow)
            m_pPipWindow->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        PointDvbAt(second);
        if (m_pPhilipsDVB)
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        // Sound follows the main picture: DVB has just been silenced, and the capture now takes
        // the user's volume or stays silent when muted.
        SetCaptureVolume(m_bMute ? kVolumeSilent : m_nVolume);
        ResizeAnalogVideo();
    } else {
        // DVB becomes the main one.
        g_nSource = SOURCE_DVB;
        m_bDvbOn = true;
        if (m_pVideoWindow)
            CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
        if (second == m_pPipWindow && m_pPipWindow)
            m_pPipWindow->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        PointCaptureAt(second);
        DvbUpdateVideoWindow();
        // The reverse of the other branch: the capture is muted before DVB gets the volume, so the
        // two are not heard together.
        MuteCapture();
        if (m_pPhilipsDVB)
            m_pPhilipsDVB->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
    }
    ShowOsdText(PanelText("IDS_SWAP", "Swap").c_str(), false, false);
    FillCategoryCombo();
    SelectCategoryForSource();
    SetFocus();
    Invalidate(FALSE);
    // Raised last and without moving or resizing, so that the window stays on top after the swap.
    if (g_bPopOn && m_pPopWindow)
        m_pPopWindow->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
