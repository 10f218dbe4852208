// The teletext viewer Pagewise, an outside program installed as Lurano.exe (our stand-in:
// platform/outside/lurano): how it is started and how its windows are found. Started with
// "-DVB" it shows the DVB teletext feed in the window "Pagewise (DVB)", with "-ANALOG" the
// analog one in "Pagewise (Analog)"; one viewer per mode.
#pragma once

namespace platform::outside {
inline constexpr const char* kTeletextViewerProgram = "Lurano.exe";
inline constexpr const char* kTeletextViewerDvbArgument = "-DVB";
inline constexpr const char* kTeletextViewerAnalogArgument = "-ANALOG";
inline constexpr const char* kDvbTeletextViewerTitle = "Pagewise (DVB)";
inline constexpr const char* kAnalogTeletextViewerTitle = "Pagewise (Analog)";
}  // namespace platform::outside
