// Paints the panel of the main window from the skin onto a DC: the windowed background with its
// stretched strips, the shaped-mode title, the left column, the control bar, the full-screen
// panel, the status texts and the transport faces. Where a skin file cannot be used, plain
// buttons are drawn in its place.
#pragma once

#include "app/ui/PanelSkin.h"
#include "app/ui/PanelState.h"

#include <array>
#include <string>
#include <string_view>

namespace panel {

// The texts the panel shows (PANEL_STRING, chosen by the main window).
struct Texts {
    std::array<std::string, kRowKinds> rowLabel;
    std::array<int, kRowKinds> rowLabelX{};
    std::string frequency = "Frequency";
    std::string stop = "Stop";
    std::string pause = "Pause";
    std::string play = "Play";
    std::string timeShift = "* TimeShift";
    std::string record = "* REC";
    std::string scheduleRecord = "Schedule REC";
    // The recorded source's name by SOURCE_ value, for boards that record side by side.
    std::array<std::string, 6> sourceName{"DVB", "Composite", "S-Video", "", "Analog TV", "FM"};
};

// Text colours.
inline constexpr COLORREF kLabelActive = RGB(255, 40, 80);
inline constexpr COLORREF kLabelHover = RGB(30, 255, 80);
inline constexpr COLORREF kLabelEnabled = RGB(30, 40, 150);
inline constexpr COLORREF kLabelDisabled = RGB(128, 128, 128);
inline constexpr COLORREF kStatusGrey = RGB(116, 116, 116);
inline constexpr COLORREF kPlayingTime = RGB(219, 222, 229);
inline constexpr COLORREF kStatusRed = RGB(255, 0, 0);
// Plain panel where the skin fails.
inline constexpr COLORREF kPlainPanel = RGB(58, 64, 78);

struct PaintResult {
    bool fsPanelPainted = false;
};

// Paints everything of the panel that state `s` shows. `dc` has the panel font selected.
PaintResult PaintPanel(CDC& dc, const State& s, PanelSkin& skin, const Texts& texts);

// The full-screen panel's slide: 20 steps of 5 pixels.
inline constexpr int kSlideSteps = 20;
inline constexpr int kSlideStepPixels = 5;
// Draws step `step` (1..20) of the slide in or out onto a client area of width x height. The
// slide's places are measured from the full-screen window's corner and its maximum tracking
// size; that frame lies kFsFrame outside the client area. Sliding out, what the panel uncovers
// turns black.
void PaintSlideStep(CDC& dc, int width, int height, bool in, int step, bool listShown, PanelSkin& skin);

// Width of a UTF-8 text in the DC's font, character by character.
int TextWidth(CDC& dc, std::string_view utf8);

// The full-screen panel's places for a client area of width x height (W_max and H_max of the
// full-screen window, whose frame lies kFsFrame outside its client area).
struct FullScreenGeometry {
    int maxWidth = 0;
    int maxHeight = 0;
};
FullScreenGeometry FullScreenFrame(int width, int height);

}  // namespace panel
