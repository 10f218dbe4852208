// Channel-list files (`.lst`): a 48-byte ChannelListHeader followed by DVBChannelRecords back
// to back up to the end of the file.
//
// Readers check the header (version 18 first, then the DVB system of the list) and read whole
// records until the end; they never consult the header's count or record size. A trailing
// piece shorter than a record is not a record and is dropped. Writers replace the file
// atomically (a temporary file in the same folder, then a rename), so a failed write leaves
// the previous list intact.
//
// Records are read and written as they are, names in Windows-1252 included, so a list read
// and written again keeps every byte of its records. Plain functions, callable from any
// thread.
#pragma once

#include "common/ChannelRecord.h"
#include "common/DvbTypes.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

enum class ChannelListStatus {
    Ok,
    CannotOpen,     // missing or unreadable file
    NoHeader,       // shorter than the header
    WrongVersion,   // the header's version is not 18
    WrongSystem,    // a list of another DVB system
};

struct ChannelListReadResult {
    ChannelListStatus status = ChannelListStatus::CannotOpen;
    DVBSystemType systemType = DVB_Terrestrial;  // as the header says (when there is one)
    std::int32_t version = 0;
    std::vector<DVBChannelRecord> records;       // empty unless status is Ok
    std::size_t droppedTailBytes = 0;            // a trailing piece shorter than a record
};

// Reads a list of `expectedSystem`.
ChannelListReadResult ReadChannelListFile(const std::filesystem::path& file, DVBSystemType expectedSystem);
// The same for a file's bytes (status never CannotOpen).
ChannelListReadResult ParseChannelList(std::span<const std::uint8_t> bytes, DVBSystemType expectedSystem);

// The bytes of a list file: header {32 zero bytes, system, 18, count, 1116}, then the records.
std::vector<std::uint8_t> ChannelListFileBytes(DVBSystemType system, std::span<const DVBChannelRecord> records);

// Writes the list atomically; false (and `error`) when it could not be written, in which case
// the previous file is untouched.
bool WriteChannelListFile(const std::filesystem::path& file, DVBSystemType system,
                          std::span<const DVBChannelRecord> records, std::string* error = nullptr);

// Whether two records describe the same service for an import: equal frequency, transport
// stream id, service id, video PID and data PID.
bool IsSameImportedService(const DVBChannelRecord& a, const DVBChannelRecord& b);

// Import merge: each incoming record replaces, in place, the first working record of the same
// service, or is appended; records appended earlier from the same import take part in the
// matching. Returns the number of records appended.
std::size_t MergeImportedChannels(std::vector<DVBChannelRecord>& working, std::span<const DVBChannelRecord> incoming);
