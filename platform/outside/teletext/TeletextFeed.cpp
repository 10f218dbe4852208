/*
 * Carries teletext messages from a receiving process to viewer processes over a local socket. The
 * server listens on a path chosen by the feed kind, takes in waiting viewers whenever it sends or
 * counts, and copies each message to all of them without blocking. The client connects to the same
 * path and polls with Read. Sequenced packets keep message boundaries, so one send is one message:
 * a type byte, then the body. Both ends drop a peer that runs as another user.
 */
#include "platform/outside/teletext/TeletextFeed.h"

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

namespace teletext {

namespace {

// The kernel fills in the peer's credentials, so the answer does not depend on anything the peer
// sends. A failed query counts as another user.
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
    // The path must leave room for its terminating zero, which the copy below includes. A longer
    // path gives nullopt instead of a cut-off name that would point elsewhere.
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

}  // namespace

std::filesystem::path FeedSocketPath(FeedKind kind)
{
    return platform::paths::RuntimeDir() / (kind == FeedKind::Dvb ? "teletext-dvb.sock" : "teletext-analog.sock");
}

// ---- Sender ---------------------------------------------------------------------------------------------

FeedServer::FeedServer(FeedKind kind) : path_(FeedSocketPath(kind))
{
    const auto address = AddressOf(path_);
    if (!address)
        return;
    // The listener has to be non-blocking: AcceptWaiting loops until accept fails, and would
    // otherwise hang once the queue is empty.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(path_.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 4) != 0) {
        platform::OutputDebugString("TeletextFeed: cannot listen on " + path_.string() + ": " + std::strerror(errno));
        ::close(fd);
        return;
    }
    ::chmod(path_.c_str(), 0600);
    // Set last, so after a failed step AcceptWaiting sees no listener and the destructor leaves
    // the path alone.
    listener_ = fd;
}

FeedServer::~FeedServer()
{
    std::scoped_lock lock(lock_);
    for (int fd : viewers_)
        ::close(fd);
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

// The caller holds lock_, as this changes viewers_. Connections wait in the listen queue until the
// next Send or Viewers call.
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
        viewers_.push_back(fd);
    }
}

void FeedServer::Send(FeedMessage type, std::span<const std::uint8_t> body)
{
    if (body.size() + 1 > kMaxFeedMessageBytes)
        return;
    std::scoped_lock lock(lock_);
    AcceptWaiting();
    if (viewers_.empty())
        return;
    buffer_.resize(body.size() + 1);
    buffer_[0] = static_cast<std::uint8_t>(type);
    std::copy(body.begin(), body.end(), buffer_.begin() + 1);
    // A full socket buffer costs the viewer this message but not its place in the list. Other
    // errors close it, and MSG_NOSIGNAL turns a vanished peer into an error code instead of a
    // SIGPIPE that would end the process.
    auto gone = std::remove_if(viewers_.begin(), viewers_.end(), [&](int fd) {
        const ssize_t sent = ::send(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return false;  // sent, or the viewer is behind and misses this one
        ::close(fd);
        return true;
    });
    viewers_.erase(gone, viewers_.end());
}

std::size_t FeedServer::Viewers()
{
    std::scoped_lock lock(lock_);
    AcceptWaiting();
    return viewers_.size();
}

// ---- Viewer ---------------------------------------------------------------------------------------------

FeedClient::~FeedClient()
{
    Disconnect();
}

bool FeedClient::Connect()
{
    if (fd_ >= 0)
        return true;
    const auto address = AddressOf(FeedSocketPath(kind_));
    if (!address)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The socket still blocks here, so a full listen queue makes the call wait instead of failing.
    // It becomes non-blocking once connected.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || !SameUser(fd)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    return true;
}

// An empty result can mean that nothing is waiting, that the feed has closed or that a message of
// unknown type was skipped.
std::optional<FeedClient::Message> FeedClient::Read()
{
    if (fd_ < 0)
        return std::nullopt;
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return std::nullopt;
    // Zero means the server closed the connection. It cannot be an empty message, because Send
    // puts a type byte in front of even an empty body.
    if (n <= 0) {
        Disconnect();
        return std::nullopt;
    }
    const auto type = static_cast<FeedMessage>(buffer_[0]);
    if (type != FeedMessage::kPes && type != FeedMessage::kReset && type != FeedMessage::kLines)
        return std::nullopt;  // not ours: skipped
    return Message{type, std::vector<std::uint8_t>(buffer_.begin() + 1, buffer_.begin() + n)};
}

void FeedClient::Disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting the descriptor makes a second call harmless and lets Connect open a new
    // connection.
    fd_ = -1;
}

}  // namespace teletext
