// The remote-control companion's window, titled "Remote Control": a log of the WM_RC_
// notifications Pravix posts to it, and buttons that send Pravix's main window the
// common WM_TV_COMMAND codes.
//
// Pravix's main window is found by the title Pravix stored as "AppTitle" under HKLM
// "Software\Norvalix Pravix" (or a title given to the window), in this process or another
// one of the same user (platform::ui::FindWindow). Commands are sent (SendMessage), as
// every sender of WM_TV_COMMAND does, so a button returns once Pravix ran the command.
//
// Every log line also goes to the debug output (standard error with PRAVIX_DEBUG set).
//
// UI thread only.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/ListCtrl.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clickwell {

// Pravix's main window: by `title` when given, else by the stored "AppTitle". Null when
// neither names a window that exists.
HWND FindPravixWindow(const std::optional<std::string>& title);
// Sends WM_TV_COMMAND with `code`; false when Pravix's window is not there.
bool SendCommand(unsigned code, const std::optional<std::string>& title);

class CompanionWindow final : public CWnd {
public:
    // Entries beyond this many push the oldest out of the log.
    static constexpr std::size_t kMaxLogEntries = 500;

    explicit CompanionWindow(std::optional<std::string> pravixTitle = std::nullopt, bool quitWithWindow = false);
    ~CompanionWindow() override;

    // Creates the window (hidden when `visible` is false) and lets other processes post the
    // WM_RC_ messages to it.
    bool CreateCompanion(bool visible = true);

    // The log as shown, oldest first.
    std::vector<std::string> LogLines() const;
    // Presses the button of a command (as a click does); false when there is none.
    bool PressCommand(unsigned code);

protected:
    int OnCreate(CREATESTRUCT* create) override;
    void OnSize(UINT type, int cx, int cy) override;
    // The companion's program ends with its window.
    void OnDestroy() override;
    void PostNcDestroy() override;

private:
    LRESULT OnRemoteNotice(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommandButton(unsigned code);
    void AddLogLine(const std::string& text);
    void Layout(int width, int height);

    std::optional<std::string> pravixTitle_;
    bool quitWithWindow_;
    std::unique_ptr<CListCtrl> log_;
    std::vector<std::unique_ptr<CButton>> buttons_;
};

}  // namespace clickwell
