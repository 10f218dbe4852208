// The transport-stream routing engine: PES, sections and packets per output, damage
// marking, resynchronisation and the routing table.
#include "platform/dshow/filters/Crc32Mpeg2.h"
#include "platform/dshow/filters/TsDemuxer.h"
#include "tests/platform/dshow/filters/TsTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace pravix::testing::ts;
using platform::dshow::demux::Content;
using platform::dshow::demux::DemuxStats;
using platform::dshow::demux::TsDemuxer;
namespace demux = platform::dshow::demux;

constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kAudioPid = 0x101;
// In DVB, PID 0x12 carries event information tables, which fits the table id 0x4E used for most
// sections here.
constexpr std::uint16_t kPsiPid = 0x12;
constexpr std::uint8_t kVideoStreamId = 0xE0;
constexpr std::uint8_t kAudioStreamId = 0xC0;
constexpr std::uint8_t kTableEit = 0x4E;

// Running the CRC over a section together with its own trailing CRC leaves zero, so a reader needs
// no separate comparison. The section has 3 + 5 + 40 + 4 = 52 bytes. Steps of 7 hit bytes 0 to 49,
// so the header, the body and the CRC field itself are each damaged once or more. A CRC catches
// any single flipped bit.
TEST(Crc32Mpeg2, SectionWithItsCrcChecksToZeroAndAnyFlippedBitDoesNot)
{
    const Bytes section = MakeSection(0x02, 1, 3, Pattern(40));
    EXPECT_EQ(demux::Crc32Mpeg2(std::span<const std::uint8_t>(section)), 0u);
    for (std::size_t i = 0; i < section.size(); i += 7) {
        Bytes damaged = section;
        damaged[i] ^= 0x10;
        EXPECT_NE(demux::Crc32Mpeg2(std::span<const std::uint8_t>(damaged)), 0u) << "byte " << i;
    }
}

TEST(TsDemuxer, PesIsReassembledWithTimestampsAndSyncPoint)
{
    const Bytes es = Pattern(1000, 3);
    TsWriter w;
    // The last argument, false, leaves the PES open-ended, so only a following start or the end of
    // the stream can finish it. The random access mark on its first packet is what should turn
    // into the sync point flag.
    w.Pes(kVideoPid, MakePes(kVideoStreamId, es, 900000, 896400, false), {.randomAccess = true});
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(10), 903600, std::nullopt, false));

    RecordingSink sink;
    TsDemuxer d(sink);
    ASSERT_TRUE(d.Map(kVideoPid, 0, Content::ElementaryStream));
    d.Push(w.bytes());
    // The open-ended PES ends where the next one starts; the last one waits for more.
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, es);
    EXPECT_EQ(sink.units[0].pts90k, 900000);
    EXPECT_EQ(sink.units[0].dts90k, 896400);
    EXPECT_EQ(sink.units[0].streamId, kVideoStreamId);
    EXPECT_TRUE(sink.units[0].flags & demux::kUnitSyncPoint);
    // EndOfStream flushes the PES that is still collecting. Without this call the second unit
    // would stay inside the demuxer.
    d.EndOfStream();
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_EQ(sink.units[1].bytes, Pattern(10));
    EXPECT_EQ(sink.units[1].pts90k, 903600);
    // An absent DTS is reported as kNoTimestamp and not as a copy of the PTS, so a consumer has to
    // do any fallback itself.
    EXPECT_EQ(sink.units[1].dts90k, demux::kNoTimestamp);
    EXPECT_FALSE(sink.units[1].flags & demux::kUnitSyncPoint);
}

// This PES states its length, so it must come out of Push itself, with no later PES start and no
// EndOfStream.
TEST(TsDemuxer, BoundedPesIsDeliveredAsSoonAsItIsComplete)
{
    TsWriter w;
    w.Pes(kAudioPid, MakePes(kAudioStreamId, Pattern(500), 1000));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kAudioPid, 1, Content::ElementaryStream);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, Pattern(500));
    EXPECT_EQ(sink.units[0].output, 1);
}

