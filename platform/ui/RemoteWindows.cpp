// Windows of other processes through local sockets in the user's runtime folder.
#include "platform/ui/RemoteWindows.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Sync.h"
#include "platform/core/Text.h"
#include "platform/ui/WindowSystem_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using namespace platform::ui::detail;
namespace fs = std::filesystem;

namespace {

// Lets processes of the same user find, message and raise each other's windows. Each publishing
// process runs a server thread that listens on a socket named after its pid; a Connection there
// decodes a Request, checks it and writes a Reply. On the client side, Call opens a connection per
// request and waits for the answer. A window found elsewhere gets a local record of kind Remote,
// holding the peer's socket path and the window's id there, and CallProxy routes later calls
// through it. PublishWindowsOnce has to run on the UI thread before others can find this process's
// windows.
constexpr quint32 kMagic = 0x5058574E;  // "PXWN"
constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 5000;
// Upper bound of one wait in Call, so that a waiting UI thread gets back to serving incoming
// sends.
constexpr int kWaitSliceMs = 10;
constexpr char kSocketPrefix[] = "wnd-";
constexpr char kSocketSuffix[] = ".sock";

// The values go over the socket, so both sides must agree on them. DecodeRequest accepts Find to
// Raise; a value added after Raise needs that check widened.
enum class Op : quint8 { Find = 1, Post = 2, Send = 3, IsWindow = 4, Raise = 5 };

// One shape for all operations; fields an operation doesn't use go out with their defaults. hwnd
// is the window's id in the receiving process, not the sender's proxy handle.
struct Request {
    Op op = Op::Find;
    quint64 hwnd = 0;
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    QString title;
    QString className;
};

// What ok means depends on the operation: found, exists, queued or handled. Only Send fills result
// and only Find fills hwnd.
struct Reply {
    bool ok = false;
    qint64 result = 0;
    quint64 hwnd = 0;
};

// Puts a 4-byte length in front, so the reader can tell where the payload ends. An encoded Reply
// is 4 + 1 + 8 + 8 = 21 bytes, 25 with its length.
QByteArray Frame(const QByteArray& payload)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(payload.size());
    out.append(payload);
    return out;
}

QByteArray Encode(const Request& r)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << kMagic << quint8(r.op) << r.hwnd << r.message << r.wParam << r.lParam << r.title << r.className;
    return Frame(payload);
}

QByteArray Encode(const Reply& r)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << kMagic << quint8(r.ok ? 1 : 0) << r.result << r.hwnd;
    return Frame(payload);
}

// Takes one frame off the front of `buffer` when it is complete.
std::optional<QByteArray> TakeFrame(QByteArray& buffer)
{
    // Three outcomes: nullopt means wait for more bytes, an empty array means the length is over
    // the limit, anything else is the payload. A length of 21 needs 25 bytes in the buffer. The
    // limit is tested before completeness, so an oversized frame is turned down without waiting
    // for its bytes.
    constexpr int kLengthBytes = 4;
    constexpr quint32 kMaxFrame = 64 * 1024;
    if (buffer.size() < kLengthBytes)
        return std::nullopt;
    quint32 length = 0;
    {
        QDataStream s(buffer.left(kLengthBytes));
        s >> length;
    }
    if (length > kMaxFrame)
        return QByteArray();  // nonsense: the caller drops the connection
    if (quint32(buffer.size()) < kLengthBytes + length)
        return std::nullopt;
    QByteArray payload = buffer.mid(kLengthBytes, int(length));
    buffer.remove(0, int(kLengthBytes + length));
    return payload;
}

// Reads the fields in the order Encode writes them; change both together. QDataStream keeps its
// first error, so one status check after the last read covers a payload cut short anywhere.
std::optional<Request> DecodeRequest(const QByteArray& payload)
{
    QDataStream s(payload);
    quint32 magic = 0;
    quint8 op = 0;
    Request r;
    s >> magic >> op >> r.hwnd >> r.message >> r.wParam >> r.lParam >> r.title >> r.className;
    if (s.status() != QDataStream::Ok || magic != kMagic || op < quint8(Op::Find) || op > quint8(Op::Raise))
        return std::nullopt;
    r.op = Op(op);
    return r;
}

