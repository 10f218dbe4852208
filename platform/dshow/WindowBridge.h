// How the graph layer reaches windows: posting the graph's notification message. The
// window layer installs the real poster when it is linked in; tests may install a fake.
#pragma once

#include "platform/core/WinTypes.h"

namespace dshow {

// Posts a message to a window from any thread; false when the window does not exist.
using PostMessageHook = bool (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs `hook` (null: none) and returns the one installed before.
PostMessageHook SetPostMessageHook(PostMessageHook hook);
// Posts through the installed hook; false when there is none or the post failed.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace dshow
