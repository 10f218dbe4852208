// Helpers of the main window's tests: the program's start (COM, installer step, scripted
// message boxes), board profiles, a channel list of the demo transponders, running the main
// dialog modally with a test body inside its loop, and reading what it shows.
#pragma once

#include "app/ui/TVApplicationDlg.h"
#include "common/ChannelRecord.h"
#include "tests/harness/Testing.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mainwindowtest {

// The first TV service of the demo list: what a start with that list plays.
inline constexpr const char* kFirstTv = "Pravix One";
// How long a start of the main window may take on a loaded machine.
inline constexpr int kStartTimeoutMs = 60000;

// COM on this thread, the installer step in the case's home (for the board profile `board`
// when one is named, as the program's first start on that board does), message boxes
// answered by script.
void PrepareProgram(const std::string& board = {});
// Makes `profile` (a name of the installed profiles) the machine's board.
void UseMachine(const std::string& profile);

// The board kind and capability flags a main window works out at its start (common/AppGlobals.h):
// kept when made, put back when destroyed, so a case on one board leaves none of its flags to
// the next case's window.
class ScopedBoardFlags {
public:
    ScopedBoardFlags();
    ~ScopedBoardFlags();
    ScopedBoardFlags(const ScopedBoardFlags&) = delete;
    ScopedBoardFlags& operator=(const ScopedBoardFlags&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// The TV and radio services of the three demo transponders, in transponder and service order,
// as a scan would have listed them (checked, terrestrial tuning of the demo board).
std::vector<DVBChannelRecord> DemoChannels();
// Writes `default.lst` beside the program (where the main window loads it from).
void WriteDefaultList(const std::vector<DVBChannelRecord>& records, DVBSystemType system = DVB_Terrestrial);

// Runs the dialog modally; `body` runs inside its loop once the window is on screen. The
// dialog is closed afterwards unless the body ended it. Returns the DoModal result.
INT_PTR RunMainWindow(CTVApplicationDlg& dialog, const std::function<void()>& body);

// Lets the loop run until `done` or the time-out.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);
// Waits until the dialog plays `channel` (current name) with the start-up finished.
bool WaitUntilPlaying(CTVApplicationDlg& dialog, const std::string& channel, int timeoutMs = kStartTimeoutMs);

// Sends WM_TV_COMMAND as the panel and the companion do.
LRESULT Command(CTVApplicationDlg& dialog, int code);
// Clicks a row of the channel list with the mouse.
void ClickRow(CTVApplicationDlg& dialog, int row);
int SelectedRow(CTVApplicationDlg& dialog);

// What `window` shows on screen now, its children and the pictures mixed over them included.
QImage Grab(CWnd& window);

// The picture the video window shows now (null before the first frame).
QImage VideoPicture();
bool HasPicture(const QImage& image);
// The demo service whose picture this is, told by the colour mkmux paints its background in
// (the "colour" of the service in the demo streams' sidecars); empty when none fits.
std::string DemoServiceShown(const QImage& image);
// Whether the video window shows `service` and its picture still moves (a new frame comes).
bool ShowsMovingPicture(const std::string& service, int timeoutMs = 20000);

// What ffprobe reads in a media file: its streams and format (an empty object, with the failure
// added to the case, when it cannot read it); the codecs of one stream type; the duration.
nlohmann::json ProbeMedia(const std::filesystem::path& file);
std::vector<std::string> CodecsOf(const nlohmann::json& probe, const std::string& type);
double DurationOf(const nlohmann::json& probe);

}  // namespace mainwindowtest
