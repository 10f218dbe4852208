// The signal monitor's no-signal rule: a channel that does not give three readings above
// level 2 in a row within its first 20 readings (60 s at one reading every 3 s) gets one
// "Signal is unlocked" notice; the counters start again at every channel change.
#pragma once

inline constexpr int kSignalReadingsBeforeNotice = 20;
inline constexpr int kGoodReadingsInARow = 3;
inline constexpr int kGoodSignalAboveLevel = 2;

// Counts one reading of level 0..7; true when the notice is due now.
bool CountSignalReading(int level, int& readings, int& goodReadings);
