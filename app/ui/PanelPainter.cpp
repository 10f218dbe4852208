/*
 * Paints the control panel onto a device context from the panel state, the skin bitmaps and the
 * texts it is given, in windowed or full-screen form. PaintPanel lays down the background first,
 * then the plain buttons where a bitmap failed, then the faces, marks, text and transport buttons
 * that depend on the state. That order matters, because later parts are drawn over earlier ones
 * and nothing is erased in between. Pictures go through SkinBlt, which fills gaps with plain
 * colour, or through Sprite, which reports failure so that the caller draws a simple shape.
 * PaintSlideStep is a separate entry that draws one step of the full-screen panel moving in or
 * out.
 */
#include "app/ui/PanelPainter.h"

#include "app/ui/PanelHitTest.h"
#include "app/ui/VolumeScale.h"
#include "common/Messages.h"

#include <algorithm>

namespace panel {

namespace {

// Plain buttons where the skin fails.
constexpr COLORREF kPlainKey = RGB(196, 202, 214);
constexpr COLORREF kPlainKeyEdge = RGB(110, 118, 134);
constexpr COLORREF kPlainGroove = RGB(28, 32, 40);
// Hover and active are the fills of a left column button; PaintColumn edges them with kPlainGreen
// and kPlainRed.
constexpr COLORREF kPlainHover = RGB(48, 58, 80);
constexpr COLORREF kPlainActive = RGB(70, 30, 44);
constexpr COLORREF kPlainLight = RGB(210, 214, 222);
constexpr COLORREF kPlainGreen = RGB(60, 200, 110);
constexpr COLORREF kPlainRed = RGB(220, 50, 60);
constexpr COLORREF kPlainDim = RGB(90, 94, 104);
constexpr COLORREF kPlainBlue = RGB(60, 120, 220);

// The size of the list and full-screen icons.
constexpr int kIconWidth = 21;
constexpr int kIconHeight = 20;
// Side of the plain snapshot box in the windowed panel. PaintSnapshotMark uses it as the width
// only and takes the height from its caller.
constexpr int kSnapshotMark = 24;

// A rectangle of `dc` from `file` at (sx, sy): the part the bitmap has is copied, the rest is
// plain.
void SkinBlt(CDC& dc, int x, int y, int w, int h, PanelSkin& skin, SkinFile file, int sx, int sy)
{
    // Callers pass differences such as bitmap width minus column width, which can be zero or
    // negative; such a part is simply not drawn.
    if (w <= 0 || h <= 0)
        return;
    CDC* src = skin.Dc(file);
    const CSize size = skin.Size(file);
    // What the bitmap still has from (sx, sy) on. With w = 100, sx = 10 and a bitmap 80 wide, cw
    // is 70 and 30 columns stay plain. A source beyond the bitmap's edge gives a negative value,
    // which the tests below handle.
    const int cw = std::min(w, int(size.cx) - sx);
    const int ch = std::min(h, int(size.cy) - sy);
    // The whole rectangle is filled before the copy, so the copy must come second. A fully covered
    // rectangle skips the fill and is painted once. A negative source, as when a bitmap is smaller
    // than its tile, ends here with the plain fill alone.
    if (!src || sx < 0 || sy < 0 || cw < w || ch < h)
        dc.FillSolidRect(x, y, w, h, kPlainPanel);
    if (src && sx >= 0 && sy >= 0 && cw > 0 && ch > 0)
        dc.BitBlt(x, y, cw, ch, src, sx, sy, SRCCOPY);
}

// Like SkinBlt, but a strip wider than the bitmap is continued with the bitmap's last column.
void SkinBltExtended(CDC& dc, int x, int y, int w, int h, PanelSkin& skin, SkinFile file, int sx, int sy)
{
    // Columns the bitmap has from sx to its right edge. If they are enough, or if there are none
    // to repeat, SkinBlt does the whole job, plain fill included.
    CDC* src = skin.Dc(file);
    const int have = int(skin.Size(file).cx) - sx;
    if (!src || have <= 0 || w <= have) {
        SkinBlt(dc, x, y, w, h, skin, file, sx, sy);
        return;
    }
    SkinBlt(dc, x, y, have, h, skin, file, sx, sy);
    const int ch = std::min(h, int(skin.Size(file).cy) - sy);
    // One source column is stretched over the rest. With w = 1000 and have = 800, the column at sx
    // + 799 covers the last 200 columns.
    if (ch > 0)
        dc.StretchBlt(x + have, y, w - have, ch, src, sx + have - 1, sy, 1, ch, SRCCOPY);
}

// A sprite; false (nothing drawn) when the skin cannot give it.
bool Sprite(CDC& dc, int x, int y, PanelSkin& skin, SkinFile file, const Box& box)
{
    // All or nothing, unlike SkinBlt: there is no partial copy, so on false the caller can draw
    // its own shape on an untouched background.
    if (box.w <= 0 || box.h <= 0 || !skin.Covers(file, box))
        return false;
    dc.BitBlt(x, y, box.w, box.h, skin.Dc(file), box.x, box.y, SRCCOPY);
    return true;
}

// Fills the full box in the edge colour and then the inside one pixel in from each side, which
// leaves a one-pixel border without a pen. Width and height must be above 2 for the fill to show.
void PlainBox(CDC& dc, int x, int y, int w, int h, COLORREF fill, COLORREF edge)
{
    dc.FillSolidRect(x, y, w, h, edge);
    dc.FillSolidRect(x + 1, y + 1, w - 2, h - 2, fill);
}

void PlainCircle(CDC& dc, int x, int y, COLORREF fill)
{
    // The brush and the pen live on the stack, so the old ones must be selected back before the
    // function ends: GDI objects should not be destroyed while a device context still holds them.
    CBrush brush(fill);
    CPen pen(PS_SOLID, 1, kPlainKeyEdge);
    CBrush* oldBrush = dc.SelectObject(&brush);
    CPen* oldPen = dc.SelectObject(&pen);
    dc.Ellipse(x, y, x + kCircleSize, y + kCircleSize);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

// A tiled stretch along one axis: the bitmap's own part, then tiles from its far end, then the
// remainder from the same tile (the last tile is simply cut at the region's end).
void TileHorizontal(CDC& dc, int x, int y, int end, int h, PanelSkin& skin, SkinFile file, int tileSourceX, int tile,
                    int sy)
{
    // From x = 100 to end = 250 with a tile of 60, pieces start at 100, 160 and 220, the last one
    // 30 wide. `tile` must be above zero or the loop does not end; with x at or past `end` nothing
    // is drawn.
    for (int at = x; at < end; at += tile)
        SkinBlt(dc, at, y, std::min(tile, end - at), h, skin, file, tileSourceX, sy);
}

void TileVertical(CDC& dc, int x, int y, int end, int w, PanelSkin& skin, SkinFile file, int sx, int tileSourceY,
                  int tile)
{
    // The same walk down the y axis: the source row stays fixed while the target row advances by
    // one tile.
    for (int at = y; at < end; at += tile)
        SkinBlt(dc, x, at, w, std::min(tile, end - at), skin, file, sx, tileSourceY);
}

// ---- Windowed background ------------------------------------------------------------------------------

void PaintLeftColumn(CDC& dc, const State& s, PanelSkin& skin, int columnHeight)
{
    const int B = s.height;
    const int end = B - kBottomStripTop;
    const int hg = skin.Size(SkinFile::Background).cy;
    // The bitmap's own rows are used down to columnHeight, the height for this board. Below that,
    // the bitmap's bottom kColumnTile rows repeat as far as the bottom strip. A window too short
    // for this gets the top of the bitmap cut at `end`.
    if (columnHeight < end) {
        SkinBlt(dc, 0, 0, kColumnWidth, columnHeight, skin, SkinFile::Background, 0, 0);
        TileVertical(dc, 0, columnHeight, end, kColumnWidth, skin, SkinFile::Background, 0, hg - kColumnTile, kColumnTile);
    } else {
        SkinBlt(dc, 0, 0, kColumnWidth, end, skin, SkinFile::Background, 0, 0);
    }
}

void PaintTopStrip(CDC& dc, const State& s, PanelSkin& skin)
{
    const int R = s.width;
    const int end = R - kTopRightWidth;
    const int wg = skin.Size(SkinFile::Background).cx;
    if (wg < end) {
        SkinBlt(dc, kColumnWidth, 0, wg - kColumnWidth, kTopStripHeight, skin, SkinFile::Background, kColumnWidth, 0);
        // Tiles start where the bitmap ends, but not left of kColumnWidth, so a bitmap narrower
        // than the column cannot make them paint over the left column.
        TileHorizontal(dc, std::max(wg, kColumnWidth), 0, end, kTopStripHeight, skin, SkinFile::Background,
                       wg - kTopStripTile, kTopStripTile, 0);
    } else {
        SkinBlt(dc, kColumnWidth, 0, end - kColumnWidth, kTopStripHeight, skin, SkinFile::Background, kColumnWidth, 0);
    }
}

void PaintTopRight(CDC& dc, const State& s, PanelSkin& skin, SkinFile right)
{
    SkinBlt(dc, s.width - kTopRightWidth, 0, kTopRightWidth, kTopStripHeight, skin, right, 0, 0);
}

void PaintRightBorder(CDC& dc, const State& s, PanelSkin& skin, SkinFile right)
{
    const int R = s.width;
    const int B = s.height;
    const int x = R - kRightBorderWidth;
    const int end = B - kBottomStripTop;
    const int hr = skin.Size(right).cy;
    // A bitmap too short for the window is continued with its last kRightBorderTile rows; the
    // start is held at kTopStripHeight so that the tiles stay out of the top right corner.
    if (hr < end) {
        SkinBlt(dc, x, kTopStripHeight, kRightBorderWidth, hr - kTopStripHeight, skin, right, kRightBorderSourceX,
                kTopStripHeight);
        TileVertical(dc, x, std::max(hr, kTopStripHeight), end, kRightBorderWidth, skin, right, kRightBorderSourceX,
                     hr - kRightBorderTile, kRightBorderTile);
    } else {
        // As far as B - 95: the strip reaches 3 pixels into the bottom strip's rows.
        constexpr int kBorderEndUp = 135;
        // The argument is a height, not an end row: the strip starts at kTopStripHeight, so its
        // last row lies that much further down than B - kBorderEndUp.
        SkinBlt(dc, x, kTopStripHeight, kRightBorderWidth, B - kBorderEndUp, skin, right, kRightBorderSourceX,
                kTopStripHeight);
    }
}

void PaintBottomStrip(CDC& dc, const State& s, PanelSkin& skin)
{
    const int R = s.width;
    const int y = s.height - kBottomStripTop;
    const int end = R - kBottomRightWidth;
    const CSize size = skin.Size(SkinFile::Bottom);
    const int wb = size.cx;
    // A height of zero would make SkinBlt return without painting. The fallback lets it fill the
    // strip plain down to the window's bottom edge.
    const int hb = size.cy > 0 ? int(size.cy) : kBottomStripTop;
    if (wb < end) {
        SkinBlt(dc, 0, y, wb, hb, skin, SkinFile::Bottom, 0, 0);
        // With no bitmap width the tiles start at 0 and their source column is negative, so
        // SkinBlt paints each of them plain.
        TileHorizontal(dc, std::max(wb, 0), y, end, hb, skin, SkinFile::Bottom, wb - kBottomStripTile, kBottomStripTile, 0);
    } else {
        SkinBlt(dc, 0, y, end, hb, skin, SkinFile::Bottom, 0, 0);
    }
}

void PaintBottomRight(CDC& dc, const State& s, PanelSkin& skin, SkinFile corner)
{
    const CSize size = skin.Size(corner);
    // The corner is drawn at the bitmap's own size, not at a fixed one. The fallbacks only give
    // SkinBlt an area to fill when the size is zero.
    const int w = size.cx > 0 ? int(size.cx) : kBottomRightWidth;
    const int h = size.cy > 0 ? int(size.cy) : kBottomStripTop;
    SkinBlt(dc, s.width - kBottomRightWidth, s.height - kBottomStripTop, w, h, skin, corner, 0, 0);
}

// The plain buttons of the windowed panel, drawn where the file that shows them failed.
void PlainWindowButtons(CDC& dc, const State& s, PanelSkin& skin, const std::vector<RowSlot>& slots)
{
    const int B = s.height;
    // The column buttons and the window icon are tied to the Background file, the bar's buttons
    // and grooves to Bottom, so each group is replaced on its own.
    if (!skin.Has(SkinFile::Background)) {
        for (const RowSlot& slot : slots)
            PlainBox(dc, kColumnButtonX, slot.top, kColumnButtonWidth, kColumnButtonHeight, kPlainKey, kPlainKeyEdge);
        PlainBox(dc, kWindowIconX, kWindowIconY + 1, 18, 18, kPlainKey, kPlainKeyEdge);
    }
    if (!skin.Has(SkinFile::Bottom)) {
        const int x0 = kTransportX0Window;
        // These offsets match PaintTransport, which later draws its faces over the circles: 14, 47
        // and 80 are its single buttons, and its pair at 128 has circles at +2 and +34, giving 130
        // and 162. Change them together.
        for (int dx : {14, 47, 80, 130, 162})
            PlainCircle(dc, x0 + dx, B - kTransportUp, kPlainKey);
        PlainCircle(dc, kMuteMarkXWindow, B - kTransportUp, kPlainKey);
        dc.FillSolidRect(kSeekBarLeftWindow, B - kSeekBarUp, s.width - kSeekBarRightWindow - kSeekBarLeftWindow,
                         kSeekBarHeight, kPlainGroove);
        dc.FillSolidRect(kVolumeBarXWindow, B - kVolumeBarUp, kVolumeSliderMax, kSpriteVolumeHeight, kPlainGroove);
        PlainBox(dc, kSnapshotMarkXWindow, B - kSnapshotMarkUpWindow, kSnapshotMark, kSnapshotMark, kPlainKey, kPlainKeyEdge);
    }
}

// ---- Shaped-mode title -----------------------------------------------------------------------------------

void PaintShapedTitle(CDC& dc, const State& s, PanelSkin& skin)
{
    const int R = s.width;
    if (!Sprite(dc, kWindowIconX, kWindowIconY, skin, SkinFile::Icon, kIconWindow))
        dc.FillSolidRect(kWindowIconX, kWindowIconY, kIconWindow.w, kIconWindow.h, kPlainBlue);
    // `left` is the distance from the window's right edge to the button's left side, so the
    // buttons follow the edge when the width changes.
    auto title = [&](int left, const Box& box, COLORREF plain) {
        if (!Sprite(dc, R - left, kTitleButtonTop, skin, SkinFile::Button, box))
            PlainBox(dc, R - left, kTitleButtonTop, box.w, box.h, plain, kPlainKeyEdge);
    };
    // Drawn before the hover faces, because the maximise hover face goes to the same place and
    // must cover it. Other buttons at rest get nothing here and keep what the top strip shows.
    if (s.maximized)
        title(kMaximiseLeft, kSpriteMaximisedFace, kPlainKey);
    if (s.Hovered(Hover::Minimise))
        title(kMinimiseLeft, kSpriteMinimiseHover, kPlainLight);
    if (s.Hovered(Hover::Maximise))
        title(kMaximiseLeft, s.maximized ? kSpriteRestoreHover : kSpriteMaximiseHover, kPlainLight);
    if (s.Hovered(Hover::Close))
        title(kCloseLeft, kSpriteCloseHover, kPlainRed);
}

// ---- Left column ------------------------------------------------------------------------------------------

void PaintColumn(CDC& dc, const State& s, PanelSkin& skin, const Texts& t, const std::vector<RowSlot>& slots)
{
    for (const RowSlot& slot : slots) {
        const Look look = RowLook(s, slot.row);
        COLORREF colour = kLabelDisabled;
        // Only the active and hover looks put a picture behind the label. Enabled and disabled
        // rows leave the background as it is and differ in text colour alone.
        switch (look) {
        case Look::Active:
            if (!Sprite(dc, kColumnButtonX, slot.top, skin, SkinFile::Button, kSpriteColumnActive))
                PlainBox(dc, kColumnButtonX, slot.top, kColumnButtonWidth, kColumnButtonHeight, kPlainActive, kPlainRed);
            colour = kLabelActive;
            break;
        case Look::Hover:
            if (!Sprite(dc, kColumnButtonX, slot.top, skin, SkinFile::Button, kSpriteColumnHover))
                PlainBox(dc, kColumnButtonX, slot.top, kColumnButtonWidth, kColumnButtonHeight, kPlainHover, kPlainGreen);
            colour = kLabelHover;
            break;
        case Look::Enabled: colour = kLabelEnabled; break;
        case Look::Disabled: colour = kLabelDisabled; break;
        }
        // The row's enum value indexes both label arrays, so their entries must follow the order
        // of Row.
        const auto index = std::size_t(slot.row);
        dc.SetTextColor(colour);
        dc.TextOut(t.rowLabelX[index], slot.top + kColumnLabelDrop, t.rowLabel[index]);
    }
}

// ---- Control bar -------------------------------------------------------------------------------------------

int ThumbOffset(const State& s)
{
    // In time shift the thumb sits kTimeShiftThumbBack pixels behind the position, held at 0 so
    // that it cannot leave the bar's left end. Both bars use this, so they agree.
    return s.timeShift ? std::max(0, s.seekPos - kTimeShiftThumbBack) : s.seekPos;
}

void PaintTimeShiftFill(CDC& dc, const State& s, PanelSkin& skin, int x)
{
    if (s.seekLength <= 0)
        return;
    // One covered column is enough, since SkinBltExtended can stretch it to any length. Without
    // this test a failed bitmap would give the panel's plain colour instead of the red fill. The
    // windowed bar takes its fill from the full-screen file too.
    if (skin.Covers(SkinFile::FullScreenTop, Box{0, kFsFillSourceY, 1, kSeekBarHeight}))
        SkinBltExtended(dc, x, s.height - kSeekBarUp, s.seekLength, kSeekBarHeight, skin, SkinFile::FullScreenTop, 0,
                        kFsFillSourceY);
    else
        dc.FillSolidRect(x, s.height - kSeekBarUp, s.seekLength, kSeekBarHeight, kPlainRed);
}

void PaintThumb(CDC& dc, int x, int y, PanelSkin& skin)
{
    if (!Sprite(dc, x, y, skin, SkinFile::Button, kSpriteSeekThumb))
        PlainBox(dc, x, y, kSpriteSeekThumb.w, kSpriteSeekThumb.h, kPlainLight, kPlainKeyEdge);
}

void PaintVolume(CDC& dc, const State& s, PanelSkin& skin, int x)
{
    // The bar is the left `w` columns of the full-volume sprite, so a lower volume shows less of
    // the same picture. The rest of the groove belongs to the background painted before.
    const int w = VolumeBarWidth(s.volume);
    if (w <= 0)
        return;
    const int y = s.height - kVolumeBarUp;
    if (!Sprite(dc, x, y, skin, SkinFile::Button, Box{kSpriteVolumeX, kSpriteVolumeY, w, kSpriteVolumeHeight}))
        dc.FillSolidRect(x, y, w, kSpriteVolumeHeight, kPlainGreen);
}

void PaintMuteMark(CDC& dc, const State& s, PanelSkin& skin, int x)
{
    if (!s.mute)
        return;
    const int y = s.height - kTransportUp;
    if (Sprite(dc, x, y, skin, SkinFile::Button, kSpriteMuteMark))
        return;
    // Without the sprite, a red cross between offsets 6 and 22 marks the button. The old pen goes
    // back before this one is destroyed.
    CPen pen(PS_SOLID, 3, kPlainRed);
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(x + 6, y + 6);
    dc.LineTo(x + 22, y + 22);
    dc.MoveTo(x + 22, y + 6);
    dc.LineTo(x + 6, y + 22);
    dc.SelectObject(old);
}

void PaintSignal(CDC& dc, const State& s, PanelSkin& skin, int x)
{
    if (!s.dvbOn || s.signalLevel <= 0)
        return;
    const int level = std::min(s.signalLevel, kSignalLevelMax);
    // A level shows one bar fewer than its number: level 3 gives two bar widths, and level 1 gives
    // zero, so nothing is drawn. The cap keeps the source box from growing past the highest level.
    const int w = kSignalBarWidth * level - kSignalBarWidth;
    const int y = s.height - kSignalUp;
    if (w <= 0)
        return;
    // The plain bars stand on a common bottom line and grow by 3 pixels each: 3, 6, 9 and so on,
    // with 3 pixels free on both sides of each bar.
    if (!Sprite(dc, x, y, skin, SkinFile::Button, Box{kSpriteSignalX, kSpriteSignalY, w, kSpriteSignalHeight}))
        for (int bar = 0; bar < level - 1; ++bar)
            dc.FillSolidRect(x + bar * kSignalBarWidth + 3, y + kSpriteSignalHeight - 3 * (bar + 1),
                             kSignalBarWidth - 6, 3 * (bar + 1), kPlainGreen);
}

void PaintSnapshotMark(CDC& dc, const State& s, PanelSkin& skin, int x, int y, int h)
{
    // The mark covers the snapshot button while snapshots cannot be taken.
    if (s.enabled[BUTTON_SNAPSHOT])
        return;
    // Only the sprite's top `h` rows are used, because the windowed and the full-screen bars show
    // the mark at different heights.
    if (!Sprite(dc, x, y, skin, SkinFile::Button, Box{kSpriteSnapshotMark.x, kSpriteSnapshotMark.y, kSpriteSnapshotMark.w, h}))
        PlainBox(dc, x, y, kSnapshotMark, h, kPlainDim, kPlainKeyEdge);
}

void PaintIcon(CDC& dc, int x, int y, PanelSkin& skin, const Box& box)
{
    if (!Sprite(dc, x, y, skin, SkinFile::Icon, box))
        PlainBox(dc, x + 1, y + 1, box.w - 2, box.h - 2, kPlainKey, kPlainKeyEdge);
}

void PaintWindowBar(CDC& dc, const State& s, PanelSkin& skin)
{
    const int R = s.width;
    const int B = s.height;
    // The fill comes before the thumb, which must stay visible on top of it.
    if (s.timeShift)
        PaintTimeShiftFill(dc, s, skin, kSeekBarLeftWindow);
    PaintThumb(dc, kSeekBarLeftWindow + ThumbOffset(s), B - kSeekBarUp, skin);
    if (s.channelListShown)
        PaintIcon(dc, R - kListIconShownLeft, B - kListIconUp, skin, kIconListShownPair);
    else
        PaintIcon(dc, R - kListIconHiddenLeft, B - kListIconUp, skin, kIconListHiddenPair);
    PaintVolume(dc, s, skin, kVolumeBarXWindow);
    PaintMuteMark(dc, s, skin, kMuteMarkXWindow);
    PaintSignal(dc, s, skin, kSignalXWindow);
    PaintSnapshotMark(dc, s, skin, kSnapshotMarkXWindow, B - kSnapshotMarkUpWindow, kSpriteSnapshotMark.h);
}

void PaintFmLine(CDC& dc, const State& s, const Texts& t)
{
    if (!s.fmMode)
        return;
    // The colour is set here because PaintColumn leaves the device context with the colour of its
    // last label.
    dc.SetTextColor(kStatusGrey);
    dc.TextOut(kFmLineX, s.height - kStatusTextUp, t.frequency + ": " + std::to_string(s.fmFrequency));
}

// ---- Full-screen panel ---------------------------------------------------------------------------------------

void PaintFullScreenPanel(CDC& dc, const State& s, PanelSkin& skin)
{
    const int R = s.width;
    const int B = s.height;
    PaintIcon(dc, R - kListIconHiddenLeft, B - kListIconUp, skin, s.channelListShown ? kIconFsListShown : kIconFsListHidden);
    PaintIcon(dc, R - kFsLeaveIconLeft, B - kListIconUp, skin, kIconFsLeave);
    // The bar spans the full width, its last bitmap column stretched on wide screens. It carries
    // the buttons and grooves, so the volume, the mute mark, the seek fill and the thumb must be
    // drawn after it.
    SkinBltExtended(dc, 0, B - kFsBarUp, R, kFsBarRows, skin, SkinFile::FullScreenTop, 0, kFsBarSourceY);
    if (!skin.Has(SkinFile::FullScreenTop)) {
        const int x0 = kTransportX0FullScreen;
        for (int dx : {14, 47, 80, 130, 162})
            PlainCircle(dc, x0 + dx, B - kTransportUp, kPlainKey);
        PlainCircle(dc, kMuteMarkXFullScreen, B - kTransportUp, kPlainKey);
        dc.FillSolidRect(kSeekBarLeftFullScreen, B - kSeekBarUp, R - kSeekBarRightFullScreen - kSeekBarLeftFullScreen,
                         kSeekBarHeight, kPlainGroove);
    }
    // The part is two columns narrower than its bitmap. A missing width gives 0, and the fixed
    // width then lets SkinBlt fill the area plain.
    const int rightPartWidth = std::max(0, int(skin.Size(SkinFile::RightBottom).cx) - 2);
    SkinBlt(dc, R - kFsRightPartLeft, B - kFsRightPartUp, rightPartWidth > 0 ? rightPartWidth : kBottomRightWidth - 2,
            kFsRightPartRows, skin, SkinFile::RightBottom, 0, kFsRightPartSourceY);
    SkinBltExtended(dc, kFsTopStripX, kFsTopStripY, R - kFsTopStripX, kFsTopStripRows, skin, SkinFile::FullScreenTop, 0, 0);
    PaintVolume(dc, s, skin, kVolumeBarXFullScreen);
    PaintMuteMark(dc, s, skin, kMuteMarkXFullScreen);
    if (s.timeShift)
        PaintTimeShiftFill(dc, s, skin, kSeekBarLeftFullScreen);
    PaintThumb(dc, kSeekBarLeftFullScreen + ThumbOffset(s), B - kSeekBarUp, skin);
    PaintSignal(dc, s, skin, kSignalXFullScreen);
    PaintSnapshotMark(dc, s, skin, kSnapshotMarkXFullScreen, B - kSnapshotMarkUpFullScreen, kSnapshotMarkHeightFullScreen);
}

// ---- Status text and transport faces ---------------------------------------------------------------------------

void PaintStatus(CDC& dc, const State& s, const Texts& t)
{
    const int R = s.width;
    const int y = s.height - kStatusTextUp;
    const int x = s.fullScreen ? kFullScreenTextX : kStatusTextX;
    // The order of the tests is the priority: file playback hides the time-shift text, and time
    // shift hides the recording text.
    if (s.fileMode) {
        dc.SetTextColor(kStatusGrey);
        if (s.playState == 0) {
            dc.TextOut(x, y, t.stop);
        } else if (s.playState == 2) {
            dc.TextOut(x, y, t.pause);
        } else if (s.playState == 1) {
            dc.TextOut(x, y, t.play);
            // The time appears only while playing and only with a known duration; a stopped or
            // paused file shows just its word.
            if (s.duration != 0) {
                dc.SetTextColor(kPlayingTime);
                dc.TextOut(R - kTimeTextLeft, y, s.timeText);
            }
        }
    } else if (s.timeShift) {
        dc.SetTextColor(kStatusRed);
        if (s.duration != 0)
            dc.TextOut(R - kTimeTextLeft, y, s.timeText);
        dc.TextOut(x, y, t.timeShift);
    } else if (s.recording) {
        dc.SetTextColor(kStatusRed);
        dc.TextOut(R - kRecordClockLeft, y, s.timeText);
        std::string label = s.scheduledRecording ? t.scheduleRecord : t.record;
        // The source's name goes in front of the label, as in "name record", for an independent
        // recording. The range tests must stay ahead of the indexing; a negative, too large or
        // unnamed source keeps the bare label.
        if (s.independentRecording && s.recordSource >= 0 && s.recordSource < int(t.sourceName.size()) &&
            !t.sourceName[std::size_t(s.recordSource)].empty())
            label = t.sourceName[std::size_t(s.recordSource)] + " " + label;
        dc.TextOut(s.fullScreen ? kFullScreenTextX : kRecordLabelX, y, label);
    }
}

void Face(CDC& dc, PanelSkin& skin, int x, int y, int faceX, COLORREF plain)
{
    // The faces share one row of the button bitmap and one size, so faceX alone selects the
    // picture.
    if (!Sprite(dc, x, y, skin, SkinFile::Button, Box{faceX, kFaceRow, kFaceSize, kFaceSize}))
        PlainCircle(dc, x, y, plain);
}

void PairOff(CDC& dc, PanelSkin& skin, int x, int y)
{
    // One sprite covers both buttons of the pair. The plain circles sit at +2 and +34 to land on
    // the same two places.
    if (!Sprite(dc, x, y, skin, SkinFile::Button, kSpritePairOff)) {
        PlainCircle(dc, x + 2, y, kPlainDim);
        PlainCircle(dc, x + 34, y, kPlainDim);
    }
}

void PaintTransport(CDC& dc, const State& s, PanelSkin& skin)
{
    const int x0 = s.fullScreen ? kTransportX0FullScreen : kTransportX0Window;
    const int y = s.height - kTransportUp;
    constexpr int kTimeShiftAt = 14;
    // One pixel right of the time-shift face: both belong to the same button place, so whichever
    // is drawn later is the one seen.
    constexpr int kPauseAt = 15;
    constexpr int kRecordAt = 47;
    constexpr int kStopAt = 80;
    constexpr int kPairAt = 128;
    // This case comes first and overrides playback and recording: record, time shift and the pair
    // are all shown as off.
    if (s.pipOn || s.teleCCOn) {
        Face(dc, skin, x0 + kRecordAt, y, kFaceRecordOff, kPlainDim);
        Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShiftOff, kPlainDim);
        PairOff(dc, skin, x0 + kPairAt, y);
    } else if (s.fileMode || s.timeShift) {
        // For a radio service the time-shift face is off. Otherwise it is drawn in time shift,
        // while file mode leaves the background's button as it is.
        if (s.radioService)
            Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShiftOff, kPlainDim);
        else if (!s.fileMode)
            Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShift, kPlainBlue);
        Face(dc, skin, x0 + kRecordAt, y, kFaceRecordOff, kPlainDim);
        // Drawn after the time-shift face so that the lit pause covers it. In pause (2) only stop
        // is lit, and the button below keeps the face it got above.
        if (s.playState == 1) {
            Face(dc, skin, x0 + kPauseAt, y, kFacePauseLit, kPlainGreen);
            Face(dc, skin, x0 + kStopAt, y, kFaceStopLit, kPlainLight);
        } else if (s.playState == 2) {
            Face(dc, skin, x0 + kStopAt, y, kFaceStopLit, kPlainLight);
        }
    } else {
        // The pair stays usable in looks only while FM plays without recording; starting a
        // recording dims it as in the other modes.
        const bool fmPlayingUnrecorded = s.fmMode && !s.recording;
        if (!fmPlayingUnrecorded)
            PairOff(dc, skin, x0 + kPairAt, y);
        // Recording is tested before the source, so record and stop light up whatever is being
        // received. Without recording, those two keep the background's look and only the
        // time-shift face is chosen.
        if (s.recording) {
            Face(dc, skin, x0 + kRecordAt, y, kFaceRecordLit, kPlainRed);
            Face(dc, skin, x0 + kStopAt, y, kFaceStopLit, kPlainLight);
            Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShiftOff, kPlainDim);
        } else if (s.compositeOn || s.sVideoOn || s.fmMode || s.radioService) {
            Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShiftOff, kPlainDim);
        } else {
            Face(dc, skin, x0 + kTimeShiftAt, y, kFaceTimeShift, kPlainBlue);
        }
    }
}

}  // namespace

