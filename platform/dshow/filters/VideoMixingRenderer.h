// The video mixing renderers (CLSID_VideoMixingRenderer and CLSID_VideoMixingRenderer9;
// one class, both answer both interface generations).
//
// Input: uncompressed video of the layouts in VideoLayout.h (RGB32 and the converter's RGB
// outputs, and the common YUV layouts), turned into 32-bit pictures. A VIDEOINFOHEADER2
// type's picture aspect ratio gives the shape the picture is letterboxed in (and the
// native aspect reported); otherwise its pixels count as square. A picture is shown
// when the graph's clock reaches its start time (CBaseRenderer); one that arrives more
// than kLateLimit late is dropped, never queued.
//
// Where it draws:
// - windowless mode (IVMRFilterConfig::SetRenderingMode(VMRMode_Windowless)): into the
//   clipping window, at the video position (IVMRWindowlessControl);
// - windowed mode (the default): into the owner window given through IVideoWindow (which
//   the graph manager forwards), at the window position; a renderer without an owner
//   draws nowhere but still keeps its current picture.
// The alpha bitmap (IVMRMixerBitmap) is copied from the caller's device context during the
// call and blended over the video, white or the given colour key transparent. The current
// picture is available as a packed bitmap (IVMRWindowlessControl::GetCurrentImage,
// IBasicVideo::GetCurrentImage): a BITMAPINFOHEADER and 32-bit bottom-up rows.
//
// SetNumberOfStreams(n) gives the renderer n inputs (before any connects); the further ones
// (CVmrStreamPin) are mixed over the first.
//
// Locks: settings and the current picture under stateLock_; the streaming threads take
// only that lock (never the filter lock).
#pragma once

#include "platform/dshow/Renderer.h"
#include "platform/dshow/filters/VideoLayout.h"
#include "platform/dshow/filters/VideoTarget.h"
#include "platform/dshow/filters/VmrInterfaces.h"

#include <QImage>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SwsContext;

class CVideoMixingRenderer;

// A further input of a renderer set to more than one stream (streams 1 and up, "VMR
// Input1", ...): its newest picture is mixed over the first stream's pictures, in the
// stream's output rectangle and with its alpha (IVMRMixerControl), as it arrives.
class CVmrStreamPin final : public CBaseInputPin {
public:
    CVmrStreamPin(CVideoMixingRenderer* vmr, CCritSec* lock, HRESULT* result, const char* name, DWORD stream);
    ~CVmrStreamPin() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BreakConnect() override;

private:
    CVideoMixingRenderer* vmr_;
    DWORD stream_;
    SwsContext* scaler_ = nullptr;  // streaming thread
};

class CVideoMixingRenderer final : public CBaseRenderer,
                                   public IVMRFilterConfig,
                                   public IVMRWindowlessControl,
                                   public IVMRMixerControl,
                                   public IVMRMixerBitmap,
                                   public IVMRAspectRatioControl,
                                   public IVMRFilterConfig9,
                                   public IVMRWindowlessControl9,
                                   public IVMRMixerControl9,
                                   public IVMRMixerBitmap9,
                                   public IVMRAspectRatioControl9,
                                   public IBasicVideo,
                                   public IVideoWindow {
public:
    static constexpr REFERENCE_TIME kLateLimit = 100 * 10'000;
    static constexpr DWORD kMaxStreams = 16;

    static HRESULT CreateVmr7(REFIID iid, void** object);
    static HRESULT CreateVmr9(REFIID iid, void** object);

    explicit CVideoMixingRenderer(REFCLSID clsid);
    ~CVideoMixingRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void OnReceiveFirstSample(IMediaSample* sample) override;
    HRESULT OnStopStreaming() override;
    bool SupportsFrameStep() const override { return true; }
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IVMRFilterConfig(9)
    HRESULT SetImageCompositor(IUnknown* compositor) override;
    HRESULT SetNumberOfStreams(DWORD streams) override;
    HRESULT GetNumberOfStreams(DWORD* streams) override;
    HRESULT SetRenderingPrefs(DWORD prefs) override;
    HRESULT GetRenderingPrefs(DWORD* prefs) override;
    HRESULT SetRenderingMode(DWORD mode) override;
    HRESULT GetRenderingMode(DWORD* mode) override;

    // IVMRWindowlessControl(9), IVMRAspectRatioControl(9)
    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) override;
    HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) override;
    HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) override;
    HRESULT SetVideoPosition(const RECT* source, const RECT* destination) override;
    HRESULT GetVideoPosition(RECT* source, RECT* destination) override;
    HRESULT GetAspectRatioMode(DWORD* mode) override;
    HRESULT SetAspectRatioMode(DWORD mode) override;
    HRESULT SetVideoClippingWindow(HWND window) override;
    HRESULT RepaintVideo(HWND window, HDC dc) override;
    HRESULT DisplayModeChanged() override;
    HRESULT GetCurrentImage(BYTE** dib) override;
    HRESULT SetBorderColor(COLORREF colour) override;
    HRESULT GetBorderColor(COLORREF* colour) override;
    HRESULT SetColorKey(COLORREF colour) override;
    HRESULT GetColorKey(COLORREF* colour) override;

    // IVMRMixerControl(9)
    HRESULT SetAlpha(DWORD stream, float alpha) override;
    HRESULT GetAlpha(DWORD stream, float* alpha) override;
    HRESULT SetZOrder(DWORD stream, DWORD z) override;
    HRESULT GetZOrder(DWORD stream, DWORD* z) override;
    HRESULT SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect) override;
    HRESULT GetOutputRect(DWORD stream, NORMALIZEDRECT* rect) override;
    HRESULT SetBackgroundClr(COLORREF colour) override;
    HRESULT GetBackgroundClr(COLORREF* colour) override;
    HRESULT SetMixingPrefs(DWORD prefs) override;
    HRESULT GetMixingPrefs(DWORD* prefs) override;

    // IVMRMixerBitmap(9)
    HRESULT SetAlphaBitmap(const VMRALPHABITMAP* bitmap) override;
    HRESULT UpdateAlphaBitmapParameters(const VMRALPHABITMAP* bitmap) override;
    HRESULT GetAlphaBitmapParameters(VMRALPHABITMAP* bitmap) override;

    // IBasicVideo
    HRESULT get_AvgTimePerFrame(REFTIME* time) override;
    HRESULT GetVideoSize(LONG* width, LONG* height) override;
    HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT SetDefaultSourcePosition() override;
    HRESULT IsUsingDefaultSource() override;
    HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT SetDefaultDestinationPosition() override;
    HRESULT IsUsingDefaultDestination() override;
    HRESULT GetCurrentImage(LONG* bufferSize, void* image) override;

    // IVideoWindow (windowed mode)
    HRESULT put_Caption(BSTR caption) override;
    HRESULT get_Caption(BSTR* caption) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT get_WindowStyle(LONG* style) override;
    HRESULT put_WindowStyleEx(LONG style) override;
    HRESULT get_WindowStyleEx(LONG* style) override;
    HRESULT put_AutoShow(LONG autoShow) override;
    HRESULT get_AutoShow(LONG* autoShow) override;
    HRESULT put_WindowState(LONG state) override;
    HRESULT get_WindowState(LONG* state) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG* visible) override;
    HRESULT put_Left(LONG left) override;
    HRESULT get_Left(LONG* left) override;
    HRESULT put_Width(LONG width) override;
    HRESULT get_Width(LONG* width) override;
    HRESULT put_Top(LONG top) override;
    HRESULT get_Top(LONG* top) override;
    HRESULT put_Height(LONG height) override;
    HRESULT get_Height(LONG* height) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT put_FullScreenMode(LONG fullScreen) override;
    HRESULT get_FullScreenMode(LONG* fullScreen) override;
    HRESULT SetWindowForeground(LONG focus) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;

    // The picture on show (a copy), for tests and snapshots.
    QImage CurrentFrame();

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    // A further stream's newest picture (null: none); any thread.
    void SetStreamPicture(DWORD stream, const QImage& picture);