std::optional<Reply> DecodeReply(const QByteArray& payload)
{
    QDataStream s(payload);
    quint32 magic = 0;
    quint8 ok = 0;
    Reply r;
    s >> magic >> ok >> r.result >> r.hwnd;
    if (s.status() != QDataStream::Ok || magic != kMagic)
        return std::nullopt;
    r.ok = ok != 0;
    return r;
}

// The kernel supplies the peer's uid, not the peer itself. A failed query counts as another user.
bool SameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// ---- What this process accepts -------------------------------------------------------------

std::mutex& AcceptLock()
{
    static std::mutex lock;
    return lock;
}

// Hold AcceptLock while using the reference. The vector is never deleted, so threads still running
// at exit don't meet a destroyed one.
std::vector<std::pair<UINT, UINT>>& Accepted()
{
    static auto* ranges = new std::vector<std::pair<UINT, UINT>>;
    return *ranges;
}

// Decides which messages a peer may post or send: the four listed, keyboard and mouse messages,
// and the ranges registered through AcceptRemoteMessages, both ends included.
bool Acceptable(UINT message)
{
    switch (message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
        return true;
    default:
        break;
    }
    if (IsKeyMessage(message) || IsMouseMessage(message))
        return true;
    std::scoped_lock lock(AcceptLock());
    for (auto [first, last] : Accepted())
        if (message >= first && message <= last)
            return true;
    return false;
}

// Looks up an id that came from a peer. Proxies are left out, so a request is never passed on to a
// third process.
RecordPtr LocalWindow(quint64 id)
{
    RecordPtr record = Registry::Get().Find(HwndFromId(std::uintptr_t(id)));
    if (!record || record->kind == WindowKind::Remote)
        return nullptr;
    return record;
}

// A null title matches nothing, while a null or empty class matches any. Titles and visibility are
// read under the registry lock, taken anew for each record. With a hidden window 3 and shown
// windows 7 and 9, 3 is taken first, 7 replaces it as shown, and 9 loses to the lower id.
HWND FindLocal(const char* className, const char* title)
{
    RecordPtr best;
    for (auto& r : Registry::Get().All()) {
        if (r->kind == WindowKind::Remote)
            continue;
        std::string name;
        bool visible = false;
        {
            std::scoped_lock lock(Registry::Get().Lock());
            if (!r->topLevel)
                continue;
            name = r->title;
            visible = r->visible;
        }
        if (!title || !platform::text::EqualsNoCase(name, title))
            continue;
        if (className && *className && !platform::text::EqualsNoCase(r->className, className))
            continue;
        // Shown windows first, then the oldest.
        bool bestVisible = false;
        if (best) {
            std::scoped_lock lock(Registry::Get().Lock());
            bestVisible = best->visible;
        }
        if (!best || (visible && !bestVisible) || (visible == bestVisible && r->id < best->id))
            best = r;
    }
    return best ? ToHwnd(*best) : nullptr;
}

// ---- The server ------------------------------------------------------------------------------

// An object of the server thread, for replies that other threads finish.
std::atomic<QObject*> g_serverContext{nullptr};