TEST(TsDemuxer, PesHeaderSplitOverPacketsIsParsed)
{
    // 183 bytes of adaptation stuffing leave a single payload byte in the first packet.
    const Bytes pes = MakePes(kVideoStreamId, Pattern(300), 123456, std::nullopt, false);
    TsWriter w;
    w.Packet(kVideoPid, true, std::span(pes).first(1));
    // A header with only a PTS takes 14 bytes, so at 1 + 10 + 10 bytes it is complete only in the
    // third packet. Even the 00 00 01 start code is split after its first byte, so the parser has
    // to collect bytes before it can judge them.
    for (std::size_t at = 1; at < pes.size(); at += 10)
        w.Packet(kVideoPid, false, std::span(pes).subspan(at, std::min<std::size_t>(10, pes.size() - at)));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    d.EndOfStream();
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, Pattern(300));
    EXPECT_EQ(sink.units[0].pts90k, 123456);
}

TEST(TsDemuxer, PayloadNotStartingWithPesHeaderIsCountedNotDelivered)
{
    TsWriter w;
    // The packet claims to start a unit, but its payload has no 00 00 01 start code. It must count
    // as one PES error, and the next real start must be accepted as usual.
    w.Packet(kVideoPid, true, Pattern(184, 7));
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(20), 1));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    EXPECT_EQ(d.Stats().pesErrors, 1u);
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, Pattern(20));
}

struct SectionCase {
    const char* name;
    std::vector<std::size_t> bodySizes;  // one section per entry, packed back to back
};

class SectionReassembly : public ::testing::TestWithParam<SectionCase> {};

// Each section gets its index as table id extension and as pattern seed, so swapped, merged or
// repeated sections would show in the byte comparison. No EndOfStream is needed, because a section
// ends by its own length field.
TEST_P(SectionReassembly, EverySectionComesOutWholeAndInOrder)
{
    std::vector<Bytes> sections;
    for (std::size_t i = 0; i < GetParam().bodySizes.size(); ++i)
        sections.push_back(MakeSection(kTableEit, static_cast<std::uint16_t>(i), 1, Pattern(GetParam().bodySizes[i], std::uint8_t(i))));
    TsWriter w;
    w.Sections(kPsiPid, sections);
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kPsiPid, 0, Content::Mpeg2Psi);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sink.units[i].bytes, sections[i]) << i;
        EXPECT_EQ(sink.units[i].content, Content::Mpeg2Psi);
    }
    EXPECT_EQ(d.Stats().sectionCrcErrors + d.Stats().sectionLengthErrors, 0u);
}

// A long-form section adds 12 bytes to its body: 3 header, 5 long header and 4 CRC. A packet that
// starts a section has 184 - 1 = 183 bytes after the pointer field. A body of 183 - 2 - 12 = 169
// makes a section of 181 bytes and leaves two bytes for the next header. A body of 171 fills the
// packet exactly. A body of 4084 reaches the 4096-byte limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionReassembly,
    ::testing::Values(SectionCase{"OneSmall", {20}}, SectionCase{"SeveralInOnePacket", {10, 30, 5, 40}},
                      SectionCase{"AcrossManyPackets", {1000}}, SectionCase{"LargestPrivateSection", {4096 - 12}},
                      // The second section's 3-byte header straddles the packet boundary.
                      SectionCase{"HeaderAcrossPacketBoundary", {183 - 2 - 12, 50}},
                      SectionCase{"EndsExactlyAtPacketEnd", {183 - 12, 20}},
                      SectionCase{"ManyAcrossPackets", {300, 7, 900, 1, 250}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TsDemuxer, SectionStartingInTheMiddleOfAPacketUsesThePointerField)
{
    // The tail of an earlier section we never saw the start of, then a new section.
    const Bytes section = MakeSection(0x00, 1, 0, Pattern(8));
    // Pointer field 5 means that five bytes of older data follow and the new section starts at
    // payload offset 6. Those five bytes have no known start, so they must be discarded without
    // producing a unit.
    Bytes payload = {5, 0xA, 0xB, 0xC, 0xD, 0xE};
    payload.insert(payload.end(), section.begin(), section.end());
    // Bytes of 0xFF after a section are stuffing. A parser that took them for a table id would
    // report a length error or a false section.
    payload.resize(184, 0xFF);
    TsWriter w;
    w.Packet(kPsiPid, true, payload);
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kPsiPid, 0, Content::Mpeg2Psi);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, section);
}

