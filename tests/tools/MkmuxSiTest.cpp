// The generator's service information read back by an independent parser, its checks of
// bad descriptions, the mkmux program and the demo set.
#include "tests/harness/Testing.h"
#include "tests/tools/MuxTestSupport.h"
#include "tests/tools/TsChecker.h"
#include "tools/mkmux/DescriptionJson.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace muxgen;
using namespace muxtest;
using nlohmann::json;

// Bytes 3 and 4 of a long section hold the table id extension, high byte first: the program number
// in a PMT, so table 0x02 with 0x0205 finds the PMT of service 0x0205. The default 0xFFFF accepts
// whatever extension comes first. The result points into the report, which must outlive it, and is
// null when nothing matches.
const tscheck::Section* FirstSection(const tscheck::Report& r, std::uint8_t table, std::uint16_t extension = 0xFFFF)
{
    for (const auto& s : r.sections)
        if (s.bytes[0] == table && (extension == 0xFFFF || ((s.bytes[3] << 8) | s.bytes[4]) == extension))
            return &s;
    return nullptr;
}

// Packs the decimal digits of v into hex digits, lowest first: 192 gives 2, then 9 << 4, then 1 <<
// 8, which is 0x192. Eight digits fit; higher ones would be dropped. Shorter numbers get leading
// zeros, so 1177800 becomes 0x01177800.
std::uint32_t Bcd(std::uint32_t v)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 4, v /= 10)
        out |= (v % 10) << shift;
    return out;
}

// The delivery-system descriptor each system should carry, field by field.
struct DeliveryCase {
    // Serves both as the test name and as the name handed to Write. gtest accepts only letters,
    // digits and underscores here, and the names must differ within the table.
    const char* name;
    // Applied on top of the delivery that WithScrambled sets up, so a case states only what it
    // changes. The first case changes nothing and thereby checks that starting delivery.
    std::function<void(Delivery&)> set;
    std::uint8_t tag;
    // The descriptor's content after its tag and length bytes, compared as a whole, so reserved
    // bits count too.
    std::vector<std::uint8_t> body;
};

