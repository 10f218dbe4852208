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

TeletextPageStore::TeletextPageStore() = default;

bool TeletextPageStore::PutRow(const TeletextPageRecord& record, int row)
{
    if (!record.valid || !record.rows || !PageInRange(record.pageId) || row < 0 || row >= kTeletextRecordRows)
        return false;
    const int page = record.pageId;
    const int subcode = record.subcode & kTeletextSubcodeMask;
    const std::uint8_t* bytes = record.rows + static_cast<std::size_t>(row) * kTeletextColumns;

    std::scoped_lock lock(mutex_);
    auto& subpages = pages_[page];
    auto it = subpages.find(subcode);
    if (it == subpages.end()) {
        if (subpages.size() >= kMaxSubpagesPerPage)
            EvictOldest(page);
        while (stored_ >= kMaxStoredSubpages)
            EvictOldest(-1);
        it = pages_[page].emplace(subcode, Entry{EmptyPage(page, subcode), 0}).first;
        ++stored_;
    }
    StoredPage& stored = it->second.page;
    if (row == 0) {
        if (record.subcode & kTeletextEraseFlag) {
            for (int r = 1; r < kTeletextRecordRows; ++r)
                stored.rows[static_cast<std::size_t>(r)].fill(kSpace);
            stored.receivedRows = 0;
        }
        stored.nationalOption = record.nationalOption & 0x7;
    }
    std::copy_n(bytes, kTeletextColumns, stored.rows[static_cast<std::size_t>(row)].begin());
    for (auto& b : stored.rows[static_cast<std::size_t>(row)])
        b &= 0x7F;
    stored.receivedRows |= 1u << row;
    it->second.lastUpdate = ++clock_;
    return true;
}

void TeletextPageStore::EvictOldest(int page)
{
    // page -1: across every page.
    int victimPage = -1;
    int victimSubcode = -1;
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    auto consider = [&](int p, const std::map<int, Entry>& subpages) {
        for (const auto& [subcode, entry] : subpages)
            if (entry.lastUpdate < oldest) {
                oldest = entry.lastUpdate;
                victimPage = p;
                victimSubcode = subcode;
            }
    };
    if (page >= 0) {
        consider(page, pages_[page]);
    } else {
        for (const auto& [p, subpages] : pages_)
            consider(p, subpages);
    }
    if (victimPage < 0)
        return;
    auto& subpages = pages_[victimPage];
    subpages.erase(victimSubcode);
    --stored_;
    if (subpages.empty())
        pages_.erase(victimPage);
}

std::optional<StoredPage> TeletextPageStore::Latest(int page) const
{
    std::scoped_lock lock(mutex_);
    const auto it = pages_.find(page);
    if (it == pages_.end() || it->second.empty())
        return std::nullopt;
    const auto latest = std::max_element(it->second.begin(), it->second.end(), [](const auto& a, const auto& b) {
        return a.second.lastUpdate < b.second.lastUpdate;
    });
    return latest->second.page;
}

std::optional<StoredPage> TeletextPageStore::Subpage(int page, int subcode) const
{
    std::scoped_lock lock(mutex_);
    const auto it = pages_.find(page);
    if (it == pages_.end())
        return std::nullopt;
    const auto sub = it->second.find(subcode & kTeletextSubcodeMask);
    if (sub == it->second.end())
        return std::nullopt;
    return sub->second.page;
}

std::vector<int> TeletextPageStore::Subcodes(int page) const
{
    std::scoped_lock lock(mutex_);
    std::vector<int> out;
    const auto it = pages_.find(page);
    if (it != pages_.end())
        for (const auto& [subcode, entry] : it->second)
            out.push_back(subcode);
    return out;
}

std::vector<int> TeletextPageStore::Pages() const
{
    std::scoped_lock lock(mutex_);
    std::vector<int> out;
    out.reserve(pages_.size());
    for (const auto& [page, subpages] : pages_)
        out.push_back(page);
    return out;
}

void TeletextPageStore::Clear()
{
    std::scoped_lock lock(mutex_);
    pages_.clear();
    stored_ = 0;
}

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
