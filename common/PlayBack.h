// IPlayBack: the capture server's playback object (class PlayBack, NXCapture), which plays a
// recorded file or the growing time-shift file in a graph of its own. The main window creates
// one when time-shifted viewing starts and drives it from its timers and commands.
//
// A dual interface: IDispatch's four methods take slots 3 to 6, so PlayBackFile is slot 7 and
// the slot order below is the interface's. Positions and durations are in 100-ns units.
#pragma once

#include "platform/com/Com.h"

struct DeviceContextTag;

// The capture server's playback class and its interface.
inline constexpr CLSID CLSID_PlayBack = MakeGuid("801D5EA4-2743-4A07-BE92-694BE91E0F66");

// Where a bitmap goes over the picture, as fractions of the video area.
struct PlayBackNormalizedRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct IPlayBack : IDispatch {
    COM_INTERFACE(IPlayBack, IDispatch, "B38EC899-37A3-4FB1-97EB-293FB52321DD");
    // Opens `fileName` (in time-shift mode when timeShiftMode is non-zero) and sends graph
    // events to `window`. Takes over `fileName` and frees it: the caller must not. The result
    // is that of the notify-window step only; a failed open shows in the calls that follow.
    virtual HRESULT PlayBackFile(BSTR fileName, HWND window, LONG timeShiftMode) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT MoveVideoWindow(LONG left, LONG top, LONG right, LONG bottom) = 0;
    virtual HRESULT IsMute(LONG* muted) = 0;
    virtual HRESULT IsFullscreen(LONG* fullScreen) = 0;
    virtual HRESULT IsAudioOnly(LONG* audioOnly) = 0;
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT HandleGraphEvent() = 0;
    virtual HRESULT SetMessageDrain(HWND window) = 0;
    virtual HRESULT GetMessageDrain(HWND* window) = 0;
    virtual HRESULT ToggleFullScreen() = 0;
    virtual HRESULT StepFrames(int frames) = 0;
    virtual HRESULT StepOneFrame() = 0;
    virtual HRESULT AdjustRate(double rateAdjust) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT SetPositions(LONGLONG* position, LONGLONG* stop) = 0;
    virtual HRESULT GetPositions(LONGLONG* position, LONGLONG* stop) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT ToggleMute() = 0;
    virtual HRESULT GetAvailableSeek(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT DrawDCToVMR(DeviceContextTag* bitmapDc, RECT bitmapRect, PlayBackNormalizedRect where) = 0;
    virtual HRESULT ClearVMR() = 0;

protected:
    ~IPlayBack() = default;
};
