// CTVApplicationDlg: the analog sources -- analog TV through the tuner, the composite and
// S-Video inputs -- on the analog capture wrapper (CAnalogCapture over the capture server's
// ICapture and the tuner server's IKSDeviceTuner): the tuner's preparation with the analog
// channel table, the source switches into and out of them, the analog channel tuning, the
// analog scan launcher, and their recording and time shift.
//
// A switch into an analog source whose capture cannot build a preview (a capture device that
// is missing or fails to open) tells the user and goes back to DVB, so the window never stays
// on a source that shows nothing.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTVDlg.h"
#include "app/ui/AnalogTvGlobals.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/outside/TeletextViewerApi.h"

#include <algorithm>

// Drives the analog sources through one capture wrapper, m_pAnalogCapture, which the switch
// methods create when it is absent and DeleteCapture destroys. A switch leaves the old source,
// sets the source flags, places the window, prepares the tuner if m_bAnalogTvPrepared is clear,
// picks the input, attaches the window and runs the preview; the preview state then decides
// between going on and AbandonAnalogSource. Channel tuning, recording and time shift work on that
// same wrapper and attach its picture to a window again afterwards. Sound is held at kVolumeSilent
// while things change and returns from m_nVolume unless m_bMute is set.
std::array<std::string, kCountryRowCount> g_astrCountryNames;

namespace {

// Settling sleeps the tuner and the capture rely on.
constexpr DWORD kAudioModeSettleMs = 300;
// Time TuneAnalogRow keeps the picture out of sight after a channel change.
constexpr DWORD kPictureSettleMs = 700;
// Waited after the wrapper is deleted on the USB TV box, before the switch to DVB goes on.
constexpr DWORD kUsbBoxCaptureReleaseMs = 5000;

// Board kinds with quirks of their own here.
constexpr int kBoardKindPoweredTuner = 3;
constexpr int kBoardKindAnalogSatellite = 4;

// The country whose composite and S-Video inputs take the stored AV/S-Video format.
constexpr int kFormatByChannelCountry = 224;

// The mini USB box's capture format of a TV standard (the "second standard word" is the
// tuner's standard code).
constexpr int kTvStandardMN = 1;
// Standard codes up to and including this one count as 525-line: they select kFormatNtscM on the
// mini USB box and 29.97 pictures a second for the time shift.
constexpr int kLast525LineCode = 3;
constexpr int kFormatNtscM = 1;
constexpr int kFormatPalB = 16;
// The bits add up to 126. The test is a bitwise and, so a standard holding at least one of them
// takes kFormatPalB; kTvStandardMN is bit 1 and is tested before.
constexpr int kStandardBitsWithPalFormat = 2 | 4 | 8 | 16 | 32 | 64;

// Encoder frame-rate codes of the time-shift recording: 29.97 and 25 pictures a second.
constexpr int kFrameRateCode2997 = 4;
constexpr int kFrameRateCode25 = 3;

constexpr const char* kErrorCaption = "Error...";

// Gives the count as an int, so that it compares with signed values such as g_nCountryCode, where
// a negative code must fail the range check.
int CountryRowCount()
{
    return kCountryRowCount;
}

}  // namespace

// Reads the source flags and not g_nSource, so it is also true for an analog second picture while
// DVB is the main source.
bool CTVApplicationDlg::AnalogSourceOn() const
{
    return g_bAnalogTvOn || m_bCompositeOn || m_bSVideoOn;
}

// A linear search: with duplicate numbers the first row wins, and null means the channel is not in
// the table. The pointer leads into m_AnalogChannels, so it must not be kept across a reload of
// the table.
AnalogChannelRecord* CTVApplicationDlg::FindAnalogRow(int channel)
{
    for (auto& row : m_AnalogChannels)
        if (row.channelNumber == channel)
            return &row;
    return nullptr;
}

// ---- Preparation -------------------------------------------------------------------------------

