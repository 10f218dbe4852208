#include "devman/BoardTable.h"

#include "devman/NXDevMan.h"
#include "platform/core/Text.h"

namespace nxdm {

namespace {

// Tags of the main program's board-kind table.
constexpr std::uint32_t kTag7134TvCard = 0x00000101;
constexpr std::uint32_t kTag7133DvbSCard = 0x00000103;  // the 7133 TV Card range starts here
constexpr std::uint32_t kTag7133DvbCCard = 0x00000104;
constexpr std::uint32_t kTag7135HybridCard = 0x00000202;
constexpr std::uint32_t kTagDualDvbCard = 0x00000401;
constexpr std::uint32_t kTagMiniBox = 0x00000901;
constexpr std::uint32_t kTagUsbTvBox = 0x00000A01;
constexpr std::uint32_t kEndTag = 0xFFFFFFFF;

constexpr std::uint32_t kDigitalOnly = NXDM_FLAG_NO_ANALOG_INPUTS | NXDM_FLAG_NO_ANALOG_TV;

// A board may stand in several rows, one per hardware id it can carry; a composite USB box has
// a row for its main interface and one, with the sub-device flag, for each further interface.
// The first row that matches wins, so more specific ids go first. The end row has a null model.
constexpr NXDM_BoardEntry kBoards[] = {
    {kTag7134TvCard, "Norvalix 7134 TV Card", "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70",
     "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70", NXDM_FLAG_REMOTE_POWER},
    {kTag7135HybridCard, "Norvalix 7135 Hybrid TV Card", "PCI\\VEN_1131&DEV_7135&SUBSYS_3A7F1A71",
     "PCI\\VEN_1131&DEV_7135&SUBSYS_3A7F1A71", NXDM_FLAG_HYBRID_TUNER},
    {kTag7133DvbSCard, "Norvalix 7133 DVB-S Card", "PCI\\VEN_1131&DEV_7133&SUBSYS_1B7F1A73",
     "PCI\\VEN_1131&DEV_7133&SUBSYS_1B7F1A73", kDigitalOnly},
    {kTag7133DvbCCard, "Norvalix 7133 DVB-C Card", "PCI\\VEN_1131&DEV_7133&SUBSYS_1C7F1A73",
     "PCI\\VEN_1131&DEV_7133&SUBSYS_1C7F1A73", kDigitalOnly},
    {kTagDualDvbCard, "Norvalix Dual DVB Card", "PCI\\VEN_1131&DEV_7134&SUBSYS_1D7F1A74",
     "PCI\\VEN_1131&DEV_7134&SUBSYS_1D7F1A74", kDigitalOnly},
    {kTagUsbTvBox, "Norvalix M9205 USB TV Box", "USB\\VID_10B9&PID_9205", "USB\\VID_10B9&PID_9205&MI_00",
     NXDM_FLAG_BDA_ANALOG_TUNER},
    {kTagUsbTvBox, "Norvalix M9205 USB TV Box DVB-T", "USB\\VID_10B9&PID_9205", "USB\\VID_10B9&PID_9205&MI_01",
     NXDM_FLAG_SUB_DEVICE},
    {kTagMiniBox, "Norvalix MiniBox USB TV", "USB\\VID_1F4D&PID_B803", "USB\\VID_1F4D&PID_B803&MI_00",
     NXDM_FLAG_BDA_ANALOG_TUNER},
    {kTagMiniBox, "Norvalix MiniBox USB TV DVB-T", "USB\\VID_1F4D&PID_B803", "USB\\VID_1F4D&PID_B803&MI_01",
     NXDM_FLAG_SUB_DEVICE},
    {kEndTag, nullptr, nullptr, nullptr, 0},
};
static_assert(kBoards[std::size(kBoards) - 1].modelName == nullptr, "the table ends with its end row");

}  // namespace

std::span<const NXDM_BoardEntry> BoardTable()
{
    return std::span<const NXDM_BoardEntry>(kBoards, std::size(kBoards) - 1);
}

const NXDM_BoardEntry* MatchBoard(std::span<const std::string_view> hardwareIds)
{
    for (const NXDM_BoardEntry* row = kBoards; row->modelName; ++row)
        for (std::string_view id : hardwareIds)
            if (platform::text::EqualsNoCase(id, row->matchHardwareId))
                return row;
    return nullptr;
}

}  // namespace nxdm
