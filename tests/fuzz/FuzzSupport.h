// Helpers the reader fuzz bodies share: a private scratch folder per process, files written
// into it, and the report of a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace pravix::fuzz {

// A folder of this process under the system's temporary folder, made on first use.
const std::filesystem::path& ScratchDir();

// Replaces `file` with `bytes` (a new file each time, so that readers that watch a file's
// identity see the change). Returns false when it cannot be written.
bool WriteScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Writes "broken promise: <what>" to standard error and returns false, so that a body can
// `return Broken("...")`.
bool Broken(std::string_view what);

// True when `text` is well-formed UTF-8 (no stray continuation bytes, no cut sequences).
bool IsUtf8(std::string_view text);

}  // namespace pravix::fuzz
