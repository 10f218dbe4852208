// CTVApplicationDlg: the schedule clock (timer 6) that turns g_ScheduleList into recordings,
// the scheduled start with its source switch and tuning, the power-off after the last scheduled
// recording and the programme guide.
//
// The scheduled start goes through the command gate like every other sender of the record
// command: while a dialog, scan, guide or box is up (the settings sheet excepted, which the
// start closes) the entry waits, and a record command the gate dropped is sent again at the
// next tick, until the recording runs or the entry's time is over. Only an entry whose
// recording ran is marked finished.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ChannelListFile.h"
#include "app/scan/EPGDlg.h"
#include "app/scan/ScheduleDlg.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/ChannelCategory.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/PowerOffDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "platform/core/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// After a scheduled recording on a board that can power off: the computer stays on when the
// next entry starts within this many seconds.
constexpr std::int64_t kPowerOffGapSeconds = 630;
constexpr DWORD kSchedulePowerOffBit = 0x2;
// Lead of the source types beyond the two the board identification sets.
constexpr std::int64_t kOtherSourceLeadSeconds = 1;
constexpr DWORD kScheduledTuneSettleMs = 1000;
// Source kinds of a scheduled start (the source type, one less on a board with both DVB tuners).
constexpr int kKindDvbT = -1;
constexpr int kKindDvb = 0;
constexpr int kKindAnalog = 1;
constexpr int kKindFm = 2;

// Whether two records are the same entry: equal in everything but the status, and, for
// weekly entries, the occurrence they are dated to.
bool SameEntry(const ScheduleRecord& a, const ScheduleRecord& b)
{
    ScheduleRecord x = a;
    ScheduleRecord y = b;
    x.status = y.status = kScheduleReady;
    if (x.IsWeekly() && y.IsWeekly())
        x.startTime = y.startTime = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

// ---- The engines of the other sources -----------------------------------------------------------------

void MainWindowSourceEngines::SwitchTo(unsigned source)
{
    g_nSource = int(source);
    m_Window.SwitchSource(source);
}

void MainWindowSourceEngines::TuneAnalog(const ScheduleRecord& entry)
{
    m_Window.TuneScheduledAnalog(entry);
}

void MainWindowSourceEngines::TuneFm(int frequencyHz)
{
    if (!m_Window.TuneFm(frequencyHz))
        platform::DebugPrintf("CTVApplicationDlg::StartSchedule(): %d Hz: the FM graph does not tune it", frequencyHz);
}

void MainWindowSourceEngines::AnalogTeletextOff()
{
    // As the teletext switch does: the teletext graph goes and the picture returns to the
    // video window.
    if (g_bTeleCCOn)
        m_Window.ToggleTeletext();
}

// ---- The list -----------------------------------------------------------------------------------------

void CTVApplicationDlg::LoadScheduleList()
{
    const std::filesystem::path file = DataFilePath(kScheduleFileName);
    // The list of this window's start: nothing of an earlier window of the process stays in it.
    g_ScheduleList.RemoveAll();
    // Only a missing file is made: one that is there but cannot be read is left as it is.
    if (FAILED(g_ScheduleList.Load(file, &m_DamagedFiles, m_hWnd)) && !platform::files::Exists(file) &&
        FAILED(g_ScheduleList.Save(file)))
        platform::DebugPrintf("CTVApplicationDlg: %s can neither be read nor made", file.string().c_str());
}

bool CTVApplicationDlg::FindNextSchedule()
{
    m_bSchedulePending = false;
    m_bScheduleStoppedByHand = false;
    std::int64_t start = 0;
    std::int64_t end = 0;
    m_nScheduleIndex = g_ScheduleList.FindNext(platform::CurrentTime(), &start, &end, true);
    m_nScheduleRevision = g_ScheduleList.Revision();
    if (m_nScheduleIndex >= 0) {
        m_CurrentSchedule = g_ScheduleList.GetAt(m_nScheduleIndex);
        m_tNextStart = start;
        m_tNextEnd = end;
        m_tSavedEnd = end;
        m_bSchedulePending = true;
    }
    return m_bSchedulePending;
}

int CTVApplicationDlg::CurrentScheduleIndex()
{
    if (m_nScheduleIndex < 0 || g_ScheduleList.Revision() == m_nScheduleRevision)
        return m_nScheduleIndex;
    m_nScheduleRevision = g_ScheduleList.Revision();
    const auto& records = g_ScheduleList.Records();
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const ScheduleRecord& r) { return SameEntry(r, m_CurrentSchedule); });
    m_nScheduleIndex = found == records.end() ? -1 : int(found - records.begin());
    if (m_nScheduleIndex < 0)
        platform::OutputDebugString("CTVApplicationDlg: the current schedule entry is no longer in the list");
    return m_nScheduleIndex;
}

