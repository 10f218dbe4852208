/*
 * Builds the two settings sheets from pages they hold as members. The tab texts are read first, as
 * a SettingPageTitles; each constructor copies them into titles_, points its pages at that copy,
 * then adds the pages in tab order. The directory and schedule pages go into both sheets, while
 * the TV-audio page joins only CSetProSheet, and only under analog TV.
 */
#include "app/ui/SettingSheets.h"

#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"

namespace {

// Stores only a pointer to the text, so `title` must outlive the page's use of it. The
// constructors therefore pass strings of titles_, not of their `titles` parameter, which may be a
// temporary default argument.
void UseTitle(CPropertyPage& page, const std::string& title)
{
    page.m_psp.dwFlags |= PSP_USETITLE;
    page.m_psp.pszTitle = title.c_str();
}

}  // namespace

SettingPageTitles SettingPageTitles::FromPanelTexts()
{
    SettingPageTitles titles;
    titles.display = PanelText("IDD_PAGE_PREVIEW", "Display");
    titles.record = PanelText("IDD_PAGE_RECORD", "Record");
    titles.directory = PanelText("IDD_WORKINGDIR", "Directory");
    titles.schedule = PanelText("IDD_SCHEDULE", "Schedule Recording");
    if (!g_bNoAnalogTv)
        titles.tvSetting = PanelText("IDD_TVSETTING", "TV Setting");
    return titles;
}

CSetProSheet::CSetProSheet(const char* title, CTVApplicationDlg* owner, UINT selectPage, VVideoSet* videoSet,
                           const SettingPageTitles& titles)
    : CVideoPropertySheet(title, owner, selectPage, videoSet),
      m_Workingdir(owner),
      m_TVSetting(owner),
      m_pOwner(owner),
      titles_(titles)
{
    UseTitle(m_DisplayPage, titles_.display);
    UseTitle(m_RecordPage, titles_.record);
    UseTitle(m_Workingdir, titles_.directory);
    UseTitle(m_ScheduleDlg, titles_.schedule);
    // An empty title means no analog TV; the page is then left without PSP_USETITLE.
    if (!titles_.tvSetting.empty())
        UseTitle(m_TVSetting, titles_.tvSetting);
    AddPage(&m_Workingdir);
    AddPage(&m_ScheduleDlg);
    if (!g_bNoAnalogTv && g_nSource == SOURCE_ANALOG_TV)
        AddPage(&m_TVSetting);
}

CSettingsheet::CSettingsheet(const char* title, CTVApplicationDlg* owner, UINT selectPage, const SettingPageTitles& titles)
    : CPropertySheet(title, owner, selectPage), m_Workingdir(owner), m_TVSetting(owner), m_pOwner(owner), titles_(titles)
{
    UseTitle(m_Workingdir, titles_.directory);
    UseTitle(m_ScheduleDlg, titles_.schedule);
    if (!titles_.tvSetting.empty())
        UseTitle(m_TVSetting, titles_.tvSetting);
    AddPage(&m_Workingdir);
    AddPage(&m_ScheduleDlg);
}
