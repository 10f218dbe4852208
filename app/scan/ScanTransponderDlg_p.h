// Private values of the DVB scan dialog's source files.
#pragma once

#include "platform/ui/Messages.h"

// The text of column 4 for a service whose AC-3 stream is in use.
inline constexpr const char* kAc3AudioText = "AC-3";

// The terrestrial bandwidth when the main window has none.
inline constexpr int kDefaultBandwidthMHz = 8;
// The signal timer: first tick a second after the dialog opens (or a scan ends), then every 500 ms.
inline constexpr unsigned kFirstSignalTickMs = 1000;
inline constexpr unsigned kSignalTimerRestartMs = 500;
