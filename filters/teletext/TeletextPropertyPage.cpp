/*
 * Converts the decimal page number typed in an edit box into the digit-per-nibble value the filter
 * takes, and shows such a value again as text. OnConnect has to run first: it fetches the
 * interface that OnApplyChanges and SaveToFile use and OnDisconnect drops. OnActivate then fills
 * the edit box from m_nCurrentPage, and OnReceiveMessage sends button clicks to OnApplyChanges or
 * SaveToFile. Control messages mark the page as changed only while m_bActive is set.
 */
#include "filters/teletext/TeletextPropertyPage.h"

#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"

#include <cctype>
#include <new>

namespace {

constexpr int kFirstPageNumber = 100;
constexpr int kLastPageNumber = 899;
constexpr int kMaxPageDigits = 3;
constexpr const char* kRangeText = "input Page Range limit";
constexpr const char* kSaveErrorText = "Save to File Error";
constexpr const char* kSaveFilter = "Teletext Lurano(*.Lurano)|*.Lurano||";
constexpr const char* kPageTitle = "Teletext Decoder";

const DialogTemplate& PageTemplate()
{
    static const DialogTemplate t = {
        kPageTitle, 250, 84, WS_CHILD, 0, {
            dlg::LText("PageNumber:", -1, 10, 14, 80, 18),
            dlg::EditText(IDC_TELETEXT_PAGE_NUMBER, 94, 10, 60, 22),
            dlg::PushButton("Set", IDC_TELETEXT_SET, 164, 9, 76, 24),
            dlg::Control("", IDC_TELETEXT_FILE_NAME, "Edit", ES_AUTOHSCROLL | WS_BORDER, 10, 48, 80, 22),
            dlg::Control("FileName", IDC_TELETEXT_FILE_BUTTON, "Button", BS_PUSHBUTTON, 94, 48, 60, 24),
            dlg::PushButton("SaveToFile", IDC_TELETEXT_SAVE, 164, 47, 76, 24),
        }};
    return t;
}

}  // namespace

std::optional<TeletextPageNumber> TeletextPageFromText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Three characters at most keep n at or below 999, so the sum below cannot overflow. "0256" is
    // refused for its length.
    if (text.empty() || text.size() > kMaxPageDigits)
        return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < kFirstPageNumber || n > kLastPageNumber)
        return std::nullopt;
    // Each decimal digit gets a nibble of its own: "256" gives 2 << 8 | 5 << 4 | 6 = 0x256.
    // Printing the value with %x therefore shows the typed number again.
    return (n / 100) << 8 | ((n % 100) / 10) << 4 | (n % 10);
}

HRESULT CTeletextPropertyPage::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* page = new (std::nothrow) CTeletextPropertyPage();
    if (!page)
        return E_OUTOFMEMORY;
    // This temporary reference keeps the object alive during the query; the release below destroys
    // it if the query failed and leaves the caller's reference otherwise.
    page->NonDelegatingAddRef();
    const HRESULT hr = page->NonDelegatingQueryInterface(iid, object);
    page->NonDelegatingRelease();
    return hr;
}

CTeletextPropertyPage::CTeletextPropertyPage() : CBasePropertyPage("Teletext Page", PageTemplate(), kPageTitle) {}

HRESULT CTeletextPropertyPage::OnConnect(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    ComPtr<NXDVBTtx> teletext;
    const HRESULT hr = object->QueryInterface(IID_PPV_ARGS(&teletext));
    if (FAILED(hr))
        return E_NOINTERFACE;
    if (!teletext)
        return E_FAIL;
    m_pTeletext = teletext;
    int page = kDefaultTeletextPage;
    // If the filter cannot tell its page, the number held so far stays.
    if (SUCCEEDED(m_pTeletext->GetPage(&page)))
        m_nCurrentPage = page;
    m_bActive = false;
    return S_OK;
}

HRESULT CTeletextPropertyPage::OnDisconnect()
{
    m_pTeletext = nullptr;
    return S_OK;
}

HRESULT CTeletextPropertyPage::OnActivate()
{
    // The text is set before m_bActive, because filling an edit control sends a WM_COMMAND that
    // would otherwise mark the untouched page as changed.
    platform::ui::SetWindowText(platform::ui::GetDlgItem(m_hwnd, IDC_TELETEXT_PAGE_NUMBER),
                                platform::text::Format("%x", static_cast<unsigned>(m_nCurrentPage)).c_str());
    m_bActive = true;
    return S_OK;
}

HRESULT CTeletextPropertyPage::OnDeactivate()
{
    m_bActive = false;
    return S_OK;
}

HRESULT CTeletextPropertyPage::OnApplyChanges()
{
    if (!m_pTeletext)
        return E_POINTER;
    char text[32] = {};
    platform::ui::GetWindowText(platform::ui::GetDlgItem(m_hwnd, IDC_TELETEXT_PAGE_NUMBER), text, sizeof text);
    const auto page = TeletextPageFromText(text);
    // A refused text leaves both the filter's page and m_nCurrentPage as they were.
    if (!page) {
        platform::ui::MessageBox(nullptr, kRangeText, nullptr, MB_OK);
        return E_FAIL;
    }
    m_pTeletext->SetPage(*page);
    m_nCurrentPage = *page;
    return S_OK;
}

INT_PTR CTeletextPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COMMAND)
        return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    if (m_bActive)
        SetDirty();
    // A click notification has code 0 in the high word, so wParam equals the bare control id;
    // other notifications of these buttons do not match.
    if (wParam == IDC_TELETEXT_SET)
        OnApplyChanges();
    else if (wParam == IDC_TELETEXT_SAVE)
        SaveToFile();
    return TRUE;
}

void CTeletextPropertyPage::SaveToFile()
{
    CFileDialog dialog(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT, kSaveFilter, CWnd::FromHandle(m_hwnd));
    // Without a connected filter the chosen name is dropped and no message appears.
    if (dialog.DoModal() != IDOK || !m_pTeletext)
        return;
    if (FAILED(m_pTeletext->SaveToFile(dialog.GetPathName().c_str())))
        platform::ui::MessageBox(nullptr, kSaveErrorText, nullptr, MB_OK);
}
