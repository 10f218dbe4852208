// The decisions of the input, audio-language and radio commands of the main window, apart from
// the engines they drive: which source the input command goes to next, which TV audio mode an
// analog channel steps to, and which audio stream of a DVB service comes next.
#pragma once

#include <optional>
#include <functional>

namespace inputcmd {

// ---- TVCMD_SWITCH_INPUT with no second picture -------------------------------------------------

struct InputRingState {
    // The board.
    int boardKind = 0;
    bool dualDvb = false;
    bool hybridTuner = false;
    bool noAnalogTv = false;
    bool noComposite = false;
    bool noSVideo = false;
    bool noFm = false;
    // The running recording (recordSource is a SOURCE_ id).
    bool recording = false;
    int recordSource = 0;
    // The DVB graph is built (the facade exists and has its graph).
    bool graphBuilt = false;
    // The mode flags and the loaded DVB list.
    int source = 0;  // g_nSource
    bool dvbOn = false;
    bool satelliteList = false;
    bool fileMode = false;
    bool fmMode = false;
    bool compositeOn = false;
    bool sVideoOn = false;
    bool analogTvOn = false;
};

enum class ListSwitch { None, Terrestrial, Satellite };

struct InputRingStep {
    // False: the command does nothing at all.
    bool act = false;
    // The source switched to (g_nSource, then SwitchSource with it).
    int source = 0;
    // The DVB list switched before the source switch, and m_bDvbOn set with it.
    ListSwitch list = ListSwitch::None;
    bool setDvbOn = false;
    // Leaving DVB: the DVB viewer closed and the category combo disabled; leaving analog TV:
    // the analog viewer closed.
    bool closeDvbViewer = false;
    bool disableCombo = false;
    bool closeAnalogViewer = false;
};

InputRingStep NextInput(const InputRingState& state);

// ---- TVCMD_SWITCH_INPUT with a second picture: the analog picture's next input -----------------

struct PipInputState {
    bool compositeOn = false;
    bool sVideoOn = false;
    bool analogTvOn = false;
    bool noComposite = false;
    bool noSVideo = false;
    bool noAnalogTv = false;
    bool tvButtonEnabled = true;
};

// The SOURCE_ id of the analog picture's next input; nullopt when it stays (only a refresh).
std::optional<int> NextPipAnalogInput(const PipInputState& state);

// ---- TVCMD_AUDIO_LANGUAGE ---------------------------------------------------------------------

// The analog TV audio ring MONO (1) -> STEREO (2) -> LANG A (0x10) -> LANG B (0x20) -> LANG C
// (0x40) -> MONO: the first mode after `current` that `supported` admits, trying each mode of the
// ring at most once (the current one last). nullopt when `current` is not a mode of the ring or
// the tuner admits none.
std::optional<int> NextAnalogAudioMode(int current, const std::function<bool(int)>& supported);

struct DvbAudioState {
    int lastAudioIndex = 0;  // as the channel file holds them
    int audioIndex = 0;
    bool hasAc3 = false;     // the record has an AC-3 PID
    bool ac3Active = false;  // m_bAc3Active
    int ac3Selected = 0;     // the record's AC-3-selected value
};

struct DvbAudioStep {
    bool act = false;  // false: nothing changes (one stream and no AC-3)
    int audioIndex = 0;  // within 0..199 whatever the file held
    bool ac3Active = false;
    int ac3Selected = 0;
    // SwitchAudioDecoder(ac3Selected != 0, AC-3 PID) is called.
    bool switchDecoder = false;
};

DvbAudioStep NextDvbAudio(const DvbAudioState& state);

// ---- TVCMD_TV_RADIO ---------------------------------------------------------------------------

// The category entry the radio toggle selects from `entry`: the radio entry of its group, or
// back to the free or scrambled TV entry by the current channel's scrambled flag.
int RadioToggleEntry(int entry, bool satelliteList, bool scrambled);

}  // namespace inputcmd
