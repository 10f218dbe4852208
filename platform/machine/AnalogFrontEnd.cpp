/*
 * Models an analog tuner whose whole output is computed from a few settings and the lists of
 * channels and stations given at construction. Each setter hands an edit to Change, which applies
 * it to a copy of the state and, if something differs, raises the generation and passes listeners
 * a fresh reading. Derive makes that reading: it finds the nearest channel or station in range,
 * then uses the format tables to decide on picture lock and sound. Settings, generation and
 * listeners are guarded by mutex_.
 */
#include "platform/machine/AnalogFrontEnd.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace machine {

namespace {

struct NamedFormat {
    const char* name;
    AnalogSignalFormat format;
};

constexpr AnalogSignalFormat Pal625(AnalogSoundSystem sound)
{
    return {625, false, sound, AnalogColourSystem::Pal};
}
constexpr AnalogSignalFormat Secam625(AnalogSoundSystem sound)
{
    return {625, false, sound, AnalogColourSystem::Secam};
}

// A name must match a row in full, apart from case: "pal-bg" is found, "PAL" is not. A channel
// whose standard is not listed gets neither picture nor sound.
constexpr NamedFormat kFormats[] = {
    {"PAL-BG", Pal625(AnalogSoundSystem::BG)},
    {"PAL-B", Pal625(AnalogSoundSystem::BG)},
    {"PAL-G", Pal625(AnalogSoundSystem::BG)},
    {"PAL-H", Pal625(AnalogSoundSystem::BG)},
    {"PAL-I", Pal625(AnalogSoundSystem::I)},
    {"PAL-D", Pal625(AnalogSoundSystem::DK)},
    {"PAL-K", Pal625(AnalogSoundSystem::DK)},
    {"PAL-DK", Pal625(AnalogSoundSystem::DK)},
    {"PAL-M", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Pal}},
    {"PAL-N", {625, false, AnalogSoundSystem::MN, AnalogColourSystem::Pal}},
    {"PAL-60", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Pal}},
    {"NTSC-M", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Ntsc}},
    {"NTSC-M-JP", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Ntsc}},
    {"NTSC-443", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Ntsc}},
    {"SECAM-B", Secam625(AnalogSoundSystem::BG)},
    {"SECAM-G", Secam625(AnalogSoundSystem::BG)},
    {"SECAM-H", Secam625(AnalogSoundSystem::BG)},
    {"SECAM-D", Secam625(AnalogSoundSystem::DK)},
    {"SECAM-K", Secam625(AnalogSoundSystem::DK)},
    {"SECAM-DK", Secam625(AnalogSoundSystem::DK)},
    {"SECAM-K1", Secam625(AnalogSoundSystem::DK)},
    {"SECAM-L", {625, true, AnalogSoundSystem::L, AnalogColourSystem::Secam}},
    {"SECAM-L1", {625, true, AnalogSoundSystem::L, AnalogColourSystem::Secam}},
};

// Line count, modulation and sound system are what the demodulator decides; the colour system
// is the video decoder's business and is left PAL here.
struct StandardRow {
    AnalogTvStandard standard;
    const char* name;
    AnalogSignalFormat format;
};
// Derive compares lines, modulation and sound but not colour, so a PAL-60 channel locks on M/N. B
// and G/H hold equal formats, so either setting receives the same channels; the same goes for L
// and L1.
constexpr StandardRow kStandards[] = {
    {AnalogTvStandard::MN, "M/N", {525, false, AnalogSoundSystem::MN, AnalogColourSystem::Ntsc}},
    {AnalogTvStandard::B, "B", Pal625(AnalogSoundSystem::BG)},
    {AnalogTvStandard::GH, "G/H", Pal625(AnalogSoundSystem::BG)},
    {AnalogTvStandard::I, "I", Pal625(AnalogSoundSystem::I)},
    {AnalogTvStandard::DK, "D/K", Pal625(AnalogSoundSystem::DK)},
    {AnalogTvStandard::L, "L", {625, true, AnalogSoundSystem::L, AnalogColourSystem::Secam}},
    {AnalogTvStandard::L1, "L1", {625, true, AnalogSoundSystem::L, AnalogColourSystem::Secam}},
};

constexpr int kFullLevel = 100;