struct BadSectionCase {
    const char* name;
    // The function gets the whole payload with the pointer field at index 0, so section byte n is
    // at index n + 1.
    void (*damage)(Bytes& packetPayload);
    // A pointer to member lets one test body check a different error counter for each case.
    std::uint64_t DemuxStats::*counter;
};

class BadSections : public ::testing::TestWithParam<BadSectionCase> {};

// The good section travels in a packet of its own after the damaged one. This proves that a wrong
// length does not make the parser swallow the following packet while it waits for bytes that never
// come.
TEST_P(BadSections, AreDroppedCountedAndTheNextSectionStillArrives)
{
    const Bytes bad = MakeSection(kTableEit, 1, 0, Pattern(30));
    const Bytes good = MakeSection(kTableEit, 2, 0, Pattern(30, 9));
    Bytes payload(1 + bad.size(), 0);  // the pointer field, then the damaged section
    std::copy(bad.begin(), bad.end(), payload.begin() + 1);
    payload.resize(184, 0xFF);
    GetParam().damage(payload);
    TsWriter w;
    w.Packet(kPsiPid, true, payload);
    w.Sections(kPsiPid, {good});
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kPsiPid, 0, Content::Mpeg2Psi);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, good);
    EXPECT_EQ(d.Stats().*(GetParam().counter), 1u);
}

// The section is 42 bytes long. Index 20 lies in its body, and index 1 + 3 + 5 + 30 = 39 is the
// first CRC byte. Length 0xFFF gives 4095 + 3 = 4098 bytes, above the limit of 4096. Length 4
// cannot hold the 5 long header bytes and the 4 CRC bytes. Pointer 200 exceeds the 183 bytes that
// follow it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSections,
    ::testing::Values(BadSectionCase{"CrcMismatch", [](Bytes& p) { p[20] ^= 1; }, &DemuxStats::sectionCrcErrors},
                      BadSectionCase{"CrcFieldWrong", [](Bytes& p) { p[1 + 3 + 5 + 30] ^= 0x80; }, &DemuxStats::sectionCrcErrors},
                      BadSectionCase{"LengthBeyond4096", [](Bytes& p) { p[2] |= 0x0F; p[3] = 0xFF; }, &DemuxStats::sectionLengthErrors},
                      BadSectionCase{"LengthShorterThanLongHeader", [](Bytes& p) { p[2] &= 0xF0; p[3] = 4; }, &DemuxStats::sectionLengthErrors},
                      BadSectionCase{"PointerPastPayload", [](Bytes& p) { p[0] = 200; }, &DemuxStats::sectionLengthErrors}),
    [](const auto& info) { return std::string(info.param.name); });

// A time offset table has the short header form, yet it ends in a CRC, while the time and date
// table has the same form and no CRC. The demuxer therefore has to decide by table id and not by
// the header form alone.
TEST(TsDemuxer, TimeOffsetTableIsCrcCheckedDespiteItsShortForm)
{
    Bytes tot = MakeSection(0x73, 0, 0, Pattern(12), false);
    // The length goes from 12 to 16 before the CRC is computed, because the CRC covers the length
    // field too. The sum stays below 256, so no carry into the upper length bits is needed.
    tot[2] = static_cast<std::uint8_t>(tot[2] + 4);  // room for the CRC
    const std::uint32_t crc = demux::Crc32Mpeg2(std::span<const std::uint8_t>(tot));
    for (int shift = 24; shift >= 0; shift -= 8)
        tot.push_back(static_cast<std::uint8_t>(crc >> shift));
    Bytes broken = tot;
    broken[5] ^= 1;
    const Bytes tdt = MakeSection(0x70, 0, 0, Pattern(5), false);  // no CRC at all
    TsWriter w;
    // The broken table comes first, so the two intact ones also show that a CRC failure costs no
    // more than the section it belongs to.
    w.Sections(kPsiPid, {broken, tot, tdt});
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kPsiPid, 0, Content::Mpeg2Psi);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_EQ(sink.units[0].bytes, tot);
    EXPECT_EQ(sink.units[1].bytes, tdt);
    EXPECT_EQ(d.Stats().sectionCrcErrors, 1u);
}

