/*
 * Paints the panel's grounds and controls with whatever QPainter the caller passes, and offers the
 * ground colours separately so that a sprite can be laid on a matching background. A ground goes
 * down first with FillBar or FillColumn; the shapes are drawn over it, because their rounded
 * corners leave some of it visible. The shape helpers save and restore the painter, so the pens,
 * brushes and antialiasing they set do not reach the caller. AvoidPureBlack works on finished
 * pixels and therefore belongs after the painting.
 */
#include "tools/mkskin/SkinArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace skinart {

namespace {

// Blends channel by channel: t = 0 gives a and t = 1 gives b. Alpha is not blended; the result is
// opaque.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)), int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

// The height of a bar profile the gradient spans.
constexpr double kBarSpan = 98.0;
constexpr int kColumnWidth = 100;

}  // namespace

QImage NewImage(int width, int height, const QColor& fill)
{
    // AvoidPureBlack reads the pixels as 32-bit values, which this format guarantees.
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so it needs a colour before partial painting
    // starts.
    image.fill(fill);
    return image;
}

QColor BarColour(int up)
{
    // The exponent lifts the middle of the gradient. For up = 49 the ratio 0.5 becomes about
    // 0.574, so red is 34 + 42 * 0.574 = 58 instead of 55. Heights below 0 or above 98 take the
    // end colours.
    return Mix(kPanelDark, kPanelLight, std::pow(std::clamp(up / kBarSpan, 0.0, 1.0), 0.8));
}

// The colour depends on the distance to bottomEdge, not on top or bottom. A caller can therefore
// paint a slice of the bar anywhere in a sheet and still get the shades of its real position, by
// passing a bottomEdge that lies below the painted rows.
void FillBar(QPainter& p, int left, int right, int top, int bottom, int bottomEdge)
{
    for (int y = top; y < bottom; ++y)
        p.fillRect(QRect(left, y, right - left, 1), BarColour(bottomEdge - y));
}

// Columns 98 and 99 form the dark right edge and column 0 the light left one. Between them the
// blend divides by 99, so x = 50 gives red 56 - 18 * 0.505 = 47.
QColor ColumnColour(int x)
{
    if (x <= 0)
        return kEdgeLight;
    if (x >= kColumnWidth - 2)
        return kEdgeDark;
    return Mix(kColumnLeft, kColumnRight, double(x) / (kColumnWidth - 1));
}

// Here x is both the place in the image and the index into the column's shading, so this suits
// images whose column starts at 0. Sprites lying elsewhere have to call ColumnColour with the
// column's own x.
void FillColumn(QPainter& p, int left, int right, int top, int bottom)
{
    for (int x = left; x < right; ++x)
        p.fillRect(QRect(x, top, 1, bottom - top), ColumnColour(x));
}

void DrawKey(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, kKeyTop);
    face.setColorAt(1, kKeyBottom);
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(face);
    // A one-pixel pen is centred on the outline, so the inset of half a pixel puts the rim on
    // whole pixels inside r.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    // The highlight covers the second pixel row and starts 6 pixels in, where the corner radius
    // ends.
    p.drawLine(QPointF(r.left() + 6, r.top() + 1.5), QPointF(r.right() - 6, r.top() + 1.5));
    p.restore();
}

void DrawKeyHover(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, QColor(52, 66, 94));
    face.setColorAt(1, QColor(22, 28, 42));
    p.setPen(QPen(QColor(40, 214, 104), 1.5));
    p.setBrush(face);
    // The inset is half the 1.5-pixel pen width, which keeps the outer side of the rim on the edge
    // of r.
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    p.setPen(QPen(QColor(120, 255, 170, 90), 1));
    p.drawLine(QPointF(r.left() + 6, r.top() + 2.5), QPointF(r.right() - 6, r.top() + 2.5));
    p.restore();
}

