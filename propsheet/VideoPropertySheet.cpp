#include "propsheet/VideoPropertySheet.h"

CVideoPropertySheet::CVideoPropertySheet(const char* caption, CWnd* parent, UINT selectPage, VVideoSet* videoSet)
    : CPropertySheet(caption, parent, selectPage)
{
    m_DisplayPage.SetParent(videoSet, parent);
    m_RecordPage.SetParent(videoSet, parent);
    AddPage(&m_DisplayPage);
    AddPage(&m_RecordPage);
}

CVideoPropertySheet::CVideoPropertySheet(UINT, CWnd* parent, UINT selectPage, VVideoSet* videoSet)
    : CVideoPropertySheet("", parent, selectPage, videoSet)
{
}

CVideoPropertySheet::~CVideoPropertySheet()
{
    // The window goes first: the pages are members, destroyed after this body (the record
    // page before the display page), and their windows must not outlive them.
    if (m_hWnd)
        DestroyWindow();
}
