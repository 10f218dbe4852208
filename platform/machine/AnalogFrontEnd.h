// The analog reception of the simulated PC: what the analog tuner is tuned to, which TV
// standard the IF demodulator is set to, which input the video decoder shows, which sound
// the TV-audio decoder plays, and what the board profile's analog channels and FM stations
// make of that (picture lock, level, the sound the signal carries).
//
// Two kinds of code set it, and whoever sets it last wins:
// - the simulated capture chip: the tuner drivers program its I2C tuner and IF
//   demodulator, its GPIO radio switch selects TV or FM, its audio registers select the
//   sound;
// - the simulated TV tuner and TV audio filters (IAMTVTuner, the tuner property set,
//   IAMTVAudio), which tune by frequency and mode without register work.
// The crossbar sets the video input. The analog capture devices read it to show the
// channel's picture and play its sound; they notice a retune by Generation() or a listener.
//
// Reception rules:
// - TV: a channel of the profile is received when the tuned frequency lies within
//   kTvCaptureRangeHz of its vision carrier. Its picture locks when the demodulator's
//   standard has the channel's line count and modulation (a 525-line standard never
//   locks a 625-line channel; L and L1 demodulate positive modulation, the rest
//   negative). Its sound is present when the standard's sound system is the channel's
//   (B and G/H share one; L and L1 share one).
// - FM: a station is received within kFmLockRangeHz of its frequency, in stereo when it
//   broadcasts stereo (whatever TV sound is selected).
// - Standby: nothing is received.
//
// Thread-safe: every member may be called from any thread. Listeners run after a change on
// the changing thread, without the front end's lock held; a listener may remove itself (it
// may still be called once by a change that is under way on another thread). A change made
// by the capture chip reaches the listeners while its caller holds the capture bus lock
// (platform/ks/DeviceFiles.h): a listener must not use the capture driver, nor wait for a
// thread that does.
#pragma once

#include "platform/machine/BoardProfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace machine {

enum class AnalogMode { Standby, Tv, FmRadio };

// The video decoder's input, as the crossbar routes it.
enum class AnalogVideoInput { Tuner, Composite, SVideo };

// The TV systems the IF demodulator can be set to; None until one is set.
enum class AnalogTvStandard { None, MN, B, GH, I, DK, L, L1 };

// The sound the TV-audio decoder is told to play.
enum class AnalogSound { Mono, Stereo, ChannelA, ChannelB, ChannelC };

enum class AnalogSoundSystem { MN, BG, I, DK, L };
enum class AnalogColourSystem { Pal, Ntsc, Secam };

// What a channel's "standard" text of the profile says about its signal.
struct AnalogSignalFormat {
    int lines = 625;               // 525 or 625
    bool positiveModulation = false;
    AnalogSoundSystem sound = AnalogSoundSystem::BG;
    AnalogColourSystem colour = AnalogColourSystem::Pal;
};

// "PAL-BG", "PAL-B", "PAL-G", "PAL-H", "PAL-I", "PAL-D", "PAL-K", "PAL-DK", "PAL-M", "PAL-N",
// "PAL-60", "NTSC-M", "NTSC-M-JP", "NTSC-443", "SECAM-B", "SECAM-G", "SECAM-H", "SECAM-D",
// "SECAM-K", "SECAM-DK", "SECAM-K1", "SECAM-L", "SECAM-L1" (any letter case); nullopt else.
std::optional<AnalogSignalFormat> ParseAnalogStandard(std::string_view text);
// The format the demodulator expects for a standard; nullopt for None.
std::optional<AnalogSignalFormat> FormatOfStandard(AnalogTvStandard standard);
const char* AnalogStandardName(AnalogTvStandard standard);
const char* AnalogModeName(AnalogMode mode);

