// The video mixing renderers' interfaces, in the two generations the program uses (the
// "9" ones belong to CLSID_VideoMixingRenderer9, the others to CLSID_VideoMixingRenderer;
// both renderers answer both sets). Configuration (streams, rendering mode), windowless
// control (clipping window, positions, aspect-ratio mode, current image), mixer control
// (mixing preferences) and the mixer bitmap (an alpha bitmap blended over the video).
#pragma once

#include "platform/dshow/Interfaces.h"
#include "platform/ui/Gdi.h"

// ---- Values ------------------------------------------------------------------------------

// Rendering modes (IVMRFilterConfig::SetRenderingMode).
constexpr DWORD VMRMode_Windowed = 0x1;
constexpr DWORD VMRMode_Windowless = 0x2;
constexpr DWORD VMRMode_Renderless = 0x4;
constexpr DWORD VMR9Mode_Windowed = VMRMode_Windowed;
constexpr DWORD VMR9Mode_Windowless = VMRMode_Windowless;

// Aspect-ratio modes.
constexpr DWORD VMR_ARMODE_NONE = 0;
constexpr DWORD VMR_ARMODE_LETTER_BOX = 1;
constexpr DWORD VMR9ARMode_None = VMR_ARMODE_NONE;
constexpr DWORD VMR9ARMode_LetterBox = VMR_ARMODE_LETTER_BOX;

// Mixing preferences: how the mixer scales (one of the filtering bits).
constexpr DWORD MixerPref_NoDecimation = 0x01;
constexpr DWORD MixerPref_DecimateOutput = 0x02;
constexpr DWORD MixerPref_BiLinearFiltering = 0x10;
constexpr DWORD MixerPref_PointFiltering = 0x20;
constexpr DWORD MixerPref_FilteringMask = 0xF0;
constexpr DWORD MixerPref_RenderTargetRGB = 0x100;

// Alpha bitmap flags.
constexpr DWORD VMRBITMAP_DISABLE = 0x01;
constexpr DWORD VMRBITMAP_HDC = 0x02;
constexpr DWORD VMRBITMAP_ENTIREDDS = 0x04;
constexpr DWORD VMRBITMAP_SRCCOLORKEY = 0x08;
constexpr DWORD VMRBITMAP_SRCRECT = 0x10;
constexpr DWORD VMR9AlphaBitmap_Disable = VMRBITMAP_DISABLE;
constexpr DWORD VMR9AlphaBitmap_hDC = VMRBITMAP_HDC;
constexpr DWORD VMR9AlphaBitmap_SrcColorKey = VMRBITMAP_SRCCOLORKEY;
constexpr DWORD VMR9AlphaBitmap_SrcRect = VMRBITMAP_SRCRECT;

// Where on the video a bitmap goes: fractions of the video rectangle, 0..1.
struct NORMALIZEDRECT {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// An alpha bitmap: pixels from the bitmap selected into `hdc` (inside `rSrc`), blended
// over `rDest` with opacity `fAlpha`; with VMRBITMAP_SRCCOLORKEY pixels of colour
// `clrSrcKey` are transparent. The renderer copies the pixels during the call.
struct VMRALPHABITMAP {
    DWORD dwFlags = 0;
    HDC hdc = nullptr;
    void* pDDS = nullptr;  // a surface; not used here
    RECT rSrc;
    NORMALIZEDRECT rDest;
    float fAlpha = 0;
    COLORREF clrSrcKey = 0;
};
using VMR9AlphaBitmap = VMRALPHABITMAP;

// ---- VMR 7 ----------------------------------------------------------------------------------

struct IVMRFilterConfig : IUnknown {
    COM_INTERFACE(IVMRFilterConfig, IUnknown, "3D4A1E13-E8D1-45F4-933D-F9315984A2D0");
    virtual HRESULT SetImageCompositor(IUnknown* compositor) = 0;  // E_NOTIMPL
    // 1..16 input streams (mixing mode); only while the input is not connected.
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    // VMRMode_Windowed (default) or VMRMode_Windowless; only while not connected.
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

struct IVMRWindowlessControl : IUnknown {
    COM_INTERFACE(IVMRWindowlessControl, IUnknown, "C70E3C1A-1E59-4F96-94D7-DE82F31A8E27");
    virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) = 0;
    // Source in video pixels, destination in the clipping window's client pixels; either
    // may be null to keep it.
    virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;
    virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    // The window the video is drawn into; null detaches.
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    // The picture on show as a packed bitmap (BITMAPINFOHEADER then 32-bit pixels, bottom
    // up), allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT GetCurrentImage(BYTE** dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF colour) = 0;
    virtual HRESULT GetBorderColor(COLORREF* colour) = 0;
    virtual HRESULT SetColorKey(COLORREF colour) = 0;
    virtual HRESULT GetColorKey(COLORREF* colour) = 0;
};

struct IVMRMixerControl : IUnknown {
    COM_INTERFACE(IVMRMixerControl, IUnknown, "6A5C7CB8-657A-427C-B48F-AB26C0E7DC37");
    virtual HRESULT SetAlpha(DWORD stream, float alpha) = 0;
    virtual HRESULT GetAlpha(DWORD stream, float* alpha) = 0;
    virtual HRESULT SetZOrder(DWORD stream, DWORD z) = 0;
    virtual HRESULT GetZOrder(DWORD stream, DWORD* z) = 0;
    virtual HRESULT SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect) = 0;
    virtual HRESULT GetOutputRect(DWORD stream, NORMALIZEDRECT* rect) = 0;
    virtual HRESULT SetBackgroundClr(COLORREF colour) = 0;
    virtual HRESULT GetBackgroundClr(COLORREF* colour) = 0;
    // Point filtering scales the video (and the bitmap) without smoothing.
    virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;
};

