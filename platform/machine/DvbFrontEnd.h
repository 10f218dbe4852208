// A DVB front end of the simulated board: it locks to a transponder of the profile when
// the tuning fits it, reports signal readings that settle after each tune, and plays the
// locked transponder's transport stream as a live broadcast.
//
// Lock rules:
// - frequency within the profile's tolerance of a transponder;
// - each modulation parameter (modulation, FEC rate, guard interval, transmission mode,
//   bandwidth, symbol rate) equal, unless either side leaves it open ("not set" or
//   "not defined");
// - satellite: the program's LNB settings pick a band (22 kHz tone on at or above the
//   switch frequency) and an intermediate frequency (downlink - its oscillator) that must
//   lie in the L band; the dish's real LNB mixes that back up with its own oscillator for
//   the band the tone selects, and that frequency must match a transponder. Polarisation
//   (13/18 V: vertical and right-hand against horizontal and left-hand) and the DiSEqC
//   input (from the input-range word: 0, 1, 0x100, 0x101 for positions 0..3) must match.
//
// Thread-safe: the tuner filter tunes, the receiver streams, the program reads statistics.
#pragma once

#include "platform/machine/BoardProfile.h"
#include "platform/machine/TransportStreamPlayer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace machine {

// The settings a tuner applies to its hardware, in BDA values.
struct DvbTuning {
    std::uint32_t frequencyKHz = 0;  // 0: not set (no lock)
    long modulation = BDA_MOD_NOT_SET;
    long fecRate = BDA_BCC_RATE_NOT_SET;
    long guardInterval = BDA_GUARD_NOT_SET;
    long transmissionMode = BDA_XMIT_MODE_NOT_SET;
    long bandwidthMHz = bda::kNotSet;
    std::uint32_t symbolRateKsps = 0;  // 0: not set
    long polarisation = BDA_POLARISATION_NOT_SET;
    long spectralInversion = BDA_SPECTRAL_INVERSION_NOT_SET;
    // Satellite: the program's idea of the LNB and the DiSEqC input.
    std::uint32_t lofLowKHz = 0;
    std::uint32_t lofHighKHz = 0;
    std::uint32_t lofSwitchKHz = 0;
    ULONG inputRange = 0;

    friend bool operator==(const DvbTuning&, const DvbTuning&) = default;
};

struct SignalReading {
    long strength = 0;  // 0..100
    long quality = 0;   // 0..100
    bool present = false;
    bool locked = false;
};

// The L band a satellite tuner receives, in kHz.
inline constexpr std::uint32_t kLBandLowKHz = 950000;
inline constexpr std::uint32_t kLBandHighKHz = 2150000;

// The satellite position a DiSEqC input-range word selects (0..3), nullopt for other words.
std::optional<int> PositionFromInputRange(ULONG inputRange);

class DvbFrontEnd {
public:
    explicit DvbFrontEnd(FrontEndSpec spec);
    DvbFrontEnd(const DvbFrontEnd&) = delete;
    DvbFrontEnd& operator=(const DvbFrontEnd&) = delete;

    const FrontEndSpec& Spec() const { return spec_; }

    // The transponder a tuning locks to (index into Spec().transponders), or nullopt;
    // `why` tells what did not fit the nearest candidate.
    static std::optional<std::size_t> Match(const FrontEndSpec& spec, const DvbTuning& tuning, std::string* why = nullptr);

    // Whether the tuner's driver refuses to commit a tuning to this frequency (the
    // profile's fault injection); a refused tuning leaves the front end as it was.
    bool RefusesFrequency(std::uint32_t frequencyKHz) const;
    // Applies a tuning. Landing on the transponder already being received keeps the lock
    // and the stream; anything else starts acquisition anew.
    void Tune(const DvbTuning& tuning);
    DvbTuning CurrentTuning() const;
    // Readings at the clock's current time.
    SignalReading Signal() const;
    // The transponder once locked (after the lock time), else nullopt.
    std::optional<std::size_t> LockedTransponder() const;
    // Changes with every tune that starts acquisition anew; a receiver restarts its
    // stream when it sees a new value.
    std::uint64_t TuneGeneration() const;

    // The live stream of the locked transponder, started at the moment of lock; nullptr
    // while not locked or when its file cannot be played (`error` says why).
    // The caller shares the player with later callers of the same tune generation.
    std::shared_ptr<TransportStreamPlayer> Stream(std::uint64_t* generation = nullptr, std::string* error = nullptr);

private:
    FrontEndSpec spec_;
    mutable std::mutex mutex_;
    DvbTuning tuning_;
    std::optional<std::size_t> target_;
    std::chrono::steady_clock::time_point tunedAt_{};
    std::uint64_t generation_ = 0;
    std::shared_ptr<TransportStreamPlayer> player_;
    std::uint64_t playerGeneration_ = 0;
    std::optional<std::uint64_t> failedGeneration_;
    std::string failure_;
};

}  // namespace machine
