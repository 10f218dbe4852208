/*
 * Converts one parsed table entry into a tuning row for a given system, or tells why it gives
 * none. ConvertEntry first settles whether the entry belongs to the system and can be received,
 * then hands an EntryReader to the filler of that system. The fillers look up keys by name, turn
 * the text into numbers through value tables or range checks, and set the row fields, some of
 * which change meaning with the system. The reader remembers the first failure, so the fillers run
 * straight through and ConvertEntry tests for trouble once, before handing out the row.
 */
#include "tools/mkdvblists/TuningConversion.h"

#include "platform/core/Text.h"

#include <charconv>
#include <span>
#include <string_view>

namespace dvblists {

namespace {

using platform::text::EqualsNoCase;

// The broadcast driver architecture's special values, the same in every enumeration.
constexpr std::int32_t kNotSet = -1;
constexpr std::int32_t kNotDefined = 0;

constexpr std::int32_t kFrequencyMultiplier = 1000;
constexpr std::int64_t kHzPerKHz = 1000;
constexpr std::int64_t kHzPerMHz = 1000000;

// Terrestrial and cable bands span VHF band I to the top of UHF; satellites from the
// C band to the Ka band. Anything outside is a unit mix-up or a broken table.
constexpr FrequencyRangeKHz kTerrestrialRange{40000, 1000000};
constexpr FrequencyRangeKHz kCableRange{40000, 1000000};
// In kHz like the others, so a frequency written in another unit falls outside: 11953 (MHz) is
// below the low end and 11953000000 (Hz) above the high end.
constexpr FrequencyRangeKHz kSatelliteRange{2500000, 22000000};

struct SymbolRateRange {
    std::int64_t low;
    std::int64_t high;
};
constexpr SymbolRateRange kSatelliteSymbolRates{100000, 50000000};
constexpr SymbolRateRange kCableSymbolRates{1000000, 8000000};

struct NamedValue {
    std::string_view name;
    std::int32_t value;
};

// Spellings of the current tables first, then those of the one-line form.
constexpr NamedValue kFecRates[] = {
    {"NONE", kNotDefined}, {"AUTO", kNotSet}, {"1/2", 1}, {"2/3", 2}, {"3/4", 3}, {"3/5", 4},
    {"4/5", 5},            {"5/6", 6},        {"5/11", 7}, {"7/8", 8},
};

constexpr NamedValue kModulations[] = {
    {"QAM/AUTO", kNotSet}, {"AUTO", kNotSet}, {"QAM/16", 1}, {"QAM/32", 2}, {"QAM/64", 3}, {"QAM/128", 7},
    {"QAM/256", 11},       {"QPSK", 20},      {"QAM16", 1},  {"QAM32", 2},  {"QAM64", 3},  {"QAM128", 7},
    {"QAM256", 11},        {"QAMAUTO", kNotSet},
};
// Must stay equal to the QPSK entry of kModulations, because FillSatellite uses it when the key is
// missing.
constexpr std::int32_t kModulationQpsk = 20;

// Modulations of transponders no DVB-T, DVB-S or DVB-C tuner receives (turbo-coded 8PSK of
// North American satellites, APSK, ATSC's VSB), even where the table calls them DVB-S.
constexpr std::string_view kUnreceivableModulations[] = {"PSK/8", "8PSK", "APSK/16", "16APSK", "APSK/32", "32APSK",
                                                        "VSB/8", "8VSB", "VSB/16", "16VSB"};
constexpr std::string_view kUnreceivableModulationReason = "8PSK, APSK and VSB transponders";

constexpr NamedValue kTransmissionModes[] = {
    {"AUTO", kNotSet},
    {"2K", 1},
    {"8K", 2},
};

constexpr NamedValue kGuardIntervals[] = {
    {"AUTO", kNotSet}, {"1/32", 1}, {"1/16", 2}, {"1/8", 3}, {"1/4", 4},
};

constexpr NamedValue kPolarisations[] = {
    {"HORIZONTAL", 1}, {"VERTICAL", 2}, {"LEFT", 3}, {"RIGHT", 4}, {"H", 1}, {"V", 2}, {"L", 3}, {"R", 4},
};

constexpr NamedValue kInversions[] = {
    {"AUTO", 1},
    {"OFF", 2},
    {"ON", 3},
};
constexpr std::int32_t kInversionAutomatic = 1;

// Channel bandwidths a DVB-T tuner knows, in MHz.
constexpr std::int64_t kBandwidthsMHz[] = {5, 6, 7, 8};

// Delivery systems by what the program makes of them.
struct DeliverySystem {
    std::string_view name;
    DVBSystemType system;
    std::string_view skipReason;  // empty: received
};
// The names include those that ParseLegacyLine writes for one-line transponders. A name without a
// row here draws a warning instead of a counted skip.
constexpr DeliverySystem kDeliverySystems[] = {
    {"DVBT", DVB_Terrestrial, ""},
    {"DVBT2", DVB_Terrestrial, "DVB-T2 transponders"},
    {"DVBS", DVB_Satellite, ""},
    {"DVBS2", DVB_Satellite, "DVB-S2 transponders"},
    {"DVBC/ANNEX_A", DVB_Cable, ""},
    {"DVBC_ANNEX_A", DVB_Cable, ""},
    {"DVBC_ANNEX_AC", DVB_Cable, ""},
    {"DVBC", DVB_Cable, ""},
    {"DVBC/ANNEX_B", DVB_Cable, "DVB-C annex B transponders"},
    {"DVBC/ANNEX_C", DVB_Cable, "DVB-C annex C transponders"},
};

std::optional<std::int32_t> Lookup(std::span<const NamedValue> table, std::string_view name)
{
    // Case is ignored because the parser puts only keys in upper case, so a value such as "8k" has
    // to match "8K" here.
    for (const auto& entry : table)
        if (EqualsNoCase(entry.name, name))
            return entry.value;
    return std::nullopt;
}

std::optional<std::int64_t> ParseInteger(std::string_view text)
{
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed: "8MHz" stops at the M and is refused, as is a number too
    // large for 64 bits. A minus sign is accepted, so callers must deal with negative values.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

const char* SystemName(DVBSystemType system)
{
    switch (system) {
    case DVB_Terrestrial: return "terrestrial";
    case DVB_Satellite: return "satellite";
    case DVB_Cable: return "cable";
    }
    return "unknown";
}

// Collects the first problem of an entry; later checks are skipped once one is found.
class EntryReader {
public:
    // Keeps a reference, so the entry must outlive the reader.
    explicit EntryReader(const ScanEntry& entry) : entry_(entry) {}

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    const std::string& where() const { return where_; }

    void Fail(const std::string& message, const ScanField* field = nullptr)
    {
        // The fillers go on reading keys after a failure, but the first message stays. A reader
        // method that fails returns a placeholder, so a row may be used only when ok() is true.
        // Without a field, the place reported is the line of the entry itself.
        if (!problem_.empty())
            return;
        problem_ = message + "; transponder left out";
        where_ = entry_.Where(field ? field->line : 0);
    }

    // A value of `table`; `absent` when the key is missing (nullopt: the key is required).
    std::int32_t Named(std::string_view key, std::span<const NamedValue> table, std::optional<std::int32_t> absent)
    {
        const ScanField* field = entry_.Find(key);
        if (!field) {
            if (!absent)
                Fail("no " + std::string(key));
            return absent.value_or(kNotSet);
        }
        if (auto value = Lookup(table, field->value))
            return *value;
        Fail(std::string(key) + " " + QuoteForLog(field->value) + " is not a value this program can tune", field);
        return kNotSet;
    }

    // A required whole number within [low, high].
    std::int64_t Number(std::string_view key, std::int64_t low, std::int64_t high, std::int64_t unit, const char* unitName)
    {
        const ScanField* field = entry_.Find(key);
        if (!field) {
            Fail("no " + std::string(key));
            return 0;
        }
        const auto value = ParseInteger(field->value);
        if (!value) {
            Fail(std::string(key) + " " + QuoteForLog(field->value) + " is not a whole number", field);
            return 0;
        }
        // Rounded to the row's unit; compared in that unit so a huge value cannot overflow.
        const std::int64_t scaled = *value >= 0 ? (*value + unit / 2) / unit : -1;
        // Halves were rounded up: with a unit of 1000, 474166500 Hz is now 474167 kHz, and a unit
        // of 1 changes nothing. Negative numbers became -1, which lies below every range used here
        // and so is refused.
        if (scaled < low || scaled > high) {
            Fail(std::string(key) + " " + QuoteForLog(field->value) + " is outside " + std::to_string(low) + ".." +
                     std::to_string(high) + " " + unitName,
                 field);
            return 0;
        }
        return scaled;
    }

    // BANDWIDTH_HZ as MHz; AUTO, 0 or no value: not set.
    std::int32_t BandwidthMHz()
    {
        const ScanField* field = entry_.Find("BANDWIDTH_HZ");
        if (!field || EqualsNoCase(field->value, "AUTO"))
            return kNotSet;
        const auto hz = ParseInteger(field->value);
        if (hz && *hz == 0)
            return kNotSet;
        // Only whole megahertz can match: 8000000 gives 8, while 1712000 leaves a remainder and
        // 9000000 gives 9, which is not listed, so both fail. Text that is not a number ends in
        // the same failure.
        if (hz && *hz % kHzPerMHz == 0)
            for (const std::int64_t mhz : kBandwidthsMHz)
                if (*hz / kHzPerMHz == mhz)
                    return static_cast<std::int32_t>(mhz);
        Fail("BANDWIDTH_HZ " + QuoteForLog(field->value) + " is not a DVB-T channel bandwidth", field);
        return kNotSet;
    }

private:
    const ScanEntry& entry_;
    std::string problem_;
    std::string where_;
};

// "T 474000000 8MHz 2/3 NONE QAM64 8k 1/4 NONE" gives frequency 474000, code rate 2, modulation 3,
// mode 2, guard interval 4 and bandwidth 8. Only the frequency is required; the other keys leave
// their fields at kNotSet when missing.
void FillTerrestrial(EntryReader& in, TuningParams& row)
{
    row.frequencyKHz = static_cast<std::int32_t>(
        in.Number("FREQUENCY", kTerrestrialRange.low, kTerrestrialRange.high, kHzPerKHz, "kHz"));
    row.symbolRate = 0;
    row.fecRate = in.Named("CODE_RATE_HP", kFecRates, kNotSet);
    row.modulation = in.Named("MODULATION", kModulations, kNotSet);
    row.polarisationOrMode = in.Named("TRANSMISSION_MODE", kTransmissionModes, kNotSet);
    row.inversionOrGuard = in.Named("GUARD_INTERVAL", kGuardIntervals, kNotSet);
    row.positionOrBandwidth = in.BandwidthMHz();
}

// "S 11953000 H 27500000 3/4" gives frequency 11953000, symbol rate 27500000, code rate 3 and
// polarisation 1, with modulation 20 and inversion 1 by default. That notation has no place for a
// modulation, so the default must be one that can be tuned. Polarisation is required, as are
// frequency and symbol rate.
void FillSatellite(EntryReader& in, TuningParams& row)
{
    // Satellite tables give the frequency in kHz already.
    row.frequencyKHz =
        static_cast<std::int32_t>(in.Number("FREQUENCY", kSatelliteRange.low, kSatelliteRange.high, 1, "kHz"));
    row.symbolRate = static_cast<std::int32_t>(
        in.Number("SYMBOL_RATE", kSatelliteSymbolRates.low, kSatelliteSymbolRates.high, 1, "symbols/s"));
    row.fecRate = in.Named("INNER_FEC", kFecRates, kNotSet);
    row.modulation = in.Named("MODULATION", kModulations, kModulationQpsk);
    row.polarisationOrMode = in.Named("POLARIZATION", kPolarisations, std::nullopt);
    row.inversionOrGuard = in.Named("INVERSION", kInversions, kInversionAutomatic);
    row.positionOrBandwidth = 0;
}

// "C 394000000 6900000 NONE QAM64" gives frequency 394000, symbol rate 6900000, code rate 0 and
// modulation 3.
void FillCable(EntryReader& in, TuningParams& row)
{
    row.frequencyKHz =
        static_cast<std::int32_t>(in.Number("FREQUENCY", kCableRange.low, kCableRange.high, kHzPerKHz, "kHz"));
    row.symbolRate = static_cast<std::int32_t>(
        in.Number("SYMBOL_RATE", kCableSymbolRates.low, kCableSymbolRates.high, 1, "symbols/s"));
    row.fecRate = in.Named("INNER_FEC", kFecRates, kNotSet);
    row.modulation = in.Named("MODULATION", kModulations, kNotSet);
    // No key is read for these three fields; they are set all the same because SameRow compares
    // whole rows.
    row.polarisationOrMode = kNotSet;
    row.inversionOrGuard = kNotSet;
    row.positionOrBandwidth = kNotSet;
}

}  // namespace

FrequencyRangeKHz FrequencyRangeOf(DVBSystemType system)
{
    switch (system) {
    case DVB_Terrestrial: return kTerrestrialRange;
    case DVB_Satellite: return kSatelliteRange;
    case DVB_Cable: return kCableRange;
    }
    return kTerrestrialRange;
}

ConversionResult ConvertEntry(const ScanEntry& entry, DVBSystemType system)
{
    // Each return leaves exactly one of row, warning and skipReason filled, and GroupFromScanTable
    // relies on that to tell the cases apart.
    ConversionResult result;
    // A table without DELIVERY_SYSTEM is taken to be of the folder's system.
    if (const ScanField* delivery = entry.Find("DELIVERY_SYSTEM")) {
        const DeliverySystem* known = nullptr;
        for (const auto& d : kDeliverySystems)
            if (EqualsNoCase(d.name, delivery->value))
                known = &d;
        // Tested before skipReason: DVBT2 in a satellite folder is misplaced and gets a warning,
        // while in a terrestrial folder it is counted as a skip.
        if (!known || known->system != system) {
            result.where = entry.Where(delivery->line);
            result.warning = "DELIVERY_SYSTEM " + QuoteForLog(delivery->value) + " is not a " + SystemName(system) +
                             " system; transponder left out";
            return result;
        }
        if (!known->skipReason.empty()) {
            result.skipReason = std::string(known->skipReason);
            return result;
        }
    }

    // Must come before the reader: kModulations lacks these names, so Named would raise a warning
    // for such a transponder instead of letting it be counted.
    if (const ScanField* modulation = entry.Find("MODULATION"))
        for (const std::string_view name : kUnreceivableModulations)
            if (EqualsNoCase(name, modulation->value)) {
                result.skipReason = std::string(kUnreceivableModulationReason);
                return result;
            }

    EntryReader in(entry);
    TuningParams row;
    row.frequencyMultiplier = kFrequencyMultiplier;
    switch (system) {
    case DVB_Terrestrial: FillTerrestrial(in, row); break;
    case DVB_Satellite: FillSatellite(in, row); break;
    case DVB_Cable: FillCable(in, row); break;
    }
    // The same for each system; with these, all eleven fields have a value before the row is
    // handed out.
    row.lofHighKHz = 0;
    row.lofLowKHz = 0;
    row.lofSwitchKHz = 0;
    if (!in.ok()) {
        result.warning = in.problem();
        result.where = in.where();
        return result;
    }
    result.row = row;
    return result;
}

}  // namespace dvblists
