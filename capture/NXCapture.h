// NXCapture, the capture, playback and teletext-graph server: its type library, its three
// classes, the records its interfaces share, ICapture and IPlayBack.
//
// Both are dual interfaces: IDispatch's four methods take slots 3 to 6, so StartPreview and
// PlayBackFile are slot 7; the slot of each method is noted beside it. Every method
// returns an HRESULT. [in] strings stay the caller's (read up to their terminating zero),
// except the file name that IPlayBack::PlayBackFile takes over; strings returned through
// BSTR* are the caller's to free.
#pragma once

#include "platform/com/Com.h"
#include "platform/ui/Gdi.h"

#include <cstdint>

inline constexpr GUID LIBID_NXCAPTURELib = MakeGuid("6B7A632A-3B73-4AE4-A9D6-9BF89866DF53");
inline constexpr CLSID CLSID_Capture = MakeGuid("211A4038-7A9B-4235-9F87-241A32EB26E0");
inline constexpr CLSID CLSID_PlayBack = MakeGuid("801D5EA4-2743-4A07-BE92-694BE91E0F66");
inline constexpr CLSID CLSID_TeleCCGraph = MakeGuid("BC290CE1-F989-4664-8BE7-03D72E3A5F70");

// The capture devices whose names choose the capture graph (StartPreview).
inline constexpr const char* kNXCapture713xDeviceName = "713x BDA Analog Capture";
inline constexpr const char* kNXCaptureMiniBoxDeviceName = "MiniBox Video Capture";
inline constexpr const char* kNXCaptureUsbBoxDeviceNames[] = {"ULi M9205 TV Box", "TVBOX Capture"};
// The audio device name the main program passes for the USB TV box (with its blank).
inline constexpr const char* kNXCaptureUsbBoxAudioName = "ULI M9207 ";

// The recording profile's MPEG encoder settings: 52 32-bit fields, 208 bytes.
struct _mpegvideoencoder {
    std::int32_t mpegtype = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frameratecode = 0;  // 1 23.976, 2 24, 3 25, 4 29.97, else 30 pictures a second
    std::int32_t bitrate = 0;        // bits per second
    std::int32_t videoformat = 0;
    std::int32_t invert = 0;
    std::int32_t deinterlace = 0;
    std::int32_t encodelevel = 0;
    std::int32_t offline = 0;
    std::int32_t trim_enable = 0;
    std::int32_t trim_x0 = 0;
    std::int32_t trim_y0 = 0;
    std::int32_t trim_x1 = 0;
    std::int32_t trim_y1 = 0;
    std::int32_t interval_iframe = 0;
    std::int32_t interval_pframe = 0;
    std::int32_t aspectratio = 0;
    std::int32_t vbv_buffer_size = 0;
    std::int32_t sequence_eachhdr = 0;
    std::int32_t reserved[32] = {};
};
static_assert(sizeof(_mpegvideoencoder) == 208);

// A teletext page (laid out as DirectShow's AM_WST_PAGE).
struct _AM_WST_PAGE2 {
    DWORD dwPageNr = 0;     // 0xMPP
    DWORD dwSubPageNr = 0;
    BYTE* pucPageData = nullptr;
};

// Where a bitmap goes over the video: fractions of the video area (0.0 to 1.0).
struct _NormalizedRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
static_assert(sizeof(_NormalizedRect) == 16);

