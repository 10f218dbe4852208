/*
 * Registers the About box layout during static initialisation and fills in its two text lines when
 * the dialog opens.
 */
#include "app/ui/AboutDlg.h"

#include "app/ui/PanelText.h"

namespace {

// Both labels start blank because OnInitDialog sets their text from the panel texts.
const bool kRegistered = RegisterDialogTemplate(
    kAboutBoxTemplate, DialogTemplate{"About...", 320, 110, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {
        dlg::LText("", kAboutVersionStatic, 16, 16, 290, 18),
        dlg::LText("", kAboutCopyrightStatic, 16, 40, 290, 18),
        dlg::DefPushButton("OK", IDOK, 234, 72, 70, 26),
    }});

}  // namespace

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(kAboutBoxTemplate, parent)
{
    (void)kRegistered;
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(PanelText("IDD_ABOUTBOX", "About..."));
    SetDlgItemText(kAboutCopyrightStatic,
                   PanelText("IDC_STATIC_COPYRIGHT", "Copyright (C) Norvalix. All rights reserved.").c_str());
    // The number comes from kBuildText, so the panel text supplies only the words before it.
    const std::string version = PanelText("IDC_STATIC_ABOUT", "Pravix Version") + " " + kBuildText;
    SetDlgItemText(kAboutVersionStatic, version.c_str());
    return TRUE;
}
