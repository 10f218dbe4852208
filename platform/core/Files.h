// File helpers the program's data files use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::files {

// Writes `data` to `file` atomically: a temporary file in the same folder, flushed, then
// renamed over the target. On failure the old file is untouched and `error` says why.
bool WriteAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> data, std::string* error = nullptr);
bool WriteAtomically(const std::filesystem::path& file, std::string_view text, std::string* error = nullptr);
// The whole file; nothing when it cannot be read, with `error` saying why ("No such file or
// directory" for a missing one).
std::optional<std::vector<std::uint8_t>> ReadAll(const std::filesystem::path& file, std::string* error = nullptr);
// What tells one version of a file from another: its identity, size and change time. Every
// replacement through WriteAtomically gives the file a new identity.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;  // -1: no such file (or it cannot be looked at)
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& file);

// True when the name is taken (a file, a folder or anything else) or cannot be looked at.
bool Exists(const std::filesystem::path& file);

// ---- Files of the user's that could not be read whole --------------------------------------
//
// A reader that finds damage in a file the user owns keeps what it read beside the file as
// "<name>.damaged" before anything is written over the file, and says so. The copy replaces an
// older one of the same name.
struct DamagedFile {
    std::filesystem::path file;
    std::filesystem::path copy;  // empty when no copy could be written
    std::string copyError;       // why not
    std::string readError;       // set when the file could not be read at all (nothing kept)
};
DamagedFile KeepDamagedCopy(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// The name of the copy of `file`.
std::filesystem::path DamagedCopyName(const std::filesystem::path& file);

// Layers without a window (the registry) hand what they kept to the program, which shows it.
// Safe from any thread.
void NoteDamagedFile(DamagedFile damaged);
std::vector<DamagedFile> TakeDamagedFileNotes();

// Renames `from` to `to` in the same file system unless `to` already exists; false with `error`
// otherwise (an existing file of the new name is never replaced).
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error = nullptr);

// Why no new file can be written in `folder` (missing, not a folder, read-only, no rights),
// found by making and removing a file there; nothing when one can be.
std::optional<std::string> WhyFolderTakesNoFiles(const std::filesystem::path& folder);

// Writers of the program's media files (recordings, the time-shift buffer) hold this on the
// file they write for as long as they write it: an exclusive advisory lock on their open file,
// seen by every other opener in this process and in others, and gone when the writer closes the
// file or dies. False when the descriptor cannot be locked (another writer holds it).
bool HoldWriterLock(int fd);

// The test the program makes before it deletes a file: whether it can open the file for reading
// alone, which fails while a writer has it open (a writer holding HoldWriterLock).
enum class ExclusiveRead { Ok, InUse, CannotOpen };
ExclusiveRead TryExclusiveRead(const std::filesystem::path& file);

// Free bytes available to this user on the volume that holds `path` (64 bits).
std::optional<std::uint64_t> FreeBytes(const std::filesystem::path& path);
// The file-system type name of the volume that holds `path` (e.g. "ext4", "tmpfs").
std::string FileSystemName(const std::filesystem::path& path);

}  // namespace platform::files
