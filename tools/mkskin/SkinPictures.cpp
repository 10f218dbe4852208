/*
 * Draws the bitmaps of the panel's skin: window backgrounds, the full-screen bars, and the sheets
 * of sprites laid over them. Picture chooses the painting function for a file and then removes
 * pure black from its result. The functions work from back to front, ground first and controls
 * after it, taking most positions from the panel constants. Sprites repeat the ground of the place
 * they will cover, which is why their colours are computed from panel positions instead of sheet
 * positions. BusyAnimationFrames stands apart: it builds a strip of animation frames and keeps its
 * black background.
 */
#include "tools/mkskin/SkinPictures.h"

#include "tools/mkskin/SkinArt.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skinpictures {

namespace {

using namespace skinart;
using panel::Box;

// The top strip: lighter at its top, with a dark edge along the picture below it.
const QColor kTopStripTop(82, 89, 107);
const QColor kTopStripBottom(46, 50, 62);
// These last rows of the top strip are painted in the dark edge colour instead of the gradient.
constexpr int kTopEdgeRows = 2;

// Rows of the windowed bottom strip (distance from its top, B - 98).
constexpr int kDisplayTop = 19;
constexpr int kDisplayRows = 18;
constexpr int kGrooveTop = 39;
constexpr int kCircleTop = 59;
constexpr int kVolumeGrooveTop = 73;
constexpr int kSnapshotTop = 53;
constexpr int kSignalTop = 57;

// x of the windowed bar's round buttons: time shift or play, record, stop, to start, to end, mute.
constexpr int kTransportXs[] = {100, 133, 166, 216, 248, 292};
// Paired with kTransportXs by index. DrawTransportRow takes its count from that array, so both
// must keep the same length and order.
constexpr Glyph kTransportGlyphs[] = {Glyph::Play, Glyph::Record, Glyph::Stop, Glyph::ToStart, Glyph::ToEnd, Glyph::Speaker};
// The same buttons in full screen lie this far further left.
constexpr int kFullScreenShift = panel::kTransportX0Window - panel::kTransportX0FullScreen;

// Unlike the helper behind BarColour, this one does not clamp t. Callers must stay within 0 to 1,
// otherwise a channel could leave 0 to 255 and the colour would be invalid.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)), int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

// The gradient divides by rows - 1 so that the last row would get exactly the bottom colour; rows
// must therefore be at least 2.
void FillTopStrip(QPainter& p, int left, int right, int rows)
{
    for (int y = 0; y < rows; ++y) {
        QColor c = Mix(kTopStripTop, kTopStripBottom, double(y) / (rows - 1));
        // With 2 edge rows and, say, 30 rows in total, rows 28 and 29 turn dark, so the gradient
        // is cut off slightly before its end colour.
        if (y >= rows - kTopEdgeRows)
            c = kEdgeDark;
        p.fillRect(QRect(left, y, right - left, 1), c);
    }
}

// These are the colours of buttons at rest. Record is a dull red here, so that the lit sprite in
// kRed stands out against it.
QColor TransportGlyphColour(Glyph g)
{
    switch (g) {
    case Glyph::Record: return kRecordDark;
    case Glyph::Stop: return QColor(150, 156, 168);
    default: return kGlyph;
    }
}

// The round buttons of a bar whose time-shift button lies at x0 + 14 and whose circles' top is y.
void DrawTransportRow(QPainter& p, int shift, int y)
{
    for (std::size_t i = 0; i < std::size(kTransportXs); ++i) {
        // A shift of 0 gives the windowed places; full screen passes kFullScreenShift, which moves
        // the whole row left and keeps its spacing.
        const int x = kTransportXs[i] - shift;
        DrawCircle(p, x, y);
        DrawGlyph(p, x, y, kTransportGlyphs[i], TransportGlyphColour(kTransportGlyphs[i]));
    }
}

// A glyph centred on (cx, cy) instead of a 28x28 square.
void GlyphAt(QPainter& p, double cx, double cy, Glyph g, const QColor& colour)
{
    p.save();
    // DrawGlyph takes whole pixels, so the fraction goes into the painter's translation. For cx =
    // 105.5 the corner is 91.5: the painter moves by 0.5, DrawGlyph gets 91 and adds its 14, and
    // the glyph is centred on 105.5.
    p.translate(cx - 14 - std::floor(cx - 14), cy - 14 - std::floor(cy - 14));
    DrawGlyph(p, int(std::floor(cx - 14)), int(std::floor(cy - 14)), g, colour);
    p.restore();
}

enum class TitleGlyph { Minimise, Maximise, Restore, Close };

// Draws a title button with its glyph on a 16x19 cell. The key itself is one pixel shorter at top
// and bottom, so the ground shows there and has to be painted beforehand. The danger flag has an
// effect only together with bright.
void DrawTitleKey(QPainter& p, int x, int y, TitleGlyph g, bool bright, bool danger = false)
{
    const QRectF r(x, y, 16, 19);
    DrawSmallKey(p, r.adjusted(0, 1, 0, -1), bright);
    if (danger && bright) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 54, 60));
        // The red face is inset further than the key, which leaves the key's rim visible around
        // it.
        p.drawRoundedRect(r.adjusted(1.5, 2.5, -1.5, -2.5), 2, 2);
        p.restore();
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A bright key needs dark ink and a dark key light ink; on the red face the pen below switches
    // to white.
    const QColor ink = bright ? QColor(20, 24, 32) : kGlyph;
    p.setPen(QPen(danger && bright ? QColor(255, 255, 255) : ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (g) {
    case TitleGlyph::Minimise: p.drawLine(c + QPointF(-4, 3.5), c + QPointF(4, 3.5)); break;
    case TitleGlyph::Maximise: p.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8)); break;
    case TitleGlyph::Restore:
        // The rectangle is the front window. The two lines after it show the top and right sides
        // of a second window behind it.
        p.drawRect(QRectF(c.x() - 4.5, c.y() - 1.5, 6.5, 6));
        p.drawLine(c + QPointF(-2, -4.5), c + QPointF(4.5, -4.5));
        p.drawLine(c + QPointF(4.5, -4.5), c + QPointF(4.5, 1.5));
        break;
    case TitleGlyph::Close:
        p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
        p.drawLine(c + QPointF(3.5, -3.5), c + QPointF(-3.5, 3.5));
        break;
    }
    p.restore();
}