struct ICapture : IDispatch {
    COM_INTERFACE(ICapture, IDispatch, "BC092F01-3017-4214-82C4-EDC63B0ABE2C");
    virtual HRESULT StartPreview(BSTR lpcszDeviceName, HWND hWinPreview, BSTR bsAudioDeviceName) = 0;  // 7
    virtual HRESULT RunPreview() = 0;                                                                    // 8
    virtual HRESULT StartCapture(BSTR lpcszDeviceName, BSTR lpcszCompName, BSTR bsAudioCompName,
                                 BSTR lpcszFileName) = 0;                                                // 9
    virtual HRESULT RunCapture() = 0;                                                                    // 10
    virtual HRESULT StopCapture() = 0;                                                                   // 11
    virtual HRESULT GetCompressName(INT iIndex, BSTR* pbstrName, INT* IsSupportSet) = 0;                 // 12
    virtual HRESULT GetCompressCount(LONG* plCount) = 0;                                                 // 13
    virtual HRESULT StopPreview() = 0;                                                                   // 14
    virtual HRESULT SetVideoWinSize(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) = 0;               // 15
    virtual HRESULT GetColorRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteepingdelta, LONG* pDefault,
                                  LONG* pCapsflags, LONG bPreview) = 0;                                  // 16
    virtual HRESULT SetColor(LONG Property, LONG lValue, LONG Flags, LONG bPreview) = 0;                 // 17
    virtual HRESULT GetColor(LONG Property, LONG* lValue, LONG* Flags, LONG bPreview) = 0;               // 18
    virtual HRESULT GetVideoInputCount(LONG* plCount) = 0;                                               // 19
    virtual HRESULT GetVideoInputName(LONG index, BSTR* pName) = 0;                                      // 20
    virtual HRESULT SetVideoCurSource(LONG lSource) = 0;                                                 // 21
    virtual HRESULT GetVideoCurSource(LONG* plSource) = 0;                                               // 22
    virtual HRESULT GetNumberOfcapabilitied(INT* iCount, INT* iSize) = 0;                                // 23
    virtual HRESULT GetVideoType(INT iIndex, BSTR* pstrTypeName) = 0;                                    // 24
    virtual HRESULT SetVideoType(BSTR pstrTypeName) = 0;                                                 // 25
    virtual HRESULT SetVideoSize(LONG lWidth, LONG lHeight) = 0;                                         // 26
    virtual HRESULT GetCurMediaType(INT* piIndex) = 0;                                                   // 27
    virtual HRESULT GetAudioFrequency(INT* pSamplePerSec) = 0;                                           // 28
    virtual HRESULT PutAudioChannel(INT nchannel) = 0;                                                   // 29
    virtual HRESULT GetAudioChannel(INT* pChannel) = 0;                                                  // 30
    virtual HRESULT PutAudioFrequency(INT iSamplePersec) = 0;                                            // 31
    virtual HRESULT GetAudioBitrate(INT* pBitrate) = 0;                                                  // 32
    virtual HRESULT PutAudioBitrate(INT nBitrate) = 0;                                                   // 33
    virtual HRESULT GetMuxMaxvolumeSize(LONG* plSize) = 0;                                               // 34
    virtual HRESULT GetMuxTotalSize(LONGLONG* pllSize) = 0;                                              // 35
    virtual HRESULT PutMuxMaxVolumeSize(LONG lSize) = 0;                                                 // 36
    virtual HRESULT GetMuxFormat(INT* iFormat) = 0;                                                      // 37
    virtual HRESULT PutMultiplexFormat(INT nFormat) = 0;                                                 // 38
    virtual HRESULT SetCompressorConfig(HWND hwnd, BSTR bstrCompName) = 0;                               // 39
    virtual HRESULT GetAudioPinCount(LONG* plCount, BSTR AudioDeviceName) = 0;                           // 40
    virtual HRESULT GetAudioPinName(INT iIndex, BSTR* pstrName) = 0;                                     // 41
    virtual HRESULT GetAudioDevCount(LONG* plCount) = 0;                                                 // 42
    virtual HRESULT GetAudioDevice(INT iIndex, BSTR* pstrName) = 0;                                      // 43
    virtual HRESULT SetSampleCallBack(VARIANT funcCallBack) = 0;                                         // 44
    virtual HRESULT SnapShot(BSTR bstrFileName) = 0;                                                     // 45
    virtual HRESULT get_VolumeRange(LONG* lMin, LONG* Max) = 0;                                          // 46
    virtual HRESULT get_Balance(LONG* pVal) = 0;                                                         // 47
    virtual HRESULT put_Balance(LONG newVal) = 0;                                                        // 48
    virtual HRESULT get_Volume(LONG* pVal) = 0;                                                          // 49
    virtual HRESULT put_Volume(LONG newVal) = 0;                                                         // 50
    virtual HRESULT PipStop() = 0;                                                                       // 51
    virtual HRESULT PipStart() = 0;                                                                      // 52
    virtual HRESULT StartTimeShift(BSTR bstrFileName) = 0;                                               // 53
    virtual HRESULT StopTimeShift() = 0;                                                                 // 54
    virtual HRESULT SetWindowForeground(LONG Focus) = 0;                                                 // 55
    virtual HRESULT put_MessageDrain(HWND Drain) = 0;                                                    // 56
    virtual HRESULT put_Owner(HWND Owner) = 0;                                                           // 57
    virtual HRESULT PutVideoEncoderConfig(_mpegvideoencoder MpegEncoderConfig) = 0;                      // 58
    virtual HRESULT GetVideoEncoderConfig(_mpegvideoencoder* pMpegEncoderConfig) = 0;                    // 59
    virtual HRESULT IsSignalLocked(LONG* lLock) = 0;                                                     // 60
    virtual HRESULT GetCurPos(LONGLONG* pllPos) = 0;                                                     // 61
    virtual HRESULT StartTimeShiftExt(BSTR bstrFileName, INT nProfile, INT nBitrate, INT nFramecode, INT nQuality,
                                      INT nWidth, INT nHeight) = 0;                                      // 62
    virtual HRESULT GetSampleByte(LONGLONG* pllSample) = 0;                                              // 63
    virtual HRESULT ResetSampleCounter() = 0;                                                            // 64
    virtual HRESULT SetAutoFileSwitch(LONGLONG llFileSize, HWND hNotifyWnd, UINT uMsg) = 0;              // 65
    virtual HRESULT SetSizeNotify(HWND hNotifyWnd, UINT uMsg, LONGLONG llSize) = 0;                      // 66
    virtual HRESULT DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized) = 0;             // 67
    virtual HRESULT ClearVMR() = 0;                                                                      // 68
    virtual HRESULT put_TVFormat(LONG lAnalogVideoStandard) = 0;                                         // 69
    virtual HRESULT ToggleMute() = 0;                                                                    // 70
    virtual HRESULT IsMute(LONG* bMute) = 0;                                                             // 71
    virtual HRESULT SetTVFormat(LONG lTVFormat) = 0;                                                     // 72
    virtual HRESULT GetTVFormat(LONG* lTVFormat) = 0;                                                    // 73
};

