// The private interface of the DTV video decoder: stream facts, decoding statistics and
// the snapshot of the picture on screen.
//
// Hardware decoding follows the per-user setting HKCU
// "Software\Cyberlink\Common\CLVSD\Pravix" value "UIUseHVA" (1: use the machine's video
// decoding hardware through FFmpeg where there is any, otherwise software; 0 or missing:
// software), read each time streaming starts, unless SetHardwareDecoding overrides it.
//
// Threads: every method may be called from any thread while the decoder streams.
#pragma once

#include "platform/com/Com.h"

namespace platform::outside {

inline constexpr const char* kDecoderSettingsKey = "Software\\Cyberlink\\Common\\CLVSD\\Pravix";
inline constexpr const char* kHardwareDecodingValue = "UIUseHVA";
// SetHardwareDecoding values.
inline constexpr LONG kHardwareFromSetting = -1;
inline constexpr LONG kHardwareOff = 0;
inline constexpr LONG kHardwareOn = 1;

}  // namespace platform::outside

struct IVideoSnapshot : IUnknown {
    COM_INTERFACE(IVideoSnapshot, IUnknown, "509C4001-13C5-11D5-8F2A-0080C84E9C39");
    // The coded picture size; E_UNEXPECTED before the first picture.
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;                 // 3
    // The sample aspect ratio (1:1 when the stream says nothing).
    virtual HRESULT GetAspectRatio(LONG* x, LONG* y) = 0;                       // 4
    // Frames per 1000 seconds (25000 for 25 Hz).
    virtual HRESULT GetFrameRate(LONG* framesPerKilosecond) = 0;               // 5
    // 1 for MPEG-1, 2 for MPEG-2, 0 before the first picture.
    virtual HRESULT GetMpegVersion(LONG* version) = 0;                          // 6
    virtual HRESULT GetFramesDecoded(LONG* frames) = 0;                         // 7
    // Pictures decoded but not shown (damaged, before a key frame, refused downstream).
    virtual HRESULT GetFramesDropped(LONG* frames) = 0;                         // 8
    // 1 while pictures come from decoding hardware.
    virtual HRESULT GetHardwareDecoding(LONG* inUse) = 0;                       // 9
    // kHardwareFromSetting, kHardwareOff or kHardwareOn; applies from the next start.
    virtual HRESULT SetHardwareDecoding(LONG mode) = 0;                         // 10
    virtual HRESULT GetSnapshotBitCount(LONG* bits) = 0;                        // 11
    // 24 (the default) or 32 bits per pixel in GetCurrentImage; E_INVALIDARG otherwise.
    virtual HRESULT SetSnapshotBitCount(LONG bits) = 0;                         // 12
    // Start time of the picture last delivered; E_UNEXPECTED before the first.
    virtual HRESULT GetCurrentTime(REFERENCE_TIME* start) = 0;                  // 13
    // The output subtype agreed with the renderer (MEDIASUBTYPE_RGB32 or _RGB24).
    virtual HRESULT GetOutputSubtype(GUID* subtype) = 0;                        // 14
    virtual HRESULT ResetStatistics() = 0;                                      // 15
    // 1 when a picture is there for GetCurrentImage.
    virtual HRESULT IsPictureAvailable(LONG* available) = 0;                    // 16
    // The picture last delivered as a packed bitmap: a 40-byte BITMAPINFOHEADER and
    // bottom-up rows. `buffer` null: *size receives the bytes needed (S_OK). Otherwise the
    // bitmap is written when *size is large enough (S_OK, *size = bytes written), else
    // E_OUTOFMEMORY with *size = bytes needed. E_UNEXPECTED when no picture was decoded yet.
    virtual HRESULT GetCurrentImage(LONG* size, BYTE* buffer) = 0;              // 17
};
