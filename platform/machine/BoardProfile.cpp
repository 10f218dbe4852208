/*
 * Searches the loaded profile and the chip description by linear scan. Each search returns the
 * first match or null, so with duplicate ids or addresses the earlier entry wins. The pointers
 * lead into the searched object's own vectors and hold only while that object lives and the vector
 * is not changed.
 */
#include "platform/machine/BoardProfile.h"

namespace machine {

std::optional<WORD> CaptureChipSpec::BoardId() const
{
    const I2cDeviceSpec* eeprom = FindI2c(kEepromAddress);
    if (!eeprom)
        return std::nullopt;
    auto lo = eeprom->bytes.find(kEepromBoardIdOffset);
    auto hi = eeprom->bytes.find(kEepromBoardIdOffset + 1);
    if (lo == eeprom->bytes.end() || hi == eeprom->bytes.end())
        return std::nullopt;
    // Low byte first: 0x34 at 0x41 and 0x12 at 0x42 give 0x1234. With either byte absent there is
    // no id, rather than half of one.
    return static_cast<WORD>(lo->second | (hi->second << 8));
}

const I2cDeviceSpec* CaptureChipSpec::FindI2c(BYTE address) const
{
    for (const auto& d : i2c)
        if (d.address == address)
            return &d;
    return nullptr;
}

const DeviceSpec* BoardProfile::FindDevice(std::string_view id) const
{
    for (const auto& d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

const FrontEndSpec* BoardProfile::FindFrontEnd(std::string_view id) const
{
    for (const auto& f : frontEnds)
        if (f.id == id)
            return &f;
    return nullptr;
}

BoardProfile EmptyProfile()
{
    BoardProfile p;
    p.name = "(no tuner)";
    p.description = "A PC without tuner hardware";
    return p;
}

const char* DvbSystemName(DvbSystem system)
{
    switch (system) {
    case DvbSystem::Cable:
        return "DVB-C";
    case DvbSystem::Terrestrial:
        return "DVB-T";
    case DvbSystem::Satellite:
        return "DVB-S";
    }
    return "?";
}

}  // namespace machine