// The second PES needs four packets, and its last one is lost. The gap shows only in the
// continuity counter of the next packet, which already starts the third PES. The third unit
// therefore carries the flag, and the shortened second unit goes out without it.
TEST(TsDemuxer, LostPacketIsCountedAndMarksTheDamagedUnitOnly)
{
    TsWriter w;
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(300), 0, std::nullopt, false));
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(600), 3600, std::nullopt, false));
    w.DropLastPacket();  // the tail of the second PES
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(300), 7200, std::nullopt, false));
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(300), 10800, std::nullopt, false));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    d.EndOfStream();
    EXPECT_EQ(d.Stats().continuityErrors, 1u);
    ASSERT_EQ(sink.units.size(), 4u);
    // The first unit after mapping reports a discontinuity (nothing came before it).
    EXPECT_TRUE(sink.units[0].flags & demux::kUnitDiscontinuity);
    EXPECT_FALSE(sink.units[1].flags & demux::kUnitDiscontinuity);
    EXPECT_TRUE(sink.units[2].flags & demux::kUnitDiscontinuity) << "the unit after the gap";
    EXPECT_FALSE(sink.units[3].flags & demux::kUnitDiscontinuity);
}

TEST(TsDemuxer, LostSectionPacketDropsThePartialSectionAndMarksTheNext)
{
    TsWriter w;
    w.Sections(kPsiPid, {MakeSection(kTableEit, 1, 0, Pattern(100))});
    // With the pointer field this section takes 413 bytes, so three packets, of which the last is
    // dropped. What was collected can never reach the stated length, and unlike a cut PES it must
    // not be delivered.
    w.Sections(kPsiPid, {MakeSection(kTableEit, 2, 0, Pattern(400))});
    w.DropLastPacket();
    const Bytes third = MakeSection(kTableEit, 3, 0, Pattern(50));
    const Bytes fourth = MakeSection(kTableEit, 4, 0, Pattern(50));
    w.Sections(kPsiPid, {third});
    w.Sections(kPsiPid, {fourth});
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kPsiPid, 0, Content::Mpeg2Psi);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 3u);
    EXPECT_EQ(sink.units[1].bytes, third);
    // The discontinuity flag is the only sign a consumer gets that a section is gone. It must be
    // cleared again after one unit.
    EXPECT_TRUE(sink.units[1].flags & demux::kUnitDiscontinuity);
    EXPECT_FALSE(sink.units[2].flags & demux::kUnitDiscontinuity);
    EXPECT_EQ(d.Stats().continuityErrors, 1u);
}

TEST(TsDemuxer, DuplicatePacketCountsOnceAndAdaptationOnlyPacketsKeepTheCounter)
{
    const Bytes pes = MakePes(kAudioStreamId, Pattern(400), 5, std::nullopt, false);
    TsWriter w;
    w.Packet(kAudioPid, true, std::span(pes).first(184));
    // Repeat that packet byte for byte.
    Bytes copy(w.bytes().end() - 188, w.bytes().end());
    // The repeat is put in behind the writer's back, so the writer's continuity counter does not
    // advance. It goes through a separate vector because a vector must not be given a range of
    // itself to insert.
    w.bytes().insert(w.bytes().end(), copy.begin(), copy.end());
    // A packet without payload does not advance the continuity counter. A demuxer that expected an
    // increment here would report a false gap at this packet or the next.
    w.AdaptationOnly(kAudioPid);
    w.Packet(kAudioPid, false, std::span(pes).subspan(184, 184));
    w.Packet(kAudioPid, false, std::span(pes).subspan(368));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kAudioPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    d.EndOfStream();
    EXPECT_EQ(d.Stats().continuityErrors, 0u);
    ASSERT_EQ(sink.units.size(), 1u);
    EXPECT_EQ(sink.units[0].bytes, Pattern(400));
}

