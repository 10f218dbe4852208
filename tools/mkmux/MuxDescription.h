// The description of one generated transport stream (a transponder's multiplex): tuning
// parameters, network identity, services with their elementary streams, teletext pages and
// programme-guide events. Plain data, mirrored one to one by the JSON format of mkmux
// (DescriptionJson.h). Fields left at 0 or empty are filled by ResolveDescription.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace muxgen {

enum class DeliverySystem { Terrestrial, Satellite, Cable };
enum class Modulation { Qpsk, Qam16, Qam32, Qam64, Qam128, Qam256 };
enum class CodeRate { Fec1_2, Fec2_3, Fec3_4, Fec5_6, Fec7_8, None };
enum class GuardInterval { G1_32, G1_16, G1_8, G1_4 };
enum class TransmissionMode { Mode2k, Mode8k, Mode4k };
enum class Polarisation { Horizontal, Vertical, CircularLeft, CircularRight };

// The tuning parameters, carried in the NIT's delivery-system descriptor.
struct Delivery {
    DeliverySystem system = DeliverySystem::Terrestrial;
    std::uint32_t frequencyKHz = 474000;  // DVB-T centre, DVB-S downlink, DVB-C centre frequency
    // DVB-T
    int bandwidthMHz = 8;  // 5..8
    TransmissionMode transmissionMode = TransmissionMode::Mode8k;
    GuardInterval guardInterval = GuardInterval::G1_4;
    // DVB-T constellation, DVB-S modulation (QPSK only), DVB-C QAM order
    Modulation modulation = Modulation::Qam64;
    // DVB-T high-priority code rate, DVB-S and DVB-C inner FEC
    CodeRate codeRate = CodeRate::Fec2_3;
    // DVB-S and DVB-C
    std::uint32_t symbolRateKsps = 27500;
    // DVB-S
    Polarisation polarisation = Polarisation::Horizontal;
    int orbitalPositionTenths = 192;  // 19.2 degrees
    bool east = true;
};

enum class ServiceType : std::uint8_t { Tv = 0x01, Radio = 0x02 };
enum class AudioCodec { Mp2, Ac3 };

struct AudioTrack {
    std::uint16_t pid = 0;  // 0: from the PID scheme
    AudioCodec codec = AudioCodec::Mp2;
    std::string language = "eng";  // ISO 639-2, three lower-case letters
    double toneHz = 0;              // 0: chosen from the service id and track; rounded to whole cycles per loop
    int bitrateKbps = 0;            // 0: 192
};

enum class TeletextPageType : std::uint8_t { Initial = 0x01, AdditionalInfo = 0x03, Schedule = 0x04 };

struct TeletextPage {
    int page = 100;  // decimal page number 100..899 (magazine 8 is written as 8xx)
    std::optional<TeletextPageType> type;  // unset: Initial for the first page, AdditionalInfo otherwise
    // One entry per subpage (subcodes 0001, 0002... when there are several, 0000 for one);
    // each holds rows 1..23 of printable ASCII, at most 40 characters a row.
    std::vector<std::vector<std::string>> subpages;
};

struct Teletext {
    std::uint16_t pid = 0;  // 0: from the PID scheme
    std::string language = "eng";
    std::vector<TeletextPage> pages;  // empty: index 100, pages 101..103 and 104 with three subpages
};

struct Event {
    std::uint16_t eventId = 0;  // 0: numbered in order
    std::int64_t startUtc = 0;  // seconds since 1970-01-01 00:00 UTC
    int durationSeconds = 0;
    std::string language = "eng";
    std::string name;  // UTF-8; encoded as Latin-1 with its prefix when not plain ASCII
    std::string text;
    std::string extendedText;  // optional, split over extended event descriptors
    std::uint8_t content = 0;  // content_nibble_level_1 << 4 | level_2; 0: no content descriptor
};

