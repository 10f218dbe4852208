// The tunings the DVB scan dialog hands to the engine: rows of the transponder lists adjusted
// to the dialog's choices, and the tuning of a channel record.
#pragma once

#include "common/ChannelRecord.h"
#include "common/DvbTypes.h"

// The LNB frequencies of one satellite position, in kHz.
struct LnbFrequencies {
    int highKHz = 0;
    int lowKHz = 0;
    int switchKHz = 0;
};

// Below this frequency a terrestrial channel of 8 MHz is a VHF channel of 7 MHz.
inline constexpr int kVhfLimitKHz = 300000;

// The bandwidth a terrestrial or cable channel is tuned with: 8 (or 8000 kHz) becomes 7 below
// 300000 kHz; anything else stays.
int BandwidthForFrequency(int frequencyKHz, int bandwidth);

// A row of a transponder list as the automatic scan tunes it: on satellite the satellite chosen
// in the dialog and that satellite's LNB frequencies replace the row's; elsewhere the bandwidth
// rule above applies.
TuningParams AdjustListRow(TuningParams row, DVBSystemType system, int satellite, const LnbFrequencies& lnb);

// The tuning of a record: frequency, symbol rate, modulation, FEC and multiplier; on satellite
// its first triple and the satellite's LNB frequencies, elsewhere its second triple and no LNB.
TuningParams TuningFromRecord(const DVBChannelRecord& record, DVBSystemType system, const LnbFrequencies& lnb);

// Whether two tunings lead to the same transponder: every word but the multiplier is equal.
bool SameTuning(const TuningParams& a, const TuningParams& b);
