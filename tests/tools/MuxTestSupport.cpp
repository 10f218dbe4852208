/*
 * Supplies the input multiplexes for the generator's tests and loads what the generator makes of
 * them. A test hands a description to Write, which runs the generator and returns the stream, its
 * sidecar and the resolved description. SectionPids and PesPids expect that resolved description,
 * since ThreeServices gives its audio tracks PID 0, and their sets tell the stream reader how to
 * treat each PID.
 */
#include "tests/tools/MuxTestSupport.h"

#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

namespace muxtest {

using namespace muxgen;

MuxDescription ThreeServices()
{
    MuxDescription d;
    d.bitrate = kBitrate;
    d.durationMs = kDurationMs;
    d.transportStreamId = 7;
    d.baseTimeUtc = kBaseUtc;
    d.epgDaysBefore = 0;
    d.epgDaysAfter = 1;
    Service one;
    one.serviceId = 0x0101;
    one.name = "Test One";
    one.audio = {AudioTrack{0, AudioCodec::Mp2, "eng"}, AudioTrack{0, AudioCodec::Mp2, "deu"}};
    one.teletext = Teletext{};
    Service sport;
    sport.serviceId = 0x0102;
    sport.name = "Test Sport";
    sport.provider = "Sport Provider";
    sport.audio = {AudioTrack{0, AudioCodec::Mp2, "eng"}, AudioTrack{0, AudioCodec::Ac3, "eng"}};
    Service radio;
    radio.serviceId = 0x0103;
    radio.name = "Test Radio";
    radio.type = ServiceType::Radio;
    radio.audio = {AudioTrack{0, AudioCodec::Mp2, "fra"}};
    d.services = {one, sport, radio};
    return d;
}

MuxDescription WithScrambled()
{
    MuxDescription d = ThreeServices();
    d.services.resize(1);
    d.services[0].teletext.reset();
    Service locked;
    locked.serviceId = 0x0205;
    locked.name = "Locked Cinema";
    locked.scrambled = true;
    locked.pmtPid = 0x500;
    locked.videoPid = 0x510;
    locked.ecmPid = 0x530;
    locked.audio = {AudioTrack{0x520, AudioCodec::Mp2, "eng"}};
    d.services.push_back(locked);
    d.emmPid = 0x540;
    return d;
}

MuxDescription Satellite()
{
    MuxDescription d = ThreeServices();
    d.delivery.system = DeliverySystem::Satellite;
    d.delivery.frequencyKHz = 11778000;
    d.delivery.polarisation = Polarisation::Vertical;
    d.delivery.orbitalPositionTenths = 192;
    d.delivery.east = true;
    d.delivery.symbolRateKsps = 27500;
    d.delivery.modulation = Modulation::Qpsk;
    d.delivery.codeRate = CodeRate::Fec3_4;
    // Drops the sport service, so index 0 is still the TV service and index 1 becomes the radio.
    d.services.erase(d.services.begin() + 1);
    d.services[0].name = "Télé Süd";
    d.services[0].provider = "Prövider ß";
    d.services[0].teletext.reset();
    return d;
}

Built Write(const MuxDescription& d, const std::string& name)
{
    Built b;
    b.ts = pravix::testing::TempDir("mux") / (name + ".ts");
    const MuxResult r = WriteMux(d, b.ts);
    // EXPECT_TRUE records a failure without leaving the function, so the reads below run even
    // after a failed write.
    EXPECT_TRUE(r.ok) << r.error;
    b.resolved = r.resolved;
    // With exceptions turned off, a missing or malformed sidecar gives a discarded JSON value
    // instead of throwing.
    b.sidecar = nlohmann::json::parse(tscheck::ReadFile(SidecarPath(b.ts).string()), nullptr, false);
    b.bytes = tscheck::ReadFile(b.ts.string());
    return b;
}

std::set<std::uint16_t> SectionPids(const MuxDescription& d)
{
    std::set<std::uint16_t> pids = {0x00, 0x01, 0x10, 0x11, 0x12, 0x14};
    for (const auto& s : d.services)
        pids.insert(s.pmtPid);
    return pids;
}

std::set<std::uint16_t> PesPids(const MuxDescription& d)
{
    std::set<std::uint16_t> pids;
    for (const auto& s : d.services) {
        if (s.scrambled)
            continue;
        // Zero stands for no video here; inserting it would claim PID 0, which carries the PAT.
        if (s.videoPid)
            pids.insert(s.videoPid);
        for (const auto& a : s.audio)
            pids.insert(a.pid);
        if (s.teletext)
            pids.insert(s.teletext->pid);
    }
    return pids;
}

std::int64_t PacketTime27(std::int64_t index, std::uint32_t bitrate)
{
    // Dividing last confines rounding to one truncation. At kBitrate, 9024000 bit/s, a packet
    // lasts 1504 * 27000000 / 9024000 = 4500 ticks, so packet 6000 falls at 27000000, exactly one
    // second.
    return index * 188 * 8 * 27000000 / bitrate;
}

nlohmann::json Probe(const fs::path& file)
{
    const auto r = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-show_programs", "-show_streams", "-of", "json", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

}  // namespace muxtest