// ---- Icons ----------------------------------------------------------------------------------------------

enum class IconGlyph { HideList, ShowList, FullScreen, LeaveFullScreen };

// Draws a small key and one of the list or full-screen signs on it. The key comes first because it
// fills the area under the sign.
void DrawIconKey(QPainter& p, const QRectF& r, IconGlyph g)
{
    DrawSmallKey(p, r, false);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGlyph, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (g) {
    case IconGlyph::HideList:
    case IconGlyph::ShowList: {
        // Three lines of a list, and an arrow: out of the window (hide) or into it (show).
        for (int i = -1; i <= 1; ++i)
            p.drawLine(c + QPointF(1, i * 3.5), c + QPointF(6, i * 3.5));
        // Hiding draws the arrow from -7.5 to -1.5, pointing right towards the list lines; showing
        // swaps the ends, so it points left.
        const double tip = g == IconGlyph::HideList ? -1.5 : -7.5;
        const double tail = g == IconGlyph::HideList ? -7.5 : -1.5;
        p.setPen(QPen(kAccentBlue, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(tail, 0), c + QPointF(tip, 0));
        // The barbs must lie behind the tip, so their offset runs against the arrow: for hiding
        // they end at -4.5, for showing also at -4.5, each on the shaft's side.
        const double back = g == IconGlyph::HideList ? -3 : 3;
        p.drawLine(c + QPointF(tip, 0), c + QPointF(tip + back, -3));
        p.drawLine(c + QPointF(tip, 0), c + QPointF(tip + back, 3));
        break;
    }
    case IconGlyph::FullScreen:
    case IconGlyph::LeaveFullScreen: {
        // Four corners: at the picture's edge pointing in (full screen), or near its middle
        // pointing out (back to the window).
        const bool out = g == IconGlyph::LeaveFullScreen;
        // Both signs fill the same square. For full screen the corners sit at 5.5 and their arms
        // run inwards to 2.5; for leaving it they sit at 2.5 and the arms run outwards to 5.5.
        const double o = out ? 2.5 : 5.5;
        const double a = 3;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                const QPointF corner = c + QPointF(sx * o, sy * o);
                const double dir = out ? 1 : -1;
                p.drawLine(corner, corner + QPointF(sx * a * dir, 0));
                p.drawLine(corner, corner + QPointF(0, sy * a * dir));
            }
        break;
    }
    }
    p.restore();
}

