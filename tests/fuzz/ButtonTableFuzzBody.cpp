/*
 * Parses arbitrary bytes as a button table and checks the result against the same bytes decoded by
 * hand. The number of buttons must fit both the declared count and the data present, and a
 * shortfall needs a stated problem. The buttons then go through the tooltip builder in several
 * window layouts and through the writer. False means that a rule was broken.
 */
#include "tests/fuzz/ButtonTableFuzzBody.h"

#include "app/ui/ButtonTable.h"

#include <cstring>
#include <span>
#include <vector>

namespace pravix::fuzz {

namespace {

// Builds the value from the highest byte down, so 01 02 00 00 gives 513 on any host. The caller
// must make sure that four bytes exist at the offset.
std::int32_t Int32At(const std::uint8_t* data, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | data[at + std::size_t(i)];
    return static_cast<std::int32_t>(v);
}

// The window modes the tooltips are built in.
std::vector<ButtonTipLayout> Layouts()
{
    std::vector<ButtonTipLayout> layouts;
    // The three bits of mode give every combination of size, full screen and channel list. Mode 5,
    // for example, is a 1200 by 900 window with the list shown, both DVB tuners and all the
    // optional sources.
    for (int mode = 0; mode < 8; ++mode) {
        ButtonTipLayout l;
        l.client = RECT{0, 0, 800 + 400 * (mode & 1), 600 + 300 * (mode & 1)};
        l.fullScreen = (mode & 2) != 0;
        l.channelListShown = (mode & 4) != 0;
        l.analogTv = l.composite = l.sVideo = l.fm = l.pipRows = (mode & 1) != 0;
        l.dualDvb = (mode & 4) != 0;
        layouts.push_back(l);
    }
    return layouts;
}

}  // namespace

bool FuzzButtonTable(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = std::as_bytes(std::span(data, size));
    const ButtonTableReadResult r = ParseButtonTable(bytes);
    if (!r.opened)
        return false;
    if (size < kButtonTableHeaderBytes)
        return r.buttons.empty() && !r.problem.empty();
    // The size check above keeps this subtraction from wrapping, and the division ignores a
    // partial last record.
    const std::size_t present = (size - kButtonTableHeaderBytes) / kButtonTableRecordBytes;
    if (r.buttons.size() > r.declaredCount || r.buttons.size() > present)
        return false;
    if (r.buttons.size() < r.declaredCount && r.problem.empty())
        return false;
    for (std::size_t i = 0; i < r.buttons.size(); ++i) {
        const std::size_t at = kButtonTableHeaderBytes + i * kButtonTableRecordBytes;
        const PanelButton& b = r.buttons[i];
        if (b.id != Int32At(data, at) || b.anchor != Int32At(data, at + 4) || b.left != Int32At(data, at + 8) ||
            b.top != Int32At(data, at + 12) || b.right != Int32At(data, at + 16) || b.bottom != Int32At(data, at + 20) ||
            b.showInFullScreen != (Int32At(data, at + 76) != 0))
            return false;
    }
    for (const ButtonTipLayout& layout : Layouts()) {
        for (const PanelButton& b : r.buttons) {
            const auto tips = ButtonTipsFor(b, "tip", layout);
            if (layout.fullScreen && !b.showInFullScreen && !tips.empty())
                return false;
            // A second tip is allowed for the DVB button alone, and only in a layout with dualDvb
            // set.
            if (tips.size() > 2 || (tips.size() == 2 && !(b.id == BTN_DVB && layout.dualDvb)))
                return false;
            if (b.anchor < ANCHOR_LEFT_COLUMN || b.anchor > ANCHOR_BOTTOM_RIGHT) {
                if (!tips.empty())
                    return false;
            }
        }
    }
    // What is read writes back as the same record fields.
    const std::vector<std::byte> again = WriteButtonTable(r.buttons, {});
    for (std::size_t i = 0; i < r.buttons.size(); ++i) {
        const std::size_t at = kButtonTableHeaderBytes + i * kButtonTableRecordBytes;
        // The 24 bytes are the id, the anchor and the four edges, six values of 4 bytes each; the
        // rest of the record is not compared.
        if (std::memcmp(again.data() + at, data + at, 24) != 0)
            return false;
    }
    return true;
}

}  // namespace pravix::fuzz
