/*
 * Puts the COM interface IPlayBack in front of one CPlayBackGraph, which holds the playback state
 * and does the work. Calls go straight through and the graph's HRESULT comes back unchanged; what
 * is added here is the handling of the file name's ownership, the null check for flag results and
 * the conversion of one rectangle type. PlayBackFile has to succeed before the methods that need
 * an open graph can.
 */
#include "capture/PlayBack.h"

#include "capture/Capture.h"

namespace nxcapture {

namespace {

// Turns a plain int from the graph into the HRESULT and out-parameter form of the interface. A
// null pointer gives E_POINTER and nothing is written.
HRESULT Flag(int value, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

// counted_ is declared before m_pGraph, so it is constructed first and destroyed last: the graph
// is torn down while counted_ still exists.
CPlayBack::CPlayBack() : counted_(Module()), m_pGraph(std::make_unique<CPlayBackGraph>()) {}

CPlayBack::~CPlayBack() = default;

HRESULT CPlayBack::PlayBackFile(BSTR bstrFileName, HWND hwnd, LONG bTimeShiftMode)
{
    // The name is the server's from here on.
    const bool named = bstrFileName != nullptr;
    // The copy has to be made before the BSTR is freed in the next step.
    const std::string name = BstrToUtf8(bstrFileName);
    SysFreeString(bstrFileName);
    // A null name is passed on as null, so that Open refuses it with E_POINTER instead of trying
    // to open an empty path.
    const HRESULT opened = m_pGraph->Open(named ? name.c_str() : nullptr, bTimeShiftMode);
    if (FAILED(opened))
        return opened;
    // This comes after Open because it needs the event and window interfaces that Open obtains.
    // Its result replaces Open's success code, and with a null hwnd the call returns E_FAIL while
    // the graph stays open.
    return m_pGraph->SetNotifyWindow(hwnd);
}

HRESULT CPlayBack::Close()
{
    return m_pGraph->Close();
}

HRESULT CPlayBack::MoveVideoWindow(LONG lLeft, LONG lTop, LONG lRight, LONG lBottom)
{
    return m_pGraph->MoveVideoWindow(lLeft, lTop, lRight, lBottom);
}

HRESULT CPlayBack::IsMute(LONG* bpMute)
{
    return Flag(m_pGraph->IsMute(), bpMute);
}

HRESULT CPlayBack::IsFullscreen(LONG* bpFullScreen)
{
    return Flag(m_pGraph->IsFullScreen(), bpFullScreen);
}

HRESULT CPlayBack::IsAudioOnly(LONG* bpAudioOnly)
{
    return Flag(m_pGraph->IsAudioOnly(), bpAudioOnly);
}

HRESULT CPlayBack::GetVideoSize(LONG* plWidth, LONG* plHight)
{
    return m_pGraph->GetVideoSize(plWidth, plHight);
}

HRESULT CPlayBack::HandleGraphEvent()
{
    return m_pGraph->HandleGraphEvent();
}

HRESULT CPlayBack::SetMessageDrain(HWND hwnd)
{
    return m_pGraph->SetMessageDrain(hwnd);
}

HRESULT CPlayBack::GetMessageDrain(HWND* phWnd)
{
    return m_pGraph->GetMessageDrain(phWnd);
}

HRESULT CPlayBack::ToggleFullScreen()
{
    return m_pGraph->ToggleFullScreen();
}

HRESULT CPlayBack::StepFrames(INT nFramesToStep)
{
    return m_pGraph->StepFrames(nFramesToStep);
}

HRESULT CPlayBack::StepOneFrame()
{
    return m_pGraph->StepOneFrame();
}

HRESULT CPlayBack::AdjustRate(double dRateAdjust)
{
    return m_pGraph->AdjustRate(dRateAdjust);
}

HRESULT CPlayBack::SetRate(double dRate)
{
    return m_pGraph->SetRate(dRate);
}

HRESULT CPlayBack::GetRate(double* pdRate)
{
    return m_pGraph->GetRate(pdRate);
}

HRESULT CPlayBack::SetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration)
{
    return m_pGraph->SetPositions(pllPosition, pllDuration);
}

HRESULT CPlayBack::GetPositions(LONGLONG* pllPosition, LONGLONG* pllDuration)
{
    return m_pGraph->GetPositions(pllPosition, pllDuration);
}

HRESULT CPlayBack::GetDuration(LONGLONG* pllDuration)
{
    return m_pGraph->GetDuration(pllDuration);
}

HRESULT CPlayBack::Stop()
{
    return m_pGraph->Stop();
}

HRESULT CPlayBack::Pause()
{
    return m_pGraph->Pause();
}

HRESULT CPlayBack::Play()
{
    return m_pGraph->Play();
}

HRESULT CPlayBack::SetVolume(LONG lVolume)
{
    return m_pGraph->SetVolume(lVolume);
}

HRESULT CPlayBack::GetVolume(LONG* plVolume)
{
    return m_pGraph->GetVolume(plVolume);
}

HRESULT CPlayBack::ToggleMute()
{
    return m_pGraph->ToggleMute();
}

HRESULT CPlayBack::GetAvailableSeek(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return m_pGraph->GetAvailableSeek(pEarliest, pLatest);
}

HRESULT CPlayBack::SetWindowForeground(LONG Focus)
{
    return m_pGraph->SetWindowForeground(Focus);
}

HRESULT CPlayBack::put_Top(LONG top)
{
    return m_pGraph->put_Top(top);
}

HRESULT CPlayBack::DrawDCToVMR(HDC hDCBmp, RECT rcDCBmp, _NormalizedRect rcNormalized)
{
    // The interface and the graph use different rectangle types, so the four edges are copied by
    // position.
    const NORMALIZEDRECT where{rcNormalized.left, rcNormalized.top, rcNormalized.right, rcNormalized.bottom};
    return m_pGraph->DrawDCToVMR(hDCBmp, rcDCBmp, where);
}

HRESULT CPlayBack::ClearVMR()
{
    return m_pGraph->ClearVMR();
}

}  // namespace nxcapture
