/*
 * Builds the fixed transponder group for one broadcast system from small constant tables.
 * DemoGroup picks the table by system and passes each entry through Row, which fills a
 * TuningParams with the values shared by that system's transponders. Several fields serve two
 * meanings, so the system decides what goes into them.
 */
#include "tools/mkdvblists/DemoGroups.h"

namespace dvblists {

namespace {

// Values as the list rows store them (see TuningConversion.h).
constexpr std::int32_t kNotSet = -1;
// Frequencies are kept in kHz; times this factor they are in Hz, so 474000 stands for 474,000,000.
constexpr std::int32_t kMultiplier = 1000;
constexpr std::int32_t kFec2of3 = 2;
constexpr std::int32_t kFec3of4 = 3;
constexpr std::int32_t kQam64 = 3;
constexpr std::int32_t kQam256 = 11;
constexpr std::int32_t kQpsk = 20;
constexpr std::int32_t kMode8K = 2;
constexpr std::int32_t kGuard1of4 = 4;
constexpr std::int32_t kBandwidth8MHz = 8;
constexpr std::int32_t kHorizontal = 1;
constexpr std::int32_t kVertical = 2;
constexpr std::int32_t kInversionAutomatic = 1;

// The demo board's DVB-T transponders: 8 MHz, 8K, guard 1/4, 64-QAM, FEC 2/3.
constexpr std::int32_t kDemoTerrestrialKHz[] = {474000, 522000, 618000};

// The satellite test board: 27.5 Msym/s QPSK 3/4 on two satellites. The position word is
// the board's; the scan replaces it (and the LNB words) by the dialog's choice.
struct SatelliteTransponder {
    std::int32_t frequencyKHz;
    std::int32_t polarisation;
    std::int32_t position;
};
constexpr std::int32_t kDemoSatelliteSymbolRate = 27500000;
constexpr SatelliteTransponder kDemoSatellite[] = {
    {11953000, kHorizontal, 0},
    {10847000, kVertical, 0},
    {12188000, kHorizontal, 1},
    {11303000, kVertical, 1},
};

// The cable test board: 6.9 Msym/s.
struct CableTransponder {
    std::int32_t frequencyKHz;
    std::int32_t modulation;
};
constexpr std::int32_t kDemoCableSymbolRate = 6900000;
constexpr CableTransponder kDemoCable[] = {
    {394000, kQam64},
    {402000, kQam256},
};

// All seven arguments have the same type, so a swapped pair compiles without complaint; check the
// order at each call. The last three carry a meaning that depends on the system.
TuningParams Row(std::int32_t frequencyKHz, std::int32_t symbolRate, std::int32_t fec, std::int32_t modulation,
                 std::int32_t polarisationOrMode, std::int32_t inversionOrGuard, std::int32_t positionOrBandwidth)
{
    TuningParams row;
    row.frequencyKHz = frequencyKHz;
    row.symbolRate = symbolRate;
    row.fecRate = fec;
    row.modulation = modulation;
    row.frequencyMultiplier = kMultiplier;
    row.polarisationOrMode = polarisationOrMode;
    row.inversionOrGuard = inversionOrGuard;
    row.positionOrBandwidth = positionOrBandwidth;
    // The demo rows carry no oscillator frequencies of their own, so these are zero for all
    // systems.
    row.lofHighKHz = 0;
    row.lofLowKHz = 0;
    row.lofSwitchKHz = 0;
    return row;
}

}  // namespace

TransponderGroup DemoGroup(DVBSystemType system)
{
    TransponderGroup group;
    group.name = std::string(kDemoGroupName);
    group.source = "built-in demo transponders";
    // There is no default case: a system other than these three gets a named group without rows.
    switch (system) {
    case DVB_Terrestrial:
        // Here the shared fields hold transmission mode, guard interval and bandwidth. The symbol
        // rate is passed as 0.
        for (const std::int32_t f : kDemoTerrestrialKHz)
            group.rows.push_back(Row(f, 0, kFec2of3, kQam64, kMode8K, kGuard1of4, kBandwidth8MHz));
        break;
    case DVB_Satellite:
        for (const auto& t : kDemoSatellite)
            group.rows.push_back(
                Row(t.frequencyKHz, kDemoSatelliteSymbolRate, kFec3of4, kQpsk, t.polarisation, kInversionAutomatic, t.position));
        break;
    case DVB_Cable:
        // Cable varies only in frequency and modulation; FEC and the three shared fields are
        // passed as not set.
        for (const auto& t : kDemoCable)
            group.rows.push_back(Row(t.frequencyKHz, kDemoCableSymbolRate, kNotSet, t.modulation, kNotSet, kNotSet, kNotSet));
        break;
    }
    return group;
}

}  // namespace dvblists
