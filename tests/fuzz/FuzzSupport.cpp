/*
 * Provides the fuzz bodies with a per-process working folder, file replacement and small checks.
 * The first ScratchDir call creates the folder in a function static, so a normal exit removes it,
 * while an abort leaves it behind. WriteScratchFile accepts any path, so callers build theirs from
 * ScratchDir.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pravix::fuzz {

namespace {

// The scratch folder, removed again when the process ends normally.
class Scratch {
public:
    Scratch()
    {
        std::error_code ec;
        dir_ = std::filesystem::temp_directory_path(ec) / ("pravix-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_, ec);
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A copy's destructor would delete the folder while the original still hands out its path.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace

const std::filesystem::path& ScratchDir()
{
    static const Scratch scratch;
    return scratch.Dir();
}

bool WriteScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    // The temporary name stays in the target's folder, so the rename stays within one file system.
    temp += ".new";
    {
        // The enclosing block closes the stream, flushing the bytes, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

bool Broken(std::string_view what)
{
    std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
    return false;
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        // A three-byte lead at i = 0 has extra 2: a text of 2 bytes is refused (2 >= 2), one of 3
        // goes on to the continuation check.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace pravix::fuzz
