#include "capture/Capture.h"

#include "capture/713xCaptureGraph.h"
#include "capture/WisCaptureGraph.h"

#include "platform/core/Text.h"

#include <cstring>

namespace nxcapture {

namespace {

constexpr long kInputNameChars = 255;

std::string Text(BSTR s)
{
    return BstrToUtf8(s);
}

}  // namespace

com::ServerModule& Module()
{
    static com::ServerModule module;
    return module;
}

bool IsUsbBoxDeviceName(std::string_view deviceName)
{
    for (const char* name : kNXCaptureUsbBoxDeviceNames)
        if (deviceName == name)
            return true;
    return false;
}

std::unique_ptr<CCaptureGraph> CreateCaptureGraph(const std::string& deviceName, LONG tvFormat, int* deviceKind)
{
    if (platform::text::EqualsNoCase(deviceName, kNXCapture713xDeviceName)) {
        *deviceKind = kDevice713x;
        return std::make_unique<C713xCaptureGraph>(tvFormat);
    }
    if (deviceName == kNXCaptureMiniBoxDeviceName) {
        *deviceKind = kDeviceMiniBox;
        return std::make_unique<CWisCaptureGraph>(tvFormat);
    }
    if (IsUsbBoxDeviceName(deviceName)) {
        *deviceKind = kDeviceUsbBox;
        return std::make_unique<C713xCaptureGraph>(tvFormat, kCaptureBoxModeUsbBox);
    }
    return nullptr;
}

CCapture::CCapture() = default;

CCapture::~CCapture()
{
    // A graph still standing is torn down with the object.
    m_pGraph.reset();
}

// ---- Preview ---------------------------------------------------------------------------------

HRESULT CCapture::StartPreview(BSTR lpcszDeviceName, HWND hWinPreview, BSTR bsAudioDeviceName)
{
    const std::string device = Text(lpcszDeviceName);
    const std::string audio = Text(bsAudioDeviceName);
    // A preview that is asked for again starts from a new graph.
    m_pGraph.reset();
    int kind = m_nDeviceKind;
    m_pGraph = CreateCaptureGraph(device, m_lTVFormat, &kind);
    if (!m_pGraph)
        return E_FAIL;
    m_nDeviceKind = kind;

    HRESULT hr = m_pGraph->InitPreview(device.c_str(), audio.c_str());
    if (FAILED(hr))
        return hr;
    if (m_nDeviceKind == kDeviceUsbBox) {
        m_pGraph->GetTVFormat(&m_lTVFormat);
        m_bTVFormatPending = 1;
    }
    if (m_bTVFormatPending) {
        m_pGraph->SetTVFormat(m_lTVFormat);
        m_bTVFormatPending = 0;
    }
    if (m_nDeviceKind == kDeviceUsbBox)
        m_bSizePending = 1;
    if (m_bSizePending) {
        m_pGraph->SetVideoSize(m_nWidth, m_nHeight, 1);
        m_bSizePending = 0;
    }
    if (m_bTypePending) {
        m_pGraph->SetVideoType(m_strVideoType.c_str(), 1);
        m_bTypePending = 0;
    }
    m_pGraph->BuildPreview();
    return m_pGraph->SetVideoWindow(hWinPreview);
}

HRESULT CCapture::RunPreview()
{
    return m_pGraph ? m_pGraph->RunGraph() : E_FAIL;
}

HRESULT CCapture::StopPreview()
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->ClearGraphs();
    m_pGraph.reset();
    return S_OK;
}

HRESULT CCapture::SetVideoWinSize(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom)
{
    return m_pGraph ? m_pGraph->SetVideoWinSize(lLeft, lTop, lRight, lBottom) : E_FAIL;
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT CCapture::StartCapture(BSTR, BSTR lpcszCompName, BSTR bsAudioCompName, BSTR lpcszFileName)
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->StopGraph();
    const std::string video = Text(lpcszCompName);
    const std::string audio = Text(bsAudioCompName);
    const std::string file = Text(lpcszFileName);
    const HRESULT hr = m_pGraph->BuildCapture(video.c_str(), audio.c_str(), file.c_str());
    if (FAILED(hr)) {
        // The graph gave its preview back: it runs again as it did before the call.
        m_pGraph->RunGraph();
    }
    return hr;
}

