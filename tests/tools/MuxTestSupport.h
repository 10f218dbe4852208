// Small descriptions and helpers shared by the generator's tests.
#pragma once

#include "tests/tools/TsChecker.h"
#include "tools/mkmux/MuxWriter.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace muxtest {

namespace fs = std::filesystem;

inline constexpr std::int64_t kBaseUtc = 1709294400;  // 2024-03-01T12:00:00Z
inline constexpr std::uint32_t kBitrate = 1504 * 6000;
inline constexpr int kDurationMs = 2400;

// 2.4 s, DVB-T 474 MHz: a TV service with two MP2 tracks and teletext, a TV service with
// MP2 and AC-3, a radio service.
muxgen::MuxDescription ThreeServices();
// A TV service and a scrambled TV service, with PIDs chosen by the description.
muxgen::MuxDescription WithScrambled();
// DVB-S: a TV service with a Latin-1 name and a radio service.
muxgen::MuxDescription Satellite();

struct Built {
    fs::path ts;
    nlohmann::json sidecar;
    muxgen::MuxDescription resolved;
    std::vector<std::uint8_t> bytes;
};
// Writes the mux into the case's temporary folder; fails the test on error.
Built Write(const muxgen::MuxDescription& d, const std::string& name);

// PIDs that carry sections, and the clear PES PIDs, of a resolved description.
std::set<std::uint16_t> SectionPids(const muxgen::MuxDescription& d);
std::set<std::uint16_t> PesPids(const muxgen::MuxDescription& d);

// 27 MHz time of packet `index` computed from the bitrate (exact integer arithmetic).
std::int64_t PacketTime27(std::int64_t index, std::uint32_t bitrate);

// ffprobe -show_programs -show_streams as JSON.
nlohmann::json Probe(const fs::path& file);

}  // namespace muxtest
