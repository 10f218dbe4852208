// Reader of the initial-scan tables of Linux DVB tools (Debian's dtv-scan-tables).
//
// The tables come in two forms. The current one (DVBv5) lists one transponder per
// section:
//     [CHANNEL]
//         DELIVERY_SYSTEM = DVBT
//         FREQUENCY = 474000000
//         BANDWIDTH_HZ = 8000000
// The older one writes a transponder on one line, its values in a fixed order:
//     T 474000000 8MHz 2/3 NONE QAM64 8k 1/4 NONE       (frequency in Hz)
//     S 11953000 H 27500000 3/4                          (frequency in kHz)
//     C 394000000 6900000 NONE QAM64                     (frequency in Hz)
// Both become the same `ScanEntry`: the older lines are given the keys of the current
// form, so one conversion serves both.
#pragma once

#include "tools/mkdvblists/Diagnostics.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dvblists {

struct ScanField {
    std::string value;
    int line = 0;
};

// One transponder as the table wrote it: keys in upper case, values trimmed.
struct ScanEntry {
    std::string file;  // for warnings
    int line = 0;      // the section header, or the one-line transponder
    std::map<std::string, ScanField> fields;

    // The field of `key` (upper case), or null.
    const ScanField* Find(std::string_view key) const;
    // "file:line" of the entry or of one of its fields.
    std::string Where(int atLine = 0) const;
};

// Parses a whole table. Lines that are neither comments, section headers, KEY = VALUE
// nor one-line transponders are reported and ignored; so is a key outside any section.
// A key given twice in one section keeps its last value, with a warning.
std::vector<ScanEntry> ParseScanTable(std::string_view text, const std::string& fileLabel, Diagnostics& diag);

}  // namespace dvblists
