/*
 * Builds the transponder list of one broadcast system and lays it out as bytes. The functions feed
 * one another: ReadScanFolder lists the tables and has GroupFromScanTable parse and convert them,
 * ArrangeGroups sorts the groups and adds the demo group, and SerializeTransponderList writes
 * groups in the order given. While reading, content that cannot be used is dropped with a warning
 * or a count and the run goes on; serializing instead refuses its whole input when a limit is
 * passed. Reading and serializing should get the same limits, since reading keeps one place free
 * for the demo group.
 */
#include "tools/mkdvblists/TransponderList.h"

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tools/mkdvblists/GroupNames.h"
#include "tools/mkdvblists/ScanTable.h"
#include "tools/mkdvblists/TuningConversion.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <system_error>

namespace dvblists {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTerrestrialFirstStartGroup = 1;
constexpr std::size_t kOtherFirstStartGroup = 0;
constexpr std::string_view kDuplicateRow = "repeated transponders";
constexpr std::string_view kNoReceivableRow = "tables without a receivable transponder";

bool SameRow(const TuningParams& a, const TuningParams& b)
{
    // Comparing raw bytes works because TuningParams has 44 bytes for the eleven values AppendRow
    // writes, which leaves no room for padding, and ConvertEntry sets all of them. A field left
    // unset there could make equal transponders look different.
    return std::memcmp(&a, &b, sizeof(TuningParams)) == 0;
}

void PutInt32(std::vector<std::uint8_t>& out, std::size_t offset, std::int32_t value)
{
    // Shifting an unsigned copy gives little-endian bytes on any host: 300 becomes 2C 01 00 00 and
    // -1 becomes FF FF FF FF. The four bytes at offset must already exist, as nothing is grown
    // here.
    const auto u = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < sizeof(u); ++i)
        out[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

void AppendInt32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    out.resize(out.size() + sizeof(value));
    PutInt32(out, out.size() - sizeof(value), value);
}

void AppendRow(std::vector<std::uint8_t>& out, const TuningParams& r)
{
    // The order of these words is the row layout in the file. The array has eleven places, so a
    // twelfth value would not compile, but a forgotten one would silently be written as a zero at
    // the end.
    const std::array<std::int32_t, kRowBytes / sizeof(std::int32_t)> words = {
        r.frequencyKHz,       r.symbolRate,         r.fecRate,
        r.modulation,         r.frequencyMultiplier, r.polarisationOrMode,
        r.inversionOrGuard,   r.positionOrBandwidth, r.lofHighKHz,
        r.lofLowKHz,          r.lofSwitchKHz,
    };
    for (const std::int32_t w : words)
        AppendInt32(out, w);
}

// Group names sort as a reader expects ("Åland Islands" beside "Andorra", "iesy" beside
// "Hessen"), with a byte-wise tie-break so the order is total and the same on every build.
void SortByName(std::vector<TransponderGroup>& groups)
{
    QCollator collator{QLocale(QLocale::English)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        keys.emplace_back(QString::fromStdString(groups[i].name), i);
    // The comparison reads names and sources from groups through the indexes, so groups must stay
    // untouched until the sort is done; moving out starts afterwards. The source decides between
    // tables whose names are identical.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = collator.compare(a.first, b.first);
        if (c != 0)
            return c < 0;
        const auto& ga = groups[a.second];
        const auto& gb = groups[b.second];
        return ga.name != gb.name ? ga.name < gb.name : ga.source < gb.source;
    });
    std::vector<TransponderGroup> sorted;
    sorted.reserve(groups.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(groups[key.second]));
    groups = std::move(sorted);
}

}  // namespace

std::string_view ListFileName(DVBSystemType system)
{
    switch (system) {
    case DVB_Terrestrial: return "terrlist.dat";
    case DVB_Satellite: return "satlist.dat";
    case DVB_Cable: return "cablist.dat";
    }
    return "terrlist.dat";
}

std::string_view ScanFolderName(DVBSystemType system)
{
    switch (system) {
    case DVB_Terrestrial: return "dvb-t";
    case DVB_Satellite: return "dvb-s";
    case DVB_Cable: return "dvb-c";
    }
    return "dvb-t";
}

std::optional<TransponderGroup> GroupFromScanTable(std::string_view text, const std::string& fileName,
                                                   DVBSystemType system, Diagnostics& diag, const ListLimits& limits)
{
    TransponderGroup group;
    group.name = GroupNameFromFileName(fileName, system);
    group.source = fileName;
    const auto entries = ParseScanTable(text, fileName, diag);
    if (entries.empty())
        diag.Warn(fileName, "no transponder found in this file");
    std::size_t rowsLeftOut = 0;
    for (const auto& entry : entries) {
        const ConversionResult converted = ConvertEntry(entry, system);
        // A warning names the line at fault, while a skip stands for expected content this program
        // does not receive and is only counted.
        if (!converted.warning.empty()) {
            diag.Warn(converted.where, converted.warning);
            continue;
        }
        if (!converted.row) {
            diag.CountSkip(converted.skipReason);
            continue;
        }
        const auto& row = *converted.row;
        // Checked before the limit, so a repeat of a kept row is not counted as left out. With a
        // limit of 2, rows A B C A keep A and B, leave out C and count the last A as repeated.
        if (std::any_of(group.rows.begin(), group.rows.end(), [&](const TuningParams& r) { return SameRow(r, row); })) {
            diag.CountSkip(kDuplicateRow);
            continue;
        }
        if (group.rows.size() >= limits.maxRowsPerGroup) {
            ++rowsLeftOut;
            continue;
        }
        group.rows.push_back(row);
    }
    if (rowsLeftOut > 0)
        diag.Warn(fileName, "more than " + std::to_string(limits.maxRowsPerGroup) + " transponders; the last " +
                                std::to_string(rowsLeftOut) + " are left out");
    if (group.rows.empty()) {
        // A table without entries has already been warned about above; this counts tables that had
        // entries but kept none.
        if (!entries.empty())
            diag.CountSkip(kNoReceivableRow);
        return std::nullopt;
    }
    return group;
}

