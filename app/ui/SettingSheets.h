// The main window's settings sheets. CSetProSheet, on Skovera's video property sheet, serves
// while an analog picture can be shown: its Display and Record pages, then the directory and
// schedule pages, and the TV-audio page while analog TV is the source. CSettingsheet, a plain
// property sheet, holds the directory and schedule pages only.
//
// Both live on the stack of CTVApplicationDlg::OnSetting for their DoModal; their pages are
// members and take their tab texts from the panel texts. UI thread.
#pragma once

#include "app/scan/ScheduleDlg.h"
#include "app/ui/SettingPages.h"
#include "platform/ui/PropertySheet.h"
#include "propsheet/VideoPropertySheet.h"

#include <string>

class CTVApplicationDlg;

// The tab texts of the pages, from the panel texts.
struct SettingPageTitles {
    std::string display;
    std::string record;
    std::string directory;
    std::string schedule;
    std::string tvSetting;
    // Reads every title (the TV setting's only on a board with analog TV).
    static SettingPageTitles FromPanelTexts();
};

class CSetProSheet : public CVideoPropertySheet {
public:
    // The video sheet with its two pages, then the directory and schedule pages, and the
    // TV-audio page when the board has analog TV and analog TV is the source. `videoSet` is
    // lent to the Display and Record pages (null: no analog capture).
    CSetProSheet(const char* title, CTVApplicationDlg* owner, UINT selectPage, VVideoSet* videoSet,
                 const SettingPageTitles& titles = SettingPageTitles::FromPanelTexts());

    CWorkingdir m_Workingdir;
    CScheduleDlg m_ScheduleDlg;
    CTVSetting m_TVSetting;
    CTVApplicationDlg* m_pOwner;

private:
    SettingPageTitles titles_;
};

class CSettingsheet : public CPropertySheet {
public:
    // The directory and schedule pages; the TV-audio page is built but never added.
    CSettingsheet(const char* title, CTVApplicationDlg* owner, UINT selectPage,
                  const SettingPageTitles& titles = SettingPageTitles::FromPanelTexts());

    CWorkingdir m_Workingdir;
    CScheduleDlg m_ScheduleDlg;
    CTVSetting m_TVSetting;
    CTVApplicationDlg* m_pOwner;

private:
    SettingPageTitles titles_;
};
