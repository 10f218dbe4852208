/*
 * Turns each seeking call into the same call on the pin connected to the input pin and returns
 * that pin's answer unchanged. PeerSeeking looks the peer up afresh for each call, so nothing is
 * cached and a reconnected pin is followed at once. A failed lookup ends the call before any
 * argument is touched. The only state added here is the pin pointer, which must stay valid as long
 * as calls can arrive.
 */
#include "platform/dshow/PosPassThru.h"

CPosPassThru::CPosPassThru(IUnknown* owner, IPin* inputPin) : CUnknown(owner), pin_(inputPin) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The cast matters because the class has several bases: the caller receives an untyped
    // pointer, which must address the IMediaSeeking part.
    if (iid == IUnknown::kIid || iid == IMediaSeeking::kIid)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPosPassThru::PeerSeeking(ComPtr<IMediaSeeking>& seeking)
{
    ComPtr<IPin> peer;
    // The tests cover no pin, a failing call and a success that delivers no peer; their order
    // keeps a null pin from being called.
    if (!pin_ || FAILED(pin_->ConnectedTo(&peer)) || !peer)
        return VFW_E_NOT_CONNECTED;
    if (FAILED(peer->QueryInterface(IMediaSeeking::kIid, reinterpret_cast<void**>(&seeking))) || !seeking)
        return E_NOTIMPL;
    return S_OK;
}

// The local `upstream` holds the peer's interface until the forwarded call has returned. The macro
// declares that local and ends in a return, so it serves as the whole body of a method, and the
// place of use supplies the last semicolon.
#define PRAVIX_FORWARD_SEEKING(call)          \
    ComPtr<IMediaSeeking> upstream;           \
    if (HRESULT hr = PeerSeeking(upstream); FAILED(hr)) \
        return hr;                            \
    return upstream->call

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) { PRAVIX_FORWARD_SEEKING(GetCapabilities(capabilities)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) { PRAVIX_FORWARD_SEEKING(CheckCapabilities(capabilities)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* format) { PRAVIX_FORWARD_SEEKING(IsFormatSupported(format)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) { PRAVIX_FORWARD_SEEKING(QueryPreferredFormat(format)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* format) { PRAVIX_FORWARD_SEEKING(GetTimeFormat(format)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) { PRAVIX_FORWARD_SEEKING(IsUsingTimeFormat(format)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) { PRAVIX_FORWARD_SEEKING(SetTimeFormat(format)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* duration) { PRAVIX_FORWARD_SEEKING(GetDuration(duration)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) { PRAVIX_FORWARD_SEEKING(GetStopPosition(stop)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) { PRAVIX_FORWARD_SEEKING(GetCurrentPosition(current)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat)
{
    PRAVIX_FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    PRAVIX_FORWARD_SEEKING(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) { PRAVIX_FORWARD_SEEKING(GetPositions(current, stop)); }
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) { PRAVIX_FORWARD_SEEKING(GetAvailable(earliest, latest)); }
HRESULT CPosPassThru::SetRate(double rate) { PRAVIX_FORWARD_SEEKING(SetRate(rate)); }
HRESULT CPosPassThru::GetRate(double* rate) { PRAVIX_FORWARD_SEEKING(GetRate(rate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) { PRAVIX_FORWARD_SEEKING(GetPreroll(preroll)); }

#undef PRAVIX_FORWARD_SEEKING
