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
std::optional<std::vector<std::uint8_t>> ReadAll(const std::filesystem::path& file);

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
