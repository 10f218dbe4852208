// CTVApplicationDlg: FM radio in the main window. The FM source's engine (CFMRadioGraph) is made
// on entry to FM and deleted on leaving it, unless it is recording: then it keeps running muted
// until the recording stops. The channel list shows the stations of FMChannels.lst; a row plays
// by tuning the graph. Recordings are WAV files named like the other recordings; one that
// passes 0xFFF00000 bytes goes on in the next file, and one whose disk fills ends with a notice.
//
// UI thread only; the FM scan dialog's worker uses the dialog's own graph, or this one while
// the dialog is open and the window leaves the graph alone.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/FMRadioGraph.h"
#include "app/analog/FMScanDlg.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"

#include <memory>

namespace {

// An FM recording that passes this many bytes goes on in the next numbered file.
constexpr LONGLONG kFmSplitBytes = 0xFFF00000LL;
// The USB TV box needs this long after its analog capture went before FM starts.
constexpr DWORD kUsbBoxCaptureReleaseMs = 2000;
constexpr long kTunerModeTv = AMTUNER_MODE_TV;
constexpr long kTunerModeFm = AMTUNER_MODE_FM_RADIO;

}  // namespace

// ---- Board identification ---------------------------------------------------------------------

bool CTVApplicationDlg::ProbeFmRadio()
{
    auto graph = std::make_unique<CFMRadioGraph>();
    if (!graph->BuildGraph())
        return false;
    graph->TearDown();
    return true;
}

// ---- Entering and leaving FM ------------------------------------------------------------------

bool CTVApplicationDlg::IsFmRecording() const
{
    return g_bRecording && m_nRecordSource == SOURCE_FM && m_pFmRadio;
}

void CTVApplicationDlg::LeaveFm()
{
    if (m_CategoryCombo.m_hWnd)
        m_CategoryCombo.EnableWindow(TRUE);
    if (!m_pFmRadio)
        return;
    if (IsFmRecording()) {
        // The recording goes on until it is stopped; only its sound goes.
        m_pFmRadio->SetVolume(kVolumeSilent);
        return;
    }
    m_pFmRadio->Stop();
    m_pFmRadio->TearDown();
    delete m_pFmRadio;
    m_pFmRadio = nullptr;
}

void CTVApplicationDlg::SwitchToFm()
{
    if (m_bDvbOn)
        BeginSwitchBusy();
    LeaveFileMode();
    if (m_bDvbOn)
        LeaveDvb();
    if (AnalogSourceOn()) {
        // FM takes the analog tuner: the capture goes (a recording in it was finished first).
        MuteCapture();
        DeleteCapture();
        CloseAnalogViewer();
        if (g_bUsbTvBox)
            platform::Sleep(kUsbBoxCaptureReleaseMs);
    }
    // The FM graph sets the analog tuner up for the radio: a capture kept from before prepares
    // the tuner again for analog TV.
    m_bAnalogTvPrepared = false;

    m_bCompositeOn = m_bSVideoOn = m_bDvbOn = m_bDvbSatellite = false;
    g_bAnalogTvOn = false;
    m_bFileMode = false;
    m_bFmMode = true;

    if (IsFmRecording()) {
        ShowChannelList(false);
        PlaceVideoWindowAtVideoRect();
        m_pFmRadio->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
    } else {
        if (!g_bFullScreen)
            ShowChannelList(true);
        PlaceVideoWindowAtVideoRect();
        if (!m_pFmRadio)
            m_pFmRadio = new CFMRadioGraph();
        if (m_pFmRadio->BuildGraph()) {
            m_pFmRadio->SetVolume(kVolumeSilent);
            if (g_bUsbTvBox) {
                m_pFmRadio->Run();
                m_pFmRadio->SetTunerMode(kTunerModeTv);
                m_pFmRadio->SetTunerMode(kTunerModeFm);
                m_pFmRadio->Tune(unsigned(m_nFmFrequency));
                m_pFmRadio->SelectAudioInput(AMTVAUDIO_MODE_MONO);
            } else {
                m_pFmRadio->Run();
                m_pFmRadio->Tune(unsigned(m_nFmFrequency));
                m_pFmRadio->Stop();
                m_pFmRadio->Run();
            }
        } else {
            platform::OutputDebugString("CTVApplicationDlg::SwitchSource(): the FM graph cannot be built");
        }
    }
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(0);
    ShowOsdText(PanelText("IDS_FM", "FM").c_str(), false, false);
}

void CTVApplicationDlg::SetFmVolume(long level)
{
    if (m_pFmRadio)
        m_pFmRadio->SetVolume(level);
}

bool CTVApplicationDlg::TuneFm(int frequencyHz)
{
    return m_pFmRadio && frequencyHz > 0 && m_pFmRadio->Tune(unsigned(frequencyHz)) == 1;
}

// ---- The station list ---------------------------------------------------------------------------

bool CTVApplicationDlg::LoadFmChannels()
{
    static constexpr DamagedFileText kDamagedText{
        "IDS_DAMAGED_FM_LIST_ERRORMSG", "The FM station list {file} is damaged. The stations that could be read are listed."};
    m_FMChannelArray.clear();
    const std::filesystem::path file = DataFilePath(kFmChannelsFileName);
    std::string error;
    const auto bytes = platform::files::ReadAll(file, &error);
    if (!bytes) {
        if (platform::files::Exists(file))
            m_DamagedFiles.SayUnreadable(m_hWnd, file, error);
        return false;
    }
    const FmChannelsReadResult read = ParseFmChannels(*bytes);
    // The scan dialog saves the list it shows over the file: what it could not read is kept.
    if (read.damaged)
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kDamagedText);
    m_FMChannelArray = read.records;
    return true;
}

