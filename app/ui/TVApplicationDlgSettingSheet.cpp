// CTVApplicationDlg: the settings sheet of the Setting command and the Apply of Skovera's
// Display and Record pages (WM_TV_APPLY_PAGE), which the analog capture wrapper carries out.
//
// Changes of the Display and Record pages reach the wrapper once: the pages report them with
// WM_TV_APPLY_PAGE from their own Apply (OK applies every changed page in page order, the
// Display page first) and then forget them, so the sheet's close applies only what a page did
// not report. The colour sliders act on the picture at once; Cancel writes back the colours
// the picture had when the sheet opened or at the Display page's last Apply.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/analog/AnalogVideoSizes.h"
#include "app/analog/FMRadioGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScheduleDlg.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/PanelText.h"
#include "app/ui/SettingSheets.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/FMChannel.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Files the schedule page of older versions left behind.
constexpr const char* kScheduleBackups[] = {"recsche.bak", "schetime.bak"};

// WM_RC_DEVICE_BUSY's wParam for the settings sheet.
constexpr WPARAM kBusyBySheet = 1;

// Standard codes above this are the 625-line standards.
constexpr int kLast525LineCode = 3;
// Where the 625-line sizes start in the wrapper's size table: the Display page lists the
// sizes of one line family, from 0.
constexpr int kCard625SizeOffset = 4;
constexpr int kUsbBox625SizeOffset = 3;

constexpr DWORD kUsbBoxSettleMs = 1000;
constexpr DWORD kAudioModeSettleMs = 300;

// The capture's media type index as the Display page's data-format entry.
int DataFormatOfMediaType(int mediaType)
{
    if (g_bMiniUsbBox)
        return mediaType;
    switch (mediaType) {
    case 0: return 1;
    case 1: return 0;
    default: return 2;
    }
}

int CurrentDataFormat(CAnalogCapture& capture)
{
    INT mediaType = 0;
    if (capture.m_pCapture)
        capture.m_pCapture->GetCurMediaType(&mediaType);
    return DataFormatOfMediaType(mediaType);
}

// How far the page's size entries lie from the wrapper's size indexes for the standard the
// tuner (or the capture) runs on now.
int OutputSizeOffset(CAnalogCapture& capture)
{
    if (capture.StandardCode() <= kLast525LineCode)
        return 0;
    return g_bUsbTvBox ? kUsbBox625SizeOffset : kCard625SizeOffset;
}

// The Display page's output-size entry for the wrapper's size index. The wrapper may hold a size
// of the other line family (its default 640x480 under a 625-line standard): the page shows that
// picture's partner in the current family, the entry the page can select.
int PageOutputSize(CAnalogCapture& capture)
{
    const int offset = OutputSizeOffset(capture);
    int index = capture.m_nVideoSizeIndex;
    if (offset != 0 && index < offset)
        index = PreviewSizeIndexForLines(index, g_bUsbTvBox, true);
    return std::max(0, index - offset);
}

bool IsAnalogMainSource()
{
    return g_nSource == SOURCE_COMPOSITE || g_nSource == SOURCE_SVIDEO || g_nSource == SOURCE_ANALOG_TV;
}

}  // namespace

// ---- The sheet ------------------------------------------------------------------------------------------

void CTVApplicationDlg::PrepareScheduleLists()
{
    ScheduleChannelLists& lists = g_ScheduleChannelLists;
    lists = ScheduleChannelLists{};
    if (g_bDualDvbBoard) {
        // Both systems' lists, read from their files: the array of the running system stays.
        lists.terrestrial = ReadChannelListFile(platform::paths::ExeDir() / "default.lst", DVB_Terrestrial).records;
        lists.satellite = ReadChannelListFile(platform::paths::ExeDir() / "defaultDVB.lst", DVB_Satellite).records;
    } else {
        lists.dvb = m_DVBChannelArray;
    }
    lists.fm = ReadFmChannelsFile(DataFilePath(kFmChannelsFileName)).records;
}