void PaintSlideStep(CDC& dc, int width, int height, bool in, int step, bool listShown, PanelSkin& skin)
{
    // The slide's places are measured from the full-screen window's corner (a frame outside the
    // client area) and its maximum tracking size W_max x H_max; s = 5 pixels a step.
    constexpr int kBarX = 3;
    constexpr int kInBarBelow = 18;         // bar at H_max + 18 - s
    constexpr int kInRightBelow = 36;       // right part at H_max + 36 - s
    constexpr int kRightLeft = 62;          // right part at W_max - 62
    constexpr int kInListIconLeft = 60;     // list icon at W_max - 60, H_max - s
    constexpr int kLeaveIconLeft = 39;      // leave icon at W_max - 39
    constexpr int kOutBarAbove = 82;        // bar at H_max - 82 + s
    constexpr int kOutRightAbove = 64;      // right part at H_max - 64 + s
    constexpr int kOutStripLeft = 64;       // a 50x5 strip at W_max - 64, H_max - 105 + s
    constexpr int kOutStripAbove = 105;
    constexpr int kOutListIconLeft = 59;    // icons at H_max - 100 + s
    constexpr int kOutIconsAbove = 100;
    constexpr int kTopTravel = 39;          // the top strip travels 39 pixels over the slide,
    constexpr int kTopStart = 36;           // from 36 above the window's corner
    const FullScreenGeometry g = FullScreenFrame(width, height);
    const int wMax = g.maxWidth;
    const int hMax = g.maxHeight;
    // Both turn a distance from the window's corner into the client coordinates of `dc`; the black
    // fills below use client columns directly.
    auto cx = [](int x) { return x - kFsFrame; };
    auto cy = [](int y) { return y - kFsFrame; };
    const int s = kSlideStepPixels * step;
    // Multiplied before dividing, so the integer steps spread over the slide and the last one
    // gives the full 39. Sliding in, the strip then ends at 39 - 36 = 3 from the window's corner;
    // sliding out, it ends at -39.
    const int topStep = (kTopTravel * step) / kSlideSteps;
    // A missing bitmap gives 0, and SkinBlt then leaves the right part out of the step.
    const int rightWidth = std::max(0, int(skin.Size(SkinFile::RightBottom).cx) - 2);
    const Box& listIcon = listShown ? kIconSlideListShown : kIconFsListHidden;
    // Sliding in, places move up as `s` grows: at step 4, with 5 pixels a step, `s` is 20 and the
    // bar stands at H_max + 18 - 20 = H_max - 2. Sliding out, the same step puts it at H_max - 82
    // + 20 = H_max - 62.
    if (in) {
        SkinBltExtended(dc, cx(kBarX), cy(hMax + kInBarBelow - s), width + kFsFrame, kFsBarRows, skin,
                        SkinFile::FullScreenTop, 0, kFsBarSourceY);
        SkinBlt(dc, cx(wMax - kRightLeft), cy(hMax + kInRightBelow - s), rightWidth, kFsRightPartRows, skin,
                SkinFile::RightBottom, 0, kFsRightPartSourceY);
        PaintIcon(dc, cx(wMax - kInListIconLeft), cy(hMax - s), skin, listIcon);
        PaintIcon(dc, cx(wMax - kLeaveIconLeft), cy(hMax - s), skin, kIconFsLeave);
        SkinBltExtended(dc, cx(kBarX), cy(topStep - kTopStart), width + kFsFrame, kFsTopStripRows, skin,
                        SkinFile::FullScreenTop, 0, 0);
        return;
    }
    // What the bottom panel and the top strip uncover as they leave.
    dc.FillSolidRect(0, cy(hMax - kOutStripAbove), width, s, RGB(0, 0, 0));
    // The lower edge of the moving top strip. Black runs from there to the edge the strip has at
    // rest, so it grows as the strip leaves. Both fills come before the pictures, which are drawn
    // over them.
    const int topBottom = cy(-topStep) + kFsTopStripRows;
    dc.FillSolidRect(0, topBottom, width, kFsTopStripY + kFsTopStripRows - topBottom, RGB(0, 0, 0));
    SkinBltExtended(dc, cx(kBarX), cy(hMax - kOutBarAbove + s), width + kFsFrame, kFsBarRows, skin,
                    SkinFile::FullScreenTop, 0, kFsBarSourceY);
    SkinBlt(dc, cx(wMax - kRightLeft), cy(hMax - kOutRightAbove + s), rightWidth, kFsRightPartRows, skin,
            SkinFile::RightBottom, 0, kFsRightPartSourceY);
    // This strip starts at H_max - 105 + s, exactly where the black fill above the bottom panel
    // ends, so no gap opens between them.
    SkinBlt(dc, cx(wMax - kOutStripLeft), cy(hMax - kOutStripAbove + s), kFsSlideStripWidth, kFsSlideStripRows, skin,
            SkinFile::FullScreenTop, 0, kFsSlideStripSourceY);
    PaintIcon(dc, cx(wMax - kOutListIconLeft), cy(hMax - kOutIconsAbove + s), skin, listIcon);
    PaintIcon(dc, cx(wMax - kLeaveIconLeft), cy(hMax - kOutIconsAbove + s), skin, kIconFsLeave);
    SkinBltExtended(dc, cx(kBarX), cy(-topStep), width + kFsFrame, kFsTopStripRows, skin, SkinFile::FullScreenTop, 0, 0);
}

