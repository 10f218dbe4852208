// Skovera, the video and recording property sheet: the library's exported classes.
//
// CVideoPropertySheet holds the display page (CDisplayPage) and the record page (CRecordPage).
// The main program derives its settings sheet from it, lends it the analog capture wrapper as
// VVideoSet (null when there is none) and receives each page's Apply as WM_TV_APPLY_PAGE,
// sent to the window given as parent:
//   wParam 0, lParam the CDisplayPage*   (display page)
//   wParam 1, lParam the CRecordPage*    (record page)
// The receiver reads the page's public members during the call; the result is ignored.
// Skovera looks its texts up in section PANEL_STRING of the panel-text file that the display
// page finds from "AppDir" (built-in English texts until then). UI thread.
#pragma once

#include "common/Messages.h"
#include "platform/ui/PropertySheet.h"
#include "propsheet/DisplayPage.h"
#include "propsheet/QualityProfile.h"
#include "propsheet/RecordPage.h"
#include "propsheet/VVideoSet.h"

static_assert(WM_TV_APPLY_PAGE == 0x4FF, "WM_TV_APPLY_PAGE is WM_USER + 255");

// wParam of WM_TV_APPLY_PAGE.
inline constexpr WPARAM kApplyDisplayPage = 0;
inline constexpr WPARAM kApplyRecordPage = 1;

class CVideoPropertySheet : public CPropertySheet {
public:
    // Gives both pages (videoSet, parent) and adds the display page, then the record page.
    // Derived sheets add their pages after these two.
    CVideoPropertySheet(const char* caption, CWnd* parent, UINT selectPage, VVideoSet* videoSet);
    // The same sheet with an empty caption (there is no string table to look the id up in);
    // the caller sets the title with SetTitle.
    CVideoPropertySheet(UINT captionId, CWnd* parent, UINT selectPage, VVideoSet* videoSet);
    ~CVideoPropertySheet() override;

    CDisplayPage m_DisplayPage;
    CRecordPage m_RecordPage;
};