HRESULT CCapture::RunCapture()
{
    return m_pGraph ? m_pGraph->RunGraph() : E_FAIL;
}

HRESULT CCapture::StopCapture()
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->StopGraph();
    m_pGraph->ClearCapture(1);
    return m_pGraph->RunGraph();
}

HRESULT CCapture::StartTimeShift(BSTR bstrFileName)
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->StopGraph();
    if (FAILED(m_pGraph->StartTimeShift(Text(bstrFileName).c_str()))) {
        // The graph gave its preview back: it runs again as it did before the call.
        m_pGraph->RunGraph();
        return E_FAIL;
    }
    return m_pGraph->RunGraph();
}

HRESULT CCapture::StopTimeShift()
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->StopGraph();
    if (FAILED(m_pGraph->StopTimeShift()))
        return E_FAIL;
    return m_pGraph->RunGraph();
}

HRESULT CCapture::StartTimeShiftExt(BSTR, INT, INT, INT, INT, INT, INT)
{
    return E_FAIL;
}

HRESULT CCapture::GetSampleByte(LONGLONG*)
{
    return E_FAIL;
}

HRESULT CCapture::ResetSampleCounter()
{
    return E_FAIL;
}

HRESULT CCapture::SetSampleCallBack(VARIANT)
{
    return E_FAIL;
}

HRESULT CCapture::SetAutoFileSwitch(LONGLONG llFileSize, HWND hNotifyWnd, UINT uMsg)
{
    return m_pGraph ? m_pGraph->SetAutoFileSwitch(llFileSize, hNotifyWnd, uMsg) : E_FAIL;
}

HRESULT CCapture::SetSizeNotify(HWND hNotifyWnd, UINT uMsg, LONGLONG llSize)
{
    return m_pGraph ? m_pGraph->SetSizeNotify(hNotifyWnd, uMsg, llSize) : E_FAIL;
}

HRESULT CCapture::GetCurPos(LONGLONG* pllPos)
{
    return m_pGraph ? m_pGraph->GetCurPos(pllPos) : E_FAIL;
}

// ---- Compressors and encoder settings ----------------------------------------------------------

HRESULT CCapture::GetCompressName(INT iIndex, BSTR* pbstrName, INT* IsSupportSet)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!pbstrName)
        return E_POINTER;
    int hasDialog = 0;
    const HRESULT hr = m_pGraph->GetCompressName(iIndex, pbstrName, &hasDialog);
    if (SUCCEEDED(hr) && IsSupportSet)
        *IsSupportSet = hasDialog ? 1 : 0;
    return hr;
}

HRESULT CCapture::GetCompressCount(LONG* plCount)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!plCount)
        return E_POINTER;
    int count = 0;
    const HRESULT hr = m_pGraph->GetCompressCount(&count);
    *plCount = count;
    return hr;
}

HRESULT CCapture::SetCompressorConfig(HWND hwnd, BSTR bstrCompName)
{
    return m_pGraph ? m_pGraph->SetCompressorConfig(hwnd, Text(bstrCompName).c_str()) : E_FAIL;
}

HRESULT CCapture::PutVideoEncoderConfig(_mpegvideoencoder MpegEncoderConfig)
{
    return m_pGraph ? m_pGraph->PutVideoEncoderConfig(&MpegEncoderConfig) : E_FAIL;
}

HRESULT CCapture::GetVideoEncoderConfig(_mpegvideoencoder* pMpegEncoderConfig)
{
    return m_pGraph ? m_pGraph->GetVideoEncoderConfig(pMpegEncoderConfig) : E_FAIL;
}

HRESULT CCapture::GetAudioFrequency(INT* pSamplePerSec)
{
    return m_pGraph ? m_pGraph->GetAudioFrequency(pSamplePerSec) : E_FAIL;
}

HRESULT CCapture::PutAudioChannel(INT nchannel)
{
    return m_pGraph ? m_pGraph->PutAudioChannel(nchannel) : E_FAIL;
}

HRESULT CCapture::GetAudioChannel(INT* pChannel)
{
    return m_pGraph ? m_pGraph->GetAudioChannel(pChannel) : E_FAIL;
}

HRESULT CCapture::PutAudioFrequency(INT iSamplePersec)
{
    return m_pGraph ? m_pGraph->PutAudioFrequency(iSamplePersec) : E_FAIL;
}

