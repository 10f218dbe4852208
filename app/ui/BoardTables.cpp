/*
 * Holds the constant tables for recognising boards, tuners and capture devices, and the small
 * rules that go with them. The accessors return views of static arrays, so callers may keep them
 * for the life of the program and must not free anything. The rules depend only on their arguments
 * and share no changing state.
 */
#include "app/ui/BoardTables.h"

#include <array>

namespace {

constexpr int kExtendedDvbLead = 15;

// Tag ranges include both ends, so 0x104 falls in the row 0x103 to 0x106 and gives kind 7. A row
// may carry only part of the data: 0xA01 sets no kind and no text, just the DVB lead.
constexpr BoardKindRow kBoardKinds[] = {
    {0x00000101, 0x00000101, 7, "Configure for Norvalix 7134 TV Card", 0},
    {0x00000102, 0x00000102, 7, "Configure for Norvalix 7134 TV Card Lite", 0},
    {0x00000103, 0x00000106, 7, "Configure for Norvalix 7133 TV Card", 0},
    {0x00000107, 0x00000107, 7, "Configure for Norvalix 7130 TV Card", kExtendedDvbLead},
    {0x00000201, 0x00000201, 1, "Configure for Norvalix 7131 Hybrid Card", 0},
    {0x00000202, 0x00000202, 2, "Configure for Norvalix 7135 Hybrid Card", 0},
    {0x00000301, 0x00000301, 3, "Configure for Norvalix 7134 TV Card Pro", 0},
    {0x00000401, 0x00000401, 4, "Configure for Norvalix Dual DVB Card", kExtendedDvbLead},
    {0x00000501, 0x00000502, 5, "Configure for Norvalix CardBus TV", 0},
    {0x00000801, 0x00000801, 8, "Configure for Norvalix PIP TV Card", 0},
    {0x00000901, 0x00000901, 9, nullptr, 0},
    {0x00000A01, 0x00000A01, kNoBoardKind, nullptr, kExtendedDvbLead},
};

// Order matters twice: it is the search priority, and kSatelliteTunerRow refers to the DVBS row by
// its index, 8. A row inserted above that one requires the constant to change as well.
constexpr DvbTunerRow kDvbTuners[] = {
    {"Norvalix 7134 BDA DVBT Tuner", DVB_Terrestrial, false, false},
    {"Norvalix 7131 Hybrid DVBT Tuner", DVB_Terrestrial, false, false},
    {"Norvalix 7133 BDA DVBT Tuner", DVB_Terrestrial, false, false},
    {"Norvalix 7135 Hybrid DVBT Tuner", DVB_Terrestrial, false, false},
    {"Norvalix M9205 BDA DVBT Tuner", DVB_Terrestrial, true, false},
    {"Norvalix M9207 BDA DVBT Tuner", DVB_Terrestrial, true, false},
    {"Norvalix MiniBox DVBT Tuner", DVB_Terrestrial, true, false},
    {"Norvalix Dual DVBT Tuner", DVB_Terrestrial, false, true},
    {"Norvalix BDA DVBS Tuner", DVB_Satellite, false, false},
    {"Norvalix Generic DVBT Tuner", DVB_Terrestrial, false, false},
    // A cable card: found only when none of the rows above is present, so it changes
    // nothing for the boards they name.
    {"Norvalix BDA DVBC Tuner", DVB_Cable, false, false},
};
// These two asserts check the length and the index range, not that row 8 is still the satellite
// tuner.
static_assert(std::size(kDvbTuners) == 11);
static_assert(kSatelliteTunerRow < std::size(kDvbTuners));

// A capture name given here has to match its entry in kAnalogCaptures letter for letter.
constexpr AnalogTunerRow kAnalogTuners[] = {
    {"713x BDA Analog TV Tuner", AnalogTunerKind::Pci, nullptr},
    {"M9205 TvTuner", AnalogTunerKind::UsbTvBox, "ULi M9205 TV Box"},
    {"TVBOX TvTuner", AnalogTunerKind::UsbTvBox, "TVBOX Capture"},
    {"MiniBox TvTuner", AnalogTunerKind::MiniUsbBox, nullptr},
};

constexpr const char* kAnalogCaptures[] = {
    "713x BDA Analog Capture",
    "ULi M9205 TV Box",
    "TVBOX Capture",
    "MiniBox Video Capture",
};

// Minimum height: a base plus one 36-pixel row per source button, three for the picture rows.
constexpr int kBaseWindowHeight = 386;
constexpr int kSourceRowHeight = 36;
constexpr int kPictureRowsHeight = 108;
// A board with nothing but the one row that always counts gets this height instead.
constexpr int kBareBoardHeight = 422;
// Equal to the height with the picture rows alone: 386 + 36 + 108 = 530.
constexpr int kBareBoardReplacement = 530;

constexpr std::uint32_t kSubsystemKindShift = 28;
constexpr std::uint32_t kSubsystemHybridKind = 3;
constexpr std::uint32_t kSubsystemMaybeHybridKind = 2;
constexpr std::uint32_t kSubsystemDeviceShift = 16;

}  // namespace

std::span<const BoardKindRow> BoardKindTable()
{
    return kBoardKinds;
}

// Ranges do not overlap, so at most one row matches a tag.
const BoardKindRow* FindBoardKindRow(std::uint32_t tag)
{
    for (const auto& row : kBoardKinds)
        if (tag >= row.firstTag && tag <= row.lastTag)
            return &row;
    return nullptr;
}

std::span<const DvbTunerRow> DvbTunerTable()
{
    return kDvbTuners;
}

std::span<const AnalogTunerRow> AnalogTunerTable()
{
    return kAnalogTuners;
}

std::span<const char* const> AnalogCaptureTable()
{
    return kAnalogCaptures;
}

bool IsHybridBySubsystemId(std::uint32_t subsystemId)
{
    const std::uint32_t kind = subsystemId >> kSubsystemKindShift;
    // These 16 bits still include the kind in their top four, so the excepted model can only match
    // kind 2. 0x2A7F0000 is not hybrid, 0x2A800000 is, and any id starting with 3 is.
    const auto subsystemDevice = static_cast<std::uint16_t>(subsystemId >> kSubsystemDeviceShift);
    return kind == kSubsystemHybridKind || (kind == kSubsystemMaybeHybridKind && subsystemDevice != kNonHybridModelSubsystemDevice);
}

std::string BoardWindowTitle(bool dualDvbBoard, DVBSystemType system)
{
    // The dual board's title wins over the system; a system value outside the enum gets the
    // terrestrial title.
    if (dualDvbBoard)
        return "Pravix Tresko";
    switch (system) {
    case DVB_Cable:
        return "Pravix (DVB-Cable)";
    case DVB_Satellite:
        return "Pravix (DVB-Satellite)";
    case DVB_Terrestrial:
    default:
        return "Pravix (DVB-Terrestrial)";
    }
}

int MinimumWindowHeight(const SourceRows& rows)
{
    int height = kBaseWindowHeight + kSourceRowHeight;  // the row that is always there
    for (bool present : {rows.fm, rows.composite, rows.sVideo, rows.analogTv, rows.dualDvb})
        if (present)
            height += kSourceRowHeight;
    if (rows.pictureRows)
        height += kPictureRowsHeight;
    // Each row only adds height, so 422 occurs only when no optional row is present. FM and
    // composite together give 386 + 36 + 72 = 494, which is returned unchanged.
    return height == kBareBoardHeight ? kBareBoardReplacement : height;
}
