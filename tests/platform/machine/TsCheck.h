// A small transport-stream checker for the machine's tests, written apart from the player
// it checks: continuity counters, PCRs, PES time stamps and the sections of the EIT and
// time PIDs with their CRC. Fed in pieces of whole packets, as a receiver sees them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tscheck {

inline constexpr std::size_t kPacketSize = 188;

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);  // bit by bit
// Seconds since 1970 from a 5-byte MJD + BCD time; nullopt when undefined.
std::optional<std::int64_t> DvbTime(const std::uint8_t* p);

struct Section {
    std::uint16_t pid = 0;
    std::int64_t packet = 0;  // index of the packet it started in
    std::vector<std::uint8_t> bytes;
    bool CrcOk() const { return bytes.size() >= 4 && Crc32(bytes.data(), bytes.size()) == 0; }
    std::uint8_t TableId() const { return bytes.empty() ? 0 : bytes[0]; }
};

struct Stamp {
    std::int64_t packet = 0;
    std::int64_t value = 0;
};

class Checker {
public:
    // Whole packets only.
    void Feed(const std::uint8_t* data, std::size_t size);

    std::int64_t packets = 0;
    std::vector<std::string> errors;  // sync and continuity errors, with packet and PID
    std::map<std::uint16_t, std::vector<Stamp>> pcrs;
    std::map<std::uint16_t, std::vector<Stamp>> pts;
    std::map<std::uint16_t, std::vector<Stamp>> dts;
    std::vector<Section> sections;  // of PIDs 0x12 (EIT) and 0x14 (TDT, TOT)

private:
    void Packet(const std::uint8_t* p);
    std::map<std::uint16_t, int> lastCc_;
    struct Assembly {
        bool active = false;
        std::size_t needed = 0;
        Section section;
    };
    std::map<std::uint16_t, Assembly> assembly_;
};

// The stream's own clock as a receiver reads it: the PCRs of the first PID that carries
// one, from the first seen to the newest, in 27 MHz ticks with the wraps unwound. Keeps
// nothing else, so hours of stream can go through it.
class PcrSpan {
public:
    // Whole packets only.
    void Feed(const std::uint8_t* data, std::size_t size);
    bool Started() const { return pid_.has_value(); }
    std::int64_t Ticks() const { return last_ - first_; }

private:
    std::optional<std::uint16_t> pid_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;  // unwound
};

}  // namespace tscheck
