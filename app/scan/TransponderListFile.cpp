/*
 * Reads a list file in two separate uses: one lists its groups, the other opens a single group and
 * hands out its rows. Both go through OpenList, which checks the header and system, and then
 * WalkGroups, which steps from group to group by computed positions. ListGroups keeps nothing
 * between calls, while OpenGroup leaves the stream, the row count and the rows-read counter in the
 * object, so it must succeed before ReadRow returns rows. Close empties that state, and OpenGroup
 * calls it first and again on failure.
 */
#include "app/scan/TransponderListFile.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace {

// 44 bytes per row give 11 words, the indexes 0 to 10 that ReadRow uses.
constexpr int kWordsPerRow = int(kTransponderRowBytes / sizeof(std::int32_t));

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
// overflow a signed int. The bytes 2C 01 00 00 give 300 on a host of either byte order.
std::int32_t LittleEndianWord(const unsigned char* bytes)
{
    return std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                        std::uint32_t(bytes[3]) << 24);
}

// A short read sets the fail bit as well as the end-of-file bit, and the stream then refuses
// further reads until it is cleared.
bool ReadExactly(std::istream& in, void* buffer, std::size_t size)
{
    in.read(static_cast<char*>(buffer), std::streamsize(size));
    return in.good() || (in.eof() && std::size_t(in.gcount()) == size);
}

struct ListHeader {
    std::int32_t systemType = -1;
    std::int32_t groupCount = 0;
};

bool ReadListHeader(std::istream& in, ListHeader& header)
{
    // The fields are set only after all 48 bytes have arrived, so a short file leaves the header
    // at its defaults.
    std::array<unsigned char, kTransponderListHeaderBytes> bytes{};
    if (!ReadExactly(in, bytes.data(), bytes.size()))
        return false;
    header.systemType = LittleEndianWord(bytes.data() + kTransponderListSystemOffset);
    header.groupCount = LittleEndianWord(bytes.data() + kTransponderListGroupCountOffset);
    return true;
}

// Walks the groups of an opened list whose header was read; `fileSize` bounds every count.
void WalkGroups(std::istream& in, std::int64_t fileSize, std::int32_t claimedGroups,
                std::vector<TransponderGroupInfo>& groups, bool& damaged)
{
    std::int64_t position = std::int64_t(kTransponderListHeaderBytes);
    // The comparison is done in 64 bits and the result lies between 0 and 65535, so a negative
    // claim walks no groups and still counts as damage.
    const int groupLimit = std::min<std::int64_t>(std::max(claimedGroups, 0), kMaxTransponderGroups);
    if (claimedGroups < 0 || claimedGroups > kMaxTransponderGroups)
        damaged = true;
    for (int g = 0; g < groupLimit; ++g) {
        if (position + std::int64_t(kTransponderGroupHeaderBytes) > fileSize) {
            damaged = true;
            platform::DebugPrintf("CTransponderListFile: the file holds %d of %d groups", g, claimedGroups);
            return;
        }
        std::array<unsigned char, kTransponderGroupHeaderBytes> head{};
        in.seekg(position);
        if (!ReadExactly(in, head.data(), head.size())) {
            damaged = true;
            return;
        }
        TransponderGroupInfo group;
        group.position = position;
        group.name = platform::text::FieldToUtf8(reinterpret_cast<const char*>(head.data()), kTransponderGroupNameBytes);
        const std::int32_t claimedRows = LittleEndianWord(head.data() + kTransponderGroupNameBytes);
        const std::int64_t rowsStart = position + std::int64_t(kTransponderGroupHeaderBytes);
        // The check above guarantees rowsStart <= fileSize, so this is never negative and the
        // clamp below has a valid range. With a file of 1000 bytes and rowsStart 308, 692 / 44
        // gives 15 whole rows; a claim of 20 is cut to 15.
        const std::int64_t rowsThatFit = (fileSize - rowsStart) / std::int64_t(kTransponderRowBytes);
        group.rowCount = std::int32_t(std::clamp<std::int64_t>(claimedRows, 0, rowsThatFit));
        const bool cut = group.rowCount != claimedRows;
        if (cut) {
            damaged = true;
            platform::DebugPrintf("CTransponderListFile: group \"%s\" claims %d rows, the file holds %d",
                                  group.name.c_str(), claimedRows, group.rowCount);
        }
        // A cut group is still listed, with the rows it really has, before the walk ends.
        groups.push_back(group);
        if (cut)
            return;  // where the next group would start is unknown
        // A first group of 10 rows starts at 48, its rows at 308, and the next group at 308 + 440
        // = 748.
        position = rowsStart + std::int64_t(group.rowCount) * std::int64_t(kTransponderRowBytes);
    }
}