QImage IconSheet()
{
    QImage img = NewImage(kIconSheetWidth, kIconSheetHeight, kPanelDark);
    QPainter p(&img);
    // The bottom edge passed here is the icons' height above the bar's bottom, not the sheet's
    // height, so the ground has the shade of the place where the icons appear.
    FillBar(p, 0, kIconSheetWidth, 0, kIconSheetHeight, panel::kListIconUp);
    DrawIconKey(p, QRectF(2, 1, 19, 18), IconGlyph::HideList);
    DrawIconKey(p, QRectF(23, 1, 19, 18), IconGlyph::FullScreen);
    DrawIconKey(p, QRectF(90, 1, 19, 18), IconGlyph::ShowList);
    DrawIconKey(p, QRectF(113, 1, 19, 18), IconGlyph::FullScreen);
    DrawIconKey(p, QRectF(197, 1, 18, 18), IconGlyph::LeaveFullScreen);
    // The window icon, on the column's ground: a small television.
    const Box& w = panel::kIconWindow;
    // The shade follows the icon's x in the column while the pixels go to its place in the sheet.
    // FillColumn cannot do this, as it uses one x for both.
    for (int i = 0; i < w.w; ++i)
        p.fillRect(QRect(w.x + i, w.y, 1, w.h), ColumnColour(panel::kWindowIconX + i));
    // DrawIconKey has restored the painter, so antialiasing must be switched on again for the
    // television.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 158, 176), 1.2));
    p.drawLine(QPointF(w.x + 10, w.y + 5), QPointF(w.x + 7, w.y + 2));
    p.drawLine(QPointF(w.x + 10, w.y + 5), QPointF(w.x + 13, w.y + 2));
    p.setPen(QPen(kEdgeDark, 1));
    p.setBrush(QColor(86, 92, 108));
    // The case is drawn after the aerial and covers the point where its two rods meet.
    p.drawRoundedRect(QRectF(w.x + 1.5, w.y + 5.5, 17, 12), 2.5, 2.5);
    QLinearGradient screen(QPointF(0, w.y + 7), QPointF(0, w.y + 15));
    screen.setColorAt(0, QColor(70, 150, 250));
    screen.setColorAt(1, QColor(24, 60, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(w.x + 3.5, w.y + 7.5, 13, 8), 1.5, 1.5);
    return img;
}

// ---- The windowed background ---------------------------------------------------------------------------

QImage Background()
{
    QImage img = NewImage(kBackgroundWidth, kBackgroundHeight, kPanelDark);
    QPainter p(&img);
    FillColumn(p, 0, panel::kColumnWidth, 0, kBackgroundHeight);
    // The top strip joins the column over its dark right edge.
    FillTopStrip(p, panel::kColumnWidth - 2, kBackgroundWidth, panel::kTopStripHeight);
    p.fillRect(QRect(0, 0, panel::kColumnWidth, 1), kEdgeLight);
    // The width reaches past the image; the painter clips the excess, so the line simply runs to
    // the right border.
    p.fillRect(QRect(panel::kColumnWidth - 2, 0, kBackgroundWidth, 1), QColor(100, 108, 126));
    // A key is drawn in each possible row of the column, with kColumnSlot as the distance between
    // their tops.
    for (int k = 0; k < panel::kColumnMaxRows; ++k)
        DrawKey(p, QRectF(panel::kColumnButtonX, panel::kColumnFirstTop + k * panel::kColumnSlot, panel::kColumnButtonWidth,
                          panel::kColumnButtonHeight));
    // The key that switches the window's shape, and the wordmark beside it.
    DrawSmallKey(p, QRectF(panel::kWindowIconX, panel::kWindowIconY + 1, 18, 18), false);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGlyph, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel::kWindowIconX + 4.5, panel::kWindowIconY + 5.5, 9, 9), 3.5, 3.5);
    p.drawPath(shape);
    DrawWordmark(p, QPointF(33, panel::kWindowIconY + 15), 12, kAccentBlue);
    // Antialiasing goes off before the rules. DrawWordmark has restored the painter, so the
    // setting made for the outline above it was still active.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A thin rule under the wordmark, above the first key.
    p.fillRect(QRect(12, 60, 76, 1), QColor(30, 34, 42));
    p.fillRect(QRect(12, 61, 76, 1), QColor(78, 86, 102));
    return img;
}

