// CTVApplicationDlg: the file source. Entering and leaving it, playing a row of the file list
// (the "Explorer..." row shows the working folder), the position timer, the volume, pause, stop
// and seeks of the file player, its on-screen text and the intro clip.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/FilePlayerGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ClockTexts.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/Notices.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/dshow/Errors.h"
#include "platform/ui/Shell.h"

namespace {

// Ticks at the end of the file (current position = stop position) before playing counts as over.
constexpr int kEndTicks = 3;
// The time strip of the panel: rows above the window's bottom, and the full-screen bar's margins.
constexpr int kTimeStripTopUp = 80;
// The strip is 33 pixels high (80 - 47): in a client area 600 high it covers rows 520 to 553.
constexpr int kTimeStripBottomUp = 47;
constexpr int kFsTimeStripLeft = 29;
constexpr int kFsTimeStripRightUp = 23;
constexpr const char* kIntroClip = ".\\title";
constexpr const char* kDecoderKey = "Software\\Cyberlink\\Common\\CLVSD\\Pravix";

// Why the file player refused a file, for the user.
std::string UnplayableReason(HRESULT hr)
{
    switch (hr) {
    case VFW_E_FILE_TOO_SHORT:
        return "the file is empty.";
    case VFW_E_INVALID_FILE_FORMAT:
    case VFW_E_UNKNOWN_FILE_TYPE:
        return "it is not a sound, video or picture file this program knows.";
    case VFW_E_UNSUPPORTED_STREAM:
    case VFW_E_CANNOT_RENDER:
        return "it holds nothing this program can play.";
    default:
        return "the file is damaged or cannot be read.";
    }
}

}  // namespace

// ---- Entering and leaving ---------------------------------------------------------------------------

void CTVApplicationDlg::SwitchToFile()
{
    // The registry value is written before the reset is sent, and SendMessage returns only when
    // the handler is done, so the reset is over before the sources are changed below. A key that
    // cannot be created skips the write but not the reset.
    if (g_bHardwareDecoding == 1) {
        platform::RegKey decoder;
        if (decoder.Create(platform::RegRoot::CurrentUser, kDecoderKey) == ERROR_SUCCESS)
            decoder.SetDword("UIUseHVA", 0);
        SendMessage(WM_TV_DVB_RESET, 0, 0);
    }
    if (AnalogSourceOn()) {
        // Only the three analog inputs count here. A running DVB or FM recording leaves this
        // false, and the capture is then treated as idle.
        const bool recordingAnalog = g_bRecording && (m_nRecordSource == SOURCE_COMPOSITE ||
                                                      m_nRecordSource == SOURCE_SVIDEO || m_nRecordSource == SOURCE_ANALOG_TV);
        if (g_bHybridTuner) {
            DeleteCapture();  // a recording in it was finished first
        } else if (recordingAnalog && m_pAnalogCapture) {
            // The recording goes on, muted, with its picture in the POP window.
            if (m_pPopWindow) {
                // The capture gets its new owner before its size, because the rectangle is
                // measured in the client area of the POP window.
                m_pAnalogCapture->PutOwner(m_pPopWindow->m_hWnd);
                RECT client{};
                m_pPopWindow->GetClientRect(&client);
                m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.right - client.left,
                                                  client.bottom - client.top);
            }
            MuteCapture();
        } else if (m_pAnalogCapture) {
            // With nothing recording, the capture object is kept, silent and without its preview,
            // instead of being deleted.
            MuteCapture();
            m_pAnalogCapture->SetPreview(false);
        }
        CloseAnalogViewer();
    }
    // LeaveDvb and LeaveFm are chosen by the mode flags of the source being left, so these tests
    // must come before the flags are rewritten below.
    if (m_bDvbOn)
        LeaveDvb();
    if (m_bFmMode)
        LeaveFm();  // an FM graph that records is only muted

    // Exactly one source is left marked as on. A flag left over here would make the next switch
    // leave a source that is no longer running.
    m_bDvbOn = m_bDvbSatellite = false;
    m_bFileMode = true;
    m_bCompositeOn = m_bSVideoOn = m_bFmMode = false;
    g_bAnalogTvOn = false;
    ShowChannelList(true);
    // The player is made on the first entry and used again later, since LeaveFileMode only closes
    // its file. The flag and the pointer change together, here, in PlayIntroClip and in
    // CloseFilePlayer.
    if (!m_bFilePlayerCreated) {
        m_pFilePlayer = new CFilePlayerGraph;
        m_bFilePlayerCreated = true;
    }
    PlaceVideoWindowAtVideoRect();
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(0);
}

