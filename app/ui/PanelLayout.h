// Where the pictures go in the main window: the video rectangle and the POP pair for each
// window mode, the PIP window's place inside the video, the 4:3 rule of the PIP windows, and
// the outline of the shaped window. Pure functions of the sizes and switches they are given.
#pragma once

#include "platform/core/WinTypes.h"

#include <vector>

namespace layout {

struct WindowLayout {
    int width = 0;   // client width
    int height = 0;  // client height
    bool fullScreen = false;
    bool fsPanelShown = true;
    bool channelListShown = true;
    bool arMode = false;     // full screen keeps 4:3 when the panel is hidden
    int maxTrackWidth = 0;   // W_max
    int maxTrackHeight = 0;  // H_max
};

// The video window's rectangle in client coordinates of the main window.
RECT VideoRect(const WindowLayout& l);
// The two POP rectangles.
void PopRects(const WindowLayout& l, RECT* left, RECT* right);

// `pip` (relative to the old video window) moved and sized in proportion to the new one.
RECT RescalePip(const RECT& pip, SIZE oldVideo, SIZE newVideo);

// The 4:3 rule of the PIP windows: the longer side shortened (b = height / 3, c = width / 4;
// b < c gives width 4b, else height 3c). Keeps the top-left corner.
RECT FourByThree(const RECT& r);
// The PIP window's rule on a size change: clipped to the video rectangle (both in the same
// coordinates), made relative to it and made 4:3, repeated until it no longer changes.
RECT SettlePipRect(const RECT& pip, const RECT& video);
// The floating window's rule: 4:3 repeated until it no longer changes.
RECT SettleFloatRect(const RECT& window);
// A dragged PIP rectangle held inside a video client area of `video` by shifting it back
// (left edge first, then right; top first, then bottom), keeping its size.
RECT HoldInside(const RECT& pip, SIZE video);

// The shaped window's outline: 38 points in client coordinates of a client area `client`.
std::vector<POINT> ShapedOutline(const RECT& client);

}  // namespace layout
