// The transponder lists of the automatic scan: satlist.dat, terrlist.dat and cablist.dat in
// the folder of the executable, read-only, each a list of named groups (a satellite, a
// country or region) of TuningParams rows. Little-endian:
//
//   header, 48 bytes:   0  32 bytes reserved
//                      32  int32 systemType (DVBSystemType: 0 cable, 1 terrestrial, 2 satellite)
//                      36  4 bytes reserved
//                      40  int32 groupCount
//                      44  4 bytes reserved
//   groups back to back: 0  char[256] name (Windows-1252, NUL-terminated)
//                      256  int32 rowCount
//                      260  rowCount rows of 44 bytes (TuningParams)
//
// A group's byte position in the file is its identity while the scan dialog is open. Nothing
// in a file is trusted: the group count and each row count are bounded by the bytes the file
// really holds, and a group is only read at a position the listing of the same file gives.
// Plain objects, used by one thread at a time.
#pragma once

#include "common/DvbTypes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline constexpr std::size_t kTransponderListHeaderBytes = 48;
inline constexpr std::size_t kTransponderListSystemOffset = 32;
inline constexpr std::size_t kTransponderListGroupCountOffset = 40;
inline constexpr std::size_t kTransponderGroupNameBytes = 256;
inline constexpr std::size_t kTransponderGroupHeaderBytes = kTransponderGroupNameBytes + sizeof(std::int32_t);
inline constexpr std::size_t kTransponderRowBytes = sizeof(TuningParams);
// More groups than this are not offered, whatever the file claims.
inline constexpr int kMaxTransponderGroups = 65535;

enum class TransponderListStatus {
    Ok,
    CannotOpen,    // missing or unreadable file
    NoHeader,      // shorter than the header
    WrongSystem,   // a list of another DVB system
    NoSuchGroup,   // no group starts at the position asked for
};

struct TransponderGroupInfo {
    std::string name;            // UTF-8
    std::int64_t position = 0;   // byte position of the group in the file
    std::int32_t rowCount = 0;   // rows the file really holds for the group
};

// The group the scan dialog selects when it opens: the saved index (ScanListPosT on
// terrestrial, ScanListPosS otherwise); a negative one means the second group on terrestrial
// and the first elsewhere. An index beyond the file's groups selects its last group; -1 when
// the file has none.
int ChooseInitialGroup(DVBSystemType system, int savedIndex, int groupCount);

class CTransponderListFile {
public:
    // "cablist.dat", "terrlist.dat" or "satlist.dat"; empty for an unknown system.
    static std::string FileName(DVBSystemType system);
    // The list of `system` in the folder of the executable.
    static std::filesystem::path DefaultPath(DVBSystemType system);

    // Group listing: the groups of a list of `system`, in file order. A group count or row
    // count beyond the file's bytes is cut to what the file holds (`damaged` tells).
    static TransponderListStatus ListGroups(const std::filesystem::path& file, DVBSystemType system,
                                            std::vector<TransponderGroupInfo>& groups, bool* damaged = nullptr);

    // Group reading: opens the list, checks its system again and goes to the group that starts
    // at `position`; the rows are then read one at a time.
    TransponderListStatus OpenGroup(const std::filesystem::path& file, DVBSystemType system, std::int64_t position);
    const std::string& GetGroupName() const { return m_strGroupName; }
    int GetRowCount() const { return m_nRowCount; }
    // The next row of the open group; false after the last row or when it cannot be read.
    bool ReadRow(TuningParams& row);
    void Close();

private:
    std::ifstream m_File;
    std::string m_strGroupName;
    int m_nRowCount = 0;
    int m_nRowsRead = 0;
};
