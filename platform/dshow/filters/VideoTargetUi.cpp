// The renderers' drawing target in a window of the window layer: a thin adapter over the
// window's VideoOutput mailbox.
#include "platform/dshow/filters/VideoTarget.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/VideoOutput.h"

namespace platform::dshow {

namespace {

// Turns an exclusive-edge RECT into the QRect the output takes. An empty or inverted rectangle
// gives a null QRect, which keeps the interface's rule that an empty rectangle means all.
QRect ToQRect(const RECT& r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return {};
    // Right and bottom lie just outside a RECT, so plain differences are the size: {10, 20, 110,
    // 80} becomes 100 by 60 at (10, 20).
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QRgb ToQRgb(COLORREF c)
{
    // COLORREF has red in its lowest byte and QRgb has blue there, so the channels must be moved
    // one by one: pure red 0x000000FF becomes 0xFFFF0000, opaque.
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

class WindowVideoTarget final : public VideoTarget {
public:
    explicit WindowVideoTarget(std::shared_ptr<ui::VideoOutput> output) : output_(std::move(output)) {}

    void Present(const QImage& frame) override
    {
        if (frame.isNull())
            output_->ClearFrame();
        else
            output_->PresentFrame(frame);
    }
    void SetSourceRect(const RECT& source) override { output_->SetSourceRect(ToQRect(source)); }
    void SetDestinationRect(const RECT& destination) override { output_->SetDestinationRect(ToQRect(destination)); }
    void SetLetterbox(bool letterbox) override { output_->SetLetterbox(letterbox); }
    void SetPictureAspect(LONG x, LONG y) override { output_->SetPictureAspect(QSize(x, y)); }
    void SetOverlay(const QImage& bitmap, std::optional<COLORREF> colourKey, const NormalizedRect& where,
                    float alpha) override
    {
        // The key stays empty when the caller gives none, so a black key (value 0) remains
        // distinct from no key at all.
        std::optional<QRgb> key;
        if (colourKey)
            key = ToQRgb(*colourKey);
        // Edges become position and size: left 0.25 and right 0.75 give a width of 0.5.
        output_->SetOverlay(bitmap, key, QRectF(where.left, where.top, where.right - where.left, where.bottom - where.top),
                            alpha);
    }
    void ClearOverlay() override { output_->ClearOverlay(); }
    void Repaint() override { output_->Repaint(); }
    bool WindowAlive() override { return output_->WindowAlive(); }

private:
    std::shared_ptr<ui::VideoOutput> output_;
};

}  // namespace

std::unique_ptr<VideoTarget> VideoTargetForWindow(HWND window)
{
    auto output = ui::VideoOutputForWindow(window);
    if (!output)
        return nullptr;
    // The target shares ownership of the output, so the object stays valid for as long as the
    // renderer keeps the target.
    return std::make_unique<WindowVideoTarget>(std::move(output));
}

QImage PixelsOfDeviceContext(HDC dc, const RECT& source)
{
    if (!dc)
        return {};
    return ui::ImageFromDC(dc, source);
}

}  // namespace platform::dshow
