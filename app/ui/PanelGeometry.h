// The painted panel of the main window: the skin files of the folder `panelbmp`, the sprites
// inside them, and the places on the panel that painting, mouse input and tooltips share.
//
// Coordinates are client pixels of the main window: L = T = 0, R and B its right and bottom
// edges. Places below the panel's top are given as distances up from B; places on the right as
// distances left of R. A rectangle is (x, y, width, height) unless it says otherwise.
//
// Plain integers only, so that the skin generator (tools/mkskin) draws to the same numbers.
#pragma once

namespace panel {

struct Box {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
};

// ---- Skin files -----------------------------------------------------------------------------------

enum class SkinFile {
    Button,             // sprite sheet of the state overlays
    Icon,               // window icon and channel-list toggle icons
    Background,         // left column and top strip
    Bottom,             // bottom strip
    Right,              // top-right corner and right border
    RightBottom,        // bottom-right corner
    RightChange,        // top-right corner and right border in shaped mode
    RightBottomChange,  // bottom-right corner in shaped mode
    FullScreenTop,      // full-screen panel: top strip, control bar, time-shift fill
};
inline constexpr int kSkinFileCount = 9;

// The skin folder, relative to the program's data folder, and the file names in it.
inline constexpr const char* kSkinFolder = "panelbmp";
inline constexpr const char* kSkinFileNames[kSkinFileCount] = {
    "button.bmp",      "Icon.bmp",        "UIbackground1.bmp",     "UIbottom1.bmp",     "UIright.bmp",
    "UIrightbottom.bmp", "UIrightChange.bmp", "UIrightbottomChange.bmp", "fullscreentop.bmp",
};
// The panel-button table, in the program's data folder.
inline constexpr const char* kButtonTableFile = "BTN.dat";

// ---- Sprites of button.bmp --------------------------------------------------------------------------

inline constexpr Box kSpriteColumnHover{127, 1, 63, 32};
inline constexpr Box kSpriteColumnActive{192, 1, 63, 32};
inline constexpr Box kSpriteMinimiseHover{1, 4, 16, 19};
inline constexpr Box kSpriteMaximiseHover{19, 4, 16, 19};
inline constexpr Box kSpriteRestoreHover{70, 4, 16, 19};
inline constexpr Box kSpriteMaximisedFace{53, 4, 16, 19};
inline constexpr Box kSpriteCloseHover{35, 4, 16, 19};
inline constexpr Box kSpriteMuteMark{29, 26, 28, 28};
// Transport faces: 28x28 at (x, 55), and one 56 wide.
inline constexpr int kFaceRow = 55;
inline constexpr int kFaceSize = 28;
inline constexpr int kFaceRecordLit = 29;       // recording runs
inline constexpr int kFaceStopLit = 60;         // something to stop
inline constexpr int kFaceTimeShiftOff = 117;   // time shift or play not available
inline constexpr int kFacePauseLit = 147;       // playing: the button pauses
inline constexpr int kFaceTimeShift = 239;      // time shift available or running
inline constexpr int kFaceRecordOff = 270;      // recording not available
inline constexpr Box kSpritePairOff{300, 55, 56, 28};  // to-start and to-end not available
inline constexpr Box kSpriteSeekThumb{0, 84, 22, 12};
inline constexpr int kSpriteVolumeX = 0;
inline constexpr int kSpriteVolumeY = 97;
inline constexpr int kSpriteVolumeHeight = 10;
inline constexpr Box kSpriteSnapshotMark{183, 85, 24, 24};
inline constexpr int kSpriteSignalX = 214;
inline constexpr int kSpriteSignalY = 90;
inline constexpr int kSpriteSignalHeight = 18;
inline constexpr int kSignalBarWidth = 21;  // pixels per signal level above 1
inline constexpr int kSignalLevelMax = 7;

// ---- Sprites of Icon.bmp -----------------------------------------------------------------------------

inline constexpr Box kIconWindow{265, 0, 20, 19};
inline constexpr Box kIconListShownPair{0, 0, 46, 20};   // list toggle and full screen, list shown
inline constexpr Box kIconListHiddenPair{89, 0, 45, 20};  // the same pair, list hidden
inline constexpr Box kIconFsListShown{1, 0, 21, 20};
inline constexpr Box kIconFsListHidden{89, 0, 21, 20};
inline constexpr Box kIconFsLeave{195, 0, 21, 20};
// The slide draws the shown-list icon from one column further right.
inline constexpr Box kIconSlideListShown{2, 0, 21, 20};

// The least sizes the painter needs of each file (the farthest sprite or strip it reads).
inline constexpr int kMinSkinWidth[kSkinFileCount] = {356, 285, 150, 60, 300, 62, 300, 62, 50};
inline constexpr int kMinSkinHeight[kSkinFileCount] = {109, 20, 50, 98, 100, 58, 100, 58, 142};

// ---- Window layout -----------------------------------------------------------------------------------

inline constexpr int kColumnWidth = 100;
inline constexpr int kTopStripHeight = 40;
inline constexpr int kTopRightWidth = 300;
inline constexpr int kRightBorderWidth = 11;
inline constexpr int kRightBorderSourceX = 289;
inline constexpr int kBottomStripTop = 98;      // B - 98
inline constexpr int kBottomRightWidth = 62;    // R - 62
// Tiles of the stretched strips.
inline constexpr int kColumnTile = 10;
inline constexpr int kTopStripTile = 50;
inline constexpr int kRightBorderTile = 60;
inline constexpr int kBottomStripTile = 60;

// The left column: 36-pixel slots from y = 69, buttons 63x32 at x = 20, labels 8 below a slot top.
inline constexpr int kColumnFirstTop = 69;
inline constexpr int kColumnSlot = 36;
inline constexpr int kColumnButtonX = 20;
inline constexpr int kColumnButtonWidth = 63;
inline constexpr int kColumnButtonHeight = 32;
inline constexpr int kColumnLabelDrop = 8;
// The most rows a board can have (analog TV, AV in, S-Video, FM, DVB-S, DVB-T, PIP, Twin, Scan,
// Play, Swap, Tx, EPG).
inline constexpr int kColumnMaxRows = 13;

// Shaped-mode title buttons (x left of R, y from T).
inline constexpr int kTitleButtonTop = 10;
inline constexpr int kMinimiseLeft = 53;
inline constexpr int kMaximiseLeft = 36;
inline constexpr int kCloseLeft = 20;
inline constexpr int kWindowIconX = 10;
inline constexpr int kWindowIconY = 32;

// Bottom strip, windowed (x from L, y up from B).
inline constexpr int kStatusTextUp = 77;
inline constexpr int kStatusTextX = 120;
inline constexpr int kRecordLabelX = 100;
inline constexpr int kFullScreenTextX = 30;
inline constexpr int kTimeTextLeft = 140;       // playing and time-shift clock: R - 140
inline constexpr int kRecordClockLeft = 60;     // recording clock: R - 60
inline constexpr int kFmLineX = 250;
inline constexpr int kSeekBarUp = 59;           // the bar's top, B - 59; 12 high
inline constexpr int kSeekBarHeight = 12;
inline constexpr int kSeekBarLeftWindow = 116;
inline constexpr int kSeekBarLeftFullScreen = 29;
inline constexpr int kSeekBarRightWindow = 26;  // R - 26
inline constexpr int kSeekBarRightFullScreen = 23;
inline constexpr int kTimeShiftThumbBack = 10;  // the time-shift thumb sits 10 left of its position
inline constexpr int kTransportUp = 39;         // faces at B - 39
inline constexpr int kTransportX0Window = 86;
inline constexpr int kTransportX0FullScreen = 15;
inline constexpr int kVolumeBarUp = 24;         // fill at B - 24, 10 high
inline constexpr int kVolumeBarXWindow = 327;
inline constexpr int kVolumeBarXFullScreen = 256;
inline constexpr int kMuteMarkXWindow = 292;
inline constexpr int kMuteMarkXFullScreen = 221;
inline constexpr int kSignalXWindow = 484;
inline constexpr int kSignalXFullScreen = 413;
inline constexpr int kSignalUp = 41;
inline constexpr int kSnapshotMarkXWindow = 450;
inline constexpr int kSnapshotMarkUpWindow = 45;
inline constexpr int kSnapshotMarkXFullScreen = 379;
inline constexpr int kSnapshotMarkUpFullScreen = 44;
inline constexpr int kSnapshotMarkHeightFullScreen = 23;
// Channel-list toggle icons (y up from B).
inline constexpr int kListIconUp = 97;
inline constexpr int kListIconShownLeft = 260;   // R - 260 while the list is shown
inline constexpr int kListIconHiddenLeft = 57;   // R - 57 while hidden
inline constexpr int kFsLeaveIconLeft = 36;      // R - 36

// Full-screen panel rows of fullscreentop.bmp.
inline constexpr int kFsTopStripRows = 42;
inline constexpr int kFsTopStripX = 3;
inline constexpr int kFsTopStripY = 3;
inline constexpr int kFsBarSourceY = 47;
inline constexpr int kFsBarRows = 75;
inline constexpr int kFsFillSourceY = 130;
inline constexpr int kFsSlideStripSourceY = 32;  // a 50x5 strip the slide-out draws
inline constexpr int kFsSlideStripWidth = 50;
inline constexpr int kFsSlideStripRows = 5;
// The right part of the full-screen bar: UIrightbottom.bmp from row 37, 20 rows, its width - 2.
inline constexpr int kFsRightPartSourceY = 37;
inline constexpr int kFsRightPartRows = 20;
// The full-screen window has a frame of this width around its client area; the panel's places
// measured from the maximum tracking size lie that much outside the client.
inline constexpr int kFsFrame = 4;
inline constexpr int kFsBarUp = 77;          // the bar's top: B - 77 (H_max - 85)
inline constexpr int kFsRightPartLeft = 57;  // R - 57 (W_max - 65)
inline constexpr int kFsRightPartUp = 59;    // B - 59 (H_max - 67)

// ---- Hit regions of the panel's mouse input -----------------------------------------------------

// Left edge in the window of the bottom bar's buttons lies this far right of full screen.
inline constexpr int kWindowBarShift = 71;
inline constexpr int kCircleUp = 37;         // circle buttons' top: B - 37; 28x28
inline constexpr int kCircleSize = 28;
// Circle lefts in full screen; the window adds kWindowBarShift and, for most, 2.
inline constexpr int kCircleTimeShift = 27;
inline constexpr int kCircleRecord = 60;
inline constexpr int kCircleStop = 93;
inline constexpr int kCircleLeft = 143;
inline constexpr int kCircleRight = 175;
inline constexpr int kCircleMute = 220;
inline constexpr int kCircleWindowExtra = 2;
// Volume bar's click rectangle (x from the bar shift w) and the slider's origin.
inline constexpr int kVolumeClickLeft = 250;
inline constexpr int kVolumeClickRight = 364;
inline constexpr int kVolumeClickTopUp = 27;
inline constexpr int kVolumeClickBottomUp = 11;
inline constexpr int kVolumeOrigin = 256;
// Seek thumb width; a file's bar ends this far before Rs.
inline constexpr int kSeekThumbWidth = 22;

}  // namespace panel
