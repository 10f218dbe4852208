/*
 * Turns a transponder list row or a stored channel record into the tuning the engine gets, and
 * compares two such tunings. No state is shared: each function works on its arguments alone.
 * Satellite splits from the other systems on one test, because positionOrBandwidth holds a
 * satellite in the first case and a bandwidth in the second.
 */
#include "app/scan/ScanTuning.h"

namespace {

constexpr int kBandwidth8MHz = 8;
constexpr int kBandwidth8MHzInKHz = 8000;
constexpr int kBandwidth7MHz = 7;

}  // namespace

int BandwidthForFrequency(int frequencyKHz, int bandwidth)
{
    // The limit itself is not below: 8 at 177500 kHz gives 7, while 8 at 300000 kHz stays 8. A
    // bandwidth of 8000 also comes back as 7, not 7000.
    if ((bandwidth == kBandwidth8MHz || bandwidth == kBandwidth8MHzInKHz) && frequencyKHz < kVhfLimitKHz)
        return kBandwidth7MHz;
    return bandwidth;
}

TuningParams AdjustListRow(TuningParams row, DVBSystemType system, int satellite, const LnbFrequencies& lnb)
{
    if (system == DVB_Satellite) {
        row.positionOrBandwidth = satellite;
        row.lofHighKHz = lnb.highKHz;
        row.lofLowKHz = lnb.lowKHz;
        row.lofSwitchKHz = lnb.switchKHz;
    } else {
        row.positionOrBandwidth = BandwidthForFrequency(row.frequencyKHz, row.positionOrBandwidth);
    }
    return row;
}

TuningParams TuningFromRecord(const DVBChannelRecord& record, DVBSystemType system, const LnbFrequencies& lnb)
{
    TuningParams t;
    t.frequencyKHz = record.frequencyKHz;
    t.symbolRate = record.symbolRate;
    t.modulation = record.modulation;
    t.fecRate = record.fecRate;
    t.frequencyMultiplier = record.frequencyMultiplier;
    if (system == DVB_Satellite) {
        t.polarisationOrMode = record.satPolarisation;
        t.inversionOrGuard = record.satInversion;
        t.positionOrBandwidth = record.satPosition;
        t.lofHighKHz = lnb.highKHz;
        t.lofLowKHz = lnb.lowKHz;
        t.lofSwitchKHz = lnb.switchKHz;
    } else {
        t.polarisationOrMode = record.polarisationOrMode;
        t.inversionOrGuard = record.inversionOrGuard;
        t.positionOrBandwidth = record.positionOrBandwidth;
        // Cleared because SameTuning compares the LNB words too, so two records outside satellite
        // cannot differ in them.
        t.lofHighKHz = 0;
        t.lofLowKHz = 0;
        t.lofSwitchKHz = 0;
    }
    return t;
}

bool SameTuning(const TuningParams& a, const TuningParams& b)
{
    return a.frequencyKHz == b.frequencyKHz && a.symbolRate == b.symbolRate && a.fecRate == b.fecRate &&
           a.modulation == b.modulation && a.polarisationOrMode == b.polarisationOrMode &&
           a.inversionOrGuard == b.inversionOrGuard && a.positionOrBandwidth == b.positionOrBandwidth &&
           a.lofHighKHz == b.lofHighKHz && a.lofLowKHz == b.lofLowKHz && a.lofSwitchKHz == b.lofSwitchKHz;
}
