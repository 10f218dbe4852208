// The two private interfaces of the recording file writer: the file-size limit at which
// the recording continues in a new file, and the size notification.
//
// Sizes are 64-bit byte counts given as two 32-bit halves; 0 means none. A window and a
// message of 0 post nothing. Messages are posted (platform::ui::PostMessage) with
// wParam = the number of the file that reached the size (0 for the first, 1 for "_1"...)
// and lParam 0.
//
// File switch: when a write would take the current file past the size, the writer closes
// it and goes on in the next file, named after the first with "_1", "_2" ... before its
// extension ("C:\Rec\03.mpg" -> "03_1.mpg", "03_2.mpg"), skipping names that exist; it
// posts the message of the switch interface once for each switch (wParam: the new file).
// Size notification: when the current file reaches the size, the writer posts the
// message of the notification interface once for that file.
//
// Both take effect from the next write; they may be set while the writer streams.
#pragma once

#include "platform/com/Com.h"

struct IFileAutoSwitch : IUnknown {
    COM_INTERFACE(IFileAutoSwitch, IUnknown, "D192CD8F-A05F-45A1-93C7-71624C62BE86");
    virtual HRESULT GetAutoSwitch(DWORD* sizeLow, DWORD* sizeHigh, HWND* window, UINT* message) = 0;  // 3
    virtual HRESULT SetAutoSwitch(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message) = 0;     // 4
    // Files written since the last start (the first one included).
    virtual HRESULT GetFileCount(LONG* files) = 0;                                                    // 5
    // The file being written (task memory, the caller frees it); S_FALSE and null when none.
    virtual HRESULT GetCurrentFile(LPOLESTR* fileName) = 0;                                           // 6
};

struct IFileSizeNotify : IUnknown {
    COM_INTERFACE(IFileSizeNotify, IUnknown, "B84B9966-CEA4-4E4D-97C0-A4F62F55E73D");
    // Bytes in the current file.
    virtual HRESULT GetFileSize(DWORD* sizeLow, DWORD* sizeHigh) = 0;                                 // 3
    virtual HRESULT GetSizeNotify(HWND* window, UINT* message, DWORD* sizeLow, DWORD* sizeHigh) = 0;  // 4
    virtual HRESULT SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh) = 0;     // 5
};
