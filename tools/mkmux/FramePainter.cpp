/*
 * Paints the pictures of a looped video in two stages. The constructor draws whatever stays the
 * same (gradient, stripes, title, caption) once into a background image, and Paint copies that
 * image and adds the ball, the bar and the counter. Paint hands out a reference to one reused
 * image, so a picture must be consumed before the next call, and one painter cannot serve two
 * threads at once.
 */
#include "tools/mkmux/FramePainter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace muxgen {

namespace {

constexpr int kFramesPerSecond = 25;
constexpr int kSecondsPerTurn = 4;
constexpr int kTitlePixelSize = 84;
constexpr int kSmallPixelSize = 22;
constexpr int kBallRadius = 26;
constexpr int kOrbitX = 250;
constexpr int kOrbitY = 150;
constexpr int kSafeMargin = 48;  // stay inside the title-safe area
constexpr int kBarHeight = 10;

}  // namespace

// turns_ is computed from frames_, which must therefore stay declared before it. The division
// rounds to the nearest turn of 100 frames: 250 frames give (250 + 50) / 100 = 3 turns.
FramePainter::FramePainter(const QString& serviceName, std::uint32_t rgb, int framesPerLoop)
    : background_(kPictureWidth, kPictureHeight, QImage::Format_RGB32),
      name_(serviceName),
      frames_(std::max(1, framesPerLoop)),
      // Whole turns per loop, about one every few seconds.
      turns_(std::max(1, (frames_ + kFramesPerSecond * kSecondsPerTurn / 2) / (kFramesPerSecond * kSecondsPerTurn)))
{
    const QColor base = QColor::fromRgb(static_cast<QRgb>(rgb));
    QPainter p(&background_);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kPictureHeight);
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base.darker(220));
    p.fillRect(background_.rect(), g);
    // A few diagonal stripes so the picture is not flat.
    p.setPen(QPen(base.lighter(115), 6));
    // Starts left of the picture because the lines lean right; otherwise the upper left corner
    // would have no stripes.
    for (int x = -kPictureHeight; x < kPictureWidth; x += 60)
        p.drawLine(x, kPictureHeight, x + kPictureHeight, 0);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(kTitlePixelSize);
    title.setBold(true);
    // Long names shrink to fit the safe area.
    const QFontMetrics fm(title);
    const int width = fm.horizontalAdvance(name_);
    // The room is 720 - 96 = 624 pixels, so a name measuring 1248 is set at 84 * 624 / 1248 = 42
    // pixels.
    if (width > kPictureWidth - 2 * kSafeMargin)
        title.setPixelSize(kTitlePixelSize * (kPictureWidth - 2 * kSafeMargin) / width);
    QPainterPath path;
    const QFontMetrics fit(title);
    // The position is that of the baseline, so a third of the ascent is added to centre the
    // letters roughly by eye.
    path.addText((kPictureWidth - fit.horizontalAdvance(name_)) / 2.0, kPictureHeight / 2.0 + fit.ascent() / 3.0, title, name_);
    p.setPen(QPen(QColor(0, 0, 0, 160), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The outline goes first, and the fill then covers its inner half, leaving a rim of about 4
    // pixels.
    p.drawPath(path);
    p.fillPath(path, Qt::white);

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(kSmallPixelSize);
    p.setFont(small);
    p.setPen(Qt::white);
    p.drawText(QRect(kSafeMargin, kSafeMargin, kPictureWidth - 2 * kSafeMargin, kSmallPixelSize * 2),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Pravix Demo"));
    p.end();
    // A deep copy gives frame_ its own pixels in the same layout, which the memcpy in Paint relies
    // on.
    frame_ = background_.copy();
}

const QImage& FramePainter::Paint(int index)
{
    std::memcpy(frame_.bits(), background_.constBits(), static_cast<std::size_t>(background_.sizeInBytes()));
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing);
    // Stays below 1: the last of 250 frames has 249 / 250, and frame 0 continues from there
    // without a repeated position.
    const double phase = static_cast<double>(index % frames_) / frames_;
    const double angle = 2 * std::numbers::pi * turns_ * phase;
    // The ball's lowest edge is at 288 + 150 + 26 = 464, above the counter, whose box begins at
    // 474.
    const QPointF centre(kPictureWidth / 2.0 + kOrbitX * std::cos(angle), kPictureHeight / 2.0 + kOrbitY * std::sin(angle));
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(QColor(255, 220, 40));
    p.drawEllipse(centre, kBallRadius, kBallRadius);

    const int barWidth = kPictureWidth - 2 * kSafeMargin;
    const int barTop = kPictureHeight - kSafeMargin - kBarHeight;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRect(kSafeMargin, barTop, barWidth, kBarHeight);
    p.setBrush(Qt::white);
    p.drawRect(kSafeMargin, barTop, static_cast<int>(barWidth * phase), kBarHeight);

    QFont small(QStringLiteral("DejaVu Sans Mono"));
    small.setPixelSize(kSmallPixelSize);
    p.setFont(small);
    p.setPen(Qt::white);
    p.drawText(QRect(kSafeMargin, barTop - kSmallPixelSize * 2, barWidth, kSmallPixelSize * 2),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 / %2").arg(index % frames_).arg(frames_));
    p.end();
    return frame_;
}

}  // namespace muxgen