FullScreenGeometry FullScreenFrame(int width, int height)
{
    // Adds the frame on both sides of the client size, which gives the maximum tracking size that
    // the slide's places are measured in.
    return FullScreenGeometry{width + 2 * kFsFrame, height + 2 * kFsFrame};
}

// Adds up the widths of single characters in the font selected into `dc`, with no kerning between
// them. An empty text gives 0.
int TextWidth(CDC& dc, std::string_view text)
{
    // Character by character: a UTF-8 sequence is one character; a byte that does not start a
    // whole sequence counts as the character of its own value.
    int width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. A stray continuation byte (0x80 to 0xBF) falls
        // to 1 and is taken at its own value.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        UINT code = length == 4 ? (lead & 0x07u) : length == 3 ? (lead & 0x0Fu) : length == 2 ? (lead & 0x1Fu) : lead;
        bool whole = i + length <= text.size();
        // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233. The loop stops
        // at the first byte that is not a continuation, and a sequence cut off by the end of the
        // text does not enter it.
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Only the lead byte is used up, so the bytes after it are read again on their own: C3 41
        // counts as character 195 followed by "A".
        if (!whole) {
            length = 1;
            code = lead;
        }
        int w = 0;
        // A character whose width cannot be read adds nothing, and the walk goes on.
        if (dc.GetCharWidth(code, code, &w))
            width += w;
        i += length;
    }
    return width;
}

