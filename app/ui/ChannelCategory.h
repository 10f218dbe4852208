// The categories of the channel list's combo box and the filter that decides which DVB
// services a category lists. The same filter builds the rows (FillChannelList) and finds the
// record of a clicked row (OnClickChannelList), so rows and records stay in step.
//
// Terrestrial and cable lists: entries 0 free TV, 1 scrambled TV, 2 radio, 3 data, and 4
// "Analog TV" while an analog input is on. Satellite lists: four entries per satellite A-D
// (entry mod 4 is the category, entry div 4 the satellite), and 16 "Analog TV".
#pragma once

#include "common/ChannelRecord.h"

#include <string>

enum ChannelCategory : int {
    CATEGORY_FREE_TV = 0,
    CATEGORY_SCRAMBLED_TV = 1,
    CATEGORY_RADIO = 2,
    CATEGORY_DATA = 3,
};

inline constexpr int kCategoriesPerSatellite = 4;
inline constexpr int kSatelliteCount = 4;
inline constexpr int kSatelliteAnalogTvEntry = kCategoriesPerSatellite * kSatelliteCount;  // 16
inline constexpr int kTerrestrialAnalogTvEntry = kCategoriesPerSatellite;                 // 4

int AnalogTvEntry(bool satelliteList);
bool IsAnalogTvEntry(int entry, bool satelliteList);
// The category an entry filters by; a terrestrial entry beyond the four is free TV.
ChannelCategory CategoryOfEntry(int entry, bool satelliteList);
// The satellite index of a satellite list's entry.
int SatelliteOfEntry(int entry);
// The combo entry of a category: satellite * 4 + category on a satellite list.
int EntryOf(ChannelCategory category, int satellite, bool satelliteList);

// Whether a checked record belongs to a category (unchecked records belong to none).
bool RecordInCategory(const DVBChannelRecord& record, ChannelCategory category);
// Whether a record is listed under a combo entry (on a satellite list also by its satellite).
bool RecordInEntry(const DVBChannelRecord& record, int entry, bool satelliteList);
// The category of a record as the scan launcher selects it afterwards (by its PIDs).
ChannelCategory CategoryOfService(int videoPid, int audioPid, int scrambled);

// The fixed text of a satellite list's entry: "Pravix SAT A (Free)" ... "Pravix SAT D Data".
std::string SatelliteEntryText(int entry);
