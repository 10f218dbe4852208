// How the teletext the program receives reaches the teletext viewer (Lurano), a program of
// its own: a feed (platform/core/LocalFeed.h) per kind of teletext, served by the receiving
// side (the chip maker's DVB teletext filter; the analog card's teletext service).
//   kPes    a whole teletext PES packet (PES header, data identifier, data units)
//   kReset  the receiver changed channel: forget every page
//   kLines  teletext packets of the analog picture: 42 bytes each as on the line (bit 0 first)
#pragma once

#include <cstdint>

namespace teletext {

enum class FeedKind { Dvb, Analog };
enum class FeedMessage : std::uint8_t { kPes = 1, kReset = 2, kLines = 3 };

inline constexpr const char* kDvbFeedName = "teletext-dvb";
inline constexpr const char* kAnalogFeedName = "teletext-analog";

inline const char* FeedName(FeedKind kind)
{
    return kind == FeedKind::Dvb ? kDvbFeedName : kAnalogFeedName;
}

}  // namespace teletext
