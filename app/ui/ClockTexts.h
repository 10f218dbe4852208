// The clock texts the panel shows: the running time of a recording, and the position and
// duration of a file or time-shift playback.
#pragma once

#include <cstdint>
#include <string>

// "MM:SS", or "HH:MM:SS" once the hour part (hours modulo 24) is not 0; each part written with
// two digits ("0%d" below 10, "%2d" otherwise).
std::string FormatRecordingClock(std::int64_t elapsedSeconds);

// "MM:SS / MM:SS", or "HH:MM:SS / HH:MM:SS" when the duration's hour (modulo 24) is not 0;
// positions in 100-ns units.
std::string FormatPlaybackTime(std::int64_t position100ns, std::int64_t duration100ns);
