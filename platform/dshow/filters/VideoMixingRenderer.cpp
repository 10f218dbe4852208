/*
 * Turns incoming video samples into 32-bit images, mixes them and presents the result on the
 * drawing target of a window. Samples of the first input pass through DoRenderSample, Convert and
 * Show, while each further stream pin converts its own samples and hands them to SetStreamPicture;
 * both paths end in PresentLocked, which composes the picture kept in current_. The control
 * interfaces store their settings in fields and push the relevant ones to the target through the
 * Apply and Retarget helpers. Those fields are guarded by stateLock_, and methods whose names end
 * in Locked expect the caller to hold it. The list of pins is guarded by the filter lock instead.
 */
#include "platform/dshow/filters/VideoMixingRenderer.h"

#include "platform/dshow/Formats.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace dsl = platform::dshow;

namespace {

// PackedImage copies four bytes per pixel, so this depth and its row size have to change together.
constexpr int kPackedBitsPerPixel = 32;
constexpr LONG SW_HIDE_STATE = 0;  // window states of put_WindowState

// An empty rectangle also serves as the marker for "use the default" in source_ and destination_.
bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// On a little-endian machine this format lies in memory as B, G, R, then a filler byte, which is
// the order the scaler writes for AV_PIX_FMT_BGRA.
constexpr QImage::Format kFrameFormat = QImage::Format_RGB32;

}  // namespace

// Both versions of the renderer are the same class; the two creators differ in the class id they
// pass.
HRESULT CVideoMixingRenderer::CreateVmr7(REFIID iid, void** object)
{
    return CreateComObject<CVideoMixingRenderer>(iid, object, CLSID_VideoMixingRenderer);
}

HRESULT CVideoMixingRenderer::CreateVmr9(REFIID iid, void** object)
{
    return CreateComObject<CVideoMixingRenderer>(iid, object, CLSID_VideoMixingRenderer9);
}

CVideoMixingRenderer::CVideoMixingRenderer(REFCLSID clsid)
    : CBaseRenderer(clsid, "Video Mixing Renderer", nullptr, "VMR Input0")
{
    // The default z-order is the stream number. As higher values are drawn first, stream 1 starts
    // out on top of stream 2.
    for (std::size_t i = 0; i < mix_.size(); ++i)
        mix_[i].z = static_cast<DWORD>(i);
}

CVideoMixingRenderer::~CVideoMixingRenderer()
{
    // sws_freeContext accepts null, so a renderer that never converted a picture needs no special
    // case.
    sws_freeContext(scaler_);
}

HRESULT CVideoMixingRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
// The cast to the exact interface matters: with many base interfaces, each one has its own vtable
// pointer inside the object, and a caller given the wrong one would call the wrong methods.
#define PRAVIX_VMR_ANSWER(I) \
    if (iid == I::kIid)     \
        return GetInterface(static_cast<I*>(this), object);
    PRAVIX_VMR_ANSWER(IVMRFilterConfig)
    PRAVIX_VMR_ANSWER(IVMRWindowlessControl)
    PRAVIX_VMR_ANSWER(IVMRMixerControl)
    PRAVIX_VMR_ANSWER(IVMRMixerBitmap)
    PRAVIX_VMR_ANSWER(IVMRAspectRatioControl)
    PRAVIX_VMR_ANSWER(IVMRFilterConfig9)
    PRAVIX_VMR_ANSWER(IVMRWindowlessControl9)
    PRAVIX_VMR_ANSWER(IVMRMixerControl9)
    PRAVIX_VMR_ANSWER(IVMRMixerBitmap9)
    PRAVIX_VMR_ANSWER(IVMRAspectRatioControl9)
    PRAVIX_VMR_ANSWER(IBasicVideo)
