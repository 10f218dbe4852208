// The transponder list files the scan dialog reads: terrlist.dat, satlist.dat and
// cablist.dat, each a list of named groups (a region, a satellite, a cable network) of
// transponder rows. Little-endian:
//
//   header, 48 bytes:   0  32 bytes reserved (zero)
//                      32  int32 systemType (0 cable, 1 terrestrial, 2 satellite)
//                      36  4 bytes reserved (zero)
//                      40  int32 groupCount
//                      44  4 bytes reserved (zero)
//   groupCount groups:  0  char[256] name, Windows-1252, NUL-terminated, zero-filled
//                     256  int32 rowCount
//                     260  rowCount rows of 44 bytes (TuningParams, common/DvbTypes.h)
//
// The generator writes the files once at build time; the program only reads them.
#pragma once

#include "common/DvbTypes.h"
#include "tools/mkdvblists/Diagnostics.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvblists {

inline constexpr std::size_t kListHeaderBytes = 48;
inline constexpr std::size_t kListSystemTypeOffset = 32;
inline constexpr std::size_t kListGroupCountOffset = 40;
inline constexpr std::size_t kGroupNameBytes = 256;
inline constexpr std::size_t kGroupHeaderBytes = kGroupNameBytes + sizeof(std::int32_t);
inline constexpr std::size_t kRowBytes = sizeof(TuningParams);
static_assert(kRowBytes == 44);

inline constexpr std::string_view kDemoGroupName = "Demo";

struct TransponderGroup {
    std::string name;    // UTF-8; written as Windows-1252, cut to 255 bytes
    std::string source;  // the scan table it came from, for messages
    std::vector<TuningParams> rows;
};

// Bounds of what the generator reads and writes.
struct ListLimits {
    std::size_t maxGroups = 65535;        // per file, the demo group included
    std::size_t maxRowsPerGroup = 65535;
    std::uintmax_t maxTableBytes = 4u << 20;  // a scan table larger than this is not read
};

// "terrlist.dat", "satlist.dat" or "cablist.dat".
std::string_view ListFileName(DVBSystemType system);
// The scan-table folder of a system below the tables' root: "dvb-t", "dvb-s" or "dvb-c".
std::string_view ScanFolderName(DVBSystemType system);

// The group of one scan table: its rows in table order, exact repeats dropped, at most
// `limits.maxRowsPerGroup`. Nullopt when the table gives no row.
std::optional<TransponderGroup> GroupFromScanTable(std::string_view text, const std::string& fileName,
                                                   DVBSystemType system, Diagnostics& diag, const ListLimits& limits = {});

// One group per scan table of `folder`, in file-name order; files starting with '.' are
// not tables. At most `limits.maxGroups - 1` groups, keeping a place for the demo group.
std::vector<TransponderGroup> ReadScanFolder(const std::filesystem::path& folder, DVBSystemType system,
                                             Diagnostics& diag, const ListLimits& limits = {});

// The group the scan dialog selects the first time it opens: the second on terrestrial,
// the first on satellite and cable.
std::size_t FirstStartGroupIndex(DVBSystemType system);

// Sorts the table groups by name (names made unique with " (2)", " (3)"...) and puts the
// demo group at FirstStartGroupIndex, so a first scan on the demo board finds its
// transponders without the user choosing a region. With no table groups the demo group
// is the only one.
std::vector<TransponderGroup> ArrangeGroups(std::vector<TransponderGroup> tableGroups, TransponderGroup demo,
                                            DVBSystemType system);

// The bytes of a list file. Nullopt, with `error` set, when the groups pass the limits.
std::optional<std::vector<std::uint8_t>> SerializeTransponderList(DVBSystemType system,
                                                                  const std::vector<TransponderGroup>& groups,
                                                                  std::string* error = nullptr,
                                                                  const ListLimits& limits = {});

}  // namespace dvblists
