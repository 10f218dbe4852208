// What the painted panel shows and how it reacts: a snapshot of the main window's state that
// the painter, the click hit test and the hover tracker read, and the rules of the left column
// (which rows a board has, where they lie, how each row looks and when it reacts).
#pragma once

#include "app/ui/ButtonStates.h"
#include "app/ui/PanelGeometry.h"
#include "common/DvbTypes.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panel {

// The rows of the left column, top to bottom.
enum class Row {
    TV,
    AvIn,
    SVideo,
    FM,
    DVB,   // single-DVB boards
    DVBS,  // dual-DVB boards: DVB-S, then DVB-T
    DVBT,
    PIP,
    Twin,
    Scan,
    Play,
    Swap,
    Teletext,
    EPG,
};
inline constexpr int kRowKinds = 14;

// Buttons with a hover state, in the order the hover tracker examines them.
enum class Hover {
    Close,
    Maximise,
    Minimise,
    EPG,
    Teletext,
    TV,
    AvIn,
    SVideo,
    FM,
    DVB,
    DVBS,
    DVBT,
    Twin,
    PIP,
    Swap,
    Scan,
    Play,
};
inline constexpr int kHoverButtons = 17;

struct BoardColumn {
    bool analogTv = false;
    bool composite = false;
    bool sVideo = false;
    bool fm = false;
    bool dualDvb = false;
    bool pipRows = false;  // second-picture hardware, and neither a USB TV box nor the mini box
};

struct RowSlot {
    Row row;
    int top;  // the button's top; the slot's label is kColumnLabelDrop below
};

// The rows a board shows, with their tops.
std::vector<RowSlot> ColumnSlots(const BoardColumn& board);
// The bottom edge of the EPG button (the column height H).
int ColumnHeight(const BoardColumn& board);
// The top of `row`, or -1 when the board lacks it.
int RowTop(const BoardColumn& board, Row row);
Hover HoverOfRow(Row row);

struct State {
    // The window.
    int width = 0;   // client width (R)
    int height = 0;  // client height (B)
    bool fullScreen = false;
    bool fsPanelShown = true;
    bool shaped = false;
    bool maximized = false;
    bool channelListShown = true;
    bool uiBusy = false;

    // The board.
    BoardColumn board;
    int boardKind = 0;
    bool usbTvBox = false;
    bool miniUsbBox = false;
    bool independentRecording = false;
    DVBSystemType dvbSystem = DVB_Terrestrial;
    int language = 1;

    // Sources and modes.
    int source = 0;
    bool dvbOn = false;
    bool dvbSatellite = false;
    bool compositeOn = false;
    bool sVideoOn = false;
    bool analogTvOn = false;
    bool fmMode = false;
    bool fileMode = false;
    bool scanOpen = false;
    bool pipOn = false;
    bool popOn = false;
    bool teleCCOn = false;
    bool recording = false;
    bool timeShift = false;
    bool scheduledRecording = false;
    bool radioService = false;
    bool hasTeletext = false;  // the current DVB channel carries teletext
    int recordSource = 0;
    ButtonFlags enabled{};

    // The control bar.
    long volume = 0;
    bool mute = false;
    int signalLevel = 0;
    int seekPos = 0;
    int seekLength = 0;
    int playState = 0;
    long long duration = 0;
    std::string timeText;
    int fmFrequency = 0;

    std::array<bool, kHoverButtons> hover{};
    bool Hovered(Hover h) const { return hover[std::size_t(h)]; }
};

// How a column row is drawn.
enum class Look { Active, Hover, Enabled, Disabled };
// The look of a row present on the board (the painting rules of the column).
Look RowLook(const State& s, Row row);
// Whether the Tx label is enabled (teletext can be switched).
bool TeletextEnabled(const State& s);
// Whether the EPG row reacts (DVB runs).
bool EpgEnabled(const State& s);
// Whether a click on a source row is refused while recording.
bool RecordingRefusesRow(const State& s, Row row);
// Whether the hover tracker may light `h` now: present, enabled, not active, and not refused.
bool HoverAllowed(const State& s, Hover h);

// The label of a row: its PANEL_STRING key and built-in text, and its x for a language
// (kCentredLabel: centred on the button, measured once).
inline constexpr int kCentredLabel = -1;
struct RowLabel {
    const char* key;  // null: a fixed text
    const char* text;
};
RowLabel LabelOfRow(Row row);
int LabelX(Row row, int language);
// The x of a centred label of the given width (may be left of the button for a wide text).
int CentredLabelX(int textWidth);

// The volume a click or drag at x gives (the slider's origin is at x0); the slider position
// d = clamp(x - x0, 0, 102) comes back in *position.
long VolumeAtX(int x, int x0, int* position = nullptr);
// The width of the volume bar for a volume (0 at -10000, 102 at 0).
int VolumeBarWidth(long volume);

// The seek bar's edges.
int SeekBarLeft(bool fullScreen);
int SeekBarRight(int width, bool fullScreen);

// Seek targets on the bar from Ls to Rs (positions in the player's units). A file is scaled
// over the thumb's travel Rs - Ls - 22, x held in [Ls, Rs - 22], for clicks and drags alike.
// The time-shift buffer is scaled over its recorded part, `seekLength` pixels from Ls: a click
// beyond it (more than 11 pixels) does not seek, a drag is held inside it. No target without a
// recorded part or a bar to scale over.
std::optional<LONGLONG> FileSeekTarget(int x, int ls, int rs, LONGLONG duration);
std::optional<LONGLONG> TimeShiftClickTarget(int x, int ls, int seekLength, LONGLONG end);
std::optional<LONGLONG> TimeShiftDragTarget(int x, int ls, int seekLength, LONGLONG end);
// Where a drag at x puts the thumb (its offset from Ls).
int FileDragThumb(int x, int ls, int rs);
int TimeShiftDragThumb(int x, int ls, int seekLength);

// The seek bar for a position and a duration (100-ns units): the thumb offset and, in time
// shift, the recorded part's length, over a usable width of the client width less 164 in the
// window and less 74 in full screen. Nothing in full screen with the panel hidden, and the
// thumb stays where it is for a file whose duration is not known.
struct SeekBar {
    std::optional<int> seekPos;
    std::optional<int> seekLength;
};
SeekBar SeekBarFor(LONGLONG position, LONGLONG duration, int clientWidth, bool fullScreen, bool fsPanelShown,
                   bool fileMode, bool timeShift);

}  // namespace panel
