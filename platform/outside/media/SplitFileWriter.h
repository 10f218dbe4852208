// The file side of a recording: bytes written at the offsets the multiplexer gives, an
// optional size at which the recording continues in a new file, and an optional size at
// which the owner is told once per file.
//
// Switching: when a write would take the current file past the switch size, the current
// file is closed as it is (when that write would have taken it to the notification size,
// the owner is told of that size first) and the recording continues in the next part, named after the
// first file with "_1", "_2" ... before its extension ("03.mpg", "03_1.mpg", "03_2.mpg"),
// skipping names that exist already. Writes are never split, so each part begins with a
// whole pack of the multiplexer.
//
// Failures: when a write fails (disk full, file too large, I/O error) the writer stops:
// what is on disk stays as written, later writes are refused, and the owner is told once.
//
// Thread-safety: all members lock one mutex; the notification runs with it released.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace platform::outside::media {

class SplitFileWriter {
public:
    enum class EventKind {
        SwitchedFile,  // a new part was started: `path`, `part` (1, 2, ...)
        SizeReached,   // the current file reached the notification size
        WriteFailed,   // writing stopped: `error`
    };
    struct Event {
        EventKind kind;
        std::filesystem::path path;
        int part = 0;
        std::string error;
        int systemError = 0;  // errno of a failed write
    };
    using Notify = std::function<void(const Event& event)>;

    explicit SplitFileWriter(Notify notify = {});
    ~SplitFileWriter();
    SplitFileWriter(const SplitFileWriter&) = delete;
    SplitFileWriter& operator=(const SplitFileWriter&) = delete;

    // Creates (or empties) the first file. False with Error() when it cannot be created.
    bool Open(const std::filesystem::path& path);
    // Writes at `streamOffset` of the whole recording. False once writing has stopped.
    bool Write(std::span<const std::uint8_t> bytes, std::int64_t streamOffset);
    // Flushes and closes the current file (safe to call twice).
    void Close();

    void SetSwitchSize(std::uint64_t bytes);  // 0: never switch
    void SetNotifySize(std::uint64_t bytes);  // 0: never notify

    bool IsOpen() const;
    bool Failed() const;
    std::string Error() const;
    std::filesystem::path CurrentPath() const;
    std::uint64_t CurrentFileSize() const;
    std::uint64_t TotalBytes() const;
    int FileCount() const;

    // The name of part `part` (1, 2, ...) of a recording whose first file is `first`.
    static std::filesystem::path PartPath(const std::filesystem::path& first, int part);

private:
    bool OpenFileLocked(const std::filesystem::path& path, std::string& error, int& code);
    void CloseFileLocked();
    bool SwitchLocked(std::int64_t streamOffset, Event& event);

    Notify notify_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::filesystem::path first_;
    std::filesystem::path current_;
    int part_ = 0;  // 0 for the first file
    int files_ = 0;
    std::int64_t base_ = 0;  // stream offset of the current file's first byte
    std::uint64_t currentSize_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t switchSize_ = 0;
    std::uint64_t notifySize_ = 0;
    bool notified_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace platform::outside::media
