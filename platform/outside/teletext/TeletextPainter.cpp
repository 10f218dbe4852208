/*
 * Paints a stored page cell by cell into an image of whatever size the caller supplies. Both entry
 * points end in PaintRows; for a missing page a blank one with its number is made up first.
 * PaintRows fits the fonts to the cell size, has LayoutRow resolve each row's attributes, then
 * draws the background and after it a mosaic or a glyph. Nothing is kept between calls.
 */
#include "platform/outside/teletext/TeletextPainter.h"

#include "platform/outside/teletext/TeletextAttributes.h"
#include "platform/outside/teletext/TeletextCharset.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdio>

namespace teletext {

namespace {

// Indexed by Colour, so the order must match that enum.
constexpr std::array<QRgb, 8> kPalette = {qRgb(0, 0, 0),       qRgb(255, 0, 0),   qRgb(0, 255, 0),
                                          qRgb(255, 255, 0),   qRgb(0, 0, 255),   qRgb(255, 0, 255),
                                          qRgb(0, 255, 255),   qRgb(255, 255, 255)};
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr double kGlyphToCellHeight = 0.9;
constexpr double kGlyphToCellWidth = 0.9;
constexpr int kMosaicColumns = 2;
constexpr int kMosaicRows = 3;

struct Geometry {
    double cellWidth;
    double cellHeight;
    // Edges are computed in fractions from the column and row numbers, so rounding errors do not
    // add up when the image width is not a multiple of 40.
    QRectF Cell(int column, int row, int rows = 1) const
    {
        return QRectF(column * cellWidth, row * cellHeight, cellWidth, cellHeight * rows);
    }
};

// Bit i lies in column i % 2 and row i / 2, so bit 3 is the middle right cell. In a separated 12
// by 18 cell each sixel is 6 by 6 with gaps of 2, which leaves a 4 by 4 block 2 pixels in from its
// left edge.
void DrawMosaic(QPainter& p, const QRectF& cell, int cells, bool separated, QColor colour)
{
    const double w = cell.width() / kMosaicColumns;
    const double h = cell.height() / kMosaicRows;
    // Separated mosaics leave a gap of a third of a sixel on the left and bottom.
    const double gapX = separated ? w / 3 : 0;
    const double gapY = separated ? h / 3 : 0;
    for (int i = 0; i < kMosaicColumns * kMosaicRows; ++i) {
        if (!(cells & (1 << i)))
            continue;
        const int column = i % kMosaicColumns;
        const int row = i / kMosaicColumns;
        p.fillRect(QRectF(cell.left() + column * w + gapX, cell.top() + row * h, w - gapX, h - gapY), colour);
    }
}

void PaintRows(QImage& image, const StoredPage& page)
{
    const Geometry g{double(image.width()) / kTeletextColumns, double(image.height()) / kTeletextShownRows};
    QPainter p(&image);
    // A QImage created by size alone starts with undefined pixels, so all of it gets a colour
    // before the cells are drawn.
    p.fillRect(image.rect(), Qt::black);
    QFont font(QString::fromLatin1(kFontFamily));
    font.setStyleHint(QFont::Monospace);
    // At least 1, because Qt rejects a pixel size of zero, which a very low image would give.
    font.setPixelSize(std::max(1, int(g.cellHeight * kGlyphToCellHeight)));
    // The glyphs fill the width of their cells, as a teletext character set's do.
    const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    // The stretch is a percentage. With cells 16 wide and an advance of 12 it is 100 * 16 * 0.9 /
    // 12, about 120. The clamp limits the distortion in extreme image shapes.
    if (advance > 0)
        font.setStretch(std::clamp(int(100 * g.cellWidth * kGlyphToCellWidth / advance), 50, 400));
    QFont tall = font;
    tall.setPixelSize(std::max(1, int(2 * g.cellHeight * kGlyphToCellHeight)));
    // Doubling the pixel size also doubles the width, so halving the stretch keeps tall glyphs one
    // cell wide.
    tall.setStretch(font.stretch() / 2);

    bool skipNext = false;
    for (int r = 0; r < kTeletextShownRows; ++r) {
        // The double row above has already painted this area. Its codes are not even laid out, so
        // double height in this row has no effect on the next.
        if (skipNext) {
            skipNext = false;
            continue;
        }
        const RowCells cells = LayoutRow(page.rows[static_cast<std::size_t>(r)]);
        // The header row and the last row have no room for double height.
        const bool doubleRow = r > 0 && r + 1 < kTeletextShownRows && HasDoubleHeight(cells);
        for (int c = 0; c < kTeletextColumns; ++c) {
            const Cell& cell = cells[static_cast<std::size_t>(c)];
            const int rows = doubleRow ? 2 : 1;
            const QRectF box = g.Cell(c, r, rows);
            // In a double row the background covers both rows even for cells of normal height,
            // whose glyphs stay in the upper half. Concealed cells keep their background, which is
            // why it is painted before that test.
            p.fillRect(box, QColor(kPalette[cell.background]));
            if (cell.concealed)
                continue;
            const QRectF glyphBox = cell.doubleHeight && doubleRow ? box : g.Cell(c, r);
            const QColor ink(kPalette[cell.foreground]);
            if (cell.mosaic) {
                DrawMosaic(p, glyphBox, cell.mosaicCells, cell.separated, ink);
                continue;
            }
            if (cell.code == 0x20)
                continue;
            p.setFont(cell.doubleHeight && doubleRow ? tall : font);
            p.setPen(ink);
            const char32_t ch = G0Character(page.nationalOption, cell.code);
            p.drawText(glyphBox, Qt::AlignCenter, QString::fromUcs4(&ch, 1));
        }
        skipNext = doubleRow;
    }
}

}  // namespace

void PaintPage(QImage& image, const StoredPage& page)
{
    PaintRows(image, page);
}

void PaintMissingPage(QImage& image, int page)
{
    StoredPage empty;
    empty.page = page;
    // Rows start as zeros, which are attribute codes, so they are filled with spaces.
    for (auto& row : empty.rows)
        row.fill(0x20);
    char number[8];
    // The mask leaves three hexadecimal digits, so the text always fits: page 0x1AF gives "P1AF".
    // None of these characters is changed by a national option.
    std::snprintf(number, sizeof number, "P%03X", page & 0xFFF);
    for (int i = 0; number[i] && i < kTeletextColumns; ++i)
        empty.rows[0][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number[i]);
    PaintRows(image, empty);
}

}  // namespace teletext