const ScheduleRecord* CTVApplicationDlg::ScheduledEntry() const
{
    return m_bScheduledRecording ? &m_CurrentSchedule : nullptr;
}

void CTVApplicationDlg::SetScheduleStatus(int status)
{
    const int index = CurrentScheduleIndex();
    if (index >= 0) {
        g_ScheduleList.ElementAt(index).status = status;
        if (FAILED(g_ScheduleList.Save(DataFilePath(kScheduleFileName))))
            platform::OutputDebugString("CTVApplicationDlg::SetScheduleStatus(): recsche.dat could not be written");
    }
    m_CurrentSchedule.status = status;
    PostToRemoteHelper(WM_RC_SCHEDULE_CHANGED, 0, 0);
}

void CTVApplicationDlg::RestartScheduleClock()
{
    if (m_bScheduledRecording)
        return;
    StopTimer(TIMER_SCHEDULE);
    if (FindNextSchedule())
        ArmTimer(TIMER_SCHEDULE, kScheduleMs);
}

// ---- The clock ----------------------------------------------------------------------------------------

bool CTVApplicationDlg::ScheduledStartAllowed()
{
    if (m_bUiBusy || m_bScanOpen || m_bGuideOpen)
        return false;
    const CWnd* popup = GetLastActivePopup();
    return popup == this || (m_pSettingSheet && popup == m_pSettingSheet);
}

void CTVApplicationDlg::OnScheduleTick()
{
    StopTimer(TIMER_SCHEDULE);
    if (!m_bEnginesStarted) {
        ArmTimer(TIMER_SCHEDULE, kScheduleMs);
        return;
    }
    const std::int64_t now = platform::CurrentTime();

    // Stopped by hand: the clock looks for the next entry once the stopped entry's time is over.
    if (m_bScheduleStoppedByHand) {
        m_tSavedEnd = now;
        if (now < m_tNextEnd) {
            ArmTimer(TIMER_SCHEDULE, kScheduleMs);
            return;
        }
        if (FindNextSchedule())
            ArmTimer(TIMER_SCHEDULE, kScheduleMs);
        return;
    }

    if (m_bScheduledRecording) {
        if (now < m_tRunEnd) {
            // A record command the gate dropped is sent again once nothing holds it up.
            if (!m_bScheduleRecordAdmitted && !g_bRecording && ScheduledStartAllowed())
                StartScheduleEntry(m_CurrentSchedule);
            ArmTimer(TIMER_SCHEDULE, kScheduleMs);
            return;
        }
        m_bSchedulePending = false;
        const bool ran = m_bScheduleRecordingRan;
        if (g_bRecording && ran)
            StopRecording();
        m_bScheduledRecording = false;
        m_bScheduleRecordAdmitted = m_bScheduleRecordingRan = false;
        Invalidate();
        if (ran && !m_CurrentSchedule.IsWeekly())
            SetScheduleStatus(kScheduleFinish);
        else if (!ran)
            platform::OutputDebugString("CTVApplicationDlg: the scheduled recording never started; the entry is not marked finished");
        if (FindNextSchedule()) {
            ArmTimer(TIMER_SCHEDULE, kScheduleMs);
            if (g_bRemotePowerBoard && m_tNextStart - now > kPowerOffGapSeconds)
                PowerOffAfterSchedule();
        } else if (g_bRemotePowerBoard) {
            PowerOffAfterSchedule();
        }
        return;
    }

    const int index = CurrentScheduleIndex();
    if (m_bSchedulePending && index >= 0 && g_ScheduleList.GetAt(index).status == kScheduleReady) {
        const int type = g_ScheduleList.GetAt(index).sourceType;
        const std::int64_t lead = (type == 0 || type == 1) ? m_nScheduleLead[type] : kOtherSourceLeadSeconds;
        if (m_tNextStart - now <= lead && m_tNextEnd - now > 0 && m_tNextStart != g_tLastStartedSchedule) {
            if (!ScheduledStartAllowed()) {
                // The entry starts as soon as the dialog or box in the way is gone.
                ArmTimer(TIMER_SCHEDULE, kScheduleMs);
                return;
            }
            g_tLastStartedSchedule = m_tNextStart;
            m_bScheduledRecording = true;
            m_bScheduleRecordAdmitted = m_bScheduleRecordingRan = false;
            m_tRunEnd = m_tNextEnd;
            StartSchedule(index);
            Invalidate();
        }
    }
    ArmTimer(TIMER_SCHEDULE, kScheduleMs);
}