// Draws the windowed bottom strip with its controls at rest. Bar, groove and display run off the
// right side, where the picture made by RightBottom continues them with the same rows.
QImage Bottom()
{
    QImage img = NewImage(kBottomWidth, kBottomHeight, kPanelDark);
    QPainter p(&img);
    // The sheet's height serves as bottom edge too, so the strip shows the bar's profile down to
    // its foot.
    FillBar(p, 0, kBottomWidth, 0, kBottomHeight, kBottomHeight);
    p.fillRect(QRect(0, 0, kBottomWidth, 1), kEdgeLight);
    p.fillRect(QRect(0, kBottomHeight - 1, kBottomWidth, 1), kEdgeDark);
    // The band starts at 94 and is as wide as the whole image, so its right end with the rounded
    // corners is clipped away.
    DrawDisplay(p, QRectF(94, kDisplayTop, kBottomWidth, kDisplayRows));
    DrawSmallKey(p, QRectF(96, kGrooveTop, 19, 12), false);
    GlyphAt(p, 105.5, kGrooveTop + 6, Glyph::Rewind, kGlyph);
    DrawGroove(p, QRectF(panel::kSeekBarLeftWindow, kGrooveTop, kBottomWidth, panel::kSeekBarHeight));
    DrawTransportRow(p, 0, kCircleTop);
    // The groove begins one pixel left of the volume bar and is 104 wide, which leaves one pixel
    // on either side of the 102-pixel level drawn in ButtonSheet.
    DrawGroove(p, QRectF(panel::kVolumeBarXWindow - 1, kVolumeGrooveTop, 104, 12));
    DrawCamera(p, QRectF(panel::kSnapshotMarkXWindow, kSnapshotTop, 24, 24), false);
    // The six bars are drawn dim here; their lit versions are in the sprite sheet.
    DrawSignalBars(p, panel::kSignalXWindow, kSignalTop, 6, false);
    return img;
}

// Draws the strip's right end. When shaped is set, the part below the window's shorter outline is
// painted over at the end, so the controls and the size grip must lie above that line.
QImage RightBottom(bool shaped)
{
    QImage img = NewImage(panel::kBottomRightWidth, kRightBottomHeight, kPanelDark);
    QPainter p(&img);
    const int w = panel::kBottomRightWidth;
    FillBar(p, 0, w, 0, kRightBottomHeight, kRightBottomHeight);
    p.fillRect(QRect(0, 0, w, 1), kEdgeLight);
    // Starting at -10 keeps the rounded left end outside the image, so the band joins the one in
    // Bottom without a seam; the visible part ends at x = 58. The groove below uses the same trick
    // and ends at 34.
    DrawDisplay(p, QRectF(-10, kDisplayTop, 10 + 58, kDisplayRows - 1));
    DrawGroove(p, QRectF(-10, kGrooveTop, 10 + 34, panel::kSeekBarHeight));
    DrawSmallKey(p, QRectF(35, 37, 20, 16), false);
    GlyphAt(p, 45, 45, Glyph::Forward, kGlyph);
    p.setRenderHint(QPainter::Antialiasing);
    // The size grip: dots along the diagonal of the corner that resizes the window.
    const int gripBottom = shaped ? 76 : 95;
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col <= row; ++col) {
            // Row 0 has one dot and row 2 has three, counted leftwards from w - 6. The six dots, 4
            // pixels apart, form a triangle that fills the lower right corner.
            const QPointF dot(w - 6 - 4 * col, gripBottom - 4 * (2 - row) + 0.5);
            p.setBrush(QColor(120, 128, 146));
            p.drawEllipse(dot, 1.1, 1.1);
        }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(w - 2, 0, 2, kRightBottomHeight), kEdgeDark);
    if (shaped) {
        // The shaped window ends 18 rows above the bottom here, with a rounded corner.
        constexpr int kShapedBottom = 80;
        p.fillRect(QRect(0, kShapedBottom, w, kRightBottomHeight - kShapedBottom), kPanelDark);
        // The straight edge stops 6 pixels early and leaves the rest to the arc.
        p.fillRect(QRect(0, kShapedBottom - 1, w - 6, 1), kEdgeDark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kEdgeDark, 1.5));
        p.setBrush(Qt::NoBrush);
        // 270 degrees is the lowest point of the circle and the span of 90 ends at its right side,
        // so this is the bottom right quarter. Both angles are in sixteenths of a degree.
        p.drawArc(QRectF(w - 14, kShapedBottom - 14, 13, 13), 270 * 16, 90 * 16);
    } else {
        p.fillRect(QRect(0, kRightBottomHeight - 1, w, 1), kEdgeDark);
    }
    return img;
}

