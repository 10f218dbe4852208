// PSI and DVB SI sections of a mux: PAT, CAT, PMT, SDT actual, NIT actual, TDT and TOT
// (EN 300 468, ISO/IEC 13818-1). Each function returns finished sections, CRC included.
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <cstdint>
#include <vector>

namespace muxgen {

using Section = std::vector<std::uint8_t>;

// Well-known PIDs and table ids.
inline constexpr std::uint16_t kPatPid = 0x0000;
inline constexpr std::uint16_t kCatPid = 0x0001;
inline constexpr std::uint16_t kNitPid = 0x0010;
inline constexpr std::uint16_t kSdtPid = 0x0011;
inline constexpr std::uint16_t kEitPid = 0x0012;
inline constexpr std::uint16_t kTdtPid = 0x0014;
inline constexpr std::uint16_t kNullPid = 0x1FFF;

inline constexpr std::uint8_t kPatTableId = 0x00;
inline constexpr std::uint8_t kCatTableId = 0x01;
inline constexpr std::uint8_t kPmtTableId = 0x02;
inline constexpr std::uint8_t kNitActualTableId = 0x40;
inline constexpr std::uint8_t kSdtActualTableId = 0x42;
inline constexpr std::uint8_t kEitPfActualTableId = 0x4E;
inline constexpr std::uint8_t kEitScheduleActualTableId = 0x50;
inline constexpr std::uint8_t kTdtTableId = 0x70;
inline constexpr std::uint8_t kTotTableId = 0x73;

// PMT stream types.
inline constexpr std::uint8_t kStreamTypeMpeg2Video = 0x02;
inline constexpr std::uint8_t kStreamTypeMpeg1Audio = 0x03;
inline constexpr std::uint8_t kStreamTypePrivatePes = 0x06;

// Descriptor tags.
inline constexpr std::uint8_t kCaDescriptor = 0x09;
inline constexpr std::uint8_t kIso639Descriptor = 0x0A;
inline constexpr std::uint8_t kNetworkNameDescriptor = 0x40;
inline constexpr std::uint8_t kServiceListDescriptor = 0x41;
inline constexpr std::uint8_t kSatelliteDeliveryDescriptor = 0x43;
inline constexpr std::uint8_t kCableDeliveryDescriptor = 0x44;
inline constexpr std::uint8_t kServiceDescriptor = 0x48;
inline constexpr std::uint8_t kShortEventDescriptor = 0x4D;
inline constexpr std::uint8_t kExtendedEventDescriptor = 0x4E;
inline constexpr std::uint8_t kContentDescriptor = 0x54;
inline constexpr std::uint8_t kTeletextDescriptor = 0x56;
inline constexpr std::uint8_t kLocalTimeOffsetDescriptor = 0x58;
inline constexpr std::uint8_t kTerrestrialDeliveryDescriptor = 0x5A;
inline constexpr std::uint8_t kAc3Descriptor = 0x6A;

// The stream type a PMT gives an audio track.
std::uint8_t AudioStreamType(AudioCodec codec);

Section BuildPat(const MuxDescription& d);
Section BuildCat(const MuxDescription& d);  // only meaningful with a scrambled service
Section BuildPmt(const MuxDescription& d, const Service& s);
// SDT and NIT may need several sections when large; both fit one for any mux we make,
// and the builders return an empty vector when they would not.
std::vector<Section> BuildSdt(const MuxDescription& d);
std::vector<Section> BuildNit(const MuxDescription& d);
Section BuildTdt(std::int64_t utc);
Section BuildTot(const MuxDescription& d, std::int64_t utc);

// The local time offset in force at `utc` and the next change, from the mux's rules.
struct LocalTimeState {
    int offsetMinutes = 0;
    std::int64_t changeUtc = 0;
    int nextOffsetMinutes = 0;
};
LocalTimeState LocalTimeAt(const LocalTime& rules, std::int64_t utc);

}  // namespace muxgen
