/*
 * Writes time-stamped text and binary records to an append-only log file, behind a COM-style
 * object. CEventLog checks the arguments and converts strings, then hands over to the
 * CEventLogFile it owns, which holds the descriptor and does the writing. OpenEventLog has to
 * succeed before messages are kept; until then the log calls accept valid input and drop it.
 * Failures to open reach the caller as an HRESULT, while failures to write go to the debugger
 * output alone.
 */
#include "eventlog/EventLog.h"

#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageBox.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nxmisc {

namespace {

constexpr const char* kOpenFailedText = "Unable to open Log file for writing";
constexpr const char* kOpenFailedCaption = "Log";
constexpr std::uint64_t kBytesPerKb = 1024;
constexpr char kTextSeparator[] = "  ";
constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kBinaryLengthBytes = 4;

// The box about a log that cannot be opened is shown once while the log stays unusable: the
// capture server makes a new log object after every graph it tears down, and each would raise
// it again. An opening that succeeds ends that, so a log that breaks again is reported again.
std::atomic<bool> g_openFailureShown{false};

// exchange sets the flag and returns its old value in one step, so of several threads failing
// together one shows the box. The others write a debug line, which also carries the path and the
// error text.
void ReportOpenFailure(const std::string& path, int error)
{
    if (!g_openFailureShown.exchange(true)) {
        platform::ui::MessageBox(nullptr, kOpenFailedText, kOpenFailedCaption, MB_OK);
        return;
    }
    platform::OutputDebugString("CEventLogFile(): " + std::string(kOpenFailedText) + " " + path + ": " +
                                std::strerror(error));
}

// Turns the errno of a failed open into the Windows code callers expect. A read-only file system,
// for example, gives ERROR_ACCESS_DENIED, and an errno not listed gives ERROR_WRITE_FAULT.
HRESULT OpenErrorResult(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    default:
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

// O_APPEND puts each write at the current end of the file, wherever that is after a truncation. An
// open interrupted by a signal is repeated; on other errors the result is negative and errno is
// left for the caller.
int OpenForAppend(const std::string& path, bool empty)
{
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (empty)
        flags |= O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

com::ServerModule& Module()
{
    static com::ServerModule module;
    return module;
}

// Local time in a fixed width of 17 characters, which a reader of binary records needs in order to
// find the length field behind it.
std::string LogTimeStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::CurrentClock().Now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
    return std::string(text, n);
}

// ---- CEventLogFile ---------------------------------------------------------------------------

CEventLogFile::CEventLogFile(const std::string& path, std::uint32_t limitKb, int sizeWarning, HRESULT* openResult)
    : path_(path), sizeWarning_(sizeWarning)
{
    *openResult = S_OK;
    // Widened to 64 bits before multiplying: 4194304 KB times 1024 is 4294967296, which would wrap
    // to 0 in 32 bits.
    limitBytes_ = std::uint64_t(limitKb == 0 ? kDefaultLimitKb : limitKb) * kBytesPerKb;
    // An empty path counts as success with no file opened. CEventLog keeps such an object, so a
    // later OpenEventLog on it returns E_FAIL.
    if (path.empty())
        return;

    const std::string native = platform::paths::Resolve(path).string();
    fd_ = OpenForAppend(native, false);
    if (fd_ < 0) {
        // Saved at once, because the calls that report the failure may change errno.
        const int error = errno;
        ReportOpenFailure(native, error);
        *openResult = OpenErrorResult(error);
        return;
    }
    g_openFailureShown = false;
    struct stat info{};
    // The limit is checked here, at opening, and not while writing, so a log may grow past it
    // until it is next opened. With a limit of 1 KB a file of 1023 bytes is continued and one of
    // 1024 is emptied.
    if (::fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= limitBytes_) {
        ::close(fd_);
        fd_ = OpenForAppend(native, true);
        if (fd_ < 0) {
            const int error = errno;
            platform::OutputDebugString("CEventLogFile(): cannot empty " + native + ": " + std::strerror(error));
            *openResult = OpenErrorResult(error);
        }
    }
}

CEventLogFile::~CEventLogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Empties the file but keeps it open. As the descriptor appends, the next record starts at offset
// 0.
void CEventLogFile::Clear()
{
    if (fd_ < 0)
        return;
    if (::ftruncate(fd_, 0) != 0)
        platform::OutputDebugString("CEventLogFile::Clear(): " + path_ + ": " + std::strerror(errno));
}

// Callers make sure that fd_ is open. write may take just part of the data, so the loop goes on
// with the remainder: if 60 of 100 bytes were taken, the next pass offers 40.
void CEventLogFile::WriteRecord(std::span<const std::uint8_t> record)
{
    // Where the record starts: a record that cannot be written whole is taken back from there,
    // so the records after it stay readable.
    const off_t start = ::lseek(fd_, 0, SEEK_END);
    std::span<const std::uint8_t> rest = record;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk. The value is
            // kept now because the ftruncate below may overwrite errno. That truncation is needed
            // only when part of the record has already gone out.
            const int error = n < 0 ? errno : ENOSPC;
            if (rest.size() != record.size() && (start < 0 || ::ftruncate(fd_, start) != 0))
                platform::OutputDebugString("CEventLogFile: cannot take back a cut record in " + path_ + ": " +
                                            std::strerror(errno));
            // A full or broken disk must not stop the program that logs: it is told once.
            if (!writeFailureReported_) {
                writeFailureReported_ = true;
                platform::OutputDebugString("CEventLogFile: cannot write " + path_ + ": " + std::strerror(error));
            }
            return;
        }
        rest = rest.subspan(static_cast<std::size_t>(n));
    }
}