// Lives on the server thread, owns its socket and deletes itself when the socket disconnects, so
// whoever creates it keeps no pointer.
class Connection : public QObject {
public:
    explicit Connection(QLocalSocket* socket) : socket_(socket)
    {
        socket->setParent(this);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    void Answer(const Reply& reply)
    {
        if (socket_ && socket_->state() == QLocalSocket::ConnectedState) {
            socket_->write(Encode(reply));
            socket_->flush();
        }
    }

    void Read()
    {
        // A request may arrive in pieces, so bytes collect in buffer_ until a frame is complete.
        // One frame per signal is enough for Call, which sends a single request per connection.
        buffer_.append(socket_->readAll());
        std::optional<QByteArray> frame = TakeFrame(buffer_);
        if (!frame)
            return;
        std::optional<Request> request = DecodeRequest(*frame);
        if (!request) {
            socket_->abort();
            return;
        }
        Handle(*request);
    }

    void Handle(const Request& r)
    {
        Reply reply;
        switch (r.op) {
        case Op::Find: {
            const std::string title = r.title.toStdString();
            const std::string className = r.className.toStdString();
            const HWND found = FindLocal(className.c_str(), title.c_str());
            reply.ok = found != nullptr;
            reply.hwnd = IdFromHwnd(found);
            break;
        }
        case Op::IsWindow:
            reply.ok = LocalWindow(r.hwnd) != nullptr;
            break;
        case Op::Post:
            if (!Acceptable(r.message)) {
                platform::DebugPrintf("RemoteWindows: refused message 0x%X from another process", r.message);
                break;
            }
            reply.ok = LocalWindow(r.hwnd) &&
                       platform::ui::PostMessage(HwndFromId(std::uintptr_t(r.hwnd)), r.message, WPARAM(r.wParam), LPARAM(r.lParam));
            break;
        case Op::Raise: {
            // ok says that the window exists, not that it came to the front. The raising itself is
            // handed to the UI thread.
            reply.ok = LocalWindow(r.hwnd) != nullptr;
            const HWND hwnd = HwndFromId(std::uintptr_t(r.hwnd));
            if (reply.ok)
                UiQueue::Get().Call([hwnd] { platform::ui::SetForegroundWindow(hwnd); });
            break;
        }
        case Op::Send: {
            if (!Acceptable(r.message) || !LocalWindow(r.hwnd)) {
                platform::DebugPrintf("RemoteWindows: refused sent message 0x%X from another process", r.message);
                break;
            }
            // The UI thread handles it when it can; this thread keeps serving others meanwhile.
            QPointer<Connection> self(this);
            // SendMessage lasts as long as the window's handler, so it runs on a thread of its
            // own. The socket belongs to the server thread, so the answer is queued back there;
            // self is tested only on that thread, where the connection is also deleted, and is
            // null if the client has left by then.
            std::thread([self, r] {
                Reply done;
                done.ok = true;
                done.result = platform::ui::SendMessage(HwndFromId(std::uintptr_t(r.hwnd)), r.message, WPARAM(r.wParam), LPARAM(r.lParam));
                if (QObject* context = g_serverContext.load())
                    QMetaObject::invokeMethod(
                        context,
                        [self, done] {
                            if (self)
                                self->Answer(done);
                        },
                        Qt::QueuedConnection);
            }).detach();
            // Skips the Answer below, which would send the client a failed reply before the real
            // one.
            return;
        }
        }
        Answer(reply);
    }

    QPointer<QLocalSocket> socket_;
    QByteArray buffer_;
};

class Server : public QThread {
public:
    explicit Server(QString path) : path_(std::move(path)) {}
    QString Path() const { return path_; }
    // Set once the server listens (or gave up), so that a window is findable once created.
    platform::Event ready{platform::EventReset::Manual};

protected:
    void run() override
    {
        // Qt objects belong to the thread that creates them, so the context and the server are
        // locals of run() and not members.
        QObject context;
        g_serverContext = &context;
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket file left under the same name, say by an earlier process with this pid, would
        // make listen fail.
        QLocalServer::removeServer(path_);
        if (!server.listen(path_)) {
            platform::OutputDebugString("RemoteWindows: cannot listen on " + path_.toStdString() + ": " + server.errorString().toStdString());
            g_serverContext = nullptr;
            // Set on failure too, or PublishWindowsOnce would sit out its whole timeout.
            ready.Set();
            return;
        }
        ready.Set();
        // Connecting after listen loses nothing, as newConnection is only emitted once exec()
        // runs. One signal may stand for several waiting sockets, hence the loop.
        QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                if (!SameUser(socket->socketDescriptor())) {
                    platform::OutputDebugString("RemoteWindows: refused a connection from another user");
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                new Connection(socket);
            }
        });
        exec();
        g_serverContext = nullptr;
        server.close();
        QLocalServer::removeServer(path_);
    }

private:
    QString path_;
};

Server* g_server = nullptr;

// The thread must have ended before its QThread is deleted, so quit and wait come first. The null
// check lets it run again at exit after an earlier stop.
void StopServer()
{
    if (!g_server)
        return;
    g_server->quit();
    g_server->wait();
    const QString path = g_server->Path();
    delete g_server;
    g_server = nullptr;
    QLocalServer::removeServer(path);
}

// ---- The client --------------------------------------------------------------------------------

