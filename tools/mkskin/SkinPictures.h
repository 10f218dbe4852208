// The pictures of the skin, each at the size the main window's panel reads it, and the busy
// animation's frames.
#pragma once

#include "app/ui/PanelGeometry.h"

#include <QImage>

namespace skinpictures {

// Sizes of the generated files.
inline constexpr int kBackgroundWidth = 400;
inline constexpr int kBackgroundHeight = 560;
inline constexpr int kBottomWidth = 680;
inline constexpr int kBottomHeight = 98;
inline constexpr int kRightHeight = 160;
inline constexpr int kRightBottomHeight = 98;
inline constexpr int kFullScreenWidth = 1280;
inline constexpr int kFullScreenHeight = 142;
inline constexpr int kButtonSheetWidth = 360;
inline constexpr int kButtonSheetHeight = 112;
inline constexpr int kIconSheetWidth = 290;
inline constexpr int kIconSheetHeight = 20;

QImage Picture(panel::SkinFile file);

// The busy animation: 8 frames of 160x120, one under the other, 8 bits per pixel.
QImage BusyAnimationFrames();

}  // namespace skinpictures