// Writes stamp, two spaces, text and CR LF. Empty text adds no line.
void CEventLogFile::WriteText(std::string_view cp1252)
{
    if (fd_ < 0 || cp1252.empty())
        return;
    std::string record = LogTimeStamp();
    record += kTextSeparator;
    record += cp1252;
    record += kLineEnd;
    WriteRecord({reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
}

// Unlike text, an empty buffer is still recorded, as a stamp and a zero length. No line end
// follows the bytes, so the length is what tells a reader where the next record begins.
void CEventLogFile::WriteBinary(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0)
        return;
    const std::string stamp = LogTimeStamp();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // Lowest byte first, whatever the machine's byte order: 300 bytes are stored as 44, 1, 0, 0.
    const std::uint8_t lengthBytes[kBinaryLengthBytes] = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    // Stamp, length and bytes go out as one record.
    std::vector<std::uint8_t> record;
    record.reserve(stamp.size() + sizeof lengthBytes + bytes.size());
    record.insert(record.end(), stamp.begin(), stamp.end());
    record.insert(record.end(), std::begin(lengthBytes), std::end(lengthBytes));
    record.insert(record.end(), bytes.begin(), bytes.end());
    WriteRecord(record);
}

// ---- CEventLog -------------------------------------------------------------------------------

CEventLog::CEventLog() = default;
CEventLog::~CEventLog() = default;

// An object opens one log in its life: once a file is kept, further calls return E_FAIL and leave
// it in place. The constructor reports through `result`, so a failed file object still exists here
// and is destroyed on return.
HRESULT CEventLog::OpenEventLog(BSTR bstrLogPath, ULONG dwMaxFileLength, LONG bDisplayLogSizeWarning)
{
    if (m_pLogFile)
        return E_FAIL;
    HRESULT result = S_OK;
    auto file = std::make_unique<CEventLogFile>(BstrToUtf8(bstrLogPath), dwMaxFileLength,
                                                static_cast<int>(bDisplayLogSizeWarning), &result);
    // A file that could not be opened is not kept, so the object may be opened again.
    if (SUCCEEDED(result))
        m_pLogFile = std::move(file);
    return result;
}

HRESULT CEventLog::ClearLogFile()
{
    if (m_pLogFile)
        m_pLogFile->Clear();
    return S_OK;
}

// Returns S_OK without a log and also when the write fails, so logging cannot make the caller's
// own work fail.
HRESULT CEventLog::LogMessage(BSTR bstrLogMsg)
{
    if (m_pLogFile)
        m_pLogFile->WriteText(platform::text::Utf8ToCp1252(BstrToUtf8(bstrLogMsg)));
    return S_OK;
}

// The arguments are checked before the log, so a null buffer or negative length is refused even
// when none is open. The sign check must precede the cast, which would turn -1 into a huge size.
HRESULT CEventLog::LogMessageBin(unsigned char* pbyBuf, int iBufLen)
{
    if (!pbyBuf)
        return E_POINTER;
    if (iBufLen < 0)
        return E_INVALIDARG;
    if (m_pLogFile)
        m_pLogFile->WriteBinary({pbyBuf, static_cast<std::size_t>(iBufLen)});
    return S_OK;
}

}  // namespace nxmisc
