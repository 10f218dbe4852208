// The About box (template 100): the program's version and copyright lines.
#pragma once

#include "platform/ui/Dialog.h"

inline constexpr UINT kAboutBoxTemplate = 100;
inline constexpr int kAboutVersionStatic = 1234;
inline constexpr int kAboutCopyrightStatic = 1271;
inline constexpr const char* kBuildText = "1.4.36.633 build 1244";

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};