// Ends file mode but keeps the player object for the next entry. It returns at once in another
// mode, so SwitchToFm can call it without asking which source is on.
void CTVApplicationDlg::LeaveFileMode()
{
    if (!m_bFileMode)
        return;
    // The timer stops before the player closes, so no later tick asks a closed graph for its
    // positions.
    StopTimer(TIMER_PLAYBACK_POSITION);
    if (m_pFilePlayer)
        m_pFilePlayer->Close();
    m_nPlayState = kPlayStopped;
    m_llPosition = 0;
    if (m_CategoryCombo.m_hWnd)
        m_CategoryCombo.EnableWindow(TRUE);
    m_bFileMode = false;
}

// ---- Playing a row -------------------------------------------------------------------------------------

void CTVApplicationDlg::PlayFileRow(int row)
{
    if (row == 0) {
        // "Explorer...": the working folder in the desktop's file manager.
        platform::ui::ExploreFolder(platform::paths::Resolve(g_szWorkDir));
        return;
    }
    if (!m_pFilePlayer)
        return;
    // The old file is closed before the exclusive read below. When the row already playing is
    // chosen again, the player's own hold on the file would otherwise count as somebody else's.
    m_pFilePlayer->Close();
    const std::string name = m_ChannelList.GetItemText(row, 0);
    // SafeJoin may return no path for a row's text. Such a row is treated like a missing file and
    // refreshes the list.
    const auto file = platform::paths::SafeJoin(platform::paths::Resolve(g_szWorkDir), name);
    // A file that is gone, or that a writer still holds, is not played: the list is refreshed.
    if (!file || platform::files::TryExclusiveRead(*file) != platform::files::ExclusiveRead::Ok) {
        FillFileList();
        return;
    }
    // The position timer stays off until the new file's duration is known, so a tick cannot mix
    // the old duration with the new graph.
    StopTimer(TIMER_PLAYBACK_POSITION);
    const HRESULT hr = m_pFilePlayer->Open(file->string().c_str());
    if (FAILED(hr)) {
        // A file that cannot be played says so; the program goes on with nothing playing.
        platform::DebugPrintf("CTVApplicationDlg::PlayFileRow(): %s cannot be played (0x%08X)", name.c_str(),
                              unsigned(hr));
        m_nPlayState = kPlayStopped;
        m_llPosition = m_llDuration = 0;
        m_nSeekPos = 0;
        m_strTimeText.clear();
        Invalidate();
        const std::string text = "\"" + name + "\" cannot be played: " + UnplayableReason(hr);
        MessageBox(text.c_str(), PanelText(kWarningCaptionKey, kWarningCaptionText).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Volume, owner and size are set before Run, so that the first picture appears inside the
    // video window and a muted program does not let out a moment of sound.
    m_pFilePlayer->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
    if (m_pVideoWindow) {
        m_pFilePlayer->SetOwner(m_pVideoWindow->m_hWnd);
        m_pFilePlayer->SetMessageDrain(m_pVideoWindow->m_hWnd);
    }
    m_pFilePlayer->FitToWindow();
    m_pFilePlayer->Run();
    // A failed GetDuration is not tested separately: if it leaves the 0 set here, the file is
    // handled below as one without a length.
    LONGLONG duration = 0;
    m_pFilePlayer->GetDuration(&duration);
    m_llPosition = 0;
    m_llDuration = duration;
    // This counts the ticks spent at the end of the file. Ticks left from the last file would
    // bring the new one to kEndTicks too early.
    m_nDragEvents = 0;
    // Only a file with a length gets the playing state and the position timer. One with duration 0
    // has been run as well, but it counts as stopped and has no position to follow.
    if (duration != 0) {
        m_nPlayState = kPlayPlaying;
        ShowOsdText(PanelText("IDS_PLAY", "Play").c_str(), false, false);
        ArmTimer(TIMER_PLAYBACK_POSITION, kPlaybackPositionMs);
    } else {
        StopTimer(TIMER_OSD_CLEAR);
        m_nPlayState = kPlayStopped;
    }
    Invalidate();
}

// ---- The player's controls --------------------------------------------------------------------------------

void CTVApplicationDlg::SetFileVolume(long level)
{
    // The level goes to an open file only and is not stored here. PlayFileRow sets the volume from
    // m_bMute and m_nVolume when it opens the next one.
    if (m_pFilePlayer && m_pFilePlayer->State() != CFilePlayerGraph::kClosed)
        m_pFilePlayer->SetVolume(level);
}

// Only the graph is toggled: m_nPlayState and the position timer are left as they are.
void CTVApplicationDlg::ToggleFilePause()
{
    if (m_pFilePlayer)
        m_pFilePlayer->TogglePause();
}

// Stops the graph without closing the file, so it can still be run or seeked. The play state and
// the timer are not changed here.
void CTVApplicationDlg::StopFile()
{
    if (m_pFilePlayer)
        m_pFilePlayer->Stop();
    m_llPosition = 0;
}

// Returns the position to show: the requested one, or the old one when there is no player. The
// value is not clamped to m_llDuration.
LONGLONG CTVApplicationDlg::SeekFile(LONGLONG position)
{
    if (!m_pFilePlayer)
        return m_llPosition;
    m_pFilePlayer->SetPositions(position);
    m_llPosition = position;
    return position;
}

// False means the two outputs must not be used. Without a player they are not even written.
bool CTVApplicationDlg::ReadFilePositions(LONGLONG* current, LONGLONG* stop)
{
    return m_pFilePlayer && SUCCEEDED(m_pFilePlayer->GetPositions(current, stop));
}

// The empty path is tested first, as it means no file is named by the player. The comparison is of
// path text, so two spellings of one file count as different.
bool CTVApplicationDlg::IsPlayedFile(const std::filesystem::path& file) const
{
    return m_pFilePlayer && !m_pFilePlayer->Path().empty() && std::filesystem::path(m_pFilePlayer->Path()) == file;
}

// The target is given in fractions of the picture, not in pixels: 0, 0, 0.5, 0.5 is its upper left
// quarter. The source rectangle is in pixels of the device context.
HRESULT CTVApplicationDlg::MixFileOsd(HDC dc, const RECT& source, float left, float top, float right, float bottom)
{
    if (!m_pFilePlayer)
        return E_FAIL;
    return m_pFilePlayer->SetOsdBitmap(dc, source, NORMALIZEDRECT{left, top, right, bottom});
}

HRESULT CTVApplicationDlg::ClearFileOsd()
{
    return m_pFilePlayer ? m_pFilePlayer->ClearOsdBitmap() : E_FAIL;
}

void CTVApplicationDlg::FitFilePlayer()
{
    if (m_pFilePlayer && !m_bClosing)
        m_pFilePlayer->FitToWindow();
}

// Clearing both the pointer and the flag lets SwitchToFile or PlayIntroClip make a new player
// afterwards. A second call finds no player and does nothing.
void CTVApplicationDlg::CloseFilePlayer()
{
    if (!m_pFilePlayer)
        return;
    m_pFilePlayer->Stop();
    m_pFilePlayer->Close();
    delete m_pFilePlayer;
    m_pFilePlayer = nullptr;
    m_bFilePlayerCreated = false;
}

// ---- The position timer ------------------------------------------------------------------------------

void CTVApplicationDlg::OnPlaybackPositionTick()
{
    // Each tick stops the timer and arms it again at the bottom, so slow work cannot pile up
    // ticks. Two paths leave it off: unreadable positions and the end of the file.
    StopTimer(TIMER_PLAYBACK_POSITION);
    LONGLONG current = 0, stop = 0;
    if (!ReadFilePositions(&current, &stop))
        return;
    m_llPosition = current;
    UpdateTimeShiftBar(current, stop);
    if (m_nPlayState == kPlayPlaying && m_llDuration != 0)
        m_strTimeText = FormatPlaybackTime(m_llPosition, m_llDuration);
    CRect client;
    GetClientRect(&client);
    // Only the time strip is repainted, without erasing, to avoid flicker of the whole panel on
    // each tick. On a full-screen area of 1920 by 1080 it runs from x 29 to 1897 and y 1000 to
    // 1033.
    if (!g_bFullScreen) {
        CRect strip(client.left, client.bottom - kTimeStripTopUp, client.right, client.bottom - kTimeStripBottomUp);
        InvalidateRect(&strip, FALSE);
    } else if (g_bFsPanelShown) {
        CRect strip(client.left + kFsTimeStripLeft, client.bottom - kTimeStripTopUp, client.right - kFsTimeStripRightUp,
                    client.bottom - kTimeStripBottomUp);
        InvalidateRect(&strip, FALSE);
    }
    // The count rises only when the positions are equal, as the second test is skipped otherwise.
    // The first two such ticks give 1 and 2 and arm the timer again; the third gives 3 and ends
    // playing.
    if (current == stop && ++m_nDragEvents == kEndTicks) {
        // Played to the end: the file stays loaded, stopped, with the thumb at the start.
        m_nPlayState = kPlayStopped;
        m_nSeekPos = 0;
        m_nDragEvents = 0;
        Invalidate();
        return;
    }
    ArmTimer(TIMER_PLAYBACK_POSITION, kPlaybackPositionMs);
}

// ---- The intro clip ----------------------------------------------------------------------------------

bool CTVApplicationDlg::PlayIntroClip()
{
    // The clip borrows the file player without entering file mode: the mode flags, the play state
    // and the position timer stay untouched.
    if (!m_bFilePlayerCreated) {
        m_pFilePlayer = new CFilePlayerGraph;
        m_bFilePlayerCreated = true;
    }
    const std::filesystem::path clip = platform::paths::Resolve(kIntroClip);
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing. On
    // this return the player object stays and serves the file source later.
    if (!std::filesystem::is_regular_file(clip, ec) || FAILED(m_pFilePlayer->Open(clip.string().c_str())))
        return false;
    const long volume = m_bMute ? kVolumeSilent : m_nVolume;
    m_pFilePlayer->SetVolume(volume);
    if (m_pVideoWindow) {
        m_pFilePlayer->SetOwner(m_pVideoWindow->m_hWnd);
        m_pFilePlayer->SetMessageDrain(m_pVideoWindow->m_hWnd);
    }
    m_pFilePlayer->FitToWindow();
    m_pFilePlayer->SetVolume(volume);
    m_pFilePlayer->Run();
    return true;
}

// Ends the clip but keeps the player object. The closed state is tested too, so calling it when no
// clip was opened does nothing.
void CTVApplicationDlg::StopIntroClip()
{
    if (!m_pFilePlayer || m_pFilePlayer->State() == CFilePlayerGraph::kClosed)
        return;
    m_pFilePlayer->Stop();
    if (m_pPopWindow)
        m_pFilePlayer->SetOwner(m_pPopWindow->m_hWnd);
    m_pFilePlayer->FitToWindow();
    m_pFilePlayer->Close();
}
