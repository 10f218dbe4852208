/*
 * Runs a property page's dialog as a child window whose messages go to the page before the dialog.
 * Activate builds the window, places it and then calls OnActivate; Deactivate undoes this in
 * reverse, calling OnDeactivate while the controls still exist. The connected object and the dirty
 * flag live apart from the window, so SetObjects and Apply need no active window. Apply does need
 * both a connected object and a site.
 */
#include "platform/dshow/PropertyPage.h"

#include <cstring>

// The page's window: a child dialog built from the page's template whose messages go to
// the page first.
class CBasePropertyPage::PageWindow final : public CDialog {
public:
    explicit PageWindow(CBasePropertyPage& page) : page_(page) {}

    bool Make(const DialogTemplate& dialogTemplate, HWND parent)
    {
        if (!CreateFromTemplate(dialogTemplate, CWnd::FromHandle(parent), true))
            return false;
        // The message travels through WindowProc to the page's OnReceiveMessage, so it is handled
        // before Move and OnActivate run. The handle is read again afterwards because a handler
        // may have destroyed the window.
        SendMessage(WM_INITDIALOG, 0, 0);
        return m_hWnd != nullptr;
    }
    // The dialog's own handling of a message.
    LRESULT DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) { return CDialog::WindowProc(message, wParam, lParam); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return page_.OnReceiveMessage(m_hWnd, message, wParam, lParam);
    }
    // Enter and Esc belong to the frame, not to the page.
    void OnOK() override {}
    void OnCancel() override {}

private:
    CBasePropertyPage& page_;
};

CBasePropertyPage::CBasePropertyPage(const char*, const DialogTemplate& dialogTemplate, std::string title)
    : template_(dialogTemplate), title_(std::move(title))
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // A derived page is already destroyed here, so messages sent during destruction reach the base
    // OnReceiveMessage and not an override. OnDeactivate is not called on this path.
    if (window_ && window_->m_hWnd)
        window_->DestroyWindow();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPropertyPage || iid == IUnknown::kIid)
        return GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    // Null always clears the site, but one site cannot replace another directly: the frame has to
    // pass null in between.
    if (site && m_pPageSite)
        return E_UNEXPECTED;
    m_pPageSite = site;
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    if (!rect)
        return E_POINTER;
    if (window_ && window_->m_hWnd)
        return E_UNEXPECTED;
    window_ = std::make_unique<PageWindow>(*this);
    // window_ is set before the window is created because OnReceiveMessage forwards through it;
    // messages sent during creation would otherwise be answered with 0.
    if (!window_->Make(template_, parent)) {
        window_.reset();
        return E_OUTOFMEMORY;
    }
    m_hwnd = window_->m_hWnd;
    Move(rect);
    const HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        // Deactivate calls OnDeactivate even though OnActivate failed, so that hook must cope with
        // a half-filled page.
        Deactivate();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Deactivate()
{
    if (!window_ || !window_->m_hWnd)
        return E_UNEXPECTED;
    OnDeactivate();
    window_->DestroyWindow();
    window_.reset();
    m_hwnd = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    *info = PROPPAGEINFO{};
    info->pszTitle = CoTaskMemStrDupUtf8(title_);
    if (!info->pszTitle)
        return E_OUTOFMEMORY;
    info->size = SIZE{template_.width, template_.height};
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 0) {
        m_bObjectSet = false;
        return OnDisconnect();
    }
    if (count != 1 || !objects)
        return E_INVALIDARG;
    if (m_bObjectSet)
        OnDisconnect();
    const HRESULT hr = OnConnect(objects[0]);
    // After a failed OnConnect the page counts as unconnected, and the next SetObjects with an
    // object skips OnDisconnect. OnConnect must therefore release whatever it took before it
    // fails.
    m_bObjectSet = SUCCEEDED(hr);
    return hr;
}

HRESULT CBasePropertyPage::Show(UINT command)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE)
        return E_INVALIDARG;
    platform::ui::ShowWindow(m_hwnd, static_cast<int>(command));
    return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect)
{
    if (!rect)
        return E_POINTER;
    if (!m_hwnd)
        return E_UNEXPECTED;
    platform::ui::MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    const HRESULT hr = OnApplyChanges();
    // A failed apply leaves the page dirty, so the changes still count as waiting and Apply can be
    // tried again.
    if (SUCCEEDED(hr))
        m_bDirty = false;
    return hr;
}

HRESULT CBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::TranslateAccelerator(MSG*)
{
    return S_FALSE;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    return window_ ? window_->DialogProcedure(message, wParam, lParam) : 0;
}

void CBasePropertyPage::SetDirty()
{
    // The flag is set first so that a site which calls IsPageDirty from inside OnStatusChange
    // already gets S_OK.
    m_bDirty = true;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