struct Service {
    std::uint16_t serviceId = 0;
    std::string name;
    std::string provider;  // empty: "Pravix Demo"
    ServiceType type = ServiceType::Tv;
    bool scrambled = false;  // payload scrambled (meaningless), CA descriptor in the PMT
    std::uint16_t pmtPid = 0;
    std::uint16_t pcrPid = 0;    // 0: the video PID, or the first audio PID of a radio service
    std::uint16_t videoPid = 0;  // TV services only
    std::uint16_t ecmPid = 0;    // scrambled services only
    int videoBitrateKbps = 2000;
    std::optional<std::uint32_t> colour;  // 0xRRGGBB of the picture; unset: from a palette
    std::vector<AudioTrack> audio;
    std::optional<Teletext> teletext;
    bool generateEvents = true;  // with no events listed: a generated programme guide
    std::vector<Event> events;
};

// A further transport stream of the same network, listed in the NIT.
struct NetworkTransport {
    struct ServiceEntry {
        std::uint16_t serviceId = 0;
        ServiceType type = ServiceType::Tv;
    };
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;  // 0: the mux's own
    Delivery delivery;
    std::vector<ServiceEntry> services;
};

// The local time offset of the TOT (one country, one region).
struct LocalTime {
    std::string country = "DEU";  // ISO 3166 alpha-3
    int region = 0;
    int standardOffsetMinutes = 60;  // offset of local time to UTC outside daylight saving
    bool europeanSummerTime = true;  // +60 min from the last Sunday of March to the last of October, 01:00 UTC
};

struct MuxDescription {
    std::uint32_t bitrate = 0;  // bit/s, a multiple of 1504 (a whole number of packets a second)
    int durationMs = 24000;     // loop length; every stream must hold a whole number of frames
    std::uint16_t transportStreamId = 1;
    std::uint16_t originalNetworkId = 0x22F1;
    std::uint16_t networkId = 0x3001;
    std::string networkName = "Pravix Demo Network";
    Delivery delivery;
    std::optional<std::int64_t> baseTimeUtc;  // time at the start of the file; unset: generation time
    LocalTime localTime;
    int epgDaysBefore = 1;  // generated guide and schedule tables: from midnight UTC this many days before the base day
    int epgDaysAfter = 7;   // ... to the end of this many days after it
    std::uint16_t caSystemId = 0x2600;
    std::uint16_t emmPid = 0;  // 0: from the PID scheme when a service is scrambled
    std::vector<NetworkTransport> otherTransports;
    std::vector<Service> services;
};

// The PID scheme for fields left at 0; n is the service's position in the mux, from 1.
inline constexpr std::uint16_t kPmtPidBase = 0x100;        // PMT 0x100 + n
inline constexpr std::uint16_t kVideoPidBase = 0x200;      // video 0x200 + n
inline constexpr std::uint16_t kAudioPidBase = 0x280;      // audio 0x280 + 0x10 (n - 1) + track
inline constexpr std::uint16_t kAudioPidStride = 0x10;
inline constexpr std::uint16_t kTeletextPidBase = 0x300;   // teletext 0x300 + n
inline constexpr std::uint16_t kEcmPidBase = 0x380;        // ECM 0x380 + n
inline constexpr std::uint16_t kDefaultEmmPid = 0x3F0;     // EMM, listed in the CAT

inline constexpr const char* kDefaultProvider = "Pravix Demo";
inline constexpr int kDefaultAudioBitrateKbps = 192;

// Fills the defaults (PIDs, provider, tones, colours, teletext pages, generated events,
// base time) and checks the description. `nowUtc` is the base time used when the
// description fixes none. Returns an empty string on success, else what is wrong.
[[nodiscard]] std::string ResolveDescription(MuxDescription& d, std::int64_t nowUtc);

// The first audio track of a codec, or nullptr.
const AudioTrack* FirstTrack(const Service& s, AudioCodec codec);

}  // namespace muxgen
