// Video in a window: the renderers of the graph layer hand frames to a window's VideoOutput from
// their own threads; the UI thread paints the newest one into the window's client area.
//
// The output is a mailbox: PresentFrame replaces any frame not yet painted, so a slow or blocked
// UI thread drops frames instead of queueing them. The frame is drawn into the destination
// rectangle (the whole client area unless set), from the source rectangle (the whole frame
// unless set), stretched or, with letterboxing, fitted with its aspect kept (the picture
// aspect when one is set); the rest of the
// client area is black while a frame is shown. An overlay bitmap can be mixed on top of the
// picture: pixels of its colour key are transparent, the rest blended with `alpha`, placed by a
// rectangle normalised to the picture (0..1 on both axes).
//
// Every method is thread-safe. The output may outlive its window: then it accepts calls and
// does nothing, and WindowAlive() is false.
#pragma once

#include "platform/core/WinTypes.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QPainter;

namespace platform::ui {

class VideoOutput {
public:
    explicit VideoOutput(HWND window);

    void PresentFrame(QImage frame);
    // Drops the frame; the window shows its own painting again.
    void ClearFrame();
    // Drops the frame for good: the picture it shows is stale (its stream has ended). Until a
    // picture other than it arrives, handing the same picture in again (a renderer that is
    // shown again or re-pointed at the window presents the last frame it kept) shows nothing.
    void DropFrameUntilNew();
    // An empty rectangle means the whole frame / the whole client area.
    void SetSourceRect(QRect source);
    void SetDestinationRect(QRect destination);
    void SetLetterbox(bool letterbox);
    // The shape the picture is shown in when letterboxed (a 4:3 or 16:9 picture whose pixels
    // are not square); an empty size: the frame's own shape.
    void SetPictureAspect(QSize aspect);
    void SetOverlay(QImage bitmap, std::optional<QRgb> colorKey, QRectF destNormalized, float alpha);
    void ClearOverlay();
    // Asks the UI thread to paint again.
    void Repaint();

    QImage CurrentFrame() const;
    // The size of the newest frame (empty before the first one).
    QSize NativeSize() const;
    bool WindowAlive() const;
    HWND Window() const { return window_; }
    // Where the picture lands in client coordinates for a client area of `clientSize`.
    QRect PictureRect(QSize clientSize) const;

    struct Statistics {
        std::uint64_t presented = 0;  // frames handed in
        std::uint64_t painted = 0;    // frames drawn at least once
        std::uint64_t dropped = 0;    // frames replaced before they were drawn
    };
    Statistics GetStatistics() const;

    // UI thread: draws into the window's client area (called from its paint).
    void Paint(QPainter& painter, QSize clientSize);
    // UI thread: the window is gone.
    void Detach();

private:
    void ScheduleRepaint();
    QRect PictureRectLocked(QSize clientSize) const;

    const HWND window_;
    mutable std::mutex lock_;
    QImage frame_;
    bool framePainted_ = true;
    qint64 staleFrameKey_ = 0;  // QImage::cacheKey of the picture DropFrameUntilNew took off
    QRect source_;
    QRect destination_;
    bool letterbox_ = false;
    QSize aspect_;
    QImage overlay_;  // premultiplied, colour key already transparent
    QRectF overlayRect_;
    float overlayAlpha_ = 1.0f;
    Statistics statistics_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> repaintPending_{false};
};

// The output that draws into the client area of `window`, created on first use; the same
// object for every later call. Null when no such window exists, or for Qt-native controls
// (edits, lists...), which cannot host video. Any thread.
std::shared_ptr<VideoOutput> VideoOutputForWindow(HWND window);

}  // namespace platform::ui
