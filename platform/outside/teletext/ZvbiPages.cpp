/*
 * Wraps a libzvbi decoder that collects teletext pages and captions and draws them or prints them
 * as text. The Feed methods bring PES data, bare packets or sliced lines to Decode, where libzvbi
 * calls OnEvent for each finished page. OnEvent records the subpages and fills the list that
 * Decode returns. The drawing and text methods then fetch from the decoder's cache. No lock is
 * taken here, so callers must keep feeding and reading apart.
 */
#include "platform/outside/teletext/ZvbiPages.h"

#include "platform/outside/teletext/VbiSlicer_p.h"

#include <libzvbi.h>

#include <array>
#include <cstring>

namespace teletext {

namespace {

constexpr unsigned kMaxSlicedLines = 64;
constexpr std::size_t kTeletextPacketBytes = 42;
// One frame at 25 frames a second.
constexpr double kFramePeriodSeconds = 0.04;
constexpr int kRowsShown = 25;
// libzvbi draws caption characters in cells of this size.
constexpr int kCaptionCellWidth = 16;
constexpr int kCaptionCellHeight = 26;
// The text of one page: 25 rows of up to 41 characters of up to four UTF-8 bytes.
constexpr std::size_t kPageTextBytes = 25 * 42 * 4 + 64;

int BcdToInt(int bcd)
{
    return vbi_bcd2dec(bcd);
}

}  // namespace

ZvbiPages::ZvbiPages()
{
    Create();
}

ZvbiPages::~ZvbiPages()
{
    Destroy();
}

// Registers this object's address with the decoder, so the object must stay at that address while
// the decoder lives.
void ZvbiPages::Create()
{
    decoder_ = vbi_decoder_new();
    // libzvbi keeps pages for a decoder that is listened to.
    vbi_event_handler_register(decoder_, VBI_EVENT_TTX_PAGE | VBI_EVENT_CAPTION, &ZvbiPages::OnEvent, this);
    demux_ = vbi_dvb_pes_demux_new(nullptr, nullptr);
}

void ZvbiPages::Destroy()
{
    if (demux_)
        vbi_dvb_demux_delete(demux_);
    if (decoder_)
        vbi_decoder_delete(decoder_);
    demux_ = nullptr;
    decoder_ = nullptr;
}

// Replacing the decoder is what empties its page cache. The subpage records are cleared with it,
// so they do not name pages that can no longer be fetched.
void ZvbiPages::Reset()
{
    Destroy();
    subpages_.clear();
    newest_.clear();
    Create();
}

// Runs inside vbi_decode, on the thread that feeds, so the list is complete when that call
// returns.
void ZvbiPages::OnEvent(vbi_event* event, void* self)
{
    auto* pages = static_cast<ZvbiPages*>(self);
    if (event->type == VBI_EVENT_CAPTION) {
        pages->completed_.push_back({event->ev.caption.pgno, kCaptionPage});
        return;
    }
    if (event->type != VBI_EVENT_TTX_PAGE)
        return;
    const int page = event->ev.ttx_page.pgno;
    // Subpage numbers arrive as BCD and are kept in decimal: 0x12 is stored as 12. A page without
    // a particular subpage is stored as 0.
    const int subpage = event->ev.ttx_page.subno == VBI_ANY_SUBNO ? 0 : BcdToInt(event->ev.ttx_page.subno & 0xFF);
    pages->subpages_[page].insert(subpage);
    pages->newest_[page] = subpage;
    pages->completed_.push_back({page, subpage});
}

// Clearing first also puts the list, moved from by the previous call, back into a known state. The
// time goes up by a steady step because libzvbi takes a jump in time as lost frames.
std::vector<PageRef> ZvbiPages::Decode(const void* sliced, unsigned lines)
{
    completed_.clear();
    time_ += kFramePeriodSeconds;
    vbi_decode(decoder_, static_cast<vbi_sliced*>(const_cast<void*>(sliced)), static_cast<int>(lines), time_);
    return std::move(completed_);
}

std::vector<PageRef> ZvbiPages::FeedPes(std::span<const std::uint8_t> pes)
{
    std::vector<PageRef> completed;
    std::array<vbi_sliced, kMaxSlicedLines> sliced;
    const std::uint8_t* at = pes.data();
    unsigned left = static_cast<unsigned>(pes.size());
    while (left > 0) {
        int64_t pts = 0;
        const unsigned before = left;
        // The demultiplexer moves the position and the remaining count forward itself. It returns
        // lines when a frame is complete, and one PES buffer may complete several.
        const unsigned lines = vbi_dvb_demux_cor(demux_, sliced.data(), kMaxSlicedLines, &pts, &at, &left);
        if (lines > 0) {
            auto done = Decode(sliced.data(), lines);
            completed.insert(completed.end(), done.begin(), done.end());
        } else if (left == before) {
            // No lines and no bytes used means another turn would change nothing, so the loop must
            // end here.
            break;
        }
    }
    return completed;
}

std::vector<PageRef> ZvbiPages::FeedLines(std::span<const std::uint8_t> lines)
{
    std::array<vbi_sliced, kMaxSlicedLines> sliced;
    unsigned n = 0;
    // Only whole packets are taken, at most 64 in a call. With 85 bytes, two packets are decoded
    // and the last byte is left out.
    for (std::size_t at = 0; at + kTeletextPacketBytes <= lines.size() && n < kMaxSlicedLines; at += kTeletextPacketBytes) {
        sliced[n].id = VBI_SLICED_TELETEXT_B;
        sliced[n].line = 0;
        std::memcpy(sliced[n].data, lines.data() + at, kTeletextPacketBytes);
        ++n;
    }
    return n ? Decode(sliced.data(), n) : std::vector<PageRef>{};
}

std::vector<PageRef> ZvbiPages::FeedSliced(const SlicedLines& lines)
{
    // An empty frame never reaches the decoder, so its clock does not advance either.
    if (lines.lines.empty())
        return {};
    return Decode(lines.lines.data(), static_cast<unsigned>(lines.lines.size()));
}

std::optional<QImage> ZvbiPages::DrawCaptions(int channel) const
{
    vbi_page pg;
    if (!vbi_fetch_cc_page(decoder_, &pg, channel, FALSE))
        return std::nullopt;
    // A caption page of 34 columns and 15 rows gives 544 x 390 pixels.
    QImage image(pg.columns * kCaptionCellWidth, pg.rows * kCaptionCellHeight, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    vbi_draw_cc_page_region(&pg, VBI_PIXFMT_RGBA32_LE, image.bits(), static_cast<int>(image.bytesPerLine()), 0, 0,
                            pg.columns, pg.rows);
    // Each successful fetch holds a reference into the cache that has to be given back, after the
    // last use of the page.
    vbi_unref_page(&pg);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::optional<std::vector<std::string>> ZvbiPages::CaptionText(int channel) const
{
    vbi_page pg;
    if (!vbi_fetch_cc_page(decoder_, &pg, channel, FALSE))
        return std::nullopt;
    std::vector<std::string> rows;
    std::vector<char> buffer(kPageTextBytes);
    for (int r = 0; r < pg.rows; ++r) {
        // Printed one row at a time in table mode, which keeps the column positions. A row that
        // cannot be printed becomes an empty string, so the index in the result remains the row
        // number.
        const int n = vbi_print_page_region(&pg, buffer.data(), static_cast<int>(buffer.size()), "UTF-8", TRUE, FALSE, 0, r,
                                            pg.columns, 1);
        rows.emplace_back(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    vbi_unref_page(&pg);
    return rows;
}

std::vector<int> ZvbiPages::Subpages(int page) const
{
    const auto it = subpages_.find(page);
    return it == subpages_.end() ? std::vector<int>{} : std::vector<int>(it->second.begin(), it->second.end());
}

// Gives -1 for a page not yet received, which differs from 0, a received page without a numbered
// subpage.
int ZvbiPages::NewestSubpage(int page) const
{
    const auto it = newest_.find(page);
    return it == newest_.end() ? -1 : it->second;
}

std::optional<QImage> ZvbiPages::Draw(int page, int subpage) const
{
    // A negative subpage means the newest. If that is also negative, the page has never come and
    // there is nothing to fetch.
    const int sub = subpage < 0 ? NewestSubpage(page) : subpage;
    if (sub < 0)
        return std::nullopt;
    vbi_page pg;
    // Back to the form libzvbi expects: 12 becomes 0x12, and 0 becomes the wildcard that matches
    // any subpage.
    const vbi_subno subno = sub == 0 ? VBI_ANY_SUBNO : vbi_dec2bcd(static_cast<unsigned>(sub));
    if (!vbi_fetch_vt_page(decoder_, &pg, page, subno, VBI_WST_LEVEL_1p5, kRowsShown, TRUE))
        return std::nullopt;
    int cellWidth = 0;
    int cellHeight = 0;
    vbi_get_vt_cell_size(&cellWidth, &cellHeight);
    QImage image(pg.columns * cellWidth, pg.rows * cellHeight, QImage::Format_RGBA8888);
    // The last two arguments leave concealed text hidden and draw flashing text in its visible
    // phase.
    vbi_draw_vt_page_region(&pg, VBI_PIXFMT_RGBA32_LE, image.bits(), static_cast<int>(image.bytesPerLine()), 0, 0,
                            pg.columns, pg.rows, 0, 1);
    vbi_unref_page(&pg);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Finds the page exactly as Draw does, so the same arguments give the text of the same subpage.
std::optional<std::vector<std::string>> ZvbiPages::Text(int page, int subpage) const
{
    const int sub = subpage < 0 ? NewestSubpage(page) : subpage;
    if (sub < 0)
        return std::nullopt;
    vbi_page pg;
    const vbi_subno subno = sub == 0 ? VBI_ANY_SUBNO : vbi_dec2bcd(static_cast<unsigned>(sub));
    if (!vbi_fetch_vt_page(decoder_, &pg, page, subno, VBI_WST_LEVEL_1p5, kRowsShown, TRUE))
        return std::nullopt;
    std::vector<std::string> rows;
    std::vector<char> buffer(kPageTextBytes);
    for (int r = 0; r < pg.rows; ++r) {
        const int n = vbi_print_page_region(&pg, buffer.data(), static_cast<int>(buffer.size()), "UTF-8", TRUE, FALSE, 0, r,
                                            pg.columns, 1);
        rows.emplace_back(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    vbi_unref_page(&pg);
    return rows;
}

}  // namespace teletext
