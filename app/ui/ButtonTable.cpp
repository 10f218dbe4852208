/*
 * Turns the stored button table into PanelButton records, and those records into tooltip
 * rectangles in client coordinates. ReadButtonTable loads a bounded part of the file and hands it
 * to ParseButtonTable, which checks sizes before it decodes a field; WriteButtonTable emits the
 * same layout. ButtonTipsFor then places one record by its anchor, taking left-column offsets from
 * ColumnShift. Nothing is kept between calls, so the rectangles fit only the layout they were
 * built for.
 */
#include "app/ui/ButtonTable.h"

#include "app/ui/PanelGeometry.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

// A button table never holds more than this many records; a file claiming more is not read
// further than this (the panel has a few dozen buttons).
constexpr std::uint32_t kMaxButtonRecords = 4096;
// The text field keeps its terminator.
constexpr std::size_t kTextFieldBytes = sizeof(ButtonTableRecord::text);
// Horizontal shifts of the bottom-bar tooltips in full screen (ids 21 and 22), and of the
// bottom-right ones in the window while the channel list takes the right side.
constexpr int kFsShiftRight = 87;
constexpr int kFsShiftLeft = -16;
// Both values are subtracted from the horizontal edges, so the larger one moves a tooltip further
// left, by 196 more than the plain gap.
constexpr int kBottomRightListShown = 201;
constexpr int kBottomRightPlain = 5;

// Assembles the value from the highest byte down, so the host's byte order and alignment do not
// matter: bytes 05 01 00 00 give 261. It does not check bounds; the caller must know that four
// bytes exist at the offset.
std::int32_t ReadInt32(std::span<const std::byte> bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint32_t>(bytes[offset + std::size_t(i)]);
    return static_cast<std::int32_t>(v);
}

