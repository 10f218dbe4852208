/*
 * Puts a recording on disk as one or more files. Open creates the first file; Write turns a stream
 * offset into a place in the current file through base_, moves to the next part first when the
 * bytes would not fit, then grows currentSize_ and total_. Events gather in a local list while the
 * mutex is held and reach the owner after its release. The methods ending in Locked expect the
 * caller to hold that mutex, which is not recursive.
 */
#include "platform/outside/media/SplitFileWriter.h"

#include "platform/core/Files.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform::outside::media {

namespace {
// The owner reads and writes, others read; the process umask can narrow this further.
constexpr mode_t kFileMode = 0644;
}  // namespace

SplitFileWriter::SplitFileWriter(Notify notify) : notify_(std::move(notify)) {}

SplitFileWriter::~SplitFileWriter()
{
    Close();
}

std::filesystem::path SplitFileWriter::PartPath(const std::filesystem::path& first, int part)
{
    if (part <= 0)
        return first;
    std::filesystem::path p = first;
    p.replace_filename(first.stem().string() + "_" + std::to_string(part) + first.extension().string());
    return p;
}

bool SplitFileWriter::OpenFileLocked(const std::filesystem::path& path, std::string& error, int& code)
{
    // Emptied only once this writer holds the file: a file another writer is writing is left
    // alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        code = errno;
        error = "cannot create " + path.string() + ": " + std::strerror(code);
        return false;
    }
    if (!platform::files::HoldWriterLock(fd) || ::ftruncate(fd, 0) != 0) {
        // errno is taken before close, which may overwrite it. EWOULDBLOCK becomes EBUSY, so the
        // message speaks of a busy file.
        code = errno == EWOULDBLOCK ? EBUSY : errno;
        error = "cannot create " + path.string() + ": " + std::strerror(code);
        ::close(fd);
        return false;
    }
    // Members change only on success: after a failed open current_ and part_ still describe the
    // previous file, and fd_ stays -1 because both callers closed it first.
    fd_ = fd;
    ++files_;
    current_ = path;
    currentSize_ = 0;
    notified_ = false;
    return true;
}

