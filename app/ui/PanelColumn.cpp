// The left column's rows and the rules of the panel state shared by painting and mouse input.
#include "app/ui/PanelState.h"

#include "app/ui/VolumeScale.h"
#include "common/Messages.h"

#include <algorithm>
#include <cmath>

namespace panel {

namespace {

// The board on which the Tx label follows its own rule.
constexpr int kBoardKindOwnTeletext = 3;

// The single DVB row and the DVB-S/DVB-T pair exclude each other through dualDvb, so a column
// holds at most 13 of the 14 rows in kRowOrder. Scan, Play, Teletext and EPG are present on every
// board, so a column is never empty.
bool RowPresent(const BoardColumn& b, Row row)
{
    switch (row) {
    case Row::TV: return b.analogTv;
    case Row::AvIn: return b.composite;
    case Row::SVideo: return b.sVideo;
    case Row::FM: return b.fm;
    case Row::DVB: return !b.dualDvb;
    case Row::DVBS:
    case Row::DVBT: return b.dualDvb;
    case Row::PIP:
    case Row::Twin:
    case Row::Swap: return b.pipRows;
    case Row::Scan:
    case Row::Play:
    case Row::Teletext:
    case Row::EPG: return true;
    }
    return false;
}

// Top-to-bottom order on the panel; ColumnSlots walks it and closes the gaps of absent rows. A row
// missing from this list would get no slot, and RowTop would answer -1 for it.
constexpr Row kRowOrder[] = {Row::TV,  Row::AvIn, Row::SVideo, Row::FM,   Row::DVB,  Row::DVBS,     Row::DVBT,
                             Row::PIP, Row::Twin, Row::Scan,   Row::Play, Row::Swap, Row::Teletext, Row::EPG};

Look ByFlag(bool enabled)
{
    return enabled ? Look::Enabled : Look::Disabled;
}

// Looser than ScanLabelEnabled: recording and time shift are not looked at, so Scan can take the
// hover look while either runs. HitTestClick tests those two itself before it answers ScanDialog.
bool ScanHoverable(const State& s)
{
    return !s.fileMode && !s.pipOn && !s.compositeOn && !s.sVideoOn;
}

bool ScanLabelEnabled(const State& s)
{
    return !s.recording && !s.timeShift && !s.fileMode && !s.pipOn && !s.compositeOn && !s.sVideoOn;
}

// The enable flag of a source row.
bool SourceRowEnabled(const State& s, Row row)
{
    // DVB and DVB-T can share one flag since RowPresent never shows both on a board; DVB-S has its
    // own.
    switch (row) {
    case Row::TV: return s.enabled[BUTTON_TV];
    case Row::AvIn: return s.enabled[BUTTON_AV_IN];
    case Row::SVideo: return s.enabled[BUTTON_SVIDEO];
    case Row::FM: return s.enabled[BUTTON_FM];
    case Row::DVB:
    case Row::DVBT: return s.enabled[BUTTON_DVB];
    case Row::DVBS: return s.enabled[BUTTON_DVB_S];
    default: return false;
    }
}

// dvbSatellite splits dvbOn between the pair, so DVB-S and DVB-T are never active together, and
// with dvbOn false neither is.
bool SourceRowActive(const State& s, Row row)
{
    switch (row) {
    case Row::TV: return s.analogTvOn;
    case Row::AvIn: return s.compositeOn;
    case Row::SVideo: return s.sVideoOn;
    case Row::FM: return s.fmMode;
    case Row::DVB: return s.dvbOn;
    case Row::DVBS: return s.dvbOn && s.dvbSatellite;
    case Row::DVBT: return s.dvbOn && !s.dvbSatellite;
    default: return false;
    }
}

}  // namespace

// A board with only analog TV and the single DVB gets TV 69, DVB 105, Scan 141, Play 177, Teletext
// 213, EPG 249. The places depend on the board alone, so painting and hit testing agree when they
// pass the same board.
std::vector<RowSlot> ColumnSlots(const BoardColumn& board)
{
    std::vector<RowSlot> slots;
    int top = kColumnFirstTop;
    for (Row row : kRowOrder) {
        if (!RowPresent(board, row))
            continue;
        slots.push_back({row, top});
        top += kColumnSlot;
    }
    return slots;
}

// Counted from the top of the client area, not from the first row: a last slot at 249 gives 281.
// back() needs a non-empty list, which the four rows present on every board guarantee.
int ColumnHeight(const BoardColumn& board)
{
    const auto slots = ColumnSlots(board);
    return slots.back().top + kColumnButtonHeight;
}

// Answers -1 for a row the board lacks; test for that before building a rectangle from the result.
// The slot list is rebuilt on each call.
int RowTop(const BoardColumn& board, Row row)
{
    for (const RowSlot& slot : ColumnSlots(board))
        if (slot.row == row)
            return slot.top;
    return -1;
}

Hover HoverOfRow(Row row)
{
    switch (row) {
    case Row::TV: return Hover::TV;
    case Row::AvIn: return Hover::AvIn;
    case Row::SVideo: return Hover::SVideo;
    case Row::FM: return Hover::FM;
    case Row::DVB: return Hover::DVB;
    case Row::DVBS: return Hover::DVBS;
    case Row::DVBT: return Hover::DVBT;
    case Row::PIP: return Hover::PIP;
    case Row::Twin: return Hover::Twin;
    case Row::Scan: return Hover::Scan;
    case Row::Play: return Hover::Play;
    case Row::Swap: return Hover::Swap;
    case Row::Teletext: return Hover::Teletext;
    case Row::EPG: return Hover::EPG;
    }
    return Hover::EPG;
}

// On the kBoardKindOwnTeletext board only a DVB source without teletext is turned down, and
// recording or time shift always disables the row. Other boards need a source that carries
// teletext, and there recording disables the row only with usbTvBox.
bool TeletextEnabled(const State& s)
{
    if (s.boardKind == kBoardKindOwnTeletext)
        return !(s.source == SOURCE_DVB && !s.hasTeletext) && !s.recording && !s.timeShift;
    const bool carrier = (s.source == SOURCE_DVB && s.hasTeletext) || (s.source == SOURCE_ANALOG_TV && !s.miniUsbBox);
    return carrier && !(s.usbTvBox && s.recording) && !s.timeShift;
}

bool EpgEnabled(const State& s)
{
    return s.dvbOn && s.source == SOURCE_DVB;
}

// The order of the tests is the precedence: Active hides Hover, and Hover hides Enabled or
// Disabled. The hover flag is taken from the state as it is, so HoverAllowed decides beforehand
// which rows may get one.
Look RowLook(const State& s, Row row)
{
    const bool hovered = s.Hovered(HoverOfRow(row));
    switch (row) {
    case Row::TV:
    case Row::AvIn:
    case Row::SVideo:
    case Row::FM:
    case Row::DVB:
        if (SourceRowActive(s, row))
            return Look::Active;
        if (hovered)
            return Look::Hover;
        return ByFlag(SourceRowEnabled(s, row));
    case Row::DVBS:
    case Row::DVBT: {
        if (SourceRowActive(s, row))
            return Look::Active;
        const bool enabled = SourceRowEnabled(s, row);
        // With DVB running, the inactive row of the pair is the system to switch to, so its hover
        // look also needs its enable flag.
        if (s.dvbOn)
            return hovered && enabled ? Look::Hover : ByFlag(enabled);
        const Row other = row == Row::DVBS ? Row::DVBT : Row::DVBS;
        if (hovered)
            return Look::Hover;
        // With DVB off the pair lights up together: pointing at DVB-S gives DVB-S the hover look
        // and DVB-T the enabled look, whatever the flag of DVB-T says.
        if (s.Hovered(HoverOfRow(other)))
            return Look::Enabled;
        return ByFlag(enabled);
    }
    case Row::PIP:
    case Row::Twin: {
        const bool flag = s.enabled[BUTTON_PIP];
        // pipOn with popOn means Twin is the active row, pipOn alone means PIP is. The other row
        // of the two is then drawn usable without asking the flag, which counts only while pipOn
        // is false.
        if (s.pipOn && s.popOn) {
            if (row == Row::Twin)
                return Look::Active;
            return hovered ? Look::Hover : Look::Enabled;
        }
        if (s.pipOn) {
            if (row == Row::PIP)
                return Look::Active;
            return hovered ? Look::Hover : Look::Enabled;
        }
        return hovered && flag ? Look::Hover : ByFlag(flag);
    }
    case Row::Scan:
        if (s.scanOpen)
            return Look::Active;
        if (hovered && ScanHoverable(s))
            return Look::Hover;
        return ByFlag(ScanLabelEnabled(s));
    case Row::Play:
        if (s.fileMode)
            return Look::Active;
        if (hovered && !s.pipOn)
            return Look::Hover;
        return ByFlag(s.enabled[BUTTON_PLAY]);
    case Row::Swap:
        if (hovered && s.pipOn)
            return Look::Hover;
        return ByFlag(s.pipOn);
    case Row::Teletext:
        if (s.teleCCOn)
            return Look::Active;
        if (hovered)
            return Look::Hover;
        return ByFlag(TeletextEnabled(s));
    case Row::EPG:
        if (hovered)
            return Look::Hover;
        return ByFlag(EpgEnabled(s));
    }
    return Look::Disabled;
}

// Without independentRecording a recording refuses every row. With it, only rows that clash with
// the recorded source are refused: the analog inputs exclude one another, FM excludes all other
// source rows, and the recorded source's own row stays free.
bool RecordingRefusesRow(const State& s, Row row)
{
    if (!s.recording)
        return false;
    if (!s.independentRecording)
        return true;
    const int r = s.recordSource;
    const bool analogRecorded = r == SOURCE_COMPOSITE || r == SOURCE_SVIDEO || r == SOURCE_ANALOG_TV;
    switch (row) {
    case Row::FM: return r == SOURCE_DVB || analogRecorded;
    case Row::TV: return r == SOURCE_COMPOSITE || r == SOURCE_SVIDEO || r == SOURCE_FM;
    case Row::AvIn: return r == SOURCE_SVIDEO || r == SOURCE_ANALOG_TV || r == SOURCE_FM;
    case Row::SVideo: return r == SOURCE_COMPOSITE || r == SOURCE_ANALOG_TV || r == SOURCE_FM;
    case Row::DVB: return r == SOURCE_FM;
    // A DVB recording holds its system: while satellite is recorded DVB-T is refused, and for any
    // other system DVB-S is refused.
    case Row::DVBT: return r == SOURCE_FM || (r == SOURCE_DVB && s.dvbSystem == DVB_Satellite);
    case Row::DVBS: return r == SOURCE_FM || (r == SOURCE_DVB && s.dvbSystem != DVB_Satellite);
    default: return false;
    }
}

// Also the last test for clicks on source rows, through SourceRowClickable, so a change here
// alters what can be clicked as well as what lights up. Full screen has no column or title
// buttons, hence the early no.
bool HoverAllowed(const State& s, Hover h)
{
    if (s.fullScreen)
        return false;
    switch (h) {
    case Hover::Close:
    case Hover::Maximise:
    case Hover::Minimise: return s.shaped;
    case Hover::EPG: return EpgEnabled(s);
    case Hover::Teletext: return !s.teleCCOn && TeletextEnabled(s);
    case Hover::TV:
    case Hover::AvIn:
    case Hover::SVideo:
    case Hover::FM:
    case Hover::DVB:
    case Hover::DVBS:
    case Hover::DVBT: {
        static constexpr std::pair<Hover, Row> kRows[] = {
            {Hover::TV, Row::TV},     {Hover::AvIn, Row::AvIn}, {Hover::SVideo, Row::SVideo}, {Hover::FM, Row::FM},
            {Hover::DVB, Row::DVB},   {Hover::DVBS, Row::DVBS}, {Hover::DVBT, Row::DVBT},
        };
        // The start value is always replaced, because each of the seven cases leading here has an
        // entry in kRows. A new source case needs a new entry too, or it would be judged as TV.
        Row row = Row::TV;
        for (const auto& [hover, r] : kRows)
            if (hover == h)
                row = r;
        return RowTop(s.board, row) >= 0 && SourceRowEnabled(s, row) && !SourceRowActive(s, row) &&
               !RecordingRefusesRow(s, row);
    }
    // A picture mode is refused only while it is itself the active one: with PIP on and popOn
    // false, Twin can still be hovered and PIP cannot.
    case Hover::Twin:
        return s.board.pipRows && s.enabled[BUTTON_PIP] && !(s.pipOn && s.popOn);
    case Hover::PIP:
        return s.board.pipRows && s.enabled[BUTTON_PIP] && !(s.pipOn && !s.popOn);
    case Hover::Swap: return s.board.pipRows && s.pipOn;
    case Hover::Scan: return !s.scanOpen && ScanHoverable(s);
    case Hover::Play: return !s.fileMode && !s.pipOn && s.enabled[BUTTON_PLAY];
    }
    return false;
}

// DVB-S and DVB-T have no string id, only their literal text, so readers of the first field must
// expect null.
RowLabel LabelOfRow(Row row)
{
    switch (row) {
    case Row::TV: return {"IDS_TV", "TV"};
    case Row::AvIn: return {"IDS_AVIN", "AV in"};
    case Row::SVideo: return {"IDS_SVIDEO", "S-Video"};
    case Row::FM: return {"IDS_FM", "FM"};
    case Row::DVB: return {"IDS_DVB", "DVB"};
    case Row::DVBS: return {nullptr, "DVB-S"};
    case Row::DVBT: return {nullptr, "DVB-T"};
    case Row::PIP: return {"IDS_PIP", "PIP"};
    case Row::Twin: return {"IDS_POP", "Twin"};
    case Row::Scan: return {"IDS_SCAN", "Scan"};
    case Row::Play: return {"IDS_PLAY", "Play"};
    case Row::Swap: return {"IDS_SWAP", "Swap"};
    case Row::Teletext: return {"IDS_TELETEXT", "Tx"};
    case Row::EPG: return {"IDS_EPG", "EPG"};
    }
    return {nullptr, ""};
}

// Fixed positions are client x values chosen per language, for example Twin at 27 for language 4,
// 38 for 8 and 35 otherwise. kCentredLabel stands in for a position where none is fixed; it is not
// a coordinate to draw at.
int LabelX(Row row, int language)
{
    switch (row) {
    case Row::TV: return (language == 1 || language == 7) ? 41 : 38;
    case Row::SVideo: return 27;
    case Row::FM: return language == 2 ? 35 : language == 4 ? 38 : 41;
    case Row::DVB: return (language == 1 || (language >= 4 && language <= 8)) ? 38 : 28;
    case Row::DVBS:
    case Row::DVBT: return 33;
    case Row::Twin: return language == 4 ? 27 : language == 8 ? 38 : 35;
    case Row::Teletext: return language == 2 ? 27 : 40;
    case Row::EPG: return 35;
    case Row::AvIn:
    case Row::PIP:
    case Row::Scan:
    case Row::Play:
    case Row::Swap: return kCentredLabel;
    }
    return kCentredLabel;
}

// A text 31 wide starts at 20 + 16 = 36. One wider than the button starts left of it: 71 gives 20
// - 4 = 16.
int CentredLabelX(int textWidth)
{
    return kColumnButtonX + ((kColumnButtonWidth - textWidth) >> 1);
}

// A pointer beyond either end counts as that end, so a drag may leave the bar. position is
// optional and receives the clamped slider place, not x.
long VolumeAtX(int x, int x0, int* position)
{
    const int d = std::clamp(x - x0, 0, kVolumeSliderMax);
    if (position)
        *position = d;
    return VolumeFromSliderPos(d);
}

// The volume is logarithmic, 1000 units to a factor of ten: 0 gives a factor of 1, and -1000 a
// tenth of kVolumeSliderMax, rounded down. Silence is handled first because the power never
// reaches zero by itself.
int VolumeBarWidth(long volume)
{
    if (volume <= kVolumeSilent)
        return 0;
    return int(std::floor(kVolumeSliderMax * std::pow(10.0, double(std::min(volume, kVolumeFull)) / 1000.0)));
}

int SeekBarLeft(bool fullScreen)
{
    return fullScreen ? kSeekBarLeftFullScreen : kSeekBarLeftWindow;
}

int SeekBarRight(int width, bool fullScreen)
{
    return width - (fullScreen ? kSeekBarRightFullScreen : kSeekBarRightWindow);
}

namespace {

// A time-shift click this far right of the recorded part still seeks (to its end).
constexpr int kRecordedSlack = 11;
// Usable width of the seek bar: the client width less these.
constexpr int kSeekUsableInsetWindow = 164;
// Both insets equal the left margin, the right margin and the thumb width together: 29 + 23 + 22 =
// 74 here, 116 + 26 + 22 = 164 in the window. Change them along with those constants, or the
// painted thumb and FileSeekTarget drift apart.
constexpr int kSeekUsableInsetFullScreen = 74;
constexpr LONGLONG kTenthsOfSecond = 1'000'000;  // 100-ns units per 0.1 s
constexpr LONGLONG kHalfHourInTenths = 18'000;

}  // namespace

// With ls 116 and rs 974 the thumb can travel 974 - 116 - 22 = 836 pixels, so x = 534 is offset
// 418 and yields half the duration. No travel or an unknown duration yields no target, which also
// keeps the division from meeting zero.
std::optional<LONGLONG> FileSeekTarget(int x, int ls, int rs, LONGLONG duration)
{
    const int span = rs - ls - kSeekThumbWidth;
    if (span <= 0 || duration <= 0)
        return std::nullopt;
    return LONGLONG(FileDragThumb(x, ls, rs)) * duration / span;
}

// The result is an offset from ls, not a client x. The inner max keeps the clamp bounds in order
// when the bar is narrower than the thumb; the offset is then 0.
int FileDragThumb(int x, int ls, int rs)
{
    return std::clamp(x, ls, std::max(ls, rs - kSeekThumbWidth)) - ls;
}

// With ls 116 and seekLength 200, x from 316 to 327 gives exactly end, and 328 gives nothing. Only
// the right side is limited, so x must not lie left of ls.
std::optional<LONGLONG> TimeShiftClickTarget(int x, int ls, int seekLength, LONGLONG end)
{
    if (seekLength <= 0 || x > ls + seekLength + kRecordedSlack)
        return std::nullopt;
    return LONGLONG(std::min(x, ls + seekLength) - ls) * end / seekLength;
}

// Unlike a click, a drag is never refused for being too far right: both sides are clamped, so it
// stops at the start or at the end of the recorded part.
std::optional<LONGLONG> TimeShiftDragTarget(int x, int ls, int seekLength, LONGLONG end)
{
    if (seekLength <= 0)
        return std::nullopt;
    return LONGLONG(TimeShiftDragThumb(x, ls, seekLength)) * end / seekLength;
}

int TimeShiftDragThumb(int x, int ls, int seekLength)
{
    return std::clamp(x, ls, ls + std::max(0, seekLength)) - ls;
}

// A hidden full-screen panel gets a default SeekBar, and file mode wins over time shift. Times are
// cut to tenths of a second before the ratios are formed.
SeekBar SeekBarFor(LONGLONG position, LONGLONG duration, int clientWidth, bool fullScreen, bool fsPanelShown,
                   bool fileMode, bool timeShift)
{
    SeekBar bar;
    if (fullScreen && !fsPanelShown)
        return bar;
    const int usable = clientWidth - (fullScreen ? kSeekUsableInsetFullScreen : kSeekUsableInsetWindow);
    const LONGLONG p = position / kTenthsOfSecond;
    const LONGLONG d = duration / kTenthsOfSecond;
    if (fileMode) {
        if (d > 0)
            bar.seekPos = int(double(p) / double(d) * usable);
    } else if (timeShift) {
        // The time-shift scale is the next half hour strictly above the recorded length, so it is
        // never zero. At 45 minutes (27000 tenths) it is 36000; with 836 usable pixels the fill is
        // 627 long and a position of 10 minutes sits at 139. On reaching exactly 30 minutes the
        // scale doubles and the fill drops back to half.
        const LONGLONG scale = (d / kHalfHourInTenths) * kHalfHourInTenths + kHalfHourInTenths;
        bar.seekPos = int(double(p) / double(scale) * usable);
        bar.seekLength = int(usable * (double(d) / double(scale)));
    }
    return bar;
}

}  // namespace panel
