// The Capture object of NXCapture (CCapture behind ICapture): a few pending settings
// (video type, size, TV format) and at most one capture graph, chosen by the capture
// device's name when the preview starts. Almost every method forwards to that graph; called
// while there is none (before StartPreview, after StopPreview) they answer E_FAIL.
//
// Threads: apartment threaded; the object takes no locks and expects one call at a time
// (the UI thread and the analog TV scan keep their calls apart).
#pragma once

#include "capture/NXCaptureDispatch.h"
#include "capture/CaptureGraph.h"
#include "capture/NXCapture.h"

#include "platform/com/AutomationServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nxcapture {

// The server's module: live objects and factory locks.
com::ServerModule& Module();

// The device kinds (m_nDeviceKind).
inline constexpr int kDevice713x = 0;
inline constexpr int kDeviceMiniBox = 1;
inline constexpr int kDeviceUsbBox = 2;

// Whether a capture device's name is one of the ULi USB TV box's (exact comparison).
bool IsUsbBoxDeviceName(std::string_view deviceName);
// The graph class for a capture device's name: a new graph (in box mode on the USB TV box),
// or null when no class fits.
std::unique_ptr<CCaptureGraph> CreateCaptureGraph(const std::string& deviceName, LONG tvFormat, int* deviceKind);

class CCapture final : public com::ComObject<CCapture, com::AutomationDispatch<ICapture>> {
public:
    static constexpr LONG kDefaultWidth = 640;
    static constexpr LONG kDefaultHeight = 480;
    static constexpr const char* kDefaultVideoType = "UYVY";

    CCapture();
    ~CCapture() override;

    HRESULT StartPreview(BSTR lpcszDeviceName, HWND hWinPreview, BSTR bsAudioDeviceName) override;
    HRESULT RunPreview() override;
    HRESULT StartCapture(BSTR lpcszDeviceName, BSTR lpcszCompName, BSTR bsAudioCompName, BSTR lpcszFileName) override;
    HRESULT RunCapture() override;
    HRESULT StopCapture() override;
    HRESULT GetCompressName(INT iIndex, BSTR* pbstrName, INT* IsSupportSet) override;
    HRESULT GetCompressCount(LONG* plCount) override;
    HRESULT StopPreview() override;
    HRESULT SetVideoWinSize(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) override;
    HRESULT GetColorRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteepingdelta, LONG* pDefault, LONG* pCapsflags,
                          LONG bPreview) override;
    HRESULT SetColor(LONG Property, LONG lValue, LONG Flags, LONG bPreview) override;
    HRESULT GetColor(LONG Property, LONG* lValue, LONG* Flags, LONG bPreview) override;
    HRESULT GetVideoInputCount(LONG* plCount) override;
    HRESULT GetVideoInputName(LONG index, BSTR* pName) override;
    HRESULT SetVideoCurSource(LONG lSource) override;
    HRESULT GetVideoCurSource(LONG* plSource) override;
    HRESULT GetNumberOfcapabilitied(INT* iCount, INT* iSize) override;
    HRESULT GetVideoType(INT iIndex, BSTR* pstrTypeName) override;
    HRESULT SetVideoType(BSTR pstrTypeName) override;
    HRESULT SetVideoSize(LONG lWidth, LONG lHeight) override;
    HRESULT GetCurMediaType(INT* piIndex) override;
    HRESULT GetAudioFrequency(INT* pSamplePerSec) override;
    HRESULT PutAudioChannel(INT nchannel) override;
    HRESULT GetAudioChannel(INT* pChannel) override;
    HRESULT PutAudioFrequency(INT iSamplePersec) override;
    HRESULT GetAudioBitrate(INT* pBitrate) override;
    HRESULT PutAudioBitrate(INT nBitrate) override;
    HRESULT GetMuxMaxvolumeSize(LONG* plSize) override;
    HRESULT GetMuxTotalSize(LONGLONG* pllSize) override;
    HRESULT PutMuxMaxVolumeSize(LONG lSize) override;
    HRESULT GetMuxFormat(INT* iFormat) override;
    HRESULT PutMultiplexFormat(INT nFormat) override;
    HRESULT SetCompressorConfig(HWND hwnd, BSTR bstrCompName) override;
    HRESULT GetAudioPinCount(LONG* plCount, BSTR AudioDeviceName) override;
    HRESULT GetAudioPinName(INT iIndex, BSTR* pstrName) override;
    HRESULT GetAudioDevCount(LONG* plCount) override;
    HRESULT GetAudioDevice(INT iIndex, BSTR* pstrName) override;
    HRESULT SetSampleCallBack(VARIANT funcCallBack) override;
    HRESULT SnapShot(BSTR bstrFileName) override;
    HRESULT get_VolumeRange(LONG* lMin, LONG* Max) override;
    HRESULT get_Balance(LONG* pVal) override;
    HRESULT put_Balance(LONG newVal) override;
    HRESULT get_Volume(LONG* pVal) override;
    HRESULT put_Volume(LONG newVal) override;
    HRESULT PipStop() override;
    HRESULT PipStart() override;
    HRESULT StartTimeShift(BSTR bstrFileName) override;
    HRESULT StopTimeShift() override;
    HRESULT SetWindowForeground(LONG Focus) override;
    HRESULT put_MessageDrain(HWND Drain) override;
    HRESULT put_Owner(HWND Owner) override;
    HRESULT PutVideoEncoderConfig(_mpegvideoencoder MpegEncoderConfig) override;
    HRESULT GetVideoEncoderConfig(_mpegvideoencoder* pMpegEncoderConfig) override;
    HRESULT IsSignalLocked(LONG* lLock) override;
    HRESULT GetCurPos(LONGLONG* pllPos) override;
    HRESULT StartTimeShiftExt(BSTR bstrFileName, INT nProfile, INT nBitrate, INT nFramecode, INT nQuality, INT nWidth,
                              INT nHeight) override;
    HRESULT GetSampleByte(LONGLONG* pllSample) override;
    HRESULT ResetSampleCounter() override;
    HRESULT SetAutoFileSwitch(LONGLONG llFileSize, HWND hNotifyWnd, UINT uMsg) override;
    HRESULT SetSizeNotify(HWND hNotifyWnd, UINT uMsg, LONGLONG llSize) override;
    HRESULT DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized) override;
    HRESULT ClearVMR() override;
    HRESULT put_TVFormat(LONG lAnalogVideoStandard) override;
    HRESULT ToggleMute() override;
    HRESULT IsMute(LONG* bMute) override;
    HRESULT SetTVFormat(LONG lTVFormat) override;
    HRESULT GetTVFormat(LONG* lTVFormat) override;

    // For tests and diagnostics.
    CCaptureGraph* CurrentGraph() const { return m_pGraph.get(); }

private:
    // Calls `method` of the current graph with `args`; E_FAIL when there is no graph.
    template <class Method, class... Args>
    HRESULT OnGraph(Method method, Args&&... args)
    {
        return m_pGraph ? (m_pGraph.get()->*method)(std::forward<Args>(args)...) : E_FAIL;
    }

    com::ModuleObjectCount counted_{Module()};
    LONG m_nWidth = kDefaultWidth;
    LONG m_nHeight = kDefaultHeight;
    std::string m_strVideoType = kDefaultVideoType;  // the object's own copy
    int m_bTypePending = 1;
    int m_bSizePending = 1;
    int m_bTVFormatPending = 0;
    int m_nDeviceKind = kDevice713x;
    LONG m_lTVFormat = AnalogVideo_NTSC_M;
    std::unique_ptr<CCaptureGraph> m_pGraph;
};

}  // namespace nxcapture