// A packet with the transport error bit is still used, and its unit is delivered but marked
// corrupt. The mark must not stick to the next unit.
TEST(TsDemuxer, TransportErrorMarksTheUnitCorrupt)
{
    TsWriter w;
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(50), 1), {.transportError = true});
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(50), 2));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_TRUE(sink.units[0].flags & demux::kUnitCorrupt);
    EXPECT_FALSE(sink.units[1].flags & demux::kUnitCorrupt);
    EXPECT_EQ(d.Stats().transportErrors, 1u);
}

// A stream of four services' worth of PES and sections used by the framing tests.
TsWriter MixedStream(int repeats)
{
    TsWriter w;
    for (int i = 0; i < repeats; ++i) {
        // The size grows by 13 bytes per round, so the fill of the last packet varies. Video is
        // open-ended and audio has a length, so after a push just the last video PES is still
        // waiting.
        w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(700 + 13 * i, std::uint8_t(i)), 3600 * i, std::nullopt, false));
        w.Pes(kAudioPid, MakePes(kAudioStreamId, Pattern(250, std::uint8_t(i * 3)), 3600 * i));
        w.Sections(kPsiPid, {MakeSection(kTableEit, std::uint16_t(i), 0, Pattern(60 + i))});
        w.Packet(0x1FFF, false, Pattern(184));
    }
    return w;
}

// Input may be cut anywhere, even inside a packet header. The comparison covers the joined bytes
// per output and the number of units, but not flags or timestamps.
TEST(TsDemuxer, ChunkSizeDoesNotChangeWhatComesOut)
{
    const TsWriter w = MixedStream(12);
    auto run = [&](std::size_t chunk) {
        RecordingSink sink;
        TsDemuxer d(sink);
        d.Map(kVideoPid, 0, Content::ElementaryStream);
        d.Map(kAudioPid, 1, Content::ElementaryStream);
        d.Map(kPsiPid, 2, Content::Mpeg2Psi);
        for (std::size_t at = 0; at < w.bytes().size(); at += chunk)
            d.Push(std::span(w.bytes()).subspan(at, std::min(chunk, w.bytes().size() - at)));
        d.EndOfStream();
        return std::make_tuple(sink.Joined(0), sink.Joined(1), sink.Joined(2), sink.units.size());
    };
    const auto whole = run(w.bytes().size());
    // Twelve rounds of one video PES, one audio PES and one section give 36 units. The last video
    // PES is among them only because run calls EndOfStream.
    EXPECT_EQ(std::get<3>(whole), 36u);
    for (std::size_t chunk : {1u, 7u, 187u, 188u, 189u, 1000u})
        EXPECT_EQ(run(chunk), whole) << "chunk " << chunk;
}

