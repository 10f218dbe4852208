// Property sheets and pages.
#include "platform/ui/PropertySheet.h"

#include "platform/core/Debug.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowSystem_p.h"

#include <QSignalBlocker>
#include <QTabBar>

using namespace platform::ui::detail;

namespace {

// DoModal sizes the sheet from these and Layout places the tabs and buttons with them, so the sums
// in the two must stay in step.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

}  // namespace

// ---- CPropertyPage -----------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId, nullptr) {}

CPropertyPage::CPropertyPage(const DialogTemplate& dialogTemplate) : CDialog(dialogTemplate, nullptr) {}

// The flag is kept even without a sheet; with one, the sheet recomputes the state of its Apply
// button from all its pages.
void CPropertyPage::SetModified(BOOL changed)
{
    modified_ = changed != FALSE;
    if (sheet_)
        sheet_->PageModified();
}

std::string CPropertyPage::Title() const
{
    if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle)
        return m_psp.pszTitle;
    const DialogTemplate* t = Template();
    return t ? t->title : std::string();
}

BOOL CPropertyPage::PreTranslateMessage(MSG*)
{
    return FALSE;  // the sheet takes Enter and Esc
}

BOOL CPropertyPage::OnSetActive()
{
    // The first activation follows directly on the WM_INITDIALOG sent by EnsurePageCreated, so
    // only later returns to the page reload the controls from the members.
    if (firstSetActive_)
        firstSetActive_ = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive()
{
    // A FALSE result keeps the user on this page: SetActivePage refuses the switch and Apply stops
    // before any page is applied.
    return UpdateData(TRUE);
}

// By default applying runs OnOK, so a page that overrides only OnOK is reached by both Apply and
// OK. CPropertySheet::Ok relies on this when it skips pages already applied.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset()
{
    OnCancel();
}

// Returning FALSE from an override vetoes the cancel for the whole sheet, before any page is
// reset.
BOOL CPropertyPage::OnQueryCancel()
{
    return TRUE;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

// ---- CPropertySheet ----------------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage) : title_(caption ? caption : ""), parent_(parent)
{
    m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet()
{
    if (m_hWnd)
        DestroyWindow();
}

// The sheet stores the bare pointer and never deletes the page, so the page must stay alive while
// it is in the list.
void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    pages_.push_back(page);
    page->sheet_ = this;
    if (tabs_) {
        // Adding the first tab to an empty QTabBar emits currentChanged, which would activate the
        // page from inside this call.
        const QSignalBlocker quiet(tabs_);
        tabs_->addTab(QString::fromStdString(page->Title()));
    }
}

void CPropertySheet::RemovePage(CPropertyPage* page)
{
    RemovePage(GetPageIndex(page));
}

void CPropertySheet::RemovePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPage* page = pages_[size_t(index)];
    if (page->m_hWnd)
        page->DestroyWindow();
    page->sheet_ = nullptr;
    pages_.erase(pages_.begin() + index);
    if (tabs_) {
        // Removing the current tab makes QTabBar choose another and emit currentChanged while
        // active_ still holds the old numbering.
        const QSignalBlocker quiet(tabs_);
        tabs_->removeTab(index);
    }
    // Clearing active_ first stops SetActivePage from calling OnKillActive on whichever page slid
    // into the slot, or returning early because the index matches. Removing active page 2 of 0..2
    // selects min(2, 1) = 1; removing page 0 instead just lowers active_ from 2 to 1.
    if (active_ == index) {
        active_ = -1;
        if (!pages_.empty())
            SetActivePage(std::min(index, GetPageCount() - 1));
    } else if (active_ > index) {
        --active_;
    }
}

int CPropertySheet::GetPageCount() const
{
    return int(pages_.size());
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages_[size_t(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    // Until a page has been activated, the requested start page stands in; GetPage turns an
    // out-of-range one into null.
    return GetPage(active_ >= 0 ? active_ : int(m_psh.nStartPage));
}

int CPropertySheet::GetActiveIndex() const
{
    return active_ >= 0 ? active_ : int(m_psh.nStartPage);
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const
{
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : int(it - pages_.begin());
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page)
{
    return SetActivePage(GetPageIndex(page));
}

// Without a window this only records the start page for DoModal. With one, the current page must
// agree to leave before the new page is created and shown.
BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = UINT(index);
        return TRUE;
    }
    if (index == active_)
        return TRUE;
    if (active_ >= 0) {
        CPropertyPage* current = pages_[size_t(active_)];
        if (current->m_hWnd && !current->OnKillActive()) {
            // The user's click has already moved the tab bar, so it is set back to the page that
            // refused, with signals blocked to avoid another switch.
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(active_);
            return FALSE;
        }
        if (current->m_hWnd)
            current->ShowWindow(SW_HIDE);
    }
    if (!EnsurePageCreated(index))
        return FALSE;
    // Set before OnSetActive, so a handler that asks the sheet for its active page gets the new
    // one.
    active_ = index;
    CPropertyPage* page = pages_[size_t(index)];
    page->OnSetActive();
    if (page->m_hWnd)
        page->ShowWindow(SW_SHOW);
    if (tabs_) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    return TRUE;
}

// Pages get their windows on first activation. A page never visited has no window, which is why
// Apply, Ok and Cancel test m_hWnd. The caller must have checked the index.
bool CPropertySheet::EnsurePageCreated(int index)
{
    CPropertyPage* page = pages_[size_t(index)];
    if (page->m_hWnd)
        return true;
    const DialogTemplate* t = page->Template();
    if (!t) {
        platform::DebugPrintf("CPropertySheet: page %d has no template", index);
        return false;
    }
    const HWND hwnd = page->CreateFromTemplate(*t, this, true);
    if (!hwnd)
        return false;
    page->created_ = true;
    page->firstSetActive_ = true;
    const int top = kMargin + (tabs_ ? tabs_->sizeHint().height() : 0);
    page->SetWindowPos(nullptr, kMargin, top, pageWidth_, pageHeight_, SWP_NOZORDER | SWP_NOACTIVATE);
    Deliver(hwnd, WM_INITDIALOG, 0, 0);
    // The WM_INITDIALOG handler may have destroyed the page, so its record is looked up again here
    // and for the return value.
    if (RecordOf(hwnd))
        for (auto& child : Registry::Get().All())
            if (child->parent == hwnd)
                ApplyControlColors(*child);
    return RecordOf(hwnd) != nullptr;
}

void CPropertySheet::SetTitle(const char* title, UINT)
{
    title_ = title ? title : "";
    if (m_hWnd)
        SetWindowText(title_.c_str());
}

void CPropertySheet::Layout()
{
    const int tabHeight = tabs_->sizeHint().height();
    tabs_->setGeometry(kMargin, kMargin, pageWidth_, tabHeight);
    const int buttonsTop = kMargin + tabHeight + pageHeight_ + kMargin;
    // Buttons are placed from the right edge leftwards. With a page width of 300, Apply is at 232,
    // Cancel at 151 and OK at 70; a hidden Apply uses no space, so Cancel moves to 232.
    int x = kMargin + pageWidth_ - kButtonWidth;
    for (CButton* b : {apply_, cancel_, ok_}) {
        if (!b || !(b->GetStyle() & WS_VISIBLE))
            continue;
        b->MoveWindow(x, buttonsTop, kButtonWidth, kButtonHeight);
        x -= kButtonWidth + kButtonGap;
    }
}

// Returns -1 if the sheet already has a window, has no pages or cannot be created; otherwise
// blocks until the sheet closes and returns the result.
INT_PTR CPropertySheet::DoModal()
{
    if (m_hWnd || pages_.empty())
        return -1;
    pageWidth_ = 0;
    pageHeight_ = 0;
    // Width and height are maximised separately: templates of 200x150 and 180x220 give a page area
    // of 200x220.
    for (CPropertyPage* page : pages_) {
        if (const DialogTemplate* t = page->Template()) {
            pageWidth_ = std::max(pageWidth_, t->width);
            pageHeight_ = std::max(pageHeight_, t->height);
        }
    }
    const int width = pageWidth_ + 2 * kMargin;
    // An empty tab bar has no height; the probe measures one with a tab, as the sheet's will be.
    QTabBar probe;
    probe.addTab(QStringLiteral("Tab"));
    const int tabHeight = probe.sizeHint().height();
    const int height = kMargin + tabHeight + pageHeight_ + kMargin + kButtonHeight + kMargin;
    CreateRequest request;
    request.kind = WindowKind::PropertySheet;
    request.className = "#32770";
    request.text = m_psh.pszCaption ? m_psh.pszCaption : title_;
    request.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    request.rect = RECT{0, 0, width, height};
    request.parent = parent_ ? parent_->m_hWnd : nullptr;
    const HWND hwnd = CreateWindowFor(this, request);
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return -1;
    // The size so far covers only the contents; the frame is added before centring so that the
    // final size is what gets centred.
    const QSize extra = FrameExtra(*record);
    SetWindowPos(nullptr, 0, 0, width + extra.width(), height + extra.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow(parent_);

    // The tab bar is a child of the sheet's widget, and Qt deletes it along with that widget; the
    // cleanup below therefore only clears the pointer.
    tabs_ = new QTabBar(record->widget);
    for (CPropertyPage* page : pages_)
        tabs_->addTab(QString::fromStdString(page->Title()));
    // Connected after the tabs are added, so the signal from the first tab cannot activate a page
    // before the buttons exist.
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this, hwnd](int index) {
        if (RecordOf(hwnd) && index != active_)
            SetActivePage(index);
    });
    tabs_->show();
    buttons_.clear();
    auto makeButton = [&](const char* text, int id, DWORD style) {
        auto button = std::make_unique<CButton>();
        button->Create(text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, RECT{0, 0, kButtonWidth, kButtonHeight}, this, UINT(id));
        CButton* raw = button.get();
        buttons_.push_back(std::move(button));
        return raw;
    };
    ok_ = makeButton("OK", IDOK, BS_DEFPUSHBUTTON);
    cancel_ = makeButton("Cancel", IDCANCEL, BS_PUSHBUTTON);
    apply_ = makeButton("&Apply", ID_APPLY_NOW, BS_PUSHBUTTON | WS_DISABLED);
    if (m_psh.dwFlags & PSH_NOAPPLYNOW)
        apply_->ShowWindow(SW_HIDE);
    Layout();

    modal_ = true;
    // These are reset before the first page is activated, since its handlers may already call
    // EndDialog. IDCANCEL is the result if the loop ends without that call.
    ended_ = false;
    result_ = IDCANCEL;
    active_ = -1;
    // A start page of 5 in a three-page sheet becomes 2.
    const int start = std::clamp(int(m_psh.nStartPage), 0, GetPageCount() - 1);
    SetActivePage(start);
    // Sent once the start page and buttons exist, so OnInitDialog can work with them.
    Deliver(hwnd, WM_INITDIALOG, 0, 0);
    PageModified();
    RunModalLoopFor(hwnd, ended_);
    if (RecordOf(hwnd) && m_hWnd == hwnd)
        DestroyWindow();
    for (CPropertyPage* page : pages_) {
        page->created_ = false;
        page->modified_ = false;
    }
    tabs_ = nullptr;
    ok_ = cancel_ = apply_ = nullptr;
    buttons_.clear();
    active_ = -1;
    modal_ = false;
    return result_;
}

// Only records the result and ends the loop; DoModal destroys the window afterwards.
void CPropertySheet::EndDialog(int result)
{
    result_ = result;
    ended_ = true;
    EndModalLoopFor(m_hWnd);
}

// Stops at the first page that refuses and brings it to the front. Pages applied before it stay
// applied, while it and the later ones keep their modified flags. The optional vector tells the
// caller which pages were applied.
bool CPropertySheet::Apply(std::vector<bool>* applied)
{
    if (applied)
        applied->assign(pages_.size(), false);
    if (active_ >= 0) {
        CPropertyPage* current = pages_[size_t(active_)];
        if (current->m_hWnd && !current->OnKillActive())
            return false;
    }
    for (size_t i = 0; i < pages_.size(); ++i) {
        CPropertyPage* page = pages_[i];
        if (!page->m_hWnd || !page->modified_)
            continue;
        if (!page->OnApply()) {
            SetActivePage(int(i));
            return false;
        }
        page->modified_ = false;
        if (applied)
            (*applied)[i] = true;
    }
    PageModified();
    return true;
}

void CPropertySheet::Ok()
{
    std::vector<bool> applied;
    if (!Apply(&applied))
        return;
    // If page 0 was modified, page 1 only visited and page 2 never opened, page 0 has had OnApply,
    // page 1 gets OnOK here and page 2 gets nothing.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->m_hWnd && !applied[i])
            pages_[i]->OnOK();
    EndDialog(IDOK);
}

void CPropertySheet::Cancel()
{
    // All pages are asked before any is reset, so a veto leaves every page untouched.
    for (CPropertyPage* page : pages_)
        if (page->m_hWnd && !page->OnQueryCancel())
            return;
    for (CPropertyPage* page : pages_)
        if (page->m_hWnd)
            page->OnReset();
    EndDialog(IDCANCEL);
}

void CPropertySheet::PageModified()
{
    // Pages can call SetModified while no Apply button exists, such as before DoModal.
    if (!apply_ || !apply_->m_hWnd)
        return;
    const bool any = std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) { return p->modified_; });
    apply_->EnableWindow(any);
}