bool CTVApplicationDlg::PrepareAnalogTableForSheet()
{
    if (g_bNoAnalogTv || m_bAnalogTableLoaded)
        return false;
    bool facadeDeleted = false;
    if (!LoadTvChannels() && !m_bAnalogTvPrepared) {
        // An FM recording keeps the tuner: the schedule page goes without analog channels
        // rather than cut the recording off.
        if (m_bFmMode && IsFmRecording())
            return false;
        // The schedule page lists the analog channels: the tuner is prepared beside the
        // running source, its picture in the POP window, so that the table exists.
        if (g_bHybridTuner && m_bDvbOn && m_pPhilipsDVB) {
            delete m_pPhilipsDVB;
            m_pPhilipsDVB = nullptr;
            facadeDeleted = true;
        }
        const bool fm = m_bFmMode && m_pFmRadio;
        if (fm) {
            m_pFmRadio->Stop();
            m_pFmRadio->TearDown();
            delete m_pFmRadio;
            m_pFmRadio = nullptr;
        }
        if (!m_pAnalogCapture) {
            const HWND pop = m_pPopWindow ? m_pPopWindow->m_hWnd : nullptr;
            m_pAnalogCapture = new CAnalogCapture(m_strAnalogCaptureName.c_str(), pop, kInputSVideo);
            m_bCaptureCreated = true;
        }
        PrepareAnalogTv(m_pPopWindow);
        if (m_bSVideoOn || m_bCompositeOn) {
            m_pAnalogCapture->SetVideoSource(m_bSVideoOn ? kInputSVideo : kInputComposite, true);
            m_pAnalogCapture->RunPreview();
        } else if (g_bHybridTuner) {
            DeleteCapture();
        } else {
            m_pAnalogCapture->StopPreview();
        }
        if (fm) {
            // The radio plays again on its frequency.
            m_pFmRadio = new CFMRadioGraph();
            if (m_pFmRadio->BuildGraph()) {
                m_pFmRadio->SetVolume(kVolumeSilent);
                m_pFmRadio->Run();
                m_pFmRadio->Tune(unsigned(m_nFmFrequency));
                m_pFmRadio->Stop();
                m_pFmRadio->Run();
                m_pFmRadio->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
            } else {
                platform::OutputDebugString("CTVApplicationDlg::OnSetting(): the FM graph cannot be built again");
            }
        }
    }
    return facadeDeleted;
}

void CTVApplicationDlg::RecreateDvbFacadeAfterSheet()
{
    // With a second picture over an analog main picture the DVB picture is the second one, in
    // the PIP (or POP, or floating) window; otherwise it is the main picture.
    const bool secondPicture = g_bPipOn && IsAnalogMainSource();
    CWnd* window = m_pVideoWindow;
    if (secondPicture)
        window = g_bPopOn ? static_cast<CWnd*>(m_pPopWindow)
                          : (g_bPipFloating ? static_cast<CWnd*>(m_pPipFloatWindow) : static_cast<CWnd*>(m_pPipWindow));
    if (!window || !window->m_hWnd)
        return;
    m_pPhilipsDVB = new CPhilipsDVB(window->m_hWnd);
    CPhilipsDVB::m_pVideoWnd = window->m_hWnd;
    if (DvbInit(m_nDvbSystem) != 0) {
        platform::OutputDebugString("CTVApplicationDlg::OnSetting(): the DVB engine could not be made again");
        delete m_pPhilipsDVB;
        m_pPhilipsDVB = nullptr;
        return;
    }
    WaitForDvbGraph();
    if (!m_pPhilipsDVB)
        return;
    m_pPhilipsDVB->ShowVideoWindow(true);
    m_pPhilipsDVB->RunGraph(true);
    if (secondPicture) {
        // The second picture is muted; it goes on with the channel it had.
        m_pPhilipsDVB->SetVolume(kVolumeSilent);
        DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
        return;
    }
    m_nCurFrequency = 0;
    m_strCurrentName.clear();
    OnClickChannelList();
    if (g_bUsbTvBox) {
        m_nCurFrequency = 0;
        m_strCurrentName.clear();
        OnClickChannelList();
    }
    if (m_pPhilipsDVB)
        m_pPhilipsDVB->SetVolume(m_bMute ? kVolumeSilent : m_nVolume);
}

void CTVApplicationDlg::KeepAnalogColours()
{
    for (std::size_t property = 0; property < m_KeptColours.size(); ++property) {
        KeptColour& kept = m_KeptColours[property];
        kept = KeptColour{};
        if (m_pAnalogCapture)
            kept.read = SUCCEEDED(m_pAnalogCapture->GetColor(LONG(property), &kept.value, &kept.flags));
    }
}

void CTVApplicationDlg::RestoreAnalogColours()
{
    if (!m_pAnalogCapture)
        return;
    for (std::size_t property = 0; property < m_KeptColours.size(); ++property)
        if (m_KeptColours[property].read)
            m_pAnalogCapture->SetColor(LONG(property), m_KeptColours[property].value, m_KeptColours[property].flags);
}