void CTVApplicationDlg::FillFmChannelList()
{
    if (!LoadFmChannels() || m_FMChannelArray.empty()) {
        m_bListFilled = false;
        return;
    }
    int selected = -1;
    for (std::size_t i = 0; i < m_FMChannelArray.size(); ++i) {
        m_ChannelList.InsertItem(int(i), m_FMChannelArray[i].Name().c_str());
        if (selected < 0 && m_FMChannelArray[i].frequencyHz == unsigned(m_nFmFrequency))
            selected = int(i);
    }
    SelectListRow(selected < 0 ? 0 : selected);
}

void CTVApplicationDlg::PlayFmRow(int row)
{
    if (row < 0 || std::size_t(row) >= m_FMChannelArray.size())
        return;
    const FMChannelRecord& station = m_FMChannelArray[std::size_t(row)];
    if (int(station.frequencyHz) == m_nFmFrequency)
        return;
    m_nFmFrequency = int(station.frequencyHz);
    if (m_pFmRadio)
        m_pFmRadio->Tune(station.frequencyHz);
    Invalidate();
    RememberChannel();
}

// ---- The scan ------------------------------------------------------------------------------------

void CTVApplicationDlg::OnScanFm()
{
    g_nFmFrequency = m_nFmFrequency;
    {
        CFMChannelScanDlg dialog(this, m_pFmRadio);
        dialog.m_strChannelFile = DataFilePath(kFmChannelsFileName);
        if (dialog.DoModal() != 0) {
            // The window takes the frequency the dialog left the card on: the dialog's current
            // one, which a typed frequency set or added there also becomes (those leave the
            // global hand-over value where it was).
            const unsigned left = dialog.m_nFrequency;
            m_nFmFrequency = (left >= kFmBandLowHz && left <= kFmBandHighHz) ? int(left) : g_nFmFrequency;
        }
    }
    // The dialog's own tuner left the card on the frequency it ended on; the listening graph
    // takes the window's frequency again.
    if (m_pFmRadio) {
        m_pFmRadio->Tune(unsigned(m_nFmFrequency));
        m_pFmRadio->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
    }
    FillChannelList();
    RememberChannel();
}

// ---- Recording -----------------------------------------------------------------------------------

bool CTVApplicationDlg::StartFmRecording(const std::filesystem::path& file)
{
    if (!m_pFmRadio || !m_pFmRadio->Graph()) {
        ShowRecordingFailure("StartRecording: FM radio not available!");
        return false;
    }
    m_nRecordSource = SOURCE_FM;
    if (m_pFmRadio->IsRunning())
        m_pFmRadio->Stop();
    const HRESULT hr = m_pFmRadio->StartRecord(file.string().c_str(), FM_RECORD_WAV);
    if (FAILED(hr)) {
        m_pFmRadio->StopRecord();
        if (!m_pFmRadio->Run())
            MessageBox("Can not run FM!!!", "", MB_OK);
        m_pFmRadio->SetTunerMode(kTunerModeFm);
        m_pFmRadio->Tune(unsigned(m_nFmFrequency));
        return false;
    }
    m_pFmRadio->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
    if (!m_pFmRadio->Run()) {
        // Nothing records while the graph does not run: the chain goes and the radio is
        // given back, and the recording state is not entered.
        MessageBox("Can not record FM!!!", "", MB_OK);
        m_pFmRadio->Stop();
        m_pFmRadio->StopRecord();
        m_pFmRadio->Run();
        m_pFmRadio->SetTunerMode(kTunerModeFm);
        m_pFmRadio->Tune(unsigned(m_nFmFrequency));
        return false;
    }
    m_pFmRadio->SetTunerMode(kTunerModeFm);
    m_pFmRadio->Tune(unsigned(m_nFmFrequency));
    m_pFmRadio->TakeAbortEvent();  // nothing of an earlier run counts for this recording
    return true;
}

void CTVApplicationDlg::StopFmRecording()
{
    if (!m_pFmRadio)
        return;
    if (m_pFmRadio->IsRunning())
        m_pFmRadio->Stop();
    m_pFmRadio->StopRecord();
    if (g_nSource == SOURCE_FM) {
        if (!m_pFmRadio->Run())
            MessageBox("Can not run FM!!!", "", MB_OK);
        m_pFmRadio->SetTunerMode(kTunerModeFm);
        m_pFmRadio->Tune(unsigned(m_nFmFrequency));
    } else {
        m_pFmRadio->TearDown();
        delete m_pFmRadio;
        m_pFmRadio = nullptr;
    }
}

void CTVApplicationDlg::WatchFmRecording()
{
    if (!IsFmRecording())
        return;
    HRESULT error = S_OK;
    if (m_pFmRadio->TakeAbortEvent(&error)) {
        // The writer gave up (the disk is full): what it wrote stays a playable file, and the
        // user is told, as the disk watch would.
        platform::DebugPrintf("CTVApplicationDlg: the FM recording stopped writing (%08X)", unsigned(error));
        PostMessage(WM_TV_NOTICE, 0, NOTICE_DISK_SPACE);
        StopRecording();
        return;
    }
    LONGLONG bytes = 0;
    if (SUCCEEDED(m_pFmRadio->GetRecordedBytes(&bytes)) && bytes > kFmSplitBytes) {
        SendMessage(WM_TV_COMMAND, 0, TVCMD_STOP);
        SendMessage(WM_TV_COMMAND, 0, TVCMD_RECORD);
    }
}

// ---- Teardown -----------------------------------------------------------------------------------

void CTVApplicationDlg::TearDownFm()
{
    if (!m_pFmRadio)
        return;
    m_pFmRadio->Stop();
    m_pFmRadio->TearDown();
    delete m_pFmRadio;
    m_pFmRadio = nullptr;
}