std::uint32_t Distance(std::uint32_t a, std::uint32_t b)
{
    return a > b ? a - b : b - a;
}

bool Carries(const AnalogChannelSpec& c, std::string_view mode)
{
    return std::find(c.soundModes.begin(), c.soundModes.end(), mode) != c.soundModes.end();
}

}  // namespace

std::optional<AnalogSignalFormat> ParseAnalogStandard(std::string_view text)
{
    for (const auto& f : kFormats)
        if (platform::text::EqualsNoCase(f.name, text))
            return f.format;
    return std::nullopt;
}

std::optional<AnalogSignalFormat> FormatOfStandard(AnalogTvStandard standard)
{
    for (const auto& s : kStandards)
        if (s.standard == standard)
            return s.format;
    return std::nullopt;
}

const char* AnalogStandardName(AnalogTvStandard standard)
{
    for (const auto& s : kStandards)
        if (s.standard == standard)
            return s.name;
    return "none";
}

const char* AnalogModeName(AnalogMode mode)
{
    switch (mode) {
    case AnalogMode::Tv:
        return "TV";
    case AnalogMode::FmRadio:
        return "FM";
    case AnalogMode::Standby:
        break;
    }
    return "standby";
}

// The order of the channels matters: a channel's position becomes channelIndex, and from that come
// its displayed number and its tones.
AnalogFrontEnd::AnalogFrontEnd(std::vector<AnalogChannelSpec> channels, std::vector<FmStationSpec> stations)
    : channels_(std::move(channels)), stations_(std::move(stations))
{
}

AnalogReading AnalogFrontEnd::Derive(const State& s, std::uint64_t generation) const
{
    AnalogReading r;
    r.generation = generation;
    r.mode = s.mode;
    r.frequencyHz = s.mode == AnalogMode::Standby ? 0 : s.frequencyHz;
    r.standard = s.standard;
    r.videoInput = s.videoInput;
    r.soundSelected = s.sound;

    if (s.mode == AnalogMode::Tv) {
        // Starting one past the range lets a channel exactly at the limit still count. The
        // comparison with best is strict, so of two equally distant channels the one listed first
        // wins.
        std::uint32_t best = kTvCaptureRangeHz + 1;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            const std::uint32_t d = Distance(channels_[i].frequencyHz, s.frequencyHz);
            if (d <= kTvCaptureRangeHz && d < best) {
                best = d;
                r.channelIndex = static_cast<int>(i);
            }
        }
        if (r.channelIndex >= 0) {
            const AnalogChannelSpec& c = channels_[static_cast<std::size_t>(r.channelIndex)];
            r.channel = c;
            const auto signal = ParseAnalogStandard(c.standard);
            const auto demodulator = FormatOfStandard(s.standard);
            if (signal && demodulator) {
                // Sound needs the picture lock and a matching sound system as well. A PAL-I
                // channel received with D/K agrees in lines and modulation but not in sound, so it
                // shows its picture and SoundSceneOf answers with hiss.
                r.pictureLocked = signal->lines == demodulator->lines && signal->positiveModulation == demodulator->positiveModulation;
                r.soundPresent = r.pictureLocked && signal->sound == demodulator->sound;
            }
            if (r.pictureLocked)
                r.level = std::clamp(c.strength, 0, kFullLevel);
            if (r.soundPresent) {
                r.stereoCarried = Carries(c, "stereo");
                r.dualCarried = Carries(c, "dual");
            }
        }
    } else if (s.mode == AnalogMode::FmRadio) {
        std::uint32_t best = kFmFieldRangeHz + 1;
        int nearest = -1;
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            const std::uint32_t d = Distance(stations_[i].frequencyHz, s.frequencyHz);
            if (d <= kFmFieldRangeHz && d < best) {
                best = d;
                nearest = static_cast<int>(i);
            }
        }
        if (nearest >= 0) {
            const FmStationSpec& st = stations_[static_cast<std::size_t>(nearest)];
            const int strength = std::clamp(st.strength, 0, kFullLevel);
            // The field falls off evenly with distance: a station of strength 80 gives 80 when
            // tuned exactly, 40 at half the range and 0 at its limit. The product is taken in 64
            // bits so that strength times hertz has room.
            r.fmFieldLevel = static_cast<int>(static_cast<std::int64_t>(strength) * (kFmFieldRangeHz - best) / kFmFieldRangeHz);
            // Between the lock range and the field range a station shows up in fmFieldLevel only,
            // which gives a scan something to follow before there is sound.
            if (best <= kFmLockRangeHz) {
                r.stationIndex = nearest;
                r.station = st;
                r.level = strength;
                r.soundPresent = true;
                r.stereoCarried = st.stereo;
            }
        }
    }

    // An FM station's stereo decoder follows its pilot tone; the TV sound selection is for the
    // sound carriers of TV channels.
    if (s.mode == AnalogMode::FmRadio) {
        r.soundPlaying = r.stereoCarried ? AnalogSound::Stereo : AnalogSound::Mono;
        return r;
    }
    // A selection the signal does not carry falls back to mono: ChannelB on a channel with stereo
    // but no dual sound plays Mono, while soundSelected keeps the request.
    switch (s.sound) {
    case AnalogSound::Stereo:
        r.soundPlaying = r.stereoCarried ? AnalogSound::Stereo : AnalogSound::Mono;
        break;
    case AnalogSound::ChannelA:
    case AnalogSound::ChannelB:
        r.soundPlaying = r.dualCarried ? s.sound : AnalogSound::Mono;
        break;
    case AnalogSound::ChannelC:
        r.soundPlaying = r.channelCCarried ? s.sound : AnalogSound::Mono;
        break;
    case AnalogSound::Mono:
        r.soundPlaying = AnalogSound::Mono;
        break;
    }
    return r;
}