void CTVApplicationDlg::OnSetting()
{
    PrepareScheduleLists();
    const bool facadeDeleted = PrepareAnalogTableForSheet();
    if (!g_bNoAnalogTv)
        g_ScheduleChannelLists.analog = m_AnalogChannels;

    const std::string title = PanelText("ID_SETTINGSHEET_TITLE", "Setting");
    if (m_bCompositeOn || m_bSVideoOn || g_bAnalogTvOn || g_bPipOn) {
        if (g_bUsbTvBox)
            PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyBySheet, 1);
        CSetProSheet sheet(title.c_str(), this, 0, m_pAnalogCapture);
        CDisplayPage& display = sheet.m_DisplayPage;
        CRecordPage& record = sheet.m_RecordPage;
        m_KeptColours = {};
        if (CAnalogCapture* capture = m_pAnalogCapture) {
            const int pal = capture->StandardCode() > kLast525LineCode ? 1 : 0;
            display.m_bPal = pal;
            record.m_bPal = pal;
            // The USB TV box lists its one data format; the Apply compares the capture's
            // mapped media type with it all the same, so the box's preview is rebuilt there.
            display.m_nDataFormat = g_bUsbTvBox ? 0 : CurrentDataFormat(*capture);
            display.m_bUsbBox = g_bUsbTvBox ? 1 : 0;
            display.m_nOutputSize = PageOutputSize(*capture);
            record.m_nEncoderType = capture->m_nCodecType;
            record.m_nQuality = capture->m_nProfileLevel;
            record.m_nSystemCompressor = capture->m_nSystemCodecIndex;
            record.m_nProfileIndex = capture->m_nSelfDefineProfileIndex;
            KeepAnalogColours();
            if (g_bAnalogTvOn) {
                for (int i = 0; i < kTvAudioFormatCount; ++i) {
                    LONG supported = 0;
                    const HRESULT hr = capture->IsSupportAudioFormat(static_cast<tagAFormatAudio>(kTvAudioFormats[i]), &supported);
                    sheet.m_TVSetting.m_bSupported[std::size_t(i)] = SUCCEEDED(hr) && supported != 0;
                }
            }
        }
        m_pSettingSheet = &sheet;
        const INT_PTR result = sheet.DoModal();
        m_pSettingSheet = nullptr;
        if (result == IDOK) {
            if (record.m_bChanged)
                OnApplyPage(kApplyRecordPage, reinterpret_cast<LPARAM>(&record));
            if (display.m_bChanged)
                OnApplyPage(kApplyDisplayPage, reinterpret_cast<LPARAM>(&display));
        } else if (display.m_bChanged) {
            RestoreAnalogColours();
        }
        // A shared tuner's DVB engine that gave way to the tuner's preparation comes back for
        // the picture it showed.
        if (facadeDeleted && !m_pPhilipsDVB)
            RecreateDvbFacadeAfterSheet();
        if (g_bUsbTvBox)
            PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyBySheet, 0);
    } else {
        CSettingsheet sheet(title.c_str(), this, 0);
        if (facadeDeleted && !m_pPhilipsDVB)
            RecreateDvbFacadeAfterSheet();
        m_pSettingSheet = &sheet;
        sheet.DoModal();
        m_pSettingSheet = nullptr;
        if (m_bFileMode) {
            FillFileList();
            if (m_ChannelList.GetItemCount() > 1)
                SelectListRow(1);
        }
    }

    RestartScheduleClock();
    for (const char* name : kScheduleBackups) {
        std::error_code ec;
        std::filesystem::remove(DataFilePath(name), ec);
    }
    if (g_bUsbTvBox && AnalogSourceOn())
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyBySheet, 0);
}

// ---- WM_TV_APPLY_PAGE -------------------------------------------------------------------------------------

namespace {

void ApplyRecordPage(CAnalogCapture& capture, const CRecordPage& page)
{
    capture.m_nProfileLevel = page.m_nQuality;
    capture.m_nSelfDefineProfileIndex = page.m_nProfileIndex;
    capture.m_nCodecType = page.m_nEncoderType;
    capture.m_nSystemCodecIndex = page.m_nSystemCompressor;
    if (page.m_bInitialized) {
        constexpr int kSystemEncoder = 1;
        if (page.m_nEncoderType == kSystemEncoder) {
            capture.SetVideoEncoderName(page.m_strCompressor.c_str());
        } else {
            capture.SetVideoEncoderName(kBuiltInVideoEncoder);
            capture.SetQualityProfile(page.m_Profile);
        }
    }
    platform::OutputDebugString("Apply Recode Page");
}

}  // namespace

