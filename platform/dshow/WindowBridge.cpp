/*
 * Keeps one process-wide hook in an atomic pointer and forwards each post to it, so the hook can
 * be swapped while other threads post.
 */
#include "platform/dshow/WindowBridge.h"

#include "platform/core/Debug.h"

#include <atomic>

namespace dshow {

namespace {
std::atomic<PostMessageHook> g_postMessage{nullptr};
}  // namespace

PostMessageHook SetPostMessageHook(PostMessageHook hook)
{
    return g_postMessage.exchange(hook);
}

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Loaded once, so the null test and the call use the same hook.
    PostMessageHook hook = g_postMessage.load();
    if (!hook) {
        platform::DebugPrintf("Graph notification 0x%X not posted: no window layer", message);
        return false;
    }
    return hook(window, message, wParam, lParam);
}

}  // namespace dshow