void WriteInt32(std::vector<std::byte>& out, std::int32_t value)
{
    // Shifting the unsigned form keeps the bit pattern of negative values, so ReadInt32 gets them
    // back unchanged.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

// A coordinate of the file moved by the window's edges or shifts: computed wide and held to the
// range of a RECT field, so that no value in the file can overflow.
LONG Place(std::int64_t value)
{
    // For example, 2147483647 moved right by 87 stays at 2147483647 instead of wrapping to a
    // negative edge.
    return LONG(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Vertical shift of a left-column record for the rows the board lacks above it; false when the
// row itself is absent.
bool ColumnShift(std::int32_t id, const ButtonTipLayout& layout, int* shift)
{
    // Each absent row above a record adds one slot to its shift, which the caller subtracts from
    // top and bottom. With composite and S-Video both absent, FM moves up two slots. A row the
    // board lacks still gets a shift, but the false result tells the caller to drop it.
    const int slot = panel::kColumnSlot;
    const int tv = layout.analogTv ? 0 : slot;
    const int av = layout.composite ? 0 : slot;
    const int sv = layout.sVideo ? 0 : slot;
    const int fm = layout.fm ? 0 : slot;
    const int pip = layout.pipRows ? 0 : 2 * slot;
    // Kept apart from the two slots of PIP and Twin because only Teletext and EPG also close the
    // gap of the Swap row: without these rows they move up three slots, other lower records two.
    const int swap = layout.pipRows ? 0 : slot;
    // A dual board's second DVB row pushes what follows down, hence this term is subtracted from
    // the upward shift.
    const int dual = layout.dualDvb ? slot : 0;
    switch (id) {
    case BTN_TV:
        *shift = 0;
        return layout.analogTv;
    case BTN_AV_IN:
        *shift = tv;
        return layout.composite;
    case BTN_SVIDEO:
        *shift = tv + av;
        return layout.sVideo;
    case BTN_FM:
        *shift = tv + av + sv;
        return layout.fm;
    // The dual term is left out here: this record marks the first DVB row, and the extra row comes
    // below it.
    case BTN_DVB:
        *shift = tv + av + sv + fm;
        return true;
    case BTN_SWAP:
        *shift = tv + av + sv + fm + pip - dual;
        return layout.pipRows;
    case BTN_TELETEXT:
    case BTN_EPG:
        *shift = tv + av + sv + fm + pip + swap - dual;
        return true;
    case BTN_PIP:
    case BTN_TWIN:
        *shift = tv + av + sv + fm + pip - dual;
        return layout.pipRows;
    default:
        *shift = tv + av + sv + fm + pip - dual;
        return true;
    }
}

}  // namespace

ButtonTableReadResult ParseButtonTable(std::span<const std::byte> bytes)
{
    ButtonTableReadResult result;
    result.opened = true;
    // Must come before the count is read, since ReadInt32 would otherwise index past the end of
    // the span.
    if (bytes.size() < kButtonTableHeaderBytes) {
        result.problem = "the header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return result;
    }
    result.declaredCount = static_cast<std::uint32_t>(ReadInt32(bytes, offsetof(ButtonTableHeader, count)));
    // Integer division drops a partial last record: 212 bytes leave 200 after the header, which is
    // two whole records and 40 ignored bytes.
    const std::size_t present = (bytes.size() - kButtonTableHeaderBytes) / kButtonTableRecordBytes;
    std::size_t count = std::min<std::size_t>(result.declaredCount, present);
    if (count > kMaxButtonRecords) {
        count = kMaxButtonRecords;
        result.problem = "the table claims " + std::to_string(result.declaredCount) + " records; the first " +
                         std::to_string(kMaxButtonRecords) + " are used";
    } else if (count < result.declaredCount) {
        result.problem = "the table claims " + std::to_string(result.declaredCount) + " records but holds " +
                         std::to_string(present);
    }
    result.buttons.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Record 2 starts at 12 + 2 * 80 = 172. The count was cut to the whole records present, so
        // each field read below stays inside the span.
        const std::size_t at = kButtonTableHeaderBytes + i * kButtonTableRecordBytes;
        PanelButton b;
        b.id = ReadInt32(bytes, at + offsetof(ButtonTableRecord, id));
        b.anchor = ReadInt32(bytes, at + offsetof(ButtonTableRecord, anchor));
        b.left = ReadInt32(bytes, at + offsetof(ButtonTableRecord, left));
        b.top = ReadInt32(bytes, at + offsetof(ButtonTableRecord, top));
        b.right = ReadInt32(bytes, at + offsetof(ButtonTableRecord, right));
        b.bottom = ReadInt32(bytes, at + offsetof(ButtonTableRecord, bottom));
        b.showInFullScreen = ReadInt32(bytes, at + offsetof(ButtonTableRecord, showInFullScreen)) != 0;
        result.buttons.push_back(b);
    }
    return result;
}

ButtonTableReadResult ReadButtonTable(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ButtonTableReadResult result;
        result.problem = "cannot be opened";
        return result;
    }
    // Only as many bytes as the largest table that is read at all.
    constexpr std::size_t kMaxBytes = kButtonTableHeaderBytes + std::size_t(kMaxButtonRecords) * kButtonTableRecordBytes;
    std::vector<std::byte> bytes(kMaxBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than the buffer ends the read early, which is normal here. Cutting to the
    // bytes actually read keeps the zero-filled rest from being parsed as records; an empty file
    // ends up as a header cut short.
    bytes.resize(std::size_t(in.gcount()));
    return ParseButtonTable(bytes);
}

std::vector<std::byte> WriteButtonTable(const std::vector<PanelButton>& buttons, const std::vector<std::string>& texts)
{
    std::vector<std::byte> out;
    out.reserve(kButtonTableHeaderBytes + buttons.size() * kButtonTableRecordBytes);
    WriteInt32(out, 0);
    WriteInt32(out, std::int32_t(buttons.size()));
    WriteInt32(out, 0);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const PanelButton& b = buttons[i];
        // These writes must follow the field order of ButtonTableRecord, as nothing else sets the
        // offsets.
        WriteInt32(out, b.id);
        WriteInt32(out, b.anchor);
        WriteInt32(out, b.left);
        WriteInt32(out, b.top);
        WriteInt32(out, b.right);
        WriteInt32(out, b.bottom);
        // Zero filling supplies both the padding and the terminator: a 60-byte text is cut to 51
        // bytes and the last byte stays 0. A button without a matching text gets an empty field.
        char field[kTextFieldBytes] = {};
        if (i < texts.size())
            std::memcpy(field, texts[i].data(), std::min(texts[i].size(), kTextFieldBytes - 1));
        for (char c : field)
            out.push_back(std::byte(static_cast<unsigned char>(c)));
        WriteInt32(out, b.showInFullScreen ? 1 : 0);
    }
    return out;
}

