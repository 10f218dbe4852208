// The programme guide side of the DVB graph: the event information of one service written to
// `ProgramSchedule.lst` (raw EPGEventRecords of 6,312 bytes, no header) and the broadcast time,
// both through the outside PSI parser's event interface (IEpgEventInfo). CBDAFilterGraph's
// SaveEventSchedule and GetStreamTime query the interface on the graph's parser and call these.
//
// Both block the calling thread (the UI thread) while the parser collects: up to 20 s for the
// event information and 2 s for the time.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/outside/PsiParserApi.h"

#include <cstddef>
#include <filesystem>

// The file's name in the current directory, and where it is.
inline constexpr const char* kProgramScheduleFileName = "ProgramSchedule.lst";
std::filesystem::path ProgramScheduleFile();

inline constexpr DWORD kEventCollectWaitMs = 20000;
inline constexpr DWORD kTimeCollectWaitMs = 2000;
// At most this many events of a service are written (a guide of eight days holds some
// hundreds); a stream announcing more does not fill the disk.
inline constexpr std::size_t kMaxSavedEvents = 5000;

// Collects the event information (waiting at most `waitMs`), then replaces `file` with the
// events of `serviceId` in the parser's order (an empty file when the service has none). 1 when
// at least one event was written; 0 on a time-out, when the file cannot be written or when
// no event was written.
int SaveEventScheduleFrom(IEpgEventInfo* events, int serviceId, const std::filesystem::path& file,
                          DWORD waitMs = kEventCollectWaitMs);
// Collects the broadcast time (waiting at most `waitMs`) and copies it: 1 when it was read.
int ReadStreamTimeFrom(IEpgEventInfo* events, platform::outside::StreamTimeRecord* time,
                       DWORD waitMs = kTimeCollectWaitMs);