HRESULT CCapture::GetAudioBitrate(INT* pBitrate)
{
    return m_pGraph ? m_pGraph->GetAudioBitrate(pBitrate) : E_FAIL;
}

HRESULT CCapture::PutAudioBitrate(INT nBitrate)
{
    return m_pGraph ? m_pGraph->PutAudioBitrate(nBitrate) : E_FAIL;
}

HRESULT CCapture::GetMuxMaxvolumeSize(LONG* plSize)
{
    return m_pGraph ? m_pGraph->GetMuxMaxVolumeSize(plSize) : E_FAIL;
}

HRESULT CCapture::GetMuxTotalSize(LONGLONG* pllSize)
{
    return m_pGraph ? m_pGraph->GetMuxTotalSize(pllSize) : E_FAIL;
}

HRESULT CCapture::PutMuxMaxVolumeSize(LONG lSize)
{
    return m_pGraph ? m_pGraph->PutMuxMaxVolumeSize(lSize) : E_FAIL;
}

HRESULT CCapture::GetMuxFormat(INT* iFormat)
{
    return m_pGraph ? m_pGraph->GetMuxFormat(iFormat) : E_FAIL;
}

HRESULT CCapture::PutMultiplexFormat(INT nFormat)
{
    return m_pGraph ? m_pGraph->PutMultiplexFormat(nFormat) : E_FAIL;
}

// ---- Picture, inputs and formats ---------------------------------------------------------------

HRESULT CCapture::GetColorRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteepingdelta, LONG* pDefault,
                                LONG* pCapsflags, LONG)
{
    return m_pGraph ? m_pGraph->GetColorRange(Property, pMin, pMax, pSteepingdelta, pDefault, pCapsflags) : E_FAIL;
}

HRESULT CCapture::SetColor(LONG Property, LONG lValue, LONG Flags, LONG)
{
    return m_pGraph ? m_pGraph->SetColor(Property, lValue, Flags) : E_FAIL;
}

HRESULT CCapture::GetColor(LONG Property, LONG* lValue, LONG* Flags, LONG)
{
    return m_pGraph ? m_pGraph->GetColor(Property, lValue, Flags) : E_FAIL;
}

HRESULT CCapture::GetVideoInputCount(LONG* plCount)
{
    return m_pGraph ? m_pGraph->GetVideoInputCount(plCount) : E_FAIL;
}

HRESULT CCapture::GetVideoInputName(LONG index, BSTR* pName)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!pName)
        return E_POINTER;
    char name[kInputNameChars + 1] = {};
    const HRESULT hr = m_pGraph->GetVideoInputName(index, name, kInputNameChars);
    if (FAILED(hr))
        return hr;
    *pName = SysAllocStringUtf8(name);
    return *pName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapture::SetVideoCurSource(LONG lSource)
{
    return m_pGraph ? m_pGraph->SetVideoCurSource(lSource) : E_FAIL;
}

HRESULT CCapture::GetVideoCurSource(LONG* plSource)
{
    return m_pGraph ? m_pGraph->GetVideoCurSource(plSource) : E_FAIL;
}

HRESULT CCapture::GetNumberOfcapabilitied(INT* iCount, INT* iSize)
{
    return m_pGraph ? m_pGraph->GetNumberOfcapabilitied(iCount, iSize, 1) : E_FAIL;
}

HRESULT CCapture::GetVideoType(INT iIndex, BSTR* pstrTypeName)
{
    return m_pGraph ? m_pGraph->GetVideoType(iIndex, pstrTypeName, 1) : E_FAIL;
}

HRESULT CCapture::SetVideoType(BSTR pstrTypeName)
{
    // The USB TV box keeps the type it was given first; it is still applied again.
    if (m_nDeviceKind != kDeviceUsbBox)
        m_strVideoType = Text(pstrTypeName);
    m_bTypePending = 1;
    return S_OK;
}

HRESULT CCapture::SetVideoSize(LONG lWidth, LONG lHeight)
{
    m_nWidth = lWidth;
    m_nHeight = lHeight;
    m_bSizePending = 1;
    return S_OK;
}

HRESULT CCapture::GetCurMediaType(INT* piIndex)
{
    return m_pGraph ? m_pGraph->GetCurMediaType(piIndex) : E_FAIL;
}

HRESULT CCapture::put_TVFormat(LONG lAnalogVideoStandard)
{
    m_lTVFormat = lAnalogVideoStandard;
    m_bTVFormatPending = 1;
    return S_OK;
}

