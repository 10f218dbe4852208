/*
 * Drives the schedule list and the program guide with arbitrary bytes and checks their results
 * against rules worked out here from the same bytes. The schedule file goes through a scratch
 * file, is compared record by record, questioned at chosen moments, then saved and loaded again.
 * The two guide bodies get their event records in different ways, one from a captured file and one
 * from sections fed to the parser, and both end in CheckGuide. Each body sets the time zone before
 * it does anything else, since the conversions between local times and UTC depend on it.
 */
#include "app/dvb/MpegCrc32.h"
#include "app/scan/EPGEvents.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/RecordingFiles.h"
#include "platform/outside/PsiParserInterfaces.h"
#include "platform/core/Text.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace pravix::fuzz {

namespace {

namespace psi = platform::outside::psi;

// The file's layout is taken to be that of the structs in memory, so these sizes also serve as
// offsets into the input.
constexpr std::size_t kHeaderBytes = sizeof(ScheduleFileHeader);
constexpr std::size_t kRecordBytes = sizeof(ScheduleRecord);
// Entries whose pairs and times are examined, at most.
constexpr int kExamined = 16;
// Bounds the records taken from one input, which keeps a large file from slowing the run.
constexpr std::size_t kGuideRecords = 64;
constexpr LONG kEventsRead = 64;
constexpr std::uint16_t kFixLength = 0x8000;
constexpr std::uint16_t kFixCrc = 0x4000;
// Together with the two flags this leaves bit 13 of the prefix unused. The longest section is 8191
// bytes.
constexpr std::uint16_t kLengthMask = 0x1FFF;
constexpr std::size_t kPrefixBytes = 2;
constexpr std::size_t kCrcBytes = 4;
constexpr std::size_t kSectionHeaderBytes = 3;
// Start times are held in 32-bit seconds; this is the last one that fits.
constexpr std::int64_t kLastRecordTime = std::numeric_limits<std::int32_t>::max();

// Local times with daylight saving, the same for every input.
void UseZone()
{
    // setenv alone may leave the C library with its old zone; tzset makes it read the variable.
    // The static does this once per process.
    static const bool set = [] {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        return true;
    }();
    (void)set;
}

// The guide's local record: plain numbers in their ranges, texts terminated inside their fields.
bool EventIsReal(const GuideEvent& e)
{
    const EPGEventRecord& r = e.record;
    const bool date = r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31;
    // Second 60 is let through, as a leap second is written that way.
    const bool time = r.hour >= 0 && r.hour < 24 && r.minute >= 0 && r.minute < 60 && r.second >= 0 && r.second < 61;
    // The separate fields and the total must agree: 1 hour, 30 minutes and 15 seconds must come
    // with 5415.
    const bool duration = r.durationHours >= 0 && r.durationHours < 100 && r.durationMinutes >= 0 && r.durationMinutes < 60 &&
                          r.durationSeconds >= 0 && r.durationSeconds < 60 &&
                          e.durationSeconds == r.durationHours * 3600 + r.durationMinutes * 60 + r.durationSeconds;
    // strnlen gives the full field size when it finds no zero byte, so a smaller result proves a
    // terminator inside the field.
    const bool texts = ::strnlen(r.name, sizeof r.name) < sizeof r.name && ::strnlen(r.shortText, sizeof r.shortText) < sizeof r.shortText &&
                       ::strnlen(r.extendedText, sizeof r.extendedText) < sizeof r.extendedText;
    return date && time && duration && texts && IsUtf8(EventName(e)) && IsUtf8(EventDescription(e));
}

// The entry made of an event: none when the start does not fit the entry's 32-bit seconds;
// otherwise its times, and the event's name with the start stamp as the file name, inside the
// field; the recording's name made of it stays a single name.
bool EntryIsTheEvents(const GuideEvent& e, const std::optional<ScheduleRecord>& made)
{
    const bool fits = e.start >= std::numeric_limits<std::int32_t>::min() && e.start <= std::numeric_limits<std::int32_t>::max();
    // A missing entry is right only when the start does not fit; when it fits, the missing entry
    // is the fault.
    if (!made)
        return fits ? Broken("no entry for an event whose start an entry holds") : true;
    if (!fits)
        return Broken("an entry whose start is not the event's");
    const ScheduleRecord& entry = *made;
    // The division drops the odd seconds: 5415 seconds must give 90 minutes.
    if (entry.startTime != e.start || entry.durationMinutes != e.durationSeconds / 60 ||
        entry.weekdayMask != 0 || entry.status != kScheduleReady)
        return Broken("an entry with other times than its event");
    const std::size_t nameBytes = ::strnlen(entry.fileName, sizeof entry.fileName);
    if (nameBytes >= sizeof entry.fileName)
        return Broken("an entry's file name without its terminator");
    const std::string name(e.record.name, ::strnlen(e.record.name, sizeof e.record.name));
    const std::string stored(entry.fileName, nameBytes);
    // Only the shorter of the two lengths is compared, because the field may have cut the name and
    // otherwise carries the stamp after it. For "News" the first four stored bytes must be "News".
    if (stored.substr(0, std::min(name.size(), stored.size())) != name.substr(0, std::min(name.size(), stored.size())))
        return Broken("an entry's file name that does not begin with the event's name");
    // Neither kind of separator may remain, nor a name that stands for the folder itself or its
    // parent.
    const std::string safe = recording::SafeRecordingBaseName(entry.FileName());
    if (safe.find('/') != std::string::npos || safe.find('\\') != std::string::npos || safe == "." || safe == "..")
        return Broken("a recording name that leaves its folder");
    return true;
}

// Common end of both guide bodies: turns the records into events, checks each one alone and
// against the one before it, makes a schedule entry from it, and last asks which event is on air.
bool CheckGuide(const std::vector<EPGEventRecord>& records, std::optional<std::int64_t> now)
{
    const std::vector<GuideEvent> events = GuideEventsFrom(records);
    // Records may be dropped on the way, but none may be added.
    if (events.size() > records.size())
        return Broken("more events than records");
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!EventIsReal(events[i]))
            return Broken("an event that is not real");
        // Equal starts are allowed; only a step back in time is wrong.
        if (i && events[i - 1].start > events[i].start)
            return Broken("events out of order");
        DVBChannelRecord channel;
        channel.SetServiceName("Service");
        if (!EntryIsTheEvents(events[i], ScheduleFromEvent(events[i], channel, 0)))
            return false;
    }
    const int onAir = OnAirEvent(events, now);
    // Minus one is accepted for an empty list only. A list with events must give a valid index,
    // even when now holds no time.
    if (events.empty() ? onAir != -1 : (onAir < 0 || onAir >= int(events.size())))
        return Broken("an event on air that is not in the list");
    return true;
}

