// The DVB service record of channel lists, channel arrays and schedules, and the header of
// `.lst` channel-list files. Both keep their exact byte layout; text fields hold UTF-8 in
// memory and Windows-1252 on disk (see ToDisk/FromDisk).
#pragma once

#include "common/DvbTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kMaxAudioPids = 200;
constexpr std::int32_t kChannelListVersion = 18;

struct DVBChannelRecord {
    char providerName[50] = {};
    char serviceName[50] = {};
    std::int32_t transportStreamId = 0;
    std::int32_t serviceId = 0;
    std::uint8_t freeCaMode = 0;
    std::uint8_t reserved1[3] = {};
    std::int32_t videoPid = 0;
    std::int32_t audioPids[kMaxAudioPids] = {};
    std::int32_t lastAudioIndex = 0;
    std::int32_t audioIndex = 0;
    std::int32_t checked = 0;
    std::int32_t teletextPid = 0;
    std::int32_t ac3Pid = 0;
    std::int32_t dataPid = 0;
    std::uint8_t reserved2[60] = {};
    std::int32_t ac3Selected = 0;
    std::int32_t frequencyKHz = 0;
    std::int32_t frequencyMultiplier = 1000;
    std::int32_t symbolRate = 0;
    std::int32_t modulation = 0;
    std::int32_t fecRate = 0;
    std::uint8_t reserved3[68] = {};
    std::int32_t satPolarisation = 0;
    std::int32_t satInversion = 0;
    std::int32_t satPosition = 0;
    std::int32_t polarisationOrMode = 0;
    std::int32_t inversionOrGuard = 0;
    std::int32_t positionOrBandwidth = 0;

    std::string ProviderName() const;
    std::string ServiceName() const;
    void SetProviderName(std::string_view utf8);
    void SetServiceName(std::string_view utf8);
    // The audio PID in use, bounded to the record's 200 entries; 0 when the index is out of range.
    std::int32_t CurrentAudioPid() const;
};

static_assert(sizeof(DVBChannelRecord) == 1116);
static_assert(offsetof(DVBChannelRecord, serviceName) == 50);
static_assert(offsetof(DVBChannelRecord, transportStreamId) == 100);
static_assert(offsetof(DVBChannelRecord, serviceId) == 104);
static_assert(offsetof(DVBChannelRecord, freeCaMode) == 108);
static_assert(offsetof(DVBChannelRecord, videoPid) == 112);
static_assert(offsetof(DVBChannelRecord, audioPids) == 116);
static_assert(offsetof(DVBChannelRecord, lastAudioIndex) == 916);
static_assert(offsetof(DVBChannelRecord, audioIndex) == 920);
static_assert(offsetof(DVBChannelRecord, checked) == 924);
static_assert(offsetof(DVBChannelRecord, teletextPid) == 928);
static_assert(offsetof(DVBChannelRecord, ac3Pid) == 932);
static_assert(offsetof(DVBChannelRecord, dataPid) == 936);
static_assert(offsetof(DVBChannelRecord, ac3Selected) == 1000);
static_assert(offsetof(DVBChannelRecord, frequencyKHz) == 1004);
static_assert(offsetof(DVBChannelRecord, frequencyMultiplier) == 1008);
static_assert(offsetof(DVBChannelRecord, symbolRate) == 1012);
static_assert(offsetof(DVBChannelRecord, modulation) == 1016);
static_assert(offsetof(DVBChannelRecord, fecRate) == 1020);
static_assert(offsetof(DVBChannelRecord, satPolarisation) == 1092);
static_assert(offsetof(DVBChannelRecord, satInversion) == 1096);
static_assert(offsetof(DVBChannelRecord, satPosition) == 1100);
static_assert(offsetof(DVBChannelRecord, polarisationOrMode) == 1104);
static_assert(offsetof(DVBChannelRecord, inversionOrGuard) == 1108);
static_assert(offsetof(DVBChannelRecord, positionOrBandwidth) == 1112);

struct ChannelListHeader {
    std::uint8_t reserved[32] = {};
    std::int32_t systemType = 0;
    std::int32_t version = kChannelListVersion;
    std::int32_t count = 0;
    std::int32_t recordSize = static_cast<std::int32_t>(sizeof(DVBChannelRecord));
};
static_assert(sizeof(ChannelListHeader) == 48);
static_assert(offsetof(ChannelListHeader, systemType) == 32);
static_assert(offsetof(ChannelListHeader, version) == 36);
static_assert(offsetof(ChannelListHeader, count) == 40);
static_assert(offsetof(ChannelListHeader, recordSize) == 44);

// The record as stored (text fields in Windows-1252) and back (UTF-8, cut on a character
// boundary to fit the field).
DVBChannelRecord ToDisk(const DVBChannelRecord& inMemory);
DVBChannelRecord FromDisk(const DVBChannelRecord& onDisk);

// A UTF-8 text field of a record: cut to fit on a character boundary, NUL-terminated.
void SetTextField(char* field, std::size_t size, std::string_view utf8);
std::string TextField(const char* field, std::size_t size);
