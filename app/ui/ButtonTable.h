// The panel-button table `BTN.dat`: where each painted button of the main window lies and
// whether its tooltip shows in full screen, and the tooltip rectangles built from it.
//
// The file (little-endian): a 12-byte header (reserved, record count, reserved) and 80-byte
// records. Reading is bounded by the file: a count larger than the records that follow is
// cut to them, and the record's text field is never used (the texts come from PANEL_BTN).
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The stored layout, for reference and for the tools that write the file.
struct ButtonTableHeader {
    std::uint32_t reserved0;
    std::uint32_t count;
    std::uint32_t reserved1;
};
static_assert(sizeof(ButtonTableHeader) == 12);

struct ButtonTableRecord {
    std::int32_t id;
    std::int32_t anchor;
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    char text[52];
    std::int32_t showInFullScreen;
};
static_assert(sizeof(ButtonTableRecord) == 80);
static_assert(offsetof(ButtonTableRecord, anchor) == 4);
static_assert(offsetof(ButtonTableRecord, left) == 8);
static_assert(offsetof(ButtonTableRecord, bottom) == 20);
static_assert(offsetof(ButtonTableRecord, text) == 24);
static_assert(offsetof(ButtonTableRecord, showInFullScreen) == 76);

inline constexpr std::size_t kButtonTableHeaderBytes = sizeof(ButtonTableHeader);
inline constexpr std::size_t kButtonTableRecordBytes = sizeof(ButtonTableRecord);

// Anchor kinds.
enum ButtonAnchor : std::int32_t {
    ANCHOR_LEFT_COLUMN = 0,
    ANCHOR_BOTTOM_LEFT = 1,
    ANCHOR_TOP_RIGHT = 2,
    ANCHOR_BOTTOM_RIGHT = 3,
};

// Button ids the main window treats specially.
enum PanelButtonId : std::int32_t {
    BTN_AV_IN = 1,
    BTN_SVIDEO = 2,
    BTN_DVB = 3,
    BTN_PLAY = 4,
    BTN_SWAP = 5,
    BTN_PIP = 6,
    BTN_TWIN = 7,
    BTN_PLAY_PAUSE = 9,
    BTN_FREQUENCY_DOWN = 13,
    BTN_FREQUENCY_UP = 14,
    BTN_FULL_SCREEN = 17,
    BTN_FS_SHIFT_RIGHT = 21,
    BTN_FS_SHIFT_LEFT = 22,
    BTN_KEEPS_PLACE = 23,
    BTN_TV = 24,
    BTN_FM = 25,
    BTN_TELETEXT = 26,
    BTN_EPG = 27,
};

// One record as read; the text is chosen per build of the tooltips.
struct PanelButton {
    std::int32_t id = 0;
    std::int32_t anchor = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool showInFullScreen = false;
};

struct ButtonTableReadResult {
    bool opened = false;               // the file could be read at all
    std::uint32_t declaredCount = 0;   // the header's count
    std::vector<PanelButton> buttons;  // the records present, at most declaredCount
    // Why fewer records than declared came back, or why none did ("" when all is well).
    std::string problem;
};

// Reads the table from bytes. A header shorter than 12 bytes gives no records; a count larger
// than the whole records that follow is cut to them.
ButtonTableReadResult ParseButtonTable(std::span<const std::byte> bytes);
// Reads `path`; `opened` is false when the file cannot be read.
ButtonTableReadResult ReadButtonTable(const std::filesystem::path& path);
// The bytes of a table holding `buttons` with the given texts (cut to 51 bytes in the text
// field). For the skin generator and the tests.
std::vector<std::byte> WriteButtonTable(const std::vector<PanelButton>& buttons, const std::vector<std::string>& texts);

// ---- Tooltip rectangles --------------------------------------------------------------------------------

// What the board and the window look like when the tooltips are built.
struct ButtonTipLayout {
    RECT client{};
    bool fullScreen = false;
    bool channelListShown = true;
    bool analogTv = true;
    bool composite = true;
    bool sVideo = true;
    bool fm = true;
    bool pipRows = true;   // the PIP, Twin and Swap rows are present
    bool dualDvb = false;
};

struct ButtonTip {
    std::int32_t id = 0;
    RECT rect{};
    std::string text;
};

// The tools of one record (none, one, or two for the DVB row of a dual-DVB board), in client
// coordinates; `text` is the record's tooltip text.
std::vector<ButtonTip> ButtonTipsFor(const PanelButton& button, const std::string& text, const ButtonTipLayout& layout);

// Which text a record's tooltip takes, as the tooltips are built.
struct ButtonTipTextState {
    bool fileSource = false;
    bool fullScreen = false;
    bool fmSource = false;
};
enum class ButtonTipText { PanelButton, PlayPause, Restore, FrequencyDown, FrequencyUp };
ButtonTipText ChooseButtonTipText(std::int32_t id, const ButtonTipTextState& state);