void CTVApplicationDlg::PrepareAnalogTv(CWnd*)
{
    // Returning here leaves m_bAnalogTvPrepared clear, so the next switch tries the preparation
    // again.
    if (g_bNoAnalogTv || !m_pAnalogCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    capture.InitTuner(true);
    if (!g_bUsbTvBox && !g_bMiniUsbBox && capture.m_pTuner)
        capture.m_pTuner->SetPowerOn(1);
    capture.SetVideoSource(kInputTuner, false);

    // The text keys count from 1 while the rows count from 0: row 0 takes the text stored under
    // "1".
    for (int row = 0; row < CountryRowCount(); ++row)
        g_astrCountryNames[std::size_t(row)] = PanelText(std::to_string(row + 1), "");

    // The tuner starts on a country of its own: the program's country and input type go to it
    // first, so the standard read back and the default table are those of the user's country.
    if (g_nCountryCode >= 0 && g_nCountryCode < CountryRowCount())
        capture.put_CountryCode(g_nCountryCode);
    // Only 0 and 1 are sent to the tuner. A value of -1 means the type is not known yet and is
    // read back from the tuner below.
    if (g_nInputType == 0 || g_nInputType == 1)
        capture.put_InputType(g_nInputType);

    // 0 stands for no known standard. If the tuner cannot tell either, it stays 0 and the later
    // reception setup skips SetVideoStandard.
    if (g_nTvStandard == 0) {
        LONG standard = 0;
        if (SUCCEEDED(capture.GetTVStandard(&standard)))
            g_nTvStandard = int(standard);
    }
    if (g_nInputType == -1) {
        LONG type = 0;
        if (SUCCEEDED(capture.get_InputType(&type)))
            g_nInputType = int(type);
    }

    if (!m_bAnalogTableLoaded) {
        if (LoadTvChannels() && !m_AnalogChannels.empty()) {
            // The limits come from the first and last rows, so they are right only while the table
            // is in ascending channel order.
            m_nTvChannelMin = m_AnalogChannels.front().channelNumber;
            m_nTvChannelMax = m_AnalogChannels.back().channelNumber;
        } else {
            // First 0 with last -1 describes an empty range, since -1 - 0 + 1 is 0 rows. The pair
            // is put back on failure, in case the call wrote one of the values before it failed.
            LONG first = 0;
            LONG last = -1;
            if (FAILED(capture.ChannelMinMax(&first, &last)))
                first = 0, last = -1;
            m_AnalogChannels = DefaultAnalogChannelRows(first, last, PanelText("IDC_CH", kDefaultChannelPrefix));
            m_AnalogTableHeader = AnalogChannelTableHeader{};
            m_AnalogTableHeader.rowCount = static_cast<std::int32_t>(m_AnalogChannels.size());
            m_nTvChannelMin = first;
            m_nTvChannelMax = last;
            // A tuner that gave no range leaves no table; the next preparation asks again.
            m_bAnalogTableLoaded = !m_AnalogChannels.empty();
        }
    }
    // Set even when the table stayed empty, so the switches do not prepare again until the flag is
    // cleared, as DeleteCapture does.
    m_bAnalogTvPrepared = true;
}

// ---- Small steps of the switches -------------------------------------------------------------------

void CTVApplicationDlg::MuteCapture()
{
    // Only the capture's volume changes. m_bMute and m_nVolume keep the user's choice, from which
    // the callers restore the sound.
    if (m_pAnalogCapture)
        m_pAnalogCapture->PutVolume(kVolumeSilent);
}

// Passes the level on without looking at m_bMute, so the caller has to decide whether sound is
// wanted at all.
void CTVApplicationDlg::SetCaptureVolume(long level)
{
    if (m_pAnalogCapture)
        m_pAnalogCapture->PutVolume(level);
}

// Sends the user's reception settings to the tuner and leaves the sound off; the caller tunes
// afterwards and turns the volume up. The standard follows the country because the tuner's
// standard depends on the country, and the user's own choice has to be the last one set.
void CTVApplicationDlg::MuteAndSetAnalogReception()
{
    if (!m_pAnalogCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    MuteCapture();
    capture.put_CountryCode(g_nCountryCode);
    if (g_nTvStandard != 0)
        capture.SetVideoStandard(static_cast<TVStandard>(g_nTvStandard));
    capture.put_InputType(g_nInputType);
}

// Replaces the limits found during preparation with the tuner's own range. On failure both members
// keep their earlier values.
void CTVApplicationDlg::TakeCaptureChannelRange()
{
    LONG first = 0;
    LONG last = 0;
    if (m_pAnalogCapture && SUCCEEDED(m_pAnalogCapture->ChannelMinMax(&first, &last))) {
        m_nTvChannelMin = first;
        m_nTvChannelMax = last;
    }
}

void CTVApplicationDlg::DeleteCapture()
{
    if (!m_pAnalogCapture)
        return;
    // The preview is stopped while the wrapper still exists. The pointer and both flags are then
    // reset together, so the next switch builds a new wrapper and prepares its tuner from the
    // start.
    m_pAnalogCapture->StopPreview();
    delete m_pAnalogCapture;
    m_pAnalogCapture = nullptr;
    m_bCaptureCreated = false;
    // The tuner went with the wrapper.
    m_bAnalogTvPrepared = false;
}

void CTVApplicationDlg::CloseAnalogViewer()
{
    if (!g_bExternalDvbTeletext)
        return;
    // The window is found by its title alone. The close message is posted, so this returns without
    // waiting for the viewer to go.
    if (const HWND viewer = platform::ui::FindWindow(nullptr, platform::outside::kAnalogTeletextViewerTitle))
        platform::ui::PostMessage(viewer, WM_CLOSE, 0, 0);
}

void CTVApplicationDlg::LeaveAnalogForDvb()
{
    // There are three ways out: the wrapper is deleted, it stays and shows a running analog
    // recording in the POP window, or it stays with its preview off, ready for the next switch.
    const bool recordingAnalog =
        g_bRecording && (m_nRecordSource == SOURCE_COMPOSITE || m_nRecordSource == SOURCE_SVIDEO ||
                         m_nRecordSource == SOURCE_ANALOG_TV);
    if (g_bHybridTuner || (g_nBoardKind == kBoardKindAnalogSatellite && !IsSatelliteList() && g_bAnalogTvOn)) {
        DeleteCapture();
        if (g_bUsbTvBox)
            platform::Sleep(kUsbBoxCaptureReleaseMs);
    } else if (recordingAnalog && m_pAnalogCapture) {
        MuteCapture();
        if (m_pPopWindow)
            m_pAnalogCapture->PutOwner(m_pPopWindow->m_hWnd);
    } else if (m_pAnalogCapture) {
        MuteCapture();
        m_pAnalogCapture->SetPreview(false);
    }
    CloseAnalogViewer();
}

// The flags and the wrapper are cleared before the message box, which handles messages while it is
// open, and before SwitchSource, which then finds no analog source to leave. The wrapper is gone
// on return, so a caller must return at once and not use a reference to it.
void CTVApplicationDlg::AbandonAnalogSource()
{
    platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): the analog capture shows no picture (source %d)", g_nSource);
    DeleteCapture();
    m_bCompositeOn = m_bSVideoOn = false;
    g_bAnalogTvOn = false;
    MessageBox("SwitchSource: Analog capture not available!", kErrorCaption, MB_OK);
    g_nSource = SOURCE_DVB;
    SwitchSource(SOURCE_DVB);
}

// ---- Composite and S-Video -------------------------------------------------------------------------

void CTVApplicationDlg::SwitchToAnalogInput(int source)
{
    const bool sVideo = source == SOURCE_SVIDEO;
    const int input = sVideo ? kInputSVideo : kInputComposite;
    BeginSwitchBusy();
    if (sVideo && g_bChannelListShown)
        ShowChannelList(false);
    LeaveFileMode();
    if (m_bDvbOn)
        LeaveDvb();
    if (m_bFmMode)
        LeaveFm();
    // Analog TV uses the same wrapper as the inputs, so it is only muted here and not deleted.
    if (g_bAnalogTvOn) {
        MuteCapture();
        CloseAnalogViewer();
    }

    // The flags are set before the window is placed, because ResizeAnalogVideo does nothing unless
    // AnalogSourceOn is true.
    m_bDvbOn = false;
    m_bDvbSatellite = false;
    m_bCompositeOn = !sVideo;
    m_bSVideoOn = sVideo;
    g_bAnalogTvOn = false;
    m_bFmMode = false;
    m_bFileMode = false;

    if (g_bChannelListShown)
        ShowChannelList(false);
    PlaceVideoWindowAtVideoRect();
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;

    // This very source is being recorded, so its graph already runs. Only the window, the size and
    // the sound change; choosing the input or running the preview again would disturb the
    // recording.
    if (g_bRecording && m_nRecordSource == source && m_pAnalogCapture) {
        m_pAnalogCapture->SetOwnerWnd(video);
        m_pAnalogCapture->PutOwner(video);
        m_pAnalogCapture->PutMessageDrain(video);
        ResizeAnalogVideo();
        MuteCapture();
    } else {
        if (m_pAnalogCapture) {
            m_pAnalogCapture->SetOwnerWnd(video);
            ResizeAnalogVideo();
        } else {
            m_pAnalogCapture = new CAnalogCapture(m_strAnalogCaptureName.c_str(), video, input);
            m_bCaptureCreated = true;
        }
        if (!m_bAnalogTvPrepared)
            PrepareAnalogTv(m_pVideoWindow);
        // Needed after the preparation too, since PrepareAnalogTv leaves the tuner selected as the
        // source.
        m_pAnalogCapture->SetVideoSource(input, true);
        MuteCapture();
        m_pAnalogCapture->PutMessageDrain(video);
        m_pAnalogCapture->PutOwner(video);
        m_pAnalogCapture->SetVideoCurSource(input);
        m_pAnalogCapture->RunPreview();
        // The steps above return nothing that is tested, so the preview state alone tells whether
        // a picture came up.
        if (m_pAnalogCapture->m_nPreviewState != kPreviewRunning) {
            AbandonAnalogSource();
            return;
        }
    }

    // The wrapper exists on both paths that reach this line. The format is written to the
    // wrapper's mask and to the server, so that the two agree.
    if (g_bTvFormatByChannel && g_nCountryCode == kFormatByChannelCountry && m_pAnalogCapture->m_pCapture) {
        m_pAnalogCapture->m_nTvFormatMask = m_nAVSVStandard;
        m_pAnalogCapture->m_pCapture->SetTVFormat(m_nAVSVStandard);
    }
    const std::string text = sVideo ? PanelText("IDS_SVIDEO", "S-Video") : PanelText("IDS_AVIN", "AV in");
    ShowOsdText(text.c_str(), false, false);
}

// ---- Analog TV ---------------------------------------------------------------------------------------

void CTVApplicationDlg::SwitchToAnalogTv()
{
    BeginSwitchBusy();
    LeaveFileMode();
    if (m_bDvbOn) {
        // The counterpart of the test in LeaveAnalogForDvb: on this board, outside a satellite
        // list, the DVB object is deleted here just as the capture is deleted there.
        if (g_nBoardKind == kBoardKindAnalogSatellite && !IsSatelliteList()) {
            delete m_pPhilipsDVB;
            m_pPhilipsDVB = nullptr;
        } else {
            LeaveDvb();
        }
    }
    // Kept because the flag is cleared below, while the power-on test further down still has to
    // know whether FM was on.
    const bool fmWasOn = m_bFmMode;
    if (m_bFmMode)
        LeaveFm();
    // Taken before both flags are cleared. It tells that an input's picture may still be showing,
    // which is then resized and muted.
    const bool inputWasOn = m_bCompositeOn || m_bSVideoOn;

    m_bCompositeOn = m_bSVideoOn = false;
    m_bDvbOn = false;
    m_bDvbSatellite = false;
    g_bAnalogTvOn = true;
    m_bFmMode = false;
    m_bFileMode = false;
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;

    // Analog TV is already being recorded, so the picture comes back without tuning: a SetChannel
    // here would change what the recording receives.
    if (g_bRecording && m_nRecordSource == SOURCE_ANALOG_TV && m_pAnalogCapture) {
        if (g_bChannelListShown)
            ShowChannelList(false);
        PlaceVideoWindowAtVideoRect();
        m_pAnalogCapture->SetOwnerWnd(video);
        m_pAnalogCapture->PutOwner(video);
        m_pAnalogCapture->PutMessageDrain(video);
        ResizeAnalogVideo();
        MuteCapture();
    } else {
        if (!g_bFullScreen)
            ShowChannelList(true);
        PlaceVideoWindowAtVideoRect();
        // The picture stays hidden while the tuner is set up.
        if (m_pVideoWindow && !g_bUsbTvBox)
            m_pVideoWindow->ShowWindow(SW_HIDE);
        if (inputWasOn && m_pAnalogCapture) {
            ResizeAnalogVideo();
            MuteCapture();
        }
        if (m_pAnalogCapture) {
            m_pAnalogCapture->SetOwnerWnd(video);
        } else {
            // The wrapper starts on the S-Video input; the tuner is selected further down.
            m_pAnalogCapture = new CAnalogCapture(m_strAnalogCaptureName.c_str(), video, kInputSVideo);
            m_bCaptureCreated = true;
        }
        CAnalogCapture& capture = *m_pAnalogCapture;
        // Picks the box's format before the preview runs. With g_nTvStandard 1, code 3 gives 1 and
        // code 4 gives 16; with 32 the result is 16 whatever the code. A standard with none of
        // these bits takes the code itself. Without a tuner the code stays 0.
        if (g_bMiniUsbBox) {
            capture.InitTuner(true);
            LONG code = 0;
            if (capture.m_pTuner)
                capture.m_pTuner->GetTVStandard2(&code);
            if (g_nTvStandard == kTvStandardMN)
                capture.m_nTvFormatMask = code <= kLast525LineCode ? kFormatNtscM : kFormatPalB;
            else if (g_nTvStandard & kStandardBitsWithPalFormat)
                capture.m_nTvFormatMask = kFormatPalB;
            else
                capture.m_nTvFormatMask = int(code);
        }
        if (m_bAnalogTvPrepared)
            capture.SetVideoSource(kInputTuner, false);
        else
            PrepareAnalogTv(m_pVideoWindow);
        // PrepareAnalogTv powers the tuner only when it runs, so a switch with a prepared tuner
        // has to do it here.
        if ((g_nBoardKind == kBoardKindPoweredTuner || (g_bDualDvbBoard && fmWasOn)) && !g_bUsbTvBox && !g_bMiniUsbBox &&
            capture.m_pTuner)
            capture.m_pTuner->SetPowerOn(1);
        MuteAndSetAnalogReception();
        capture.PutMessageDrain(video);
        capture.PutOwner(video);

        // The order differs by device. The mini box selects the source, runs, sets channel 0 and
        // then tunes; the USB TV box runs and tunes first and selects the source last; other
        // boards select, run and tune once.
        if (g_bMiniUsbBox) {
            capture.SetVideoCurSource(kInputTuner);
            capture.RunPreview();
            capture.put_Channel(0);
            capture.SetChannel(g_nTvChannel);
        } else {
            if (!g_bUsbTvBox)
                capture.SetVideoCurSource(kInputTuner);
            capture.RunPreview();
            if (g_bUsbTvBox) {
                capture.put_Channel(0);
                capture.SetChannel(g_nTvChannel);
                capture.SetVideoCurSource(kInputTuner);
            } else {
                capture.SetChannel(g_nTvChannel);
            }
        }
        if (capture.m_nPreviewState != kPreviewRunning) {
            AbandonAnalogSource();
            return;
        }
        // Done once the preview is known to run, so a failed start leaves the limits alone.
        TakeCaptureChannelRange();
        // The stored audio mode exists only for channels in the table; for another channel
        // g_nTvAudioMode stays as it was.
        if (const AnalogChannelRecord* row = FindAnalogRow(g_nTvChannel)) {
            platform::Sleep(kAudioModeSettleMs);
            if (g_bTvAudioAuto) {
                g_nTvAudioMode = row->audioMode;
                capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
            }
        }
        if (m_pVideoWindow)
            m_pVideoWindow->ShowWindow(SW_SHOW);
        ResizeAnalogVideo();
        capture.UpdateTVFormat(g_nTvChannel);
    }

    ShowOsdText(PanelText("IDS_TV", "Analog TV").c_str(), false, false);
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(0);
}

// ---- Channels ------------------------------------------------------------------------------------------

void CTVApplicationDlg::TuneAnalogRow(const AnalogChannelRecord& row, bool keepVideo, bool sendAudio)
{
    // Sound and picture are off before the channel changes, so the change is neither heard nor
    // seen. With sendAudio the method blocks for 700 + 300 = 1000 ms.
    MuteCapture();
    g_nTvChannel = row.channelNumber;
    // With keepVideo the window itself stays visible and only the capture's picture shrinks to
    // nothing; otherwise the whole window is hidden. The same flag selects the matching way back
    // below.
    if (keepVideo) {
        if (m_pAnalogCapture)
            m_pAnalogCapture->SetVideoWinSize(0, 0, 0, 0);
    } else if (m_pVideoWindow) {
        m_pVideoWindow->ShowWindow(SW_HIDE);
    }
    if (m_pAnalogCapture)
        m_pAnalogCapture->SetChannel(g_nTvChannel);
    // The mode is taken over even when sendAudio is false, so that it is ready for a later
    // ApplyTvAudioMode.
    if (g_bTvAudioAuto)
        g_nTvAudioMode = row.audioMode;
    platform::Sleep(kPictureSettleMs);
    if (keepVideo) {
        ResizeVideo();
    } else if (m_pVideoWindow) {
        m_pVideoWindow->ShowWindow(SW_SHOW);
        ResizeAnalogVideo();
    }
    if (sendAudio) {
        platform::Sleep(kAudioModeSettleMs);
        if (g_bTvAudioAuto && m_pAnalogCapture)
            m_pAnalogCapture->SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    }
    // Beside a DVB main picture the analog sound stays off, as the main picture owns the sound.
    if (!m_bMute && g_nSource != SOURCE_DVB && m_pAnalogCapture)
        m_pAnalogCapture->PutVolume(m_nVolume);
}

bool CTVApplicationDlg::ResizeAnalogVideo()
{
    // False means that nothing was placed: there is no wrapper, no analog source is on, or
    // m_bUiBusy is set.
    if (!m_pAnalogCapture || !AnalogSourceOn() || m_bUiBusy)
        return false;
    // While the analog scan runs, the picture shows in the scan dialog's preview; beside a DVB
    // main picture it is the second picture.
    CWnd* window = m_pVideoWindow;
    if (g_bPipOn && g_nSource == SOURCE_DVB)
        window = SecondPictureWindow();
    // An open scan dialog with a preview window comes first, even before the second picture.
    const HWND target = (m_bScanOpen && m_hScanPreview) ? m_hScanPreview : (window ? window->m_hWnd : nullptr);
    if (!target)
        return false;
    RECT client{};
    platform::ui::GetClientRect(target, &client);
    m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.right - client.left, client.bottom - client.top);
    return true;
}

