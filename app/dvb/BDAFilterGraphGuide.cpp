// CBDAFilterGraph: the programme guide's event information and broadcast time, read from the
// outside PSI parser of the graph.
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/ProgramGuide.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Sync.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Collects event information through the graph's PSI parser into a schedule file, and reads the
// broadcast time through the same interface. The two CBDAFilterGraph methods query the parser for
// IEpgEventInfo and pass it to free functions that do the work. Each free function first has
// Collect start a collection and wait for its event, and calls the getters only once that was
// signalled. A missing interface, a failed start or a timeout gives 0.
constexpr std::size_t kRecordBytes = sizeof(platform::outside::EPGEventRecord);

// Starts a collection through `start` and waits for the parser to signal it.
template <class Start>
bool Collect(Start start, DWORD waitMs)
{
    // The event stays set once signalled, so a parser that finishes before the wait below begins
    // is still noticed.
    auto done = std::make_shared<platform::Event>(platform::EventReset::Manual);
    if (FAILED(start(done)))
        return false;
    return platform::WaitForSingleObject(*done, waitMs) == WAIT_OBJECT_0;
}

}  // namespace

std::filesystem::path ProgramScheduleFile()
{
    const std::filesystem::path folder = platform::paths::CurrentDirectory();
    if (const auto found = platform::paths::ResolveIn(folder, kProgramScheduleFileName))
        return *found;
    // Nothing found yet, as before the first save: give the plain path so that the caller can
    // create the file.
    return folder / kProgramScheduleFileName;
}

int SaveEventScheduleFrom(IEpgEventInfo* events, int serviceId, const std::filesystem::path& file, DWORD waitMs)
{
    if (!events)
        return 0;
    if (!Collect([&](const platform::outside::SiCompletion& done) { return events->CollectEventInformation(platform::outside::kCollect, done); },
                 waitMs))
        return 0;
    LONG services = 0;
    events->GetEpgServiceCount(&services);

    std::vector<std::uint8_t> bytes;
    bool found = false;
    // Services, tables and events are all numbered from 1 here, so the loops run up to and
    // including the count.
    for (LONG i = 1; i <= services && !found; ++i) {
        LONG id = 0;
        found = SUCCEEDED(events->GetEpgServiceId(i, &id)) && id == serviceId;
    }
    if (found) {
        LONG tables = 0;
        events->GetTableCount(&tables, serviceId);
        platform::outside::EPGEventRecord record;
        for (LONG t = 1; t <= tables; ++t) {
            LONG count = 0;
            events->GetEventCount(&count, t, serviceId);
            for (LONG e = 1; e <= count; ++e) {
                if (bytes.size() / kRecordBytes >= kMaxSavedEvents) {
                    platform::DebugPrintf("CBDAFilterGraph::SaveEventSchedule(): more than %zu events, the rest are left out",
                                          kMaxSavedEvents);
                    // Ends the outer loop as well: with 5 tables and t at 2, t becomes 5, the
                    // break leaves the inner loop and ++t makes 6.
                    t = tables;
                    break;
                }
                // Fields that GetEvent leaves alone must not carry the previous event's data into
                // the file.
                std::memset(&record, 0, sizeof record);
                if (events->GetEvent(&record, e, t, serviceId) < 0)
                    continue;
                const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
                // The file is bare records back to back, without header or count, so a change to
                // EPGEventRecord changes the file format.
                bytes.insert(bytes.end(), raw, raw + kRecordBytes);
            }
        }
    }
    std::string error;
    // Runs for an empty result too: an unlisted service or one without events writes an empty file
    // and returns 0, whereas a failed collection returned earlier without touching the file.
    if (!platform::files::WriteAtomically(file, std::span<const std::uint8_t>(bytes), &error)) {
        platform::DebugPrintf("CBDAFilterGraph::SaveEventSchedule(): %s: %s", file.string().c_str(), error.c_str());
        return 0;
    }
    return bytes.empty() ? 0 : 1;
}

int ReadStreamTimeFrom(IEpgEventInfo* events, platform::outside::StreamTimeRecord* time, DWORD waitMs)
{
    if (!events || !time)
        return 0;
    if (!Collect([&](const platform::outside::SiCompletion& done) { return events->CollectTimeAndDate(platform::outside::kCollect, done); },
                 waitMs))
        return 0;
    return events->GetStreamTime(time) >= 0 ? 1 : 0;
}

int CBDAFilterGraph::SaveEventSchedule(int serviceId)
{
    ComPtr<IEpgEventInfo> events;
    if (!m_pPsiParser || FAILED(m_pPsiParser->QueryInterface(IID_PPV_ARGS(&events))))
        return 0;
    return SaveEventScheduleFrom(events.Get(), serviceId, ProgramScheduleFile());
}

int CBDAFilterGraph::GetStreamTime(platform::outside::StreamTimeRecord* time)
{
    ComPtr<IEpgEventInfo> events;
    if (!m_pPsiParser || FAILED(m_pPsiParser->QueryInterface(IID_PPV_ARGS(&events))))
        return 0;
    return ReadStreamTimeFrom(events.Get(), time);
}
