/*
 * Wraps Linux file calls for replacing, reading, renaming, locking and probing files, reporting
 * failures through return values and optional error text. WriteAtomically fills a temporary file
 * in the target's folder and renames it over the target. KeepDamagedCopy uses it to save the bytes
 * of a damaged file, while NoteDamagedFile and TakeDamagedFileNotes pass such records on through a
 * list guarded by a mutex. HoldWriterLock and TryExclusiveRead work as a pair: the second finds
 * out whether someone holds the lock that the first takes.
 */
#include "platform/core/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::files {

namespace fs = std::filesystem;

namespace {

constexpr int kTemporaryNameAttempts = 16;
constexpr std::uint32_t kTemporaryNameRange = 1000000;
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// ".<name>.<random>.tmp" beside `file`, opened as a new file of this writer's own.
int OpenTemporaryBeside(const fs::path& file, fs::path& temp)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::random_device rd;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string name = ".";
        name += file.filename().string();
        name += '.';
        name += std::to_string(rd() % kTemporaryNameRange);
        name += ".tmp";
        temp = folder / name;
        // O_EXCL refuses a name that already exists, so another writer's temporary file is not
        // opened or truncated. Only that refusal is worth a new random name; other errors would
        // recur and are returned at once with errno set.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::mutex& NotesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<DamagedFile>& Notes()
{
    static std::vector<DamagedFile> notes;
    return notes;
}

}  // namespace

// Readers that open the name see either the old content or the complete new one, because rename
// swaps the two in one step. The temporary file has to be in the same folder for this, as rename
// does not work across file systems. On failure the target is left as it was and the temporary
// file is removed.
bool WriteAtomically(const fs::path& file, std::span<const std::uint8_t> data, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::error_code ec;
    fs::path temp;
    int fd = OpenTemporaryBeside(file, temp);
    if (fd < 0)
        return fail(std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        // A write may accept only part of the data, so the loop goes on from what is done. Empty
        // data skips it and produces an empty file.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before the cleanup calls, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            fs::remove(temp, ec);
            return fail(why);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        fs::remove(temp, ec);
        return fail(why);
    }
    // Keep the permissions of the file being replaced.
    struct stat st{};
    // Set before the rename, so the new file does not appear under its final name with other
    // permissions. If there was no file before, stat fails and the creation mode stays.
    if (::stat(file.c_str(), &st) == 0)
        ::chmod(temp.c_str(), st.st_mode & 07777);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        fs::remove(temp, ec);
        return fail(why);
    }
    return true;
}

