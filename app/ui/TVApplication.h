// The application object: prepares COM, makes sure only one copy of Pravix runs (a second copy
// raises the first one's window and ends), switches the Media Center shell off around the
// main window when asked to, and runs the main dialog modally.
#pragma once

#include "platform/core/WinTypes.h"

inline constexpr const char* kSingleInstanceName = "Norvalix Pravix (@_@)a";
inline constexpr const char* kApplicationName = "Pravix";

class CTVApplicationApp {
public:
    // Runs the whole program; returns FALSE in every case (there is no message pump after it).
    BOOL InitInstance();
};