bool ProcessAlive(long pid)
{
    // Signal 0 only tests for existence, and EPERM means the process exists under another owner.
    // Zero and negative pids are ruled out because kill would take them as process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

long PidOfSocket(const fs::path& path)
{
    const std::string name = path.filename().string();
    // Needs a name with both prefix and suffix, as PeerSockets returns. "wnd-1234.sock" has 13
    // characters; less 4 and 5, the 4 from position 4 are "1234". sizeof counts the closing zero,
    // hence each - 1.
    const std::string digits = name.substr(sizeof(kSocketPrefix) - 1, name.size() - (sizeof(kSocketPrefix) - 1) - (sizeof(kSocketSuffix) - 1));
    char* end = nullptr;
    const long pid = std::strtol(digits.c_str(), &end, 10);
    return end && *end == '\0' ? pid : -1;
}

std::vector<fs::path> PeerSockets()
{
    std::vector<fs::path> sockets;
    std::error_code ec;
    const std::string own = std::string(kSocketPrefix) + std::to_string(::getpid()) + kSocketSuffix;
    // With ec, a folder that can't be read gives an empty list instead of an exception. This
    // process's own socket is left out, as FindWindow has already searched its windows.
    for (const auto& entry : fs::directory_iterator(platform::paths::RuntimeDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == own || name.rfind(kSocketPrefix, 0) != 0 || name.size() <= sizeof(kSocketSuffix) ||
            name.compare(name.size() - (sizeof(kSocketSuffix) - 1), std::string::npos, kSocketSuffix) != 0)
            continue;
        sockets.push_back(entry.path());
    }
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

// One request and its reply. `waitForever` keeps waiting while the peer lives (a sent message
// may take as long as its handler); the UI thread meanwhile handles what others send to it.
std::optional<Reply> Call(const std::string& socketPath, const Request& request, bool waitForever)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        const fs::path path(socketPath);
        // A refused connection alone doesn't prove the file stale: its owner may be alive but not
        // listening. The file goes only when the pid in its name is dead too.
        if (socket.error() == QLocalSocket::ConnectionRefusedError && !ProcessAlive(PidOfSocket(path))) {
            std::error_code ec;
            fs::remove(path, ec);  // left behind by a process that ended without cleaning up
        }
        return std::nullopt;
    }
    if (!SameUser(socket.socketDescriptor())) {
        platform::OutputDebugString("RemoteWindows: the peer at " + socketPath + " runs as another user");
        socket.abort();
        return std::nullopt;
    }
    socket.write(Encode(request));
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return std::nullopt;
    QByteArray buffer;
    QElapsedTimer elapsed;
    elapsed.start();
    // Without this, two UI threads sending to each other would each wait for the other's handler
    // and neither would finish.
    const bool serve = waitForever && OnUiThread();
    for (;;) {
        // Read before the state is tested, so a reply that came just before the peer hung up still
        // counts.
        buffer.append(socket.readAll());
        if (std::optional<QByteArray> frame = TakeFrame(buffer))
            return frame->isEmpty() ? std::nullopt : DecodeReply(*frame);
        if (socket.state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        if (!waitForever && elapsed.elapsed() > kReplyTimeoutMs)
            return std::nullopt;
        socket.waitForReadyRead(kWaitSliceMs);
        if (serve)
            UiQueue::Get().ServeIncomingSends();
    }
}

struct Proxy {
    std::string socket;
    quint64 id = 0;
};

std::optional<Proxy> ProxyOf(HWND hwnd)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record || record->kind != WindowKind::Remote)
        return std::nullopt;
    std::scoped_lock lock(Registry::Get().Lock());
    return Proxy{record->remoteSocket, record->remoteId};
}

// Reuses the record for the same socket and id, so a window found twice keeps one handle. The
// title is the one searched for and isn't refreshed on reuse.
HWND ProxyFor(const std::string& socket, quint64 id, const std::string& title)
{
    for (auto& r : Registry::Get().All()) {
        if (r->kind != WindowKind::Remote)
            continue;
        std::scoped_lock lock(Registry::Get().Lock());
        if (r->remoteSocket == socket && r->remoteId == id)
            return ToHwnd(*r);
    }
    RecordPtr record = Registry::Get().Create(WindowKind::Remote);
    std::scoped_lock lock(Registry::Get().Lock());
    record->topLevel = true;
    record->remoteSocket = socket;
    record->remoteId = id;
    record->title = title;
    record->visible = true;
    return ToHwnd(*record);
}

void DropProxy(HWND hwnd)
{
    if (RecordPtr record = Registry::Get().Find(hwnd); record && record->kind == WindowKind::Remote)
        Registry::Get().Remove(record->id);
}