// The analog teletext and closed-caption graph (TeleCCGraph). A dual interface like ICapture:
// DISPIDs 1 to 12, the slot of each method noted beside it.
struct ITeleCCGraph : IDispatch {
    COM_INTERFACE(ITeleCCGraph, IDispatch, "A992AB9F-5184-46D8-9F22-B11920C437BE");
    virtual HRESULT BuildTeleCCGraph(BSTR bstrName, LONG lType) = 0;        // 7
    virtual HRESULT ClearTeleCCGraph() = 0;                                  // 8
    virtual HRESULT RunGraph() = 0;                                          // 9
    virtual HRESULT SetVideoWindow(HWND hWinPreview) = 0;                    // 10
    virtual HRESULT SetWindowPosition(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) = 0;  // 11
    virtual HRESULT SetHoldPage(LONG bHoldPage) = 0;                         // 12
    virtual HRESULT SetAnswerMode(LONG bAnswer) = 0;                         // 13
    virtual HRESULT SetCurrentPage(_AM_WST_PAGE2 WstPage) = 0;               // 14
    virtual HRESULT SetDrawBackgroundMode(LONG Mode) = 0;                    // 15
    virtual HRESULT SetRedrawAlways(LONG bOption) = 0;                       // 16
    virtual HRESULT SetBackgroundColor(ULONG dwPhysColor) = 0;               // 17
    virtual HRESULT GetCurrentPage(_AM_WST_PAGE2* pWstPage) = 0;             // 18
};

