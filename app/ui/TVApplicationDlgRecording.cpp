// CTVApplicationDlg: recording and time shift in the engine that shows the current source. The
// DVB graph records and writes the time-shift buffer through the DVB facade; the analog sources
// record through the analog capture wrapper (CAnalogCapture over the capture server's ICapture)
// and FM through the FM graph; the time-shift buffer is played back by the capture server's
// PlayBack object (IPlayBack, NXCapture).
//
// The analog steps live with the analog sources (TVApplicationDlgAnalog.cpp), FM recording with
// FM (TVApplicationDlgFm.cpp). A time shift that fails at any point (its start, the wait for
// the buffer, the playback's open, the disk) gives live TV back with the window laid out as
// before it started.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/outside/TeletextViewerApi.h"

#include <algorithm>
#include <chrono>

namespace {

namespace fs = std::filesystem;

// The playback object may live in process or in a local server.
constexpr DWORD kClsctxLocalServer = 0x4;

// Settling sleeps the engines rely on.
constexpr DWORD kDvbRecordSettleMs = 3000;
constexpr DWORD kRecordRedrawSettleMs = 200;
constexpr DWORD kFeedbackMs = 100;
// The second argument of the facade's StartTimeShift (not read by the engine).
constexpr int kTimeShiftBufferArgument = 4096;
// A scheduled recording that starts before this many seconds past the entry's start records
// the entry's whole length.
constexpr std::int64_t kScheduleOnTimeSeconds = 10;
// The board whose analog teletext viewer is closed before a recording.
constexpr int kBoardKindAnalogTeletextViewer = 3;
constexpr const char* kErrorCaption = "Error...";
constexpr std::uint64_t kLowWordMask = 0xFFFFFFFFull;
constexpr int kHighWordShift = 32;

bool IsAnalogSource(int source)
{
    return source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_ANALOG_TV;
}

DWORD LowWord(std::uint64_t bytes)
{
    return DWORD(bytes & kLowWordMask);
}

DWORD HighWord(std::uint64_t bytes)
{
    return DWORD(bytes >> kHighWordShift);
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------------------------------

bool CTVApplicationDlg::HasFreeDiskSpace(const std::string& path) const
{
    return ::HasFreeDiskSpace(path);
}

void CTVApplicationDlg::PostDeviceBusy(bool begin)
{
    if (g_bUsbTvBox && IsAnalogSource(g_nSource))
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, begin ? 1 : 0);
}

int CTVApplicationDlg::SelectedCategoryEntry() const
{
    return m_CategoryCombo.m_hWnd ? m_CategoryCombo.GetCurSel() : m_nCategory;
}

std::optional<fs::path> CTVApplicationDlg::RecordingFileName()
{
    const fs::path folder = platform::paths::Resolve(g_szWorkDir);
    const auto media = g_nSource == SOURCE_FM ? recording::RecordingMedia::FmAudio : recording::RecordingMedia::Mpeg;
    if (const ScheduleRecord* entry = ScheduledEntry()) {
        const auto start = std::chrono::system_clock::from_time_t(m_tNextStart);
        return recording::ScheduledRecording(folder, entry->FileName(), entry->IsWeekly(), start, media);
    }
    return recording::NextNumberedRecording(folder, media);
}

std::uint64_t CTVApplicationDlg::RecordingLimitBytes()
{
    return recording::RecordingSizeLimit(m_bFileSplit, m_dwFileSplitSizeKB, IsNtfsDrive(g_szWorkDir));
}

void CTVApplicationDlg::ShowRecordingFailure(const char* text)
{
    platform::DebugPrintf("CTVApplicationDlg: %s", text);
    MessageBox(text, kErrorCaption, MB_OK);
}

std::string CTVApplicationDlg::WorkFolderProblem() const
{
    const fs::path folder = platform::paths::Resolve(g_szWorkDir);
    const auto why = platform::files::WhyFolderTakesNoFiles(folder);
    if (!why)
        return {};
    return platform::text::FillPlaceholders(
        PanelText("IDS_WORKDIR_WRITE_ERRORMSG", "The working folder {folder} takes no new files: {reason}. Choose "
                                                "another working folder in the settings, or let this one be written."),
        {{"folder", folder.string()}, {"reason", *why}});
}

void CTVApplicationDlg::ShowEngineFailure(const char* text)
{
    const std::string problem = WorkFolderProblem();
    if (problem.empty()) {
        ShowRecordingFailure(text);
        return;
    }
    ShowRecordingFailure((std::string(text) + "\n\n" + problem).c_str());
}

void CTVApplicationDlg::SayWorkFolderProblem()
{
    const std::string problem = WorkFolderProblem();
    if (!problem.empty())
        ShowRecordingFailure(problem.c_str());
}

// ---- Starting a recording -------------------------------------------------------------------------

void CTVApplicationDlg::StartRecording()
{
    recording::RecordingState state;
    state.fileMode = m_bFileMode;
    state.pipOn = g_bPipOn;
    state.teletextOn = g_bTeleCCOn;
    state.timeShift = g_bTimeShift;
    state.recording = g_bRecording;
    state.dvbSource = g_nSource == SOURCE_DVB;
    // A scheduled start has tuned its entry's own service and reports its own failures.
    state.dvbServiceTuned = m_bScheduledRecording || m_nVideoPid != 0 || m_nAudioPid != 0;
    state.categoryEntry = SelectedCategoryEntry();
    state.listSystem = m_nDvbSystem;
    // The scheduled start's record command got through the command gate.
    if (m_bScheduledRecording)
        m_bScheduleRecordAdmitted = true;
    if (recording::IsRecordingRefused(state))
        return;

    if (g_bChannelListShown) {
        ShowChannelList(false);
        PlaceVideoWindowAtVideoRect();
        CreateButtonTips();
    }
    PostDeviceBusy(true);
    if (g_nBoardKind == kBoardKindAnalogTeletextViewer && g_bExternalDvbTeletext)
        if (const HWND viewer = platform::ui::FindWindow(nullptr, platform::outside::kAnalogTeletextViewerTitle))
            platform::ui::PostMessage(viewer, WM_CLOSE, 0, 0);

    bool started = false;
    std::optional<fs::path> file;
    if (!HasFreeDiskSpace(g_szWorkDir)) {
        // Nothing is started on a disk that the disk watch would stop at once.
        PostMessage(WM_TV_NOTICE, 0, NOTICE_DISK_SPACE);
    } else if (file = RecordingFileName(); !file) {
        ShowRecordingFailure("StartRecording: No free file name in the working folder!");
    } else {
        const std::uint64_t limit = RecordingLimitBytes();
        if (IsAnalogSource(g_nSource))
            started = StartAnalogRecording(*file, limit);
        else if (g_nSource == SOURCE_FM)
            started = StartFmRecording(*file);
        else
            started = StartDvbRecording(*file, limit);
        // The analog and FM engines say their own failures, or none: the reason the user can
        // act on follows them.
        if (!started && g_nSource != SOURCE_DVB)
            SayWorkFolderProblem();
    }

    if (started) {
        m_strTimeText.clear();
        g_bRecording = true;
        if (m_bScheduledRecording)
            m_bScheduleRecordingRan = true;
        m_tRecordStart = platform::CurrentTime();
        m_strRecordFile = *file;
        platform::DebugPrintf("CTVApplicationDlg::StartRecording(): recording to %s", file->string().c_str());
        if (g_bUsbTvBox)
            ArmTimer(TIMER_RECORD_CLOCK, kRecordClockFirstMs);
        // The menu first: rebuilding it moves the client area, which clears the on-screen text.
        BuildMenu();
        const std::string text =
            m_bScheduledRecording ? PanelText("IDS_SCHEDULE_REC", "Schedule REC") : PanelText("IDS_REC", "* REC");
        ShowOsdText(text.c_str(), false, false);
    }
    PostDeviceBusy(false);

    if (m_bScheduledRecording) {
        // Started on time (or early): the recording lasts the entry's whole length from now, and
        // never ends before the entry's planned end.
        const std::int64_t now = platform::CurrentTime();
        if (now < m_tNextStart + kScheduleOnTimeSeconds)
            m_tRunEnd = std::max(m_tRunEnd, now + (m_tNextEnd - m_tNextStart));
    }
    ArmTimer(TIMER_DISK_SPACE, kDiskSpaceMs);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    platform::Sleep(kRecordRedrawSettleMs);
}

bool CTVApplicationDlg::StartDvbRecording(const fs::path& file, std::uint64_t limitBytes)
{
    if (!m_pPhilipsDVB) {
        ShowRecordingFailure("StartRecording: DVB engine not available!");
        return false;
    }
    m_pPhilipsDVB->SetFileSizeLimit(LowWord(limitBytes), HighWord(limitBytes), m_hWnd, 0);
    m_nRecordSource = SOURCE_DVB;
    const ScheduleRecord* scheduled = ScheduledEntry();
    // A scheduled entry knows its service; otherwise the list's radio category records sound only.
    const bool audioOnly = scheduled ? scheduled->dvbChannel.videoPid == 0
                                     : recording::IsRadioCategoryEntry(SelectedCategoryEntry(), m_nDvbSystem);
    const HRESULT hr = m_pPhilipsDVB->StartCapture(file.string().c_str(), audioOnly);
    if (SUCCEEDED(hr))
        platform::Sleep(kDvbRecordSettleMs);

    // The graph was rebuilt around the decoders: the service's PIDs go back on the demultiplexer.
    if (scheduled)
        DvbSetPids(scheduled->dvbChannel.videoPid, scheduled->dvbChannel.CurrentAudioPid());
    else if (g_bWow64)
        DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
    else
        DvbSetPids(m_nVideoPid, m_nAudioPid);
    if (!m_bMute)
        m_pPhilipsDVB->SetVolume(m_nVolume);

    if (FAILED(hr)) {
        platform::DebugPrintf("CTVApplicationDlg::StartRecording(): StartCapture failed (%08X)", unsigned(hr));
        ShowEngineFailure("StartRecording: Start capture failed!");
        return false;
    }
    m_bRecordAudioOnly = audioOnly;
    return true;
}

// ---- Stopping a recording -------------------------------------------------------------------------

void CTVApplicationDlg::StopRecording()
{
    PostDeviceBusy(true);
    g_bRecording = false;
    BuildMenu();
    if (IsAnalogSource(m_nRecordSource))
        StopAnalogRecording();
    else if (m_nRecordSource == SOURCE_FM)
        StopFmRecording();
    else
        StopDvbRecording();
    PostDeviceBusy(false);

    if (m_bScheduledRecording && m_bSchedulePending) {
        // Stopped by hand: the clock moves on once the entry's time is over.
        m_tSavedEnd = m_tNextStart;
        m_bScheduleStoppedByHand = true;
        if (!m_CurrentSchedule.IsWeekly())
            SetScheduleStatus(kScheduleCancel);
        m_bSchedulePending = false;
    }
    m_bScheduledRecording = false;
    m_bScheduleRecordAdmitted = m_bScheduleRecordingRan = false;
    m_bRecordAudioOnly = false;
    m_strRecordFile.clear();
    PostToRemoteHelper(WM_RC_SCHEDULE_CHANGED, 0, 0);
}

void CTVApplicationDlg::StopDvbRecording()
{
    if (!m_pPhilipsDVB)
        return;
    // The branch the recording was started with is the one to take down.
    m_pPhilipsDVB->StopCapture(m_bRecordAudioOnly);
    if (g_nSource == SOURCE_DVB) {
        if (m_bScheduledRecording) {
            m_nCurFrequency = 0;
            m_strCurrentName.clear();
            OnClickChannelList();
        } else {
            DvbSetPids(m_nVideoPid, m_nAudioPid);
        }
        if (!m_bMute)
            m_pPhilipsDVB->SetVolume(m_nVolume);
    } else {
        m_pPhilipsDVB->RunGraph(false);
        m_pPhilipsDVB->ShowVideoWindow(false);
        m_pPhilipsDVB->RemoveVideoDecoder();
    }
    if (g_bDualDvbBoard && g_bAnalogTvOn && !IsSatelliteList())
        RetuneAnalogBesideDvb();
}

// ---- Time shift -----------------------------------------------------------------------------------

bool CTVApplicationDlg::TimeShift(int start)
{
    PostDeviceBusy(true);
    StopTimer(TIMER_OSD_CLEAR);
    bool result = true;
    if (!start)
        StopTimeShift();
    else if (m_bTimeShiftPlaying)
        ToggleTimeShiftPause();
    else
        result = StartTimeShift();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    SetFocus();
    PostDeviceBusy(false);
    return result;
}

bool CTVApplicationDlg::StartTimeShift()
{
    const bool listShown = g_bChannelListShown;
    g_bTimeShift = true;
    BuildMenu();
    m_bUiBusy = true;
    if (g_bChannelListShown)
        ShowChannelList(false);
    PlaceVideoWindowAtVideoRect();
    CreateButtonTips();

    if (!m_bTimeShiftRestart)
        m_bListShownBeforeTimeShift = listShown;
    auto undo = [this] {
        AbandonTimeShift();
        return false;
    };

    m_strWorkPrefix = std::string(g_szWorkDir) + "\\";
    const fs::path folder = platform::paths::Resolve(g_szWorkDir);
    const fs::path buffer =
        platform::paths::SafeJoin(folder, recording::kTimeShiftFileName).value_or(folder / recording::kTimeShiftFileName);
    std::error_code ec;
    fs::remove(buffer, ec);
    if (!HasFreeDiskSpace(g_szWorkDir)) {
        PostMessage(WM_TV_NOTICE, 0, NOTICE_DISK_SPACE);
        return undo();
    }

    const std::uint64_t limit = recording::TimeShiftSizeLimit(IsNtfsDrive(g_szWorkDir));
    if (m_bDvbOn) {
        if (!m_pPhilipsDVB) {
            ShowRecordingFailure("TimeShift: DVB engine not available!");
            return undo();
        }
        m_pPhilipsDVB->SetSizeNotify(m_hWnd, WM_TV_TIMESHIFT_SIZE, LowWord(limit), HighWord(limit));
        // A failed start has shown the engine's own box and left live TV running; the reason the
        // user can act on follows it.
        if (FAILED(m_pPhilipsDVB->StartTimeShift(buffer.string().c_str(), kTimeShiftBufferArgument))) {
            SayWorkFolderProblem();
            return undo();
        }
        DvbSetPids(m_nVideoPid, m_nAudioPid);
    } else if (!StartAnalogTimeShift(buffer, limit)) {
        return undo();
    }

    m_nPlayState = kPlayPlaying;
    Invalidate();
    if (!InitTimeShiftPlay())
        return undo();
    m_llPosition = 0;
    m_llDuration = 0;
    m_nRecordSource = g_nSource;
    m_nTimerTicks = 0;
    ArmTimer(TIMER_TIMESHIFT_START, (m_bDvbOn || g_bUsbTvBox) ? kTimeShiftStartDvbMs : kTimeShiftStartAnalogMs);
    return true;
}

void CTVApplicationDlg::StopTimeShift()
{
    // A start still waiting for the buffer must not play into a released object.
    StopTimer(TIMER_TIMESHIFT_START);
    m_bTimeShiftPlaying = false;
    ReleasePlayBack();
    platform::OutputDebugString("Time Shift Close");
    if (m_bDvbOn) {
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->StopTimeShift();
            DvbSetPids(m_nVideoPid, m_nAudioPid);
            m_pPhilipsDVB->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
        }
    } else {
        StopAnalogTimeShift();
    }
    m_nPlayState = kPlayStopped;
    m_nSeekPos = 0;
    // Not busy first: the menu greys Scan and Setting while the window is busy.
    m_bUiBusy = false;
    BuildMenu();
}

