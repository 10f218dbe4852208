/*
 * Shows a list of recording profiles beside a text summary and changes that list in place. The
 * handlers work on m_nCurrentIndex, which is both the selected row and the position in the profile
 * list, so rows and entries must keep the same order. New and duplicated profiles go through
 * AppendFromSheet, which runs the modal sheet and appends only after OK. A change to the list or
 * to a user profile sets m_bProfilesEdited on the record page, if there is one.
 */
#include "propsheet/ProfileDialog.h"

#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "propsheet/PanelTexts.h"
#include "propsheet/VideoSheet.h"

namespace {

using skovera::PanelText;

constexpr int IDC_EDIT_SUMMARY = 4007;
constexpr int IDC_BUTTON_MODIFY = 4010;
constexpr int IDC_BUTTON_DUPLICATE = 4011;
constexpr int IDC_BUTTON_REMOVE = 4013;
constexpr int IDC_BUTTON_REMOVE_ALL = 4014;
constexpr int IDC_BUTTON_CREATE = 4030;
constexpr int IDC_LIST_PROFILE = 4060;

const DialogTemplate& ProfileTemplate()
{
    // Remove All is given no WS_VISIBLE, so it is created hidden; at y = 240 it would overlap the
    // summary edit.
    static const DialogTemplate t = {
        "Profile",
        470,
        310,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::ListBox(IDC_LIST_PROFILE, 10, 10, 190, 250),
            dlg::EditText(IDC_EDIT_SUMMARY, 210, 10, 250, 250, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER),
            dlg::PushButton("Create", IDC_BUTTON_CREATE, 10, 272, 82, 28),
            dlg::PushButton("Modify", IDC_BUTTON_MODIFY, 100, 272, 82, 28),
            dlg::PushButton("Duplicate", IDC_BUTTON_DUPLICATE, 190, 272, 82, 28),
            dlg::PushButton("Remove", IDC_BUTTON_REMOVE, 280, 272, 82, 28),
            dlg::DefPushButton("Close", IDOK, 378, 272, 82, 28),
            dlg::Control("Remove All", IDC_BUTTON_REMOVE_ALL, "Button", WS_CHILD | BS_PUSHBUTTON, 280, 240, 82, 28),
        }};
    return t;
}

CListBox* List(CWnd& dialog)
{
    return static_cast<CListBox*>(dialog.GetDlgItem(IDC_LIST_PROFILE));
}

}  // namespace

CProfileDialog::CProfileDialog(CRecordPage* recordPage, CRecordPage::ProfileList* profiles, int currentIndex, CWnd* parent)
    : CDialog(ProfileTemplate(), parent), m_nCurrentIndex(currentIndex), m_pRecordPage(recordPage), m_pProfileList(profiles)
{
    MapControl(LBN_SELCHANGE, IDC_LIST_PROFILE, &CProfileDialog::OnSelchangeListProfile);
    MapControl(BN_CLICKED, IDC_BUTTON_CREATE, &CProfileDialog::OnButtonCreate);
    MapControl(BN_CLICKED, IDC_BUTTON_MODIFY, &CProfileDialog::OnButtonModify);
    MapControl(BN_CLICKED, IDC_BUTTON_DUPLICATE, &CProfileDialog::OnButtonDuplicate);
    MapControl(BN_CLICKED, IDC_BUTTON_REMOVE, &CProfileDialog::OnButtonRemove);
    MapControl(BN_CLICKED, IDC_BUTTON_REMOVE_ALL, &CProfileDialog::OnButtonRemoveAll);
}

CProfileDialog::~CProfileDialog() = default;

BOOL CProfileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(PanelText("IDD_DIALOG_RECORD_PROFILE", "Profile"));
    SetDlgItemText(IDC_BUTTON_CREATE, PanelText("IDC_BUTTON_CREATE", "Create").c_str());
    SetDlgItemText(IDC_BUTTON_MODIFY, PanelText("IDC_BUTTON_MODIFY", "Modify").c_str());
    SetDlgItemText(IDC_BUTTON_DUPLICATE, PanelText("IDC_BUTTON_DUPLICATE", "Duplicate").c_str());
    SetDlgItemText(IDC_BUTTON_REMOVE, PanelText("IDC_BUTTON_REMOVE", "Remove").c_str());
    SetDlgItemText(IDOK, PanelText("IDC_BUTTON_CLOSE", "Close").c_str());
    FillList();
    ShowSummary();
    return TRUE;
}