// The graph's event message to the window given to IPlayBack::PlayBackFile (wParam 0,
// lParam 0), posted whenever events wait; the window's owner answers it with
// HandleGraphEvent.
inline constexpr UINT WM_PLAYBACK_GRAPHNOTIFY = 1037;  // WM_USER + 13

// The playback object (class PlayBack): a recording, or the growing time-shift file, played
// in a graph of its own with its video in the window given to PlayBackFile. Positions and
// durations are in 100-ns units. Called from the apartment that made the object only.
struct IPlayBack : IDispatch {
    COM_INTERFACE(IPlayBack, IDispatch, "B38EC899-37A3-4FB1-97EB-293FB52321DD");
    // Opens `bstrFileName` (a time-shift file that may still grow when bTimeShiftMode is
    // non-zero) and sends the graph's events to `hwnd`, whose client area the video fills.
    // Takes over `bstrFileName` and frees it: the caller must not. The result is the open's
    // failure, or else that of attaching the window (E_FAIL for a null window).
    virtual HRESULT PlayBackFile(BSTR bstrFileName, HWND hwnd, LONG bTimeShiftMode) = 0;          // 7
    virtual HRESULT Close() = 0;                                                                   // 8
    virtual HRESULT MoveVideoWindow(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) = 0;         // 9
    virtual HRESULT IsMute(LONG* bpMute) = 0;                                                      // 10
    virtual HRESULT IsFullscreen(LONG* bpFullScreen) = 0;                                          // 11
    virtual HRESULT IsAudioOnly(LONG* bpAudioOnly) = 0;                                            // 12
    virtual HRESULT GetVideoSize(LONG* plWidth, LONG* plHight) = 0;                                // 13
    virtual HRESULT HandleGraphEvent() = 0;                                                        // 14
    virtual HRESULT SetMessageDrain(HWND hwnd) = 0;                                                // 15
    virtual HRESULT GetMessageDrain(HWND* phWnd) = 0;                                              // 16
    virtual HRESULT ToggleFullScreen() = 0;                                                        // 17
    virtual HRESULT StepFrames(INT nFramesToStep) = 0;                                             // 18
    virtual HRESULT StepOneFrame() = 0;                                                            // 19
    virtual HRESULT AdjustRate(double dRateAdjust) = 0;                                            // 20
    virtual HRESULT SetRate(double dRate) = 0;                                                     // 21
    virtual HRESULT GetRate(double* pdRate) = 0;                                                   // 22
    virtual HRESULT SetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration) = 0;                // 23
    virtual HRESULT GetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration) = 0;                // 24
    virtual HRESULT GetDuration(LONGLONG* pllDuration) = 0;                                        // 25
    virtual HRESULT Stop() = 0;                                                                    // 26
    virtual HRESULT Pause() = 0;                                                                   // 27
    virtual HRESULT Play() = 0;                                                                    // 28
    virtual HRESULT SetVolume(LONG lVolume) = 0;                                                   // 29
    virtual HRESULT GetVolume(LONG* plVolume) = 0;                                                 // 30
    virtual HRESULT ToggleMute() = 0;                                                              // 31
    virtual HRESULT GetAvailableSeek(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;                  // 32
    virtual HRESULT SetWindowForeground(LONG Focus) = 0;                                           // 33
    virtual HRESULT put_Top(LONG top) = 0;                                                         // 34
    virtual HRESULT DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized) = 0;       // 35
    virtual HRESULT ClearVMR() = 0;                                                                // 36

protected:
    ~IPlayBack() = default;
};
