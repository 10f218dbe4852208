/*
 * Works out what the input, audio and radio commands should select next from a snapshot of the
 * current state. Nothing is switched here and nothing is remembered between calls: the caller
 * fills a state struct and carries out the returned step. NextInput chooses one of three rings by
 * the board's abilities; each ring starts its answer with To and adds list or viewer changes where
 * the move needs them. The remaining functions are independent of the rings and of each other.
 */
#include "app/ui/InputCommands.h"

#include "common/ChannelRecord.h"
#include "common/Messages.h"

#include <algorithm>
#include <array>

namespace inputcmd {

namespace {

constexpr int kBoardKindAnalogSatellite = 4;

// FM and file playback do not count as analog inputs here; NextWithInputs relies on that when a
// dual-DVB board is recording.
bool IsAnalogInput(int source)
{
    return source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_ANALOG_TV;
}

// The step starts with no list switch and the other flags false, so a caller of To adds only what
// differs.
InputRingStep To(int source)
{
    InputRingStep step;
    step.act = true;
    step.source = source;
    return step;
}

// The fixed ring of the analog-satellite board: the satellite list, the terrestrial list, file
// playback, analog TV, composite, S-Video, FM and the satellite list again. A source the board
// lacks is passed over (switching to it could only fail).
InputRingStep NextOnAnalogSatelliteBoard(const InputRingState& s)
{
    // Only the list changes here; the source stays DVB. With DVB on and the terrestrial list
    // loaded, the search below starts at the first entry instead.
    if (s.dvbOn && s.satelliteList) {
        InputRingStep step = To(SOURCE_DVB);
        step.list = ListSwitch::Terrestrial;
        step.setDvbOn = true;
        return step;
    }
    struct RingSource {
        int source;
        bool present;
        bool on;
    };
    // The order of the rows is the order of the ring. `present` decides whether a source may be
    // chosen, `on` marks where the ring stands now.
    const RingSource afterTerrestrial[] = {
        {SOURCE_FILE, true, s.fileMode},           {SOURCE_ANALOG_TV, !s.noAnalogTv, s.analogTvOn},
        {SOURCE_COMPOSITE, !s.noComposite, s.compositeOn}, {SOURCE_SVIDEO, !s.noSVideo, s.sVideoOn},
        {SOURCE_FM, !s.noFm, s.fmMode},
    };
    std::size_t next = 0;
    if (!s.dvbOn) {
        const auto* current = std::find_if(std::begin(afterTerrestrial), std::end(afterTerrestrial),
                                           [](const RingSource& r) { return r.on; });
        // No mode flag is set, so the current source is selected again.
        if (current == std::end(afterTerrestrial))
            return To(s.source);
        // With composite on, current is row 2 and the search starts at row 3. If S-Video and FM
        // are both absent, the loop ends without a match and the ring closes at the satellite
        // list.
        next = std::size_t(current - std::begin(afterTerrestrial)) + 1;
    }
    for (; next < std::size(afterTerrestrial); ++next)
        if (afterTerrestrial[next].present)
            return To(afterTerrestrial[next].source);
    InputRingStep step = To(SOURCE_DVB);
    step.list = ListSwitch::Satellite;
    step.setDvbOn = true;
    return step;
}

// Boards without composite and S-Video.
InputRingStep NextWithoutInputs(const InputRingState& s)
{
    // The cycle is file, analog TV, DVB and file again; without analog TV, file goes straight to
    // DVB.
    if (s.fileMode)
        return To(s.noAnalogTv ? SOURCE_DVB : SOURCE_ANALOG_TV);
    if (s.dvbOn)
        return To(SOURCE_FILE);
    if (s.analogTvOn)
        return To(SOURCE_DVB);
    return To(s.source);
}

// Branches on the first mode flag found set, in the order composite, S-Video, FM, DVB, file,
// analog TV. Each branch replaces the whole step, so flags such as closeDvbViewer must be set
// after the target is chosen. The satellite rule at the end then applies to the steps that lead to
// DVB.
InputRingStep NextWithInputs(const InputRingState& s)
{
    const int fmOrDvb = s.noFm ? SOURCE_DVB : SOURCE_FM;
    const bool recordingDvb = s.recording && s.recordSource == SOURCE_DVB;
    // The way from the satellite list to the terrestrial one of a dual-DVB board, which ends
    // the command without the satellite rule below.
    const auto toTerrestrial = [&] {
        InputRingStep step = To(SOURCE_DVB);
        step.list = ListSwitch::Terrestrial;
        step.setDvbOn = s.hybridTuner || s.graphBuilt;
        return step;
    };
    // Takes the first analog source the board has. With none, the returned step has `act` false,
    // which the DVB branch checks for.
    const auto toAnalogPicture = [&]() -> InputRingStep {
        if (!s.noAnalogTv)
            return To(SOURCE_ANALOG_TV);
        if (!s.noComposite)
            return To(SOURCE_COMPOSITE);
        if (!s.noSVideo)
            return To(SOURCE_SVIDEO);
        return InputRingStep{};
    };

    InputRingStep step;
    bool satelliteRule = true;
    if (s.compositeOn) {
        // While composite itself is being recorded, S-Video and FM are skipped and the step goes
        // to DVB.
        if (s.recording && s.recordSource == SOURCE_COMPOSITE)
            step = To(SOURCE_DVB);
        else
            step = To(!s.noSVideo ? SOURCE_SVIDEO : fmOrDvb);
    } else if (s.sVideoOn) {
        if (!s.recording) {
            step = To(fmOrDvb);
        } else if (s.recordSource == SOURCE_SVIDEO || recordingDvb) {
            step = To(SOURCE_DVB);
            // The satellite rule is off during a DVB recording, so this branch sets the flag
            // itself and leaves the list alone.
            step.setDvbOn = s.dualDvb && recordingDvb;
        } else {
            step = To(fmOrDvb);
        }
    } else if (s.fmMode) {
        // FM stays on while it is being recorded: the empty step has `act` false.
        if (s.recording && s.recordSource == SOURCE_FM)
            return InputRingStep{};
        step = To(SOURCE_DVB);
    } else if (s.dvbOn) {
        if (recordingDvb) {
            step = toAnalogPicture();
        } else if (s.dualDvb && s.recording) {
            // During a non-DVB recording the way out of DVB leads to the recorded source. If that
            // is an analog input and the satellite list is loaded, the terrestrial list comes
            // first and the next command reaches the recorded source.
            if (!s.satelliteList) {
                step = To(s.recordSource);
            } else if (IsAnalogInput(s.recordSource)) {
                step = toTerrestrial();
                satelliteRule = false;
            } else {
                step = To(s.recordSource);
            }
        } else if (s.dualDvb) {
            if (s.satelliteList) {
                step = toTerrestrial();
                satelliteRule = false;
            } else {
                step = To(SOURCE_FILE);
            }
        } else if (s.recording) {
            step = To(s.recordSource);
        } else {
            step = To(SOURCE_FILE);
        }
        // Leaving DVB (also when the command then does nothing more).
        step.closeDvbViewer = true;
        step.disableCombo = true;
        // Returned with the two leave flags set although `act` is false.
        if (!step.act)
            return step;
    } else if (s.fileMode) {
        step = To(s.noAnalogTv ? SOURCE_COMPOSITE : SOURCE_ANALOG_TV);
    } else if (s.analogTvOn) {
        step = To(s.recording && s.recordSource == SOURCE_ANALOG_TV ? SOURCE_DVB : SOURCE_COMPOSITE);
        step.closeAnalogViewer = true;
    } else {
        step = To(s.source);
    }
    // A dual-DVB board enters DVB at the satellite list. Going from FM to DVB with no recording
    // gives ListSwitch::Satellite. toTerrestrial steps are exempt, since this would undo their
    // list, and so is a running DVB recording, whose list is not switched.
    if (satelliteRule && s.dualDvb && step.source == SOURCE_DVB && !recordingDvb) {
        step.list = ListSwitch::Satellite;
        step.setDvbOn = step.setDvbOn || s.hybridTuner || s.graphBuilt;
    }
    return step;
}

}  // namespace

// The board kind is tested first, so an analog-satellite board keeps its own ring even when it has
// neither composite nor S-Video.
InputRingStep NextInput(const InputRingState& state)
{
    if (state.boardKind == kBoardKindAnalogSatellite)
        return NextOnAnalogSatelliteBoard(state);
    if (state.noComposite && state.noSVideo)
        return NextWithoutInputs(state);
    return NextWithInputs(state);
}

// The flags are tested in the order composite, S-Video, analog TV, and each branch lists its two
// alternatives by preference. With composite on and no S-Video, the answer is analog TV.
std::optional<int> NextPipAnalogInput(const PipInputState& s)
{
    if (s.compositeOn) {
        if (!s.noSVideo)
            return SOURCE_SVIDEO;
        if (!s.noAnalogTv)
            return SOURCE_ANALOG_TV;
        return std::nullopt;
    }
    if (s.sVideoOn) {
        // From S-Video, a disabled TV button rules out analog TV just as a missing tuner does.
        if (s.tvButtonEnabled && !s.noAnalogTv)
            return SOURCE_ANALOG_TV;
        if (!s.noComposite)
            return SOURCE_COMPOSITE;
        return std::nullopt;
    }
    if (s.analogTvOn) {
        if (!s.noComposite)
            return SOURCE_COMPOSITE;
        if (!s.noSVideo)
            return SOURCE_SVIDEO;
        return std::nullopt;
    }
    return std::nullopt;
}

// `supported` must hold a callable once `current` is in the ring, because calling an empty
// std::function throws.
std::optional<int> NextAnalogAudioMode(int current, const std::function<bool(int)>& supported)
{
    static constexpr std::array<int, 5> kRing{1, 2, 0x10, 0x20, 0x40};
    const auto at = std::find(kRing.begin(), kRing.end(), current);
    if (at == kRing.end())
        return std::nullopt;
    const std::size_t start = std::size_t(at - kRing.begin());
    // The modulo wraps the search around. From 0x20, at position 3, it tries 0x40, 1, 2, 0x10 and
    // finally 0x20 itself.
    for (std::size_t step = 1; step <= kRing.size(); ++step) {
        const int mode = kRing[(start + step) % kRing.size()];
        if (supported(mode))
            return mode;
    }
    return std::nullopt;
}

// Steps through the audio indexes and then, if the record has one, the AC-3 stream. With a last
// index of 2 the order is 0, 1, 2, AC-3, 0; without AC-3 it goes from 2 straight to 0.
DvbAudioStep NextDvbAudio(const DvbAudioState& s)
{
    // The file's indexes reach no further than the record's audio PIDs.
    const int last = std::clamp(s.lastAudioIndex, 0, kMaxAudioPids - 1);
    const int index = std::clamp(s.audioIndex, 0, kMaxAudioPids - 1);
    DvbAudioStep step;
    step.audioIndex = index;
    step.ac3Active = s.ac3Active;
    step.ac3Selected = s.ac3Selected;
    if (last > 0) {
        step.act = true;
        if (s.ac3Active) {
            step.ac3Active = false;
            // Flips the stored selection rather than deriving it from ac3Active: zero becomes 1,
            // any other value becomes 0.
            step.ac3Selected = s.ac3Selected ? 0 : 1;
            step.switchDecoder = true;
            step.audioIndex = 0;
        } else if (index >= last) {
            if (s.hasAc3) {
                step.ac3Active = true;
                step.ac3Selected = s.ac3Selected ? 0 : 1;
                step.switchDecoder = true;
                // An index beyond the last one is pulled back: index 5 with a last index of 2
                // gives 2.
                step.audioIndex = std::min(index, last);
            } else {
                step.audioIndex = 0;
            }
        } else {
            step.audioIndex = index + 1;
        }
    } else if (s.hasAc3) {
        // With a single stream the command toggles AC-3 and leaves the audio index as it is.
        step.act = true;
        step.ac3Active = !s.ac3Active;
        step.ac3Selected = s.ac3Selected ? 0 : 1;
        step.switchDecoder = true;
    }
    return step;
}

// The satellite list has groups of four entries, with radio at offset 2. Entry 7 is in the group
// starting at 4 and goes to 6; entry 6 returns to 4, or to 5 for a scrambled channel.
int RadioToggleEntry(int entry, bool satelliteList, bool scrambled)
{
    constexpr int kFree = 0;
    constexpr int kScrambled = 1;
    constexpr int kRadio = 2;
    constexpr int kKinds = 4;
    const int tvEntry = scrambled ? kScrambled : kFree;
    // The other list has a single group, so any entry but radio leads to entry 2.
    if (!satelliteList)
        return entry == kRadio ? tvEntry : kRadio;
    const int kind = entry % kKinds;
    const int group = entry - kind;
    return kind == kRadio ? group + tvEntry : group + kRadio;
}

}  // namespace inputcmd
