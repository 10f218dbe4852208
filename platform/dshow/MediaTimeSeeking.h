// The part of IMediaSeeking that every pin seeking in media time answers alike: the time
// format (media time only; TIME_FORMAT_NONE is taken as media time), the capabilities,
// no current position (the graph keeps it by its clock) and no preroll. The class that
// derives from it answers the positions, the duration and the rate.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

class CMediaTimeSeeking : public IMediaSeeking {
public:
    // The usual capabilities of a source that seeks in a file it knows the length of.
    static constexpr DWORD kFileSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                                      AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                                      AM_SEEKING_CanGetDuration;

    explicit CMediaTimeSeeking(DWORD capabilities = kFileSeekingCapabilities) : m_dwSeekingCaps(capabilities) {}
    virtual ~CMediaTimeSeeking() = default;

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    // E_NOTIMPL: the graph knows the current position from its clock.
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

protected:
    DWORD m_dwSeekingCaps;
};
