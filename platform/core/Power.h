// Power, session and screen-saver requests. Each request is recorded (tests read the
// record); on a desktop, keeping the display awake becomes an idle inhibit held by this
// process's session connection, so it ends when the process ends however it ends.
// Nothing here powers the machine off or restarts it unless PRAVIX_ALLOW_POWER=1.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace platform::power {

constexpr DWORD ES_SYSTEM_REQUIRED = 0x00000001;
constexpr DWORD ES_DISPLAY_REQUIRED = 0x00000002;
constexpr DWORD ES_CONTINUOUS = 0x80000000;

// Returns the previous state, or 0 on failure.
DWORD SetThreadExecutionState(DWORD flags);

// The screen saver as the program sees it. Switching it off is an inhibit of this
// process only; nothing is written to the user's settings.
bool IsScreenSaverActive();
bool SetScreenSaverActive(bool active);

enum class ShutdownKind { LogOff, PowerOff, Reboot };
// Asks the session to end; recorded, and carried out only when allowed.
bool RequestShutdown(ShutdownKind kind);

std::vector<std::string> RecordedRequests();
void ClearRecordedRequests();

}  // namespace platform::power
