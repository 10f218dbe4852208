/*
 * Passes typed messages from a FeedServer to its FeedClients over a Unix socket whose path both
 * ends derive from the feed's name. The server has no accept thread: new connections wait in the
 * socket's queue until Send or Listeners collects them under the lock. Each end learns that its
 * peer is gone from a failed send or read, and then closes its descriptor.
 */
#include "platform/core/LocalFeed.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Asks the kernel, not the peer, who is connected; a failed lookup counts as a different user.
bool SameUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

std::optional<sockaddr_un> AddressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The final NUL must fit too: with a sun_path of 108 bytes, 107 characters pass and 108 are
    // refused.
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

}  // namespace

std::filesystem::path FeedSocketPath(const std::string& name)
{
    return paths::RuntimeDir() / ("feed-" + paths::SanitizeName(name) + ".sock");
}

// ---- Sender ---------------------------------------------------------------------------------------------

FeedServer::FeedServer(const std::string& name) : path_(FeedSocketPath(name))
{
    const auto address = AddressOf(path_);
    if (!address)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(path_.c_str());
    // bind fails on a name that already exists, so a socket file left by an earlier run has to go
    // first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 4) != 0) {
        OutputDebugString("LocalFeed: cannot listen on " + path_.string() + ": " + std::strerror(errno));
        ::close(fd);
        return;
    }
    ::chmod(path_.c_str(), 0600);
    // Set only once the socket listens; after an earlier return it stays -1 and the destructor
    // leaves the path alone.
    listener_ = fd;
}

FeedServer::~FeedServer()
{
    std::scoped_lock lock(lock_);
    for (int fd : listeners_)
        ::close(fd);
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

// The caller holds lock_. The listener is non-blocking, so an empty queue ends the loop instead of
// stalling Send.
void FeedServer::AcceptWaiting()
{
    if (listener_ < 0)
        return;
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (!SameUser(fd)) {
            ::close(fd);
            continue;
        }
        listeners_.push_back(fd);
    }
}

void FeedServer::Send(std::uint8_t type, std::span<const std::uint8_t> body)
{
    // The type byte counts: a body of 65536 bytes makes 65537 and goes out, one more is dropped.
    // FeedClient's buffer has this same size, so no message sent here is cut.
    if (body.size() + 1 > kMaxFeedMessageBytes)
        return;
    std::scoped_lock lock(lock_);
    AcceptWaiting();
    if (listeners_.empty())
        return;
    buffer_.resize(body.size() + 1);
    buffer_[0] = type;
    std::copy(body.begin(), body.end(), buffer_.begin() + 1);
    auto gone = std::remove_if(listeners_.begin(), listeners_.end(), [&](int fd) {
        const ssize_t sent = ::send(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return false;  // sent, or the listener is behind and misses this one
        ::close(fd);
        return true;
    });
    listeners_.erase(gone, listeners_.end());
}

std::size_t FeedServer::Listeners()
{
    std::scoped_lock lock(lock_);
    AcceptWaiting();
    return listeners_.size();
}

// ---- Listener ---------------------------------------------------------------------------------------------

FeedClient::~FeedClient()
{
    Disconnect();
}

bool FeedClient::Connect()
{
    if (fd_ >= 0)
        return true;
    const auto address = AddressOf(FeedSocketPath(name_));
    if (!address)
        return false;
    // Blocking until connected, because a non-blocking connect fails at once when the server's
    // queue is full.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || !SameUser(fd)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    return true;
}

std::optional<FeedClient::Message> FeedClient::Read()
{
    if (fd_ < 0)
        return std::nullopt;
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return std::nullopt;
    // Zero means the peer closed: Send puts a type byte in every message, so even an empty body
    // arrives as n = 1.
    if (n <= 0) {
        Disconnect();
        return std::nullopt;
    }
    return Message{buffer_[0], std::vector<std::uint8_t>(buffer_.begin() + 1, buffer_.begin() + n)};
}

void FeedClient::Disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
