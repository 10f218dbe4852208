// Property pages of filters: the interfaces a filter names its pages with and a page speaks
// to its frame with, and the base class a filter library writes its pages on.
//
// A frame (a graph tool) asks the filter for ISpecifyPropertyPages::GetPages, creates each
// page by class id, gives it its site (SetPageSite) and the filter (SetObjects), and then
// Activate / Show / Move / Apply / Deactivate it. The page tells the frame that it has
// unapplied changes through IPropertyPageSite::OnStatusChange(PROPPAGESTATUS_DIRTY).
//
// CBasePropertyPage does that protocol; a page derives from it and fills in the hooks:
//   OnConnect(filter)   SetObjects with one object: query the filter's interfaces
//   OnDisconnect()      SetObjects with none: release them
//   OnActivate()        the page's window exists: fill the controls
//   OnDeactivate()      before the window goes
//   OnApplyChanges()    Apply while the page is dirty
//   OnReceiveMessage()  every message of the page's window; the base version gives the
//                       message to the dialog's own handling
// UI thread only.
#pragma once

#include "platform/dshow/Unknown.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <string>

// Page status flags of IPropertyPageSite::OnStatusChange.
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x01;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x02;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x04;

// A counted array of GUIDs in task memory (the receiver frees pElems with CoTaskMemFree).
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

// What a page tells its frame about itself; the strings are task memory the frame frees.
struct PROPPAGEINFO {
    ULONG cb = sizeof(PROPPAGEINFO);
    LPOLESTR pszTitle = nullptr;
    SIZE size;
    LPOLESTR pszDocString = nullptr;
    LPOLESTR pszHelpFile = nullptr;
    DWORD dwHelpContext = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    COM_INTERFACE(ISpecifyPropertyPages, IUnknown, "B196B28B-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

struct IPropertyPageSite : IUnknown {
    COM_INTERFACE(IPropertyPageSite, IUnknown, "B196B28C-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
};

struct IPropertyPage : IUnknown {
    COM_INTERFACE(IPropertyPage, IUnknown, "B196B28D-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Creates the page's window as a child of `parent`, placed at `rect`.
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    // S_OK while changes wait for Apply, S_FALSE otherwise.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR helpDirectory) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
};

inline constexpr const IID& IID_ISpecifyPropertyPages = ISpecifyPropertyPages::kIid;
inline constexpr const IID& IID_IPropertyPage = IPropertyPage::kIid;
inline constexpr const IID& IID_IPropertyPageSite = IPropertyPageSite::kIid;

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    // `dialogTemplate` must outlive the page; `title` is the page's tab text.
    CBasePropertyPage(const char* objectName, const DialogTemplate& dialogTemplate, std::string title);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR helpDirectory) override;
    HRESULT TranslateAccelerator(MSG* message) override;

    // ---- Hooks ----
    virtual HRESULT OnConnect(IUnknown* object) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The page's window while it is active (null otherwise).
    HWND Window() const { return m_hwnd; }

protected:
    // Marks the page changed and tells the site.
    void SetDirty();

    HWND m_hwnd = nullptr;                    // the page's window while active
    ComPtr<IPropertyPageSite> m_pPageSite;
    bool m_bDirty = false;
    bool m_bObjectSet = false;

private:
    class PageWindow;
    const DialogTemplate& template_;
    std::string title_;
    std::unique_ptr<PageWindow> window_;
};
