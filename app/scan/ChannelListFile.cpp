/*
 * Turns the bytes of a channel-list file into records and back, and merges imported records into a
 * working list. Reading loads the whole file and hands it to the parser, which accepts the header
 * before it touches a record. Writing builds the complete image in memory and passes it on in one
 * piece. The functions keep no state between calls.
 */
#include "app/scan/ChannelListFile.h"

#include "platform/core/Files.h"

#include <cstring>

namespace {

constexpr std::size_t kHeaderBytes = sizeof(ChannelListHeader);
constexpr std::size_t kRecordBytes = sizeof(DVBChannelRecord);

// The header's system is a raw 32-bit number, so it is tested here before ParseChannelList casts
// it to the enum.
bool IsKnownSystem(std::int32_t system)
{
    return system == DVB_Cable || system == DVB_Terrestrial || system == DVB_Satellite;
}

}  // namespace

ChannelListReadResult ReadChannelListFile(const std::filesystem::path& file, DVBSystemType expectedSystem)
{
    const auto bytes = platform::files::ReadAll(file);
    // A default result already carries the status CannotOpen.
    if (!bytes)
        return ChannelListReadResult{};
    return ParseChannelList(*bytes, expectedSystem);
}

ChannelListReadResult ParseChannelList(std::span<const std::uint8_t> bytes, DVBSystemType expectedSystem)
{
    ChannelListReadResult result;
    if (bytes.size() < kHeaderBytes) {
        result.status = ChannelListStatus::NoHeader;
        return result;
    }
    ChannelListHeader header;
    std::memcpy(&header, bytes.data(), kHeaderBytes);
    result.version = header.version;
    // An unknown number is reported as the expected system, but the comparison below uses the raw
    // header value, so such a file still ends as WrongSystem.
    result.systemType = IsKnownSystem(header.systemType) ? static_cast<DVBSystemType>(header.systemType) : expectedSystem;
    if (header.version != kChannelListVersion) {
        result.status = ChannelListStatus::WrongVersion;
        return result;
    }
    if (header.systemType != expectedSystem) {
        result.status = ChannelListStatus::WrongSystem;
        return result;
    }
    // Cannot wrap below zero, because shorter input has returned above. With a 48-byte header and
    // 1116-byte records, 2300 bytes leave a body of 2252: two records and a dropped tail of 20.
    const std::size_t body = bytes.size() - kHeaderBytes;
    const std::size_t count = body / kRecordBytes;
    result.droppedTailBytes = body % kRecordBytes;
    result.records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        DVBChannelRecord record;
        // Copied rather than cast, since a record's place in the byte buffer need not be aligned
        // for its type.
        std::memcpy(&record, bytes.data() + kHeaderBytes + i * kRecordBytes, kRecordBytes);
        result.records.push_back(record);
    }
    result.status = ChannelListStatus::Ok;
    return result;
}

std::vector<std::uint8_t> ChannelListFileBytes(DVBSystemType system, std::span<const DVBChannelRecord> records)
{
    ChannelListHeader header;
    header.systemType = system;
    header.version = kChannelListVersion;
    header.count = static_cast<std::int32_t>(records.size());
    header.recordSize = static_cast<std::int32_t>(kRecordBytes);

    std::vector<std::uint8_t> bytes(kHeaderBytes + records.size() * kRecordBytes);
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(bytes.data() + kHeaderBytes + i * kRecordBytes, &records[i], kRecordBytes);
    return bytes;
}

bool WriteChannelListFile(const std::filesystem::path& file, DVBSystemType system,
                          std::span<const DVBChannelRecord> records, std::string* error)
{
    const auto bytes = ChannelListFileBytes(system, records);
    return platform::files::WriteAtomically(file, std::span<const std::uint8_t>(bytes), error);
}

bool IsSameImportedService(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return a.frequencyKHz == b.frequencyKHz && a.transportStreamId == b.transportStreamId &&
           a.serviceId == b.serviceId && a.videoPid == b.videoPid && a.dataPid == b.dataPid;
}

// Merging B2, C1, C2 into A, B1 gives A, B2, C2 and returns 1, where equal letters mean the same
// service. `incoming` must not view `working` itself, since push_back may move its storage.
std::size_t MergeImportedChannels(std::vector<DVBChannelRecord>& working, std::span<const DVBChannelRecord> incoming)
{
    std::size_t appended = 0;
    for (const auto& record : incoming) {
        bool replaced = false;
        for (auto& existing : working) {
            if (IsSameImportedService(existing, record)) {
                existing = record;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            working.push_back(record);
            ++appended;
        }
    }
    return appended;
}