TEST(TsDemuxer, GarbageBetweenPacketsIsSkippedAndSyncFoundAgain)
{
    const TsWriter clean = MixedStream(6);
    Bytes damaged = clean.bytes();
    // 61 bytes without a sync byte after the 5th packet, and a lone fake sync byte.
    Bytes garbage(61, 0x00);
    garbage[20] = demux::kTsSyncByte;
    // The first video PES fills four packets, so the garbage falls between the two packets of the
    // first audio PES. Resynchronising must keep the half-collected unit, or the audio would
    // differ from the reference.
    damaged.insert(damaged.begin() + 5 * 188, garbage.begin(), garbage.end());

    for (std::size_t chunk : {100u, 188u, 4096u}) {
        RecordingSink reference;
        TsDemuxer ref(reference);
        // Audio with a stated length and sections finish on their own, so neither demuxer needs
        // EndOfStream before the outputs are compared.
        ref.Map(kAudioPid, 1, Content::ElementaryStream);
        ref.Map(kPsiPid, 2, Content::Mpeg2Psi);
        ref.Push(clean.bytes());

        RecordingSink sink;
        TsDemuxer d(sink);
        d.Map(kAudioPid, 1, Content::ElementaryStream);
        d.Map(kPsiPid, 2, Content::Mpeg2Psi);
        for (std::size_t at = 0; at < damaged.size(); at += chunk)
            d.Push(std::span(damaged).subspan(at, std::min(chunk, damaged.size() - at)));
        // The lone sync byte must not be taken for a packet start: that could raise a second loss
        // or change the count of skipped bytes, which has to be exactly 61.
        EXPECT_EQ(d.Stats().syncLosses, 1u) << chunk;
        EXPECT_EQ(d.Stats().bytesSkipped, garbage.size()) << chunk;
        // Video and null packets are not mapped here, so this counter has to include packets that
        // go to no output.
        EXPECT_EQ(d.Stats().packets, clean.packets()) << chunk;
        EXPECT_EQ(sink.Joined(1), reference.Joined(1)) << chunk;
        EXPECT_EQ(sink.Joined(2), reference.Joined(2)) << chunk;
    }
}

TEST(TsDemuxer, StreamThatNeverSyncsStaysBoundedAndQuiet)
{
    // The fixed seed makes each run see the same noise.
    std::mt19937 random(7);
    Bytes noise(100000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random() % 0x47);  // never a sync byte
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(noise);
    EXPECT_TRUE(sink.units.empty());
    EXPECT_EQ(d.Stats().packets, 0u);
    // All but the look-ahead that might still start a packet has been skipped.
    EXPECT_GE(d.Stats().bytesSkipped, noise.size() - 2 * 188);
}

TEST(TsDemuxer, RoutingTableMapsUnmapsAndRemaps)
{
    const TsWriter w = MixedStream(3);
    RecordingSink sink;
    TsDemuxer d(sink);
    // Five and more PIDs on one output, some of which never occur.
    for (std::uint16_t pid : {kVideoPid, kAudioPid, std::uint16_t(0x200), std::uint16_t(0x201), std::uint16_t(0x1FFF)})
        ASSERT_TRUE(d.Map(pid, 0, Content::TransportPacket));
    d.Map(kPsiPid, 0, Content::TransportPacket);
    d.Push(w.bytes());
    // One unit may hold a batch of several packets, so packets are counted by size and not by the
    // number of units.
    std::size_t packets = 0;
    for (const auto& u : sink.units)
        packets += u.bytes.size() / 188;
    EXPECT_EQ(packets, w.packets());
    // With each occurring PID mapped to one output, the output must equal the input byte for byte.
    // Batching may therefore not change the order between PIDs.
    EXPECT_EQ(sink.Joined(0), w.bytes());

    // Unmapped PIDs stop; a PID mapped again with another content comes out as that content.
    sink.units.clear();
    EXPECT_TRUE(d.Unmap(0x1FFF, 0));
    EXPECT_FALSE(d.Unmap(0x1FFF, 0));
    EXPECT_TRUE(d.Unmap(kVideoPid, 0));
    // The PID is already mapped to this output as packets. Mapping it again replaces the content
    // and does not add a second route.
    EXPECT_TRUE(d.Map(kAudioPid, 0, Content::ElementaryStream));
    // The same stream is pushed again, so its continuity counters jump back. Reset forgets the old
    // counters but keeps the PID maps, as the units below show.
    d.Reset();
    d.Push(w.bytes());
    for (const auto& u : sink.units) {
        EXPECT_NE(u.pid, kVideoPid);
        if (u.content == Content::ElementaryStream) {
            EXPECT_EQ(u.pid, kAudioPid);
        }
    }
    EXPECT_EQ(sink.units.size(), 3u /*audio PES*/ + 1u /*batch of PSI packets*/);

    // One PID to several outputs at once, with different content.
    sink.units.clear();
    d.UnmapAll();
    EXPECT_TRUE(d.Map(kAudioPid, 1, Content::ElementaryStream));
    EXPECT_TRUE(d.Map(kAudioPid, 2, Content::TransportPayload));
    EXPECT_TRUE(d.Map(kAudioPid, 3, Content::TransportPacket));
    EXPECT_TRUE(d.Map(kAudioPid, 4, Content::ElementaryStream));
    // A PID can feed four outputs at most. A further one is refused, and the existing four go on
    // working.
    EXPECT_FALSE(d.Map(kAudioPid, 5, Content::ElementaryStream)) << "a fifth output for one PID";
    d.Reset();
    d.Push(w.bytes());
    EXPECT_EQ(sink.For(1).size(), 3u);
    EXPECT_EQ(sink.Joined(1), sink.Joined(4));
    const Bytes pes = MakePes(kAudioStreamId, Pattern(250, 0), 0);
    ASSERT_FALSE(sink.For(2).empty());
    EXPECT_EQ(sink.For(2)[0].bytes, pes) << "transport payload keeps the PES header";
    EXPECT_EQ(sink.For(3)[0].bytes.size() % 188, 0u);

    // PIDs have 13 bits, so 0x1FFF is the highest valid one. An output number equal to kMaxOutputs
    // and an unknown content value are refused as well.
    EXPECT_FALSE(d.Map(0x2000, 0, Content::ElementaryStream));
    EXPECT_FALSE(d.Map(1, demux::kMaxOutputs, Content::ElementaryStream));
    EXPECT_FALSE(d.Map(1, 0, static_cast<Content>(7)));
}