// The mode reaches the tuner only in automatic mode, but the channel's row stores it in either
// case, so tuning that row later brings it back.
void CTVApplicationDlg::ApplyTvAudioMode()
{
    if (g_bTvAudioAuto && m_pAnalogCapture && m_pAnalogCapture->m_pTuner)
        m_pAnalogCapture->m_pTuner->SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    if (AnalogChannelRecord* row = FindAnalogRow(g_nTvChannel))
        row->audioMode = g_nTvAudioMode;
}

// Changes the channel and nothing else: volume and audio mode are left as they are.
void CTVApplicationDlg::RetuneAnalogBesideDvb()
{
    if (m_pAnalogCapture)
        m_pAnalogCapture->SetChannel(g_nTvChannel);
}

void CTVApplicationDlg::TuneScheduledAnalog(const ScheduleRecord& entry)
{
    if (!m_pAnalogCapture) {
        platform::DebugPrintf("CTVApplicationDlg::StartSchedule(): analog channel %d: no analog capture",
                              entry.analogChannel.channelNumber);
        return;
    }
    // Everything comes from the entry and the user's global settings are not touched.
    // StopAnalogRecording relies on this when it puts the user's country, standard, input type and
    // channel back.
    CAnalogCapture& capture = *m_pAnalogCapture;
    MuteCapture();
    capture.put_CountryCode(entry.countryCode);
    if (entry.tvStandard != 0)  // 0: no standard was known when the entry was made
        capture.SetVideoStandard(static_cast<TVStandard>(entry.tvStandard));
    capture.put_InputType(entry.inputType);
    capture.SetChannel(entry.analogChannel.channelNumber);
    platform::Sleep(kAudioModeSettleMs);
    if (capture.m_pTuner)
        capture.m_pTuner->SetTVAudioFormat(static_cast<tagAFormatAudio>(entry.analogChannel.audioMode));
    if (!m_bMute)
        capture.PutVolume(m_nVolume);
}

