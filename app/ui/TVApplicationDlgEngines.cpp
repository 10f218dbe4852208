// CTVApplicationDlg: the operations that start, stop and switch the source engines, as far as
// the engines this program has so far let them go: the DVB source, stopping a DVB recording,
// the disk-space check. The analog capture wrapper, the FM graph, the file player, the
// time-shift playback, snapshots and the second-picture functions complete them.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <array>

namespace {

// More than this many free bytes are needed to record or time-shift.
constexpr std::uint64_t kFreeSpaceFloorBytes = 104'857'600;
// File systems that cannot hold files of 4 GB or more.
constexpr std::array<const char*, 4> kSmallFileSystems = {"vfat", "msdos", "fat", "umsdos"};

}  // namespace

bool IsNtfsDrive(const std::string& path)
{
    // The question behind the name is whether the volume takes files of 4 GB and more: NTFS on
    // Windows, and every native file system here except the FAT family.
    const std::string name = platform::files::FileSystemName(platform::paths::Resolve(path));
    if (platform::text::EqualsNoCase(name, "NTFS"))
        return true;
    for (const char* small : kSmallFileSystems)
        if (platform::text::EqualsNoCase(name, small))
            return false;
    return !name.empty();
}

bool CTVApplicationDlg::HasFreeDiskSpace(const std::string& path) const
{
    const auto free = platform::files::FreeBytes(platform::paths::Resolve(path));
    const long long bytes = free ? static_cast<long long>(*free) : 0;
    platform::DebugPrintf("Total free bytes = %lld", bytes);
    return free && *free >= kFreeSpaceFloorBytes;
}

void CTVApplicationDlg::SwitchSource(unsigned source)
{
    StopTimer(TIMER_OSD_CLEAR);
    if (source != SOURCE_DVB) {
        platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): source %u has no engine in this program", source);
        return;
    }
    m_bDvbOn = true;
    m_bCompositeOn = m_bSVideoOn = m_bFmMode = m_bFileMode = false;
    g_bAnalogTvOn = false;
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    if (!g_bFullScreen)
        ShowChannelList(true);
    if (m_pVideoWindow) {
        PlaceVideoWindowAtVideoRect();
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
    }
    if (m_pPhilipsDVB) {
        m_pPhilipsDVB->RestoreVideoDecoder();
        m_pPhilipsDVB->ShowVideoWindow(true);
        m_pPhilipsDVB->RunGraph(true);
        m_pPhilipsDVB->SetVolume(kVolumeSilent);
    }
    if (!m_bListFilled)
        SelectListRow(0);
    m_nCurFrequency = 0;
    m_strCurrentName.clear();
    OnClickChannelList();
    ShowOsdText(PanelText("IDS_DVB", "DVB").c_str(), false, false);

    if (!g_bFullScreen)
        BuildMenu();
    Invalidate();
    RememberChannel();
    if (!m_bMute)
        ApplyVolume(m_nVolume);
    CreateButtonTips();
}

void CTVApplicationDlg::StartRecording()
{
    platform::OutputDebugString("CTVApplicationDlg::StartRecording(): recording is not available yet");
}

void CTVApplicationDlg::StopRecording()
{
    g_bRecording = false;
    if (!g_bFullScreen)
        BuildMenu();
    if (m_nRecordSource == SOURCE_DVB && m_pPhilipsDVB) {
        const bool audioOnly = m_nVideoPid == 0;
        m_pPhilipsDVB->StopCapture(audioOnly);
        if (g_nSource == SOURCE_DVB) {
            DvbSetPids(m_nVideoPid, m_nAudioPid);
            if (!m_bMute)
                m_pPhilipsDVB->SetVolume(m_nVolume);
        }
    }
    if (m_bScheduledRecording && m_bSchedulePending) {
        // Stopped by hand: the clock moves on once the entry's time is over.
        m_tSavedEnd = m_tNextStart;
        if (m_nScheduleIndex >= 0 && m_pScheduleSource->WeekdayMask(m_nScheduleIndex) == 0)
            SetScheduleStatus(kScheduleCancel);
        m_bSchedulePending = false;
    }
    m_bScheduledRecording = false;
    PostToRemoteHelper(WM_RC_SCHEDULE_CHANGED, 0, 0);
}

bool CTVApplicationDlg::TimeShift(int start)
{
    if (start)
        return false;  // the time-shift playback is not available yet
    m_bTimeShiftPlaying = false;
    m_nPlayState = kPlayStopped;
    m_nSeekPos = 0;
    if (!g_bFullScreen)
        BuildMenu();
    m_bUiBusy = false;
    return true;
}

void CTVApplicationDlg::Snapshot()
{
    platform::OutputDebugString("CTVApplicationDlg::Snapshot(): snapshots are not available yet");
}

void CTVApplicationDlg::TogglePip() {}

void CTVApplicationDlg::TogglePop() {}

void CTVApplicationDlg::EnablePipChip(bool enable)
{
    (void)enable;  // the second-picture chip is driven over the device I/O class
}

bool CTVApplicationDlg::PlayIntroClip()
{
    return false;  // the clip ".\title" plays in the file player
}

void CTVApplicationDlg::StopIntroClip() {}
