// Generates a looping transport stream from a description: encodes the elementary streams,
// builds the PSI/SI carousels, multiplexes at constant bit rate and writes the file with its
// sidecar `<file>.json`.
//
//   muxgen::MuxDescription d;
//   d.bitrate = 1504 * 2000;
//   d.durationMs = 2400;
//   d.baseTimeUtc = 1709294400;
//   d.services.push_back({.serviceId = 0x101, .name = "Test One", .audio = {{}}});
//   auto result = muxgen::WriteMux(d, dir / "test.ts");
//   if (!result.ok) ... result.error ...
//
// A QGuiApplication must exist for the video pictures; when there is no application object
// at all, one is created on the offscreen platform (the calling thread should be the main
// thread then).
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace muxgen {

// The first PCR of every file; PTS and DTS follow from it.
inline constexpr std::int64_t kFirstPcr27 = 27000000;  // one second

struct MuxResult {
    bool ok = false;
    std::string error;
    MuxDescription resolved;   // the description with every default filled in
    std::int64_t packetCount = 0;
    nlohmann::json sidecar;    // what WriteMux writes to <file>.json
};

// Builds the stream in memory. `ts` receives packetCount * 188 bytes.
MuxResult BuildMux(const MuxDescription& description, std::vector<std::uint8_t>& ts);

// Builds and writes `tsPath` and `tsPath` + ".json", each replaced atomically.
MuxResult WriteMux(const MuxDescription& description, const std::filesystem::path& tsPath);

// The sidecar's file name for a stream file.
std::filesystem::path SidecarPath(const std::filesystem::path& tsPath);

}  // namespace muxgen
