/*
 * Converts between combo entries and category and satellite pairs, and tests channel records
 * against them. RecordInEntry splits the entry with CategoryOfEntry and SatelliteOfEntry, then
 * applies RecordInCategory. The satelliteList argument must describe the list the entry came from,
 * because the same number means different things in each.
 */
#include "app/ui/ChannelCategory.h"

#include <array>

namespace {

constexpr std::array<const char*, kCategoriesPerSatellite> kSatelliteEntrySuffix = {
    " (Free)", " (CA)", " Radio", " Data",
};

}  // namespace

int AnalogTvEntry(bool satelliteList)
{
    return satelliteList ? kSatelliteAnalogTvEntry : kTerrestrialAnalogTvEntry;
}

bool IsAnalogTvEntry(int entry, bool satelliteList)
{
    // Entry 4 is analog TV on a terrestrial list but the second satellite's free TV on a satellite
    // list.
    return entry == AnalogTvEntry(satelliteList);
}

ChannelCategory CategoryOfEntry(int entry, bool satelliteList)
{
    // A negative entry, such as a combo box without a selection, falls back to free TV.
    if (entry < 0)
        return CATEGORY_FREE_TV;
    if (satelliteList)
        return static_cast<ChannelCategory>(entry % kCategoriesPerSatellite);
    return entry < kCategoriesPerSatellite ? static_cast<ChannelCategory>(entry) : CATEGORY_FREE_TV;
}

int SatelliteOfEntry(int entry)
{
    return entry < 0 ? 0 : entry / kCategoriesPerSatellite;
}

int EntryOf(ChannelCategory category, int satellite, bool satelliteList)
{
    if (!satelliteList)
        return category;
    // An unknown satellite falls back to the first. In range, satellite 2 with radio gives 2 * 4 +
    // 2 = 10, which CategoryOfEntry and SatelliteOfEntry split back into 2 and 2.
    if (satellite < 0 || satellite >= kSatelliteCount)
        satellite = 0;
    return satellite * kCategoriesPerSatellite + category;
}

bool RecordInCategory(const DVBChannelRecord& r, ChannelCategory category)
{
    if (!r.checked)
        return false;
    switch (category) {
    case CATEGORY_FREE_TV:
        return r.videoPid != 0 && r.freeCaMode == 0;
    case CATEGORY_SCRAMBLED_TV:
        // Any non-zero free/CA byte is scrambled, as the record defines it.
        return r.videoPid != 0 && r.freeCaMode != 0;
    case CATEGORY_RADIO:
        // The free/CA byte is not looked at without video, so scrambled radio is still listed as
        // radio.
        return r.videoPid == 0 && r.audioPids[0] != 0;
    case CATEGORY_DATA:
        return r.videoPid == 0 && r.audioPids[0] == 0 && r.dataPid != 0;
    }
    return false;
}

bool RecordInEntry(const DVBChannelRecord& r, int entry, bool satelliteList)
{
    if (!RecordInCategory(r, CategoryOfEntry(entry, satelliteList)))
        return false;
    return !satelliteList || r.satPosition == SatelliteOfEntry(entry);
}

ChannelCategory CategoryOfService(int videoPid, int audioPid, int scrambled)
{
    if (videoPid != 0)
        return scrambled ? CATEGORY_SCRAMBLED_TV : CATEGORY_FREE_TV;
    // Unlike RecordInCategory, this calls a service with neither PID data without asking for a
    // data PID.
    return audioPid != 0 ? CATEGORY_RADIO : CATEGORY_DATA;
}

std::string SatelliteEntryText(int entry)
{
    if (entry < 0 || entry >= kSatelliteAnalogTvEntry)
        return {};
    std::string text = "Pravix SAT ";
    text += static_cast<char>('A' + SatelliteOfEntry(entry));
    text += kSatelliteEntrySuffix[entry % kCategoriesPerSatellite];
    return text;
}
