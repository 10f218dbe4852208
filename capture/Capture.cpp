/*
 * Puts one object in front of the capture graphs: StartPreview creates the graph that fits the
 * named device, and the other methods mostly hand their call to it. Formats chosen beforehand are
 * remembered with a pending flag and applied by StartPreview between InitPreview and BuildPreview.
 * Recording and time shift both stop the graph, have its chain changed and run it again, so they
 * need a preview first. Strings are converted to UTF-8 on the way in. StopPreview drops the graph,
 * while the device kind and the remembered formats stay with this object.
 */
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
    // Created on the first call and shared by later ones. The language guarantees that this
    // happens once, even when several threads arrive together.
    static com::ServerModule module;
    return module;
}

bool IsUsbBoxDeviceName(std::string_view deviceName)
{
    // Each listed name is compared exactly, case included.
    for (const char* name : kNXCaptureUsbBoxDeviceNames)
        if (deviceName == name)
            return true;
    return false;
}

// Returns null for an unknown name and then leaves `*deviceKind` as it was; it is written on a
// match only. The pointer itself must not be null.
std::unique_ptr<CCaptureGraph> CreateCaptureGraph(const std::string& deviceName, LONG tvFormat, int* deviceKind)
{
    // This name is matched without regard to case, while the Mini Box and USB box names have to
    // match exactly.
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
        // The USB box shares the cards' graph class; the mode passed here makes that class look
        // for the box's own crossbar.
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
    // The kind goes into a local that starts from the present value, and the member changes only
    // once a graph exists. A device name that is not known thus leaves m_nDeviceKind as it was.
    int kind = m_nDeviceKind;
    m_pGraph = CreateCaptureGraph(device, m_lTVFormat, &kind);
    if (!m_pGraph)
        return E_FAIL;
    m_nDeviceKind = kind;

    // Comes before the formats, which need the devices it opens. When it fails, the pending flags
    // stay set and the next StartPreview applies them.
    HRESULT hr = m_pGraph->InitPreview(device.c_str(), audio.c_str());
    if (FAILED(hr))
        return hr;
    // For the USB box the graph's own TV format replaces the remembered one and is then set again,
    // so a value from put_TVFormat does not decide here.
    if (m_nDeviceKind == kDeviceUsbBox) {
        m_pGraph->GetTVFormat(&m_lTVFormat);
        m_bTVFormatPending = 1;
    }
    if (m_bTVFormatPending) {
        m_pGraph->SetTVFormat(m_lTVFormat);
        // Clearing the flag does not lose the format: m_lTVFormat still goes to the constructor of
        // the next graph.
        m_bTVFormatPending = 0;
    }
    // The box gets its size at every preview start. Another device gets it once after each
    // SetVideoSize, because the flag is cleared when the size has been applied.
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
    // The formats above go in before the preview is built, so that the links are made with them
    // and need not be negotiated again.
    m_pGraph->BuildPreview();
    return m_pGraph->SetVideoWindow(hWinPreview);
}

HRESULT CCapture::RunPreview()
{
    return OnGraph(&CCaptureGraph::RunGraph);
}

HRESULT CCapture::StopPreview()
{
    if (!m_pGraph)
        return E_FAIL;
    // The graph is cleared explicitly and then destroyed. m_nDeviceKind is not reset, so
    // SetVideoType goes on following the rule of the last device until another preview starts.
    m_pGraph->ClearGraphs();
    m_pGraph.reset();
    return S_OK;
}

