// Built when the window layer offers no video output: renderers draw nowhere.
#include "platform/dshow/filters/VideoTarget.h"

namespace platform::dshow {

std::unique_ptr<VideoTarget> VideoTargetForWindow(HWND)
{
    return nullptr;
}

QImage PixelsOfDeviceContext(HDC, const RECT&)
{
    return {};
}

}  // namespace platform::dshow
