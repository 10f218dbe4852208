// Test hooks of the window layer: scripted answers for message boxes, popup menus and the
// common file and folder dialogs, and the logs of what was shown.
//
// Scripted mode is the default on the offscreen and minimal platforms and can be switched on
// anywhere (the X-display tests do). In scripted mode a box is still created and shown by the UI
// thread, then answered from the queue (or with its default button when the queue is empty);
// menus and file dialogs are not shown at all and take the queued answer (none: dismissed).
#pragma once

#include "platform/ui/Window.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform::ui::testing {

enum class Mode { Interactive, Scripted };
void SetMode(Mode mode);
Mode GetMode();

// ---- Message boxes ----
// `whenShown` runs with the box on screen, before it is answered (to grab it, for example).
void QueueMessageBoxAnswer(int answer, std::function<void(QWidget* box)> whenShown = {});
struct ShownMessageBox {
    std::string caption;
    std::string text;
    UINT type = 0;       // the MB_ flags as given
    UINT icon = 0;       // MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK or 0
    HWND owner = nullptr;
    DWORD raisingThreadId = 0;
    bool raisedOnUiThread = false;
    bool shownWhileUiThreadWaited = false;  // served from inside a wait of the UI thread
    int answer = 0;      // 0 while the box is open
};
// Every box shown so far, oldest first (thread-safe).
std::vector<ShownMessageBox> ShownMessageBoxes();
void ClearMessageBoxLog();
int OpenMessageBoxCount();
int BeepCount();

// ---- Popup menus ----
// The command TrackPopupMenu returns next (0: dismissed). A command that is not an enabled
// item of the menu dismisses it, as a click on a greyed item would.
void QueueMenuAnswer(UINT command);
struct ShownMenuItem {
    UINT id = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool popup = false;
};
struct ShownMenu {
    std::vector<ShownMenuItem> items;
    POINT at;
    UINT chosen = 0;
};
std::vector<ShownMenu> ShownMenus();

// ---- File and folder dialogs ----
// The path the next open/save dialog or folder browser returns; nullopt: cancelled.
void QueueFileDialogAnswer(std::optional<std::string> path);
struct ShownFileDialog {
    bool open = true;
    bool folder = false;
    std::string title;
    std::string filter;
    std::string initialDirectory;
    std::string initialName;
    std::optional<std::string> answer;
};
std::vector<ShownFileDialog> ShownFileDialogs();

// Clears every queue and log above.
void ResetScripts();

}  // namespace platform::ui::testing
