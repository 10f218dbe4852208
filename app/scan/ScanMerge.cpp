/*
 * Turns the service rows of one scanned transponder into channel records and merges them into the
 * working array. MergeScannedServices builds a fresh record for each row, looks for records of the
 * same service, and then appends it, leaves the match alone or replaces the match. The audio PID
 * list decides between the last two, and its valid length comes from ValidAudioPidCount, which
 * keeps reads inside the array.
 */
#include "app/scan/ScanMerge.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace {

constexpr std::int32_t kFrequencyMultiplier = 1000;

// Entries 0..n-1 of a record's audio PIDs are valid; a damaged lastAudioIndex is bounded.
int ValidAudioPidCount(const DVBChannelRecord& record)
{
    // The stored value is an index, hence the added 1: lastAudioIndex 2 gives 3 entries, and a
    // damaged -5 is raised to 0 and gives 1. A value too large gives kMaxAudioPids.
    return std::clamp(record.lastAudioIndex, 0, kMaxAudioPids - 1) + 1;
}

bool IsSameScannedService(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return a.frequencyKHz == b.frequencyKHz && a.serviceId == b.serviceId && a.videoPid == b.videoPid;
}

}  // namespace

std::string NoNameServiceName(std::int32_t serviceId)
{
    return platform::text::Format("No Name Service [%d]", serviceId);
}

DVBChannelRecord BuildScannedRecord(const ScannedTransponder& transponder, const ScannedService& service,
                                    const TuningParams& tuning)
{
    DVBChannelRecord record;
    record.SetProviderName(transponder.providerName);
    record.transportStreamId = transponder.transportStreamId;
    record.frequencyKHz = tuning.frequencyKHz;
    record.symbolRate = tuning.symbolRate;
    record.fecRate = tuning.fecRate;
    record.modulation = tuning.modulation;
    record.frequencyMultiplier = kFrequencyMultiplier;
    record.satPolarisation = tuning.polarisationOrMode;
    record.satInversion = tuning.inversionOrGuard;
    record.satPosition = tuning.positionOrBandwidth;
    record.polarisationOrMode = tuning.polarisationOrMode;
    record.inversionOrGuard = tuning.inversionOrGuard;
    record.positionOrBandwidth = tuning.positionOrBandwidth;
    record.ac3Selected = 0;

    record.SetServiceName(service.name.empty() ? NoNameServiceName(service.serviceId) : service.name);
    record.serviceId = service.serviceId;
    record.freeCaMode = service.freeCaMode;
    record.videoPid = service.videoPid;
    record.audioPids[0] = service.audioPid;
    record.lastAudioIndex = 0;
    record.audioIndex = 0;
    record.checked = 1;
    record.teletextPid = service.teletextPid;
    record.ac3Pid = service.ac3Pid;
    record.dataPid = service.dataPid;
    return record;
}

bool KnowsAudioPid(const DVBChannelRecord& record, std::int32_t audioPid)
{
    const int valid = ValidAudioPidCount(record);
    return std::find(record.audioPids, record.audioPids + valid, audioPid) != record.audioPids + valid;
}

// With previous PIDs 100 and 101 and a fresh 102, kept is 2 and the list becomes 102, 100, 101
// with lastAudioIndex 2. Everything else, the name and check state included, comes from the fresh
// record.
DVBChannelRecord WithPreviousAudioPids(const DVBChannelRecord& fresh, const DVBChannelRecord& previous)
{
    DVBChannelRecord merged = fresh;
    // The new PID comes first; of the previous ones as many follow as the list can hold.
    const int kept = std::min(ValidAudioPidCount(previous), kMaxAudioPids - 1);
    std::copy(previous.audioPids, previous.audioPids + kept, merged.audioPids + 1);
    merged.lastAudioIndex = kept;
    return merged;
}

ScanMergeResult MergeScannedServices(std::vector<DVBChannelRecord>& working, const ScannedTransponder& transponder,
                                     const TuningParams& tuning)
{
    ScanMergeResult result;
    for (const ScannedService& service : transponder.services) {
        const DVBChannelRecord fresh = BuildScannedRecord(transponder, service, tuning);
        // Records appended for earlier rows of this transponder take part: the service
        // information gives a service one row per audio stream.
        bool matched = false;
        // The loop does not stop at the first match, since the array may hold the same service
        // more than once; replaced therefore counts records, not services. Appending waits until
        // the loop is over, because push_back could invalidate its iterators.
        for (DVBChannelRecord& record : working) {
            if (!IsSameScannedService(record, fresh))
                continue;
            matched = true;
            if (!KnowsAudioPid(record, service.audioPid)) {
                record = WithPreviousAudioPids(fresh, record);
                ++result.replaced;
            }
        }
        if (!matched) {
            working.push_back(fresh);
            ++result.appended;
        }
    }
    return result;
}