HRESULT CCapture::SetVideoWinSize(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom)
{
    return OnGraph(&CCaptureGraph::SetVideoWinSize, lLeft, lTop, lRight, lBottom);
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT CCapture::StartCapture(BSTR, BSTR lpcszCompName, BSTR bsAudioCompName, BSTR lpcszFileName)
{
    if (!m_pGraph)
        return E_FAIL;
    // BuildCapture on the 713x graph refuses to work unless the graph is stopped. The first
    // argument of this method is unused, since the device was settled by StartPreview.
    m_pGraph->StopGraph();
    const std::string video = Text(lpcszCompName);
    const std::string audio = Text(bsAudioCompName);
    const std::string file = Text(lpcszFileName);
    const HRESULT hr = m_pGraph->BuildCapture(video.c_str(), audio.c_str(), file.c_str());
    if (FAILED(hr)) {
        // The graph gave its preview back: it runs again as it did before the call.
        m_pGraph->RunGraph();
    }
    // After a success the graph is still stopped and the caller starts the recording with
    // RunCapture. Time shift differs: StartTimeShift runs its graph itself.
    return hr;
}

HRESULT CCapture::RunCapture()
{
    return OnGraph(&CCaptureGraph::RunGraph);
}

HRESULT CCapture::StopCapture()
{
    if (!m_pGraph)
        return E_FAIL;
    m_pGraph->StopGraph();
    // Passing 1 removes the recording chain and keeps the preview, which the next line sets
    // running again. Stopping first matters because filters are taken out of the graph here.
    m_pGraph->ClearCapture(1);
    return m_pGraph->RunGraph();
}

HRESULT CCapture::StartTimeShift(BSTR bstrFileName)
{
    if (!m_pGraph)
        return E_FAIL;
    // Stopped first for the same reason as in StartCapture: the chain is rebuilt behind the tees.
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
    // If the graph cannot end the time shift it is left stopped; it runs again only after the
    // preview has been put back.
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
    return OnGraph(&CCaptureGraph::SetAutoFileSwitch, llFileSize, hNotifyWnd, uMsg);
}

HRESULT CCapture::SetSizeNotify(HWND hNotifyWnd, UINT uMsg, LONGLONG llSize)
{
    return OnGraph(&CCaptureGraph::SetSizeNotify, hNotifyWnd, uMsg, llSize);
}

HRESULT CCapture::GetCurPos(LONGLONG* pllPos)
{
    return OnGraph(&CCaptureGraph::GetCurPos, pllPos);
}

// ---- Compressors and encoder settings ----------------------------------------------------------

HRESULT CCapture::GetCompressName(INT iIndex, BSTR* pbstrName, INT* IsSupportSet)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!pbstrName)
        return E_POINTER;
    // The graph's answer is collected in a local and narrowed to 0 or 1. The caller may pass null
    // for IsSupportSet when it does not care, whereas pbstrName is required.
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
    // A local is needed because the graph counts in int and the caller expects a LONG. It starts
    // at 0 and is copied out even after a failure, so an empty compressor list reads as 0 together
    // with E_FAIL.
    int count = 0;
    const HRESULT hr = m_pGraph->GetCompressCount(&count);
    *plCount = count;
    return hr;
}

HRESULT CCapture::SetCompressorConfig(HWND hwnd, BSTR bstrCompName)
{
    // The converted string is a temporary that lives until the end of this full expression, so its
    // pointer is good for the length of the call and no longer. The other calls written this way
    // rely on the same rule.
    return OnGraph(&CCaptureGraph::SetCompressorConfig, hwnd, Text(bstrCompName).c_str());
}

HRESULT CCapture::PutVideoEncoderConfig(_mpegvideoencoder MpegEncoderConfig)
{
    // The address of a by-value parameter is valid just for this call, so a graph that wants the
    // settings later has to copy them, as the 713x graph does.
    return OnGraph(&CCaptureGraph::PutVideoEncoderConfig, &MpegEncoderConfig);
}

HRESULT CCapture::GetVideoEncoderConfig(_mpegvideoencoder* pMpegEncoderConfig)
{
    return OnGraph(&CCaptureGraph::GetVideoEncoderConfig, pMpegEncoderConfig);
}

HRESULT CCapture::GetAudioFrequency(INT* pSamplePerSec)
{
    return OnGraph(&CCaptureGraph::GetAudioFrequency, pSamplePerSec);
}

HRESULT CCapture::PutAudioChannel(INT nchannel)
{
    return OnGraph(&CCaptureGraph::PutAudioChannel, nchannel);
}

HRESULT CCapture::GetAudioChannel(INT* pChannel)
{
    return OnGraph(&CCaptureGraph::GetAudioChannel, pChannel);
}

HRESULT CCapture::PutAudioFrequency(INT iSamplePersec)
{
    return OnGraph(&CCaptureGraph::PutAudioFrequency, iSamplePersec);
}

HRESULT CCapture::GetAudioBitrate(INT* pBitrate)
{
    return OnGraph(&CCaptureGraph::GetAudioBitrate, pBitrate);
}