void DrawKeyActive(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, QColor(46, 44, 58));
    face.setColorAt(1, QColor(20, 18, 26));
    p.setPen(QPen(QColor(232, 52, 84), 1.5));
    p.setBrush(face);
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    // A lamp in the top-right corner.
    QRadialGradient lamp(QPointF(r.right() - 7, r.top() + 7), 4);
    lamp.setColorAt(0, QColor(255, 200, 200));
    lamp.setColorAt(0.5, QColor(255, 60, 80));
    lamp.setColorAt(1, QColor(120, 20, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    // The ellipse has radius 2.6 while the gradient runs to 4, so the lamp's rim stops at 0.65 of
    // the gradient and stays redder than the last colour stop.
    p.drawEllipse(QPointF(r.right() - 7, r.top() + 7), 2.6, 2.6);
    p.restore();
}

void DrawCircle(QPainter& p, int x, int y, bool lit)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(x + 14, y + 14);
    QLinearGradient ring(QPointF(x, y), QPointF(x, y + 28));
    ring.setColorAt(0, QColor(170, 178, 194));
    ring.setColorAt(1, QColor(58, 64, 78));
    p.setPen(QPen(kEdgeDark, 1));
    p.setBrush(ring);
    // With half the pen the ring reaches 13.7 pixels from the centre, just inside the 28-pixel
    // square. The disc of radius 10.6 drawn later leaves a ring 2.6 pixels wide; only the disc
    // changes with lit.
    p.drawEllipse(c, 13.2, 13.2);
    QLinearGradient disc(QPointF(x, y + 4), QPointF(x, y + 24));
    disc.setColorAt(0, lit ? QColor(54, 62, 82) : QColor(40, 45, 57));
    disc.setColorAt(1, lit ? QColor(28, 32, 44) : QColor(20, 23, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, 10.6, 10.6);
    p.restore();
}

void DrawGlyph(QPainter& p, int x, int y, Glyph glyph, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle of the button, so the shapes below use small offsets around
    // (0, 0), with y growing downwards.
    p.translate(x + 14, y + 14);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The base stands at left and the tip at right. Passing a right that is smaller than left
    // turns the triangle round, which is how the backward glyphs are made.
    auto triangle = [&](double left, double right, double half) {
        QPainterPath path;
        path.moveTo(left, -half);
        path.lineTo(right, 0);
        path.lineTo(left, half);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (glyph) {
    case Glyph::Play: triangle(-3.5, 5.5, 5.5); break;
    case Glyph::Pause:
        p.drawRect(QRectF(-4.5, -5, 3.2, 10));
        p.drawRect(QRectF(1.3, -5, 3.2, 10));
        break;
    case Glyph::Record: {
        QRadialGradient glow(QPointF(-1.5, -1.5), 6);
        glow.setColorAt(0, colour.lighter(150));
        glow.setColorAt(1, colour);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), 5, 5);
        break;
    }
    case Glyph::Stop: p.drawRect(QRectF(-4.5, -4.5, 9, 9)); break;
    case Glyph::ToStart:
        p.drawRect(QRectF(-6.5, -4.5, 1.8, 9));
        // The tip at -4.7 touches the right side of the bar, which spans -6.5 to -4.7. ToEnd
        // mirrors this arrangement.
        triangle(0.5, -4.7, 4.5);
        triangle(6, 0.8, 4.5);
        break;
    case Glyph::ToEnd:
        triangle(-6, -0.8, 4.5);
        triangle(-0.5, 4.7, 4.5);
        p.drawRect(QRectF(4.7, -4.5, 1.8, 9));
        break;
    case Glyph::TimeShift: {
        // A clock face with a hand and a small play sign: the picture held and played on.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 1.6));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 40 to 330 degrees and leaves a gap on the right, with the arrow by its
        // upper end.
        p.drawArc(QRectF(-6.5, -6.5, 13, 13), 40 * 16, 290 * 16);
        p.drawLine(QPointF(0, 0), QPointF(0, -4));
        p.drawLine(QPointF(0, 0), QPointF(-3, 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath arrow;
        arrow.moveTo(3.5, -6.5);
        arrow.lineTo(7.5, -3.5);
        arrow.lineTo(3, -2.5);
        arrow.closeSubpath();
        p.drawPath(arrow);
        break;
    }
    case Glyph::Speaker:
    case Glyph::SpeakerMuted: {
        QPainterPath body;
        body.moveTo(-6.5, -2.5);
        body.lineTo(-3.5, -2.5);
        body.lineTo(0.5, -6);
        body.lineTo(0.5, 6);
        body.lineTo(-3.5, 2.5);
        body.lineTo(-6.5, 2.5);
        body.closeSubpath();
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        if (glyph == Glyph::Speaker) {
            p.setPen(QPen(colour, 1.4));
            p.drawArc(QRectF(-2.5, -4, 7, 8), -50 * 16, 100 * 16);
            p.drawArc(QRectF(-2.5, -7, 10, 14), -50 * 16, 100 * 16);
        } else {
            // The cross is red whatever colour the caller passed; that colour applies to the
            // speaker's body.
            p.setPen(QPen(kRed, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(2.5, -3.5), QPointF(8, 3.5));
            p.drawLine(QPointF(8, -3.5), QPointF(2.5, 3.5));
        }
        break;
    }
    case Glyph::Rewind:
        triangle(-0.5, -5.5, 3.5);
        triangle(5, 0, 3.5);
        break;
    case Glyph::Forward:
        triangle(-5, 0, 3.5);
        triangle(0.5, 5.5, 3.5);
        break;
    }
    p.restore();
}

void DrawGroove(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGrooveLip, 1));
    p.setBrush(kGroove);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(QColor(6, 7, 10), 1));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1.5), QPointF(r.right() - 3, r.top() + 1.5));
    p.restore();
}

