/*
 * Keeps received pages in one slot per page number, each slot holding that page's subpages. PutRow
 * files each row under its page and subcode, making room first when a limit is reached, and treats
 * row 0 as the start of a transmission. Readers get copies made under the mutex, taken from the
 * previous transmission while an erased one is still coming in. A counter raised with each stored
 * row orders subpages by age, for Latest as well as for eviction. PageText works on such a copy
 * and needs no lock.
 */
#include "platform/outside/teletext/TeletextPageStore.h"

#include "platform/outside/teletext/TeletextCharset.h"
#include "platform/outside/teletext/TeletextAttributes.h"

#include <algorithm>
#include <limits>

namespace teletext {

namespace {

constexpr std::uint8_t kSpace = 0x20;

bool PageInRange(int page)
{
    return page >= kTeletextFirstPage && page <= kTeletextLastPage;
}

StoredPage EmptyPage(int page, int subcode)
{
    StoredPage p;
    p.page = page;
    p.subcode = subcode;
    for (auto& row : p.rows)
        row.fill(kSpace);
    return p;
}

}  // namespace

TeletextPageStore::TeletextPageStore() : pages_(kPageSlots) {}

bool TeletextPageStore::PutRow(const TeletextPageRecord& record, int row)
{
    if (!record.valid || !record.rows || !PageInRange(record.pageId) || row < 0 || row >= kTeletextRecordRows)
        return false;
    const int page = record.pageId;
    const int subcode = record.subcode & kTeletextSubcodeMask;
    const std::uint8_t* bytes = record.rows + static_cast<std::size_t>(row) * kTeletextColumns;

    std::scoped_lock lock(mutex_);
    // The pointer stays good through the evictions below, since pages_ is never resized after
    // construction. Iterators into the slot do not, so `it` is set again after the insertion.
    Subpages* subpages = &Slot(page);
    auto it = std::find_if(subpages->begin(), subpages->end(), [&](const Entry& e) { return e.page.subcode == subcode; });
    if (it == subpages->end()) {
        if (subpages->size() >= kMaxSubpagesPerPage)
            EvictOldest(page);
        // Runs after the limit per page, whose eviction may already have freed the place needed
        // here.
        while (stored_ >= kMaxStoredSubpages)
            EvictOldest(-1);
        // A row that arrives before its header also creates the subpage, with blank other rows and
        // national option 0 until row 0 comes.
        subpages->push_back(Entry{EmptyPage(page, subcode), std::nullopt, 0});
        it = subpages->end() - 1;
        ++stored_;
    }
    if (row == 0) {
        const int magazine = page >> 8;
        // Must come before the snapshot below. When the same subpage is sent twice in a row,
        // ending the old transmission clears `previous`; done later, it would throw away the
        // snapshot just taken.
        EndTransmission(magazine);
        if (record.subcode & kTeletextEraseFlag) {
            // A subpage without rows has nothing worth showing, so no snapshot is taken and a new
            // page appears row by row.
            if (it->page.receivedRows)
                it->previous = it->page;
            for (int r = 1; r < kTeletextRecordRows; ++r)
                it->page.rows[static_cast<std::size_t>(r)].fill(kSpace);
            it->page.receivedRows = 0;
        }
        it->page.nationalOption = record.nationalOption & 0x7;
        // Pages 0x100 to 0x8FF give magazines 1 to 8, so element 0 of open_ stays unused.
        open_[static_cast<std::size_t>(magazine)] = {page, subcode};
    }
    StoredPage& stored = it->page;
    std::transform(bytes, bytes + kTeletextColumns, stored.rows[static_cast<std::size_t>(row)].begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(b & 0x7F); });
    stored.receivedRows |= 1u << row;
    // Counting up before the assignment gives each stored row a distinct, higher value, so two
    // filled subpages never tie for oldest or newest.
    it->lastUpdate = ++clock_;
    return true;
}

