// Seeking passed upstream: a filter that does not seek itself (a transform, a renderer)
// answers IMediaSeeking with a CPosPassThru, which forwards every call to the IMediaSeeking
// of the output pin connected to one of its input pins, and so on up to the filter that
// does seek (a file source or splitter).
#pragma once

#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Unknown.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
    // `owner` holds this object's lifetime (the filter or pin that hands it out); `inputPin`
    // is the input pin whose peer is asked (no reference; it belongs to the same filter).
    CPosPassThru(IUnknown* owner, IPin* inputPin);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

private:
    // VFW_E_NOT_CONNECTED without a peer, E_NOTIMPL when the peer does not seek.
    HRESULT PeerSeeking(ComPtr<IMediaSeeking>& seeking);

    IPin* pin_;
};
