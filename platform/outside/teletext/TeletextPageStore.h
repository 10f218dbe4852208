// The pages a teletext decoder delivered, row by row: per page number its subpages (by the
// header's subcode), each 26 rows of 40 characters with the national option of its header.
//
// A header (row 0) erases its subpage's rows 1..25 only when it carries the erase flag
// (C4), so a page sent again without C4 keeps the rows it does not send again, as
// broadcasters update pages row by row. Rows that never arrived read as spaces.
//
// A page's transmission lasts from its header to the next header of its magazine. While a
// transmission that began with the erase flag is under way, the page reads as its previous
// transmission, so a page on show does not go blank each time it is sent again.
//
// Bounded: at most kMaxSubpagesPerPage subpages per page and kMaxStoredSubpages in all; the
// subpage updated longest ago goes first.
//
// Thread-safe: every member may be called from any thread.
#pragma once

#include "platform/outside/TeletextRendererApi.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace teletext {

using Row = std::array<std::uint8_t, kTeletextColumns>;

struct StoredPage {
    int page = 0;               // 0xMPP
    int subcode = 0;            // S1..S4 (kTeletextSubcodeMask)
    int nationalOption = 0;
    std::array<Row, kTeletextRecordRows> rows{};
    std::uint32_t receivedRows = 0;  // bit n: row n arrived since the last erase
};

class TeletextPageStore {
public:
    static constexpr std::size_t kMaxSubpagesPerPage = 16;
    static constexpr std::size_t kMaxStoredSubpages = 4096;

    TeletextPageStore();

    // False (nothing stored) for a record that is not valid, a page outside 0x100..0x8FF or
    // a row outside 0..kTeletextRecordRows-1.
    bool PutRow(const TeletextPageRecord& record, int row);
    // The subpage that received a row last; nullopt when the page was never received.
    std::optional<StoredPage> Latest(int page) const;
    // One subpage by its subcode.
    std::optional<StoredPage> Subpage(int page, int subcode) const;
    // The subcodes of a page, ascending.
    std::vector<int> Subcodes(int page) const;
    // The pages held, ascending.
    std::vector<int> Pages() const;
    void Clear();

private:
    struct Entry {
        StoredPage page;                     // as received so far
        std::optional<StoredPage> previous;  // the transmission before, while an erased one is under way
        std::uint64_t lastUpdate = 0;
        const StoredPage& Shown() const { return previous ? *previous : page; }
    };
    static constexpr std::size_t kPageSlots = kTeletextLastPage - kTeletextFirstPage + 1;
    using Subpages = std::vector<Entry>;  // in the order they arrived
    Subpages& Slot(int page) { return pages_[static_cast<std::size_t>(page - kTeletextFirstPage)]; }
    const Subpages& Slot(int page) const { return pages_[static_cast<std::size_t>(page - kTeletextFirstPage)]; }
    static const Entry* Newest(const Subpages& subpages);
    // Drops the subpage updated longest ago: of `page`, or of all pages for -1.
    void EvictOldest(int page);

    // The subpage each magazine (1..8) is sending: ends with the magazine's next header.
    struct Transmission {
        int page = -1;
        int subcode = -1;
    };
    void EndTransmission(int magazine);

    mutable std::mutex mutex_;
    std::vector<Subpages> pages_;  // by page - kTeletextFirstPage
    std::array<Transmission, 9> open_{};
    std::size_t stored_ = 0;
    std::uint64_t clock_ = 0;
};

// A page as text: rows 0..kTeletextShownRows-1, 40 characters each, in the G0 set of its
// national option (mosaics in graphics mode as block sextants, attributes as spaces).
std::vector<std::string> PageText(const StoredPage& page);

}  // namespace teletext