// Lets readers see the rows received since the header. An open subpage that was evicted meanwhile
// is simply not found. The caller holds the mutex.
void TeletextPageStore::EndTransmission(int magazine)
{
    Transmission& open = open_[static_cast<std::size_t>(magazine)];
    if (open.page >= 0)
        for (Entry& e : Slot(open.page))
            if (e.page.subcode == open.subcode)
                e.previous.reset();
    open = {};
}

const TeletextPageStore::Entry* TeletextPageStore::Newest(const Subpages& subpages)
{
    const auto newest = std::max_element(subpages.begin(), subpages.end(),
                                         [](const Entry& a, const Entry& b) { return a.lastUpdate < b.lastUpdate; });
    return newest == subpages.end() ? nullptr : &*newest;
}

// The caller holds the mutex and must drop its iterators into the affected slot. With -1 this
// walks all 2048 slots, which happens when the store is full.
void TeletextPageStore::EvictOldest(int page)
{
    Subpages* victimSlot = nullptr;
    std::size_t victim = 0;
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    auto consider = [&](Subpages& subpages) {
        for (std::size_t i = 0; i < subpages.size(); ++i)
            if (subpages[i].lastUpdate < oldest) {
                oldest = subpages[i].lastUpdate;
                victimSlot = &subpages;
                victim = i;
            }
    };
    if (page >= 0) {
        consider(Slot(page));
    } else {
        for (auto& subpages : pages_)
            consider(subpages);
    }
    if (!victimSlot)
        return;
    victimSlot->erase(victimSlot->begin() + static_cast<std::ptrdiff_t>(victim));
    --stored_;
}

std::optional<StoredPage> TeletextPageStore::Latest(int page) const
{
    if (!PageInRange(page))
        return std::nullopt;
    std::scoped_lock lock(mutex_);
    const Entry* newest = Newest(Slot(page));
    if (!newest)
        return std::nullopt;
    // The copy is made before the lock is released, so the caller's page does not change when more
    // rows arrive.
    return newest->Shown();
}

std::optional<StoredPage> TeletextPageStore::Subpage(int page, int subcode) const
{
    if (!PageInRange(page))
        return std::nullopt;
    std::scoped_lock lock(mutex_);
    // Masked as in PutRow, so a subcode that still has flag bits set finds its subpage.
    subcode &= kTeletextSubcodeMask;
    for (const Entry& e : Slot(page))
        if (e.page.subcode == subcode)
            return e.Shown();
    return std::nullopt;
}

std::vector<int> TeletextPageStore::Subcodes(int page) const
{
    std::vector<int> out;
    if (!PageInRange(page))
        return out;
    std::scoped_lock lock(mutex_);
    for (const Entry& e : Slot(page))
        out.push_back(e.page.subcode);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> TeletextPageStore::Pages() const
{
    std::scoped_lock lock(mutex_);
    std::vector<int> out;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (!pages_[i].empty())
            out.push_back(kTeletextFirstPage + static_cast<int>(i));
    return out;
}

void TeletextPageStore::Clear()
{
    std::scoped_lock lock(mutex_);
    for (auto& subpages : pages_)
        subpages.clear();
    // Forgetting the open transmissions matters: a leftover one would refer to a subpage that is
    // gone. clock_ runs on, as nothing but its order counts.
    open_ = {};
    stored_ = 0;
}

// Each line has 40 characters but often more bytes, as mosaics and national letters take several
// in UTF-8. Unlike PaintRows, this keeps the row below double-height characters.
std::vector<std::string> PageText(const StoredPage& page)
{
    std::vector<std::string> lines;
    for (int r = 0; r < kTeletextShownRows; ++r) {
        const auto cells = LayoutRow(page.rows[static_cast<std::size_t>(r)]);
        std::string line;
        for (const Cell& cell : cells) {
            if (cell.mosaic)
                line += ToUtf8(MosaicCharacter(cell.mosaicCells));
            else
                line += ToUtf8(cell.concealed ? U' ' : G0Character(page.nationalOption, cell.code));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace teletext