// Sections as the section fuzz body takes them: a two-byte prefix (length in the low 13 bits;
// bit 15: the section length from the bytes, bit 14: the right CRC).
std::vector<std::vector<std::uint8_t>> Sections(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> sections;
    // Goes on while a whole prefix is left, so a single last byte is ignored. The prefix C0 10
    // asks for both repairs and 16 bytes.
    for (std::size_t at = 0; at + kPrefixBytes <= size;) {
        const auto prefix = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        at += kPrefixBytes;
        // A length past the end is cut to the bytes that remain. It may be zero, and the empty
        // section is still passed on.
        const std::size_t length = std::min<std::size_t>(prefix & kLengthMask, size - at);
        std::vector<std::uint8_t> s(data + at, data + at + length);
        at += length;
        // The length is set before the CRC because the CRC covers these bytes. A 16-byte section
        // gets the length 13, without its three header bytes; the upper four bits of s[1] are
        // kept.
        if ((prefix & kFixLength) && s.size() >= kSectionHeaderBytes) {
            const std::size_t sectionLength = std::min<std::size_t>(s.size() - kSectionHeaderBytes, 0x0FFF);
            s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | (sectionLength >> 8));
            s[2] = static_cast<std::uint8_t>(sectionLength);
        }
        // The CRC replaces the last four bytes and is taken over those before them, 12 for a
        // 16-byte section. It is stored highest byte first.
        if ((prefix & kFixCrc) && s.size() > kCrcBytes) {
            const std::uint32_t crc = CMpegCrc32::Calculate(s.data(), static_cast<int>(s.size() - kCrcBytes));
            for (std::size_t k = 0; k < kCrcBytes; ++k)
                s[s.size() - kCrcBytes + k] = static_cast<std::uint8_t>(crc >> (8 * (kCrcBytes - 1 - k)));
        }
        sections.push_back(std::move(s));
    }
    return sections;
}