// Most significant byte first, as the tables are sent: 47400000 is 0x02D34440 and gives 02 D3 44
// 40.
std::vector<std::uint8_t> Be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expected bodies are written out from the field layout and not computed by the generator, so
// an error in its packing cannot hide in both places. Units differ by system: 10 Hz in binary for
// terrestrial, 10 kHz in BCD for satellite, 100 Hz in BCD for cable.
const DeliveryCase kDeliveries[] = {
    // 474 MHz in 10 Hz units; 8 MHz, HP, no time slicing, no MPE-FEC; 64QAM, non-hierarchical,
    // 2/3; LP 2/3, guard 1/4, 8k, no other frequency.
    {"Terrestrial", [](Delivery&) {}, 0x5A,
     Join({Be32(47400000), {0x1F, 0x81, 0x3A}, Be32(0xFFFFFFFF)})},
    {"Terrestrial7MHz16QamGuard1_8Mode2k",
     [](Delivery& d) {
         // 177500 kHz is 17750000 units of 10 Hz. 7 MHz is bandwidth code 001, which with the five
         // one bits after it makes 0x3F. 16QAM (01), no hierarchy (000) and rate 3/4 (010) make
         // 0x42. The low priority rate repeats 3/4 (010), then guard 1/8 (10), 2k (00) and no
         // other frequency (0) make 0x50.
         d.frequencyKHz = 177500;
         d.bandwidthMHz = 7;
         d.modulation = Modulation::Qam16;
         d.codeRate = CodeRate::Fec3_4;
         d.guardInterval = GuardInterval::G1_8;
         d.transmissionMode = TransmissionMode::Mode2k;
     },
     0x5A, Join({Be32(17750000), {0x3F, 0x42, 0x50}, Be32(0xFFFFFFFF)})},
    // 11.778 GHz, 19.2E, vertical, QPSK DVB-S; 27.5 Msym/s, 3/4.
    {"Satellite",
     [](Delivery& d) {
         // 11778000 kHz is 1177800 units of 10 kHz. The orbital position 19.2 is the BCD pair 01
         // 92. In 0xA1 the top bit means east, the next two (01) vertical, and the last two (01)
         // QPSK. The symbol rate counts 100 symbols per second: 275000 in seven BCD digits,
         // shifted up to leave the low four bits for the rate code 3, gives 0x02750003.
         d.system = DeliverySystem::Satellite;
         d.frequencyKHz = 11778000;
         d.polarisation = Polarisation::Vertical;
         d.orbitalPositionTenths = 192;
         d.east = true;
         d.symbolRateKsps = 27500;
         d.modulation = Modulation::Qpsk;
         d.codeRate = CodeRate::Fec3_4;
     },
     0x43, Join({Be32(Bcd(1177800)), {0x01, 0x92, 0xA1}, Be32((Bcd(275000) << 4) | 3)})},
    {"SatelliteWestCircular",
     [](Delivery& d) {
         // The opposite settings of the flag byte: west clears the top bit and left circular is
         // 10, so with QPSK the byte is 0x41. 30.0 degrees is the BCD pair 03 00, and rate 5/6 has
         // code 4.
         d.system = DeliverySystem::Satellite;
         d.frequencyKHz = 12100000;
         d.polarisation = Polarisation::CircularLeft;
         d.orbitalPositionTenths = 300;
         d.east = false;
         d.symbolRateKsps = 22000;
         d.modulation = Modulation::Qpsk;
         d.codeRate = CodeRate::Fec5_6;
     },
     0x43, Join({Be32(Bcd(1210000)), {0x03, 0x00, 0x41}, Be32((Bcd(220000) << 4) | 4)})},
    // 346 MHz in 100 Hz units, RS outer code, 256QAM, 6.9 Msym/s, no inner code.
    {"Cable",
     [](Delivery& d) {
         // 346000 kHz is 3460000 units of 100 Hz. The twelve reserved one bits and the outer code
         // 2 form FF F2, and 05 stands for 256QAM. CodeRate::None must come out as 0xF, "no inner
         // code", and not as 0, which would mean "not defined".
         d.system = DeliverySystem::Cable;
         d.frequencyKHz = 346000;
         d.symbolRateKsps = 6900;
         d.modulation = Modulation::Qam256;
         d.codeRate = CodeRate::None;
     },
     0x44, Join({Be32(Bcd(3460000)), {0xFF, 0xF2, 0x05}, Be32((Bcd(69000) << 4) | 0xF)})},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const DeliveryCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiTables : public ::testing::TestWithParam<DeliveryCase> {};

// Each delivery case builds a whole mux and reads four tables back from its bytes. Only the first
// NIT descriptor depends on the case; the other expectations are the same for all of them.
TEST_P(SiTables, NitSdtPmtAndCatDescribeTheMux)
{
    MuxDescription d = WithScrambled();
    GetParam().set(d.delivery);
    // A second transport that exists only as an entry in the NIT. Its frequency is moved 8000 kHz
    // away from the mux's own, and its one radio service makes its service list differ from the
    // first.
    NetworkTransport other;
    other.transportStreamId = 9;
    other.delivery = d.delivery;
    other.delivery.frequencyKHz += 8000;
    other.services = {{0x0901, ServiceType::Radio}};
    d.otherTransports = {other};
    const Built b = Write(d, GetParam().name);
    // The PIDs come from the resolved description, the form in which the build reports the values
    // it settled on. The empty last set means that no PES streams are gathered, as only sections
    // matter here.
    const auto report = tscheck::Read(b.bytes, SectionPids(b.resolved), {});

    const auto* nitSection = FirstSection(report, 0x40);
    ASSERT_NE(nitSection, nullptr);
    const auto nit = tscheck::ParseNit(nitSection->bytes);
    ASSERT_TRUE(nit);
    EXPECT_EQ(nit->networkId, 0x3001);
    EXPECT_EQ(nit->networkName, "Pravix Demo Network");
    ASSERT_EQ(nit->transports.size(), 2u);
    EXPECT_EQ(nit->transports[0].tsid, d.transportStreamId);
    EXPECT_EQ(nit->transports[0].onid, 0x22F1);
    ASSERT_GE(nit->transports[0].descriptors.size(), 2u);
    // The order of descriptors is part of the check: the delivery system first, then the service
    // list with tag 0x41.
    EXPECT_EQ(nit->transports[0].descriptors[0].tag, GetParam().tag);
    EXPECT_EQ(nit->transports[0].descriptors[0].body, GetParam().body);
    EXPECT_EQ(nit->transports[0].descriptors[1].tag, 0x41);
    // Three bytes for each service, id high, id low and type: service 0x0101 and service 0x0205,
    // both of type 1, digital television.
    EXPECT_EQ(nit->transports[0].descriptors[1].body, (std::vector<std::uint8_t>{0x01, 0x01, 0x01, 0x02, 0x05, 0x01}));
    EXPECT_EQ(nit->transports[1].tsid, 9);
    // Service 0x0901 of type 2, digital radio, taken from the entry set up above.
    EXPECT_EQ(nit->transports[1].descriptors[1].body, (std::vector<std::uint8_t>{0x09, 0x01, 0x02}));

    const auto* sdtSection = FirstSection(report, 0x42);
    ASSERT_NE(sdtSection, nullptr);
    const auto sdt = tscheck::ParseSdt(sdtSection->bytes);
    ASSERT_EQ(sdt.size(), 2u);
    EXPECT_EQ(sdt[0].name, "Test One");
    EXPECT_EQ(sdt[0].provider, "Pravix Demo");
    EXPECT_EQ(sdt[0].serviceType, 1);
    // The free CA flag is set for a scrambled service, so it must be clear for the first and set
    // for the second.
    EXPECT_FALSE(sdt[0].freeCa);
    EXPECT_EQ(sdt[1].name, "Locked Cinema");
    EXPECT_TRUE(sdt[1].freeCa);
    for (const auto& s : sdt) {
        // Status 4 means running. The two flags announce that schedule and present/following event
        // tables exist for the service; a receiver may not look for a guide without them.
        EXPECT_EQ(s.running, 4);
        EXPECT_TRUE(s.scheduleFlag);
        EXPECT_TRUE(s.presentFollowingFlag);
    }

    // The scrambled service names its ECM PID, the CAT the EMM PID.
    const auto pmt = tscheck::ParsePmt(FirstSection(report, 0x02, 0x0205)->bytes);
    ASSERT_TRUE(pmt);
    ASSERT_EQ(pmt->programDescriptors.size(), 1u);
    EXPECT_EQ(pmt->programDescriptors[0].tag, 0x09);
    // A CA descriptor: system id 0x2600, then three reserved one bits and a 13-bit PID. E5 30
    // without the top three bits is PID 0x0530, where the ECMs are.
    EXPECT_EQ(pmt->programDescriptors[0].body, (std::vector<std::uint8_t>{0x26, 0x00, 0xE5, 0x30}));
    const auto* cat = FirstSection(report, 0x01);
    ASSERT_NE(cat, nullptr);
    // The CAT has no length field in front of its descriptors: they start right after the 8-byte
    // section header and end at the 4-byte CRC, hence 12 bytes less than the section.
    const auto ca = tscheck::Descriptors(&cat->bytes[8], cat->bytes.size() - 12);
    ASSERT_EQ(ca.size(), 1u);
    // The same layout as in the PMT, but here the PID is 0x0540, that of the EMMs.
    EXPECT_EQ(ca[0].body, (std::vector<std::uint8_t>{0x26, 0x00, 0xE5, 0x40}));
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SiTables, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of the three services has another mix of streams, so together their PMTs cover video, both
// audio codecs, teletext and a service without video. Streams are checked by index, which makes
// their order in the PMT part of the contract.
TEST(SiTablesPmt, StreamTypesAndDescriptorsPerStream)
{
    const Built b = Write(ThreeServices(), "pmt");
    const auto report = tscheck::Read(b.bytes, SectionPids(b.resolved), {});
    const auto one = tscheck::ParsePmt(FirstSection(report, 0x02, 0x0101)->bytes);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pcrPid, 0x201);
    ASSERT_EQ(one->streams.size(), 4u);
    // 0x02 is MPEG-2 video and 0x03 MPEG-1 audio, the type used for MP2 tracks.
    EXPECT_EQ(one->streams[0].type, 0x02);
    EXPECT_EQ(one->streams[1].type, 0x03);
    ASSERT_EQ(one->streams[1].descriptors.size(), 1u);
    // A language descriptor holds the three-letter code and an audio type; 0 says nothing special
    // about the track.
    EXPECT_EQ(one->streams[1].descriptors[0].body, (std::vector<std::uint8_t>{'e', 'n', 'g', 0}));
    EXPECT_EQ(one->streams[2].descriptors[0].body, (std::vector<std::uint8_t>{'d', 'e', 'u', 0}));
    // Teletext: private PES with the page list (language, type << 3 | magazine, BCD page).
    EXPECT_EQ(one->streams[3].type, 0x06);
    EXPECT_EQ(one->streams[3].pid, 0x301);
    ASSERT_EQ(one->streams[3].descriptors.size(), 1u);
    EXPECT_EQ(one->streams[3].descriptors[0].tag, 0x56);
    // Five bytes for each page. 0x09 is type 1 (initial page) with magazine 1, and BCD 00 makes it
    // page 100. 0x19 is type 3 (additional information) for pages 101 to 103, and 0x21 is type 4
    // (programme schedule) for page 104.
    const std::vector<std::uint8_t> pages = {'e', 'n', 'g', 0x09, 0x00, 'e', 'n', 'g', 0x19, 0x01, 'e', 'n', 'g', 0x19, 0x02,
                                             'e', 'n', 'g', 0x19, 0x03, 'e', 'n', 'g', 0x21, 0x04};
    EXPECT_EQ(one->streams[3].descriptors[0].body, pages);

    const auto sport = tscheck::ParsePmt(FirstSection(report, 0x02, 0x0102)->bytes);
    ASSERT_TRUE(sport);
    ASSERT_EQ(sport->streams.size(), 3u);
    // AC-3 is sent as private data, so type 0x06 alone does not tell it from the teletext stream
    // above. The 0x6A descriptor identifies the codec, and the language follows it.
    EXPECT_EQ(sport->streams[2].type, 0x06);
    ASSERT_EQ(sport->streams[2].descriptors.size(), 2u);
    EXPECT_EQ(sport->streams[2].descriptors[0].tag, 0x6A);
    EXPECT_EQ(sport->streams[2].descriptors[1].tag, 0x0A);

    const auto radio = tscheck::ParsePmt(FirstSection(report, 0x02, 0x0103)->bytes);
    ASSERT_TRUE(radio);
    // With no video to carry the clock, the PCR travels in the packets of the single audio stream.
    EXPECT_EQ(radio->pcrPid, radio->streams.at(0).pid);
    EXPECT_EQ(radio->streams.size(), 1u);
}

// PID 0x14 carries both tables, told apart by their table id. They are short sections: the time
// starts at byte 3, directly after the length, with no extension or section number before it.
TEST(SiTablesTime, TdtAndTotCarryTheTimeOfTheirPosition)
{
    const Built b = Write(ThreeServices(), "time");
    const auto report = tscheck::Read(b.bytes, {0x14}, {});
    int tdt = 0, tot = 0;
    for (const auto& s : report.sections) {
        // Seconds from the start of the file to the packet where the section starts, derived from
        // the constant bitrate and not from a clock in the stream.
        const double position = static_cast<double>(PacketTime27(s.packet, kBitrate)) / 27e6;
        const std::int64_t utc = tscheck::MjdUtcToUnix(&s.bytes[3]);
        // The tables hold whole seconds, and the time may lag its position by up to one more. A
        // section at 3.7 seconds may say base + 2 or base + 3, but not base + 4, as the time must
        // not run ahead of the stream.
        EXPECT_GE(utc, kBaseUtc + static_cast<std::int64_t>(position) - 1);
        EXPECT_LE(utc, kBaseUtc + static_cast<std::int64_t>(position));
        if (s.bytes[0] == 0x70) {
            ++tdt;
            // Three header bytes and five of time: a 16-bit day number and six BCD digits. There
            // is no room for a CRC, and the TDT has none.
            EXPECT_EQ(s.bytes.size(), 8u);
        } else {
            ASSERT_EQ(s.bytes[0], 0x73);
            ++tot;
            // The length after the header is 5 for the time, 2 for the loop length, 15 for one
            // descriptor and 4 for the CRC, 26 in all. A second offset entry would take 13 more.
            EXPECT_LT(s.bytes.size() - 3, 27u) << "one local time offset only";
            EXPECT_TRUE(s.crcOk);
            // The descriptors begin after the 3-byte header, the 5-byte time and the 2-byte loop
            // length. Taking 14 off the size removes those ten bytes and the CRC.
            const auto lto = tscheck::Descriptors(&s.bytes[10], s.bytes.size() - 14);
            ASSERT_EQ(lto.size(), 1u);
            const auto& body = lto[0].body;
            // Country code 3, region and polarity 1, current offset 2, time of change 5, next
            // offset 2.
            ASSERT_EQ(body.size(), 13u);
            EXPECT_EQ(std::string(body.begin(), body.begin() + 3), "DEU");
            EXPECT_EQ(body[3] & 0x01, 0) << "east of Greenwich";
            EXPECT_EQ(body[4], 0x01);  // +01:00 on 1 March
            EXPECT_EQ(body[5], 0x00);
            EXPECT_EQ(tscheck::MjdUtcToUnix(&body[6]), 1711846800);  // 2024-03-31T01:00:00Z
            EXPECT_EQ(body[11], 0x02);                               // then +02:00
        }
    }
    // The checks above sit in a loop, so a stream with neither table would pass them. The counts
    // make both tables mandatory.
    EXPECT_GE(tdt, 1);
    EXPECT_GE(tot, 1);
}

// Builds an event from plain arguments so that a table of events stays readable. Start is in Unix
// seconds and duration in seconds, and strings are UTF-8. An empty text or extended text stands
// for none.
Event MakeEvent(std::uint16_t id, std::int64_t start, int duration, const char* lang, const char* name, const char* text,
                std::string extended, std::uint8_t content)
{
    Event e;
    e.eventId = id;
    e.startUtc = start;
    e.durationSeconds = duration;
    e.language = lang;
    e.name = name;
    e.text = text;
    e.extendedText = std::move(extended);
    e.content = content;
    return e;
}

TEST(EventInformation, EventsRoundTripThroughPresentFollowingAndSchedule)
{
    MuxDescription d = ThreeServices();
    // One day before and two after the base day give a window of four days, exactly what a single
    // schedule table can hold.
    d.epgDaysBefore = 1;
    d.epgDaysAfter = 2;
    // More than 700 bytes do not fit one descriptor, whose body ends at 255, so the text has to be
    // split and joined again. The accented letters show that cutting and conversion do not damage
    // characters.
    std::string longText;
    for (int i = 0; longText.size() < 700; ++i)
        longText += "Épisode " + std::to_string(i) + ": Grüße aus der Straße. ";
    // Event 10 began half an hour before the base time and ends half an hour after it, so it is
    // the present one. Event 11 starts the second it ends and is the following one. The other two
    // lie on later and earlier days, and 12 has no texts at all, to show that empty strings
    // survive.
    d.services[0].events = {
        MakeEvent(10, kBaseUtc - 1800, 3600, "deu", "Café Müller", "Größte Straße", longText, 0x14),
        MakeEvent(11, kBaseUtc + 1800, 1800, "eng", "News", "Headlines", "", 0x20),
        MakeEvent(12, kBaseUtc + 2 * 86400 + 5 * 3600, 5400, "fra", "Film: L'été", "", "", 0),
        MakeEvent(13, kBaseUtc - 86400 + 3 * 3600, 2700, "eng", "Yesterday's show", "Plain text", "More plain", 0x31),
    };
    const Built b = Write(d, "eit");
    const auto report = tscheck::Read(b.bytes, {0x12}, {});
    const std::int64_t origin = 1709164800;  // 2024-02-29T00:00:00Z, the day before the base day

    std::map<std::uint16_t, tscheck::EitEvent> schedule;
    // A set, because sections are repeated throughout the stream and each number should count
    // once.
    std::map<int, std::set<int>> sectionsPerTable;
    std::optional<tscheck::EitEvent> present, following;
    for (const auto& s : report.sections) {
        ASSERT_TRUE(s.crcOk);
        const auto eit = tscheck::ParseEit(s.bytes);
        ASSERT_TRUE(eit);
        // Only the first service has events given here. Sections of the others must still have a
        // good CRC and parse, which is checked before this point.
        if (eit->serviceId != 0x0101)
            continue;
        EXPECT_EQ(eit->tsid, d.transportStreamId);
        EXPECT_EQ(eit->onid, 0x22F1);
        // 0x4E is the present/following table: two sections, number 0 for the present event and
        // number 1 for the following, each with one event.
        if (eit->tableId == 0x4E) {
            EXPECT_EQ(eit->lastSectionNumber, 1);
            ASSERT_EQ(eit->events.size(), 1u);
            (eit->sectionNumber == 0 ? present : following) = eit->events[0];
            continue;
        }
        sectionsPerTable[eit->tableId].insert(eit->sectionNumber);
        EXPECT_LE(eit->sectionNumber, eit->segmentLastSectionNumber);
        EXPECT_GE(eit->lastTableId, eit->tableId);
        for (const auto& e : eit->events) {
            // Each event sits in the segment of its start (events begun before the origin in the first).
            const std::int64_t segment = std::max<std::int64_t>(0, e.start - origin) / (3 * 3600);
            // A segment covers three hours and owns eight section numbers, and a table holds 32
            // segments, or four days. An event 40 hours after the origin is in segment 13, so it
            // belongs in table 0x50 with a section number from 104 to 111.
            EXPECT_EQ(eit->tableId, 0x50 + segment / 32) << e.name;
            EXPECT_EQ(eit->sectionNumber / 8, segment % 32) << e.name;
            // Repeats of a section overwrite the same entry, so the map ends with one entry for
            // each event id.
            schedule[e.eventId] = e;
        }
    }
    ASSERT_TRUE(present && following);
    EXPECT_EQ(present->eventId, 10);
    // Running status 4 is "running" and 1 "not running".
    EXPECT_EQ(present->running, 4);
    EXPECT_EQ(following->eventId, 11);
    EXPECT_EQ(following->running, 1);

    // Four days from the origin: table 0x50 only, every segment present.
    ASSERT_EQ(sectionsPerTable.size(), 1u);
    // Segments without events need their first section too, sent empty. Otherwise a receiver
    // waiting for the complete table could not tell an empty segment from one it has missed.
    for (int segment = 0; segment < 32; ++segment)
        EXPECT_TRUE(sectionsPerTable[0x50].count(segment * 8)) << "segment " << segment;

    // Equal sizes rule out stray events; the lookups below then show that each wanted one is
    // there.
    ASSERT_EQ(schedule.size(), d.services[0].events.size());
    for (const auto& want : d.services[0].events) {
        SCOPED_TRACE(want.name);
        const auto& got = schedule.at(want.eventId);
        EXPECT_EQ(got.start, want.startUtc);
        EXPECT_EQ(got.duration, want.durationSeconds);
        EXPECT_EQ(got.language, want.language);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.extendedText, want.extendedText);
        EXPECT_EQ(got.content, want.content);
    }
    // Latin-1 with its prefix only where needed.
    EXPECT_EQ(schedule.at(10).rawName, (std::vector<std::uint8_t>{0x10, 0x00, 0x01, 'C', 'a', 'f', 0xE9, ' ', 'M', 0xFC,
                                                                   'l', 'l', 'e', 'r'}));
    // Plain ASCII goes out without a prefix. The name above needs 0x10 0x00 0x01, which selects
    // ISO 8859-1, because é and ü have other codes in the default DVB table.
    EXPECT_EQ(schedule.at(11).rawName, (std::vector<std::uint8_t>{'N', 'e', 'w', 's'}));
}