// Draws the right end of the top strip and the border that runs down beside the picture. The
// shaped variant adds the title buttons on a raised tab; ButtonSheet calls it as well, to take the
// ground for its title sprites.
QImage Right(bool shaped)
{
    QImage img = NewImage(panel::kTopRightWidth, kRightHeight, kPanelDark);
    QPainter p(&img);
    const int borderX = panel::kRightBorderSourceX;
    FillTopStrip(p, 0, borderX, panel::kTopStripHeight);
    p.fillRect(QRect(0, 0, borderX, 1), QColor(100, 108, 126));
    // The right border runs the whole height: a dark inner edge, the frame, a dark outer edge.
    for (int x = borderX; x < panel::kTopRightWidth; ++x) {
        QColor c = Mix(QColor(66, 72, 88), QColor(40, 44, 55), double(x - borderX) / (panel::kRightBorderWidth - 1));
        // The first two columns and the last are dark and the third is light. The blended frame
        // colour remains for the columns between them.
        if (x < borderX + 2 || x == panel::kTopRightWidth - 1)
            c = kEdgeDark;
        else if (x == borderX + 2)
            c = kEdgeLight;
        p.fillRect(QRect(x, 0, 1, kRightHeight), c);
    }
    if (shaped) {
        // The raised tab that carries the title buttons; left of it the window starts lower.
        constexpr double kTabLeft = 87;
        constexpr int kLowTop = 15;
        // Above row 15 the strip is overpainted, because the shaped window does not reach up there
        // left of the tab.
        p.fillRect(QRect(0, 0, int(kTabLeft), kLowTop), kPanelDark);
        p.fillRect(QRect(0, kLowTop, int(kTabLeft), 1), QColor(100, 108, 126));
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tab;
        tab.moveTo(kTabLeft, panel::kTopStripHeight - 2);
        tab.lineTo(kTabLeft, 8);
        // The curve rounds the tab's upper left corner over 8 pixels: it leaves the left side at y
        // = 8 and meets the top at x = 95.
        tab.quadTo(kTabLeft, 0, kTabLeft + 8, 0);
        tab.lineTo(borderX, 0);
        tab.lineTo(borderX, panel::kTopStripHeight - 2);
        tab.closeSubpath();
        // The rows behind the rounded corner are cleared before the tab is drawn, or the strip
        // painted earlier would show outside the curve.
        p.fillRect(QRect(int(kTabLeft), 0, borderX - int(kTabLeft), 9), kPanelDark);
        QLinearGradient face(QPointF(0, 0), QPointF(0, panel::kTopStripHeight));
        face.setColorAt(0, QColor(96, 104, 124));
        face.setColorAt(1, QColor(50, 55, 68));
        p.setPen(QPen(kEdgeLight, 1));
        p.setBrush(face);
        p.drawPath(tab);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The tab's outline touches the strip's dark bottom rows, so they are painted again once
        // the tab is done.
        p.fillRect(QRect(0, panel::kTopStripHeight - 2, borderX, 2), kEdgeDark);
        const int R = panel::kTopRightWidth;
        // The offsets count from the right border of the image. ButtonSheet uses the same ones to
        // find the ground of the matching sprites.
        DrawTitleKey(p, R - panel::kMinimiseLeft, panel::kTitleButtonTop, TitleGlyph::Minimise, false);
        DrawTitleKey(p, R - panel::kMaximiseLeft, panel::kTitleButtonTop, TitleGlyph::Maximise, false);
        DrawTitleKey(p, R - panel::kCloseLeft, panel::kTitleButtonTop, TitleGlyph::Close, false);
    }
    return img;
}

// ---- Full screen -------------------------------------------------------------------------------------------