// Gives the parser's interfaces a plain object on the stack. The reference counts are constants
// and Release deletes nothing, so the object's scope alone sets its lifetime.
class Parser final : public platform::outside::PsiParserInterfaces {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Public so that the body can feed sections into the same collector that the base class gets
    // from Collector().
    psi::SiCollector collector;

protected:
    psi::SiCollector& Collector() override { return collector; }
};

}  // namespace

bool FuzzScheduleFile(const std::uint8_t* data, std::size_t size)
{
    UseZone();
    const auto path = ScratchDir() / kScheduleFileName;
    if (!WriteScratchFile(path, std::span<const std::uint8_t>(data, size)))
        return Broken("cannot write the scratch file");
    CScheduleList list;
    const HRESULT loaded = list.Load(path);
    // S_FALSE passes here, since it is a success code; damage is judged further down.
    if (FAILED(loaded))
        return Broken("a file that exists was not read");

    // Whole records only, never more than the header names, each as the file holds it.
    std::size_t expected = 0;
    // An empty file counts as sound, one that ends inside the header as damaged.
    bool damaged = size != 0 && size < kHeaderBytes;
    if (size >= kHeaderBytes) {
        ScheduleFileHeader header;
        std::memcpy(&header, data, kHeaderBytes);
        const std::size_t available = (size - kHeaderBytes) / kRecordBytes;
        // A negative count becomes zero before the conversion, which would otherwise turn it into
        // a huge unsigned number.
        const std::size_t wanted = header.count > 0 ? std::size_t(header.count) : 0;
        expected = std::min(wanted, available);
        // A surplus is damage just as a shortage is. A count of 3 with two whole records gives two
        // records and damage; a count of 1 with two records gives one record and damage.
        damaged = header.count < 0 || size != kHeaderBytes + wanted * kRecordBytes;
    }
    if (std::size_t(list.GetSize()) != expected)
        return Broken("not the records the header names and the file holds");
    if ((loaded == S_FALSE) != damaged)
        return Broken("damage not reported, or reported for a sound file");
    // This has to come before the FindNext calls below, which may move weekly entries and so
    // change the records.
    for (int i = 0; i < list.GetSize(); ++i) {
        const ScheduleRecord& r = list.GetAt(i);
        if (std::memcmp(&r, data + kHeaderBytes + std::size_t(i) * kRecordBytes, kRecordBytes) != 0)
            return Broken("a record that is not the file's bytes");
        const std::string name = r.FileName();
        if (!IsUtf8(name) || platform::text::Utf8ToCp1252(name) != std::string(r.fileName, ::strnlen(r.fileName, sizeof r.fileName)))
            return Broken("a file name that is not the UTF-8 form of its field");
    }

    // The clock's and the dialogs' questions at moments around the first entries.
    const int examined = std::min(list.GetSize(), kExamined);
    for (int i = 0; i < examined; ++i) {
        // A copy, because FindNext can change the entry in the list while its original start is
        // still wanted.
        const ScheduleRecord r = list.GetAt(i);
        (void)schedule::NextWeeklyStart(r, r.startTime);
        // The pairs grow with the square of the number of entries, hence the limit on examined.
        for (int j = i; j < examined; ++j)
            if (CScheduleList::IsCompatible(r, list.GetAt(j)) != CScheduleList::IsCompatible(list.GetAt(j), r))
                return Broken("an overlap seen from one side only");
        // One moment lies a minute before the start and one a second after it, so the entry is
        // seen both ahead and already begun.
        for (const std::int64_t now : {std::int64_t(r.startTime) - 60, std::int64_t(r.startTime) + 1}) {
            // Two weeks are kept free below the limit because the start of a moved weekly entry
            // must still fit its 32-bit field.
            if (now <= 0 || now >= kLastRecordTime - schedule::kWeekSeconds * 2)
                continue;
            std::int64_t start = 0;
            std::int64_t end = 0;
            const int next = list.FindNext(now, &start, &end, true);
            if (next >= list.GetSize())
                return Broken("a next entry past the list");
            // A negative index means that no entry is due, which is a valid answer.
            if (next >= 0) {
                const ScheduleRecord& n = list.GetAt(next);
                if (start != n.startTime || end != start + schedule::DurationSeconds(n) || end <= now)
                    return Broken("a next entry with other times, or one that has ended");
                // Weekly entries are left out here: a finished one may come round again.
                if (!n.IsWeekly() && n.status == kScheduleFinish)
                    return Broken("a finished entry found again");
            }
            for (const ScheduleRecord& w : list.Records()) {
                // A weekly entry with no weekday bit set has no occurrence to move to, so it is
                // exempt from the check below.
                bool anyDay = false;
                for (int bit = kFirstWeekdayBit; bit <= kLastWeekdayBit; ++bit)
                    anyDay = anyDay || w.HasWeekday(bit);
                if (w.IsWeekly() && anyDay && w.startTime + schedule::DurationSeconds(w) <= now)
                    return Broken("a weekly entry left on an occurrence that has ended");
            }
        }
    }

    // What was read is written again and reads back the same.
    const auto again = ScratchDir() / "again.dat";
    // The list may differ from the input by now, so the reread records are compared with those in
    // memory and not with data.
    if (FAILED(list.Save(again)))
        return Broken("a list that was read cannot be written");
    CScheduleList reread;
    // S_OK is required rather than any success, since S_FALSE would mean that the file just
    // written is reported as damaged.
    if (reread.Load(again) != S_OK || reread.GetSize() != list.GetSize())
        return Broken("a written list does not read back whole");
    for (int i = 0; i < list.GetSize(); ++i)
        if (std::memcmp(&reread.GetAt(i), &list.GetAt(i), kRecordBytes) != 0)
            return Broken("a record changed on its way through the file");
    return true;
}

