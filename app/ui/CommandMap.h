// The keyboard map of the main window and the gate every WM_TV_COMMAND passes before it is
// dispatched: pure rules over the state they are given.
#pragma once

#include "platform/core/WinTypes.h"

// What a key press in the main window does.
struct CommandKey {
    enum Action {
        NotMapped,  // not a command key: normal processing
        Consume,    // eaten without a command (Esc outside full screen, Ctrl+R while recording)
        Send,       // send WM_TV_COMMAND with `code`
        Snapshot,   // Ctrl+P: the snapshot directly
    };
    Action action = NotMapped;
    int code = 0;
    // A: the TV audio switch is held at Auto while the command runs.
    bool forceTvAudioAuto = false;
};

CommandKey MapCommandKey(UINT virtualKey, bool ctrl, bool alt, bool fullScreen, bool recording);

// The digit a TVCMD_DIGIT_ code stands for, or -1.
int DigitOfCommand(int code);

// The command code that WM_TV_COMMAND's lParam carries, or -1 when lParam is none of the
// TVCMD_ codes. lParam comes from other processes too: a value outside the vocabulary is never
// cut down to one inside it (2^62 is not TVCMD_EXIT).
int TvCommandOfParam(LPARAM lParam);

enum class CommandGate {
    Dispatch,
    Ignore,            // dropped silently
    RefuseRecording,   // dropped with NOTICE_STOP_RECORDING
    RefuseTimeShift,   // dropped with NOTICE_STOP_TIMESHIFT
};

struct CommandGateState {
    bool uiBusy = false;
    bool scanOpen = false;
    bool guideOpen = false;
    bool otherPopupActive = false;  // a dialog, sheet or message box is up over the main window
    bool pipAvailable = true;
    bool recording = false;
    bool timeShift = false;
    bool usbTvBox = false;
};

CommandGate GateCommand(int code, const CommandGateState& state);
bool IsRefusedWhileRecording(int code);
bool IsRefusedWhileTimeShift(int code, bool usbTvBox);

// Where a seek command moves a playback (positions in 100-ns units). File playback moves
// between 0 and its stop position; time shift between 0 and the live recorder's write
// position `liveEnd`, which also becomes the stop position.
struct SeekPositions {
    LONGLONG current = 0;
    LONGLONG stop = 0;
};
inline constexpr LONGLONG kSeekStep100ns = 50'000'000;    // 5 s
inline constexpr LONGLONG kLiveEdgeGap100ns = 10'000'000;  // 1 s before the live edge
SeekPositions SeekCommandTarget(int code, bool timeShift, LONGLONG current, LONGLONG stop, LONGLONG liveEnd);