// ---- The scan launcher ---------------------------------------------------------------------------------

void CTVApplicationDlg::OnScanAnalogTv()
{
    CloseAnalogViewer();
    // Set before the dialog opens, so that ResizeAnalogVideo can send the picture to the dialog's
    // preview. Both members are cleared after it closes, before the resize at the end, or the
    // picture would go to a window that no longer exists.
    m_bScanOpen = true;
    CScanTVDlg dialog(this);
    const INT_PTR result = dialog.DoModal();
    m_bScanOpen = false;
    m_hScanPreview = nullptr;
    // The analog teletext graph keeps the video window: the capture's picture goes back to the
    // POP window it showed in before the scan.
    const bool toPop = result != 0 && g_bTeleCCOn && m_pAnalogCapture && m_pPopWindow && m_pPopWindow->m_hWnd;
    if (toPop) {
        const HWND pop = m_pPopWindow->m_hWnd;
        m_pAnalogCapture->SetOwnerWnd(pop);
        m_pAnalogCapture->PutOwner(pop);
        m_pAnalogCapture->PutMessageDrain(pop);
        RECT client{};
        platform::ui::GetClientRect(pop, &client);
        m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.right - client.left, client.bottom - client.top);
    }
    // The scan may have left another volume, so the user's level or silence is sent again.
    if (m_pAnalogCapture)
        m_pAnalogCapture->PutVolume(m_bMute ? kVolumeSilent : m_nVolume);
    FillChannelList();
    RememberChannel();
    if (!toPop)
        ResizeAnalogVideo();
}