struct IVMRMixerBitmap : IUnknown {
    COM_INTERFACE(IVMRMixerBitmap, IUnknown, "A3457CCA-0200-4F7F-882C-4AFFC6DE961A");
    // VMRBITMAP_DISABLE removes the bitmap; otherwise VMRBITMAP_HDC with a DC is required.
    virtual HRESULT SetAlphaBitmap(const VMRALPHABITMAP* bitmap) = 0;
    // New position, opacity and colour key for the bitmap already set (its pixels stay).
    virtual HRESULT UpdateAlphaBitmapParameters(const VMRALPHABITMAP* bitmap) = 0;
    virtual HRESULT GetAlphaBitmapParameters(VMRALPHABITMAP* bitmap) = 0;
};

struct IVMRAspectRatioControl : IUnknown {
    COM_INTERFACE(IVMRAspectRatioControl, IUnknown, "AB99CD3E-4E3A-44C3-926D-5BC9C7CC943A");
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
};

// ---- VMR 9 ----------------------------------------------------------------------------------

struct IVMRFilterConfig9 : IUnknown {
    COM_INTERFACE(IVMRFilterConfig9, IUnknown, "6C4AD69A-AB74-4F9B-AF5F-DFC845FC2E64");
    virtual HRESULT SetImageCompositor(IUnknown* compositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

struct IVMRWindowlessControl9 : IUnknown {
    COM_INTERFACE(IVMRWindowlessControl9, IUnknown, "FAFD0891-D96B-4277-845A-7BF08E9C0CDA");
    virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;
    virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
    virtual HRESULT RepaintVideo(HWND window, HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    virtual HRESULT GetCurrentImage(BYTE** dib) = 0;
    virtual HRESULT SetBorderColor(COLORREF colour) = 0;
    virtual HRESULT GetBorderColor(COLORREF* colour) = 0;
};

struct IVMRMixerControl9 : IUnknown {
    COM_INTERFACE(IVMRMixerControl9, IUnknown, "20F3F929-E32B-4217-B0B2-BD861BF2473B");
    virtual HRESULT SetAlpha(DWORD stream, float alpha) = 0;
    virtual HRESULT GetAlpha(DWORD stream, float* alpha) = 0;
    virtual HRESULT SetZOrder(DWORD stream, DWORD z) = 0;
    virtual HRESULT GetZOrder(DWORD stream, DWORD* z) = 0;
    virtual HRESULT SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect) = 0;
    virtual HRESULT GetOutputRect(DWORD stream, NORMALIZEDRECT* rect) = 0;
    virtual HRESULT SetBackgroundClr(COLORREF colour) = 0;
    virtual HRESULT GetBackgroundClr(COLORREF* colour) = 0;
    virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;
};

struct IVMRMixerBitmap9 : IUnknown {
    COM_INTERFACE(IVMRMixerBitmap9, IUnknown, "B92D8425-C1D9-4E4A-B372-A20D1F419FE3");
    virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) = 0;
    virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) = 0;
    virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) = 0;
};

struct IVMRAspectRatioControl9 : IUnknown {
    COM_INTERFACE(IVMRAspectRatioControl9, IUnknown, "57F997F7-8AE2-4B96-B841-176E49ABE5DA");
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
};

inline constexpr const IID& IID_IVMRFilterConfig = IVMRFilterConfig::kIid;
inline constexpr const IID& IID_IVMRWindowlessControl = IVMRWindowlessControl::kIid;
inline constexpr const IID& IID_IVMRMixerControl = IVMRMixerControl::kIid;
inline constexpr const IID& IID_IVMRMixerBitmap = IVMRMixerBitmap::kIid;
inline constexpr const IID& IID_IVMRAspectRatioControl = IVMRAspectRatioControl::kIid;
inline constexpr const IID& IID_IVMRFilterConfig9 = IVMRFilterConfig9::kIid;
inline constexpr const IID& IID_IVMRWindowlessControl9 = IVMRWindowlessControl9::kIid;
inline constexpr const IID& IID_IVMRMixerControl9 = IVMRMixerControl9::kIid;
inline constexpr const IID& IID_IVMRMixerBitmap9 = IVMRMixerBitmap9::kIid;
inline constexpr const IID& IID_IVMRAspectRatioControl9 = IVMRAspectRatioControl9::kIid;