// Here no events are set by the test, and the guide in the stream is compared with the one listed
// in the sidecar. Each listed event is looked up in the stream and the totals are compared at the
// end, so neither side may have an event the other lacks.
TEST(EventInformation, GeneratedGuideMatchesTheSidecar)
{
    const Built b = Write(ThreeServices(), "guide");
    const auto report = tscheck::Read(b.bytes, {0x12}, {});
    std::map<std::pair<int, int>, tscheck::EitEvent> parsed;
    for (const auto& s : report.sections) {
        const auto eit = tscheck::ParseEit(s.bytes);
        ASSERT_TRUE(eit);
        // Takes the schedule tables only. The key needs the service id as well, since event ids
        // are unique only within a service.
        if (eit->tableId >= 0x50)
            for (const auto& e : eit->events)
                parsed[{eit->serviceId, e.eventId}] = e;
    }
    std::size_t listed = 0;
    for (const auto& svc : b.sidecar["services"]) {
        const auto& events = svc["events"];
        // An empty list would make the comparison below pass without comparing anything for that
        // service.
        ASSERT_FALSE(events.empty()) << svc["name"];
        // Back to back over the window: the base day and the day after.
        EXPECT_EQ(events.front()["startUnix"], 1709251200);
        for (const auto& e : events) {
            ++listed;
            const auto it = parsed.find({svc["serviceId"].get<int>(), e["eventId"].get<int>()});
            ASSERT_NE(it, parsed.end()) << e.dump();
            EXPECT_EQ(it->second.start, e["startUnix"].get<std::int64_t>());
            EXPECT_EQ(it->second.duration, e["durationSeconds"].get<int>());
            EXPECT_EQ(it->second.name, e["name"].get<std::string>());
            EXPECT_EQ(it->second.text, e["text"].get<std::string>());
        }
    }
    EXPECT_EQ(listed, parsed.size());
}