// ---- The scheduled start ---------------------------------------------------------------------------

void CTVApplicationDlg::StartSchedule(int index)
{
    if (index < 0 || index >= g_ScheduleList.GetSize())
        return;
    m_CurrentSchedule = g_ScheduleList.GetAt(index);
    StartScheduleEntry(m_CurrentSchedule);
}

void CTVApplicationDlg::StartScheduleEntry(const ScheduleRecord& original)
{
    const ScheduleRecord entry = original;  // the list and the current entry may change meanwhile
    platform::DebugPrintf("CTVApplicationDlg::StartSchedule(): %s, source type %d", entry.FileName().c_str(),
                          entry.sourceType);
    CloseSettingSheet();
    if (g_bPopOn)
        TogglePop();
    if (g_bPipOn)
        TogglePip();
    if (g_bRecording || g_bTimeShift)
        CmdStop();
    if (g_bTeleCCOn)
        m_pSourceEngines->AnalogTeletextOff();

    const int kind = entry.sourceType - (g_bDualDvbBoard ? 1 : 0);
    switch (kind) {
    case kKindDvbT:
    case kKindDvb:
        if (kind == kKindDvbT && !g_bDualDvbBoard)
            return;
        if (!StartScheduledDvb(entry, kind))
            return;  // tried again at the next tick
        break;
    case kKindAnalog:
        if (!StartScheduledAnalog(entry))
            return;
        break;
    case kKindFm:
        StartScheduledFm(entry);
        break;
    default:
        platform::DebugPrintf("CTVApplicationDlg::StartSchedule(): source type %d is not a source of this board",
                              entry.sourceType);
        return;
    }
    if (!g_bRecording)
        SendMessage(WM_TV_COMMAND, 0, TVCMD_RECORD);
}

bool CTVApplicationDlg::StartScheduledDvb(const ScheduleRecord& entry, int kind)
{
    if (g_bDualDvbBoard) {
        const DVBSystemType system = kind == kKindDvbT ? DVB_Terrestrial : DVB_Satellite;
        m_nDvbSystem = system;
        g_nDvbSystem = system;
        LoadDefaultChannelList();
        m_nCategory = system == DVB_Satellite ? m_nSatCategory : m_nTerrCategory;
        m_strClickedName = system == DVB_Satellite ? m_strSavedSatName : m_strSavedTerrName;
        if (g_bHybridTuner || (m_pPhilipsDVB && m_pPhilipsDVB->IsGraphBuilt()))
            m_bDvbOn = true;
        m_pSourceEngines->SwitchTo(SOURCE_DVB);
        SetFocus();
        Invalidate();
    } else if (!m_bDvbOn) {
        m_pSourceEngines->SwitchTo(SOURCE_DVB);
    }

    const DVBChannelRecord& channel = entry.dvbChannel;
    TuningParams params;
    params.frequencyKHz = channel.frequencyKHz;
    params.symbolRate = channel.symbolRate;
    params.fecRate = channel.fecRate;
    params.modulation = channel.modulation;
    params.frequencyMultiplier = channel.frequencyMultiplier;
    if (m_nDvbSystem == DVB_Satellite) {
        const int sat = std::clamp(channel.satPosition, 0, kSatelliteCount - 1);
        params.polarisationOrMode = channel.satPolarisation;
        params.inversionOrGuard = channel.satInversion;
        params.positionOrBandwidth = channel.satPosition;
        params.lofHighKHz = m_LofTable[sat].highKHz;
        params.lofLowKHz = m_LofTable[sat].lowKHz;
        params.lofSwitchKHz = m_LofTable[sat].switchKHz;
    } else {
        params.polarisationOrMode = channel.polarisationOrMode;
        params.inversionOrGuard = channel.inversionOrGuard;
        params.positionOrBandwidth = channel.positionOrBandwidth;
    }

    // The tuning keeps apart from a channel change that holds the DVB access semaphore; it is
    // given back only when it was taken here.
    const bool locked = m_hDvbSemaphore != nullptr;
    if (locked && !AcquireDvbSemaphore()) {
        platform::OutputDebugString("CTVApplicationDlg::StartSchedule(): the DVB tuner is busy; trying again");
        return false;
    }
    m_TuningParams = params;
    if (m_pPhilipsDVB)
        SwitchAudioChain(channel);  // the entry's AC-3 choice, and its video and audio PIDs
    m_nVideoPid = channel.videoPid;
    m_nAudioPid = channel.CurrentAudioPid();
    DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
    if (locked)
        ReleaseDvbSemaphore();

    m_nCurTsid = channel.transportStreamId;
    m_nCurSid = channel.serviceId;
    m_nCurFrequency = channel.frequencyKHz;
    m_nTeletextPid = channel.teletextPid;
    m_nDataPid = channel.dataPid;
    m_nAc3Pid = channel.ac3Pid;
    m_bAc3Active = channel.ac3Selected;
    m_strCurrentName = channel.ServiceName();
    if (m_nDvbSystem == DVB_Satellite)
        m_nCurSatellite = std::clamp(channel.satPosition, 0, kSatelliteCount - 1);
    m_nSignalReadings = 0;
    m_nGoodReadings = 0;
    Invalidate(FALSE);
    UpdateWindow();
    platform::Sleep(kScheduledTuneSettleMs);
    return true;
}

