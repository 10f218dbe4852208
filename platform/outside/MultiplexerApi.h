// The private interfaces of the program-stream multiplexers, in their slot order
// (IUnknown's three methods are slots 0 to 2; Reserved slots answer E_NOTIMPL).
//
// Both multiplexers write the same layouts; they differ in how a layout is named:
//
// | layout                              | HT format | CyberLink stream type |
// |-------------------------------------|-----------|-----------------------|
// | MPEG-1 system stream                | 0         | 1                     |
// | MPEG-1 system stream, video CD      | 1         | 3                     |
// | MPEG-2 program stream (the default) | 2         | 2                     |
// | MPEG-2 program stream, super VCD    | 3         | 6                     |
// | MPEG-2 program stream, DVD          | 4         | 5                     |
//
// MPEG-1 layouts write ISO 11172-1 packs, MPEG-2 layouts ISO 13818-1 program-stream
// packs. The plain layouts write packs of at most 2048 bytes; the video CD and super
// VCD layouts write every pack 2324 bytes long (a CD sector's payload), the DVD layout
// 2048 bytes (a DVD sector), padded with a padding stream. Navigation packs are not
// written. A layout is taken from the next start of streaming; a change while the
// multiplexer streams is refused with VFW_E_NOT_STOPPED.
#pragma once

#include "platform/outside/EncoderApi.h"

// "HT MPEG Multiplexer".
struct IHtMultiplexer : IUnknown {
    COM_INTERFACE(IHtMultiplexer, IUnknown, "67D55C2B-1EC7-457F-ABC8-BE77936BBFD5");
    PRAVIX_RESERVED_SLOT(3);
    // An HT format of the table above; E_INVALIDARG for others.
    virtual HRESULT PutFormat(int format) = 0;  // 4
    virtual HRESULT GetFormat(int* format) = 0;  // 5
    // The largest program written, in bytes (0: no limit, the default). When the next
    // pack would take the stream past it, the multiplexer ends the program (program end
    // code) and the stream (end of stream downstream, so the writer reports EC_COMPLETE);
    // what comes later is dropped.
    virtual HRESULT PutMaxVolumeSize(LONG bytes) = 0;  // 6
    virtual HRESULT GetMaxVolumeSize(LONG* bytes) = 0;  // 7
    // Bytes written since streaming started (kept after it stops).
    virtual HRESULT GetTotalSize(LONGLONG* bytes) = 0;  // 8
};

// "CyberLink Multiplex".
struct IClMultiplexer : IUnknown {
    COM_INTERFACE(IClMultiplexer, IUnknown, "4D3DD460-6F79-11D3-B1AB-0080C84E9C15");
    PRAVIX_RESERVED_SLOT(3);
    PRAVIX_RESERVED_SLOT(4);
    PRAVIX_RESERVED_SLOT(5);
    PRAVIX_RESERVED_SLOT(6);
    PRAVIX_RESERVED_SLOT(7);
    // A CyberLink stream type of the table above; E_INVALIDARG for others.
    virtual HRESULT SetStreamType(int type) = 0;  // 8
    // The elementary streams' bit rates (bits per second, 0: unknown, the default). With
    // both known, the packs announce their sum plus 5 % as the multiplex rate; otherwise
    // 10.08 Mbit/s (the most a DVD allows).
    virtual HRESULT SetVideoBitRate(int bitsPerSecond) = 0;  // 9
    virtual HRESULT SetAudioBitRate(int bitsPerSecond) = 0;  // 10
};
