// The DVB tuners the program knows, by the friendly name their drivers give them in the
// BDA network tuner category, in the order the program looks for them (first match
// wins), and the device-path fragment that tells the maker's mini USB box apart from the
// other USB TV boxes.
#pragma once

#include <array>
#include <cstddef>

inline constexpr std::array<const char*, 11> kDvbTunerNames = {
    "Norvalix 7134 BDA DVBT Tuner",     // row 1: PCI card
    "Norvalix 7131 Hybrid DVBT Tuner",  // row 2: hybrid tuner
    "Norvalix 7133 BDA DVBT Tuner",     // row 3
    "Norvalix 7135 Hybrid DVBT Tuner",  // row 4: hybrid tuner
    "Norvalix M9205 BDA DVBT Tuner",    // row 5: USB TV box
    "Norvalix M9207 BDA DVBT Tuner",    // row 6: second USB TV box
    "Norvalix MiniBox DVBT Tuner",      // row 7: mini USB box
    "Norvalix Dual DVBT Tuner",         // row 8: dual DVB board with row 9
    "Norvalix BDA DVBS Tuner",          // row 9: satellite
    "Norvalix Generic DVBT Tuner",      // row 10
    "Norvalix BDA DVBC Tuner",          // row 11: cable, looked for after every other row
};

// Rows (0-based) whose terrestrial tuner shares its front end with an analog tuner.
inline constexpr std::size_t kHybridTunerRowA = 1;
inline constexpr std::size_t kHybridTunerRowB = 3;

// The analog tuners of the two USB TV boxes, and the product id that their device path
// carries when the box is in fact the mini USB box (compared without regard to case).
inline constexpr const char* kUsbBoxTunerNameM9205 = "M9205 TvTuner";
inline constexpr const char* kUsbBoxTunerNameTvBox = "TVBOX TvTuner";
inline constexpr const char* kMiniUsbBoxProductIdFragment = "pid_b803";