bool CTVApplicationDlg::StartScheduledAnalog(const ScheduleRecord& entry)
{
    if (!g_bAnalogTvOn)
        m_pSourceEngines->SwitchTo(SOURCE_ANALOG_TV);
    if (!g_bAnalogTvOn) {
        // The switch told the user and went back to DVB: recording that instead would file
        // another source under the entry's name. The entry is not tried again; it stays
        // unfinished.
        platform::OutputDebugString("CTVApplicationDlg::StartSchedule(): analog TV could not be shown; nothing is recorded");
        m_bScheduleRecordAdmitted = true;
        return false;
    }
    m_pSourceEngines->TuneAnalog(entry);
    return true;
}

void CTVApplicationDlg::StartScheduledFm(const ScheduleRecord& entry)
{
    m_nFmFrequency = int(entry.fmStation.frequencyHz);
    if (m_bFmMode) {
        // FM already plays: the station is tuned all the same.
        m_pSourceEngines->TuneFm(m_nFmFrequency);
        return;
    }
    if (m_CategoryCombo.m_hWnd)
        m_CategoryCombo.EnableWindow(FALSE);
    m_pSourceEngines->SwitchTo(SOURCE_FM);
}

// ---- Power-off ------------------------------------------------------------------------------------------

void CTVApplicationDlg::PowerOffAfterSchedule()
{
    platform::RegKey key;
    if (key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return;
    const auto power = key.QueryDword("SchedulePower");
    if (!power || !(*power & kSchedulePowerOffBit))
        return;
    const bool confirmed = m_ConfirmPowerOff ? m_ConfirmPowerOff() : ConfirmScheduledPowerOff(this);
    if (!confirmed) {
        platform::OutputDebugString("CTVApplicationDlg::PowerOffAfterSchedule(): cancelled by the user");
        return;
    }
    if (!platform::power::RequestShutdown(platform::power::ShutdownKind::PowerOff))
        platform::OutputDebugString("ExitWindowsEx() Fail!");
}

// ---- The programme guide ------------------------------------------------------------------------------

void CTVApplicationDlg::OnEpg()
{
    Invalidate();
    const std::uint64_t revision = g_ScheduleList.Revision();
    CEPGDlg dialog(this);
    m_bGuideOpen = true;
    const INT_PTR result = dialog.DoModal();
    m_bGuideOpen = false;
    Invalidate();
    // Entries added with "Rec." count whichever way the guide was closed.
    if (result == IDOK || g_ScheduleList.Revision() != revision)
        RestartScheduleClock();
}