// ---- Recording and time shift ----------------------------------------------------------------------------

bool CTVApplicationDlg::StartAnalogRecording(const std::filesystem::path& file, std::uint64_t limitBytes)
{
    if (!m_pAnalogCapture || !m_pAnalogCapture->m_pCapture) {
        ShowRecordingFailure("StartRecording: Analog capture not available!");
        return false;
    }
    CAnalogCapture& capture = *m_pAnalogCapture;
    // Read before the start, because the USB TV box gets this format set again once the recording
    // runs.
    LONG tvFormat = 0;
    capture.m_pCapture->GetTVFormat(&tvFormat);
    // S-Video is what remains when neither other flag is set, so the caller must make sure that an
    // analog source is on.
    const int source = g_bAnalogTvOn ? SOURCE_ANALOG_TV : (m_bCompositeOn ? SOURCE_COMPOSITE : SOURCE_SVIDEO);
    m_nRecordSource = source;
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;
    capture.SetOwnerWnd(video);
    ResizeAnalogVideo();

    // The size limit and the window that belongs to it have to be in place before StartRecord.
    capture.m_llSwitchSize = static_cast<LONGLONG>(limitBytes);
    capture.m_hSwitchWnd = m_hWnd;
    capture.m_uSwitchMsg = 0;
    const HRESULT hr = capture.StartRecord(file.string().c_str());
    if (FAILED(hr)) {
        platform::DebugPrintf("CTVApplicationDlg::StartRecording(): StartRecord failed (%08X)", unsigned(hr));
        // The limit is withdrawn and the preview is built anew and attached again, so the user
        // keeps a live picture after a failed start.
        capture.m_llSwitchSize = 0;
        capture.StopPreview();
        capture.BuildPreview();
        capture.RunPreview();
        capture.PutOwner(video);
        capture.PutMessageDrain(video);
        capture.PutVolume(m_bMute ? kVolumeSilent : m_nVolume);
        return false;
    }
    if (g_bMiniUsbBox) {
        // The box's encoder start loses the channel: the one tuned is set again, which for a
        // scheduled recording is the entry's, not the user's.
        const bool scheduled = m_bScheduledRecording && source == SOURCE_ANALOG_TV;
        capture.put_Channel(0);
        capture.SetChannel(scheduled ? m_CurrentSchedule.analogChannel.channelNumber : g_nTvChannel);
    } else if (g_bUsbTvBox) {
        capture.m_nTvFormatMask = tvFormat;
        capture.m_pCapture->SetTVFormat(tvFormat);
    }
    capture.PutOwner(video);
    capture.PutMessageDrain(video);
    ResizeAnalogVideo();
    // m_bMute is cleared first so that CmdMute starts from the unmuted state and applies the mute
    // afresh to the capture.
    if (m_bMute) {
        m_bMute = false;
        CmdMute();
    } else {
        capture.PutVolume(m_nVolume);
    }
    if (source == SOURCE_ANALOG_TV) {
        platform::Sleep(kAudioModeSettleMs);
        // A scheduled recording uses the audio mode stored in its entry, since g_nTvAudioMode
        // belongs to the user's channel.
        const int mode = m_bScheduledRecording ? m_CurrentSchedule.analogChannel.audioMode : g_nTvAudioMode;
        capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(mode));
    }
    return true;
}