HRESULT CCapture::PutAudioBitrate(INT nBitrate)
{
    return OnGraph(&CCaptureGraph::PutAudioBitrate, nBitrate);
}

HRESULT CCapture::GetMuxMaxvolumeSize(LONG* plSize)
{
    return OnGraph(&CCaptureGraph::GetMuxMaxVolumeSize, plSize);
}

HRESULT CCapture::GetMuxTotalSize(LONGLONG* pllSize)
{
    return OnGraph(&CCaptureGraph::GetMuxTotalSize, pllSize);
}

HRESULT CCapture::PutMuxMaxVolumeSize(LONG lSize)
{
    return OnGraph(&CCaptureGraph::PutMuxMaxVolumeSize, lSize);
}

HRESULT CCapture::GetMuxFormat(INT* iFormat)
{
    return OnGraph(&CCaptureGraph::GetMuxFormat, iFormat);
}

HRESULT CCapture::PutMultiplexFormat(INT nFormat)
{
    return OnGraph(&CCaptureGraph::PutMultiplexFormat, nFormat);
}

// ---- Picture, inputs and formats ---------------------------------------------------------------

HRESULT CCapture::GetColorRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteepingdelta, LONG* pDefault,
                                LONG* pCapsflags, LONG)
{
    return OnGraph(&CCaptureGraph::GetColorRange, Property, pMin, pMax, pSteepingdelta, pDefault, pCapsflags);
}

HRESULT CCapture::SetColor(LONG Property, LONG lValue, LONG Flags, LONG)
{
    return OnGraph(&CCaptureGraph::SetColor, Property, lValue, Flags);
}

HRESULT CCapture::GetColor(LONG Property, LONG* lValue, LONG* Flags, LONG)
{
    return OnGraph(&CCaptureGraph::GetColor, Property, lValue, Flags);
}

HRESULT CCapture::GetVideoInputCount(LONG* plCount)
{
    return OnGraph(&CCaptureGraph::GetVideoInputCount, plCount);
}