QImage FullScreenTop()
{
    QImage img = NewImage(kFullScreenWidth, kFullScreenHeight, kPanelDark);
    QPainter p(&img);
    // Top strip, rows 0-41.
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient top(QPointF(0, 0), QPointF(0, panel::kFsTopStripRows));
    top.setColorAt(0, QColor(86, 93, 112));
    top.setColorAt(1, QColor(40, 44, 56));
    p.setPen(QPen(kEdgeDark, 1));
    p.setBrush(top);
    // The rectangle extends more than 20 pixels beyond the image, so only the rounded corners on
    // the left are visible.
    p.drawRoundedRect(QRectF(0.5, 0.5, kFullScreenWidth + 20, panel::kFsTopStripRows - 1), 8, 8);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The highlight begins at x = 8, where the corner's radius ends.
    p.fillRect(QRect(8, 1, kFullScreenWidth, 1), QColor(116, 124, 142));
    DrawWordmark(p, QPointF(16, 27), 16, kAccentBlue);

    // Control bar, rows 47-121: the rows B - 77 to B - 3 of the full-screen window.
    const int barTop = panel::kFsBarSourceY;
    // This edge lies below the last painted row. By the rows given above it is 47 + 77 = 124,
    // while painting stops at 121, so the bar starts at the shade for 77 pixels up instead of the
    // lightest one.
    const int bottomEdge = barTop + panel::kFsBarUp;
    FillBar(p, 0, kFullScreenWidth, barTop, barTop + panel::kFsBarRows, bottomEdge);
    // The bar's upper edge shows against the picture above it; the display band lies under it.
    p.fillRect(QRect(0, barTop, kFullScreenWidth, 1), kEdgeLight);
    DrawDisplay(p, QRectF(4, barTop + 1, kFullScreenWidth + 10, kDisplayRows - 1));
    // From here on, a control's top is the bottom edge minus its height above it, so the controls
    // follow if the bar moves within the sheet.
    const int grooveTop = bottomEdge - panel::kSeekBarUp;
    DrawSmallKey(p, QRectF(9, grooveTop, 19, 12), false);
    GlyphAt(p, 18.5, grooveTop + 6, Glyph::Rewind, kGlyph);
    DrawGroove(p, QRectF(panel::kSeekBarLeftFullScreen, grooveTop, kFullScreenWidth, panel::kSeekBarHeight));
    DrawTransportRow(p, kFullScreenShift, bottomEdge - panel::kTransportUp);
    DrawGroove(p, QRectF(panel::kVolumeBarXFullScreen - 1, bottomEdge - panel::kVolumeBarUp - 1, 104, 12));
    DrawCamera(p, QRectF(panel::kSnapshotMarkXFullScreen, bottomEdge - panel::kSnapshotMarkUpFullScreen, 24, 24), false);
    DrawSignalBars(p, panel::kSignalXFullScreen, bottomEdge - panel::kSignalUp, 6, false);

    // The recorded part of the time-shift bar, rows 130-141.
    const int fill = panel::kFsFillSourceY;
    for (int y = 0; y < panel::kSeekBarHeight; ++y) {
        QColor c = Mix(QColor(255, 196, 80), QColor(214, 86, 28), double(y) / (panel::kSeekBarHeight - 1));
        // The first row is replaced by a pale highlight; the others blend from amber to a dark
        // orange at the last row.
        if (y == 0)
            c = QColor(255, 232, 170);
        p.fillRect(QRect(0, fill + y, kFullScreenWidth, 1), c);
    }
    return img;
}

// ---- The sprite sheet ------------------------------------------------------------------------------------------

void CopyInto(QPainter& p, const QImage& from, const QRect& source, QPoint at)
{
    p.drawImage(at, from, source);
}

