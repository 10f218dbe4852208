// The notices of the main window (WM_TV_NOTICE, lParam = NOTICE_ index): their panel-text key
// and built-in English text, how each is shown, and whether it marks a failed start-up (the
// stored settings are then left untouched at exit).
#pragma once

#include "platform/core/WinTypes.h"

enum class NoticeKind {
    WarningBox,  // message box with the "IDS_WARNNING" caption
    ErrorBox,    // message box with the "IDS_ERROR" caption
    OnScreen,    // on-screen text over the video (no bar, level 0)
};

struct NoticeInfo {
    int index;
    const char* key;
    const char* text;
    NoticeKind kind;
    UINT icon;             // MB_ICON... of a box
    bool failedStartUp;    // settings are not saved at exit
    bool closesAfterOk;    // WM_CLOSE follows an IDOK answer
};

// The notice of an index, or null for an index no notice has.
const NoticeInfo* FindNotice(int index);

inline constexpr const char* kWarningCaptionKey = "IDS_WARNNING";
inline constexpr const char* kWarningCaptionText = "Warnning...";
inline constexpr const char* kErrorCaptionKey = "IDS_ERROR";
inline constexpr const char* kErrorCaptionText = "Error";