LRESULT CTVApplicationDlg::OnApplyPage(WPARAM kind, LPARAM page)
{
    if (!page || (kind != kApplyDisplayPage && kind != kApplyRecordPage))
        return 1;
    m_bPaintSuspended = true;
    if (m_pAnalogCapture) {
        if (kind == kApplyRecordPage) {
            ApplyRecordPage(*m_pAnalogCapture, *reinterpret_cast<const CRecordPage*>(page));
        } else {
            const CDisplayPage& display = *reinterpret_cast<const CDisplayPage*>(page);
            CAnalogCapture& capture = *m_pAnalogCapture;
            LONG tvFormat = 0;
            if (capture.m_pCapture)
                capture.m_pCapture->GetTVFormat(&tvFormat);
            // The page lists the sizes of the current line family from 0: the wrapper's index
            // is the page's entry moved by that family's place in the size table. The preview
            // is rebuilt only for another entry than the one the page showed, or another format.
            const int sizeIndex = display.m_nOutputSize + OutputSizeOffset(capture);
            if (PageOutputSize(capture) != display.m_nOutputSize || CurrentDataFormat(capture) != display.m_nDataFormat) {
                capture.StopPreview();
                capture.SetVideoSizeIndex(sizeIndex);
                capture.SetVideoTypeName(ComBstr(display.m_strDataFormat).Get());
                if (g_bUsbTvBox)
                    platform::Sleep(kUsbBoxSettleMs);
                capture.BuildPreview();
                capture.RunPreview();
                if (g_bUsbTvBox && capture.m_pCapture) {
                    capture.m_nTvFormatMask = tvFormat;
                    capture.m_pCapture->SetTVFormat(tvFormat);
                }
                ReownAnalogPictureAfterRebuild();
                if (g_bMiniUsbBox) {
                    capture.put_Channel(0);
                    capture.SetChannel(g_nTvChannel);
                    platform::Sleep(kAudioModeSettleMs);
                    capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
                }
                // The rebuilt preview plays at its own volume: a muted window stays muted (the
                // mute command would be refused while the sheet is up).
                if (m_bMute)
                    capture.PutVolume(kVolumeSilent);
                else if (IsAnalogMainSource())
                    capture.PutVolume(m_nVolume);
                if (g_bUsbTvBox)
                    platform::Sleep(kUsbBoxSettleMs);
            }
            // What the page applied is what a later Cancel keeps.
            KeepAnalogColours();
            platform::OutputDebugString("Apply video Page");
        }
    }
    m_bPaintSuspended = false;
    return 1;
}

void CTVApplicationDlg::ReownAnalogPictureAfterRebuild()
{
    CAnalogCapture& capture = *m_pAnalogCapture;
    const bool analogMain = IsAnalogMainSource();
    CWnd* window = m_pVideoWindow;
    if (g_bPipOn && !analogMain)
        window = g_bPopOn ? static_cast<CWnd*>(m_pPopWindow)
                          : (g_bPipFloating ? static_cast<CWnd*>(m_pPipFloatWindow) : static_cast<CWnd*>(m_pPipWindow));
    else if (!g_bPipOn && g_bTeleCCOn)
        window = m_pPopWindow;  // the teletext graph owns the video window
    const HWND hwnd = window ? window->m_hWnd : nullptr;
    capture.SetOwnerWnd(hwnd);
    capture.PutOwner(hwnd);
    capture.PutMessageDrain(hwnd);
    if (g_bPipOn) {
        RECT client{};
        if (hwnd)
            platform::ui::GetClientRect(hwnd, &client);
        capture.SetVideoWinSize(client.left, client.top, client.right - client.left, client.bottom - client.top);
        if (!analogMain)
            capture.PutVolume(kVolumeSilent);
        return;
    }
    capture.RunPreview();
    RECT client{};
    if (m_pVideoWindow && m_pVideoWindow->m_hWnd)
        platform::ui::GetClientRect(m_pVideoWindow->m_hWnd, &client);
    capture.SetVideoWinSize(client.left, client.top, client.right - client.left, client.bottom - client.top);
}