bool FuzzProgramSchedule(const std::uint8_t* data, std::size_t size)
{
    UseZone();
    const std::span<const std::uint8_t> bytes(data, size);
    const std::vector<EPGEventRecord> records = ParseProgramSchedule(bytes, kGuideRecords);
    // An incomplete record at the end is not counted, and records past the limit of 64 are left
    // unread.
    if (records.size() != std::min(size / sizeof(EPGEventRecord), kGuideRecords))
        return Broken("not the whole records of the file");
    // The first record's own start serves as the present, so the result depends on the input and
    // not on the clock. It stays empty when there is no record or its date is not real.
    std::optional<std::int64_t> now;
    if (!records.empty())
        now = UtcStartOf(records[0].year, records[0].month, records[0].day, records[0].hour, records[0].minute,
                         records[0].second);
    return CheckGuide(records, now);
}

bool FuzzEitToSchedule(const std::uint8_t* data, std::size_t size)
{
    UseZone();
    Parser parser;
    // All sections go in before the first question, so the counts below do not change during the
    // loops.
    for (const auto& s : Sections(data, size))
        parser.collector.Feed(s);
    IEpgEventInfo& guide = parser;
    LONG services = 0;
    guide.GetEpgServiceCount(&services);
    auto record = std::make_unique<EPGEventRecord>();
    std::vector<EPGEventRecord> records;
    // Services, tables and events are numbered from 1, so the loops include their upper bound.
    for (LONG i = 1; i <= services; ++i) {
        LONG sid = 0;
        guide.GetEpgServiceId(i, &sid);
        LONG tables = 0;
        guide.GetTableCount(&tables, sid);
        for (LONG t = 1; t <= tables; ++t) {
            LONG events = 0;
            guide.GetEventCount(&events, t, sid);
            for (LONG e = 1; e <= std::min(events, kEventsRead); ++e) {
                // Filling with 0x7F removes the previous event's data. A text left without a
                // terminator then runs through its whole field, and a number that was not set
                // falls out of its range.
                std::memset(record.get(), 0x7F, sizeof *record);
                if (guide.GetEvent(record.get(), e, t, sid) < 0)
                    continue;
                // The parser lists only events with a start; a date it gives is a real one.
                if (!UtcStartOf(record->year, record->month, record->day, record->hour, record->minute, record->second))
                    return Broken("an event the parser listed has no real start");
                records.push_back(*record);
            }
        }
    }
    platform::outside::StreamTimeRecord time{};
    std::optional<std::int64_t> now;
    // Without a stream time now stays empty, and CheckGuide still runs on the records.
    if (guide.GetStreamTime(&time) >= 0)
        now = UtcStartOf(time.year, time.month, time.day, time.hour, time.minute, time.second);
    return CheckGuide(records, now);
}

}  // namespace pravix::fuzz