PaintResult PaintPanel(CDC& dc, const State& s, PanelSkin& skin, const Texts& t)
{
    PaintResult result;
    // FillSolidRect changes the background colour of the device context; transparent mode keeps
    // that colour from showing behind the labels.
    dc.SetBkMode(TRANSPARENT);
    if (!s.fullScreen) {
        // One slot list serves both the plain buttons and the column's faces, which keeps them on
        // the same rows.
        const auto slots = ColumnSlots(s.board);
        const int columnHeight = ColumnHeight(s.board);
        const SkinFile right = s.shaped ? SkinFile::RightChange : SkinFile::Right;
        const SkinFile corner = s.shaped ? SkinFile::RightBottomChange : SkinFile::RightBottom;
        PaintLeftColumn(dc, s, skin, columnHeight);
        PaintTopStrip(dc, s, skin);
        // The right border can reach into the bottom strip's rows, so the order decides which one
        // shows there: the border in shaped mode, the bottom strip otherwise. The corner is
        // painted after both.
        if (s.shaped) {
            PaintBottomStrip(dc, s, skin);
            PaintTopRight(dc, s, skin, right);
            PaintRightBorder(dc, s, skin, right);
        } else {
            PaintTopRight(dc, s, skin, right);
            PaintRightBorder(dc, s, skin, right);
            PaintBottomStrip(dc, s, skin);
        }
        PaintBottomRight(dc, s, skin, corner);
        // Must follow the backgrounds, which would cover the plain buttons, and precede the column
        // and bar, whose faces and marks go on top.
        PlainWindowButtons(dc, s, skin, slots);
        if (s.shaped)
            PaintShapedTitle(dc, s, skin);
        PaintColumn(dc, s, skin, t, slots);
        PaintFmLine(dc, s, t);
        PaintWindowBar(dc, s, skin);
    } else if (s.fsPanelShown) {
        PaintFullScreenPanel(dc, s, skin);
        // Tells the caller that the full-screen panel was drawn in this call; it is not set for
        // the windowed panel or a hidden one.
        result.fsPanelPainted = true;
    }
    // Status text and transport faces lie on the bars painted above, so they come last. Full
    // screen with the panel hidden draws nothing at all.
    if (!s.fullScreen || s.fsPanelShown) {
        PaintStatus(dc, s, t);
        PaintTransport(dc, s, skin);
    }
    return result;
}

}  // namespace panel