TEST(TsDemuxer, ResetDropsPartialUnitsAndMarksTheNextOnes)
{
    TsWriter w;
    w.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(1000), 1, std::nullopt, false));
    // This is three whole packets and 50 bytes of the fourth. Reset therefore has to drop both a
    // partly collected PES and a partly received packet. Leftover bytes of either would spoil the
    // next push.
    Bytes firstHalf(w.bytes().begin(), w.bytes().begin() + 3 * 188 + 50);
    // A new writer has its own continuity counters, so the stream after the reset does not
    // continue the old count.
    TsWriter next;
    next.Pes(kVideoPid, MakePes(kVideoStreamId, Pattern(100), 2));
    next.Sections(kPsiPid, {MakeSection(kTableEit, 1, 0, Pattern(10))});
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Map(kPsiPid, 1, Content::Mpeg2Psi);
    d.Push(firstHalf);
    d.Reset();
    d.Push(next.bytes());
    d.EndOfStream();
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_EQ(sink.units[0].bytes, Pattern(100));
    EXPECT_TRUE(sink.units[0].flags & demux::kUnitDiscontinuity);
    EXPECT_TRUE(sink.units[1].flags & demux::kUnitDiscontinuity);
    EXPECT_EQ(d.Stats().continuityErrors, 0u) << "counters start afresh after a reset";
}

// An open-ended PES could grow without limit, so the demuxer cuts it at kPesPayloadMaxBytes. The
// first piece has exactly that size, and the remaining 5000 bytes follow as a second unit.
TEST(TsDemuxer, OversizedPesComesOutInBoundedPieces)
{
    const Bytes es = Pattern(demux::kPesPayloadMaxBytes + 5000, 1);
    TsWriter w;
    w.Pes(kVideoPid, MakePes(kVideoStreamId, es, 42, std::nullopt, false));
    RecordingSink sink;
    TsDemuxer d(sink);
    d.Map(kVideoPid, 0, Content::ElementaryStream);
    d.Push(w.bytes());
    d.EndOfStream();
    ASSERT_EQ(sink.units.size(), 2u);
    EXPECT_EQ(sink.units[0].bytes.size(), demux::kPesPayloadMaxBytes);
    EXPECT_EQ(sink.units[0].pts90k, 42);
    // The timestamp belongs to the first piece alone. Repeating it would give later bytes a time
    // that the stream never stated.
    EXPECT_EQ(sink.units[1].pts90k, demux::kNoTimestamp);
    EXPECT_EQ(sink.Joined(0), es);
}

}  // namespace
