// Links the graph layer to the window layer: the graph's notification messages are
// posted with the window layer's thread-safe PostMessage. Built only when the window layer
// is part of the build.
#include "platform/dshow/WindowBridge.h"

#include "platform/ui/Window.h"

namespace dshow {

namespace {

bool PostThroughWindowLayer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::ui::PostMessage(window, message, wParam, lParam) != FALSE;
}

const bool kInstalled = [] {
    SetPostMessageHook(&PostThroughWindowLayer);
    return true;
}();

}  // namespace

}  // namespace dshow
