// The frame mailbox of a video window and its painting.
#include "platform/ui/VideoOutput.h"

#include "platform/ui/WindowSystem_p.h"

#include <QCoreApplication>
#include <QPainter>

using namespace platform::ui::detail;

namespace platform::ui {

namespace {

// Holds the newest frame for a window and draws it on the UI thread. Renderer threads call
// PresentFrame, which swaps the frame in under lock_ and asks ScheduleRepaint for an update; the
// window's paint then comes through PaintVideo to Paint. The setters request a repaint the same
// way, so shape, placement and overlay show at the next paint. VideoOutputForWindow creates the
// output and keeps it in the window's record under the registry lock, and VideoWindowGone detaches
// it, after which new frames are ignored.
constexpr QRgb kColorMask = 0x00FFFFFFu;

bool CanHostVideo(WindowKind kind)
{
    return kind == WindowKind::Plain || kind == WindowKind::Dialog || kind == WindowKind::Static;
}

}  // namespace

VideoOutput::VideoOutput(HWND window) : window_(window) {}

void VideoOutput::PresentFrame(QImage frame)
{
    if (!alive_ || frame.isNull())
        return;
    {
        std::scoped_lock lock(lock_);
        // Copies of a QImage share a cache key, so this recognises the dropped picture when it is
        // handed in again; it then counts as neither presented nor dropped.
        if (staleFrameKey_ != 0 && frame.cacheKey() == staleFrameKey_)
            return;
        staleFrameKey_ = 0;
        ++statistics_.presented;
        // framePainted_ is also true while no frame is held, so the first frame and one after a
        // clear count no drop.
        if (!framePainted_)
            ++statistics_.dropped;
        frame_ = std::move(frame);
        framePainted_ = false;
    }
    ScheduleRepaint();
}

void VideoOutput::DropFrameUntilNew()
{
    {
        std::scoped_lock lock(lock_);
        // With no frame held the earlier key stays, so a second call in a row still blocks the
        // same picture.
        if (!frame_.isNull())
            staleFrameKey_ = frame_.cacheKey();
        frame_ = QImage();
        framePainted_ = true;
    }
    ScheduleRepaint();
}

void VideoOutput::ClearFrame()
{
    {
        std::scoped_lock lock(lock_);
        frame_ = QImage();
        framePainted_ = true;
    }
    ScheduleRepaint();
}

void VideoOutput::SetSourceRect(QRect source)
{
    {
        std::scoped_lock lock(lock_);
        source_ = source;
    }
    ScheduleRepaint();
}

void VideoOutput::SetDestinationRect(QRect destination)
{
    {
        std::scoped_lock lock(lock_);
        destination_ = destination;
    }
    ScheduleRepaint();
}

void VideoOutput::SetLetterbox(bool letterbox)
{
    {
        std::scoped_lock lock(lock_);
        letterbox_ = letterbox;
    }
    ScheduleRepaint();
}

void VideoOutput::SetPictureAspect(QSize aspect)
{
    {
        std::scoped_lock lock(lock_);
        if (aspect_ == aspect)
            return;
        aspect_ = aspect;
    }
    ScheduleRepaint();
}

void VideoOutput::SetOverlay(QImage bitmap, std::optional<QRgb> colorKey, QRectF destNormalized, float alpha)
{
    QImage keyed = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (colorKey) {
        // Alpha is left out of the comparison: key 0xFFFF00FF also matches pixel 0x80FF00FF.
        // Keying comes before premultiplying, which changes the colour values.
        const QRgb key = *colorKey & kColorMask;
        for (int y = 0; y < keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x)
                if ((line[x] & kColorMask) == key)
                    line[x] = 0;
        }
    }
    {
        std::scoped_lock lock(lock_);
        overlay_ = keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        overlayRect_ = destNormalized;
        overlayAlpha_ = std::clamp(alpha, 0.0f, 1.0f);
    }
    ScheduleRepaint();
}

void VideoOutput::ClearOverlay()
{
    {
        std::scoped_lock lock(lock_);
        overlay_ = QImage();
    }
    ScheduleRepaint();
}

void VideoOutput::Repaint()
{
    ScheduleRepaint();
}

QImage VideoOutput::CurrentFrame() const
{
    std::scoped_lock lock(lock_);
    return frame_;
}

QSize VideoOutput::NativeSize() const
{
    std::scoped_lock lock(lock_);
    return frame_.size();
}

bool VideoOutput::WindowAlive() const
{
    return alive_;
}

VideoOutput::Statistics VideoOutput::GetStatistics() const
{
    std::scoped_lock lock(lock_);
    return statistics_;
}

