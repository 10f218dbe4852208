// The source switch's rule for a running recording: which engine a switch would delete while
// that engine still records. The switch stops and finalises such a recording before the engine
// goes, so the file ends whole instead of being cut off mid-write.
//
// Pure: the facts are read from the main window by the caller.
#pragma once

namespace sourceswitch {

struct SwitchFacts {
    // Board.
    bool hybridTuner = false;  // one tuner for DVB and analog (g_bHybridTuner)
    int boardKind = 0;         // g_nBoardKind
    bool satelliteList = false;
    // The source shown before the switch.
    bool dvbOn = false;
    bool analogTvOn = false;
    bool analogInputOn = false;  // composite or S-Video
    // The recording.
    bool recording = false;
    int recordSource = 0;
};

enum class EngineLost { None, DvbFacade, AnalogCapture };

// The engine that records and that the switch to `target` would delete, None when the
// recording (if any) survives the switch.
EngineLost RecordingEngineLostBySwitch(const SwitchFacts& facts, int target);

}  // namespace sourceswitch