std::vector<ButtonTip> ButtonTipsFor(const PanelButton& b, const std::string& text, const ButtonTipLayout& layout)
{
    std::vector<ButtonTip> tips;
    if (layout.fullScreen && !b.showInFullScreen)
        return tips;
    // Widened to 64 bits so that the sums and differences below cannot overflow before Place
    // clamps them.
    const std::int64_t R = layout.client.right;
    const std::int64_t B = layout.client.bottom;
    const std::int64_t left = b.left;
    const std::int64_t top = b.top;
    const std::int64_t right = b.right;
    const std::int64_t bottom = b.bottom;
    switch (b.anchor) {
    case ANCHOR_BOTTOM_LEFT: {
        // The window shift applies only outside full screen; there it is replaced by the shift of
        // the two special ids, or by 0 for the others.
        int c = panel::kWindowBarShift;
        if (layout.fullScreen)
            c = b.id == BTN_FS_SHIFT_RIGHT ? kFsShiftRight : b.id == BTN_FS_SHIFT_LEFT ? kFsShiftLeft : 0;
        tips.push_back({b.id, RECT{Place(left + c), Place(B - top), Place(right + c), Place(B - bottom)}, text});
        break;
    }
    // The stored horizontal values are distances from the right edge, so left is normally the
    // larger: with a client width of 800, left 30 and right 10 give 770 to 790.
    case ANCHOR_TOP_RIGHT:
        tips.push_back({b.id, RECT{Place(R - left), Place(top), Place(R - right), Place(bottom)}, text});
        break;
    case ANCHOR_BOTTOM_RIGHT: {
        // Vertical values count up from the bottom edge here. With a client width of 800 and a
        // stored left of 30, the edge lands at 569 beside the channel list and at 765 otherwise.
        const int d = (!layout.fullScreen && layout.channelListShown && b.id != BTN_KEEPS_PLACE) ? kBottomRightListShown
                                                                                              : kBottomRightPlain;
        tips.push_back({b.id, RECT{Place(R - left - d), Place(B - top), Place(R - right - d), Place(B - bottom)}, text});
        break;
    }
    case ANCHOR_LEFT_COLUMN: {
        int shift = 0;
        if (!ColumnShift(b.id, layout, &shift))
            break;
        const RECT r{Place(left), Place(top - shift), Place(right), Place(bottom - shift)};
        // One record yields two tools with the same id, the second a slot lower. That slot is the
        // one ColumnShift reserves through its dual term, so the two must change together.
        if (b.id == BTN_DVB && layout.dualDvb) {
            tips.push_back({b.id, r, "DVB-S"});
            tips.push_back({b.id,
                            RECT{r.left, Place(top - shift + panel::kColumnSlot), r.right,
                                 Place(bottom - shift + panel::kColumnSlot)},
                            "DVB-T"});
        } else {
            tips.push_back({b.id, r, text});
        }
        break;
    }
    default:
        break;  // an anchor kind the panel does not know adds nothing
    }
    return tips;
}

// Each test names a different id, so their order does not affect the result. A special id outside
// its matching state falls through to the ordinary panel text.
ButtonTipText ChooseButtonTipText(std::int32_t id, const ButtonTipTextState& state)
{
    if (state.fileSource && id == BTN_PLAY_PAUSE)
        return ButtonTipText::PlayPause;
    if (state.fullScreen && id == BTN_FULL_SCREEN)
        return ButtonTipText::Restore;
    if (state.fmSource && id == BTN_FREQUENCY_DOWN)
        return ButtonTipText::FrequencyDown;
    if (state.fmSource && id == BTN_FREQUENCY_UP)
        return ButtonTipText::FrequencyUp;
    return ButtonTipText::PanelButton;
}