// request is a copy, so the peer's own window id can be filled in. A missing reply, a timeout
// included, removes the proxy, and the caller then has to find the window again.
std::optional<Reply> CallProxy(HWND hwnd, Request request, bool waitForever)
{
    std::optional<Proxy> proxy = ProxyOf(hwnd);
    if (!proxy)
        return std::nullopt;
    request.hwnd = proxy->id;
    std::optional<Reply> reply = Call(proxy->socket, request, waitForever);
    if (!reply)
        DropProxy(hwnd);  // the other process is gone
    return reply;
}

}  // namespace

namespace platform::ui::detail {

void PublishWindowsOnce()
{
    if (!OnUiThread())
        return;
    const fs::path path = platform::paths::RuntimeDir() / (std::string(kSocketPrefix) + std::to_string(::getpid()) + kSocketSuffix);
    const QString socketPath = QString::fromStdString(path.string());
    if (g_server) {
        // Other processes look for the windows in the runtime folder of the user's folder: when
        // that folder changed since they were published, they move to the new one.
        if (g_server->Path() == socketPath)
            return;
        StopServer();
    }
    constexpr DWORD kListenTimeoutMs = 5000;
    // Static, so the exit routine is registered once even when the server moves to another folder.
    static const bool stopAtExit = (qAddPostRoutine(StopServer), true);
    (void)stopAtExit;
    g_server = new Server(socketPath);
    g_server->start();
    // Bounded: the server thread only has to set up its socket.
    platform::WaitForSingleObject(g_server->ready, kListenTimeoutMs);
}

// Waits for the peer's answer, unlike a local post. The parameters cross as plain numbers, so a
// pointer in them means nothing to the receiver.
BOOL RemotePostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Request request;
    request.op = Op::Post;
    request.message = message;
    request.wParam = wParam;
    request.lParam = lParam;
    std::optional<Reply> reply = CallProxy(hwnd, request, false);
    return reply && reply->ok;
}

// 0 can be the handler's own result, a refusal or a lost peer; the caller can't tell them apart.
LRESULT RemoteSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Request request;
    request.op = Op::Send;
    request.message = message;
    request.wParam = wParam;
    request.lParam = lParam;
    std::optional<Reply> reply = CallProxy(hwnd, request, true);
    return reply && reply->ok ? LRESULT(reply->result) : 0;
}

// CallProxy drops the proxy when no reply comes; here it also goes when the peer answers that the
// window is closed.
BOOL RemoteIsWindow(HWND hwnd)
{
    Request request;
    request.op = Op::IsWindow;
    std::optional<Reply> reply = CallProxy(hwnd, request, false);
    if (reply && !reply->ok)
        DropProxy(hwnd);
    return reply && reply->ok;
}

BOOL RemoteSetForegroundWindow(HWND hwnd)
{
    Request request;
    request.op = Op::Raise;
    std::optional<Reply> reply = CallProxy(hwnd, request, false);
    return reply && reply->ok;
}

// Asks the peers one after another in path order and takes the first match. A title is required,
// as FindLocal on the other side matches nothing without one.
HWND RemoteFindWindow(const char* className, const char* title)
{
    if (!title)
        return nullptr;
    Request request;
    request.op = Op::Find;
    request.title = QString::fromUtf8(title);
    request.className = QString::fromUtf8(className ? className : "");
    for (const fs::path& socket : PeerSockets()) {
        std::optional<Reply> reply = Call(socket.string(), request, false);
        if (reply && reply->ok && reply->hwnd)
            return ProxyFor(socket.string(), reply->hwnd, title);
    }
    return nullptr;
}

}  // namespace platform::ui::detail

namespace platform::ui {

// Bounds may come in either order: 0x500 and 0x400 are stored as 0x400 to 0x500. Ranges add up and
// are never withdrawn.
void AcceptRemoteMessages(UINT first, UINT last)
{
    std::scoped_lock lock(AcceptLock());
    Accepted().emplace_back(std::min(first, last), std::max(first, last));
}

std::string PublishedSocketPath()
{
    return g_server ? g_server->Path().toStdString() : std::string();
}

// Peers are asked only when no local window matches, which can block for the connect and reply
// timeouts of each.
HWND FindWindow(const char* className, const char* title)
{
    if (HWND local = FindLocal(className, title))
        return local;
    return RemoteFindWindow(className, title);
}

}  // namespace platform::ui
