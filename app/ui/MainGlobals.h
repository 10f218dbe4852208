// Program-wide state of the main window that other parts of the program read: the main
// dialog itself, the layout switches and the schedule clock's memory. UI thread.
#pragma once

#include <cstdint>

class CTVApplicationDlg;

// The main dialog for its whole modal run (set before it runs, never cleared).
extern CTVApplicationDlg* g_pMainDlg;

// Hardware decoding of the outside video decoder (HKCU ...\CLVSD\Pravix "UIUseHVA").
extern int g_bHardwareDecoding;
// Layout of the main window.
extern bool g_bChannelListShown;
extern bool g_bShapedWindow;
extern bool g_bFullScreenLayout;
extern bool g_bFsSlideAbort;
// The start of the schedule occurrence started last (seconds since 1970; 0 at program start).
extern std::int64_t g_tLastStartedSchedule;

// Start values of the globals above but g_pMainDlg, for a main window that starts after
// another one ended in the same process.
void ResetMainWindowGlobals();
