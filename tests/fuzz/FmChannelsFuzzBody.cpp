/*
 * Writes the input as an FM channel list, reads it and compares the result with counts worked out
 * here from the header and the file size. A damaged file may still give records, so the record
 * checks apply to it as well. The records are then saved and read again and must come back
 * unchanged. Only a file that was sound to begin with must also be saved byte for byte as it was.
 */
#include "common/FMChannel.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>

namespace pravix::fuzz {

namespace {

constexpr std::size_t kHeaderBytes = sizeof(FMChannelsFileHeader);
constexpr std::size_t kRecordBytes = sizeof(FMChannelRecord);

// A header as the program writes it: zeros, version 100, the count and the file size.
bool IsCanonicalHeader(std::span<const std::uint8_t> file, std::size_t records)
{
    // Fields not set here keep their defaults, so this relies on a default header being what the
    // writer starts from.
    FMChannelsFileHeader written;
    written.count = static_cast<std::int32_t>(records);
    written.fileSize = static_cast<std::int32_t>(kHeaderBytes + records * kRecordBytes);
    // The size test guards the comparison, which reads a full header.
    return file.size() >= kHeaderBytes && std::memcmp(file.data(), &written, kHeaderBytes) == 0;
}

}  // namespace

bool FuzzFmChannels(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    const auto path = ScratchDir() / kFmChannelsFileName;
    if (!WriteScratchFile(path, file))
        return Broken("cannot write the scratch file");

    const FmChannelsReadResult read = ReadFmChannelsFile(path);
    if (!read.opened)
        return Broken("a file that exists was not opened");
    // Such a file has no count to trust, so it must be called damaged and give no records.
    // Returning here also keeps the header copy below within the input.
    if (size < kHeaderBytes) {
        if (!read.damaged)
            return Broken("a file shorter than its header not called damaged");
        return read.records.empty() || Broken("records were read from a file shorter than its header");
    }
    FMChannelsFileHeader header;
    std::memcpy(&header, data, kHeaderBytes);
    // A writer gives exactly the counted records after the header: anything else is damage that
    // a list saved over the file would lose.
    const bool whole = header.count >= 0 && size == kHeaderBytes + std::size_t(header.count) * kRecordBytes;
    // The two flags must be opposites, so equal values mean either missed damage or a false alarm.
    if (read.damaged == whole)
        return Broken("damage not told, or told of a whole file");
    if (read.declaredCount != header.count)
        return Broken("the count is not the one at offset 40");
    const std::size_t available = (size - kHeaderBytes) / kRecordBytes;
    // A negative count asks for no records, and converting it directly would make a huge size.
    const std::size_t wanted = header.count > 0 ? static_cast<std::size_t>(header.count) : 0;
    // The smaller number wins: a count of 5 with room for 3 gives 3 records, and a count of 2 with
    // room for 3 gives 2.
    if (read.records.size() != std::min(wanted, available))
        return Broken("not the whole records the count allows");

    bool everyNameTerminated = true;
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        const FMChannelRecord& record = read.records[i];
        const std::uint8_t* original = data + kHeaderBytes + i * kRecordBytes;
        // The last byte of the name must be zero whatever the file held there, so the byte
        // comparison below leaves it out.
        if (record.name[kFmNameBytes - 1] != '\0')
            return Broken("a name without its terminator");
        // Compared in two pieces around the last name byte: the name before it, then everything
        // from the frequency on.
        if (std::memcmp(record.name, original, kFmNameBytes - 1) != 0 ||
            std::memcmp(&record.frequencyHz, original + kFmNameBytes, kRecordBytes - kFmNameBytes) != 0)
            return Broken("a record's bytes were changed");
        // Remembers whether the file itself had the terminators. A name that needed one added
        // cannot be saved back as the same bytes.
        everyNameTerminated = everyNameTerminated && original[kFmNameBytes - 1] == '\0';
        const std::string name = record.Name();
        // A Windows-1252 character takes at most 3 bytes in UTF-8, as the euro sign does: 80
        // becomes E2 82 AC.
        if (!IsUtf8(name) || name.size() > 3 * (kFmNameBytes - 1))
            return Broken("a name that is not UTF-8 of its field");
        const std::string raw(record.name, ::strnlen(record.name, kFmNameBytes));
        if (platform::text::Utf8ToCp1252(name) != raw)
            return Broken("a name does not go back to its bytes");
    }

    // Saved again, the list reads back the same; a sound file is written byte for byte.
    const auto again = ScratchDir() / "again.lst";
    // An empty list is written too, so a header without records has to survive the trip.
    if (!WriteFmChannelsFile(again, read.records))
        return Broken("a list that was read cannot be written");
    const FmChannelsReadResult reread = ReadFmChannelsFile(again);
    if (reread.records.size() != read.records.size())
        return Broken("a written list does not read back");
    for (std::size_t i = 0; i < read.records.size(); ++i)
        if (std::memcmp(&read.records[i], &reread.records[i], kRecordBytes) != 0)
            return Broken("a record changed on its way through the file");
    const auto written = FmChannelsFileBytes(read.records);
    // Sound means that all terminators were present, the count matches the room, no bytes are left
    // over and the header is exactly what the writer makes. If any of these fails, saving may
    // rightly give other bytes, so the comparison is skipped.
    const bool sound = everyNameTerminated && wanted == available && size == kHeaderBytes + available * kRecordBytes &&
                       IsCanonicalHeader(file, available);
    if (sound && (written.size() != size || std::memcmp(written.data(), data, size) != 0))
        return Broken("a sound file was not saved as it was loaded");
    return true;
}

}  // namespace pravix::fuzz
