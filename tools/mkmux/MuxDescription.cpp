/*
 * Completes a partly filled multiplex description in place, or reports in one sentence why it
 * cannot be built. ResolveDescription first checks bit rate and loop length, since the frame
 * counts of the services rest on them, then sets the base time that generated events need, and
 * passes each service to ResolveService. PIDs are compared only after that, when the defaults are
 * in place. Checks return text, empty for success, and the first failure ends the work, leaving
 * the description partly filled.
 */
#include "tools/mkmux/MuxDescription.h"

#include "tools/mkmux/EpgGenerator.h"
#include "tools/mkmux/SiEncoding.h"
#include "tools/mkmux/TeletextEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace muxgen {

namespace {

constexpr std::uint32_t kBitsPerPacket = 188 * 8;
constexpr int kMaxDurationMs = 10 * 60 * 1000;
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{1} << 30;  // built in memory
// Frame lengths follow from the formats: 1152 samples at 48 kHz last 24 ms, 1536 last 32 ms. A
// loop with video, MP2 and AC-3 must therefore be a multiple of 480 ms, which the default of 24000
// ms is.
constexpr int kVideoFrameMs = 40;
constexpr int kMp2FrameMs = 24;
constexpr int kAc3FrameMs = 32;
constexpr int kTeletextPesMs = 40;
// DVB keeps the PIDs below 0x20 for its own tables, and 0x1FFF marks null packets, so neither may
// be given to a stream.
constexpr std::uint16_t kFirstUserPid = 0x20;
constexpr std::uint16_t kLastUserPid = 0x1FFE;
constexpr int kMaxEpgDays = 30;
// 99:59:59, the longest time that the six decimal digits of an EIT duration can hold.
constexpr int kMaxEventSeconds = 99 * 3600 + 59 * 60 + 59;
constexpr std::size_t kMaxShortEventTextBytes = 250;  // name + text in one 255-byte descriptor
constexpr std::size_t kMaxTeletextRows = 23;
constexpr std::size_t kMaxTeletextColumns = 40;
constexpr std::size_t kMaxSubpages = 79;
constexpr int kMinVideoKbps = 300;
constexpr int kMaxVideoKbps = 15000;
constexpr double kMinToneHz = 20;
constexpr double kMaxToneHz = 16000;

constexpr std::array<int, 14> kMp2Bitrates = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 19> kAc3Bitrates = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                              192, 224, 256, 320, 384, 448, 512, 576, 640};

// Picture colours given to services in order when the description names none.
constexpr std::array<std::uint32_t, 8> kPalette = {0x1F5FBF, 0xBF3F1F, 0x2F9F4F, 0x8F3FAF,
                                                   0xCF8F1F, 0x1F8F9F, 0x9F1F5F, 0x5F6F1F};

