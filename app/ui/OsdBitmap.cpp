#include "app/ui/OsdBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The OSD font: a zeroed LOGFONT with height, weight and face name.
constexpr LONG kOsdFontHeight = 32;
constexpr LONG kOsdFontWeight = 300;
constexpr const char* kOsdFontFace = "System";
// The volume bar: up to 290 pixels after a 10-pixel gap, inset 10 from the top and 6 from the
// bottom of the text's height.
constexpr double kBarLength = 290.0;
constexpr int kBarGap = 10;
constexpr int kBarTopInset = 10;
constexpr int kBarBottomInset = 6;
// Places on the picture.
constexpr float kLeft = 0.02f;
constexpr float kBarTop = 0.8f;
constexpr float kBarBottom = 0.95f;
constexpr float kTextBottom = 0.15f;
constexpr double kBarRightScale = 0.9;
// Text alone: 0.025 of the picture per 11 pixels of text (and one more step).
constexpr int kTextStepPixels = 11;
constexpr double kTextStepFraction = 0.025;
constexpr float kRightmost = 1.0f;

}  // namespace

OsdBitmap::OsdBitmap(CDC* screen, std::string_view text, bool withBar, bool red, double volumeFraction)
{
    dc_.CreateCompatibleDC(screen);
    LOGFONT logFont{};
    logFont.lfHeight = kOsdFontHeight;
    logFont.lfWeight = kOsdFontWeight;
    std::strncpy(logFont.lfFaceName, kOsdFontFace, LF_FACESIZE - 1);
    font_.CreateFontIndirect(&logFont);
    oldFont_ = dc_.SelectObject(&font_);
    const CSize extent = dc_.GetTextExtent(text);
    textWidth_ = extent.cx;
    const int tw = extent.cx;
    const int th = std::max<int>(extent.cy, 1);
    height_ = th;
    width_ = withBar ? int(std::floor(std::clamp(volumeFraction, 0.0, 1.0) * kBarLength + tw + kBarGap)) : std::max(tw, 1);

    bitmap_.CreateCompatibleBitmap(screen, width_, height_);
    oldBitmap_ = dc_.SelectObject(&bitmap_);
    dc_.SetBkMode(OPAQUE);
    dc_.SetBkColor(kOsdBackground);
    dc_.SetTextColor(red && !withBar ? kOsdRed : kOsdGreen);
    dc_.FillSolidRect(0, 0, width_, height_, kOsdBackground);
    dc_.TextOut(0, 0, text);

    if (withBar) {
        CBrush green(kOsdGreen);
        CBrush white(kOsdBackground);
        CGdiObject* oldPen = dc_.SelectStockObject(NULL_PEN);
        CBrush* oldBrush = dc_.SelectObject(&green);
        dc_.Rectangle(tw + kBarGap, -1, width_ + 1, th + 1);
        dc_.SelectObject(&white);
        dc_.Rectangle(tw, -1, tw + kBarGap + 1, th + 1);
        dc_.Rectangle(tw + kBarGap, -1, width_ + 1, kBarTopInset);
        dc_.Rectangle(tw + kBarGap, th - kBarBottomInset, width_ + 1, th + 1);
        dc_.SelectObject(oldBrush);
        if (oldPen)
            dc_.SelectObject(oldPen->m_hObject);
        right_ = float(double(width_) / (tw + kBarLength + kBarGap) * kBarRightScale + kLeft);
        top_ = kBarTop;
        bottom_ = kBarBottom;
    } else {
        right_ = float((tw / kTextStepPixels + 1) * kTextStepFraction + kLeft);
        top_ = 0.0f;
        bottom_ = kTextBottom;
    }
    left_ = kLeft;
    // A long text would push the box past the picture's right edge; it is squeezed into it.
    right_ = std::min(right_, kRightmost);
}

OsdBitmap::~OsdBitmap()
{
    if (oldBitmap_)
        dc_.SelectObject(oldBitmap_);
    if (oldFont_)
        dc_.SelectObject(oldFont_);
}
