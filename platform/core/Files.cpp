#include "platform/core/Files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::files {

namespace fs = std::filesystem;

bool WriteAtomically(const fs::path& file, std::span<const std::uint8_t> data, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::error_code ec;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::random_device rd;
    const fs::path temp = folder / ("." + file.filename().string() + "." + std::to_string(rd() % 1000000) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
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

std::optional<std::vector<std::uint8_t>> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    try {
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        return data;
    } catch (const std::ios_base::failure&) {
        // A name that opens but cannot be read (a folder, for one) reports its error this way.
        return std::nullopt;
    }
}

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
    while (!p.empty() && !fs::exists(p, ec))
        p = p.parent_path();
    struct statvfs st{};
    if (p.empty() || ::statvfs(p.c_str(), &st) != 0)
        return std::nullopt;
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
    return "NTFS";
}

}  // namespace platform::files
