/*
 * Turns a mouse position in client pixels into a panel action, a hover change or the start of a
 * window move. HitTestClick walks its regions in a fixed order and returns the first match as a
 * Click, so an earlier region wins where two overlap. NextHoverChange compares the hover flags in
 * the state with the pointer and reports one button per call. Column places and enable rules come
 * from the functions that painting shares, so rows are clicked where they are drawn. The State is
 * only read; acting on the result is up to the caller.
 */
#include "app/ui/PanelHitTest.h"

#include "common/Messages.h"

namespace panel {

namespace {

// Bottom-bar rectangles (x from L or left of R, y up from B).
constexpr int kRewindLeftWindow = 96;
constexpr int kRewindRightWindow = 115;
constexpr int kRewindLeftFullScreen = 9;
constexpr int kRewindRightFullScreen = 28;
// The seek bar ends at R - 26, so in the window the pixel column R - 27 lies in both regions;
// forward gets it because HitTestClick tests it before the bar.
constexpr int kForwardLeftWindow = 27;
constexpr int kForwardRightWindow = 8;
constexpr int kForwardLeftFullScreen = 22;
constexpr int kForwardRightFullScreen = 3;
// Together with kSeekBarUp this makes the rewind, forward and seek regions 59 - 47 = 12 high, the
// same as kSeekBarHeight.
constexpr int kSeekBottomUp = 47;
constexpr int kSnapshotLeftWindow = 450;
constexpr int kSnapshotLeftFullScreen = 380;
constexpr int kSnapshotSize = 24;
constexpr int kSnapshotTopUp = 44;
// The list toggle and the full-screen button above the bar's right end.
constexpr int kIconTopUp = 95;
constexpr int kIconBottomUp = 81;
// Distances left of R, so the left edge has the larger number. Both icons move with the channel
// list: the toggle starts at R - 257 while the list is shown and at R - 56 while it is hidden.
constexpr int kToggleShownLeft = 257;
constexpr int kToggleShownRight = 239;
constexpr int kToggleHiddenLeft = 56;
constexpr int kToggleHiddenRight = 38;
constexpr int kFullShownLeft = 237;
constexpr int kFullShownRight = 218;
constexpr int kFullHiddenLeft = 33;
constexpr int kFullHiddenRight = 15;
// Shaped-mode title buttons (x left of R).
constexpr int kTitleBottom = 27;
constexpr int kCloseRight = 2;
constexpr int kMinimiseRight = 38;
constexpr int kMaximiseRight = 22;
// The window icon.
constexpr RECT kWindowIconRect{10, 33, 28, 51};
// A row's click rectangle is one pixel inside its button on the right and bottom.
constexpr int kRowClickWidth = 62;
constexpr int kRowClickHeight = 31;
// The strip that moves a shaped window (its right end left of R).
constexpr int kMoveStripTop = 10;
constexpr int kMoveStripBottom = 30;
constexpr int kMoveStripRight = 250;

RECT Rect(int l, int t, int r, int b)
{
    return RECT{l, t, r, b};
}

int BarShift(const State& s)
{
    return s.fullScreen ? 0 : kWindowBarShift;
}

// The mute circle at base 220 starts at 71 + 220 + 2 = 293 in the window and at 220 in full
// screen. The volume bar uses BarShift alone, without the extra 2.
int CircleX(const State& s, int base)
{
    return s.fullScreen ? base : kWindowBarShift + base + kCircleWindowExtra;
}

bool InCircleAt(const State& s, int base, POINT p)
{
    return InCircle(CircleX(s, base), s.height - kCircleUp, p);
}

bool BarShown(const State& s)
{
    return !s.fullScreen || s.fsPanelShown;
}

bool PlaybackOrTimeShift(const State& s)
{
    return s.fileMode || s.timeShift;
}

RECT RowRect(int top)
{
    return Rect(kColumnButtonX, top, kColumnButtonX + kRowClickWidth, top + kRowClickHeight);
}

// The test for -1 is needed: RowRect(-1) would be a real rectangle near the window's top edge, and
// an absent row would take clicks there.
bool InRow(const State& s, Row row, POINT p)
{
    const int top = RowTop(s.board, row);
    return top >= 0 && InRect(RowRect(top), p);
}

// The channel list can be toggled for the source shown.
bool ListToggleAllowed(const State& s)
{
    // A recording locks the list only while the recorded source is the one shown; with another
    // source on screen the list can still be toggled.
    const bool source = s.pipOn || s.source == SOURCE_DVB || s.source == SOURCE_ANALOG_TV || s.source == SOURCE_FM ||
                        s.fileMode;
    return source && !s.scanOpen && !s.timeShift && !(s.recording && s.recordSource == s.source);
}

bool SourceRowClickable(const State& s, Row row)
{
    // Time shift and the recording rules are tested here for every source row. HoverAllowed then
    // adds the enable flag and turns down the row that is already active, so clicking the current
    // source does nothing.
    if (s.timeShift || RowTop(s.board, row) < 0 || RecordingRefusesRow(s, row))
        return false;
    // The single DVB row switches only the main picture; the dual board's rows change the
    // DVB picture's system in place while PIP is on.
    if (row == Row::DVB && s.pipOn)
        return false;
    return HoverAllowed(s, HoverOfRow(row));
}

Click Make(ClickKind kind)
{
    Click c;
    c.kind = kind;
    return c;
}

Click Command(int code)
{
    Click c;
    c.kind = ClickKind::Command;
    c.code = code;
    return c;
}

}  // namespace

// Left and top are inside, right and bottom are not: a row rectangle from 69 to 100 takes y 69 to
// 99. An empty rectangle contains no point.
bool InRect(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool InCircle(int left, int top, POINT p)
{
    // The ellipse inscribed in the 28x28 square, tested at the pixel's centre.
    const double radius = kCircleSize / 2.0;
    // For a circle at left 220 the centre is 234, and pixel 220 lies at -13.5, inside the radius
    // of 14 near the middle row. A corner pixel of the square has 13.5 in both directions, 364.5
    // against 196, and is outside.
    const double dx = p.x + 0.5 - (left + radius);
    const double dy = p.y + 0.5 - (top + radius);
    return dx * dx + dy * dy <= radius * radius;
}

// The first region that matches decides. A region whose conditions fail does not swallow the
// click; the later tests still see the point.
Click HitTestClick(const State& s, POINT p)
{
    const int R = s.width;
    const int B = s.height;
    const bool fs = s.fullScreen;
    const bool window = !fs;
    const int seekTop = B - kSeekBarUp;
    const int seekBottom = B - kSeekBottomUp;

    // 1-3: rewind, forward, seek bar.
    if (PlaybackOrTimeShift(s) && BarShown(s)) {
        const RECT rewind = fs ? Rect(kRewindLeftFullScreen, seekTop, kRewindRightFullScreen, seekBottom)
                               : Rect(kRewindLeftWindow, seekTop, kRewindRightWindow, seekBottom);
        if (InRect(rewind, p))
            return Command(TVCMD_REWIND);
        const RECT forward = fs ? Rect(R - kForwardLeftFullScreen, seekTop, R - kForwardRightFullScreen, seekBottom)
                                : Rect(R - kForwardLeftWindow, seekTop, R - kForwardRightWindow, seekBottom);
        if (InRect(forward, p))
            return Command(TVCMD_FORWARD);
        const RECT bar = Rect(SeekBarLeft(fs), seekTop, SeekBarRight(R, fs), seekBottom);
        // With playState 0 the bar takes no clicks, while rewind and forward above still do.
        if (s.playState != 0 && InRect(bar, p))
            return Make(ClickKind::Seek);
    }
    // 4: snapshot.
    const int snapshotLeft = fs ? kSnapshotLeftFullScreen : kSnapshotLeftWindow;
    if (s.enabled[BUTTON_SNAPSHOT] &&
        InRect(Rect(snapshotLeft, B - kSnapshotTopUp, snapshotLeft + kSnapshotSize, B - kSnapshotTopUp + kSnapshotSize), p))
        return Make(ClickKind::Snapshot);
    // 5: volume bar.
    const int w = BarShift(s);
    if (InRect(Rect(w + kVolumeClickLeft, B - kVolumeClickTopUp, w + kVolumeClickRight, B - kVolumeClickBottomUp), p))
        return Make(ClickKind::Volume);
    // 6: mute.
    if (InCircleAt(s, kCircleMute, p))
        return Command(TVCMD_MUTE);
    // 7-11: the transport circles, only with PIP off.
    if (!s.pipOn) {
        if (!s.recording && !s.fileMode && !s.timeShift && InCircleAt(s, kCircleRecord, p))
            return Command(TVCMD_RECORD);
        // One circle, several meanings: file mode makes it play and pause, otherwise it starts
        // time shift if DVB or analog TV is on. The radio test comes first, so a radio service
        // blocks both. Consumed marks a hit with no action, which differs from the empty Click for
        // a miss.
        if (!s.recording && InCircleAt(s, kCircleTimeShift, p)) {
            if (s.radioService)
                return Make(ClickKind::Consumed);
            if (s.fileMode)
                return Command(TVCMD_PLAY_PAUSE);
            if (s.dvbOn || s.analogTvOn)
                return Command(TVCMD_TIMESHIFT);
            return Make(ClickKind::Consumed);
        }
        if (InCircleAt(s, kCircleStop, p))
            return Command(TVCMD_STOP);
        // On FM the to-start and to-end circles tune down and up by kFmStepHz instead. While
        // recording they go back to their normal commands, so a click cannot retune the station.
        const bool fmSteps = s.source == SOURCE_FM && !s.recording;
        if (InCircleAt(s, kCircleLeft, p)) {
            if (!fmSteps)
                return Command(TVCMD_TO_START);
            Click c = Make(ClickKind::FmStep);
            c.step = -kFmStepHz;
            return c;
        }
        if (InCircleAt(s, kCircleRight, p)) {
            if (!fmSteps)
                return Command(TVCMD_TO_END);
            Click c = Make(ClickKind::FmStep);
            c.step = kFmStepHz;
            return c;
        }
    }
    const int iconTop = B - kIconTopUp;
    const int iconBottom = B - kIconBottomUp;
    // 12: channel-list toggle.
    if (window && ListToggleAllowed(s)) {
        const RECT toggle = s.channelListShown ? Rect(R - kToggleShownLeft, iconTop, R - kToggleShownRight, iconBottom)
                                               : Rect(R - kToggleHiddenLeft, iconTop, R - kToggleHiddenRight, iconBottom);
        if (InRect(toggle, p))
            return Make(ClickKind::ListToggle);
    }
    // 13-15: shaped-mode title buttons; 16: the window icon.
    if (window && s.shaped) {
        if (InRect(Rect(R - kCloseLeft, kTitleButtonTop, R - kCloseRight, kTitleBottom), p))
            return Make(ClickKind::Close);
        if (InRect(Rect(R - kMinimiseLeft, kTitleButtonTop, R - kMinimiseRight, kTitleBottom), p))
            return Make(ClickKind::Minimise);
        if (InRect(Rect(R - kMaximiseLeft, kTitleButtonTop, R - kMaximiseRight, kTitleBottom), p))
            return Make(ClickKind::Maximise);
    }
    if (window && InRect(kWindowIconRect, p))
        return Make(ClickKind::WindowIcon);
    // 17: full screen.
    if (window && !s.scanOpen) {
        // Uses the same channelListShown choice as the toggle, so both buttons keep their places
        // beside each other when the list opens or closes.
        const RECT full = s.channelListShown ? Rect(R - kFullShownLeft, iconTop, R - kFullShownRight, iconBottom)
                                             : Rect(R - kFullHiddenLeft, iconTop, R - kFullHiddenRight, iconBottom);
        if (InRect(full, p))
            return Make(ClickKind::FullScreen);
    }
    if (window) {
        // 18-24: the column.
        if (TeletextEnabled(s) && InRow(s, Row::Teletext, p))
            return Make(ClickKind::Teletext);
        if (EpgEnabled(s) && InRow(s, Row::EPG, p))
            return Make(ClickKind::Guide);
        // Row rectangles are 31 high in slots of 36, so at most one row can hold the point and the
        // order of this list does not matter. A row that is hit but not clickable falls through to
        // the empty Click.
        for (Row row : {Row::FM, Row::TV, Row::AvIn, Row::SVideo, Row::DVB, Row::DVBS, Row::DVBT}) {
            if (InRow(s, row, p) && SourceRowClickable(s, row)) {
                Click c = Make(ClickKind::SourceRow);
                c.row = row;
                return c;
            }
        }
        // Swap, PIP and Twin share these conditions; the last two also need the PIP flag and are
        // ruled out by usbTvBox and miniUsbBox.
        const bool pictureRows = s.board.pipRows && !s.recording && !s.timeShift;
        if (pictureRows && InRow(s, Row::Swap, p))
            return Command(TVCMD_SWAP);
        if (pictureRows && s.enabled[BUTTON_PIP] && !s.usbTvBox && !s.miniUsbBox) {
            if (InRow(s, Row::PIP, p))
                return Make(ClickKind::PipToggle);
            if (InRow(s, Row::Twin, p))
                return Make(ClickKind::PopToggle);
        }
        // Scan and Play both need an idle panel. Scan also needs a source that can be searched, so
        // composite and S-Video do not open the dialog.
        const bool idle = !s.recording && !s.timeShift && !s.fileMode && !s.pipOn;
        const bool scanSource = s.source == SOURCE_DVB || s.source == SOURCE_ANALOG_TV || s.source == SOURCE_FM;
        if (idle && scanSource && InRow(s, Row::Scan, p))
            return Make(ClickKind::ScanDialog);
        if (idle && s.enabled[BUTTON_PLAY] && InRow(s, Row::Play, p))
            return Make(ClickKind::PlayRow);
    }
    // 25-26: the full-screen panel's list toggle and leave button.
    if (fs && s.fsPanelShown) {
        // In full screen the toggle can only hide a list that is shown, and both icons stay at the
        // places the window uses for a hidden list.
        if (ListToggleAllowed(s) && s.channelListShown &&
            InRect(Rect(R - kToggleHiddenLeft, iconTop, R - kToggleHiddenRight, iconBottom), p))
            return Make(ClickKind::FsListHide);
        if (InRect(Rect(R - kFullHiddenLeft, iconTop, R - kFullHiddenRight, iconBottom), p))
            return Make(ClickKind::FsLeave);
    }
    return {};
}

// Gives an empty rectangle for a row the board lacks, and NextHoverChange relies on that to skip
// it.
RECT HoverRect(const State& s, Hover h)
{
    const int R = s.width;
    switch (h) {
    case Hover::Close: return Rect(R - kCloseLeft, kTitleButtonTop, R - kCloseRight, kTitleBottom);
    case Hover::Minimise: return Rect(R - kMinimiseLeft, kTitleButtonTop, R - kMinimiseRight, kTitleBottom);
    case Hover::Maximise: return Rect(R - kMaximiseLeft, kTitleButtonTop, R - kMaximiseRight, kTitleBottom);
    default: break;
    }
    for (const RowSlot& slot : ColumnSlots(s.board))
        if (HoverOfRow(slot.row) == h)
            return RowRect(slot.top);
    return RECT{};
}

// Only the first difference is returned, so the caller must update that button's flag and ask
// again until nothing comes back; without the update the same button is returned each time. Moving
// from one button to another takes two rounds, one to clear and one to set, in the order of the
// Hover values.
std::optional<Hover> NextHoverChange(const State& s, POINT p)
{
    for (int i = 0; i < kHoverButtons; ++i) {
        const auto h = static_cast<Hover>(i);
        if (!HoverAllowed(s, h))
            continue;
        const RECT r = HoverRect(s, h);
        if (r.right <= r.left)
            continue;
        // Unequal means either a lit button the pointer has left or an unlit one it has entered;
        // the caller tells which from the current flag.
        if (s.Hovered(h) != InRect(r, p))
            return h;
    }
    return std::nullopt;
}

// The right 250 pixels are left out, which keeps the title buttons clear of the strip. At width
// 1000 it covers x 0 to 749 and y 10 to 29; at 250 or less it is empty.
bool InMoveStrip(const State& s, POINT p)
{
    return s.shaped && !s.fullScreen && InRect(Rect(0, kMoveStripTop, s.width - kMoveStripRight, kMoveStripBottom), p);
}

}  // namespace panel