std::vector<TransponderGroup> ReadScanFolder(const fs::path& folder, DVBSystemType system, Diagnostics& diag,
                                             const ListLimits& limits)
{
    std::vector<TransponderGroup> groups;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        diag.Warn(folder.string(), "no scan-table folder; the list holds the demo group only");
        return groups;
    }
    std::vector<fs::path> files;
    // The error-code forms report failure through ec instead of throwing. A failed increment ends
    // the loop, and the files found so far are still used.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    if (ec)
        diag.Warn(folder.string(), "cannot list the folder completely: " + ec.message());
    // Directory order is unspecified; sorting makes the choice of tables kept under the limit the
    // same on each run.
    std::sort(files.begin(), files.end());

    // The test keeps a maxGroups of 0 from wrapping round to a huge number.
    const std::size_t maxTableGroups = limits.maxGroups > 0 ? limits.maxGroups - 1 : 0;
    std::size_t tablesNotRead = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        // Compares groups, not files: a table that gives no group does not use up a place. Once
        // full, the loop only counts what remains for the warning below.
        if (groups.size() >= maxTableGroups) {
            ++tablesNotRead;
            continue;
        }
        std::error_code sizeError;
        const auto size = fs::file_size(file, sizeError);
        if (sizeError) {
            diag.Warn(name, "cannot read the file: " + sizeError.message());
            continue;
        }
        if (size > limits.maxTableBytes) {
            diag.Warn(name, std::to_string(size) + " bytes is more than a scan table holds (" +
                                std::to_string(limits.maxTableBytes) + "); file left out");
            continue;
        }
        const auto bytes = platform::files::ReadAll(file);
        if (!bytes) {
            diag.Warn(name, "cannot read the file");
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (auto group = GroupFromScanTable(text, name, system, diag, limits))
            groups.push_back(std::move(*group));
    }
    if (tablesNotRead > 0)
        diag.Warn(folder.string(), "more than " + std::to_string(maxTableGroups) + " groups; the last " +
                                       std::to_string(tablesNotRead) + " scan tables are left out");
    return groups;
}

std::size_t FirstStartGroupIndex(DVBSystemType system)
{
    return system == DVB_Terrestrial ? kTerrestrialFirstStartGroup : kOtherFirstStartGroup;
}

std::vector<TransponderGroup> ArrangeGroups(std::vector<TransponderGroup> tableGroups, TransponderGroup demo,
                                            DVBSystemType system)
{
    SortByName(tableGroups);
    // Two tables can read the same ("Astra-19.2E" and "Astra_19.2E"); the dialog shows
    // names only, so each gets a number.
    std::set<std::string> taken = {demo.name};
    for (auto& group : tableGroups) {
        // The first group in sorted order keeps its plain name and the next gets " (2)"; a number
        // already in use is passed over. The demo name is taken from the start, so a table with
        // that name is the one renumbered.
        std::string unique = group.name;
        for (int n = 2; taken.count(unique) > 0; ++n)
            unique = group.name + " (" + std::to_string(n) + ")";
        group.name = unique;
        taken.insert(unique);
    }
    // The dialog's first start on terrestrial selects the second group, not the first
    // (the saved choice -1 becomes 1); on satellite and cable the first.
    const std::size_t demoIndex = std::min(FirstStartGroupIndex(system), tableGroups.size());
    // With no table groups the index is cut to 0, so the insertion point never lies past the end.
    tableGroups.insert(tableGroups.begin() + static_cast<std::ptrdiff_t>(demoIndex), std::move(demo));
    return tableGroups;
}

std::optional<std::vector<std::uint8_t>> SerializeTransponderList(DVBSystemType system,
                                                                  const std::vector<TransponderGroup>& groups,
                                                                  std::string* error, const ListLimits& limits)
{
    auto fail = [&](std::string message) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    if (groups.size() > limits.maxGroups)
        return fail(std::to_string(groups.size()) + " groups, more than " + std::to_string(limits.maxGroups));
    // Adds up the exact file size for reserve while checking the row counts, before any byte is
    // written. One group of two rows takes 48 + 260 + 2 * 44 = 396 bytes.
    std::size_t total = kListHeaderBytes;
    for (const auto& g : groups) {
        if (g.rows.size() > limits.maxRowsPerGroup)
            return fail("group \"" + g.name + "\" has " + std::to_string(g.rows.size()) + " rows, more than " +
                        std::to_string(limits.maxRowsPerGroup));
        total += kGroupHeaderBytes + g.rows.size() * kRowBytes;
    }

    // Starts as a header of zeros, so the reserved bytes need no writing; the two fields are then
    // put in place by offset.
    std::vector<std::uint8_t> out(kListHeaderBytes, 0);
    out.reserve(total);
    PutInt32(out, kListSystemTypeOffset, system);
    PutInt32(out, kListGroupCountOffset, static_cast<std::int32_t>(groups.size()));
    for (const auto& g : groups) {
        // A fresh zeroed field for each group, so no bytes of a longer name before it reach the
        // file.
        std::array<char, kGroupNameBytes> name{};
        platform::text::CopyToField(name.data(), name.size(), g.name);
        out.insert(out.end(), name.begin(), name.end());
        AppendInt32(out, static_cast<std::int32_t>(g.rows.size()));
        for (const auto& row : g.rows)
            AppendRow(out, row);
    }
    return out;
}

}  // namespace dvblists