bool IsLanguage(const std::string& s)
{
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool IsCountry(const std::string& s)
{
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Returns an empty string when the text is usable, else a message that starts with `what`. The
// limit applies to the encoded form, not to the UTF-8 input: an accented letter takes two bytes in
// UTF-8 but one in Latin-1.
std::string CheckText(const std::string& what, const std::string& text, std::size_t maxBytes, bool mayBeEmpty)
{
    if (text.empty())
        return mayBeEmpty ? std::string() : what + " is empty";
    auto enc = EncodeDvbText(text);
    if (!enc)
        return what + " \"" + text + "\" has characters outside Latin-1 or control characters";
    if (enc->size() > maxBytes)
        return what + " \"" + text + "\" is longer than " + std::to_string(maxBytes) + " bytes";
    return {};
}

// Ten characters and the terminator are the longest result for a 32-bit value, so the buffer
// cannot be outgrown.
std::string Hex(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Service 0x0101 gives key 10 for track 0, so 700 Hz, and key 21 for track 1, so 1140 Hz. As 11 is
// odd, the 16 tracks a service may have get different tones before rounding; services whose keys
// differ by a multiple of 32 share one.
double DefaultTone(const Service& s, std::size_t track)
{
    // Distinct per service and track across the demo set: 300 Hz .. 1540 Hz in 40 Hz steps.
    const unsigned key = (s.serviceId >> 8) * 7u + (s.serviceId & 0xFF) * 3u + static_cast<unsigned>(track) * 11u;
    return 300.0 + 40.0 * (key % 32);
}

// Fills and checks a single service. The caller must have validated d.durationMs and set
// d.baseTimeUtc, which is dereferenced for generated events. Clashes of PIDs or service ids with
// other services are left to ResolveDescription.
std::string ResolveService(MuxDescription& d, Service& s, std::size_t index)
{
    const std::string where = "services[" + std::to_string(index) + "] (" + s.name + ")";
    const auto n = static_cast<std::uint16_t>(index + 1);
    if (s.serviceId == 0)
        return where + ": serviceId must not be 0";
    if (auto e = CheckText(where + ": name", s.name, 255, false); !e.empty())
        return e;
    if (s.provider.empty())
        s.provider = kDefaultProvider;
    if (auto e = CheckText(where + ": provider", s.provider, 255, false); !e.empty())
        return e;
    if (s.pmtPid == 0)
        s.pmtPid = kPmtPidBase + n;
    if (s.type == ServiceType::Tv) {
        if (s.videoPid == 0)
            s.videoPid = kVideoPidBase + n;
        if (s.videoBitrateKbps < kMinVideoKbps || s.videoBitrateKbps > kMaxVideoKbps)
            return where + ": videoBitrateKbps must be " + std::to_string(kMinVideoKbps) + ".." +
                   std::to_string(kMaxVideoKbps);
        // The writer divides the duration by the frame length to get its picture count, so a
        // remainder would leave a gap at the loop's end.
        if (d.durationMs % kVideoFrameMs != 0)
            return where + ": the duration must be a whole number of video frames (40 ms)";
    } else {
        // A nonzero videoPid is what the rest of the program takes as the sign that a service has
        // a picture, so it must stay 0 here.
        if (s.videoPid != 0)
            return where + ": a radio service has no video";
        // The PCR default further down takes the PID of the first track and relies on this check.
        if (s.audio.empty())
            return where + ": a radio service needs an audio track";
    }
    // The colour is optional rather than 0 for unset, so that black can be asked for. The ninth
    // service starts the palette again.
    if (!s.colour)
        s.colour = kPalette[index % kPalette.size()];
    // A seventeenth track would take a PID from the next service's block of 16.
    if (s.audio.size() > kAudioPidStride)
        return where + ": too many audio tracks";
    for (std::size_t k = 0; k < s.audio.size(); ++k) {
        AudioTrack& a = s.audio[k];
        const std::string aw = where + ": audio[" + std::to_string(k) + "]";
        // The second track (k = 1) of the second service (n = 2) gets 0x280 + 0x10 + 1 = 0x291.
        // From the ninth service on, this range runs into the teletext PIDs at 0x300; any actual
        // clash is caught by the PID claims in ResolveDescription.
        if (a.pid == 0)
            a.pid = static_cast<std::uint16_t>(kAudioPidBase + kAudioPidStride * (n - 1) + k);
        if (!IsLanguage(a.language))
            return aw + ": language must be three lower-case letters";
        if (a.bitrateKbps == 0)
            a.bitrateKbps = kDefaultAudioBitrateKbps;
        const bool mp2 = a.codec == AudioCodec::Mp2;
        const bool rateOk = mp2 ? std::find(kMp2Bitrates.begin(), kMp2Bitrates.end(), a.bitrateKbps) != kMp2Bitrates.end()
                                : std::find(kAc3Bitrates.begin(), kAc3Bitrates.end(), a.bitrateKbps) != kAc3Bitrates.end();
        if (!rateOk)
            return aw + ": " + std::to_string(a.bitrateKbps) + " kbit/s is not a " + (mp2 ? "MPEG audio" : "AC-3") +
                   " bit rate";
        // The default loop of 24000 ms holds 1000 MP2 frames or 750 AC-3 frames.
        if (d.durationMs % (mp2 ? kMp2FrameMs : kAc3FrameMs) != 0)
            return aw + ": the duration must be a whole number of audio frames (" +
                   std::to_string(mp2 ? kMp2FrameMs : kAc3FrameMs) + " ms)";
        if (a.toneHz == 0)
            a.toneHz = DefaultTone(s, k);
        // Whole cycles per loop, so the tone joins without a click.
        const double loopSeconds = d.durationMs / 1000.0;
        // Over 24 s, 440.01 Hz makes 10560.24 cycles, which become 10560 and so 440 Hz. The range
        // is tested on the rounded value, because a short loop can round a low tone to zero: 20 Hz
        // over 24 ms is 0.48 cycles.
        a.toneHz = std::round(a.toneHz * loopSeconds) / loopSeconds;
        if (a.toneHz < kMinToneHz || a.toneHz > kMaxToneHz)
            return aw + ": toneHz out of range";
    }
    // Must follow the video and audio defaults above, or it would copy a PID that is still 0.
    if (s.pcrPid == 0)
        s.pcrPid = s.type == ServiceType::Tv ? s.videoPid : s.audio.front().pid;
    if (s.scrambled && s.ecmPid == 0)
        s.ecmPid = kEcmPidBase + n;
    if (!s.scrambled && s.ecmPid != 0)
        return where + ": ecmPid without scrambling";
    if (s.teletext) {
        Teletext& t = *s.teletext;
        if (t.pid == 0)
            t.pid = kTeletextPidBase + n;
        if (!IsLanguage(t.language))
            return where + ": teletext language must be three lower-case letters";
        // The writer sends one teletext PES packet every 40 ms, so the loop has to hold a whole
        // number of them.
        if (d.durationMs % kTeletextPesMs != 0)
            return where + ": the duration must be a whole number of 40 ms teletext periods";
        // Default pages are put in before the checks, so they go through the same tests as listed
        // ones.
        if (t.pages.empty())
            t.pages = DefaultTeletextPages(s);
        std::set<int> seen;
        for (std::size_t p = 0; p < t.pages.size(); ++p) {
            TeletextPage& page = t.pages[p];
            const std::string pw = where + ": teletext page " + std::to_string(page.page);
            if (page.page < 100 || page.page > 899 || page.page % 100 > 99)
                return pw + ": page numbers are 100..899";
            if (!seen.insert(page.page).second)
                return pw + ": listed twice";
            // The type depends on the position in the list, not on the page number: the first
            // entry becomes the initial page even if it is not 100.
            if (!page.type)
                page.type = p == 0 ? TeletextPageType::Initial : TeletextPageType::AdditionalInfo;
            if (page.subpages.empty() || page.subpages.size() > kMaxSubpages)
                return pw + ": needs 1.." + std::to_string(kMaxSubpages) + " subpages";
            for (const auto& rows : page.subpages) {
                if (rows.size() > kMaxTeletextRows)
                    return pw + ": more than 23 rows";
                for (const auto& row : rows) {
                    if (row.size() > kMaxTeletextColumns)
                        return pw + ": row \"" + row + "\" is longer than 40 characters";
                    // Bytes above 0x7E fail whether char is signed or not: as negative values they
                    // are below 0x20, otherwise above 0x7E. Accepted rows therefore have one byte
                    // per character.
                    for (char c : row)
                        if (c < 0x20 || c > 0x7E)
                            return pw + ": row \"" + row + "\" has characters other than printable ASCII";
                }
            }
        }
    }
    // Listed events switch the generator off altogether; the two are not mixed. With
    // generateEvents false and no events the guide stays empty.
    if (s.events.empty() && s.generateEvents)
        s.events = GenerateEvents(s, *d.baseTimeUtc, d.epgDaysBefore, d.epgDaysAfter);
    // Sorting comes before numbering, so ids given here rise with the start time, and the index in
    // the messages below is the sorted position. The stable sort keeps events with equal starts in
    // their listed order.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const Event& a, const Event& b) { return a.startUtc < b.startUtc; });
    std::set<std::uint16_t> eventIds;
    std::uint16_t nextId = 1;
    for (std::size_t k = 0; k < s.events.size(); ++k) {
        Event& e = s.events[k];
        const std::string ew = where + ": events[" + std::to_string(k) + "]";
        if (e.eventId == 0) {
            // Ids already taken by events earlier in the sorted list are passed over: after
            // explicit ids 1 and 2, an event without an id gets 3. Numbering starts at 1 because 0
            // means unset.
            while (eventIds.count(nextId))
                ++nextId;
            e.eventId = nextId;
        }
        if (!eventIds.insert(e.eventId).second)
            return ew + ": eventId " + std::to_string(e.eventId) + " used twice";
        if (e.durationSeconds <= 0 || e.durationSeconds > kMaxEventSeconds)
            return ew + ": durationSeconds must be 1.." + std::to_string(kMaxEventSeconds);
        if (!IsLanguage(e.language))
            return ew + ": language must be three lower-case letters";
        if (auto err = CheckText(ew + ": name", e.name, kMaxShortEventTextBytes, false); !err.empty())
            return err;
        if (auto err = CheckText(ew + ": text", e.text, kMaxShortEventTextBytes, true); !err.empty())
            return err;
        // Each text may pass alone and still not fit with the other: 200 and 60 bytes are refused.
        // The 250 bytes are what a descriptor of 255 leaves after three for the language and two
        // for the lengths. Both dereferences rely on the CheckText calls above having encoded the
        // same strings.
        if (EncodeDvbText(e.name)->size() + (e.text.empty() ? 0 : EncodeDvbText(e.text)->size()) >
            kMaxShortEventTextBytes)
            return ew + ": name and text together are longer than " + std::to_string(kMaxShortEventTextBytes) +
                   " bytes";
        if (auto err = CheckText(ew + ": extendedText", e.extendedText, kMaxExtendedEventTextBytes, true);
            !err.empty())
            return err;
    }
    return {};
}

// Shared by the mux's own delivery and those of the other transports, with `where` telling them
// apart in messages. Only the fields of the chosen system are looked at; a terrestrial delivery
// may keep its default symbol rate, for instance.
std::string CheckDelivery(const std::string& where, const Delivery& del)
{
    if (del.frequencyKHz == 0)
        return where + ": frequencyKHz must be set";
    switch (del.system) {
    case DeliverySystem::Terrestrial:
        if (del.bandwidthMHz < 5 || del.bandwidthMHz > 8)
            return where + ": bandwidthMHz must be 5..8";
        if (del.modulation != Modulation::Qpsk && del.modulation != Modulation::Qam16 &&
            del.modulation != Modulation::Qam64)
            return where + ": DVB-T carries QPSK, 16QAM or 64QAM";
        if (del.codeRate == CodeRate::None)
            return where + ": DVB-T needs a code rate";
        break;
    case DeliverySystem::Satellite:
        // The default modulation is 64QAM, so a satellite description has to name QPSK itself.
        if (del.modulation != Modulation::Qpsk)
            return where + ": DVB-S carries QPSK";
        // The position has no sign; west is expressed by the `east` flag.
        if (del.symbolRateKsps == 0 || del.orbitalPositionTenths < 0 || del.orbitalPositionTenths > 1800)
            return where + ": symbol rate and orbital position (0..1800 tenths of a degree) must be set";
        break;
    case DeliverySystem::Cable:
        if (del.modulation == Modulation::Qpsk)
            return where + ": DVB-C carries 16QAM..256QAM";
        if (del.symbolRateKsps == 0)
            return where + ": symbolRateKsps must be set";
        break;
    }
    return {};
}

}  // namespace

// The pointer leads into s.audio and is valid only while that vector is unchanged.
const AudioTrack* FirstTrack(const Service& s, AudioCodec codec)
{
    for (const auto& a : s.audio)
        if (a.codec == codec)
            return &a;
    return nullptr;
}

// Works on the caller's object, so a caller that wants to keep its input passes a copy, as
// BuildMux does. A description without services is accepted.
std::string ResolveDescription(MuxDescription& d, std::int64_t nowUtc)
{
    if (d.bitrate == 0 || d.bitrate % kBitsPerPacket != 0)
        return "bitrate must be a positive multiple of 1504 bit/s";
    if (d.durationMs <= 0 || d.durationMs > kMaxDurationMs)
        return "durationMs must be 1.." + std::to_string(kMaxDurationMs);
    // Widened to 64 bits before multiplying: the largest bit rate times 600000 ms does not fit in
    // 32. The division may truncate, but the next check refuses products that are not whole
    // packets.
    const std::uint64_t bits = std::uint64_t{d.bitrate} * static_cast<std::uint64_t>(d.durationMs) / 1000;
    // Compared in bits times milliseconds to avoid rounding. At 1504 bit/s, 1000 ms is exactly one
    // packet, while 1500 ms would be one and a half and is refused.
    if ((std::uint64_t{d.bitrate} * static_cast<std::uint64_t>(d.durationMs)) % (std::uint64_t{kBitsPerPacket} * 1000) != 0)
        return "bitrate x duration must be a whole number of packets";
    if (bits / 8 > kMaxStreamBytes)
        return "bitrate x duration gives more than 1 GiB";
    if (auto e = CheckText("networkName", d.networkName, 255, false); !e.empty())
        return e;
    if (auto e = CheckDelivery("delivery", d.delivery); !e.empty())
        return e;
    if (d.epgDaysBefore < 0 || d.epgDaysBefore > kMaxEpgDays || d.epgDaysAfter < 0 || d.epgDaysAfter > kMaxEpgDays)
        return "epgDaysBefore and epgDaysAfter must be 0.." + std::to_string(kMaxEpgDays);
    if (!IsCountry(d.localTime.country))
        return "localTime.country must be three upper-case letters";
    if (d.localTime.region < 0 || d.localTime.region > 63 || std::abs(d.localTime.standardOffsetMinutes) > 13 * 60)
        return "localTime: region 0..63, standardOffsetMinutes within 13 hours";
    // An explicit 0 is a valid time, the start of 1970, so only an unset optional takes the
    // current time.
    if (!d.baseTimeUtc)
        d.baseTimeUtc = nowUtc;
    if (*d.baseTimeUtc < 0)
        return "baseTime must not be before 1970";

    std::set<std::uint16_t> serviceIds;
    for (std::size_t i = 0; i < d.services.size(); ++i) {
        if (auto e = ResolveService(d, d.services[i], i); !e.empty())
            return e;
        if (!serviceIds.insert(d.services[i].serviceId).second)
            return "service id " + Hex(d.services[i].serviceId) + " used twice";
    }

    const bool anyScrambled =
        std::any_of(d.services.begin(), d.services.end(), [](const Service& s) { return s.scrambled; });
    // An EMM PID that the description gives is kept even if no service is scrambled, and the
    // writer then sends a CAT as well.
    if (anyScrambled && d.emmPid == 0)
        d.emmPid = kDefaultEmmPid;

    // Every PID belongs to one stream; a PCR PID may be an elementary stream of its own service.
    std::set<std::uint16_t> pids;
    // Records the PID as taken, or returns why it cannot be. It runs after all services are
    // resolved, because a default given to a later service may meet a PID set by hand in an
    // earlier one.
    auto claim = [&](std::uint16_t pid, const std::string& what) -> std::string {
        if (pid < kFirstUserPid || pid > kLastUserPid)
            return what + " PID " + Hex(pid) + " is outside 0x0020..0x1FFE";
        if (!pids.insert(pid).second)
            return what + " PID " + Hex(pid) + " is used twice";
        return {};
    };
    std::string err;
    if (d.emmPid != 0 && !(err = claim(d.emmPid, "EMM")).empty())
        return err;
    for (const Service& s : d.services) {
        if (!(err = claim(s.pmtPid, s.name + " PMT")).empty())
            return err;
        // Holds the video and audio PIDs of this service only. Teletext and ECM PIDs are left out,
        // so a PCR placed on one of them counts as a second use.
        std::set<std::uint16_t> own;
        if (s.videoPid) {
            if (!(err = claim(s.videoPid, s.name + " video")).empty())
                return err;
            own.insert(s.videoPid);
        }
        for (const auto& a : s.audio) {
            if (!(err = claim(a.pid, s.name + " audio")).empty())
                return err;
            own.insert(a.pid);
        }
        if (s.teletext && !(err = claim(s.teletext->pid, s.name + " teletext")).empty())
            return err;
        if (s.ecmPid && !(err = claim(s.ecmPid, s.name + " ECM")).empty())
            return err;
        // A PCR on its service's own video or audio needs no second claim. Any other PCR PID must
        // be free, so two services cannot share one.
        if (!own.count(s.pcrPid) && !(err = claim(s.pcrPid, s.name + " PCR")).empty())
            return err;
    }

    // Starts with this stream's own id, so that another transport cannot repeat it.
    std::set<std::uint16_t> transports = {d.transportStreamId};
    for (std::size_t i = 0; i < d.otherTransports.size(); ++i) {
        auto& t = d.otherTransports[i];
        const std::string where = "otherTransports[" + std::to_string(i) + "]";
        if (!transports.insert(t.transportStreamId).second)
            return where + ": transportStreamId " + std::to_string(t.transportStreamId) + " listed twice";
        if (t.originalNetworkId == 0)
            t.originalNetworkId = d.originalNetworkId;
        if (auto e = CheckDelivery(where + ".delivery", t.delivery); !e.empty())
            return e;
        if (t.delivery.system != d.delivery.system)
            return where + ": a network has one delivery system";
    }
    return {};
}

}  // namespace muxgen