// Collects the sprites for changed states: hovered, running, lit, dimmed or unavailable controls.
// A sprite's ground is painted before the control, so that its corners blend in when it is copied
// over the panel.
QImage ButtonSheet()
{
    QImage img = NewImage(kButtonSheetWidth, kButtonSheetHeight, kPanelDark);
    QPainter p(&img);

    // Title buttons, on the ground of the shaped corner.
    const QImage corner = Right(true);
    const int R = panel::kTopRightWidth;
    // One title sprite: where it goes in the sheet, how far its button lies from the right border,
    // and how DrawTitleKey should draw it. Both restore sprites use the maximise button's offset,
    // since they take its place.
    struct Title {
        Box sprite;
        int left;
        TitleGlyph glyph;
        bool bright;
        bool danger;
    };
    const Title titles[] = {
        {panel::kSpriteMinimiseHover, panel::kMinimiseLeft, TitleGlyph::Minimise, true, false},
        {panel::kSpriteMaximiseHover, panel::kMaximiseLeft, TitleGlyph::Maximise, true, false},
        {panel::kSpriteCloseHover, panel::kCloseLeft, TitleGlyph::Close, true, true},
        {panel::kSpriteMaximisedFace, panel::kMaximiseLeft, TitleGlyph::Restore, false, false},
        {panel::kSpriteRestoreHover, panel::kMaximiseLeft, TitleGlyph::Restore, true, false},
    };
    for (const Title& t : titles) {
        CopyInto(p, corner, QRect(R - t.left, panel::kTitleButtonTop, t.sprite.w, t.sprite.h), QPoint(t.sprite.x, t.sprite.y));
        DrawTitleKey(p, t.sprite.x, t.sprite.y, t.glyph, t.bright, t.danger);
    }

    // Column keys under the cursor and of the running function, on the column's ground.
    for (const Box& key : {panel::kSpriteColumnHover, panel::kSpriteColumnActive}) {
        // Shaded by the button's x in the column, so the corners match the column and not the
        // sprite's place in the sheet.
        for (int i = 0; i < key.w; ++i)
            p.fillRect(QRect(key.x + i, key.y, 1, key.h), ColumnColour(panel::kColumnButtonX + i));
        // The two boxes are told apart by x alone, so they must not share the same x in the sheet.
        if (key.x == panel::kSpriteColumnHover.x)
            DrawKeyHover(p, QRectF(key.x, key.y, key.w, key.h));
        else
            DrawKeyActive(p, QRectF(key.x, key.y, key.w, key.h));
    }

    // The mute mark and the transport faces, on the bar's ground at the buttons' rows.
    const Box& mute = panel::kSpriteMuteMark;
    // Adding the buttons' height above the bar's foot to the sprite's top gives the bottom edge
    // that makes the shades equal those behind the real button.
    FillBar(p, mute.x, mute.right(), mute.y, mute.bottom(), mute.y + panel::kTransportUp);
    DrawCircle(p, mute.x, mute.y);
    DrawGlyph(p, mute.x, mute.y, Glyph::SpeakerMuted, kGlyph);

    const int row = panel::kFaceRow;
    // The faces share one row, so a single strip of ground across the whole sheet serves them and
    // the dimmed pair drawn later.
    FillBar(p, 0, kButtonSheetWidth, row, row + panel::kFaceSize, row + panel::kTransportUp);
    // One round button face. The shift moves circle and glyph together within the sprite, and lit
    // brightens just the disc behind the glyph.
    struct FaceArt {
        int x;
        int circleShift;
        bool lit;
        Glyph glyph;
        QColor colour;
    };
    const FaceArt faces[] = {
        {panel::kFaceRecordLit, 0, true, Glyph::Record, kRed},
        {panel::kFaceStopLit, 0, true, Glyph::Stop, QColor(246, 248, 255)},
        {panel::kFaceTimeShiftOff, 0, false, Glyph::Play, kGlyphDim},
        // Drawn one pixel right of its button: the picture sits one pixel left in the sprite.
        {panel::kFacePauseLit, -1, true, Glyph::Pause, kGreen},
        {panel::kFaceTimeShift, 0, false, Glyph::TimeShift, kAccentBlue},
        {panel::kFaceRecordOff, 0, false, Glyph::Record, kGlyphDim},
    };
    for (const FaceArt& f : faces) {
        DrawCircle(p, f.x + f.circleShift, row, f.lit);
        DrawGlyph(p, f.x + f.circleShift, row, f.glyph, f.colour);
    }
    const Box& pair = panel::kSpritePairOff;
    // The offsets 2 and 34 keep the two buttons 32 pixels apart, the same distance as between 216
    // and 248 in kTransportXs, so one sprite covers both.
    DrawCircle(p, pair.x + 2, row);
    DrawGlyph(p, pair.x + 2, row, Glyph::ToStart, kGlyphDim);
    DrawCircle(p, pair.x + 34, row);
    DrawGlyph(p, pair.x + 34, row, Glyph::ToEnd, kGlyphDim);

    // The seek thumb, on the groove.
    const Box& thumb = panel::kSpriteSeekThumb;
    // The thumb's key has rounded corners and is one pixel narrower on either side; the groove
    // colour fills what it leaves free.
    p.fillRect(QRect(thumb.x, thumb.y, thumb.w, thumb.h), kGroove);
    DrawSmallKey(p, QRectF(thumb.x + 1, thumb.y, thumb.w - 2, thumb.h), true);
    p.fillRect(QRect(thumb.x + 10, thumb.y + 3, 2, thumb.h - 6), QColor(80, 88, 104));

    // The volume level: a meter from blue to green.
    for (int x = 0; x < 102; ++x) {
        // Dividing by 101.0 makes column 0 pure blue and column 101 pure green, and the decimal
        // point prevents an integer division that would give 0 for nearly the whole width.
        const QColor c = Mix(QColor(40, 110, 210), QColor(70, 230, 160), x / 101.0);
        for (int y = 0; y < panel::kSpriteVolumeHeight; ++y) {
            // A lighter first row and a darker last row give the level a rounded look.
            QColor shaded = y == 0 ? c.lighter(140) : y == panel::kSpriteVolumeHeight - 1 ? c.darker(160) : c;
            img.setPixelColor(panel::kSpriteVolumeX + x, panel::kSpriteVolumeY + y, shaded);
        }
    }

    // Snapshots not available: the camera crossed out.
    const Box& snap = panel::kSpriteSnapshotMark;
    // The height above the bar's foot is that of the windowed camera, so the ground has the
    // windowed bar's shades.
    FillBar(p, snap.x, snap.right(), snap.y, snap.bottom(), snap.y + panel::kSnapshotMarkUpWindow);
    DrawCamera(p, QRectF(snap.x, snap.y, snap.w, snap.h), true);

    // Signal bars, lit.
    const int signalWidth = panel::kSignalBarWidth * (panel::kSignalLevelMax - 1);
    FillBar(p, panel::kSpriteSignalX, panel::kSpriteSignalX + signalWidth, panel::kSpriteSignalY,
            panel::kSpriteSignalY + panel::kSpriteSignalHeight, panel::kSpriteSignalY + panel::kSignalUp);
    DrawSignalBars(p, panel::kSpriteSignalX, panel::kSpriteSignalY, panel::kSignalLevelMax - 1, true);
    return img;
}

}  // namespace

