// Where a video renderer draws: the video output of a window of the window layer. The
// renderers speak to this narrow interface; VideoTargetForWindow makes one for a window
// when the window layer is part of the build (null otherwise, and for a window that does
// not exist: the renderer then keeps its pictures for snapshots only).
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/ui/Gdi.h"

#include <QImage>

#include <memory>
#include <optional>

namespace platform::dshow {

// A rectangle in fractions of the video area, 0..1.
struct NormalizedRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

class VideoTarget {
public:
    virtual ~VideoTarget() = default;
    // Shows `frame` (the newest wins when the window is slower); a null frame takes the picture
    // off the window. Any thread.
    virtual void Present(const QImage& frame) = 0;
    // The part of the picture to show (empty: all) and where in the window (empty: all).
    virtual void SetSourceRect(const RECT& source) = 0;
    virtual void SetDestinationRect(const RECT& destination) = 0;
    virtual void SetLetterbox(bool letterbox) = 0;
    // The picture's shape (x:y) for letterboxing.
    virtual void SetPictureAspect(LONG x, LONG y) = 0;
    virtual void SetOverlay(const QImage& bitmap, std::optional<COLORREF> colourKey, const NormalizedRect& where, float alpha) = 0;
    virtual void ClearOverlay() = 0;
    virtual void Repaint() = 0;
    virtual bool WindowAlive() = 0;
};

std::unique_ptr<VideoTarget> VideoTargetForWindow(HWND window);
// A copy of the pixels of the bitmap selected into `dc` inside `source` (all of it for an
// empty rectangle); a null image without the window layer or for a bad DC.
QImage PixelsOfDeviceContext(HDC dc, const RECT& source);

}  // namespace platform::dshow
