// The band tables of the analog tuners: by the oscillator frequency, the charge-pump and
// band fields and the divider select that the PLL is programmed with. The same tables serve
// the tuner server's drivers and the main program's.
#pragma once

#include <cstdint>
#include <span>

// Table A, of the TDA8275-type tuner.
struct BandRowA {
    std::uint32_t upperOscillatorHz;
    std::uint32_t chargePump;  // 2 bits
    std::uint32_t bandBit;     // 1 bit
    std::uint32_t dividerSelect;  // 0 to 3
    std::uint32_t lastField;   // 2 bits, written to register 3 after the PLL settles
};

// Table B, of the TDA8275A-type tuner.
struct BandRowB {
    std::uint32_t upperOscillatorHz;
    std::uint32_t f1;  // 2 bits
    std::uint32_t dividerSelect;  // 0 to 4
    std::uint32_t f3;  // 2 bits
    std::uint32_t f4;  // 3 bits
    std::uint32_t f5;  // 2 bits
};

std::span<const BandRowA> BandTableA();
std::span<const BandRowB> BandTableB();

// The first row whose bound is at least `oscillatorHz`; above the last bound, the last row.
const BandRowA& BandRowAFor(std::uint32_t oscillatorHz);
const BandRowB& BandRowBFor(std::uint32_t oscillatorHz);

// The oscillator step of a divider select (0: 250 kHz, each next one half of it, up to 4);
// 0 for any other value.
std::uint32_t DividerStepHz(std::uint32_t dividerSelect);
