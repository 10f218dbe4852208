// The DVB service record of channel lists, channel arrays and schedules, and the header of
// `.lst` channel-list files. Both keep their exact byte layout, in memory as on disk: the
// text fields hold Windows-1252 bytes (up to 49 and a NUL, as the service information or the
// user gave them), so a record read from a file is written back byte for byte. Text is
// converted only where it meets the window layer, through the name accessors.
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

    // The names as UTF-8, for the window layer.
    std::string ProviderName() const;
    std::string ServiceName() const;
    // Store UTF-8 text as Windows-1252 (a character without a Windows-1252 form becomes '?'),
    // cut to the field's 49 bytes, that is 49 characters; the rest of the field is zeroed.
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
