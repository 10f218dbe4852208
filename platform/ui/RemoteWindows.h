// Windows of other processes.
//
// A process publishes its titled top-level windows on a local socket in the user's private
// runtime folder (platform::paths::RuntimeDir, mode 0700) once it has one. FindWindow (Window.h)
// looks in this process first and then asks the other processes of the same user and PRAVIX_HOME;
// a window found there gets a handle of this process that works with PostMessage, SendMessage
// (which waits for the other process's reply, meanwhile handling messages other threads and
// processes send to this one, as the system does), IsWindow and SetForegroundWindow. Closing
// such a window is PostMessage(hwnd, WM_CLOSE, 0, 0).
//
// Both ends check that the peer runs as the same user. A process accepts from others only
// WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, keyboard and mouse messages, and the message
// numbers it declared with AcceptRemoteMessages; others are refused (post FALSE, send 0), so no
// outside process can hand it a pointer.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

namespace platform::ui {

// Lets other processes send and post the messages first..last to this process's windows.
void AcceptRemoteMessages(UINT first, UINT last);
// The socket this process publishes its windows on; empty while it publishes none.
std::string PublishedSocketPath();

}  // namespace platform::ui