private:
    bool Windowless() const { return mode_ == VMRMode_Windowless; }
    // Re-targets and re-applies positions, letterbox and overlay; stateLock_ held.
    void RetargetLocked();
    void ApplyGeometryLocked();
    void ApplyOverlayLocked();
    QImage Convert(IMediaSample* sample);
    void Show(const QImage& frame);
    // The first stream's picture with the further streams mixed over it; stateLock_ held.
    QImage ComposeLocked() const;
    void PresentLocked();
    HRESULT PackedImage(std::vector<BYTE>& out);

    std::mutex stateLock_;
    DWORD mode_ = VMRMode_Windowed;
    DWORD streams_ = 1;
    DWORD renderingPrefs_ = 0;
    DWORD mixingPrefs_ = MixerPref_BiLinearFiltering;
    DWORD aspectMode_ = VMR_ARMODE_NONE;
    COLORREF borderColour_ = 0;
    COLORREF colourKey_ = 0;
    COLORREF background_ = 0;
    HWND clippingWindow_ = nullptr;
    RECT source_;  // empty: the whole picture
    RECT destination_;  // empty: the whole window (windowless) or video window (windowed)
    // Windowed mode.
    HWND owner_ = nullptr;
    HWND drain_ = nullptr;
    RECT windowRect_;  // in the owner's client area
    bool visible_ = true;
    LONG style_ = 0;
    LONG styleEx_ = 0;
    LONG autoShow_ = OATRUE;
    std::u16string caption_;
    // The alpha bitmap.
    bool overlaySet_ = false;
    VMRALPHABITMAP overlayParams_;
    QImage overlayPixels_;

    std::unique_ptr<platform::dshow::VideoTarget> target_;
    HWND targetWindow_ = nullptr;  // the window target_ draws into
    std::optional<platform::dshow::VideoLayout> layout_;
    REFERENCE_TIME frameTime_ = 0;
    LONG aspectX_ = 0;  // the picture's shape: VIDEOINFOHEADER2's aspect, else its size
    LONG aspectY_ = 0;
    QImage current_;
    QImage primary_;  // the first stream's newest picture
    // Mixing of each stream (index 0 is the first; its own settings are stored, not used).
    struct StreamMix {
        float alpha = 1.0f;
        NORMALIZEDRECT rect{0.0f, 0.0f, 1.0f, 1.0f};
        DWORD z = 0;
        QImage picture;
    };
    std::array<StreamMix, kMaxStreams> mix_{};
    std::vector<std::unique_ptr<CVmrStreamPin>> streamPins_;  // streams 1 and up
    std::vector<std::unique_ptr<CVmrStreamPin>> retiredPins_;  // a caller may still hold one
    SwsContext* scaler_ = nullptr;  // streaming thread

    // Stream time for dropping late pictures, copied at Run.
    ComPtr<IReferenceClock> runClock_;
    REFERENCE_TIME runStart_ = 0;
    bool running_ = false;
};
