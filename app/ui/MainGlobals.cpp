/*
 * Defines the main window's shared variables; a start value changed here must also change in
 * ResetMainWindowGlobals, which leaves only the dialog pointer alone.
 */
#include "app/ui/MainGlobals.h"

CTVApplicationDlg* g_pMainDlg = nullptr;
int g_bHardwareDecoding = 0;
bool g_bChannelListShown = true;
bool g_bShapedWindow = false;
bool g_bFullScreenLayout = false;
bool g_bFsSlideAbort = false;
std::int64_t g_tLastStartedSchedule = 0;

void ResetMainWindowGlobals()
{
    g_bHardwareDecoding = 0;
    g_bChannelListShown = true;
    g_bShapedWindow = false;
    g_bFullScreenLayout = false;
    g_bFsSlideAbort = false;
    g_tLastStartedSchedule = 0;
}