// Descriptions that cannot be built are refused with a message naming the fault.
struct BadCase {
    const char* name;
    // Applied to a valid description, so that one broken rule is the reason for the refusal.
    std::function<void(MuxDescription&)> spoil;
    // A fragment that must occur in the error text; the rest of the wording is free to change.
    const char* message;
};

// The limits behind the numbers: a packet is 188 * 8 = 1504 bits, and 1000000 is no multiple of
// that. 2000 ms would hold 83.3 MP2 frames of 24 ms. 1504 * 1000 is a whole number of packets, so
// it gets past the first rule and fails for lack of room. PID 0x12 belongs to the event tables.
const BadCase kBadCases[] = {
    {"BitrateNotWholePackets", [](MuxDescription& d) { d.bitrate = 1000000; }, "multiple of 1504"},
    {"DurationNotWholeAudioFrames", [](MuxDescription& d) { d.durationMs = 2000; }, "whole number of audio frames"},
    {"PidTwice", [](MuxDescription& d) { d.services[1].audio[0].pid = 0x201; }, "used twice"},
    {"ServiceIdTwice", [](MuxDescription& d) { d.services[2].serviceId = 0x0101; }, "used twice"},
    {"RadioWithoutAudio", [](MuxDescription& d) { d.services[2].audio.clear(); }, "needs an audio track"},
    {"NameOutsideLatin1", [](MuxDescription& d) { d.services[0].name = "Привет"; }, "outside Latin-1"},
    {"TeletextPageNumber", [](MuxDescription& d) { d.services[0].teletext->pages = {{950, {}, {{"x"}}}}; }, "100..899"},
    {"TeletextRowTooLong",
     [](MuxDescription& d) { d.services[0].teletext->pages = {{100, {}, {{std::string(41, 'x')}}}}; }, "longer than 40"},
    {"EventWithoutName",
     [](MuxDescription& d) { d.services[0].events = {MakeEvent(1, kBaseUtc, 60, "eng", "", "", "", 0)}; }, "is empty"},
    {"StreamsExceedBitrate", [](MuxDescription& d) { d.bitrate = 1504 * 1000; }, "raise the bitrate"},
    {"PidReserved", [](MuxDescription& d) { d.services[0].pmtPid = 0x12; }, "outside 0x0020..0x1FFE"},
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadDescriptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptions, AreRefusedWithAReason)
{
    MuxDescription d = ThreeServices();
    GetParam().spoil(d);
    std::vector<std::uint8_t> ts;
    // The fault is reported in the result and not thrown, so ok and error are what a caller has to
    // look at.
    const MuxResult r = BuildMux(d, ts);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDescriptions, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadJsonCase {
    const char* name;
    // Must be well-formed JSON: json::parse throws on a syntax error before the conversion under
    // test would run.
    const char* json;
    // Most fragments hold the path of the field, with array indexes counted from 0, so a user can
    // find the spot in a long description.
    const char* message;
};

// PIDs have 13 bits, so 8191 is the largest value and 9000 has to be refused. A number may also be
// written as a hex string, which is why "0xZZ" is a bad number and not a wrong type.
const BadJsonCase kBadJson[] = {
    {"UnknownField", R"({"bitrat": 9024000})", "bitrat: unknown field"},
    {"UnknownServiceType", R"({"services": [{"serviceId": 1, "type": "satellite"}]})", "services[0].type: \"satellite\" is not one of"},
    {"BadTime", R"({"services": [{"serviceId": 1, "events": [{"start": "yesterday"}]}]})", "services[0].events[0].start"},
    {"BadOrbit", R"({"delivery": {"system": "DVB-S", "orbitalPosition": "19.2X"}})", "delivery.orbitalPosition"},
    {"BadPid", R"({"services": [{"serviceId": 1, "pmtPid": "0xZZ"}]})", "services[0].pmtPid: \"0xZZ\" is not a number"},
    {"PidTooLarge", R"({"services": [{"serviceId": 1, "videoPid": 9000}]})", "larger than 8191"},
    {"NotAnObject", R"([1, 2])", "must be an object"},
};

void PrintTo(const BadJsonCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadJson : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(BadJson, NamesTheField)
{
    std::string error;
    const auto d = DescriptionFromJson(json::parse(GetParam().json), error);
    EXPECT_FALSE(d);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadJson, ::testing::ValuesIn(kBadJson),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MkmuxProgram, WritesTheStreamAndItsSidecar)
{
    const fs::path dir = pravix::testing::TempDir("tool");
    const fs::path description = dir / "mux.json";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the program reads it.
    std::ofstream(description) << R"({
      "bitrate": 3008000, "durationMs": 960, "transportStreamId": 5,
      "baseTime": "2024-03-01T12:00:00Z", "epgDaysBefore": 0, "epgDaysAfter": 0,
      "delivery": {"system": "DVB-C", "frequencyKHz": 346000, "modulation": "256QAM"},
      "services": [{"serviceId": "0x0501", "name": "Tool Radio", "type": "radio",
                    "audio": [{"codec": "mp2", "language": "nld", "toneHz": 500}]}]
    })";
    // The test does not create the directory "out", so the program has to.
    const fs::path out = dir / "out" / "mux.ts";
    const auto r = pravix::testing::RunTool((pravix::testing::BinDir() / "mkmux").string(), {description.string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // is_object check below as a normal test failure.
    const json sidecar = json::parse(tscheck::ReadFile((dir / "out" / "mux.ts.json").string()), nullptr, false);
    ASSERT_TRUE(sidecar.is_object());
    EXPECT_EQ(fs::file_size(out), sidecar["packetCount"].get<std::uint64_t>() * 188);
    // 3008000 bit/s divided by 1504 bits is 2000 packets per second, and 0.96 seconds of that are
    // 1920 packets.
    EXPECT_EQ(sidecar["packetCount"], 2000 * 96 / 100);
    EXPECT_EQ(sidecar["baseTimeUtc"], "2024-03-01T12:00:00Z");
    EXPECT_EQ(sidecar["delivery"]["system"], "DVB-C");
    const auto& svc = sidecar["services"].at(0);
    // Written as a hex string in the description, reported as a number.
    EXPECT_EQ(svc["serviceId"], 0x0501);
    EXPECT_EQ(svc["type"], "radio");
    // The description names no PIDs, so these are the ones the program assigns by itself. For
    // radio the PCR PID is set although there is no video, and a video PID of 0 means none.
    EXPECT_EQ(svc["pmtPid"], 0x101);
    EXPECT_EQ(svc["pcrPid"], 0x280);
    EXPECT_EQ(svc["audio"].at(0)["language"], "nld");
    EXPECT_EQ(svc["audio"].at(0)["toneHz"], 500.0);
    EXPECT_EQ(svc["videoPid"], 0);
}

// Exit code 1 stands for input that cannot be used, be it an impossible description, broken JSON
// or a missing file. Code 2 stands for a wrong command line. Scripts can tell the two apart
// without reading the message.
TEST(MkmuxProgram, ReportsBadInputWithoutWritingAnything)
{
    const fs::path dir = pravix::testing::TempDir("tool");
    const fs::path description = dir / "bad.json";
    std::ofstream(description) << R"({"bitrate": 1000, "services": []})";
    const std::string mkmux = (pravix::testing::BinDir() / "mkmux").string();
    auto r = pravix::testing::RunTool(mkmux, {description.string(), (dir / "bad.ts").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("multiple of 1504"), std::string::npos) << r.err;
    // A refused description must not leave a file behind that could be taken for a finished
    // stream.
    EXPECT_FALSE(fs::exists(dir / "bad.ts"));

    std::ofstream(dir / "broken.json") << "{ \"bitrate\": ";
    r = pravix::testing::RunTool(mkmux, {(dir / "broken.json").string(), (dir / "b.ts").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not valid JSON"), std::string::npos) << r.err;

    r = pravix::testing::RunTool(mkmux, {(dir / "missing.json").string(), (dir / "m.ts").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

    r = pravix::testing::RunTool(mkmux, {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
}

// The demo set built with the program: the values other parts of the system rely on.
struct DemoService {
    int id;
    const char* name;
    const char* type;
    // Expected as a property of the service as a whole, not of single streams.
    bool scrambled;
    std::vector<std::pair<std::string, std::string>> audio;  // codec, language
    // Whether there is a teletext stream at all; its PID is left open.
    bool teletext;
};
struct DemoMux {
    const char* file;
    int tsid;
    int frequencyKHz;
    // In the order of the sidecar, since the test compares by index.
    std::vector<DemoService> services;
};

const DemoMux kDemo[] = {
    {"demo-t474", 1, 474000,
     {{0x0101, "Pravix One", "tv", false, {{"mp2", "eng"}, {"mp2", "deu"}}, true},
      {0x0102, "Pravix Two", "tv", false, {{"mp2", "eng"}}, false},
      {0x0103, "Pravix Radio", "radio", false, {{"mp2", "eng"}}, false}}},
    {"demo-t522", 2, 522000,
     {{0x0201, "Pravix Sport", "tv", false, {{"mp2", "eng"}, {"ac3", "eng"}}, false},
      {0x0202, "Pravix News", "tv", false, {{"mp2", "eng"}}, true},
      {0x0203, "Pravix Cinema", "tv", true, {{"mp2", "eng"}}, false}}},
    {"demo-t618", 3, 618000,
     {{0x0301, "Pravix Kids", "tv", false, {{"mp2", "eng"}}, false},
      {0x0302, "Pravix Jazz", "radio", false, {{"mp2", "eng"}}, false}}},
};

// Reads files that must already be in the data directory and builds nothing itself. A change to a
// name, id or frequency in the demo descriptions has to be made in the table above as well.
TEST(DemoSet, HasTheFixedMuxesAndServices)
{
    for (const auto& mux : kDemo) {
        SCOPED_TRACE(mux.file);
        const fs::path ts = pravix::testing::DataDir() / "machine" / "demo" / (std::string(mux.file) + ".ts");
        ASSERT_TRUE(fs::exists(ts)) << ts;
        const json sidecar = json::parse(tscheck::ReadFile(ts.string() + ".json"), nullptr, false);
        ASSERT_TRUE(sidecar.is_object());
        EXPECT_EQ(fs::file_size(ts), sidecar["packetCount"].get<std::uint64_t>() * 188);
        // 24 seconds hold a whole number of frames of 24, 32 and 40 ms, so each kind of stream can
        // loop without a cut frame.
        EXPECT_EQ(sidecar["loopDurationMs"], 24000);
        EXPECT_EQ(sidecar["transportStreamId"], mux.tsid);
        EXPECT_EQ(sidecar["originalNetworkId"], 0x22F1);
        EXPECT_EQ(sidecar["networkId"], 0x3001);
        EXPECT_EQ(sidecar["networkName"], "Pravix Demo Network");
        // Objects are compared as a whole: an extra or missing key fails just as a wrong value
        // does, while the order of keys is of no importance.
        const json delivery = {{"system", "DVB-T"},      {"frequencyKHz", mux.frequencyKHz}, {"bandwidthMHz", 8},
                               {"transmissionMode", "8k"}, {"guardInterval", "1/4"},           {"modulation", "64QAM"},
                               {"codeRate", "2/3"}};
        EXPECT_EQ(sidecar["delivery"], delivery);
        ASSERT_EQ(sidecar["services"].size(), mux.services.size());
        for (std::size_t i = 0; i < mux.services.size(); ++i) {
            const auto& want = mux.services[i];
            const auto& got = sidecar["services"][i];
            EXPECT_EQ(got["serviceId"], want.id);
            EXPECT_EQ(got["name"], want.name);
            EXPECT_EQ(got["provider"], "Pravix Demo");
            EXPECT_EQ(got["type"], want.type);
            EXPECT_EQ(got["scrambled"], want.scrambled);
            // A PID of 0 in the sidecar means that the service has no such stream.
            EXPECT_EQ(got["teletextPid"] != 0, want.teletext);
            EXPECT_EQ(got["videoPid"] != 0, std::string(want.type) == "tv");
            ASSERT_EQ(got["audio"].size(), want.audio.size());
            for (std::size_t k = 0; k < want.audio.size(); ++k) {
                EXPECT_EQ(got["audio"][k]["codec"], want.audio[k].first);
                EXPECT_EQ(got["audio"][k]["language"], want.audio[k].second);
            }
            EXPECT_FALSE(got["events"].empty());
        }
    }
}

}  // namespace
