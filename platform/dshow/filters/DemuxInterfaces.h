// The MPEG-2 demultiplexer's interfaces: output pins made on demand with any media type
// (IMpeg2Demultiplexer, on the filter) and, on each output pin, the PIDs it carries and
// in what form (IMPEG2PIDMap).
#pragma once

#include "platform/dshow/Interfaces.h"

// What an output pin receives for a mapped PID.
enum MEDIA_SAMPLE_CONTENT {
    MEDIA_TRANSPORT_PACKET = 0,  // whole 188-byte transport packets, several per sample
    MEDIA_ELEMENTARY_STREAM = 1,  // the payload of one PES per sample, time-stamped from its PTS
    MEDIA_MPEG2_PSI = 2,  // one whole PSI/SI section per sample, CRC checked
    MEDIA_TRANSPORT_PAYLOAD = 3,  // the packets' payload gathered from one unit start to the next (a whole PES)
};

struct PID_MAP {
    ULONG ulPID = 0;
    MEDIA_SAMPLE_CONTENT MediaSampleContent = MEDIA_ELEMENTARY_STREAM;
};

struct IEnumPIDMap : IUnknown {
    COM_INTERFACE(IEnumPIDMap, IUnknown, "B251F75E-E050-4605-A41A-628E4F03053E");
    // S_OK when `count` entries came back, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, PID_MAP* maps, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPIDMap** clone) = 0;
};

// On each output pin of the demultiplexer. Callable from any thread, while streaming too:
// a change takes effect from the next input sample on.
struct IMPEG2PIDMap : IUnknown {
    COM_INTERFACE(IMPEG2PIDMap, IUnknown, "A954B388-790A-4774-97B2-9FB59A75AA34");
    // Maps `count` PIDs (0..0x1FFF) with `content`; a PID already on the pin takes the new
    // content. E_INVALIDARG for a bad PID or content (nothing is mapped then).
    virtual HRESULT MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content) = 0;
    // S_FALSE when some of the PIDs were not mapped on this pin.
    virtual HRESULT UnmapPID(ULONG count, ULONG* pids) = 0;
    // A snapshot of the pin's mappings, in the order they were made.
    virtual HRESULT EnumPIDMap(IEnumPIDMap** maps) = 0;
};

// On the demultiplexer filter. Pin names are the pins' ids (IBaseFilter::FindPin).
struct IMpeg2Demultiplexer : IUnknown {
    COM_INTERFACE(IMpeg2Demultiplexer, IUnknown, "374B976A-592E-4DF0-B2F2-5E306CDB201F");
    // Adds an output pin that offers exactly `type` (copied). E_INVALIDARG for a name in use
    // or a null type or name; E_OUTOFMEMORY when the pin limit is reached.
    virtual HRESULT CreateOutputPin(AM_MEDIA_TYPE* type, LPOLESTR name, IPin** pin) = 0;
    // Changes the type a pin offers; VFW_E_ALREADY_CONNECTED when the pin is connected.
    virtual HRESULT SetOutputPinMediaType(LPOLESTR name, AM_MEDIA_TYPE* type) = 0;
    // Removes the pin and its mappings; a connected pin is disconnected first, which needs
    // a stopped filter (VFW_E_NOT_STOPPED otherwise).
    virtual HRESULT DeleteOutputPin(LPOLESTR name) = 0;
};

inline constexpr const IID& IID_IEnumPIDMap = IEnumPIDMap::kIid;
inline constexpr const IID& IID_IMPEG2PIDMap = IMPEG2PIDMap::kIid;
inline constexpr const IID& IID_IMpeg2Demultiplexer = IMpeg2Demultiplexer::kIid;
