// Feeds: bounded messages from one process to the programs that listen to it, through a
// local socket in the user's runtime folder (platform::paths::RuntimeDir, mode 0700). The
// sending side serves the socket and the listeners connect; both ends check that the peer
// runs as the same user. Messages keep their bounds (SOCK_SEQPACKET): a type byte, then the
// body. A listener that does not keep up misses messages; the sender never waits for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaxFeedMessageBytes = 65536 + 1;

// The socket of the feed `name` ([A-Za-z0-9._-]).
std::filesystem::path FeedSocketPath(const std::string& name);

// The sending side: listens while it exists. Thread-safe.
class FeedServer {
public:
    explicit FeedServer(const std::string& name);
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    bool Listening() const { return listener_ >= 0; }
    // Takes the listeners that connected since the last call, then sends to every one.
    // Messages longer than kMaxFeedMessageBytes are not sent.
    void Send(std::uint8_t type, std::span<const std::uint8_t> body);
    // Listeners connected (after accepting those waiting).
    std::size_t Listeners();

private:
    void AcceptWaiting();

    std::filesystem::path path_;
    int listener_ = -1;
    std::mutex lock_;
    std::vector<int> listeners_;
    std::vector<std::uint8_t> buffer_;
};

// The listening side. Not thread-safe.
class FeedClient {
public:
    explicit FeedClient(std::string name) : name_(std::move(name)) {}
    ~FeedClient();
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    // Connects when the sender serves the feed; false otherwise (try again later).
    bool Connect();
    bool Connected() const { return fd_ >= 0; }
    // The socket to watch for reading (-1 when not connected).
    int Descriptor() const { return fd_; }
    struct Message {
        std::uint8_t type = 0;
        std::vector<std::uint8_t> body;
    };
    // The next message without waiting; nullopt when none is there. A closed or failed
    // connection disconnects (Connected() turns false).
    std::optional<Message> Read();
    void Disconnect();

private:
    std::string name_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kMaxFeedMessageBytes);
};

}  // namespace platform
