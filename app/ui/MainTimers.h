// The main window's timers: their ids (per window, as SetTimer takes them) and their periods.
// Every timer kills itself at the start of its tick and is armed again with its period at the
// end; a first delay of 0 runs the first tick as soon as the loop is back.
#pragma once

#include "platform/core/WinTypes.h"

enum MainTimer : UINT {
    TIMER_FULLSCREEN_AUTOHIDE = 4,
    TIMER_PLAYBACK_POSITION = 5,
    TIMER_SCHEDULE = 6,
    TIMER_DISK_SPACE = 7,
    TIMER_TIMESHIFT_POSITION = 8,
    TIMER_STARTUP = 10,
    TIMER_PIP_DELAY = 11,
    TIMER_CHANNEL_NUMBER = 12,
    TIMER_SIGNAL_MONITOR = 13,
    TIMER_TIMESHIFT_START = 14,
    TIMER_PLAY_NOW = 15,
    TIMER_OSD_CLEAR = 16,
    TIMER_RECORD_CLOCK = 17,
    TIMER_UNUSED_18 = 18,
    TIMER_PLAY_DELAYED = 19,
    TIMER_MOUSE_DRAG = 20,
    // One step of the full-screen panel's slide in or out.
    TIMER_PANEL_SLIDE = 21,
};

// ---- Periods, in milliseconds --------------------------------------------------------------------
// The start-up sequencer: its first step at once, then one a second.
inline constexpr UINT kStartupTimerFirstMs = 0;
inline constexpr UINT kStartupStepMs = 1000;
inline constexpr UINT kSignalMonitorMs = 3000;
// The recording clock: the first tick at once, then every second.
inline constexpr UINT kRecordClockFirstMs = 0;
inline constexpr UINT kRecordClockMs = 1000;
inline constexpr UINT kScheduleMs = 1000;
// The schedule clock's first tick after a start-up on a saved source other than DVB.
inline constexpr UINT kScheduleAfterOtherSourceMs = 5000;
inline constexpr UINT kDiskSpaceMs = 20000;
inline constexpr UINT kPlaybackPositionMs = 1000;
inline constexpr UINT kTimeShiftPositionMs = 1000;
// The time-shift start: the first look after the DVB graph's (or the USB box's) start and the
// capture server's, then the looks that follow.
inline constexpr UINT kTimeShiftStartDvbMs = 6000;
inline constexpr UINT kTimeShiftStartAnalogMs = 3000;
inline constexpr UINT kTimeShiftPollMs = 1000;
inline constexpr UINT kPipDelayMs = 50;
// How long a typed channel number waits for its next digit.
inline constexpr UINT kChannelNumberMs = 2000;
inline constexpr UINT kOsdClearMs = 3000;
// Full-screen auto-hide: the first look after entering full screen, then the looks that follow.
inline constexpr UINT kAutoHideFirstMs = 500;
inline constexpr UINT kAutoHideMs = 1000;
// A stepped channel plays this long after the last step.
inline constexpr UINT kPlayDelayedMs = 700;
inline constexpr UINT kMouseDragMs = 100;
inline constexpr UINT kSlideStepMs = 30;
