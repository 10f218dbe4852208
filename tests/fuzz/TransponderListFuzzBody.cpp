/*
 * Writes the input to a scratch file and reads it back as a transponder list, first as a listing
 * of groups, then group by group and row by row. The listing is held against header words taken
 * straight from the bytes, and each opened group against the listing. The first three bytes are
 * not part of the file: they choose the system and the saved group index.
 */
#include "app/scan/ScanTuning.h"
#include "app/scan/TransponderListFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <cstring>
#include <memory>

namespace pravix::fuzz {

namespace {

constexpr int kSystems = 3;
constexpr std::size_t kPrefixBytes = 3;
// Groups opened one by one: the first ones and the last (a damaged file may list many).
constexpr std::size_t kGroupsOpened = 16;

// Copies the word because the offset may not be aligned. The caller must already know that four
// bytes lie there.
std::int32_t Word(std::span<const std::uint8_t> file, std::size_t at)
{
    std::int32_t v = 0;
    std::memcpy(&v, file.data() + at, sizeof v);
    return v;
}

}  // namespace

bool FuzzTransponderList(const std::uint8_t* data, std::size_t size)
{
    if (size < kPrefixBytes)
        return true;
    const auto system = static_cast<DVBSystemType>(data[0] % kSystems);
    // The cast to 16 bits gives the index a sign: FF FF becomes -1, so negative saved indexes are
    // tried too.
    const int savedIndex = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    const std::span<const std::uint8_t> file(data + kPrefixBytes, size - kPrefixBytes);
    const auto path = ScratchDir() / CTransponderListFile::FileName(system);
    if (!WriteScratchFile(path, file))
        return Broken("cannot write the scratch file");

    std::vector<TransponderGroupInfo> groups;
    bool damaged = false;
    const TransponderListStatus status = CTransponderListFile::ListGroups(path, system, groups, &damaged);
    // The length is checked before Word reads the header fields. Broken is called only when the
    // status is not the expected one.
    if (file.size() < kTransponderListHeaderBytes)
        return status == TransponderListStatus::NoHeader || Broken("a file shorter than its header was listed");
    if (Word(file, kTransponderListSystemOffset) != system)
        return status == TransponderListStatus::WrongSystem || Broken("a list of another system was listed");
    if (status != TransponderListStatus::Ok)
        return Broken("a list with a good header was refused");

    const std::int32_t claimed = Word(file, kTransponderListGroupCountOffset);
    // A negative claim counts as zero groups.
    if (groups.size() > static_cast<std::size_t>(std::max(claimed, 0)) ||
        groups.size() > static_cast<std::size_t>(kMaxTransponderGroups))
        return Broken("more groups than the header claims");
    // A header that claims five groups while three are listed is acceptable only with the damaged
    // flag.
    if (static_cast<std::int64_t>(groups.size()) != claimed && !damaged)
        return Broken("a list cut short was not reported as damaged");
    // Groups lie back to back from the end of the header. The sum is kept in 64 bits, as a large
    // row count times the row size would overflow 32.
    std::int64_t next = static_cast<std::int64_t>(kTransponderListHeaderBytes);
    for (const auto& g : groups) {
        if (g.position != next)
            return Broken("a group that does not follow the one before it");
        if (g.rowCount < 0)
            return Broken("a negative row count");
        next = g.position + static_cast<std::int64_t>(kTransponderGroupHeaderBytes) +
               static_cast<std::int64_t>(g.rowCount) * static_cast<std::int64_t>(kTransponderRowBytes);
        if (next > static_cast<std::int64_t>(file.size()))
            return Broken("a group that reaches past the end of the file");
        if (!IsUtf8(g.name) || g.name.find('\0') != std::string::npos)
            return Broken("a group name that is not UTF-8");
    }

    CTransponderListFile reader;
    // Of 40 groups this opens 0 to 15 and 39. One reader serves them all, so nothing of the last
    // group may show in the next.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i >= kGroupsOpened && i + 1 != groups.size())
            continue;
        const auto& g = groups[i];
        if (reader.OpenGroup(path, system, g.position) != TransponderListStatus::Ok)
            return Broken("a listed group cannot be opened");
        if (reader.GetGroupName() != g.name || reader.GetRowCount() != g.rowCount)
            return Broken("an opened group differs from its listing");
        TuningParams row;
        int rows = 0;
        // The changing third argument takes four values in turn; the adjusted row itself is not
        // checked.
        while (reader.ReadRow(row)) {
            (void)AdjustListRow(row, system, rows % 4, LnbFrequencies{});
            ++rows;
        }
        if (rows != g.rowCount)
            return Broken("a group gave another number of rows than it has");
    }
    // No group starts inside the first group's header.
    const std::int64_t inside = groups.empty() ? static_cast<std::int64_t>(kTransponderListHeaderBytes) : groups[0].position + 1;
    // With no groups listed, the position right after the file header is tried instead.
    if (reader.OpenGroup(path, system, inside) != TransponderListStatus::NoSuchGroup)
        return Broken("a group was opened where none starts");
    // The refused open must also leave no earlier group readable.
    if (reader.ReadRow(*std::make_unique<TuningParams>()))
        return Broken("a row was read after a refused open");

    // Whatever the saved index, the choice must be a listed group, or -1 when there is none.
    const int initial = ChooseInitialGroup(system, savedIndex, static_cast<int>(groups.size()));
    if (groups.empty() ? initial != -1 : (initial < 0 || initial >= static_cast<int>(groups.size())))
        return Broken("an initial group that does not exist");
    return true;
}

}  // namespace pravix::fuzz