// Common path of all setters. The edit runs with mutex_ held, so it should touch nothing but the
// State it is given. An edit that changes nothing leaves the generation alone and calls no
// listener.
void AnalogFrontEnd::Change(const std::function<void(State&)>& edit)
{
    AnalogReading reading;
    std::vector<std::function<void(const AnalogReading&)>> listeners;
    {
        std::scoped_lock lock(mutex_);
        State next = state_;
        edit(next);
        // This comes before the comparison, so a new frequency given during standby does not count
        // as a change.
        if (next.mode == AnalogMode::Standby)
            next.frequencyHz = 0;
        if (next == state_)
            return;
        state_ = next;
        ++generation_;
        reading = Derive(state_, generation_);
        for (const auto& [token, l] : listeners_)
            listeners.push_back(l);
    }
    // The listeners run on the caller's thread with the lock released, so they may call back into
    // this object. As they are copies, one removed in the meantime can still get this call.
    for (auto& l : listeners)
        l(reading);
}

void AnalogFrontEnd::SetTuning(AnalogMode mode, std::uint32_t frequencyHz)
{
    Change([&](State& s) {
        s.mode = mode;
        s.frequencyHz = frequencyHz;
    });
}

// Keeps the frequency, except that standby clears it: after standby, returning to Tv this way
// leaves it at 0 until SetTuning is called.
void AnalogFrontEnd::SetMode(AnalogMode mode)
{
    Change([&](State& s) { s.mode = mode; });
}

void AnalogFrontEnd::SetStandard(AnalogTvStandard standard)
{
    Change([&](State& s) { s.standard = standard; });
}

void AnalogFrontEnd::SetVideoInput(AnalogVideoInput input)
{
    Change([&](State& s) { s.videoInput = input; });
}

void AnalogFrontEnd::SetSoundSelection(AnalogSound sound)
{
    Change([&](State& s) { s.sound = sound; });
}

AnalogReading AnalogFrontEnd::Reading() const
{
    std::scoped_lock lock(mutex_);
    return Derive(state_, generation_);
}

std::uint64_t AnalogFrontEnd::Generation() const
{
    std::scoped_lock lock(mutex_);
    return generation_;
}

// The listener hears of later changes only, so a caller that needs the present state must also ask
// Reading. Keep the token, as RemoveListener needs it.
int AnalogFrontEnd::AddListener(std::function<void(const AnalogReading&)> listener)
{
    std::scoped_lock lock(mutex_);
    const int token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void AnalogFrontEnd::RemoveListener(int token)
{
    std::scoped_lock lock(mutex_);
    listeners_.erase(token);
}

}  // namespace machine
