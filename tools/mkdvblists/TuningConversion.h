// Turns one scan-table transponder into a row of the transponder list files.
//
// The row holds the broadcast driver architecture's numbers: FEC 1 = 1/2 ... 8 = 7/8,
// modulation 1 = 16-QAM ... 20 = QPSK, polarisation 1-4 (H, V, L, R), transmission mode
// 1 = 2K, 2 = 8K, guard interval 1 = 1/32 ... 4 = 1/4, spectral inversion 1 automatic,
// 2 normal, 3 inverted. A table's AUTO becomes "not set" (-1), which leaves the choice to
// the tuner; NONE (no inner code, as cable tables write it) becomes "not defined" (0).
//
// What each system's row carries:
//   terrestrial: frequency (kHz), FEC, modulation, transmission mode, guard interval,
//                bandwidth in MHz (AUTO or 0: not set); symbol rate 0
//   satellite:   frequency (kHz), symbol rate (symbols/s), FEC, modulation (QPSK when the
//                table names none), polarisation, inversion; position and LNB words 0,
//                since the scan dialog puts in the satellite and LNB the user chose
//   cable:       frequency (kHz), symbol rate, FEC, modulation; the three words the
//                tuner does not use on cable are "not set"
// Every row's multiplier word is 1000.
//
// DVB-T2 and DVB-S2 transponders are left out: the program's tuners receive DVB-T and
// DVB-S only, and the automatic scan would spend seconds on each row that cannot lock.
#pragma once

#include "common/DvbTypes.h"
#include "tools/mkdvblists/ScanTable.h"

#include <optional>
#include <string>

namespace dvblists {

struct ConversionResult {
    std::optional<TuningParams> row;
    // Set when the transponder is of a kind the program does not receive (counted, no warning).
    std::string skipReason;
    // Set when the entry could not be understood (reported, no row), with the "file:line"
    // of the entry or of the field at fault.
    std::string warning;
    std::string where;
};

ConversionResult ConvertEntry(const ScanEntry& entry, DVBSystemType system);

// The frequency limits a row must keep, in kHz.
struct FrequencyRangeKHz {
    std::int64_t low;
    std::int64_t high;
};
FrequencyRangeKHz FrequencyRangeOf(DVBSystemType system);

}  // namespace dvblists
