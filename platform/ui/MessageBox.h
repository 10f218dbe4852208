// Message boxes, from any thread.
//
// The UI thread shows every box. A box raised on the UI thread is modal to its owner and runs a
// nested loop in which timers and posted messages keep running. A box raised by another thread
// is shown by the UI thread while that thread waits for the answer: in the UI thread's loop, or,
// when the UI thread is itself blocked in a wait (WaitForSingleObject on that thread's end or on
// a mutex it holds), from inside that wait, during which nothing else of the UI thread runs.
//
// In tests the boxes are answered by a script (see UiTesting.h); on the offscreen and minimal
// platforms that is the default, and an unscripted box gets its default button.
#pragma once

#include "platform/ui/Window.h"

#include <string>

namespace platform::ui {

// Returns IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE. A null caption reads "Error".
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
BOOL MessageBeep(UINT type);
// The caption of AfxMessageBox and of CWnd::MessageBox without a caption.
void SetApplicationName(const std::string& name);
std::string ApplicationName();

}  // namespace platform::ui

// The class library's box: the application name as caption, the active window as owner.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
inline int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0)
{
    return AfxMessageBox(text.c_str(), type, helpId);
}