// Does not close the stream when a later check fails, so the caller has to: OpenGroup calls Close,
// and in ListGroups the local stream closes by itself.
TransponderListStatus OpenList(std::ifstream& in, const std::filesystem::path& file, DVBSystemType system,
                               ListHeader& header, std::int64_t& fileSize)
{
    // With an error code, file_size reports a missing file through the status and does not throw.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return TransponderListStatus::CannotOpen;
    in.open(file, std::ios::binary);
    if (!in)
        return TransponderListStatus::CannotOpen;
    fileSize = std::int64_t(size);
    if (!ReadListHeader(in, header))
        return TransponderListStatus::NoHeader;
    if (header.systemType != std::int32_t(system))
        return TransponderListStatus::WrongSystem;
    return TransponderListStatus::Ok;
}

}  // namespace

int ChooseInitialGroup(DVBSystemType system, int savedIndex, int groupCount)
{
    constexpr int kFirstStartTerrestrialGroup = 1;
    if (groupCount <= 0)
        return -1;
    if (savedIndex < 0)
        savedIndex = system == DVB_Terrestrial ? kFirstStartTerrestrialGroup : 0;
    // The default is bounded too: a terrestrial list with a single group turns index 1 into 0.
    return std::min(savedIndex, groupCount - 1);
}

std::string CTransponderListFile::FileName(DVBSystemType system)
{
    switch (system) {
    case DVB_Cable: return "cablist.dat";
    case DVB_Terrestrial: return "terrlist.dat";
    case DVB_Satellite: return "satlist.dat";
    }
    return {};
}

std::filesystem::path CTransponderListFile::DefaultPath(DVBSystemType system)
{
    const std::string name = FileName(system);
    if (name.empty())
        return {};
    // If ResolveIn gives no path, the plain joined one is returned, and opening it decides whether
    // the list exists.
    return platform::paths::ResolveIn(platform::paths::ExeDir(), name).value_or(platform::paths::ExeDir() / name);
}

TransponderListStatus CTransponderListFile::ListGroups(const std::filesystem::path& file, DVBSystemType system,
                                                       std::vector<TransponderGroupInfo>& groups, bool* damaged)
{
    // Cleared before anything can fail, so on an error the caller does not keep groups of an
    // earlier list.
    groups.clear();
    bool cut = false;
    std::ifstream in;
    ListHeader header;
    std::int64_t fileSize = 0;
    const TransponderListStatus status = OpenList(in, file, system, header, fileSize);
    if (status == TransponderListStatus::Ok)
        WalkGroups(in, fileSize, header.groupCount, groups, cut);
    if (damaged)
        *damaged = cut;
    return status;
}

TransponderListStatus CTransponderListFile::OpenGroup(const std::filesystem::path& file, DVBSystemType system,
                                                      std::int64_t position)
{
    Close();
    std::vector<TransponderGroupInfo> groups;
    ListHeader header;
    std::int64_t fileSize = 0;
    TransponderListStatus status = OpenList(m_File, file, system, header, fileSize);
    if (status != TransponderListStatus::Ok) {
        Close();
        return status;
    }
    // Damage is not an error here: a group that was cut can still be opened for the rows the file
    // holds.
    bool damaged = false;
    WalkGroups(m_File, fileSize, header.groupCount, groups, damaged);
    // Only an exact group start found by this new walk is accepted, so a stale position, or one
    // inside a group, ends in NoSuchGroup.
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [position](const TransponderGroupInfo& g) { return g.position == position; });
    if (group == groups.end()) {
        Close();
        return TransponderListStatus::NoSuchGroup;
    }
    // The walk may have ended on a failed read in a later group; without the clear, the seek to
    // this group's rows would fail.
    m_File.clear();
    m_File.seekg(group->position + std::int64_t(kTransponderGroupHeaderBytes));
    m_strGroupName = group->name;
    m_nRowCount = group->rowCount;
    m_nRowsRead = 0;
    return TransponderListStatus::Ok;
}

bool CTransponderListFile::ReadRow(TuningParams& row)
{
    if (!m_File.is_open() || m_nRowsRead >= m_nRowCount)
        return false;
    std::array<unsigned char, kTransponderRowBytes> bytes{};
    // On failure neither the row nor the counter changes.
    if (!ReadExactly(m_File, bytes.data(), bytes.size()))
        return false;
    std::array<std::int32_t, kWordsPerRow> words{};
    for (int i = 0; i < kWordsPerRow; ++i)
        words[std::size_t(i)] = LittleEndianWord(bytes.data() + i * sizeof(std::int32_t));
    row.frequencyKHz = words[0];
    row.symbolRate = words[1];
    row.fecRate = words[2];
    row.modulation = words[3];
    row.frequencyMultiplier = words[4];
    row.polarisationOrMode = words[5];
    row.inversionOrGuard = words[6];
    row.positionOrBandwidth = words[7];
    row.lofHighKHz = words[8];
    row.lofLowKHz = words[9];
    row.lofSwitchKHz = words[10];
    ++m_nRowsRead;
    return true;
}

void CTransponderListFile::Close()
{
    if (m_File.is_open())
        m_File.close();
    // Resets error bits left by a failed open or read, so the object can be used for another list.
    m_File.clear();
    m_strGroupName.clear();
    m_nRowCount = 0;
    m_nRowsRead = 0;
}