void CTVApplicationDlg::AbandonTimeShift()
{
    StopTimer(TIMER_DISK_SPACE);
    StopTimer(TIMER_TIMESHIFT_POSITION);
    g_bTimeShift = false;
    StopTimeShift();
    // The layout goes back to what it was before the start: the list the start hid comes back
    // and the picture takes its live place again.
    if (m_bListShownBeforeTimeShift) {
        if (g_bFullScreen)
            g_bChannelListShown = true;  // the full-screen panel shows it with the panel
        else
            ShowChannelList(true);
    }
    m_bListShownBeforeTimeShift = false;
    PlaceVideoWindowAtVideoRect();
    CreateButtonTips();
    UpdateButtonStates();
    Invalidate();
}

bool CTVApplicationDlg::StartTimeShiftPlayback(const fs::path& buffer)
{
    platform::OutputDebugString(buffer.string());
    // PlayBackFile takes over the name and frees it.
    BSTR name = SysAllocStringUtf8(buffer.string());
    HRESULT hr = m_pPlayBack->PlayBackFile(name, m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr, 1);
    if (SUCCEEDED(hr)) {
        // Set straight on the playback: the command gate still refuses TVCMD_MUTE while busy.
        m_pPlayBack->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
        // The open's own result shows here: a graph that could not be built does not play.
        hr = m_pPlayBack->Play();
    }
    if (FAILED(hr)) {
        platform::DebugPrintf("CTVApplicationDlg: time-shift playback failed (%08X)", unsigned(hr));
        ShowRecordingFailure("TimeShift: Can not play the time-shift file!");
        return false;
    }
    m_bTimeShiftPlaying = true;
    LONGLONG writePosition = LiveWritePosition();
    LONGLONG stop = writePosition;
    m_pPlayBack->SetPositions(&writePosition, &stop);
    return true;
}

