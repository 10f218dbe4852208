// What a left click or a mouse rest on the painted panel means: the regions of the panel tested
// in a fixed order against the panel state. The main window carries the actions out.
#pragma once

#include "app/ui/PanelState.h"

#include <optional>

namespace panel {

enum class ClickKind {
    None,          // no region: the default window procedure gets the click
    Consumed,      // a region that does nothing now (a radio service's time-shift button)
    Command,       // WM_TV_COMMAND with `code`
    Seek,          // the seek bar
    Snapshot,
    Volume,
    FmStep,        // FM frequency by `step` Hz
    ListToggle,    // the channel list shown or hidden
    Close,
    Minimise,
    Maximise,
    WindowIcon,    // shaped mode on or off
    FullScreen,    // WM_TV_FULLSCREEN to the main window
    Teletext,
    Guide,
    SourceRow,     // `row`: a source change
    PipToggle,
    PopToggle,
    ScanDialog,
    PlayRow,
    FsListHide,
    FsLeave,
};

struct Click {
    ClickKind kind = ClickKind::None;
    int code = 0;   // Command
    int step = 0;   // FmStep
    Row row = Row::TV;
    bool operator==(const Click&) const = default;
};

inline constexpr int kFmStepHz = 50000;

// The first region of the panel that `point` hits and whose condition holds.
Click HitTestClick(const State& s, POINT point);

// The rectangle of a hover button (client coordinates); empty when it is not on the panel.
RECT HoverRect(const State& s, Hover h);

// The next hover change the tracker makes for a cursor at `point`: the first button, in the
// tracker's order, whose flag disagrees with the point; at most one per step.
std::optional<Hover> NextHoverChange(const State& s, POINT point);

// Whether a left-button drag from `point` moves the window by its title strip (shaped mode).
bool InMoveStrip(const State& s, POINT point);

// Geometry helpers shared with the painter.
bool InRect(const RECT& r, POINT p);
bool InCircle(int left, int top, POINT p);

}  // namespace panel
