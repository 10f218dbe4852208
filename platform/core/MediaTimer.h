// Multimedia timers: a callback run on a timer thread of its own, once or periodically, and
// the system timer resolution a program asks for while it needs precise periods.
#pragma once

#include "platform/core/WinTypes.h"

namespace platform {

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;

// Runs on the timer's thread, never on the caller's: it must not wait for the thread that kills
// the timer (hand work to a window with PostMessage).
using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

// Starts a timer that calls `callback` after `delayMs` (and every `delayMs` with TIME_PERIODIC).
// Returns its id, 0 when it cannot start. `resolutionMs` is the precision asked for.
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops the timer; when it returns the callback runs no more (unless called from the callback
// itself). MMSYSERR_INVALPARAM for an unknown id.
MMRESULT timeKillEvent(UINT timerId);
// The resolution requests: every timeBeginPeriod is matched by a timeEndPeriod of the same
// period. Timers here keep their periods at any resolution; the requests are only counted.
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);
// Requests of `periodMs` not yet ended (for tests and diagnostics).
int TimerPeriodRequests(UINT periodMs);

}  // namespace platform
