/*
 * Works out which transponder of the profile a tuning reaches and derives the reception state from
 * that. Match turns the tuning into a received frequency and picks the nearest fitting
 * transponder; Tune stores the result with the time and a new generation number. No thread runs
 * here: Signal computes the readings from the time since the tune, and LockedTransponder and
 * Stream build on Signal. mutex_ guards what Tune and Stream change, while spec_ stays as
 * constructed and is read without it in Match and RefusesFrequency.
 */
#include "platform/machine/DvbFrontEnd.h"

#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstdlib>

namespace machine {

namespace {

constexpr std::uint32_t kSymbolRateTolerancePercent = 1;
constexpr int kPercentScale = 100;

bool ParameterFits(long asked, long offered)
{
    return bda::IsUnset(asked) || bda::IsUnset(offered) || asked == offered;
}

// 18 V for horizontal and left-hand, 13 V for vertical and right-hand.
bool HighVoltage(long polarisation)
{
    return polarisation == BDA_POLARISATION_LINEAR_H || polarisation == BDA_POLARISATION_CIRCULAR_L;
}

bool PolarisationFits(long asked, long offered)
{
    // Compares the switching voltage, not the values, so a linear horizontal request fits a
    // left-hand circular transponder.
    return bda::IsUnset(asked) || bda::IsUnset(offered) || HighVoltage(asked) == HighVoltage(offered);
}

bool SymbolRateFits(std::uint32_t askedKsps, std::uint32_t offeredKsps)
{
    if (askedKsps == 0 || offeredKsps == 0)
        return true;
    // The larger value comes first because the unsigned difference would otherwise wrap.
    const std::uint32_t diff = askedKsps > offeredKsps ? askedKsps - offeredKsps : offeredKsps - askedKsps;
    // Integer form of "within 1 % of the offered rate", limit included: against 27500, a
    // difference of 275 gives 27500 <= 27500 and fits, 276 does not.
    return diff * kPercentScale <= offeredKsps * kSymbolRateTolerancePercent;
}

std::uint32_t Distance(std::uint32_t a, std::uint32_t b)
{
    return a > b ? a - b : b - a;
}

// The frequency the satellite front end really receives for a tuning, in kHz.
std::optional<std::uint32_t> ReceivedSatelliteKHz(const LnbSpec& dish, const DvbTuning& t, std::string* why)
{
    // The high band needs both the high oscillator and the switch frequency; with either at 0 the
    // low oscillator serves the whole range.
    const bool highBand = t.lofHighKHz != 0 && t.lofSwitchKHz != 0 && t.frequencyKHz >= t.lofSwitchKHz;
    const std::uint32_t programLof = highBand ? t.lofHighKHz : t.lofLowKHz;
    if (programLof == 0) {
        if (why)
            *why = "no LNB oscillator set";
        return std::nullopt;
    }
    // The absolute difference also covers an oscillator above the downlink: 4000000 kHz with
    // 5150000 gives 1150000.
    const std::uint32_t intermediate = Distance(t.frequencyKHz, programLof);
    if (intermediate < kLBandLowKHz || intermediate > kLBandHighKHz) {
        if (why)
            *why = platform::text::Format("intermediate frequency %u kHz outside the L band", intermediate);
        return std::nullopt;
    }
    // The tone selects the dish LNB's band; a single-band LNB ignores it.
    const std::uint32_t dishLof = highBand && dish.highKHz != 0 ? dish.highKHz : dish.lowKHz;
    // Mixes back on the same side of the oscillator. With 11836000 kHz and a program oscillator of
    // 10600000 the intermediate is 1236000, and a dish oscillator of 10600000 restores 11836000.
    // Had the program assumed 10500000, the result would be 11936000 and miss the transponder. The
    // 0 keeps the unsigned subtraction from wrapping.
    return t.frequencyKHz >= programLof ? dishLof + intermediate : (dishLof > intermediate ? dishLof - intermediate : 0);
}

}  // namespace

std::optional<int> PositionFromInputRange(ULONG inputRange)
{
    for (int position = 0; position < 4; ++position)
        if (bda::kInputRangeForPosition[position] == inputRange)
            return position;
    return std::nullopt;
}

DvbFrontEnd::DvbFrontEnd(FrontEndSpec spec) : spec_(std::move(spec)) {}

// Needs no lock, as it reads only its arguments. `why` is written only when nothing matches.
std::optional<std::size_t> DvbFrontEnd::Match(const FrontEndSpec& spec, const DvbTuning& t, std::string* why)
{
    if (t.frequencyKHz == 0) {
        if (why)
            *why = "no frequency set";
        return std::nullopt;
    }
    std::uint32_t received = t.frequencyKHz;
    std::optional<int> position;
    if (spec.system == DvbSystem::Satellite) {
        auto r = ReceivedSatelliteKHz(spec.lnb, t, why);
        if (!r)
            return std::nullopt;
        received = *r;
        position = PositionFromInputRange(t.inputRange);
        if (!position) {
            if (why)
                *why = platform::text::Format("input range 0x%X selects no satellite input", t.inputRange);
            return std::nullopt;
        }
    }

    std::optional<std::size_t> best;
    std::uint32_t bestDistance = 0;
    std::string reason = platform::text::Format("no transponder within %u kHz of %u kHz", spec.toleranceKHz, received);
    for (std::size_t i = 0; i < spec.transponders.size(); ++i) {
        const auto& tp = spec.transponders[i];
        const std::uint32_t d = Distance(received, tp.frequencyKHz);
        if (d > spec.toleranceKHz)
            continue;
        // The first parameter that differs names the mismatch. Guard interval, transmission mode
        // and bandwidth count only for terrestrial, symbol rate only for the other systems,
        // polarisation and input only for satellite.
        std::string mismatch;
        if (!ParameterFits(t.modulation, tp.modulation))
            mismatch = "modulation";
        else if (!ParameterFits(t.fecRate, tp.fecRate))
            mismatch = "FEC rate";
        else if (spec.system == DvbSystem::Terrestrial && !ParameterFits(t.guardInterval, tp.guardInterval))
            mismatch = "guard interval";
        else if (spec.system == DvbSystem::Terrestrial && !ParameterFits(t.transmissionMode, tp.transmissionMode))
            mismatch = "transmission mode";
        else if (spec.system == DvbSystem::Terrestrial && !ParameterFits(t.bandwidthMHz, tp.bandwidthMHz))
            mismatch = "bandwidth";
        else if (spec.system != DvbSystem::Terrestrial && !SymbolRateFits(t.symbolRateKsps, tp.symbolRateKsps))
            mismatch = "symbol rate";
        else if (spec.system == DvbSystem::Satellite && !PolarisationFits(t.polarisation, tp.polarisation))
            mismatch = "polarisation";
        else if (spec.system == DvbSystem::Satellite && position != tp.position)
            mismatch = "satellite input";
        if (!mismatch.empty()) {
            reason = platform::text::Format("transponder %u kHz: %s does not fit", tp.frequencyKHz, mismatch.c_str());
            continue;
        }
        // The strict comparison lets the transponder listed first win when two are equally near.
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (!best && why)
        *why = reason;
    return best;
}

// Compares exactly, without the profile's tolerance. Tune does not consult this, so a caller has
// to ask before tuning.
bool DvbFrontEnd::RefusesFrequency(std::uint32_t frequencyKHz) const
{
    const auto& refused = spec_.refusedFrequenciesKHz;
    return std::find(refused.begin(), refused.end(), frequencyKHz) != refused.end();
}

void DvbFrontEnd::Tune(const DvbTuning& tuning)
{
    std::string why;
    auto target = Match(spec_, tuning, &why);
    std::scoped_lock lock(mutex_);
    // Stored even when the target stays the same, so CurrentTuning reports the latest request.
    tuning_ = tuning;
    // An empty target does not count as unchanged: two failing tunings in a row each start a new
    // generation.
    if (target && target == target_)
        return;  // still on the same transponder
    target_ = target;
    tunedAt_ = platform::CurrentClock().Steady();
    // The new number also outdates a remembered open failure, so Stream tries the file again.
    ++generation_;
    // Drops only this reference; a receiver still holding the old player keeps it alive.
    player_.reset();
    if (target)
        platform::DebugPrintf("Machine: %s front end \"%s\" tuned to %u kHz", DvbSystemName(spec_.system), spec_.id.c_str(),
                              spec_.transponders[*target].frequencyKHz);
    else
        platform::DebugPrintf("Machine: %s front end \"%s\" finds no signal at %u kHz (%s)", DvbSystemName(spec_.system),
                              spec_.id.c_str(), tuning.frequencyKHz, why.c_str());
}

DvbTuning DvbFrontEnd::CurrentTuning() const
{
    std::scoped_lock lock(mutex_);
    return tuning_;
}

SignalReading DvbFrontEnd::Signal() const
{
    std::scoped_lock lock(mutex_);
    SignalReading r;
    r.strength = spec_.noiseStrength;
    r.quality = spec_.noiseQuality;
    if (!target_)
        return r;
    const auto& tp = spec_.transponders[*target_];
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::CurrentClock().Steady() - tunedAt_).count();
    r.present = true;
    // Strength rises over the settling time; quality only once the demodulator locked.
    auto ramp = [&](long from, long to) {
        // The test for 0 keeps the division below from dividing by zero.
        if (elapsedMs >= spec_.settleMs || spec_.settleMs == 0)
            return to;
        // Linear in either direction: from 10 to 90 with settleMs 400, 100 ms after the tune gives
        // 10 + 80 * 100 / 400 = 30.
        return from + (to - from) * static_cast<long>(elapsedMs) / spec_.settleMs;
    };
    r.strength = ramp(spec_.noiseStrength, tp.strength);
    // The quality ramp also counts from the tune, not from the lock. With lockMs 200 and settleMs
    // 400, quality jumps at lock to halfway between noise and final value.
    if (elapsedMs >= spec_.lockMs) {
        r.locked = true;
        r.quality = ramp(spec_.noiseQuality, tp.quality);
    }
    return r;
}

std::optional<std::size_t> DvbFrontEnd::LockedTransponder() const
{
    // Signal takes mutex_ itself and the mutex is not recursive, so this call must come before the
    // lock below.
    if (!Signal().locked)
        return std::nullopt;
    std::scoped_lock lock(mutex_);
    return target_;
}

std::uint64_t DvbFrontEnd::TuneGeneration() const
{
    std::scoped_lock lock(mutex_);
    return generation_;
}

std::shared_ptr<TransportStreamPlayer> DvbFrontEnd::Stream(std::uint64_t* generation, std::string* error)
{
    auto locked = LockedTransponder();
    std::filesystem::path file;
    std::uint64_t wanted = 0;
    {
        std::scoped_lock lock(mutex_);
        // Written before the checks, so a receiver can follow the generation even while it gets no
        // stream.
        if (generation)
            *generation = generation_;
        // A tune may have come between the lock check and this lock, so the target is compared
        // again. `error` stays untouched here: being unlocked is not a playing failure.
        if (!locked || locked != target_)
            return nullptr;
        if (player_ && playerGeneration_ == generation_)
            return player_;
        // A file that failed to open is not tried again within the same generation; callers get
        // the stored reason.
        if (failedGeneration_ == generation_) {
            if (error)
                *error = failure_;
            return nullptr;
        }
        // Path and generation are copied so that the file can be opened without the lock.
        file = spec_.transponders[*target_].tsFile;
        wanted = generation_;
    }
    // Reading a stream file takes a while; readings stay available meanwhile.
    std::string why;
    std::shared_ptr<TransportStreamPlayer> player = TransportStreamPlayer::Open(file, &why);
    std::scoped_lock lock(mutex_);
    // The opened player belongs to the old transponder and is discarded; the caller can simply ask
    // again.
    if (wanted != generation_)
        return nullptr;  // tuned elsewhere in the meantime
    if (!player) {
        platform::DebugPrintf("Machine: cannot play %s", why.c_str());
        failedGeneration_ = generation_;
        failure_ = why;
        if (error)
            *error = why;
        return nullptr;
    }
    player_ = std::move(player);
    playerGeneration_ = generation_;
    return player_;
}

}  // namespace machine
