// A small transport-stream reader for the generator's tests, written independently of the
// generator: packets, continuity counters, PCRs, PES time stamps and payloads, sections with
// their CRC, and the PSI/SI tables the generator writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tscheck {

inline constexpr std::size_t kPacket = 188;

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size);  // bit by bit

struct Pcr {
    std::int64_t packet = 0;
    std::int64_t value27 = 0;
};

struct Pes {
    std::int64_t packet = 0;  // index of the packet that starts it
    std::uint8_t streamId = 0;
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::size_t declaredLength = 0;  // PES_packet_length + 6, 0 when unbounded
    std::size_t totalLength = 0;     // bytes collected
    bool randomAccess = false;       // random_access_indicator on its first packet
    std::vector<std::uint8_t> header;  // the whole PES header
    std::vector<std::uint8_t> payload;
};

struct Section {
    std::uint16_t pid = 0;
    std::int64_t packet = 0;
    std::vector<std::uint8_t> bytes;
    bool crcChecked = false;  // long syntax or TOT
    bool crcOk = false;
};

struct PidInfo {
    std::int64_t packets = 0;
    std::int64_t payloadPackets = 0;
    std::int64_t scrambledPackets = 0;
    int ccErrors = 0;
    int firstCc = -1;
    int lastCc = -1;
    std::vector<Pcr> pcrs;
    std::vector<Pes> pes;
};

struct Report {
    std::int64_t packets = 0;
    std::vector<std::string> errors;  // sync, adaptation field, PES or section framing
    std::map<std::uint16_t, PidInfo> pids;
    std::vector<Section> sections;
};

// Reads `ts`; PES are gathered on `pesPids` (payload kept when `keepPayload`), sections on
// `sectionPids`.
Report Read(const std::vector<std::uint8_t>& ts, const std::set<std::uint16_t>& sectionPids,
            const std::set<std::uint16_t>& pesPids, bool keepPayload = false);

std::vector<std::uint8_t> ReadFile(const std::string& path);

// DVB text to UTF-8: default table (ASCII part only) or the Latin-1 prefix 0x10 0x00 0x01.
// nullopt for any other coding.
std::optional<std::string> DvbText(const std::vector<std::uint8_t>& bytes);
// The 40-bit MJD/BCD field to seconds since 1970, through the calendar date.
std::int64_t MjdUtcToUnix(const std::uint8_t* p);
int BcdDurationSeconds(const std::uint8_t* p);

struct Descriptor {
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> body;
};
std::vector<Descriptor> Descriptors(const std::uint8_t* p, std::size_t length);

struct PmtStream {
    std::uint8_t type = 0;
    std::uint16_t pid = 0;
    std::vector<Descriptor> descriptors;
};
struct Pmt {
    std::uint16_t programNumber = 0;
    std::uint16_t pcrPid = 0;
    std::vector<Descriptor> programDescriptors;
    std::vector<PmtStream> streams;
};
std::optional<Pmt> ParsePmt(const std::vector<std::uint8_t>& section);

struct SdtService {
    std::uint16_t serviceId = 0;
    bool scheduleFlag = false;
    bool presentFollowingFlag = false;
    int running = 0;
    bool freeCa = false;
    int serviceType = 0;
    std::string provider;
    std::string name;
};
std::vector<SdtService> ParseSdt(const std::vector<std::uint8_t>& section);

struct NitTransport {
    std::uint16_t tsid = 0;
    std::uint16_t onid = 0;
    std::vector<Descriptor> descriptors;
};
struct Nit {
    std::uint16_t networkId = 0;
    std::string networkName;
    std::vector<NitTransport> transports;
};
std::optional<Nit> ParseNit(const std::vector<std::uint8_t>& section);

struct EitEvent {
    std::uint16_t eventId = 0;
    std::int64_t start = 0;
    int duration = 0;
    int running = 0;
    bool freeCa = false;
    std::string language;
    std::string name;
    std::string text;
    std::string extendedText;
    std::vector<std::uint8_t> rawName;  // as sent, with any coding prefix
    int content = 0;
};
struct EitSection {
    std::uint8_t tableId = 0;
    std::uint16_t serviceId = 0;
    std::uint16_t tsid = 0;
    std::uint16_t onid = 0;
    int sectionNumber = 0;
    int lastSectionNumber = 0;
    int segmentLastSectionNumber = 0;
    int lastTableId = 0;
    std::vector<EitEvent> events;
};
std::optional<EitSection> ParseEit(const std::vector<std::uint8_t>& section);

}  // namespace tscheck