BOOL CPropertySheet::PressButton(int button)
{
    switch (button) {
    case PSBTN_OK: Ok(); return TRUE;
    case PSBTN_CANCEL: Cancel(); return TRUE;
    case PSBTN_APPLYNOW:
        if (apply_ && apply_->IsWindowEnabled())
            Apply();
        return TRUE;
    default: return FALSE;
    }
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return FALSE;
    RecordPtr focused = RecordOf(platform::ui::GetFocus());
    // Such controls keep both keys, so Esc does not cancel the sheet while one has the focus.
    if (focused && (focused->wantsAllKeys || (focused->kind == WindowKind::Edit && (focused->style & ES_MULTILINE) && (focused->style & ES_WANTRETURN))))
        return FALSE;
    if (msg->wParam == VK_RETURN) {
        // Only plain and default push buttons pass this test, so Enter on Cancel clicks Cancel,
        // while Enter on a check box falls through to Ok.
        if (focused && focused->kind == WindowKind::Button && (focused->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
            platform::ui::SendMessage(ToHwnd(*focused), BM_CLICK, 0, 0);
            return TRUE;
        }
        Ok();
        return TRUE;
    }
    Cancel();
    return TRUE;
}

BOOL CPropertySheet::OnInitDialog()
{
    return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: Ok(); return TRUE;
    case IDCANCEL: Cancel(); return TRUE;
    case ID_APPLY_NOW: Apply(); return TRUE;
    default: return FALSE;
    }
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}