void DrawDisplay(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, kDisplayEdge);
    // The dark edge colour fades out within the top 30 percent, which makes the band look sunken.
    face.setColorAt(0.3, kDisplay);
    face.setColorAt(1, QColor(26, 31, 41));
    p.setPen(QPen(kDisplayEdge, 1));
    p.setBrush(face);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.restore();
}

void DrawSmallKey(QPainter& p, const QRectF& r, bool bright)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, bright ? QColor(196, 204, 220) : QColor(122, 130, 148));
    face.setColorAt(1, bright ? QColor(120, 128, 146) : QColor(62, 68, 82));
    p.setPen(QPen(QColor(24, 26, 32), 1));
    p.setBrush(face);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.restore();
}

void DrawCamera(QPainter& p, const QRectF& r, bool off)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The key restores the painter state it found, so antialiasing is still on for the camera.
    DrawSmallKey(p, r, false);
    const QColor body = off ? kGlyphDim : kGlyph;
    const QPointF c = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 4, 14, 10), 2, 2);
    p.drawRect(QRectF(c.x() - 3, c.y() - 6, 6, 3));
    p.setBrush(off ? QColor(40, 44, 54) : QColor(34, 40, 56));
    p.drawEllipse(c + QPointF(0, 1), 3.4, 3.4);
    if (off) {
        p.setPen(QPen(QColor(200, 60, 60), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + 4, r.bottom() - 4), QPointF(r.right() - 4, r.top() + 4));
    }
    p.restore();
}

void DrawSignalBars(QPainter& p, int x, int y, int count, bool lit)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    constexpr int kBars = 6;
    constexpr int kStep = 21;
    constexpr int kArea = 18;
    // A count of zero or less draws nothing, and a count above 6 draws 6.
    for (int i = 0; i < std::min(count, kBars); ++i) {
        // Heights grow from 5 to 17 pixels. The feet stand at y + 17, so the tallest bar begins
        // exactly at y.
        const double h = 5 + i * 2.4;
        const QRectF bar(x + 3 + i * kStep, y + kArea - 1 - h, 15, h);
        if (lit) {
            QLinearGradient g(bar.topLeft(), bar.bottomLeft());
            // Bar 0 is green and bar 5 yellow; dividing by 5 makes the last one reach the end
            // colour.
            const QColor top = Mix(QColor(90, 230, 120), QColor(250, 220, 70), double(i) / (kBars - 1));
            g.setColorAt(0, top.lighter(120));
            g.setColorAt(1, top.darker(140));
            p.setBrush(g);
            p.setPen(QPen(QColor(20, 60, 30), 1));
        } else {
            p.setBrush(QColor(50, 55, 66));
            p.setPen(QPen(QColor(26, 28, 35), 1));
        }
        p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    }
    p.restore();
}

void DrawWordmark(QPainter& p, const QPointF& baseline, int pixelSize, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    // Dividing by 8.0 keeps the fraction: size 12 gets 1.5 pixels between letters, size 16 gets 2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, pixelSize / 8.0);
    p.setFont(font);
    p.setPen(QColor(10, 12, 16, 160));
    // The dark copy one pixel lower is a shadow and must be drawn first, or it would cover the
    // letters.
    p.drawText(baseline + QPointF(0, 1), "PRAVIX");
    p.setPen(colour);
    p.drawText(baseline, "PRAVIX");
    p.restore();
}

// Changes the image in place and needs a format with 32 bits per pixel. An empty image has no rows
// and passes through untouched.
void AvoidPureBlack(QImage& image)
{
    const QRgb darkest = qRgb(1, 1, 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0)
                line[x] = darkest;
    }
}

}  // namespace skinart
