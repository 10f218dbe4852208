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

// Free bytes available to this user on the volume that holds `path` (64 bits).
std::optional<std::uint64_t> FreeBytes(const std::filesystem::path& path);
// The file-system type name of the volume that holds `path` (e.g. "ext4", "tmpfs").
std::string FileSystemName(const std::filesystem::path& path);

}  // namespace platform::files