// A TV channel is found this far either side of its vision carrier.
inline constexpr std::uint32_t kTvCaptureRangeHz = 1'000'000;
// An FM station locks this close to its frequency (less than half the 100 kHz scan step).
inline constexpr std::uint32_t kFmLockRangeHz = 40'000;
// An FM station's field is felt this far away (the level the FM scan follows falls off).
inline constexpr std::uint32_t kFmFieldRangeHz = 300'000;

// A consistent copy of the state and of what it receives.
struct AnalogReading {
    std::uint64_t generation = 0;
    // Set by the tuning code.
    AnalogMode mode = AnalogMode::Standby;
    std::uint32_t frequencyHz = 0;  // the tuned frequency: vision carrier (TV) or station (FM); 0 in standby
    AnalogTvStandard standard = AnalogTvStandard::None;
    AnalogVideoInput videoInput = AnalogVideoInput::Tuner;
    AnalogSound soundSelected = AnalogSound::Mono;

    // Derived from the profile.
    int channelIndex = -1;  // index into BoardProfile::analogChannels of the channel received, or -1
    std::optional<AnalogChannelSpec> channel;
    int stationIndex = -1;  // index into BoardProfile::fmStations, or -1
    std::optional<FmStationSpec> station;
    bool pictureLocked = false;  // TV: horizontal and vertical lock on the tuner's signal
    int level = 0;               // 0..100: strength of the channel or station received
    bool soundPresent = false;   // TV: the sound carrier is demodulated; FM: a station locks
    bool stereoCarried = false;
    bool dualCarried = false;    // two sound channels (A and B)
    bool channelCCarried = false;  // the profile's sound modes carry no third channel: always false
    // TV: the selection when carried, else mono; FM: stereo when the station carries it.
    AnalogSound soundPlaying = AnalogSound::Mono;
    // The FM field strength at the tuned frequency, 0..100, falling off with the distance to
    // the nearest station (what an FM level meter shows while scanning).
    int fmFieldLevel = 0;

    // Whether the video decoder sees a picture on its current input (composite and S-Video
    // always carry one).
    bool VideoLocked() const { return videoInput != AnalogVideoInput::Tuner || pictureLocked; }
};

class AnalogFrontEnd {
public:
    AnalogFrontEnd(std::vector<AnalogChannelSpec> channels, std::vector<FmStationSpec> stations);
    AnalogFrontEnd(const AnalogFrontEnd&) = delete;
    AnalogFrontEnd& operator=(const AnalogFrontEnd&) = delete;

    // Mode and frequency together (a tune). Standby forgets the frequency.
    void SetTuning(AnalogMode mode, std::uint32_t frequencyHz);
    // The mode alone, keeping the frequency (a tuner filter's mode switch).
    void SetMode(AnalogMode mode);
    void SetStandard(AnalogTvStandard standard);
    void SetVideoInput(AnalogVideoInput input);
    void SetSoundSelection(AnalogSound sound);

    AnalogReading Reading() const;
    // Counts changes; starts at 0 and grows by one per call that changed something.
    std::uint64_t Generation() const;

    // Called with the new reading after each change. Returns a token for RemoveListener.
    int AddListener(std::function<void(const AnalogReading&)> listener);
    void RemoveListener(int token);

private:
    struct State {
        AnalogMode mode = AnalogMode::Standby;
        std::uint32_t frequencyHz = 0;
        AnalogTvStandard standard = AnalogTvStandard::None;
        AnalogVideoInput videoInput = AnalogVideoInput::Tuner;
        AnalogSound sound = AnalogSound::Mono;
        friend bool operator==(const State&, const State&) = default;
    };
    AnalogReading Derive(const State& s, std::uint64_t generation) const;
    void Change(const std::function<void(State&)>& edit);

    const std::vector<AnalogChannelSpec> channels_;
    const std::vector<FmStationSpec> stations_;
    mutable std::mutex mutex_;
    State state_;
    std::uint64_t generation_ = 0;
    std::map<int, std::function<void(const AnalogReading&)>> listeners_;
    int nextToken_ = 1;
};

}  // namespace machine