// Creates the bitmap for one skin file from scratch on every call. A value without a case leaves
// the image null, and that is what the caller gets.
QImage Picture(panel::SkinFile file)
{
    QImage img;
    switch (file) {
    case panel::SkinFile::Button: img = ButtonSheet(); break;
    case panel::SkinFile::Icon: img = IconSheet(); break;
    case panel::SkinFile::Background: img = Background(); break;
    case panel::SkinFile::Bottom: img = Bottom(); break;
    case panel::SkinFile::Right: img = Right(false); break;
    case panel::SkinFile::RightBottom: img = RightBottom(false); break;
    case panel::SkinFile::RightChange: img = Right(true); break;
    case panel::SkinFile::RightBottomChange: img = RightBottom(true); break;
    case panel::SkinFile::FullScreenTop: img = FullScreenTop(); break;
    }
    // Done here, after painting, so that it covers the result of each case, including blends that
    // happen to end in black.
    AvoidPureBlack(img);
    return img;
}

// Builds 8 frames of 160x120 stacked downwards, 960 rows in all. A frame is found by its number
// times 120, so its drawing has to stay within its own rows.
QImage BusyAnimationFrames()
{
    constexpr int kFrames = 8;
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    constexpr int kDots = 8;
    constexpr double kRadius = 30;
    // Painting happens in 32 bits because QPainter cannot draw on an indexed image; the conversion
    // follows at the end.
    QImage img(kWidth, kHeight * kFrames, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int frame = 0; frame < kFrames; ++frame) {
        const QPointF centre(kWidth / 2.0, frame * kHeight + 52);
        // A small television in the middle of a ring of dots; the bright dot goes round.
        p.setPen(QPen(QColor(110, 118, 136), 1.6));
        p.drawLine(centre + QPointF(0, -9), centre + QPointF(-6, -16));
        p.drawLine(centre + QPointF(0, -9), centre + QPointF(6, -16));
        p.setPen(QPen(QColor(20, 22, 28), 1));
        p.setBrush(QColor(78, 84, 100));
        p.drawRoundedRect(QRectF(centre.x() - 14, centre.y() - 9, 28, 20), 3, 3);
        QLinearGradient screen(centre + QPointF(0, -7), centre + QPointF(0, 8));
        screen.setColorAt(0, QColor(70, 150, 250));
        screen.setColorAt(1, QColor(20, 54, 140));
        p.setPen(Qt::NoPen);
        p.setBrush(screen);
        p.drawRoundedRect(QRectF(centre.x() - 11, centre.y() - 6.5, 22, 14), 2, 2);
        for (int d = 0; d < kDots; ++d) {
            // Dot 0 is at the top because of the -90, and since y grows downwards the numbers run
            // clockwise: dot 2 is on the right, dot 4 at the bottom.
            const double angle = (d * 360.0 / kDots - 90) * M_PI / 180.0;
            const QPointF at = centre + QPointF(std::cos(angle) * kRadius, std::sin(angle) * kRadius);
            // Counts how many frames ago the bright dot was here; adding 8 keeps the remainder
            // from going negative. In frame 1, dot 1 has age 0, dot 0 has age 1, and dot 7 gives
            // (1 - 7 + 8) % 8 = 2.
            const int age = (frame - d + kDots) % kDots;  // 0: the bright dot
            // The glow falls over three steps and then stays at 0.15, so the bright dot pulls a
            // short tail while the others remain faintly visible.
            const double glow = age == 0 ? 1.0 : age == 1 ? 0.6 : age == 2 ? 0.35 : 0.15;
            const QColor c(int(40 + 40 * glow), int(60 + 110 * glow), int(90 + 160 * glow));
            p.setBrush(c);
            p.drawEllipse(at, age == 0 ? 5.0 : 4.0, age == 0 ? 5.0 : 4.0);
        }
        // A bar under the ring fills as the frames go by.
        const QRectF track(40, frame * kHeight + 100, 80, 4);
        p.setBrush(QColor(34, 38, 48));
        p.drawRoundedRect(track, 2, 2);
        p.setBrush(QColor(70, 150, 245));
        // Frame 0 fills 80 * 1 / 8 = 10 pixels and frame 7 the full 80, so the bar is complete in
        // the last frame before the loop restarts.
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * (frame + 1) / kFrames, track.height()), 2, 2);
    }
    p.end();
    // Reduces the frames to a palette of at most 256 colours. The flags ask for the nearest colour
    // instead of a dither pattern, which would put speckles into the small gradients.
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

}  // namespace skinpictures
