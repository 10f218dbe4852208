/*
 * Builds the PAT, CAT, PMT, SDT, NIT, TDT and TOT as finished sections from a mux description
 * whose PIDs and teletext page types are already filled in. Tables with the long syntax write
 * their body into a LongSection and return its Finish(); the TDT and TOT frame themselves.
 * Descriptor bodies are collected in a writer of their own because their length byte comes first,
 * while longer loops reserve a length field and patch it afterwards. Nothing is kept between
 * calls. The SDT and NIT come back as an empty vector when they exceed the section limit.
 */
#include "tools/mkmux/SiTables.h"

#include "tools/mkmux/EpgGenerator.h"
#include "tools/mkmux/SiEncoding.h"

#include <chrono>
#include <cstdlib>

namespace muxgen {

namespace {

constexpr unsigned kReservedPidBits = 0xE000;  // three reserved bits before a 13-bit PID
// Shared by all long sections here. Receivers use the version to notice changed content, so tables
// that change within a stream would need different values.
constexpr std::uint8_t kVersion = 0;
constexpr unsigned kRunning = 4;
constexpr std::uint32_t kTenHzPerKHz = 100;
constexpr std::uint8_t kAudioTypeUndefined = 0;
constexpr std::uint8_t kTeletextMagazineMask = 0x07;

// The length field is one byte, so a body may have at most 255 bytes.
void Descriptor(ByteWriter& w, std::uint8_t tag, const std::vector<std::uint8_t>& body)
{
    w.U8(tag);
    w.U8(static_cast<unsigned>(body.size()));
    w.Bytes(body);
}

// A loop preceded by a 12-bit length with reserved bits set; `fill` writes the loop.
template <typename Fill>
void LengthPrefixed(ByteWriter& w, Fill&& fill)
{
    // The position is kept as an index because the buffer may be reallocated while the loop is
    // written. `fill` must append to the same `w`, and calls may nest.
    const std::size_t at = w.Mark();
    w.U16(0);
    const std::size_t start = w.Size();
    fill();
    // The two length bytes themselves are not counted; an empty loop gives 0xF000.
    w.PatchU16(at, kReservedLengthBits | static_cast<unsigned>(w.Size() - start));
}

void DvbText(ByteWriter& w, const std::string& text)
{
    // Text that cannot be encoded is written as length 0, which keeps the fields after it in
    // place.
    const auto bytes = EncodeDvbText(text).value_or(std::vector<std::uint8_t>{});
    w.U8(static_cast<unsigned>(bytes.size()));
    w.Bytes(bytes);
}

void Iso639(ByteWriter& w, const std::string& language, std::uint8_t audioType)
{
    ByteWriter body;
    // An entry is three language letters plus the audio type, so `language` must be a three-letter
    // code.
    body.Text(language);
    body.U8(audioType);
    Descriptor(w, kIso639Descriptor, body.Take());
}

// Eight BCD digits of a frequency: `value` is in the descriptor's unit.
std::uint32_t Bcd8(std::uint64_t value)
{
    std::uint32_t out = 0;
    // Fills nibbles from the lowest digit up: 1234 becomes 0x00001234, and digits beyond the
    // eighth are dropped.
    for (int shift = 0; shift < 32; shift += 4) {
        out |= static_cast<std::uint32_t>(value % 10) << shift;
        value /= 10;
    }
    return out;
}

// These codes fit the satellite and cable descriptors directly; the terrestrial one counts from
// 1/2 = 0 and subtracts one.
unsigned FecInnerCode(CodeRate r)
{
    switch (r) {
    case CodeRate::Fec1_2: return 1;
    case CodeRate::Fec2_3: return 2;
    case CodeRate::Fec3_4: return 3;
    case CodeRate::Fec5_6: return 4;
    case CodeRate::Fec7_8: return 5;
    case CodeRate::None: return 0xF;
    }
    return 0;
}

void DeliveryDescriptor(ByteWriter& w, const Delivery& del)
{
    ByteWriter b;
    switch (del.system) {
    case DeliverySystem::Terrestrial: {
        constexpr unsigned kBandwidth8 = 0;  // 8 MHz = 0, 7 = 1, 6 = 2, 5 = 3
        constexpr unsigned kPriorityHp = 1, kNoTimeSlicing = 1, kNoMpeFec = 1, kReserved = 0x3;
        constexpr unsigned kNonHierarchical = 0;
        b.U32(del.frequencyKHz * kTenHzPerKHz);
        // The bandwidth code falls as the width grows: 7 MHz gives 8 - 7 = 1 and the byte 0x3F,
        // while 8 MHz gives 0x1F.
        b.U8(((kBandwidth8 + (8 - del.bandwidthMHz)) << 5) | (kPriorityHp << 4) | (kNoTimeSlicing << 3) |
             (kNoMpeFec << 2) | kReserved);
        // Any modulation other than QPSK and 16-QAM is signalled as 64-QAM.
        const unsigned constellation = del.modulation == Modulation::Qpsk ? 0 : del.modulation == Modulation::Qam16 ? 1 : 2;
        const unsigned rate = FecInnerCode(del.codeRate) - 1;  // 1/2 = 0 ... 7/8 = 4
        b.U8((constellation << 6) | (kNonHierarchical << 3) | rate);
        // The enumerator values go straight into two-bit fields, so renumbering these enums would
        // change the stream.
        const unsigned guard = static_cast<unsigned>(del.guardInterval);
        const unsigned mode = static_cast<unsigned>(del.transmissionMode);
        // The low-priority rate repeats the high-priority one, as the mode is non-hierarchical.
        b.U8((rate << 5) | (guard << 3) | (mode << 1) | 0 /* other_frequency_flag */);
        b.U32(0xFFFFFFFF);
        Descriptor(w, kTerrestrialDeliveryDescriptor, b.Take());
        break;
    }
    case DeliverySystem::Satellite: {
        constexpr unsigned kModulationQpsk = 1, kDvbS = 0, kRollOff = 0;
        // 11954000 kHz becomes 1195400 and then 0x01195400, read as 011.95400 GHz.
        b.U32(Bcd8(del.frequencyKHz / 10));  // 10 kHz units, GHz with 5 decimals
        // Four BCD digits in tenths of a degree: 192 becomes 0x0192 for 19.2 degrees.
        b.U16(Bcd8(static_cast<std::uint64_t>(del.orbitalPositionTenths)) & 0xFFFF);
        b.U8(((del.east ? 1u : 0u) << 7) | (static_cast<unsigned>(del.polarisation) << 5) | (kRollOff << 3) |
             (kDvbS << 2) | kModulationQpsk);
        // 27500 ksym/s becomes 0x00275000. Shifting it left by four frees the low nibble for the
        // FEC code, so 3/4 gives 0x02750003.
        const std::uint32_t symbolRate = Bcd8(std::uint64_t{del.symbolRateKsps} * 10);  // 100 sym/s units, 7 digits
        b.U32((symbolRate << 4) | FecInnerCode(del.codeRate));
        Descriptor(w, kSatelliteDeliveryDescriptor, b.Take());
        break;
    }
    case DeliverySystem::Cable: {
        constexpr unsigned kFecOuterRs = 2;
        // 346000 kHz becomes 0x03460000, read as 0346.0000 MHz. Widening to 64 bits first keeps
        // the product from overflowing.
        b.U32(Bcd8(std::uint64_t{del.frequencyKHz} * 10));  // 100 Hz units, MHz with 4 decimals
        b.U16(0xFFF0 | kFecOuterRs);
        // The enumerator value is the coded value, so the order of Modulation matters here.
        b.U8(static_cast<unsigned>(del.modulation));  // 16QAM = 1 ... 256QAM = 5
        const std::uint32_t symbolRate = Bcd8(std::uint64_t{del.symbolRateKsps} * 10);
        b.U32((symbolRate << 4) | FecInnerCode(del.codeRate));
        Descriptor(w, kCableDeliveryDescriptor, b.Take());
        break;
    }
    }
}

void TransportEntry(ByteWriter& w, std::uint16_t tsid, std::uint16_t onid, const Delivery& del,
                    const std::vector<NetworkTransport::ServiceEntry>& services)
{
    w.U16(tsid);
    w.U16(onid);
    // The length covers both descriptors of this transport. In the NIT this loop sits inside the
    // outer transport loop, whose own length is patched later.
    LengthPrefixed(w, [&] {
        DeliveryDescriptor(w, del);
        ByteWriter list;
        for (const auto& s : services) {
            list.U16(s.serviceId);
            list.U8(static_cast<unsigned>(s.type));
        }
        Descriptor(w, kServiceListDescriptor, list.Take());
    });
}

std::int64_t LastSundayUtc(int year, unsigned month)
{
    using namespace std::chrono;
    // European clocks change at 01:00 UTC on the last Sunday of the month; for March 2024 that is
    // the 31st, giving 1711846800.
    const year_month_weekday_last ymwl{std::chrono::year{year}, std::chrono::month{month}, weekday_last{Sunday}};
    constexpr std::int64_t kChangeHourUtc = 3600;
    return std::int64_t{sys_days{ymwl}.time_since_epoch().count()} * kSecondsPerDay + kChangeHourUtc;
}

unsigned BcdOffset(int minutes)
{
    // Hours and minutes as BCD, magnitude only: both 90 and -90 give 0x0130.
    minutes = std::abs(minutes);
    return (unsigned{ToBcd(minutes / 60)} << 8) | ToBcd(minutes % 60);
}

}  // namespace

std::uint8_t AudioStreamType(AudioCodec codec)
{
    // Private PES does not name the codec, which is why BuildPmt adds a descriptor for AC-3.
    return codec == AudioCodec::Mp2 ? kStreamTypeMpeg1Audio : kStreamTypePrivatePes;
}

Section BuildPat(const MuxDescription& d)
{
    LongSection s(kPatTableId, d.transportStreamId, kVersion, 0, 0);
    auto& w = s.Body();
    w.U16(0);  // program 0: the network PID
    w.U16(kReservedPidBits | kNitPid);
    for (const auto& svc : d.services) {
        w.U16(svc.serviceId);
        w.U16(kReservedPidBits | svc.pmtPid);
    }
    return s.Finish();
}

Section BuildCat(const MuxDescription& d)
{
    // A CAT has no table id extension, so those bits are all set. Its descriptors follow the
    // header without a loop length; section_length alone bounds them.
    LongSection s(kCatTableId, 0xFFFF, kVersion, 0, 0);
    ByteWriter ca;
    ca.U16(d.caSystemId);
    ca.U16(kReservedPidBits | d.emmPid);
    Descriptor(s.Body(), kCaDescriptor, ca.Take());
    return s.Finish();
}

Section BuildPmt(const MuxDescription& d, const Service& svc)
{
    LongSection s(kPmtTableId, svc.serviceId, kVersion, 0, 0);
    auto& w = s.Body();
    w.U16(kReservedPidBits | svc.pcrPid);
    // A CA descriptor at programme level applies to all streams of the service. When the service
    // is not scrambled the loop is empty, but its length field must still be present.
    LengthPrefixed(w, [&] {
        if (svc.scrambled) {
            ByteWriter ca;
            ca.U16(d.caSystemId);
            ca.U16(kReservedPidBits | svc.ecmPid);
            Descriptor(w, kCaDescriptor, ca.Take());
        }
    });
    // A video PID of 0 means the service has no video, and no stream entry is written.
    if (svc.videoPid) {
        w.U8(kStreamTypeMpeg2Video);
        w.U16(kReservedPidBits | svc.videoPid);
        // The length field is mandatory even without descriptors; leaving it out would shift the
        // entries that follow.
        LengthPrefixed(w, [] {});
    }
    for (const auto& a : svc.audio) {
        w.U8(AudioStreamType(a.codec));
        w.U16(kReservedPidBits | a.pid);
        LengthPrefixed(w, [&] {
            if (a.codec == AudioCodec::Ac3)
                Descriptor(w, kAc3Descriptor, {0x00});  // no optional fields
            Iso639(w, a.language, kAudioTypeUndefined);
        });
    }
    if (svc.teletext) {
        w.U8(kStreamTypePrivatePes);
        w.U16(kReservedPidBits | svc.teletext->pid);
        LengthPrefixed(w, [&] {
            ByteWriter pages;
            for (const auto& p : svc.teletext->pages) {
                pages.Text(svc.teletext->language);
                // Magazine 8 is coded as 0 in three bits: page 888 gives magazine 0 and page byte
                // 0x88, page 100 gives magazine 1 and 0x00.
                const unsigned magazine = static_cast<unsigned>(p.page / 100) & kTeletextMagazineMask;
                // `type` is dereferenced unchecked, so it must have been given a value for every
                // page beforehand.
                pages.U8((static_cast<unsigned>(*p.type) << 3) | magazine);
                pages.U8(ToBcd(p.page % 100));
            }
            Descriptor(w, kTeletextDescriptor, pages.Take());
        });
    }
    return s.Finish();
}

std::vector<Section> BuildSdt(const MuxDescription& d)
{
    LongSection s(kSdtActualTableId, d.transportStreamId, kVersion, 0, 0);
    auto& w = s.Body();
    w.U16(d.originalNetworkId);
    w.U8(0xFF);
    for (const auto& svc : d.services) {
        w.U16(svc.serviceId);
        const unsigned schedule = svc.events.empty() ? 0 : 1;
        // Six reserved bits, then the schedule flag: 0xFF for a service with events, 0xFD without.
        // The present/following flag is set in both cases.
        w.U8(0xFC | (schedule << 1) | 1 /* present/following */);
        // LengthPrefixed does not fit here, because the four bits above this length hold the
        // running status and the scrambling flag instead of reserved bits.
        const std::size_t at = w.Mark();
        w.U16(0);
        const std::size_t start = w.Size();
        ByteWriter body;
        body.U8(static_cast<unsigned>(svc.type));
        DvbText(body, svc.provider);
        DvbText(body, svc.name);
        Descriptor(w, kServiceDescriptor, body.Take());
        // With a loop of 20 bytes this is 0x8014 for a clear service and 0x9014 for a scrambled
        // one.
        w.PatchU16(at, (kRunning << 13) | ((svc.scrambled ? 1u : 0u) << 12) | static_cast<unsigned>(w.Size() - start));
    }
    auto section = s.Finish();
    // The header says section 0 of 0 and the table is not split, so too many services or long
    // names give an empty result that the caller has to handle.
    if (section.size() > kMaxPsiSectionBytes)
        return {};
    return {std::move(section)};
}

std::vector<Section> BuildNit(const MuxDescription& d)
{
    LongSection s(kNitActualTableId, d.networkId, kVersion, 0, 0);
    auto& w = s.Body();
    LengthPrefixed(w, [&] {
        ByteWriter name;
        // The descriptor's own length delimits the name, so it is written without the extra length
        // byte that DvbText would add.
        name.Bytes(EncodeDvbText(d.networkName).value_or(std::vector<std::uint8_t>{}));
        Descriptor(w, kNetworkNameDescriptor, name.Take());
    });
    LengthPrefixed(w, [&] {
        // This transport's service list is derived from the same services as the PAT and SDT, so
        // the tables agree.
        std::vector<NetworkTransport::ServiceEntry> own;
        for (const auto& svc : d.services)
            own.push_back({svc.serviceId, svc.type});
        TransportEntry(w, d.transportStreamId, d.originalNetworkId, d.delivery, own);
        for (const auto& t : d.otherTransports)
            TransportEntry(w, t.transportStreamId, t.originalNetworkId, t.delivery, t.services);
    });
    auto section = s.Finish();
    if (section.size() > kMaxPsiSectionBytes)
        return {};
    return {std::move(section)};
}

Section BuildTdt(std::int64_t utc)
{
    ByteWriter w;
    w.U8(kTdtTableId);
    // The short syntax has no version, section numbers or CRC; the whole section is 3 + 5 = 8
    // bytes.
    w.U16(0x7000 | 5);  // no section syntax, reserved bits, 5 bytes of UTC time
    w.U40(EncodeMjdUtc(utc));
    return w.Take();
}

LocalTimeState LocalTimeAt(const LocalTime& rules, std::int64_t utc)
{
    using namespace std::chrono;
    constexpr int kSummerShiftMinutes = 60;
    constexpr unsigned kMarch = 3, kOctober = 10;
    const int standard = rules.standardOffsetMinutes;
    // The year is taken in UTC because the change instants it is used for are UTC as well.
    const year_month_day ymd{sys_days{days{StartOfDayUtc(utc) / kSecondsPerDay}}};
    const int year = static_cast<int>(ymd.year());
    if (!rules.europeanSummerTime) {
        // The descriptor needs a time of change even when none is due, so the next 1 January is
        // given with the same offset on both sides.
        const std::int64_t nextYear = std::int64_t{sys_days{std::chrono::year{year + 1} / 1 / 1}.time_since_epoch().count()} *
                                      kSecondsPerDay;
        return {standard, nextYear, standard};
    }
    const std::int64_t summerStart = LastSundayUtc(year, kMarch);
    const std::int64_t summerEnd = LastSundayUtc(year, kOctober);
    // The comparisons are strict, so the instant of a change already belongs to the new period.
    // With a standard offset of 60, July 2024 yields 120 now, a change on 27 October at 01:00 UTC,
    // then 60.
    if (utc < summerStart)
        return {standard, summerStart, standard + kSummerShiftMinutes};
    if (utc < summerEnd)
        return {standard + kSummerShiftMinutes, summerEnd, standard};
    // After the October change the next one falls in March of the following year.
    return {standard, LastSundayUtc(year + 1, kMarch), standard + kSummerShiftMinutes};
}

Section BuildTot(const MuxDescription& d, std::int64_t utc)
{
    const LocalTimeState lt = LocalTimeAt(d.localTime, utc);
    ByteWriter w;
    w.U8(kTotTableId);
    // The syntax bit is 0 although a TOT ends with a CRC, so LongSection, which sets that bit and
    // writes a longer header, cannot be used.
    w.U16(0x7000);  // length patched below
    w.U40(EncodeMjdUtc(utc));
    LengthPrefixed(w, [&] {
        ByteWriter b;
        b.Text(d.localTime.country);
        const unsigned negative = lt.offsetMinutes < 0 ? 1 : 0;
        b.U8((static_cast<unsigned>(d.localTime.region) << 2) | 0x02 /* reserved */ | negative);
        b.U16(BcdOffset(lt.offsetMinutes));
        b.U40(EncodeMjdUtc(lt.changeUtc));
        b.U16(BcdOffset(lt.nextOffsetMinutes));
        Descriptor(w, kLocalTimeOffsetDescriptor, b.Take());
    });
    auto& bytes = w.Data();
    // Same count as in LongSection::Finish. With a three-letter country there are 25 bytes so far,
    // so the length is 25 - 3 + 4 = 26 and the section starts with its table id, 0x70, 0x1A.
    const std::size_t length = bytes.size() - 3 + kCrcBytes;
    bytes[1] = static_cast<std::uint8_t>(0x70 | (length >> 8));
    bytes[2] = static_cast<std::uint8_t>(length);
    // Comes after the patch because the CRC includes the length bytes.
    w.U32(Crc32Mpeg(bytes.data(), bytes.size()));
    return w.Take();
}

}  // namespace muxgen
