// How the services a transponder scan found become DVBChannelRecords of the scan dialog's
// working array.
//
// Every service found makes a fresh record: the transponder's provider name and transport
// stream id, the tuning it was found on (both triples), the service's name (or
// "No Name Service [<service id>]"), ids and PIDs, its one audio PID in use, checked, AC-3 off.
// The fresh record is then matched, in array order, against every record of the working
// array with the same frequency, service id and video PID, those appended for earlier rows
// of the same transponder included:
//   - no match: the record is appended;
//   - a match that already knows the audio PID stays as it is (check state, audio choice and
//     name as the user left them);
//   - every other match is replaced by the fresh record, with the match's audio PIDs kept
//     behind the new one (at most kMaxAudioPids in all; the oldest fall off the end).
// So a service with two audio streams, which the service information reports as two rows,
// becomes one record with both audio PIDs, the later stream's first.
#pragma once

#include "common/ChannelRecord.h"
#include "common/DvbTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the service table of a transponder.
struct ScannedService {
    std::string name;  // UTF-8; empty when the service information carried none
    std::uint8_t freeCaMode = 0;
    std::int32_t serviceId = 0;
    std::int32_t videoPid = 0;
    std::int32_t audioPid = 0;
    std::int32_t teletextPid = 0;
    std::int32_t ac3Pid = 0;
    std::int32_t dataPid = 0;
};

// What the service information of one transponder gave.
struct ScannedTransponder {
    std::string providerName;  // UTF-8, cut to the record's field when it is copied
    std::int32_t transportStreamId = 0;
    std::vector<ScannedService> services;
};

// The name of a service whose service information carries none.
std::string NoNameServiceName(std::int32_t serviceId);

// The fresh record of `service`, found on `transponder` tuned with `tuning`.
DVBChannelRecord BuildScannedRecord(const ScannedTransponder& transponder, const ScannedService& service,
                                    const TuningParams& tuning);

// Whether a record's valid audio PIDs (entries 0 to lastAudioIndex, bounded) hold `audioPid`.
bool KnowsAudioPid(const DVBChannelRecord& record, std::int32_t audioPid);

// `fresh` with the audio PIDs of `previous` kept behind its own, at most kMaxAudioPids.
DVBChannelRecord WithPreviousAudioPids(const DVBChannelRecord& fresh, const DVBChannelRecord& previous);

struct ScanMergeResult {
    int appended = 0;
    int replaced = 0;
};

// Merges the services of one transponder into `working` by the rules above.
ScanMergeResult MergeScannedServices(std::vector<DVBChannelRecord>& working, const ScannedTransponder& transponder,
                                     const TuningParams& tuning);