bool WriteAtomically(const fs::path& file, std::string_view text, std::string* error)
{
    return WriteAtomically(file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

std::optional<std::vector<std::uint8_t>> ReadAll(const fs::path& file, std::string* error)
{
    auto fail = [&](int code) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = std::strerror(code);
        return std::nullopt;
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so after a failed fstat it does not look like a directory and errno is
        // the code reported.
        const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(code);
    }
    std::vector<std::uint8_t> data;
    // The size only saves reallocations. The loop reads until end of file, so a file that grows
    // meanwhile, or one that reports size 0, is still read to its end.
    if (S_ISREG(st.st_mode))
        data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[kReadChunkBytes];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

// A file that cannot be examined gives the default stamp. Device and inode are included so that a
// file replaced by rename shows as changed even if size and time agree.
FileStamp StampOf(const fs::path& file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool Exists(const fs::path& file)
{
    struct stat st{};
    // lstat does not follow links, so a dangling symlink counts as existing. So does a name that
    // cannot be examined, for instance for lack of permission: in doubt the name is treated as
    // taken.
    return ::lstat(file.c_str(), &st) == 0 || errno != ENOENT;
}

fs::path DamagedCopyName(const fs::path& file)
{
    fs::path copy = file;
    // The suffix is added to the whole name, so "list.dat" becomes "list.dat.damaged".
    copy += ".damaged";
    return copy;
}

DamagedFile KeepDamagedCopy(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    DamagedFile kept;
    kept.file = file;
    const fs::path copy = DamagedCopyName(file);
    // copy is filled in only on success; otherwise copyError holds the reason. An earlier damaged
    // copy of the same file is replaced.
    if (WriteAtomically(copy, bytes, &kept.copyError))
        kept.copy = copy;
    return kept;
}

void NoteDamagedFile(DamagedFile damaged)
{
    std::scoped_lock lock(NotesLock());
    Notes().push_back(std::move(damaged));
}

std::vector<DamagedFile> TakeDamagedFileNotes()
{
    std::scoped_lock lock(NotesLock());
    // Empties the list under the same lock, so a note is handed out once even if several threads
    // ask.
    return std::exchange(Notes(), {});
}

bool RenameWithoutReplacing(const fs::path& from, const fs::path& to, std::string* error)
{
    auto fail = [&](int code) {
        if (error)
            *error = std::strerror(code);
        return false;
    };
    if (from == to)
        return Exists(from) ? true : fail(ENOENT);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the kernel or file system lacks the no-replace flag. Other errors,
    // a taken name among them, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(errno);
    // A file system that cannot refuse the replacement itself: a second name first, which
    // fails for a name that is taken, then the old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return fail(errno);
    // Reached when hard links do not work here either, as with folders. Plain rename would replace
    // an existing file, so the name is checked first.
    if (Exists(to))
        return fail(EEXIST);
    return ::rename(from.c_str(), to.c_str()) == 0 ? true : fail(errno);
}

std::optional<std::string> WhyFolderTakesNoFiles(const fs::path& folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0)
        return std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return std::string(std::strerror(ENOTDIR));
    // Creating a real file also catches what the mode bits do not show, such as a read-only mount.
    // mkostemp writes the chosen name back into probe, which is the name to unlink.
    std::string probe = (folder / ".pravix-write-test-XXXXXX").string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

// Does not wait: false means that the lock is held elsewhere or cannot be taken. The lock lasts as
// long as the open file, so the caller must keep fd open while it writes.
bool HoldWriterLock(int fd)
{
    // flock locks belong to the open file: a second open of the same file, in this process or
    // another, conflicts with it; closing the descriptor (or the process ending) drops it.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

ExclusiveRead TryExclusiveRead(const fs::path& file)
{
    // With O_NOFOLLOW a symlink as the last part of the path fails to open and is reported as
    // CannotOpen.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return ExclusiveRead::CannotOpen;
    struct stat st {};
    ExclusiveRead result = ExclusiveRead::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = ExclusiveRead::CannotOpen;
    } else {
        int rc;
        do {
            // A shared lock conflicts with the writer's exclusive one but not with other probes.
            // The answer describes this moment only, as the lock is dropped before returning.
            rc = ::flock(fd, LOCK_SH | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            result = errno == EWOULDBLOCK ? ExclusiveRead::InUse : ExclusiveRead::CannotOpen;
    }
    ::close(fd);  // drops the probe's own lock
    return result;
}

std::optional<std::uint64_t> FreeBytes(const fs::path& path)
{
    fs::path p = path;
    std::error_code ec;
    // Climbs to the nearest existing folder, so a file or folder not yet created can be asked
    // about. A relative path with no existing part ends up empty and gives no result.
    while (!p.empty() && !fs::exists(p, ec))
        p = p.parent_path();
    struct statvfs st{};
    if (p.empty() || ::statvfs(p.c_str(), &st) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 bytes give 4,096,000.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string FileSystemName(const fs::path& path)
{
    fs::path p = path;
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec))
        p = p.parent_path();
    struct statfs st{};
    if (p.empty() || ::statfs(p.c_str(), &st) != 0)
        return {};
    constexpr long kMsdosMagic = 0x4d44;
    constexpr long kExfatMagic = 0x2011BAB0;
    // The program only asks whether a volume takes files past 4 GB; FAT volumes do not.
    if (st.f_type == kMsdosMagic)
        return "FAT32";
    if (st.f_type == kExfatMagic)
        return "exFAT";
    // Every other file system gets this name, ext4 included. An empty result means that no
    // existing folder was found or it could not be queried.
    return "NTFS";
}

}  // namespace platform::files
