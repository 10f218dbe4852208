// Whether the windows of this program can reach a graphical display, told before the toolkit
// starts (which otherwise ends the process with an abort of its own).
#pragma once

#include <optional>
#include <string>

// Why no display can be used, or nullopt when one can: the toolkit's platform is one without a
// display (QT_QPA_PLATFORM offscreen, minimal, ...), or a Wayland or X display socket answers.
// Reads QT_QPA_PLATFORM, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY.
std::optional<std::string> MissingDisplayReason();