QRect VideoOutput::PictureRect(QSize clientSize) const
{
    std::scoped_lock lock(lock_);
    return PictureRectLocked(clientSize);
}

// The caller must hold lock_, which is not recursive; Paint and PictureRect both do.
QRect VideoOutput::PictureRectLocked(QSize clientSize) const
{
    const QRect area = destination_.isEmpty() ? QRect(QPoint(0, 0), clientSize) : destination_;
    if (!letterbox_ || frame_.isNull())
        return area;
    const QSize shown = source_.isEmpty() ? frame_.size() : source_.size();
    if (shown.isEmpty())
        return area;
    QSizeF picture(shown);
    // A 720x576 frame with aspect 4:3 gives a 4 by 3 shape, so a 1920x1080 area holds 1440x1080 at
    // left 240. With a source 360 wide and full height the shape is 2 by 3: 720x1080 at left 600.
    if (!aspect_.isEmpty()) {
        // The part of the frame shown keeps its share of the picture's shape.
        picture = QSizeF(static_cast<double>(aspect_.width()) * shown.width() / frame_.width(),
                         static_cast<double>(aspect_.height()) * shown.height() / frame_.height());
    }
    const QSize fitted = picture.scaled(QSizeF(area.size()), Qt::KeepAspectRatio).toSize();
    return QRect(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

void VideoOutput::Paint(QPainter& painter, QSize clientSize)
{
    std::scoped_lock lock(lock_);
    if (frame_.isNull())
        return;
    const QRect target = PictureRectLocked(clientSize);
    QRegion around(QRect(QPoint(0, 0), clientSize));
    around -= target;
    for (const QRect& r : around)
        painter.fillRect(r, Qt::black);
    const QRect source = source_.isEmpty() ? frame_.rect() : source_.intersected(frame_.rect());
    painter.drawImage(target, frame_, source);
    if (!overlay_.isNull()) {
        // The overlay is placed relative to the picture, not the client area: left 0.5 on a target
        // 1440 wide that starts at 240 lands at 960.
        const QRectF placed(target.left() + overlayRect_.left() * target.width(), target.top() + overlayRect_.top() * target.height(),
                            overlayRect_.width() * target.width(), overlayRect_.height() * target.height());
        painter.save();
        painter.setOpacity(overlayAlpha_);
        painter.drawImage(placed, overlay_);
        painter.restore();
    }
    if (!framePainted_) {
        framePainted_ = true;
        ++statistics_.painted;
    }
}

void VideoOutput::Detach()
{
    alive_ = false;
}

void VideoOutput::ScheduleRepaint()
{
    if (!alive_ || !HaveApplication())
        return;
    // One repaint request at a time: frames that arrive meanwhile replace each other.
    if (repaintPending_.exchange(true))
        return;
    const HWND window = window_;
    // The queued call holds only a weak reference, so it does not keep alive an output whose
    // owners let go before it runs.
    std::weak_ptr<VideoOutput> weak;
    if (RecordPtr record = Registry::Get().Find(window)) {
        std::scoped_lock lock(Registry::Get().Lock());
        weak = record->video;
    }
    UiQueue::Get().Call([weak, window] {
        std::shared_ptr<VideoOutput> keep = weak.lock();
        if (!keep)
            return;
        // Cleared before the update, so a frame that arrives from here on queues a request of its
        // own.
        keep->repaintPending_ = false;
        if (RecordPtr record = RecordOf(window); record && record->widget)
            record->widget->update();
    });
}

std::shared_ptr<VideoOutput> VideoOutputForWindow(HWND window)
{
    RecordPtr record = Registry::Get().Find(window);
    if (!record || !CanHostVideo(record->kind))
        return nullptr;
    // Check and creation share one lock, so two threads asking at once get the same output.
    std::scoped_lock lock(Registry::Get().Lock());
    if (!record->video)
        record->video = std::make_shared<VideoOutput>(window);
    return record->video;
}

}  // namespace platform::ui

namespace platform::ui::detail {

void PaintVideo(WindowRecord& record, QPainter& painter, QSize clientSize)
{
    std::shared_ptr<VideoOutput> video;
    {
        // The pointer is copied and the registry lock released before Paint takes lock_, so
        // drawing does not hold up the registry.
        std::scoped_lock lock(Registry::Get().Lock());
        video = record.video;
    }
    if (video)
        video->Paint(painter, clientSize);
}

void VideoWindowGone(WindowRecord& record)
{
    std::shared_ptr<VideoOutput> video;
    {
        std::scoped_lock lock(Registry::Get().Lock());
        video = record.video;
    }
    if (video)
        video->Detach();
}

}  // namespace platform::ui::detail
