// The PlayBack object of NXCapture (CPlayBack behind IPlayBack): one playback graph, made
// with the object and let go with its last reference. Every method forwards to the graph.
//
// Threads: apartment threaded; the object takes no locks and is called from the thread
// that made it (the main window's UI thread).
#pragma once

#include "capture/NXCaptureDispatch.h"
#include "capture/NXCapture.h"
#include "capture/PlayBackGraph.h"

#include "platform/com/AutomationServer.h"

#include <memory>

namespace nxcapture {

class CPlayBack final : public com::ComObject<CPlayBack, com::AutomationDispatch<IPlayBack>> {
public:
    CPlayBack();
    ~CPlayBack() override;

    HRESULT PlayBackFile(BSTR bstrFileName, HWND hwnd, LONG bTimeShiftMode) override;
    HRESULT Close() override;
    HRESULT MoveVideoWindow(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) override;
    HRESULT IsMute(LONG* bpMute) override;
    HRESULT IsFullscreen(LONG* bpFullScreen) override;
    HRESULT IsAudioOnly(LONG* bpAudioOnly) override;
    HRESULT GetVideoSize(LONG* plWidth, LONG* plHight) override;
    HRESULT HandleGraphEvent() override;
    HRESULT SetMessageDrain(HWND hwnd) override;
    HRESULT GetMessageDrain(HWND* phWnd) override;
    HRESULT ToggleFullScreen() override;
    HRESULT StepFrames(INT nFramesToStep) override;
    HRESULT StepOneFrame() override;
    HRESULT AdjustRate(double dRateAdjust) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT SetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration) override;
    HRESULT GetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration) override;
    HRESULT GetDuration(LONGLONG* pllDuration) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Play() override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT GetVolume(LONG* plVolume) override;
    HRESULT ToggleMute() override;
    HRESULT GetAvailableSeek(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetWindowForeground(LONG Focus) override;
    HRESULT put_Top(LONG top) override;
    HRESULT DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized) override;
    HRESULT ClearVMR() override;

    // For tests and diagnostics.
    CPlayBackGraph* Graph() const { return m_pGraph.get(); }

private:
    com::ModuleObjectCount counted_;
    std::unique_ptr<CPlayBackGraph> m_pGraph;
};

}  // namespace nxcapture
