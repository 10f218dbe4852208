// Plays a transport-stream file as a live broadcast: in real time, paced by its PCR, and
// looping without a seam.
//
// On every pass after the first, continuity counters go on per PID from where the last
// pass ended, and PCR, PTS and DTS are shifted by the loop period, so a receiver sees one
// endless stream. The clock tables are rewritten on the way out: TDT and TOT carry the
// current UTC time, and the start times of every EIT event are moved by the time between
// the stream's base time (when it was made) and the start of the pass, rounded to whole
// minutes, so the programme guide always shows events around now. Rewritten sections get
// a new CRC.
//
// Time comes from the platform clock (platform::CurrentClock()), so a test that installs
// a ManualClock drives the stream without waiting.
//
// Not thread-safe: one reader (the receiver's streaming thread) owns a player.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace machine {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint8_t kTsSyncByte = 0x47;
inline constexpr std::int64_t kPcrHz = 27000000;  // PCR ticks per second
inline constexpr std::int64_t kPtsHz = 90000;     // PTS and DTS ticks per second

// What the file's companion ("<file>.json", written by mkmux) says about it; each value is
// optional, the player measures what is missing from the stream itself.
struct StreamSidecar {
    std::optional<std::int64_t> loopDuration27MHz;
    std::optional<std::int64_t> baseTimeUtc;  // seconds since 1970: the TDT at the first packet
    std::optional<std::uint64_t> bitrate;     // bit/s
};
std::optional<StreamSidecar> ReadStreamSidecar(const std::filesystem::path& tsFile);

class TransportStreamPlayer {
public:
    // Loads and indexes the file. nullptr with `error` set when it cannot be read, holds
    // no whole packet, has no sync, or carries too few PCRs to be paced.
    static std::unique_ptr<TransportStreamPlayer> Open(const std::filesystem::path& file, std::string* error = nullptr);
    ~TransportStreamPlayer();

    // Starts the broadcast at the clock's current time: the first packet is due at once.
    void Start();
    // Appends to `out` the packets that are due by now, at most `maxPackets` of them.
    // Returns the number of packets appended.
    std::size_t ReadDue(std::vector<std::uint8_t>& out, std::size_t maxPackets);
    // Drops what is due without delivering it (a receiver that was not listening).
    // Returns the number of packets dropped.
    std::size_t SkipToNow();
    // Time until the next packet is due (zero when one is due now).
    std::chrono::nanoseconds TimeToNextPacket() const;

    std::uint64_t PacketsPerLoop() const;
    std::chrono::nanoseconds LoopDuration() const;
    // The stream's rate in bits per second.
    double BitRate() const;
    // Packets delivered (and dropped) since Start.
    std::uint64_t Position() const { return next_; }
    // Base time of the stream's clock tables (seconds since 1970), when known.
    std::optional<std::int64_t> BaseTimeUtc() const;
    const std::filesystem::path& File() const;

private:
    struct Index;
    TransportStreamPlayer();

    std::chrono::steady_clock::time_point DueTime(std::uint64_t packet) const;
    void EmitPacket(std::uint64_t packet, std::uint8_t* out);
    void PreparePass(std::uint64_t pass);
    void PatchClockSection(std::size_t sectionIndex, std::uint64_t pass);

    std::unique_ptr<Index> index_;
    std::chrono::steady_clock::time_point startSteady_{};
    std::chrono::system_clock::time_point startWall_{};
    std::uint64_t next_ = 0;
    std::optional<std::uint64_t> preparedPass_;
    std::optional<std::int64_t> eitShiftSeconds_;
    // Rewritten packets of the current pass, by packet index within the file.
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> overlay_;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> eitPackets_;
};

}  // namespace machine
