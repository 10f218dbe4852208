// Helpers of the tests that record or time-shift from the main window: a stand-in for the
// working folder's volume (its free bytes and file system as a case sets them) put in place for
// as long as a case runs, a working folder of the case made the program's, and the sizes of the
// files written there. Header only.
#pragma once

#include "app/ui/RecordingFiles.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "tests/harness/Testing.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace mainwindowtest {

// The size from which the time-shift buffer is played back.
inline constexpr std::uintmax_t kPlayableBufferBytes = 512 * 1024;
// Room enough for every recording of a case.
inline constexpr std::uint64_t kRoomyVolumeBytes = 1ull << 40;

// A volume with the free bytes and file system a case asks for.
class FakeVolume final : public recording::VolumeFacts {
public:
    std::uint64_t freeBytes = kRoomyVolumeBytes;
    std::string fileSystem = "NTFS";
    std::optional<std::uint64_t> FreeBytes(const std::filesystem::path&) override { return freeBytes; }
    std::string FileSystemName(const std::filesystem::path&) override { return fileSystem; }
};

// Makes `volume` the recordings' volume for as long as it lives.
class ScopedVolume {
public:
    explicit ScopedVolume(FakeVolume& volume) { recording::SetVolumeFacts(&volume); }
    ~ScopedVolume() { recording::SetVolumeFacts(nullptr); }
    ScopedVolume(const ScopedVolume&) = delete;
    ScopedVolume& operator=(const ScopedVolume&) = delete;
};

// The size of `file`, 0 while it is not there.
inline std::uintmax_t SizeOf(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    return ec ? 0 : bytes;
}

// What a recording case sets up beside the program's start: the volume stand-in for the whole
// case, and the case's own working folder (UseWorkFolder, once the start is prepared).
class RecordingSetUp {
protected:
    void UseWorkFolder()
    {
        work_ = pravix::testing::TempDir("work");
        pravix::testing::SetRegString(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey),
                                      "WorkDir", work_.string());
    }

    FakeVolume volume_;
    std::filesystem::path work_;

private:
    ScopedVolume useVolume_{volume_};
};

}  // namespace mainwindowtest
