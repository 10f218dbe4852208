// CProfileDialog: the profile manager the record page's "Profiles..." button opens on the
// page's list of customized and user profiles. The user creates, modifies, duplicates and
// removes profiles; editing happens in CVideoSheet. Profiles read from the ini file can be
// viewed but not changed or removed. Close ends the dialog with IDOK and m_nCurrentIndex
// holds the selected profile (-1: none). UI thread, modal.
#pragma once

#include "platform/ui/Dialog.h"
#include "propsheet/RecordPage.h"

#include <string>

class CVideoSheet;

class CProfileDialog : public CDialog {
public:
    static constexpr UINT IDD = 4001;

    // Borrows the page and its list; `currentIndex` is the profile selected at the start.
    CProfileDialog(CRecordPage* recordPage, CRecordPage::ProfileList* profiles, int currentIndex, CWnd* parent = nullptr);
    ~CProfileDialog() override;

    BOOL OnInitDialog() override;
    void OnSelchangeListProfile();
    void OnButtonCreate();
    void OnButtonModify();
    void OnButtonDuplicate();
    void OnButtonRemove();
    void OnButtonRemoveAll();

    int m_nCurrentIndex = -1;

private:
    CQualityProfile* Current();
    void FillList();
    void ShowSummary();
    // Runs the video sheet; on OK appends a new user profile with the sheet's values.
    void AppendFromSheet(CVideoSheet& sheet);

    CRecordPage* m_pRecordPage;
    CRecordPage::ProfileList* m_pProfileList;
};
