// Drawing helpers of the skin generator: the panel's colours and the shapes its bitmaps are
// made of (keys, circle buttons, grooves, glyphs). Everything is drawn with QPainter at the
// pixel sizes the panel uses; nothing is scaled afterwards.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace skinart {

// ---- Palette --------------------------------------------------------------------------------------

// The graphite panel: lighter at the top of a strip, darker towards its bottom.
inline const QColor kPanelLight(76, 83, 100);
inline const QColor kPanelDark(34, 38, 48);
inline const QColor kEdgeDark(20, 22, 28);
inline const QColor kEdgeLight(104, 112, 130);
// The left column, shaded from left to right.
inline const QColor kColumnLeft(56, 62, 76);
inline const QColor kColumnRight(38, 42, 53);
// The display band of the status texts and the grooves of the bars.
inline const QColor kDisplay(20, 24, 32);
inline const QColor kDisplayEdge(12, 14, 19);
inline const QColor kGroove(16, 18, 24);
inline const QColor kGrooveLip(86, 93, 110);
// Silver keys of the column.
inline const QColor kKeyTop(238, 241, 246);
inline const QColor kKeyBottom(184, 191, 204);
inline const QColor kKeyEdge(112, 120, 138);
// Accents.
inline const QColor kAccentBlue(70, 150, 245);
inline const QColor kGlyph(206, 211, 220);
inline const QColor kGlyphDim(88, 93, 104);
inline const QColor kGreen(60, 220, 110);
inline const QColor kRed(236, 52, 64);
inline const QColor kRecordDark(150, 44, 48);
inline const QColor kAmber(255, 170, 40);

// A new opaque image filled with `fill`.
QImage NewImage(int width, int height, const QColor& fill);
// The colour of a horizontal bar at `up` pixels above its bottom edge (bottom strip and the
// full-screen bar share it, so their overlays fit both).
QColor BarColour(int up);
// Fills rows [top, bottom) of `rect`'s columns with the bar profile, `bottomEdge` being B.
void FillBar(QPainter& p, int left, int right, int top, int bottom, int bottomEdge);
// The column's ground at x (0..99).
QColor ColumnColour(int x);
void FillColumn(QPainter& p, int left, int right, int top, int bottom);

// A silver key of the left column (63x32 at `r`).
void DrawKey(QPainter& p, const QRectF& r);
// The key lit: the cursor rests on it (green rim) or its function runs (red rim and lamp).
void DrawKeyHover(QPainter& p, const QRectF& r);
void DrawKeyActive(QPainter& p, const QRectF& r);

// A round 28x28 button at (x, y) with its ring; `glyphColour` draws nothing itself.
void DrawCircle(QPainter& p, int x, int y, bool lit = false);
// The glyphs of the transport buttons, centred in the 28x28 square at (x, y).
enum class Glyph { Play, Pause, Record, Stop, ToStart, ToEnd, TimeShift, Speaker, SpeakerMuted, Rewind, Forward };
void DrawGlyph(QPainter& p, int x, int y, Glyph glyph, const QColor& colour);

// A groove (a sunken track) and a display band (a sunken dark window).
void DrawGroove(QPainter& p, const QRectF& r);
void DrawDisplay(QPainter& p, const QRectF& r);
// A small rounded key with a glyph (rewind, forward, title buttons, icons).
void DrawSmallKey(QPainter& p, const QRectF& r, bool bright);
// A camera (the snapshot button); `off` draws it crossed out.
void DrawCamera(QPainter& p, const QRectF& r, bool off);
// Signal bars: `count` of the 6 bars, 21 pixels apart, lit or dim, in an 126x18 area at (x, y).
void DrawSignalBars(QPainter& p, int x, int y, int count, bool lit);
// The wordmark.
void DrawWordmark(QPainter& p, const QPointF& baseline, int pixelSize, const QColor& colour);

// Replaces pure black by the darkest grey: the main window takes a pure black panel pixel for
// a picture that went wrong and repaints.
void AvoidPureBlack(QImage& image);

}  // namespace skinart