void CTVApplicationDlg::StopAnalogRecording()
{
    if (!m_pAnalogCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    // Read before StopRecord, so the USB TV box can be given the same format again afterwards.
    LONG tvFormat = 0;
    if (capture.m_pCapture)
        capture.m_pCapture->GetTVFormat(&tvFormat);
    capture.StopRecord();
    if (g_bUsbTvBox && capture.m_pCapture) {
        capture.m_nTvFormatMask = tvFormat;
        capture.m_pCapture->SetTVFormat(tvFormat);
    }
    if (g_nSource != m_nRecordSource && !AnalogSourceOn()) {
        // The user has moved to a source of another engine meanwhile: the picture it kept goes.
        capture.SetPreview(false);
        return;
    }
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;
    capture.SetOwnerWnd(video);
    capture.PutOwner(video);
    capture.PutMessageDrain(video);
    ResizeAnalogVideo();
    // The schedule had tuned with its own settings, so the user's reception is sent again in full,
    // with the sound off until the channel and audio mode are set.
    if (m_bScheduledRecording) {
        MuteCapture();
        capture.put_CountryCode(g_nCountryCode);
        if (g_nTvStandard != 0)
            capture.SetVideoStandard(static_cast<TVStandard>(g_nTvStandard));
        capture.put_InputType(g_nInputType);
        capture.SetChannel(g_nTvChannel);
        platform::Sleep(kAudioModeSettleMs);
        capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    } else if (m_nRecordSource == SOURCE_ANALOG_TV) {
        if (g_bMiniUsbBox) {
            capture.put_Channel(0);
            capture.SetChannel(g_nTvChannel);
        }
        platform::Sleep(kAudioModeSettleMs);
        capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    }
    if (!m_bMute)
        capture.PutVolume(m_nVolume);
}

bool CTVApplicationDlg::StartAnalogTimeShift(const std::filesystem::path& buffer, std::uint64_t limitBytes)
{
    if (!m_pAnalogCapture || !m_pAnalogCapture->m_pCapture) {
        ShowRecordingFailure("TimeShift: Analog capture not available!");
        return false;
    }
    CAnalogCapture& capture = *m_pAnalogCapture;
    ICapture* server = capture.m_pCapture;
    // The size notice is registered before the start, so it covers the buffer from its first byte.
    server->SetSizeNotify(m_hWnd, WM_TV_TIMESHIFT_SIZE, static_cast<LONGLONG>(limitBytes));
    // The buffer is encoded at the picture's own rate: the tuner's standard tells it (or the
    // capture's TV format on an input without tuner).
    const int standardCode = capture.StandardCode();
    if (capture.m_pTuner)
        m_nTvStandard2 = standardCode;
    _mpegvideoencoder config = capture.EncoderConfig();
    // Code 3 still gives 29.97 pictures a second, code 4 gives 25. The configuration has to reach
    // the server before StartTimeShift.
    config.frameratecode = standardCode <= kLast525LineCode ? kFrameRateCode2997 : kFrameRateCode25;
    server->PutVideoEncoderConfig(config);
    const HRESULT hr = server->StartTimeShift(ComBstr(buffer.string()).Get());
    if (FAILED(hr)) {
        platform::DebugPrintf("CTVApplicationDlg::TimeShift(): StartTimeShift failed (%08X)", unsigned(hr));
        ShowEngineFailure("TimeShift: Start time shift failed!");
        return false;
    }
    // The capture graph runs on from where its preview stood: the buffer's time counts from here.
    m_llAnalogTimeShiftStart = 0;
    // The failed call may have written a value, so it is reset to 0 and positions then count from
    // the preview's start.
    if (FAILED(capture.GetCurPos(&m_llAnalogTimeShiftStart)))
        m_llAnalogTimeShiftStart = 0;
    if (g_bAnalogTvOn) {
        if (g_bMiniUsbBox) {
            capture.put_Channel(0);
            capture.SetChannel(g_nTvChannel);
        }
        platform::Sleep(kAudioModeSettleMs);
        capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    }
    return true;
}

void CTVApplicationDlg::StopAnalogTimeShift()
{
    if (!m_pAnalogCapture || !m_pAnalogCapture->m_pCapture)
        return;
    CAnalogCapture& capture = *m_pAnalogCapture;
    // The picture is attached and sized again after the stop, and sound and audio mode are sent
    // again as after the start of a recording.
    capture.m_pCapture->StopTimeShift();
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;
    capture.PutOwner(video);
    capture.PutMessageDrain(video);
    ResizeAnalogVideo();
    if (m_bMute) {
        m_bMute = false;
        CmdMute();
    } else {
        capture.PutVolume(m_nVolume);
    }
    if (g_bAnalogTvOn) {
        platform::Sleep(kAudioModeSettleMs);
        capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
    }
}

// Returns 0 when no engine can tell its position. With a time shift started at graph position 500,
// a graph position of 800 gives 300; one of 450 would give -50 and is held at 0.
LONGLONG CTVApplicationDlg::LiveWritePosition()
{
    LONGLONG position = 0;
    if (m_bDvbOn) {
        if (m_pPhilipsDVB)
            m_pPhilipsDVB->GetCurrentPosition(&position);
    } else if (m_pAnalogCapture && SUCCEEDED(m_pAnalogCapture->GetCurPos(&position))) {
        // The capture graph counts from its preview's start, the buffer from the time shift's.
        if (g_bTimeShift)
            position = std::max<LONGLONG>(0, position - m_llAnalogTimeShiftStart);
    }
    return position;
}
