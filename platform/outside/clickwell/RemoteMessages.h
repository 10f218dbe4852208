// The window messages the remote-control companion exchanges with Pravix: the WM_RC_
// notifications Pravix posts to the window titled "Remote Control", and WM_TV_COMMAND with
// its command codes, which the companion sends to Pravix's main window.
#pragma once

#include "platform/core/WinTypes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace clickwell {

inline constexpr const char* kWindowTitle = "Remote Control";

inline constexpr UINT WM_TV_COMMAND = 0x481;
inline constexpr UINT WM_RC_SCHEDULE_CHANGED = 0x482;
inline constexpr UINT WM_RC_APP_CLOSING = 0x483;
inline constexpr UINT WM_RC_APP_STARTED = 0x484;
inline constexpr UINT WM_RC_DEVICE_BUSY = 0x485;
inline constexpr UINT kFirstRcMessage = WM_RC_SCHEDULE_CHANGED;
inline constexpr UINT kLastRcMessage = WM_RC_DEVICE_BUSY;

// The largest command code (codes are one byte).
inline constexpr unsigned kMaxCommandCode = 0xFF;

struct Command {
    unsigned code;
    const char* name;   // TVCMD_ name
    const char* label;  // button text
};

// The commands the companion offers as buttons, in button order.
std::span<const Command> CommonCommands();
// The TVCMD_ name of a code, or "code 0xNN" for others.
std::string CommandName(unsigned code);
// The WM_RC_ name of a message number, or "message 0xNNN".
std::string MessageName(UINT message);

// A command code given as decimal or 0x-hexadecimal (0..255); nullopt otherwise.
std::optional<unsigned> ParseCommandCode(std::string_view text);

}  // namespace clickwell
