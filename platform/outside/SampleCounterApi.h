// The sample counter: an outside filter that passes a stream on unchanged and counts what it
// delivers. Recording graphs put it in front of their File Writer and ask it how many bytes
// the recording holds.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WinTypes.h"

namespace platform::outside {

inline constexpr CLSID kClsidSampleCounter = MakeGuid("BC89E590-CB31-458E-A85D-0726EB2601E7");
inline constexpr const char* kNameSampleCounter = "NX Sample Counter";

// Methods in slot order.
struct ISampleCounter : IUnknown {
    COM_INTERFACE(ISampleCounter, IUnknown, "792232FB-A72D-49CA-ACC6-E546998CE8FF");
    // The bytes delivered downstream since the last reset (a refused sample is not counted).
    virtual HRESULT GetByteCount(LONGLONG* bytes) = 0;
    // Counts from zero again.
    virtual HRESULT Reset() = 0;
    // The samples delivered since the last reset.
    virtual HRESULT GetSampleCount(LONGLONG* samples) = 0;
    // The stop time of the last sample delivered; S_FALSE (and 0) before the first one or
    // for samples without times.
    virtual HRESULT GetLastStopTime(REFERENCE_TIME* time) = 0;
    // Non-zero: samples keep their start and stop times on the way through, so a File
    // Writer puts them where their times say; 0 (the default): the times are taken off and
    // the writer appends the samples.
    virtual HRESULT SetPassTimes(LONG pass) = 0;
};

}  // namespace platform::outside
