// How the teletext the program receives reaches the teletext viewer (Lurano), a program of
// its own: a local socket in the user's runtime folder (platform::paths::RuntimeDir, mode
// 0700) that the receiving side serves and the viewer connects to. Both ends check that the
// peer runs as the same user.
//
// Messages keep their bounds (SOCK_SEQPACKET): one type byte, then the body.
//   kPes    a whole teletext PES packet (PES header, data identifier, data units)
//   kReset  the receiver changed channel: forget every page
//   kLines  teletext lines of the analog picture: packets of 42 bytes (bit 0 first)
// A viewer that does not keep up misses messages; the sender never waits for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace teletext {

enum class FeedKind { Dvb, Analog };
enum class FeedMessage : std::uint8_t { kPes = 1, kReset = 2, kLines = 3 };

inline constexpr std::size_t kMaxFeedMessageBytes = 65536 + 1;

std::filesystem::path FeedSocketPath(FeedKind kind);

// The sending side: listens while it exists. Thread-safe.
class FeedServer {
public:
    explicit FeedServer(FeedKind kind);
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    bool Listening() const { return listener_ >= 0; }
    // Takes the viewers that connected since the last call, then sends to every viewer.
    // Messages longer than kMaxFeedMessageBytes are not sent.
    void Send(FeedMessage type, std::span<const std::uint8_t> body);
    // Viewers connected (after accepting those waiting).
    std::size_t Viewers();

private:
    void AcceptWaiting();

    std::filesystem::path path_;
    int listener_ = -1;
    std::mutex lock_;
    std::vector<int> viewers_;
    std::vector<std::uint8_t> buffer_;
};

// The viewer's side. Not thread-safe.
class FeedClient {
public:
    explicit FeedClient(FeedKind kind) : kind_(kind) {}
    ~FeedClient();
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    // Connects when the sender listens; false otherwise (try again later).
    bool Connect();
    bool Connected() const { return fd_ >= 0; }
    // The socket to watch for reading (-1 when not connected).
    int Descriptor() const { return fd_; }
    struct Message {
        FeedMessage type;
        std::vector<std::uint8_t> body;
    };
    // The next message without waiting; nullopt when none is there. A closed or failed
    // connection disconnects (Connected() turns false).
    std::optional<Message> Read();
    void Disconnect();

private:
    FeedKind kind_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kMaxFeedMessageBytes);
};

}  // namespace teletext