CQualityProfile* CProfileDialog::Current()
{
    // Covers a null list, no selection (-1) and an index past the end, so the handlers need only
    // test for null. The list keeps ownership, and the pointer is dead once the entry is erased.
    if (!m_pProfileList || m_nCurrentIndex < 0 || m_nCurrentIndex >= int(m_pProfileList->size()))
        return nullptr;
    return (*m_pProfileList)[size_t(m_nCurrentIndex)].get();
}

void CProfileDialog::FillList()
{
    CListBox* list = List(*this);
    list->ResetContent();
    if (m_pProfileList)
        for (const auto& profile : *m_pProfileList)
            list->AddString(profile->m_strName.c_str());
    // Emptying the list loses the selection, so it is set again; -1 selects nothing.
    list->SetCurSel(m_nCurrentIndex);
}

void CProfileDialog::ShowSummary()
{
    if (CQualityProfile* profile = Current(); profile && m_pRecordPage)
        SetDlgItemText(IDC_EDIT_SUMMARY, m_pRecordPage->GetFormatMessage(*profile).c_str());
}

void CProfileDialog::OnSelchangeListProfile()
{
    const int selection = List(*this)->GetCurSel();
    if (selection < 0)
        return;
    m_nCurrentIndex = selection;
    ShowSummary();
}

void CProfileDialog::AppendFromSheet(CVideoSheet& sheet)
{
    if (sheet.DoModal() != IDOK)
        return;
    auto profile = std::make_unique<CQualityProfile>();
    sheet.TakeInto(*profile);
    // This flag is what lets OnButtonModify and OnButtonRemove change the entry later.
    profile->m_bUserProfile = 1;
    // The name has to be read before the move, which leaves profile null. The new row is not
    // selected; m_nCurrentIndex keeps its value.
    List(*this)->AddString(profile->m_strName.c_str());
    // The list pointer is not tested here because both callers have already done so,
    // OnButtonDuplicate through Current().
    m_pProfileList->push_back(std::move(profile));
    if (m_pRecordPage)
        m_pRecordPage->m_bProfilesEdited = true;
}

void CProfileDialog::OnButtonCreate()
{
    if (!m_pProfileList)
        return;
    CVideoSheet sheet(this);
    // The suggested number is the current count: with three profiles in the list the name is
    // "Profile3".
    sheet.m_GeneralPage.m_strName = "Profile" + std::to_string(m_pProfileList->size());
    AppendFromSheet(sheet);
}

void CProfileDialog::OnButtonDuplicate()
{
    CQualityProfile* source = Current();
    if (!source)
        return;
    CVideoSheet sheet(this);
    sheet.FillFrom(*source);
    AppendFromSheet(sheet);
}

void CProfileDialog::OnButtonModify()
{
    CQualityProfile* profile = Current();
    if (!profile)
        return;
    CVideoSheet sheet(this);
    sheet.FillFrom(*profile);
    // A profile without the user flag opens for viewing only, and its values are not taken back
    // even after OK.
    sheet.SetReadOnly(!profile->m_bUserProfile);
    if (sheet.DoModal() != IDOK)
        return;
    if (profile->m_bUserProfile) {
        sheet.TakeInto(*profile);
        if (m_pRecordPage)
            m_pRecordPage->m_bProfilesEdited = true;
    }
    // The sheet may have changed the name as well as the numbers, so the rows and the summary are
    // both refreshed.
    FillList();
    ShowSummary();
}

void CProfileDialog::OnButtonRemove()
{
    CQualityProfile* profile = Current();
    if (!profile)
        return;
    if (!profile->m_bUserProfile) {
        MessageBox(PanelText("IDS_PROFILE_REMOVE", "This Profile Cannot be Remove").c_str());
        return;
    }
    // The erase destroys the object behind profile, so only the saved position is used from here
    // on.
    const int removed = m_nCurrentIndex;
    m_pProfileList->erase(m_pProfileList->begin() + removed);
    if (m_pRecordPage)
        m_pRecordPage->m_bProfilesEdited = true;
    CListBox* list = List(*this);
    list->DeleteString(UINT(removed));
    // Moves to the row above: removing row 2 selects row 1, and removing row 0 gives -1, no
    // selection.
    m_nCurrentIndex = removed - 1;
    list->SetCurSel(m_nCurrentIndex);
    ShowSummary();
}

void CProfileDialog::OnButtonRemoveAll() {}
