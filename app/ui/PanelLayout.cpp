#include "app/ui/PanelLayout.h"

#include <algorithm>

namespace layout {

namespace {

// Window mode: the panel strips take 150 pixels of height, the left column 90 and the channel
// list 200 of width (10 while it is hidden); the picture sits 45 below the middle.
constexpr int kPanelHeight = 150;
constexpr int kVideoTopOffset = 45;
constexpr int kLeftColumnWidth = 90;
constexpr int kListShownWidth = 200;
constexpr int kListHiddenWidth = 10;
constexpr int kVideoSideMargin = 40;
// Full screen without the panel and without 4:3: the picture covers the whole window and more.
constexpr int kStretchedLeft = -10;
constexpr int kStretchedTop = -30;
// POP pair.
constexpr int kPopListWidth = 210;
constexpr int kPopSideWidth = 320;
constexpr int kPopLeftMargin = 100;
constexpr int kFullScreenPanelHeight = 120;
// The settling rules stop after this many rounds (each round only shrinks the rectangle).
constexpr int kSettleRounds = 16;

// The shaped window's outline: x and y measured from the window's corner, whose client area
// starts kOutlineFrameX right and kOutlineFrameY below that corner. Each point is relative to the
// client's left (L), right (R), top (T) or bottom (B) edge, or is an absolute column measured
// from the client's left edge (X).
enum Edge { L, R, T, B, X };
struct OutlinePoint {
    Edge xEdge;
    int x;
    Edge yEdge;
    int y;
};
constexpr int kOutlineFrameX = 4;
constexpr int kOutlineFrameY = 50;
constexpr OutlinePoint kOutline[] = {
    {L, 74, T, 65},   {L, 71, T, 67},   {L, 67, T, 75},   {L, 62, T, 79},   {L, 8, T, 79},    {L, 6, T, 80},
    {L, 4, T, 83},    {L, 4, B, -34},   {L, 6, B, -32},   {L, 9, B, -28},   {X, 80, B, -28},  {X, 84, B, -23},
    {X, 84, B, 23},   {X, 86, B, 26},   {X, 90, B, 28},   {X, 90, B, 44},   {X, 96, B, 50},   {L, 450, B, 50},
    {L, 455, B, 47},  {L, 457, B, 45},  {L, 457, B, 37},  {L, 459, B, 35},  {L, 460, B, 34},  {L, 462, B, 32},
    {R, -3, B, 32},   {R, 1, B, 30},    {R, 2, B, 29},    {R, 3, B, 26},    {R, 4, B, 25},    {R, 4, T, 55},
    {R, 0, T, 51},    {R, -2, T, 50},   {R, -205, T, 50}, {R, -207, T, 51}, {R, -209, T, 52}, {R, -211, T, 53},
    {R, -213, T, 55}, {R, -213, T, 65},
};
static_assert(std::size(kOutline) == 38);

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

RECT FourByThreeRect(int cx, int cy, int u)
{
    return RECT{cx - 2 * u, cy - (3 * u) / 2, cx + 2 * u, cy + (3 * u) / 2};
}

}  // namespace

RECT VideoRect(const WindowLayout& l)
{
    if (!l.fullScreen || l.fsPanelShown) {
        const int b = l.fullScreen ? 0 : kLeftColumnWidth;
        const int a = l.channelListShown ? kListShownWidth : kListHiddenWidth;
        const int usableHeight = l.height - kPanelHeight;
        const int u = std::max(0, std::min(usableHeight / 3, (l.width - b - a - kVideoSideMargin) / 4));
        const int cx = l.width / 2 + (b - a) / 2;
        return FourByThreeRect(cx, usableHeight / 2 + kVideoTopOffset, u);
    }
    if (l.arMode) {
        const int u = std::max(0, std::min(l.maxTrackWidth / 4, l.maxTrackHeight / 3));
        return FourByThreeRect(l.maxTrackWidth / 2, l.maxTrackHeight / 2, u);
    }
    return RECT{kStretchedLeft, kStretchedTop, l.maxTrackWidth, l.maxTrackHeight};
}

void PopRects(const WindowLayout& l, RECT* left, RECT* right)
{
    const int w = l.width;
    const int h = l.height;
    int u = 0;
    int x = 0;
    int cy = 0;
    if (l.fullScreen && l.fsPanelShown) {
        const int usable = w - (l.channelListShown ? kPopListWidth : 0);
        // The pair is as high as the space above the panel allows, and no higher.
        u = std::min(usable / 8, (h - kFullScreenPanelHeight) / 3);
        x = usable / 4;
        cy = h / 2;
    } else if (l.fullScreen) {
        u = std::min(w / 8, h / 3);
        x = w / 4;
        cy = h / 2;
    } else {
        const int usableHeight = h - kPanelHeight;
        const int usable = w + (l.channelListShown ? 0 : kPopListWidth) - kPopSideWidth;
        u = std::min(usable / 8, usableHeight / 3);
        x = usable / 4 + kPopLeftMargin;
        cy = usableHeight / 2 + kVideoTopOffset;
    }
    u = std::max(u, 0);
    const RECT l0 = FourByThreeRect(x, cy, u);
    if (left)
        *left = l0;
    if (right)
        *right = RECT{x + 2 * u, l0.top, x + 6 * u, l0.bottom};
}

RECT RescalePip(const RECT& pip, SIZE oldVideo, SIZE newVideo)
{
    if (oldVideo.cx <= 0 || oldVideo.cy <= 0)
        return pip;
    const double sx = double(newVideo.cx) / oldVideo.cx;
    const double sy = double(newVideo.cy) / oldVideo.cy;
    const int left = int(pip.left * sx);
    const int top = int(pip.top * sy);
    return RECT{left, top, left + int(Width(pip) * sx), top + int(Height(pip) * sy)};
}

RECT FourByThree(const RECT& r)
{
    const int b = Height(r) / 3;
    const int c = Width(r) / 4;
    RECT out = r;
    if (b < c)
        out.right = r.left + 4 * b;
    else
        out.bottom = r.top + 3 * c;
    return out;
}

RECT SettlePipRect(const RECT& pip, const RECT& video)
{
    RECT r = pip;
    for (int round = 0; round < kSettleRounds; ++round) {
        RECT next = r;
        if (next.left < video.left)
            next.left = video.left;
        else if (next.right > video.right)
            next.right = video.right;
        if (next.top < video.top)
            next.top = video.top;
        else if (next.bottom > video.bottom)
            next.bottom = video.bottom;
        next = FourByThree(next);
        if (next.left == r.left && next.top == r.top && next.right == r.right && next.bottom == r.bottom)
            break;
        r = next;
    }
    return RECT{r.left - video.left, r.top - video.top, r.right - video.left, r.bottom - video.top};
}

RECT SettleFloatRect(const RECT& window)
{
    RECT r = window;
    for (int round = 0; round < kSettleRounds; ++round) {
        const RECT next = FourByThree(r);
        if (next.right == r.right && next.bottom == r.bottom)
            break;
        r = next;
    }
    return r;
}

RECT HoldInside(const RECT& pip, SIZE video)
{
    const int w = Width(pip);
    const int h = Height(pip);
    RECT r = pip;
    if (r.left < 0) {
        r.left = 0;
        r.right = w;
    } else if (r.right > video.cx) {
        r.right = video.cx;
        r.left = video.cx - w;
    }
    if (r.top < 0) {
        r.top = 0;
        r.bottom = h;
    } else if (r.bottom > video.cy) {
        r.bottom = video.cy;
        r.top = video.cy - h;
    }
    return r;
}

std::vector<POINT> ShapedOutline(const RECT& client)
{
    std::vector<POINT> points;
    points.reserve(std::size(kOutline));
    for (const OutlinePoint& p : kOutline) {
        const int x = p.xEdge == R ? client.right + p.x : client.left + p.x;
        const int y = p.yEdge == B ? client.bottom + p.y : client.top + p.y;
        points.push_back(POINT{x - kOutlineFrameX, y - kOutlineFrameY});
    }
    return points;
}

}  // namespace layout
