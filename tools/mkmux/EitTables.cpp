/*
 * Turns the events of one service into EIT sections, for present/following and for the schedule.
 * Both builders encode single events first and then wrap the finished bytes in sections, so
 * section sizes are known before anything is emitted. The schedule works in two passes: the first
 * sorts events into three-hour segments and splits those into sections, the second numbers and
 * writes them. The passes cannot be merged, because each section header names the last section of
 * its table and the last table of the schedule. Nothing is kept between calls.
 */
#include "tools/mkmux/EitTables.h"

#include "tools/mkmux/EpgGenerator.h"
#include "tools/mkmux/SiEncoding.h"

#include <algorithm>
#include <map>

namespace muxgen {

namespace {

constexpr std::uint8_t kVersion = 0;
constexpr unsigned kRunningUndefined = 0;
constexpr unsigned kNotRunning = 1;
constexpr unsigned kRunning = 4;
// A descriptor's length field is a single byte, so longer bodies have to be split.
constexpr std::size_t kMaxDescriptorBody = 255;
constexpr std::size_t kExtendedFixedBytes = 6;  // numbers, language, items length, text length
// Eight bytes of long section header plus the six that EitSection writes ahead of the events.
constexpr std::size_t kEitHeaderBytes = 14;     // table header up to last_table_id
// Number and last number of an extended descriptor share one byte, four bits each.
constexpr std::size_t kMaxExtendedDescriptors = 16;

void Descriptor(ByteWriter& w, std::uint8_t tag, const std::vector<std::uint8_t>& body)
{
    w.U8(tag);
    w.U8(static_cast<unsigned>(body.size()));
    w.Bytes(body);
}

// The descriptors go into their own buffer first, since their total length precedes them in the
// event. Text that cannot be encoded is left empty instead of failing the event.
std::vector<std::uint8_t> EncodeEvent(const Event& e, unsigned runningStatus, bool scrambled)
{
    ByteWriter desc;
    {
        ByteWriter b;
        b.Text(e.language);
        const auto name = EncodeDvbText(e.name).value_or(std::vector<std::uint8_t>{});
        const auto text = e.text.empty() ? std::vector<std::uint8_t>{} : EncodeDvbText(e.text).value_or(std::vector<std::uint8_t>{});
        b.U8(static_cast<unsigned>(name.size()));
        b.Bytes(name);
        b.U8(static_cast<unsigned>(text.size()));
        b.Bytes(text);
        Descriptor(desc, kShortEventDescriptor, b.Take());
    }
    if (!e.extendedText.empty()) {
        // Latin-1 has one byte per character, so the text can be cut at any offset. If the
        // conversion fails the string is empty, count becomes 0 and no extended descriptor is
        // written.
        const std::string latin1 = Utf8ToLatin1(e.extendedText).value_or(std::string{});
        const bool prefixed = std::any_of(latin1.begin(), latin1.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
        const std::size_t prefixBytes = prefixed ? kLatin1Prefix.size() : 0;
        // Each piece repeats the character table prefix, which therefore reduces the room in all
        // of them. Without a prefix a piece holds 255 - 6 = 249 bytes, so 500 characters give (500
        // + 248) / 249 = 3 pieces of 249, 249 and 2. Text beyond sixteen pieces is dropped.
        const std::size_t chunk = kMaxDescriptorBody - kExtendedFixedBytes - prefixBytes;
        const std::size_t count = std::min(kMaxExtendedDescriptors, (latin1.size() + chunk - 1) / chunk);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string piece = latin1.substr(i * chunk, chunk);
            ByteWriter b;
            // Three pieces are numbered 0x02, 0x12 and 0x22: own number high, last number low.
            b.U8(static_cast<unsigned>((i << 4) | (count - 1)));
            b.Text(e.language);
            b.U8(0);  // no items
            b.U8(static_cast<unsigned>(prefixBytes + piece.size()));
            if (prefixed)
                b.Bytes(kLatin1Prefix);
            b.Text(piece);
            Descriptor(desc, kExtendedEventDescriptor, b.Take());
        }
    }
    if (e.content != 0)
        Descriptor(desc, kContentDescriptor, {e.content, 0x00});

    ByteWriter w;
    w.U16(e.eventId);
    w.U40(EncodeMjdUtc(e.startUtc));
    w.U24(EncodeBcdDuration(e.durationSeconds));
    const auto& body = desc.Data();
    // Three bits of running status, one scrambling bit and twelve bits of length: a running,
    // scrambled event with 60 descriptor bytes gives 0x903C. The descriptors must total less than
    // 4096 bytes to stay clear of the flags.
    w.U16((runningStatus << 13) | ((scrambled ? 1u : 0u) << 12) | static_cast<unsigned>(body.size()));
    w.Bytes(body);
    return w.Take();
}

// Does not check the size; callers pass only as many encoded events as fit one section.
Section EitSection(const MuxDescription& d, const Service& s, std::uint8_t tableId, std::uint8_t sectionNumber,
                   std::uint8_t lastSectionNumber, std::uint8_t segmentLast, std::uint8_t lastTableId,
                   const std::vector<std::vector<std::uint8_t>>& events)
{
    LongSection sec(tableId, s.serviceId, kVersion, sectionNumber, lastSectionNumber);
    auto& w = sec.Body();
    w.U16(d.transportStreamId);
    w.U16(d.originalNetworkId);
    w.U8(segmentLast);
    w.U8(lastTableId);
    for (const auto& e : events)
        w.Bytes(e);
    return sec.Finish();
}

}  // namespace

std::int64_t ScheduleOriginUtc(const MuxDescription& d)
{
    // A missing base time counts as 0 here and in BuildEitSchedule, so that both ends of the
    // window refer to the same day.
    return StartOfDayUtc(d.baseTimeUtc.value_or(0)) - std::int64_t{d.epgDaysBefore} * kSecondsPerDay;
}

std::vector<Section> BuildEitPresentFollowing(const MuxDescription& d, const Service& s, std::int64_t utc)
{
    const Event* present = nullptr;
    const Event* following = nullptr;
    for (const Event& e : s.events) {
        // The end is exclusive, so at a programme change only the newcomer is present. The search
        // for the following event compares start times and does not need the events sorted.
        if (e.startUtc <= utc && utc < e.startUtc + e.durationSeconds)
            present = &e;
        else if (e.startUtc > utc && (!following || e.startUtc < following->startUtc))
            following = &e;
    }
    std::vector<std::vector<std::uint8_t>> first, second;
    if (present)
        first.push_back(EncodeEvent(*present, kRunning, s.scrambled));
    if (following)
        second.push_back(EncodeEvent(*following, kNotRunning, s.scrambled));
    // Both sections are returned even when the guide has a gap; the one without an event is then
    // empty.
    return {EitSection(d, s, kEitPfActualTableId, 0, 1, 1, kEitPfActualTableId, first),
            EitSection(d, s, kEitPfActualTableId, 1, 1, 1, kEitPfActualTableId, second)};
}

// A service without events also gives an empty vector but leaves `error` untouched, which is how a
// caller tells it from a failure.
std::vector<Section> BuildEitSchedule(const MuxDescription& d, const Service& s, std::string& error)
{
    if (s.events.empty())
        return {};
    const std::int64_t origin = ScheduleOriginUtc(d);
    // The extra day is the base day itself: 0 days before and 6 after make a window of seven days.
    const std::int64_t windowEnd = StartOfDayUtc(d.baseTimeUtc.value_or(0)) + std::int64_t{d.epgDaysAfter + 1} * kSecondsPerDay;
    constexpr int kMaxSegments = kSegmentsPerTable * kMaxScheduleTables;

    // Events grouped by segment, each segment split into sections that fit 4096 bytes.
    std::map<int, std::vector<std::vector<std::vector<std::uint8_t>>>> segments;
    // Rounds the window up to whole segments: seven days are 604800 / 10800 = 56 segments, so the
    // last is 55.
    int lastSegment = static_cast<int>(std::max<std::int64_t>(0, (windowEnd - origin + kSegmentSeconds - 1) / kSegmentSeconds - 1));
    for (const Event& e : s.events) {
        if (e.startUtc + e.durationSeconds <= origin)
            continue;  // over before the schedule starts
        // An event already running at the origin goes into segment 0. One starting at 10:30 on the
        // first day has 37800 / 10800 = 3.
        const int segment = static_cast<int>(std::max<std::int64_t>(0, e.startUtc - origin) / kSegmentSeconds);
        if (segment >= kMaxSegments)
            continue;
        lastSegment = std::max(lastSegment, segment);
        auto bytes = EncodeEvent(e, kRunningUndefined, s.scrambled);
        auto& sections = segments[segment];
        // Only the newest section of the segment is considered for filling, which keeps events in
        // their list order.
        std::size_t used = kEitHeaderBytes + kCrcBytes;
        if (!sections.empty())
            for (const auto& ev : sections.back())
                used += ev.size();
        if (sections.empty() || used + bytes.size() > kMaxEitSectionBytes)
            sections.emplace_back();
        sections.back().push_back(std::move(bytes));
        // Section numbers advance by eight per segment, so a ninth section would take a number
        // belonging to the next segment.
        if (sections.size() > static_cast<std::size_t>(kSectionsPerSegment)) {
            error = s.name + ": too many events between " + FormatUtc(origin + std::int64_t{segment} * kSegmentSeconds) +
                    " and the next three hours for the schedule";
            return {};
        }
    }
    // The window alone can exceed the 512 segments (64 days) that sixteen tables can number.
    lastSegment = std::min(lastSegment, kMaxSegments - 1);

    const int lastTable = lastSegment / kSegmentsPerTable;
    const auto lastTableId = static_cast<std::uint8_t>(kEitScheduleActualTableId + lastTable);
    // A segment without events still counts as one section, the empty one written below.
    auto sectionCount = [&](int segment) {
        auto it = segments.find(segment);
        return it == segments.end() ? 1 : static_cast<int>(it->second.size());
    };
    std::vector<Section> out;
    for (int table = 0; table <= lastTable; ++table) {
        const int firstSeg = table * kSegmentsPerTable;
        const int lastSegInTable = std::min(lastSegment, firstSeg + kSegmentsPerTable - 1);
        // With last segment 55, table 1 holds segments 32 to 55, and a single section in 55 makes
        // this 23 * 8 + 1 - 1 = 184.
        const int lastSectionNumber = (lastSegInTable - firstSeg) * kSectionsPerSegment + sectionCount(lastSegInTable) - 1;
        const auto tableId = static_cast<std::uint8_t>(kEitScheduleActualTableId + table);
        for (int seg = firstSeg; seg <= lastSegInTable; ++seg) {
            // Numbers left over in a segment are skipped: the second segment of a table starts at
            // 8, and with two sections it uses 8 and 9 and reports 9 as its segment's last.
            const int base = (seg - firstSeg) * kSectionsPerSegment;
            const int count = sectionCount(seg);
            for (int k = 0; k < count; ++k) {
                static const std::vector<std::vector<std::uint8_t>> kNoEvents;
                auto it = segments.find(seg);
                const auto& events = it == segments.end() ? kNoEvents : it->second[static_cast<std::size_t>(k)];
                out.push_back(EitSection(d, s, tableId, static_cast<std::uint8_t>(base + k),
                                         static_cast<std::uint8_t>(lastSectionNumber),
                                         static_cast<std::uint8_t>(base + count - 1), lastTableId, events));
            }
        }
    }
    return out;
}

}  // namespace muxgen
