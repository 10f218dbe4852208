/*
 * Checks the channel list reader and writer against an independent reading of the same bytes. The
 * first input byte picks the expected system and the rest becomes a scratch file, whose status,
 * record count and leftover bytes must match what its header and size imply. The records that were
 * read then go through the name, audio, tuning and category calls, through a write and a second
 * read, and through an import into an empty list. The first promise that fails ends the run with a
 * text that names it.
 */
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScanTuning.h"
#include "app/ui/ChannelCategory.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include "platform/core/Text.h"

#include <cstring>

namespace pravix::fuzz {

namespace {

constexpr std::size_t kHeaderBytes = sizeof(ChannelListHeader);
constexpr std::size_t kRecordBytes = sizeof(DVBChannelRecord);
constexpr int kSystems = 3;
constexpr int kCategoryEntries = 8;

// The field holds Windows-1252 bytes up to its terminator; the name shown is their UTF-8
// form, and it goes back to the same bytes.
bool NameFits(const std::string& name, const char* field, std::size_t fieldSize)
{
    // The length is bounded by the field, so a field filled to its last byte without a terminator
    // is taken whole and not read past.
    const std::string raw(field, ::strnlen(field, fieldSize));
    // The raw bytes stop at the first zero, so a name holding a zero would contain more than the
    // field shows.
    return IsUtf8(name) && name.find('\0') == std::string::npos && platform::text::Utf8ToCp1252(name) == raw;
}

}  // namespace

bool FuzzChannelList(const std::uint8_t* data, std::size_t size)
{
    // One byte is needed for the system choice. Without this check size - 1 would wrap around for
    // an empty input.
    if (size < 1)
        return true;
    // Maps any byte to one of the three systems, for example 7 % 3 = 1.
    const auto expected = static_cast<DVBSystemType>(data[0] % kSystems);
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const auto path = ScratchDir() / "list.lst";
    if (!WriteScratchFile(path, file))
        return Broken("cannot write the scratch file");

    const ChannelListReadResult read = ReadChannelListFile(path, expected);
    // This must come before the copy below, which reads a full header from the file bytes.
    if (file.size() < kHeaderBytes)
        return read.status == ChannelListStatus::NoHeader || Broken("a file shorter than its header was read");
    ChannelListHeader header;
    // Copied and not cast, because the input bytes carry no alignment guarantee.
    std::memcpy(&header, file.data(), kHeaderBytes);
    // Version is tested before system, so a file with both wrong must report the wrong version.
    // Swapping these two checks would change the promise.
    if (header.version != kChannelListVersion)
        return read.status == ChannelListStatus::WrongVersion || Broken("the version was not checked first");
    if (header.systemType != expected)
        return read.status == ChannelListStatus::WrongSystem || Broken("a list of another system was taken");
    if (read.status != ChannelListStatus::Ok)
        return Broken("a list with a good header was refused");
    // A body of two whole records and 5 further bytes must give 2 records and 5 dropped bytes. A
    // partial record at the end is therefore reported but does not make the list fail.
    const std::size_t body = file.size() - kHeaderBytes;
    if (read.records.size() != body / kRecordBytes || read.droppedTailBytes != body % kRecordBytes)
        return Broken("records were not the whole records of the file");

    for (const auto& record : read.records) {
        if (!NameFits(record.ProviderName(), record.providerName, sizeof record.providerName) ||
            !NameFits(record.ServiceName(), record.serviceName, sizeof record.serviceName))
            return Broken("a name that is not the UTF-8 form of its field's bytes");
        const std::int32_t audio = record.CurrentAudioPid();
        // The index comes straight from the file, so it can be negative or past the last PID. Such
        // an index must give PID 0.
        if (record.audioIndex < 0 || record.audioIndex >= kMaxAudioPids) {
            if (audio != 0)
                return Broken("an audio index out of range gave a PID");
        }
        // The results are dropped because only running the calls matters here. Each system is
        // tried, not just the expected one, so records also meet tuning code of a foreign system.
        for (int system = 0; system < kSystems; ++system)
            (void)TuningFromRecord(record, static_cast<DVBSystemType>(system), LnbFrequencies{});
        for (int entry = 0; entry < kCategoryEntries; ++entry)
            (void)RecordInEntry(record, entry, expected == DVB_Satellite);
    }

    // What was read is written again and reads back the same, byte for byte.
    const auto again = ScratchDir() / "again.lst";
    if (!WriteChannelListFile(again, expected, read.records))
        return Broken("a list that was read cannot be written");
    const ChannelListReadResult reread = ReadChannelListFile(again, expected);
    if (reread.status != ChannelListStatus::Ok || reread.records.size() != read.records.size() ||
        reread.droppedTailBytes != 0)
        return Broken("a written list does not read back");
    // The counts were compared above, so both lists can be indexed together.
    for (std::size_t i = 0; i < read.records.size(); ++i)
        if (std::memcmp(&read.records[i], &reread.records[i], kRecordBytes) != 0)
            return Broken("a record changed on its way through the file");

    std::vector<DVBChannelRecord> working;
    // The import may keep fewer channels than it was given, so the count read is only an upper
    // bound. The list starts empty, which is why the number appended must equal its final size.
    const std::size_t appended = MergeImportedChannels(working, read.records);
    if (appended != working.size() || working.size() > read.records.size())
        return Broken("an import into an empty list did not append what it kept");
    return true;
}

}  // namespace pravix::fuzz