#undef PRAVIX_VMR_ANSWER
    if (iid == IVideoWindow::kIid) {
        // The answer depends on the mode at the time of the query, so the mode is read under the
        // lock that guards its changes.
        std::scoped_lock lock(stateLock_);
        if (Windowless())
            return E_NOINTERFACE;  // a windowless renderer has no window to control
        return GetInterface(static_cast<IVideoWindow*>(this), object);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

// ---- Streaming ------------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::CheckMediaType(const CMediaType* type)
{
    return type && dsl::VideoLayoutOf(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoMixingRenderer::SetMediaType(const CMediaType* type)
{
    // Everything derived from the type changes under one lock, so a reader does not see a new
    // layout with an old frame time or aspect.
    std::scoped_lock lock(stateLock_);
    layout_ = dsl::VideoLayoutOf(*type);
    frameTime_ = 0;
    // Without better information the pixels are taken as square, so the aspect is the picture
    // size. A 720x576 type that declares 16:9 ends up with 16 and 9 instead.
    aspectX_ = layout_ ? layout_->width : 0;
    aspectY_ = layout_ ? layout_->height : 0;
    if (type->formattype == FORMAT_VideoInfo) {
        frameTime_ = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
    } else if (type->formattype == FORMAT_VideoInfo2) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
        frameTime_ = info->AvgTimePerFrame;
        // The picture's shape when the type says it (pixels that are not square).
        if (info->dwPictAspectRatioX > 0 && info->dwPictAspectRatioY > 0) {
            aspectX_ = static_cast<LONG>(info->dwPictAspectRatioX);
            aspectY_ = static_cast<LONG>(info->dwPictAspectRatioY);
        }
    }
    // The target may have been chosen before this type was set, so it has to be told of the new
    // shape here.
    if (target_)
        target_->SetPictureAspect(aspectX_, aspectY_);
    return layout_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Gives a null image whenever the sample cannot be converted; both callers test for that and keep
// the picture already on screen.
QImage CVideoMixingRenderer::Convert(IMediaSample* sample)
{
    std::optional<dsl::VideoLayout> layout;
    {
        // The layout is copied out so that the conversion itself runs without the lock and does
        // not hold up the control methods.
        std::scoped_lock lock(stateLock_);
        layout = layout_;
    }
    BYTE* data = nullptr;
    // The scaler trusts the plane pointers it is given, so a sample shorter than one full picture
    // must be turned away first. A 640x480 YV12 picture, for example, needs 460,800 bytes.
    if (!layout || FAILED(sample->GetPointer(&data)) || !data ||
        static_cast<std::size_t>(sample->GetActualDataLength()) < dsl::PictureBytes(*layout))
        return {};
    // 32-bit RGB input may carry anything in its fourth byte: read it as padding.
    const auto from = layout->pixelFormat == AV_PIX_FMT_BGRA ? AV_PIX_FMT_BGR0 : static_cast<AVPixelFormat>(layout->pixelFormat);
    QImage frame(layout->width, layout->height, kFrameFormat);
    // The context is reused while size and format stay the same and replaced when they change.
    // Source and destination sizes are equal, so this converts the pixel format without resizing.
    scaler_ = sws_getCachedContext(scaler_, layout->width, layout->height, from, layout->width, layout->height, AV_PIX_FMT_BGRA,
                                   SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_ || frame.isNull())
        return {};
    std::uint8_t* planes[4];
    int strides[4];
    // For bottom-up RGB this yields a negative stride, so the image comes out top-down with no
    // separate flip.
    dsl::FillPlanes(*layout, data, planes, strides);
    // The destination is one packed plane; the unused plane entries must still be present because
    // libswscale takes arrays of four.
    std::uint8_t* target[4] = {frame.bits(), nullptr, nullptr, nullptr};
    int targetStrides[4] = {static_cast<int>(frame.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, layout->height, target, targetStrides);
    return frame;
}

void CVideoMixingRenderer::Show(const QImage& frame)
{
    // Storing the picture and presenting it happen under one lock, so a further stream cannot
    // compose between the two steps.
    std::scoped_lock lock(stateLock_);
    primary_ = frame;
    PresentLocked();
}

void CVideoMixingRenderer::PresentLocked()
{
    // The first stream is the canvas: until it has delivered a picture, further streams are stored
    // but nothing is shown.
    if (primary_.isNull())
        return;
    // The composed picture is kept even while the window is hidden, because image capture and a
    // later put_Visible or RetargetLocked read it.
    current_ = ComposeLocked();
    if (target_ && (Windowless() || visible_))
        target_->Present(current_);
}

// Draws the further streams over the first one. The const method leaves the stored pictures as
// they are, so any change to one stream can be composed again from the same parts.
QImage CVideoMixingRenderer::ComposeLocked() const
{
    std::vector<const StreamMix*> further;
    // Slot 0 belongs to the first stream, whose picture is in primary_. Slots at or past streams_
    // take no part, nor do streams without a picture.
    for (std::size_t i = 1; i < mix_.size() && i < streams_; ++i)
        if (!mix_[i].picture.isNull())
            further.push_back(&mix_[i]);
    // With nothing to mix in, the image is returned as it is; QImage shares its pixels, so this
    // costs no copy.
    if (further.empty())
        return primary_;
    // Higher z-order values lie further back: drawn first.
    std::stable_sort(further.begin(), further.end(), [](const StreamMix* a, const StreamMix* b) { return a->z > b->z; });
    // Painting goes into a copy. Drawing on primary_ itself would leave old overlays in it for the
    // next composition.
    QImage mixed = primary_.copy();
    QPainter painter(&mixed);
    for (const StreamMix* m : further) {
        // The rectangle holds fractions of the canvas: left 0.5, top 0.5, right 1, bottom 1 on
        // 640x480 gives a 320x240 area at (320, 240). The stream's picture is stretched to fill
        // it.
        const QRectF where(m->rect.left * mixed.width(), m->rect.top * mixed.height(),
                           (m->rect.right - m->rect.left) * mixed.width(), (m->rect.bottom - m->rect.top) * mixed.height());
        painter.setOpacity(m->alpha);
        painter.drawImage(where, m->picture);
    }
    return mixed;
}

// Entry point for the further stream pins. A null picture takes the stream out of the mix, and
// either way the result is composed and presented at once.
void CVideoMixingRenderer::SetStreamPicture(DWORD stream, const QImage& picture)
{
    std::scoped_lock lock(stateLock_);
    // Stream 0 is refused because its picture arrives through Show. The upper check keeps the
    // index within the configured streams.
    if (stream == 0 || stream >= streams_)
        return;
    mix_[stream].picture = picture;
    PresentLocked();
}

int CVideoMixingRenderer::GetPinCount()
{
    // The pin list is changed under the filter lock in SetNumberOfStreams, so it is read under the
    // same one.
    CAutoLock lock(m_pLock);
    return 1 + static_cast<int>(streamPins_.size());
}

CBasePin* CVideoMixingRenderer::GetPin(int index)
{
    CAutoLock lock(m_pLock);
    // Index 0 is the base renderer's own input; index 1 maps to streamPins_[0], index 2 to
    // streamPins_[1], and an index out of range gives null.
    if (index == 0)
        return CBaseRenderer::GetPin(0);
    if (index < 1 || index > static_cast<int>(streamPins_.size()))
        return nullptr;
    return streamPins_[static_cast<std::size_t>(index - 1)].get();
}

// ---- Further streams ------------------------------------------------------------------------

CVmrStreamPin::CVmrStreamPin(CVideoMixingRenderer* vmr, CCritSec* lock, HRESULT* result, const char* name, DWORD stream)
    : CBaseInputPin("VMR stream input", vmr, lock, result, name), vmr_(vmr), stream_(stream)
{
}

CVmrStreamPin::~CVmrStreamPin()
{
    sws_freeContext(scaler_);
}

HRESULT CVmrStreamPin::CheckMediaType(const CMediaType* type)
{
    return type && dsl::VideoLayoutOf(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVmrStreamPin::BreakConnect()
{
    // Clearing the picture first removes the stream from the screen; otherwise its last picture
    // would stay in the mix after the disconnect.
    vmr_->SetStreamPicture(stream_, QImage());
    return CBaseInputPin::BreakConnect();
}

// Converts and mixes a further stream's sample as soon as it arrives. Time stamps are not looked
// at here; timing against the clock is done for the first stream only.
HRESULT CVmrStreamPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Compares with S_OK rather than using FAILED, so that S_FALSE, which the base pin returns
    // while flushing, also stops the sample here.
    if (hr != S_OK)
        return hr;
    // The layout is worked out from the connected type for each sample, so the pin keeps no copy
    // that could go stale.
    const auto layout = dsl::VideoLayoutOf(CurrentMediaType());
    BYTE* data = nullptr;
    if (!layout || FAILED(sample->GetPointer(&data)) || !data ||
        static_cast<std::size_t>(sample->GetActualDataLength()) < dsl::PictureBytes(*layout))
        return S_OK;  // a short picture is skipped
    const auto from = layout->pixelFormat == AV_PIX_FMT_BGRA ? AV_PIX_FMT_BGR0 : static_cast<AVPixelFormat>(layout->pixelFormat);
    QImage picture(layout->width, layout->height, kFrameFormat);
    // Each pin owns its scaler context. A context must not be used by two threads at once, and the
    // pins may be fed from different ones.
    scaler_ = sws_getCachedContext(scaler_, layout->width, layout->height, from, layout->width, layout->height,
                                   AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    // A failed conversion still reports success to the upstream filter, so one bad picture does
    // not end the stream.
    if (!scaler_ || picture.isNull())
        return S_OK;
    std::uint8_t* planes[4];
    int strides[4];
    dsl::FillPlanes(*layout, data, planes, strides);
    std::uint8_t* target[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int targetStrides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, layout->height, target, targetStrides);
    // Takes stateLock_ inside, so the conversion above has already finished by the time the lock
    // is held.
    vmr_->SetStreamPicture(stream_, picture);
    return S_OK;
}

// Shows a sample of the first stream unless it is too late. Dropped and unconvertible samples also
// return S_OK, so streaming goes on.
HRESULT CVideoMixingRenderer::DoRenderSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    // A sample with a start time but no stop time can still be judged; one with no time at all
    // skips the test and is shown.
    if (timed == S_OK || timed == VFW_S_NO_STOP_TIME) {
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME runStart = 0;
        {
            // The clock reference is copied so that the clock can be called outside the lock and
            // stays alive if Stop clears runClock_ meanwhile. When not running it stays null,
            // which turns the test off.
            std::scoped_lock lock(stateLock_);
            if (running_) {
                clock = runClock_;
                runStart = runStart_;
            }
        }
        REFERENCE_TIME now = 0;
        // Stream time is now - runStart, and lateness is stream time minus the sample's start. In
        // 100 ns units, now 50,000,000, runStart 10,000,000 and start 39,000,000 make the sample
        // 1,000,000 units, or 100 ms, late.
        if (clock && SUCCEEDED(clock->GetTime(&now)) && now - runStart - start > kLateLimit)
            return S_OK;  // too late to be worth showing: the next picture is due
    }
    const QImage frame = Convert(sample);
    if (!frame.isNull())
        Show(frame);
    return S_OK;
}

void CVideoMixingRenderer::OnReceiveFirstSample(IMediaSample* sample)
{
    // The first sample is shown without the lateness test, so a paused graph has a picture to
    // display.
    const QImage frame = Convert(sample);
    if (!frame.isNull())
        Show(frame);
}

HRESULT CVideoMixingRenderer::OnStopStreaming()
{
    // Nothing is cleared, so the last picture stays available for repainting and capture.
    return S_OK;
}

HRESULT CVideoMixingRenderer::Run(REFERENCE_TIME start)
{
    {
        // The clock and start time are set before the base class runs, so a sample released by it
        // is already judged against the new values. The lock is dropped before the base call.
        std::scoped_lock lock(stateLock_);
        runClock_ = m_pClock;
        runStart_ = start;
        running_ = true;
    }
    return CBaseRenderer::Run(start);
}

HRESULT CVideoMixingRenderer::Pause()
{
    {
        // Ends the lateness test while paused. The clock reference may stay, since Run replaces
        // it.
        std::scoped_lock lock(stateLock_);
        running_ = false;
    }
    return CBaseRenderer::Pause();
}

HRESULT CVideoMixingRenderer::Stop()
{
    {
        // Unlike Pause, this also lets go of the clock, so a stopped renderer does not keep it
        // alive.
        std::scoped_lock lock(stateLock_);
        running_ = false;
        runClock_ = nullptr;
    }
    return CBaseRenderer::Stop();
}

QImage CVideoMixingRenderer::CurrentFrame()
{
    std::scoped_lock lock(stateLock_);
    // A deep copy, so the caller gets pixels that are not shared with the renderer.
    return current_.copy();
}

// ---- Drawing target ------------------------------------------------------------------------

void CVideoMixingRenderer::RetargetLocked()
{
    // The mode decides which window counts: the clipping window when windowless, the owner
    // otherwise. The other handle is remembered and takes effect if the mode changes.
    const HWND window = Windowless() ? clippingWindow_ : owner_;
    // A window the renderer leaves keeps neither its picture nor its bitmap.
    if (target_ && targetWindow_ != window) {
        target_->Present(QImage());
        target_->ClearOverlay();
    }
    targetWindow_ = window;
    target_ = window ? dsl::VideoTargetForWindow(window) : nullptr;
    if (!target_)
        return;
    // Geometry and overlay go first, so that the picture presented below appears in the right
    // place on a target that has not seen this renderer's settings.
    ApplyGeometryLocked();
    ApplyOverlayLocked();
    if (!current_.isNull() && (Windowless() || visible_))
        target_->Present(current_);
}

// Sends the complete geometry every time. Callers change one field and call this, with no need to
// know what else depends on it.
void CVideoMixingRenderer::ApplyGeometryLocked()
{
    if (!target_)
        return;
    target_->SetSourceRect(source_);
    RECT destination = destination_;
    if (!Windowless()) {
        // The video window sits at windowRect_ in the owner; the destination is inside it.
        if (IsEmpty(destination))
            destination = RECT{0, 0, windowRect_.Width(), windowRect_.Height()};
        // Moves the destination from window to owner coordinates. With the window at (100, 50) and
        // 320x240 in size, an empty destination becomes (0, 0, 320, 240) and then (100, 50, 420,
        // 290). In windowless mode the stored rectangle is passed on unchanged.
        destination = RECT{windowRect_.left + destination.left, windowRect_.top + destination.top,
                           windowRect_.left + destination.right, windowRect_.top + destination.bottom};
    }
    target_->SetDestinationRect(destination);
    target_->SetLetterbox(aspectMode_ == VMR_ARMODE_LETTER_BOX);
    target_->SetPictureAspect(aspectX_, aspectY_);
}

void CVideoMixingRenderer::ApplyOverlayLocked()
{
    if (!target_)
        return;
    // Making the target match the stored state in both directions lets callers use this for
    // setting, updating and removing the bitmap alike.
    if (!overlaySet_) {
        target_->ClearOverlay();
        return;
    }
    const auto& p = overlayParams_;
    // An empty optional tells the target that there is no key colour. It cannot be expressed as a
    // colour value, as black is a valid key.
    std::optional<COLORREF> key;
    if (p.dwFlags & VMRBITMAP_SRCCOLORKEY)
        key = p.clrSrcKey;
    target_->SetOverlay(overlayPixels_, key, dsl::NormalizedRect{p.rDest.left, p.rDest.top, p.rDest.right, p.rDest.bottom},
                        p.fAlpha);
}

// ---- IVMRFilterConfig ------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::SetImageCompositor(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CVideoMixingRenderer::SetNumberOfStreams(DWORD streams)
{
    if (streams < 1 || streams > kMaxStreams)
        return E_INVALIDARG;
    // The filter lock is taken before stateLock_. Keep this order wherever both are needed, or two
    // threads could block each other.
    CAutoLock filterLock(m_pLock);
    // The number of pins may change only while no input is connected, neither the first nor a
    // further one.
    if (InputPin()->IsConnected() ||
        std::any_of(streamPins_.begin(), streamPins_.end(), [](const auto& p) { return p->IsConnected(); }))
        return VFW_E_ALREADY_CONNECTED;
    // The + 1 counts the base renderer's input, which is not in the list: three streams mean two
    // entries here.
    while (streamPins_.size() + 1 > streams) {
        // Removed pins are kept rather than destroyed, because GetPin hands out plain pointers
        // that a caller may still hold.
        retiredPins_.push_back(std::move(streamPins_.back()));
        streamPins_.pop_back();
    }
    HRESULT hr = S_OK;
    while (streamPins_.size() + 1 < streams) {
        // Names follow the stream number: the first added pin is "VMR Input1" and feeds stream 1,
        // since "VMR Input0" is the base renderer's input.
        const std::string name = "VMR Input" + std::to_string(streamPins_.size() + 1);
        streamPins_.push_back(
            std::make_unique<CVmrStreamPin>(this, m_pLock, &hr, name.c_str(), static_cast<DWORD>(streamPins_.size() + 1)));
    }
    // Tells existing pin enumerators that their view of the pins is out of date.
    IncrementPinVersion();
    std::scoped_lock lock(stateLock_);
    streams_ = streams;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetNumberOfStreams(DWORD* streams)
{
    if (!streams)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *streams = streams_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetRenderingPrefs(DWORD prefs)
{
    std::scoped_lock lock(stateLock_);
    renderingPrefs_ = prefs;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetRenderingPrefs(DWORD* prefs)
{
    if (!prefs)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *prefs = renderingPrefs_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetRenderingMode(DWORD mode)
{
    // The mode is compared as a whole value, so a combination of mode flags is refused.
    if (mode != VMRMode_Windowed && mode != VMRMode_Windowless)
        return E_INVALIDARG;
    // The mode is fixed once the first input is connected, so it has to be chosen while the graph
    // is being built.
    if (InputPin()->IsConnected())
        return VFW_E_WRONG_STATE;
    std::scoped_lock lock(stateLock_);
    mode_ = mode;
    // A mode change may select a different window, so the old target is cleared and the new one
    // set up at once.
    RetargetLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetRenderingMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *mode = mode_;
    return S_OK;
}

// ---- IVMRWindowlessControl -------------------------------------------------------------------

HRESULT CVideoMixingRenderer::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY)
{
    // Each output pointer is optional, which lets the ideal-size methods below pass null for the
    // aspect. Before a usable type is set there is no size to report.
    std::scoped_lock lock(stateLock_);
    if (!layout_)
        return VFW_E_NOT_CONNECTED;
    if (width)
        *width = layout_->width;
    if (height)
        *height = layout_->height;
    if (aspectX)
        *aspectX = aspectX_;
    if (aspectY)
        *aspectY = aspectY_;
    return S_OK;
}

// The minimum and maximum ideal sizes are both the native size.
HRESULT CVideoMixingRenderer::GetMinIdealVideoSize(LONG* width, LONG* height)
{
    return GetNativeVideoSize(width, height, nullptr, nullptr);
}

HRESULT CVideoMixingRenderer::GetMaxIdealVideoSize(LONG* width, LONG* height)
{
    return GetNativeVideoSize(width, height, nullptr, nullptr);
}

HRESULT CVideoMixingRenderer::SetVideoPosition(const RECT* source, const RECT* destination)
{
    // Either rectangle may be left out and then keeps its value, but a call with neither is an
    // error. An empty rectangle is accepted and restores the default.
    if (!source && !destination)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    if (source)
        source_ = *source;
    if (destination)
        destination_ = *destination;
    ApplyGeometryLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetVideoPosition(RECT* source, RECT* destination)
{
    if (!source && !destination)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    // An empty source stands for the whole picture and is reported as such once the size is known.
    // The destination is returned as stored, so it can come back empty.
    if (source)
        *source = IsEmpty(source_) && layout_ ? RECT{0, 0, layout_->width, layout_->height} : source_;
    if (destination)
        *destination = destination_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetAspectRatioMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *mode = aspectMode_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetAspectRatioMode(DWORD mode)
{
    if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX)
        return E_INVALIDARG;
    std::scoped_lock lock(stateLock_);
    aspectMode_ = mode;
    ApplyGeometryLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetVideoClippingWindow(HWND window)
{
    std::scoped_lock lock(stateLock_);
    // The clipping window belongs to windowless mode; put_Owner is its counterpart in windowed
    // mode. A null window is accepted and leaves the renderer without a target.
    if (!Windowless())
        return VFW_E_WRONG_STATE;
    clippingWindow_ = window;
    RetargetLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::RepaintVideo(HWND, HDC)
{
    // The window and device context passed in are not used; the target repaints itself. Without a
    // target the call still succeeds.
    std::scoped_lock lock(stateLock_);
    if (target_)
        target_->Repaint();
    return S_OK;
}

HRESULT CVideoMixingRenderer::DisplayModeChanged()
{
    return S_OK;
}

// Builds a packed DIB, a header followed directly by the pixels, from the last composed picture.
// Both GetCurrentImage methods share it. Fails when nothing has been composed yet.
HRESULT CVideoMixingRenderer::PackedImage(std::vector<BYTE>& out)
{
    QImage frame;
    {
        std::scoped_lock lock(stateLock_);
        // Assigning a QImage shares the pixels, so the lock is held briefly and the row copies
        // below run without it.
        frame = current_;
    }
    if (frame.isNull())
        return E_FAIL;
    BITMAPINFOHEADER header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = frame.width();
    header.biHeight = frame.height();  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = kPackedBitsPerPixel;
    header.biCompression = BI_RGB;
    header.biSizeImage = DibImageSize(header);
    out.resize(sizeof(header) + header.biSizeImage);
    std::memcpy(out.data(), &header, sizeof(header));
    // At four bytes per pixel each row is already a multiple of four bytes, so the DIB needs no
    // padding.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width()) * 4;
    // The image is top-down and the DIB bottom-up, so rows are written in reverse: with height 3,
    // row 0 goes to position 2 and row 2 to position 0.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(out.data() + sizeof(header) + static_cast<std::size_t>(frame.height() - 1 - y) * rowBytes,
                    frame.constScanLine(y), rowBytes);
    return S_OK;
}

// The block comes from CoTaskMemAlloc, so the caller must release it with CoTaskMemFree. The
// output is null on every failure after the pointer check.
HRESULT CVideoMixingRenderer::GetCurrentImage(BYTE** dib)
{
    if (!dib)
        return E_POINTER;
    *dib = nullptr;
    std::vector<BYTE> packed;
    const HRESULT hr = PackedImage(packed);
    if (FAILED(hr))
        return hr;
    *dib = static_cast<BYTE*>(CoTaskMemAlloc(packed.size()));
    if (!*dib)
        return E_OUTOFMEMORY;
    std::memcpy(*dib, packed.data(), packed.size());
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetBorderColor(COLORREF colour)
{
    std::scoped_lock lock(stateLock_);
    borderColour_ = colour;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetBorderColor(COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *colour = borderColour_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetColorKey(COLORREF colour)
{
    std::scoped_lock lock(stateLock_);
    colourKey_ = colour;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetColorKey(COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *colour = colourKey_;
    return S_OK;
}

// ---- IVMRMixerControl -------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::SetAlpha(DWORD stream, float alpha)
{
    std::scoped_lock lock(stateLock_);
    // The stream number is checked against the configured count, not the size of mix_. Opacity
    // runs from 0 to 1, both included.
    if (stream >= streams_ || alpha < 0 || alpha > 1)
        return E_INVALIDARG;
    mix_[stream].alpha = alpha;
    // Composes again from the stored pictures, so the change is visible even while paused, with no
    // new sample.
    PresentLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetAlpha(DWORD stream, float* alpha)
{
    if (!alpha)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    if (stream >= streams_)
        return E_INVALIDARG;
    *alpha = mix_[stream].alpha;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetZOrder(DWORD stream, DWORD z)
{
    std::scoped_lock lock(stateLock_);
    if (stream >= streams_)
        return E_INVALIDARG;
    // Values need not be unique. The sort in ComposeLocked is stable, so of two streams with equal
    // z the one with the higher number is drawn later and ends up on top.
    mix_[stream].z = z;
    PresentLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetZOrder(DWORD stream, DWORD* z)
{
    if (!z)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    if (stream >= streams_)
        return E_INVALIDARG;
    *z = mix_[stream].z;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect)
{
    if (!rect)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    if (stream >= streams_)
        return E_INVALIDARG;
    // The rectangle is copied without range checks; ComposeLocked scales it by the canvas size, so
    // parts outside 0 to 1 fall off the picture.
    mix_[stream].rect = *rect;
    PresentLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetOutputRect(DWORD stream, NORMALIZEDRECT* rect)
{
    if (!rect)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    if (stream >= streams_)
        return E_INVALIDARG;
    *rect = mix_[stream].rect;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetBackgroundClr(COLORREF colour)
{
    std::scoped_lock lock(stateLock_);
    background_ = colour;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetBackgroundClr(COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *colour = background_;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetMixingPrefs(DWORD prefs)
{
    std::scoped_lock lock(stateLock_);
    mixingPrefs_ = prefs;
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetMixingPrefs(DWORD* prefs)
{
    if (!prefs)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *prefs = mixingPrefs_;
    return S_OK;
}

// ---- IVMRMixerBitmap ---------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::SetAlphaBitmap(const VMRALPHABITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    // Disabling is handled before the other checks, so a caller can set just this flag and leave
    // the rest of the structure unfilled.
    if (bitmap->dwFlags & VMRBITMAP_DISABLE) {
        std::scoped_lock lock(stateLock_);
        overlaySet_ = false;
        overlayPixels_ = QImage();
        ApplyOverlayLocked();
        return S_OK;
    }
    if (!(bitmap->dwFlags & VMRBITMAP_HDC) || !bitmap->hdc)
        return E_INVALIDARG;  // surfaces are not supported
    if (bitmap->fAlpha < 0 || bitmap->fAlpha > 1)
        return E_INVALIDARG;
    // The pixels are copied now: the caller keeps and reuses its DC.
    QImage pixels = dsl::PixelsOfDeviceContext(bitmap->hdc, bitmap->rSrc);
    if (pixels.isNull())
        return E_INVALIDARG;
    // The lock is taken only after the pixels have been read and checked, so a rejected bitmap
    // leaves the current overlay in place.
    std::scoped_lock lock(stateLock_);
    overlaySet_ = true;
    overlayParams_ = *bitmap;
    // The device context belongs to the caller and may be gone later, so its handle is not kept or
    // returned by GetAlphaBitmapParameters.
    overlayParams_.hdc = nullptr;
    overlayPixels_ = pixels.convertToFormat(QImage::Format_RGB32);
    ApplyOverlayLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::UpdateAlphaBitmapParameters(const VMRALPHABITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    // There must be a bitmap already, since this call changes its placement, opacity and key but
    // not its pixels.
    if (!overlaySet_)
        return E_FAIL;
    overlayParams_.rDest = bitmap->rDest;
    overlayParams_.fAlpha = bitmap->fAlpha;
    overlayParams_.clrSrcKey = bitmap->clrSrcKey;
    // Takes just the key-colour bit from the new flags and keeps the others, which describe how
    // the bitmap was supplied.
    overlayParams_.dwFlags = (overlayParams_.dwFlags & ~VMRBITMAP_SRCCOLORKEY) | (bitmap->dwFlags & VMRBITMAP_SRCCOLORKEY);
    ApplyOverlayLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetAlphaBitmapParameters(VMRALPHABITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *bitmap = overlaySet_ ? overlayParams_ : VMRALPHABITMAP{};
    // With no bitmap set, the caller gets an otherwise zeroed structure marked as disabled.
    if (!overlaySet_)
        bitmap->dwFlags = VMRBITMAP_DISABLE;
    return S_OK;
}

// ---- IBasicVideo ---------------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::get_AvgTimePerFrame(REFTIME* time)
{
    if (!time)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    // The frame time is in 100 ns units and is returned in seconds: 400,000 becomes 0.04. A type
    // that gives no frame time yields 0.
    if (!layout_)
        return VFW_E_NOT_CONNECTED;
    *time = static_cast<double>(frameTime_) / static_cast<double>(dshow::kUnitsPerSecond);
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetVideoSize(LONG* width, LONG* height)
{
    // Here both pointers are required, although GetNativeVideoSize itself accepts null ones.
    if (!width || !height)
        return E_POINTER;
    return GetNativeVideoSize(width, height, nullptr, nullptr);
}

HRESULT CVideoMixingRenderer::SetSourcePosition(LONG left, LONG top, LONG width, LONG height)
{
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    // Turns position and size into edges: left 10 and width 100 give right 110. Zero sizes are
    // refused above because an empty rectangle would silently mean the default.
    const RECT r{left, top, left + width, top + height};
    return SetVideoPosition(&r, nullptr);
}

HRESULT CVideoMixingRenderer::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    RECT r;
    // An unset source comes back as the full picture, so the caller sees real numbers rather than
    // the empty marker.
    GetVideoPosition(&r, nullptr);
    *left = r.left;
    *top = r.top;
    *width = r.Width();
    *height = r.Height();
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetDefaultSourcePosition()
{
    // The empty rectangle is the default marker; passing null instead would leave the source
    // unchanged.
    const RECT none{};
    return SetVideoPosition(&none, nullptr);
}

HRESULT CVideoMixingRenderer::IsUsingDefaultSource()
{
    std::scoped_lock lock(stateLock_);
    // S_FALSE is a success code, so callers must compare with S_OK instead of testing with
    // SUCCEEDED.
    return IsEmpty(source_) ? S_OK : S_FALSE;
}

HRESULT CVideoMixingRenderer::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height)
{
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    const RECT r{left, top, left + width, top + height};
    return SetVideoPosition(nullptr, &r);
}

HRESULT CVideoMixingRenderer::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    // An unset destination is reported as the whole video window, the same choice
    // ApplyGeometryLocked makes in windowed mode. The coordinates are relative to that window.
    const RECT r = IsEmpty(destination_) ? RECT{0, 0, windowRect_.Width(), windowRect_.Height()} : destination_;
    *left = r.left;
    *top = r.top;
    *width = r.Width();
    *height = r.Height();
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetDefaultDestinationPosition()
{
    const RECT none{};
    return SetVideoPosition(nullptr, &none);
}

HRESULT CVideoMixingRenderer::IsUsingDefaultDestination()
{
    std::scoped_lock lock(stateLock_);
    return IsEmpty(destination_) ? S_OK : S_FALSE;
}

// Meant to be called twice: with a null image it reports the size needed, then with a buffer it
// copies the DIB. The picture may change between the calls, so the size is checked again.
HRESULT CVideoMixingRenderer::GetCurrentImage(LONG* bufferSize, void* image)
{
    if (!bufferSize)
        return E_POINTER;
    std::vector<BYTE> packed;
    const HRESULT hr = PackedImage(packed);
    if (FAILED(hr))
        return hr;
    if (!image) {
        *bufferSize = static_cast<LONG>(packed.size());
        return S_OK;
    }
    // On a buffer that is too small nothing is copied and the size is left as the caller set it.
    if (*bufferSize < static_cast<LONG>(packed.size()))
        return E_OUTOFMEMORY;
    std::memcpy(image, packed.data(), packed.size());
    *bufferSize = static_cast<LONG>(packed.size());
    return S_OK;
}

// ---- IVideoWindow --------------------------------------------------------------------------------

HRESULT CVideoMixingRenderer::put_Caption(BSTR caption)
{
    std::scoped_lock lock(stateLock_);
    caption_ = dshow::Utf16(caption);
    return S_OK;
}

HRESULT CVideoMixingRenderer::get_Caption(BSTR* caption)
{
    if (!caption)
        return E_POINTER;
    // The string is a fresh allocation that the caller must release with SysFreeString. Passing
    // the length keeps any embedded null characters.
    std::scoped_lock lock(stateLock_);
    *caption = SysAllocStringLen(caption_.c_str(), static_cast<UINT>(caption_.size()));
    return S_OK;
}

// Defines a put and get pair for a property that is simply stored and read back under the lock.
// The setters do not touch the target.
#define PRAVIX_VMR_WINDOW_VALUE(Name, member)                 \
    HRESULT CVideoMixingRenderer::put_##Name(LONG value)      \
    {                                                         \
        std::scoped_lock lock(stateLock_);                    \
        member = value;                                       \
        return S_OK;                                          \
    }                                                         \
    HRESULT CVideoMixingRenderer::get_##Name(LONG* value)     \
    {                                                         \
        if (!value)                                           \
            return E_POINTER;                                 \
        std::scoped_lock lock(stateLock_);                    \
        *value = member;                                      \
        return S_OK;                                          \
    }
PRAVIX_VMR_WINDOW_VALUE(WindowStyle, style_)
PRAVIX_VMR_WINDOW_VALUE(WindowStyleEx, styleEx_)
PRAVIX_VMR_WINDOW_VALUE(AutoShow, autoShow_)
#undef PRAVIX_VMR_WINDOW_VALUE

HRESULT CVideoMixingRenderer::put_WindowState(LONG state)
{
    // Any state other than hidden counts as shown, so minimised or maximised are not told apart.
    return put_Visible(state == SW_HIDE_STATE ? OAFALSE : OATRUE);
}

HRESULT CVideoMixingRenderer::get_WindowState(LONG* state)
{
    if (!state)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    // Reports one of two values: after a state of 3 is set, 5 is read back.
    constexpr LONG kShown = 5;
    *state = visible_ ? kShown : SW_HIDE_STATE;
    return S_OK;
}

HRESULT CVideoMixingRenderer::put_Visible(LONG visible)
{
    std::scoped_lock lock(stateLock_);
    // Automation booleans use -1 for true, so anything other than OAFALSE is taken as visible.
    visible_ = visible != OAFALSE;
    if (target_) {
        // Hiding presents a null image but keeps current_, so showing the window again brings the
        // picture back without waiting for a sample.
        if (visible_ && !current_.isNull())
            target_->Present(current_);
        else if (!visible_)
            target_->Present(QImage());
    }
    return S_OK;
}

HRESULT CVideoMixingRenderer::get_Visible(LONG* visible)
{
    if (!visible)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *visible = visible_ ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CVideoMixingRenderer::put_Left(LONG left)
{
    // Changes one value by reading the whole rectangle and setting it again. Width is kept, so the
    // window moves: left 100 and width 320 with a new left of 10 gives 10 to 330.
    LONG l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(left, t, w, h);
}

HRESULT CVideoMixingRenderer::get_Left(LONG* left)
{
    LONG t, w, h;
    // The caller's pointer is passed straight on, so a null one is caught by the check in
    // GetWindowPosition.
    return GetWindowPosition(left, &t, &w, &h);
}

HRESULT CVideoMixingRenderer::put_Width(LONG width)
{
    // Here the left edge stays and the right edge moves. A negative width is refused by
    // SetWindowPosition.
    LONG l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, t, width, h);
}

HRESULT CVideoMixingRenderer::get_Width(LONG* width)
{
    LONG l, t, h;
    return GetWindowPosition(&l, &t, width, &h);
}

HRESULT CVideoMixingRenderer::put_Top(LONG top)
{
    LONG l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, top, w, h);
}

HRESULT CVideoMixingRenderer::get_Top(LONG* top)
{
    LONG l, w, h;
    return GetWindowPosition(&l, top, &w, &h);
}

HRESULT CVideoMixingRenderer::put_Height(LONG height)
{
    LONG l, t, w, h;
    GetWindowPosition(&l, &t, &w, &h);
    return SetWindowPosition(l, t, w, height);
}

HRESULT CVideoMixingRenderer::get_Height(LONG* height)
{
    LONG l, t, w;
    return GetWindowPosition(&l, &t, &w, height);
}

HRESULT CVideoMixingRenderer::put_Owner(OAHWND owner)
{
    std::scoped_lock lock(stateLock_);
    // In windowless mode the clipping window is used instead, so an owner is refused there.
    if (Windowless())
        return VFW_E_WRONG_STATE;
    // Automation passes the handle as an integer; zero becomes a null window, which detaches the
    // renderer from its target.
    owner_ = reinterpret_cast<HWND>(owner);
    RetargetLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::get_Owner(OAHWND* owner)
{
    if (!owner)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *owner = reinterpret_cast<OAHWND>(owner_);
    return S_OK;
}

HRESULT CVideoMixingRenderer::put_MessageDrain(OAHWND drain)
{
    std::scoped_lock lock(stateLock_);
    drain_ = reinterpret_cast<HWND>(drain);
    return S_OK;
}

HRESULT CVideoMixingRenderer::get_MessageDrain(OAHWND* drain)
{
    if (!drain)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *drain = reinterpret_cast<OAHWND>(drain_);
    return S_OK;
}

HRESULT CVideoMixingRenderer::put_FullScreenMode(LONG fullScreen)
{
    // Full-screen mode is not offered: switching it off succeeds as there is nothing to do, and
    // switching it on is refused.
    return fullScreen == OAFALSE ? S_OK : E_NOTIMPL;
}

HRESULT CVideoMixingRenderer::get_FullScreenMode(LONG* fullScreen)
{
    if (!fullScreen)
        return E_POINTER;
    *fullScreen = OAFALSE;
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetWindowForeground(LONG)
{
    return S_OK;
}

HRESULT CVideoMixingRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    // Zero sizes are allowed, unlike in the source and destination setters, because here an empty
    // rectangle has no special meaning.
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    std::scoped_lock lock(stateLock_);
    // The position is in the owner's coordinates. Applying the geometry afterwards moves the
    // picture, since the destination is placed relative to this rectangle.
    windowRect_ = RECT{left, top, left + width, top + height};
    ApplyGeometryLocked();
    return S_OK;
}

HRESULT CVideoMixingRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    // All four pointers are required, so the single-value getters pass local variables for the
    // values they do not need.
    if (!left || !top || !width || !height)
        return E_POINTER;
    std::scoped_lock lock(stateLock_);
    *left = windowRect_.left;
    *top = windowRect_.top;
    *width = windowRect_.Width();
    *height = windowRect_.Height();
    return S_OK;
}