HRESULT CCapture::SetTVFormat(LONG lTVFormat)
{
    return m_pGraph ? m_pGraph->SetTVFormat(lTVFormat) : E_FAIL;
}

HRESULT CCapture::GetTVFormat(LONG* lTVFormat)
{
    return m_pGraph ? m_pGraph->GetTVFormat(lTVFormat) : E_FAIL;
}

HRESULT CCapture::IsSignalLocked(LONG* lLock)
{
    return m_pGraph ? m_pGraph->IsSignalLocked(lLock) : E_FAIL;
}

// ---- Audio devices and sound --------------------------------------------------------------------

HRESULT CCapture::GetAudioPinCount(LONG* plCount, BSTR AudioDeviceName)
{
    return m_pGraph ? m_pGraph->GetAudioPinCount(plCount, Text(AudioDeviceName).c_str()) : E_FAIL;
}

HRESULT CCapture::GetAudioPinName(INT iIndex, BSTR* pstrName)
{
    return m_pGraph ? m_pGraph->GetAudioPinName(iIndex, pstrName) : E_FAIL;
}

HRESULT CCapture::GetAudioDevCount(LONG* plCount)
{
    return m_pGraph ? m_pGraph->GetAudioDevCount(plCount) : E_FAIL;
}

HRESULT CCapture::GetAudioDevice(INT iIndex, BSTR* pstrName)
{
    return m_pGraph ? m_pGraph->GetAudioDevice(iIndex, pstrName) : E_FAIL;
}

HRESULT CCapture::get_VolumeRange(LONG* lMin, LONG* Max)
{
    return CCaptureGraph::get_VolumeRange(lMin, Max);
}

HRESULT CCapture::get_Balance(LONG* pVal)
{
    return m_pGraph ? m_pGraph->get_Balance(pVal) : E_FAIL;
}

HRESULT CCapture::put_Balance(LONG newVal)
{
    return m_pGraph ? m_pGraph->put_Balance(newVal) : E_FAIL;
}

HRESULT CCapture::get_Volume(LONG* pVal)
{
    return m_pGraph ? m_pGraph->get_Volume(pVal) : E_FAIL;
}

HRESULT CCapture::put_Volume(LONG newVal)
{
    return m_pGraph ? m_pGraph->put_Volume(newVal) : E_FAIL;
}

HRESULT CCapture::ToggleMute()
{
    return m_pGraph ? m_pGraph->ToggleMute() : E_FAIL;
}

HRESULT CCapture::IsMute(LONG* bMute)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!bMute)
        return E_POINTER;
    *bMute = m_pGraph->IsMute();
    return S_OK;
}

// ---- Video window and renderer ------------------------------------------------------------------

HRESULT CCapture::PipStop()
{
    if (m_pGraph)
        m_pGraph->PipStop();
    return E_FAIL;
}

HRESULT CCapture::PipStart()
{
    return m_pGraph ? m_pGraph->PipStart() : E_FAIL;
}

HRESULT CCapture::SetWindowForeground(LONG Focus)
{
    return m_pGraph ? m_pGraph->SetWindowForeground(Focus) : E_FAIL;
}

HRESULT CCapture::put_MessageDrain(HWND Drain)
{
    return m_pGraph ? m_pGraph->put_MessageDrain(Drain) : E_FAIL;
}

HRESULT CCapture::put_Owner(HWND Owner)
{
    return m_pGraph ? m_pGraph->put_Owner(Owner) : E_FAIL;
}

HRESULT CCapture::SnapShot(BSTR bstrFileName)
{
    return m_pGraph ? m_pGraph->SaveSnapshotBitmap(Text(bstrFileName).c_str()) : E_FAIL;
}

HRESULT CCapture::DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized)
{
    if (!m_pGraph)
        return E_FAIL;
    NORMALIZEDRECT where;
    where.left = rcNormalized.left;
    where.top = rcNormalized.top;
    where.right = rcNormalized.right;
    where.bottom = rcNormalized.bottom;
    return m_pGraph->DrawDCToVMR(hDCBmp, rcDCBmp, where);
}

HRESULT CCapture::ClearVMR()
{
    return m_pGraph ? m_pGraph->ClearVMR() : E_FAIL;
}

}  // namespace nxcapture