HRESULT CCapture::GetVideoInputName(LONG index, BSTR* pName)
{
    if (!m_pGraph)
        return E_FAIL;
    if (!pName)
        return E_POINTER;
    // One byte more than the limit passed on, and zeroed: with at most 255 characters written, the
    // last byte stays 0 and the name is terminated even when it fills the buffer.
    char name[kInputNameChars + 1] = {};
    const HRESULT hr = m_pGraph->GetVideoInputName(index, name, kInputNameChars);
    if (FAILED(hr))
        return hr;
    *pName = SysAllocStringUtf8(name);
    // By the COM rule the string now belongs to the caller, who frees it with SysFreeString. A
    // null here means the allocation failed.
    return *pName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapture::SetVideoCurSource(LONG lSource)
{
    return OnGraph(&CCaptureGraph::SetVideoCurSource, lSource);
}

HRESULT CCapture::GetVideoCurSource(LONG* plSource)
{
    return OnGraph(&CCaptureGraph::GetVideoCurSource, plSource);
}

HRESULT CCapture::GetNumberOfcapabilitied(INT* iCount, INT* iSize)
{
    return OnGraph(&CCaptureGraph::GetNumberOfcapabilitied, iCount, iSize, 1);
}

HRESULT CCapture::GetVideoType(INT iIndex, BSTR* pstrTypeName)
{
    return OnGraph(&CCaptureGraph::GetVideoType, iIndex, pstrTypeName, 1);
}

HRESULT CCapture::SetVideoType(BSTR pstrTypeName)
{
    // The USB TV box keeps the type it was given first; it is still applied again.
    if (m_nDeviceKind != kDeviceUsbBox)
        m_strVideoType = Text(pstrTypeName);
    // The name is only stored; StartPreview passes it to the graph. S_OK therefore says nothing
    // about whether the device knows the type, and a running preview does not change.
    m_bTypePending = 1;
    return S_OK;
}

HRESULT CCapture::SetVideoSize(LONG lWidth, LONG lHeight)
{
    // Stored without a range check and used at the next StartPreview; a graph that is already
    // running keeps its size.
    m_nWidth = lWidth;
    m_nHeight = lHeight;
    m_bSizePending = 1;
    return S_OK;
}

HRESULT CCapture::GetCurMediaType(INT* piIndex)
{
    return OnGraph(&CCaptureGraph::GetCurMediaType, piIndex);
}

HRESULT CCapture::put_TVFormat(LONG lAnalogVideoStandard)
{
    // Remembered for the next StartPreview and not sent to a standing graph. SetTVFormat is the
    // opposite: it goes to the graph and leaves this stored value alone.
    m_lTVFormat = lAnalogVideoStandard;
    m_bTVFormatPending = 1;
    return S_OK;
}

HRESULT CCapture::SetTVFormat(LONG lTVFormat)
{
    return OnGraph(&CCaptureGraph::SetTVFormat, lTVFormat);
}

HRESULT CCapture::GetTVFormat(LONG* lTVFormat)
{
    return OnGraph(&CCaptureGraph::GetTVFormat, lTVFormat);
}

HRESULT CCapture::IsSignalLocked(LONG* lLock)
{
    return OnGraph(&CCaptureGraph::IsSignalLocked, lLock);
}

// ---- Audio devices and sound --------------------------------------------------------------------

HRESULT CCapture::GetAudioPinCount(LONG* plCount, BSTR AudioDeviceName)
{
    return OnGraph(&CCaptureGraph::GetAudioPinCount, plCount, Text(AudioDeviceName).c_str());
}

HRESULT CCapture::GetAudioPinName(INT iIndex, BSTR* pstrName)
{
    return OnGraph(&CCaptureGraph::GetAudioPinName, iIndex, pstrName);
}

HRESULT CCapture::GetAudioDevCount(LONG* plCount)
{
    return OnGraph(&CCaptureGraph::GetAudioDevCount, plCount);
}

HRESULT CCapture::GetAudioDevice(INT iIndex, BSTR* pstrName)
{
    return OnGraph(&CCaptureGraph::GetAudioDevice, iIndex, pstrName);
}

HRESULT CCapture::get_VolumeRange(LONG* lMin, LONG* Max)
{
    // Asked of the class and not of a graph object, so the range can be read before any preview
    // exists.
    return CCaptureGraph::get_VolumeRange(lMin, Max);
}

HRESULT CCapture::get_Balance(LONG* pVal)
{
    return OnGraph(&CCaptureGraph::get_Balance, pVal);
}

HRESULT CCapture::put_Balance(LONG newVal)
{
    return OnGraph(&CCaptureGraph::put_Balance, newVal);
}

HRESULT CCapture::get_Volume(LONG* pVal)
{
    return OnGraph(&CCaptureGraph::get_Volume, pVal);
}

HRESULT CCapture::put_Volume(LONG newVal)
{
    return OnGraph(&CCaptureGraph::put_Volume, newVal);
}

HRESULT CCapture::ToggleMute()
{
    return OnGraph(&CCaptureGraph::ToggleMute);
}

HRESULT CCapture::IsMute(LONG* bMute)
{
    // The graph's IsMute returns the state itself and not an HRESULT, so the checks for graph and
    // pointer are written out here.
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
    return OnGraph(&CCaptureGraph::PipStart);
}

HRESULT CCapture::SetWindowForeground(LONG Focus)
{
    return OnGraph(&CCaptureGraph::SetWindowForeground, Focus);
}

HRESULT CCapture::put_MessageDrain(HWND Drain)
{
    return OnGraph(&CCaptureGraph::put_MessageDrain, Drain);
}

HRESULT CCapture::put_Owner(HWND Owner)
{
    return OnGraph(&CCaptureGraph::put_Owner, Owner);
}

HRESULT CCapture::SnapShot(BSTR bstrFileName)
{
    return OnGraph(&CCaptureGraph::SaveSnapshotBitmap, Text(bstrFileName).c_str());
}

HRESULT CCapture::DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized)
{
    if (!m_pGraph)
        return E_FAIL;
    // The interface's rectangle and the renderer's are separate types, so the edges are copied one
    // by one and no shared memory layout is assumed.
    NORMALIZEDRECT where;
    where.left = rcNormalized.left;
    where.top = rcNormalized.top;
    where.right = rcNormalized.right;
    where.bottom = rcNormalized.bottom;
    return m_pGraph->DrawDCToVMR(hDCBmp, rcDCBmp, where);
}

HRESULT CCapture::ClearVMR()
{
    return OnGraph(&CCaptureGraph::ClearVMR);
}

}  // namespace nxcapture
