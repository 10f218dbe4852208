// The rules behind the main window's recordings and time shift that stand on their own: which
// file a recording goes to, the size limit handed to the engine, the free-space floor, and when
// a recording is refused. The working folder's volume is asked through VolumeFacts, which tests
// replace so they can play a FAT volume or a nearly full disk.
//
// Names that come from outside (a schedule's file name, typed by the user or taken from the
// broadcast programme guide) never leave the working folder and never replace a file.
// UI thread, except CurrentVolumeFacts, which any thread may read.
#pragma once

#include "common/DvbTypes.h"
#include "platform/core/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace recording {

// More than this many free bytes (one less passes no longer) are needed to record or time-shift.
inline constexpr std::uint64_t kFreeSpaceFloorBytes = 104'857'600;
// A volume without files of 4 GB and more: the split size is capped at 4095 MB and a recording
// without split stops at 0xFFF00000 bytes.
inline constexpr DWORD kFatSplitCapKB = 0x3FFC00;
inline constexpr std::uint64_t kFatFileLimitBytes = 0xFFF00000;
inline constexpr std::uint64_t kBytesPerKB = 1024;
// The time-shift buffer in the working folder.
inline constexpr const char* kTimeShiftFileName = "TimeShift.mpg";

// ---- The working folder's volume ----

class VolumeFacts {
public:
    virtual ~VolumeFacts() = default;
    // Free bytes available on the volume of `path` (64 bits); nullopt when it cannot be read.
    virtual std::optional<std::uint64_t> FreeBytes(const std::filesystem::path& path) = 0;
    // The file-system name of the volume of `path` ("NTFS" for one that takes files of 4 GB
    // and more, "FAT32", "exFAT"; empty when it cannot be read).
    virtual std::string FileSystemName(const std::filesystem::path& path) = 0;
};
// The facts in use: the platform's unless a test installed others.
VolumeFacts& CurrentVolumeFacts();
// Installs `facts` (not owned) or, with nullptr, the platform's again.
void SetVolumeFacts(VolumeFacts* facts);

// Whether `freeBytes` clears the floor (an unreadable volume does not).
bool EnoughFreeSpace(std::optional<std::uint64_t> freeBytes);

// ---- Size limits ----

// The byte limit handed to the engine for one file (0: none). With split on, the split size
// in KB; on a volume that is not NTFS it is first capped at kFatSplitCapKB and the capped value
// replaces the setting. With split off, no limit on NTFS and kFatFileLimitBytes otherwise.
std::uint64_t RecordingSizeLimit(bool split, DWORD& splitSizeKB, bool ntfs);
// The limit of the time-shift buffer: none on NTFS, kFatFileLimitBytes otherwise.
std::uint64_t TimeShiftSizeLimit(bool ntfs);

// ---- File names ----

// What a recording file is for: an MPEG recording (".mpg") or an FM recording, whose graph
// adds ".wav" or ".mp3" itself and is therefore given the name without an extension.
enum class RecordingMedia { Mpeg, FmAudio };

// The first free numbered recording in `folder`: 01 to 09, then 10, 11 ... ("03.mpg"; "03"
// for FM, free only when neither 03.wav nor 03.mp3 exists). Nullopt when every number is taken.
std::optional<std::filesystem::path> NextNumberedRecording(const std::filesystem::path& folder, RecordingMedia media);

// An outside name made fit to be a single file name: separators, drive colons and the other
// characters no file name may hold become '_', and leading or trailing dots and spaces go.
// Empty when nothing usable remains.
std::string SafeRecordingBaseName(std::string_view outsideName);

// "YYYYMMDDhhmm" of `start` in local time (weekly schedule entries append it to their name).
std::string WeeklyStamp(std::chrono::system_clock::time_point start);

// The file of a scheduled recording in `folder`: the schedule's name made safe, with the start
// stamp appended for a weekly entry, and ".mpg" unless it is FM. An existing file is never
// replaced: the name takes " (2)", " (3)" ... instead. A name with nothing usable falls back to
// the numbered recording.
std::optional<std::filesystem::path> ScheduledRecording(const std::filesystem::path& folder, std::string_view scheduleName,
                                                        bool weekly, std::chrono::system_clock::time_point start,
                                                        RecordingMedia media);

// ---- Refusals ----

// The DVB list's category entries that recording treats specially: data services are never
// recorded; radio services are recorded without the video branch. A satellite list has four
// entries per satellite (entry mod 4 is the category); terrestrial and cable lists one each,
// and a cable list has no data category to refuse.
bool IsDataCategoryEntry(int entry, DVBSystemType listSystem);
bool IsRadioCategoryEntry(int entry, DVBSystemType listSystem);

// What decides whether StartRecording goes ahead at all.
struct RecordingState {
    bool fileMode = false;
    bool pipOn = false;
    bool teletextOn = false;
    bool timeShift = false;
    bool recording = false;
    bool dvbSource = false;
    bool dvbServiceTuned = true;  // a DVB service (its video or audio PID) has been tuned
    int categoryEntry = -1;  // the DVB list's selected entry
    DVBSystemType listSystem = DVB_Terrestrial;
};
// True when the recording is refused silently.
bool IsRecordingRefused(const RecordingState& state);

}  // namespace recording

// True when the volume of `path` (a program path) has more than 104,857,599 free bytes.
bool HasFreeDiskSpace(const std::string& path);