void CTVApplicationDlg::ToggleTimeShiftPause()
{
    if (m_nPlayState == kPlayPlaying) {
        ShowOsdText(PanelText("IDS_PAUSE", "Pause").c_str(), false, false);
        platform::Sleep(kFeedbackMs);
        if (m_pPlayBack)
            m_pPlayBack->Pause();
        m_nPlayState = kPlayPaused;
    } else if (m_nPlayState == kPlayPaused) {
        ShowOsdText(PanelText("IDS_PLAY", "Play").c_str(), false, false);
        platform::Sleep(kFeedbackMs);
        if (m_pPlayBack)
            m_pPlayBack->Play();
        m_nPlayState = kPlayPlaying;
    }
}

bool CTVApplicationDlg::InitTimeShiftPlay()
{
    if (!m_pVideoWindow || !m_pVideoWindow->m_hWnd) {
        MessageBox("InitTimeShiftPlay: DVB video window not available!", kErrorCaption, MB_OK);
        return false;
    }
    ReleasePlayBack();  // one playback object at most
    void* object = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_PlayBack, nullptr, CLSCTX_INPROC_SERVER | kClsctxLocalServer,
                                          IPlayBack::kIid, &object);
    if (FAILED(hr) || !object) {
        platform::DebugPrintf("CTVApplicationDlg::InitTimeShiftPlay(): PlayBack not created (%08X)", unsigned(hr));
        MessageBox("InitTimeShiftPlay: Instantiating class IPlayBack failed!", kErrorCaption, MB_OK);
        return false;
    }
    m_pPlayBack = static_cast<IPlayBack*>(object);
    return true;
}

void CTVApplicationDlg::ReleasePlayBack()
{
    if (!m_pPlayBack)
        return;
    m_pPlayBack->Stop();
    m_pPlayBack->Close();
    m_pPlayBack->Release();
    m_pPlayBack = nullptr;
}
