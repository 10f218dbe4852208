// Teletext pages and captions decoded and drawn by libzvbi, for the teletext viewer and the
// VBI codecs: DVB teletext PES packets (taken apart by libzvbi's DVB demultiplexer), teletext
// packets or sliced lines of an analog picture go in; pages come out as pictures and text,
// with the subpages each page was seen with, and the caption channels likewise.
//
// Not thread-safe: the viewer's UI thread only.
#pragma once

#include <QImage>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct vbi_decoder;
struct vbi_event;
struct _vbi_dvb_demux;

namespace teletext {

struct SlicedLines;

// Pages and subpages as numbers the user reads: page 0x104 ("104"), subpage 2.
struct PageRef {
    int page = 0x100;  // a caption channel 1..8 when subpage is kCaptionPage
    int subpage = 0;   // 0: the page has no subpages
    friend bool operator==(const PageRef&, const PageRef&) = default;
};
inline constexpr int kCaptionPage = -1;

class ZvbiPages {
public:
    ZvbiPages();
    ~ZvbiPages();
    ZvbiPages(const ZvbiPages&) = delete;
    ZvbiPages& operator=(const ZvbiPages&) = delete;

    // A teletext PES packet (PES header included). Returns the pages completed by it (and the
    // caption channels that changed).
    std::vector<PageRef> FeedPes(std::span<const std::uint8_t> pes);
    // Teletext packets of 42 bytes as on the line (bit 0 first), one after the other.
    std::vector<PageRef> FeedLines(std::span<const std::uint8_t> lines);
    // A frame's lines as VbiSlicer sliced them (teletext and captions).
    std::vector<PageRef> FeedSliced(const SlicedLines& lines);
    // Forgets every page (a new channel).
    void Reset();

    // The subpages a page was seen with, ascending (empty: never seen; {0}: no subpages).
    std::vector<int> Subpages(int page) const;
    // The page drawn (nullopt when it is not in the cache); `subpage` -1 takes the newest.
    std::optional<QImage> Draw(int page, int subpage) const;
    // The page's rows as UTF-8 text.
    std::optional<std::vector<std::string>> Text(int page, int subpage) const;
    // The subpage seen last of a page, or -1.
    int NewestSubpage(int page) const;

    // Caption channel `channel` (1..4: CC1..CC4) as drawn and as text; nullopt while it shows
    // nothing.
    std::optional<QImage> DrawCaptions(int channel) const;
    std::optional<std::vector<std::string>> CaptionText(int channel) const;

private:
    static void OnEvent(::vbi_event* event, void* self);
    std::vector<PageRef> Decode(const void* sliced, unsigned lines);
    void Create();
    void Destroy();

    vbi_decoder* decoder_ = nullptr;
    _vbi_dvb_demux* demux_ = nullptr;
    double time_ = 0;
    std::map<int, std::set<int>> subpages_;
    std::map<int, int> newest_;
    std::vector<PageRef> completed_;
};

}  // namespace teletext