// fsync pushes the data to the disk before the descriptor goes away. It runs under the mutex, so
// other members wait for it. The -1 makes a second call do nothing.
void SplitFileWriter::CloseFileLocked()
{
    if (fd_ < 0)
        return;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

bool SplitFileWriter::Open(const std::filesystem::path& path)
{
    std::scoped_lock lock(mutex_);
    // A writer can be reused: the earlier recording is closed and its counts and failure are
    // cleared, while the switch and notification sizes stay. A failure here is told by the return
    // value, not by an event.
    CloseFileLocked();
    first_ = path;
    part_ = 0;
    files_ = 0;
    base_ = 0;
    total_ = 0;
    failed_ = false;
    error_.clear();
    int code = 0;
    if (!OpenFileLocked(path, error_, code)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool SplitFileWriter::SwitchLocked(std::int64_t streamOffset, Event& event)
{
    CloseFileLocked();
    std::error_code ec;
    int part = part_ + 1;
    // The error-code form of exists returns false when it cannot look, so the loop ends and the
    // open below reports the trouble.
    while (std::filesystem::exists(PartPath(first_, part), ec))
        ++part;
    std::string error;
    int code = 0;
    if (!OpenFileLocked(PartPath(first_, part), error, code)) {
        failed_ = true;
        error_ = error;
        // The event carries the path and part of the file just closed; error_ names the part that
        // could not be created.
        event = {EventKind::WriteFailed, current_, part_, error_, code};
        return false;
    }
    part_ = part;
    base_ = streamOffset;
    event = {EventKind::SwitchedFile, current_, part_, {}};
    return true;
}

bool SplitFileWriter::Write(std::span<const std::uint8_t> bytes, std::int64_t streamOffset)
{
    std::vector<Event> events;
    bool ok = true;
    {
        std::scoped_lock lock(mutex_);
        if (failed_ || fd_ < 0)
            return false;
        const auto size = static_cast<std::uint64_t>(bytes.size());
        // Only a write at or past the end may switch; rewriting earlier bytes stays in this file.
        // The base_ test comes first because the unsigned cast would turn a negative difference
        // into a huge offset.
        const bool appending = streamOffset >= base_ && static_cast<std::uint64_t>(streamOffset - base_) >= currentSize_;
        // With a limit of 1000 and 900 bytes written, 100 more still fit and 101 start a new part.
        // currentSize_ > 0 lets one write larger than the limit go whole into an empty file.
        if (switchSize_ > 0 && appending && currentSize_ > 0 && static_cast<std::uint64_t>(streamOffset - base_) + size > switchSize_) {
            // A file closed where it would have reached the notification size has reached
            // it: the owner is told before the recording goes on in the next file.
            if (notifySize_ > 0 && !notified_ && static_cast<std::uint64_t>(streamOffset - base_) + size >= notifySize_) {
                notified_ = true;
                events.push_back({EventKind::SizeReached, current_, part_, {}});
            }
            Event e;
            ok = SwitchLocked(streamOffset, e);
            events.push_back(e);
        }
        // The bytes are dropped but reported as written. events is empty here, since a switch in
        // this call would have set base_ to streamOffset.
        if (ok && streamOffset < base_) {
            // A write into an earlier part (the multiplexer went back): that part is closed.
            return true;
        }
        if (ok) {
            std::uint64_t done = 0;
            const auto fileOffset = static_cast<std::uint64_t>(streamOffset - base_);
            // pwrite may take fewer bytes than asked, so the rest is offered again from where it
            // stopped.
            while (done < size) {
                const ssize_t n = ::pwrite(fd_, bytes.data() + done, size - done, static_cast<off_t>(fileOffset + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    const int code = n < 0 ? errno : ENOSPC;  // a write of nothing: the disk is full
                    failed_ = true;
                    error_ = "writing " + current_.string() + " failed: " + std::strerror(code);
                    events.push_back({EventKind::WriteFailed, current_, part_, error_, code});
                    ok = false;
                    break;
                }
                done += static_cast<std::uint64_t>(n);
            }
            const std::uint64_t end = fileOffset + done;
            // Only growth counts: 50 bytes written at 980 of a 1000-byte file add 30 to both
            // sizes.
            if (end > currentSize_) {
                total_ += end - currentSize_;
                currentSize_ = end;
            }
            if (notifySize_ > 0 && !notified_ && currentSize_ >= notifySize_) {
                notified_ = true;
                events.push_back({EventKind::SizeReached, current_, part_, {}});
            }
        }
    }
    // With the mutex released, the callback may call this writer's members without deadlock.
    if (notify_)
        for (const auto& e : events)
            notify_(e);
    return ok;
}

// Path, sizes and error stay readable afterwards; Write returns false until the next Open.
void SplitFileWriter::Close()
{
    std::scoped_lock lock(mutex_);
    CloseFileLocked();
}

void SplitFileWriter::SetSwitchSize(std::uint64_t bytes)
{
    std::scoped_lock lock(mutex_);
    switchSize_ = bytes;
}

void SplitFileWriter::SetNotifySize(std::uint64_t bytes)
{
    std::scoped_lock lock(mutex_);
    notifySize_ = bytes;
}

bool SplitFileWriter::IsOpen() const
{
    std::scoped_lock lock(mutex_);
    return fd_ >= 0;
}

bool SplitFileWriter::Failed() const
{
    std::scoped_lock lock(mutex_);
    return failed_;
}

std::string SplitFileWriter::Error() const
{
    std::scoped_lock lock(mutex_);
    return error_;
}

std::filesystem::path SplitFileWriter::CurrentPath() const
{
    std::scoped_lock lock(mutex_);
    return current_;
}

std::uint64_t SplitFileWriter::CurrentFileSize() const
{
    std::scoped_lock lock(mutex_);
    return currentSize_;
}

std::uint64_t SplitFileWriter::TotalBytes() const
{
    std::scoped_lock lock(mutex_);
    return total_;
}

int SplitFileWriter::FileCount() const
{
    std::scoped_lock lock(mutex_);
    return files_;
}

}  // namespace platform::outside::media
