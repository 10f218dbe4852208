#include "app/ui/RecordingFiles.h"

#include "app/ui/ChannelCategory.h"
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace recording {

namespace {

namespace fs = std::filesystem;

class PlatformVolumeFacts final : public VolumeFacts {
public:
    std::optional<std::uint64_t> FreeBytes(const fs::path& path) override { return platform::files::FreeBytes(path); }
    std::string FileSystemName(const fs::path& path) override { return platform::files::FileSystemName(path); }
};

std::atomic<VolumeFacts*> g_volumeFacts{nullptr};

constexpr const char* kMpegExtension = ".mpg";
// The FM graph writes one of these, so a name is free only when neither exists.
constexpr std::array<const char*, 2> kFmExtensions = {".wav", ".mp3"};
// Numbers below this get a leading zero.
constexpr int kFirstTwoDigitNumber = 10;
// Bounds of the searches for a free name; a folder holding that many recordings is no folder
// to record into.
constexpr int kMaxRecordingNumber = 99'999;
constexpr int kMaxNameCopy = 9'999;
// Characters no file name may hold (besides control characters).
constexpr std::string_view kReservedCharacters = "<>:\"/\\|?*";
constexpr char kReplacement = '_';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// "YYYYMMDDhhmm" and its terminator, with room for the widest values the fields can hold.
constexpr std::size_t kStampBufferSize = 32;

bool NameTaken(const fs::path& folder, const std::string& name)
{
    const auto path = platform::paths::SafeJoin(folder, name);
    std::error_code ec;
    return !path || fs::exists(*path, ec);
}

// Whether `base` (a name without extension) is free for a recording of `media`.
bool BaseFree(const fs::path& folder, const std::string& base, RecordingMedia media)
{
    if (media == RecordingMedia::Mpeg)
        return !NameTaken(folder, base + kMpegExtension);
    for (const char* extension : kFmExtensions)
        if (NameTaken(folder, base + extension))
            return false;
    return true;
}

fs::path RecordingPath(const fs::path& folder, const std::string& base, RecordingMedia media)
{
    const std::string name = media == RecordingMedia::Mpeg ? base + kMpegExtension : base;
    return platform::paths::SafeJoin(folder, name).value_or(folder / name);
}

}  // namespace

VolumeFacts& CurrentVolumeFacts()
{
    static PlatformVolumeFacts platformFacts;
    VolumeFacts* installed = g_volumeFacts.load();
    return installed ? *installed : platformFacts;
}

void SetVolumeFacts(VolumeFacts* facts)
{
    g_volumeFacts.store(facts);
}

bool EnoughFreeSpace(std::optional<std::uint64_t> freeBytes)
{
    return freeBytes && *freeBytes >= kFreeSpaceFloorBytes;
}

std::uint64_t RecordingSizeLimit(bool split, DWORD& splitSizeKB, bool ntfs)
{
    if (!split)
        return ntfs ? 0 : kFatFileLimitBytes;
    if (!ntfs && splitSizeKB > kFatSplitCapKB)
        splitSizeKB = kFatSplitCapKB;
    return std::uint64_t(splitSizeKB) * kBytesPerKB;
}

std::uint64_t TimeShiftSizeLimit(bool ntfs)
{
    return ntfs ? 0 : kFatFileLimitBytes;
}

std::optional<fs::path> NextNumberedRecording(const fs::path& folder, RecordingMedia media)
{
    for (int n = 1; n <= kMaxRecordingNumber; ++n) {
        std::string base = n < kFirstTwoDigitNumber ? "0" : "";
        base += std::to_string(n);
        if (BaseFree(folder, base, media))
            return RecordingPath(folder, base, media);
    }
    return std::nullopt;
}

std::string SafeRecordingBaseName(std::string_view outsideName)
{
    std::string name;
    name.reserve(outsideName.size());
    for (const char c : outsideName) {
        if (c == '\0')
            break;
        const auto u = static_cast<unsigned char>(c);
        const bool reserved =
            u < kFirstPrintable || u == kDelete || kReservedCharacters.find(c) != std::string_view::npos;
        name += reserved ? kReplacement : c;
    }
    // Windows drops trailing dots and spaces; leading dots would hide the file here.
    const auto first = name.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    const auto last = name.find_last_not_of(". ");
    return name.substr(first, last - first + 1);
}

std::string WeeklyStamp(std::chrono::system_clock::time_point start)
{
    const platform::SYSTEMTIME t = platform::ToSystemTime(start, true);
    char stamp[kStampBufferSize];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay),
                  unsigned(t.wHour), unsigned(t.wMinute));
    return stamp;
}

std::optional<fs::path> ScheduledRecording(const fs::path& folder, std::string_view scheduleName, bool weekly,
                                           std::chrono::system_clock::time_point start, RecordingMedia media)
{
    std::string base = SafeRecordingBaseName(scheduleName);
    if (base.empty()) {
        platform::OutputDebugString("ScheduledRecording(): the schedule's file name is not usable; numbering instead");
        return NextNumberedRecording(folder, media);
    }
    if (weekly)
        base += WeeklyStamp(start);
    if (BaseFree(folder, base, media))
        return RecordingPath(folder, base, media);
    for (int copy = 2; copy <= kMaxNameCopy; ++copy) {
        const std::string candidate = base + " (" + std::to_string(copy) + ")";
        if (BaseFree(folder, candidate, media))
            return RecordingPath(folder, candidate, media);
    }
    return std::nullopt;
}

bool IsDataCategoryEntry(int entry, DVBSystemType listSystem)
{
    switch (listSystem) {
    case DVB_Satellite:
        return entry >= 0 && entry % kCategoriesPerSatellite == CATEGORY_DATA;
    case DVB_Terrestrial:
        return entry == CATEGORY_DATA;
    default:
        return false;
    }
}

bool IsRadioCategoryEntry(int entry, DVBSystemType listSystem)
{
    if (listSystem == DVB_Satellite)
        return entry >= 0 && entry % kCategoriesPerSatellite == CATEGORY_RADIO;
    return entry == CATEGORY_RADIO;
}

bool IsRecordingRefused(const RecordingState& state)
{
    if (state.fileMode || state.pipOn || state.teletextOn || state.timeShift || state.recording)
        return true;
    // With no service tuned (an empty list) the DVB graph has nothing to write: an empty file
    // and a "* REC" that records nothing.
    if (state.dvbSource && !state.dvbServiceTuned)
        return true;
    // The category belongs to the DVB list; another source records whatever the combo shows.
    return state.dvbSource && IsDataCategoryEntry(state.categoryEntry, state.listSystem);
}

}  // namespace recording

bool HasFreeDiskSpace(const std::string& path)
{
    const auto free = recording::CurrentVolumeFacts().FreeBytes(platform::paths::Resolve(path));
    platform::DebugPrintf("Total free bytes = %lld", free ? static_cast<long long>(*free) : -1LL);
    return recording::EnoughFreeSpace(free);
}

bool IsNtfsDrive(const std::string& path)
{
    // The question behind the name is whether the volume takes files of 4 GB and more: the
    // platform names such volumes "NTFS". FAT volumes do not, and an unreadable one is treated
    // as the smaller kind so its recordings are capped rather than cut off by the file system.
    const std::string name = recording::CurrentVolumeFacts().FileSystemName(platform::paths::Resolve(path));
    return platform::text::EqualsNoCase(name, "NTFS");
}
