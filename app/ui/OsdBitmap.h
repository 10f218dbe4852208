// The on-screen text as a bitmap for a renderer to mix over the picture: the text in green (or
// red) on white, optionally followed by the volume bar, and where it goes on the picture as
// fractions of the picture (left, top, right, bottom).
#pragma once

#include "platform/ui/Gdi.h"

#include <string_view>

class OsdBitmap {
public:
    // Draws `text` into a bitmap compatible with `screen`. `volumeFraction` (0..1) sets the
    // bar's length when `withBar`.
    OsdBitmap(CDC* screen, std::string_view text, bool withBar, bool red, double volumeFraction);
    ~OsdBitmap();
    OsdBitmap(const OsdBitmap&) = delete;
    OsdBitmap& operator=(const OsdBitmap&) = delete;

    // The memory DC holding the bitmap, and the bitmap's pixel rectangle (0, 0)-(width, height).
    CDC& Dc() { return dc_; }
    RECT PixelRect() const { return RECT{0, 0, width_, height_}; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The text's own width and height in the OSD font.
    int TextWidth() const { return textWidth_; }
    // Where the bitmap goes, as fractions of the picture; the right edge never passes 1.
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Right() const { return right_; }
    float Bottom() const { return bottom_; }

private:
    CDC dc_;
    CFont font_;
    CBitmap bitmap_;
    CFont* oldFont_ = nullptr;
    CBitmap* oldBitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int textWidth_ = 0;
    float left_ = 0;
    float top_ = 0;
    float right_ = 0;
    float bottom_ = 0;
};

// Colours inside the bitmap.
inline constexpr COLORREF kOsdBackground = RGB(255, 255, 255);
inline constexpr COLORREF kOsdGreen = RGB(0, 255, 0);
inline constexpr COLORREF kOsdRed = RGB(255, 0, 0);
