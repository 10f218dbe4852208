// Property sheets and pages.
//
// A sheet is a modal window with a tab per page, the page area and the OK, Cancel and Apply
// buttons (IDOK, IDCANCEL, ID_APPLY_NOW). Pages are child dialogs built from their templates
// the first time they are shown (OnInitDialog then), and stay until the sheet closes.
//
// Each page keeps its own modified flag (SetModified); Apply is enabled while any page is
// modified. OK and Apply first let the active page validate (OnKillActive), then call OnApply
// of every modified page in page order and clear its flag; a page whose OnApply returns FALSE
// stops the round and becomes the active page. OK then calls OnOK of the pages that were not
// applied and closes with IDOK. Cancel (button, Esc, WM_CLOSE) asks OnQueryCancel of each
// created page, then calls their OnCancel and closes with IDCANCEL.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <string>
#include <vector>

class CPropertySheet;

constexpr DWORD PSP_USETITLE = 0x00000008;
constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr int PSBTN_OK = 3;
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_CANCEL = 5;

struct PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = 0;
    const char* pszTitle = nullptr;  // used with PSP_USETITLE instead of the template's title
};

struct PROPSHEETHEADER {
    DWORD dwSize = sizeof(PROPSHEETHEADER);
    DWORD dwFlags = 0;
    const char* pszCaption = nullptr;
    UINT nStartPage = 0;
};

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId);
    explicit CPropertyPage(const DialogTemplate& dialogTemplate);

    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return modified_; }
    // The tab text: m_psp.pszTitle with PSP_USETITLE, else the template's title.
    std::string Title() const;
    BOOL PreTranslateMessage(MSG* msg) override;

    PROPSHEETPAGE m_psp;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    // Applies the page's changes; the base version calls OnOK. FALSE keeps the sheet open.
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    void OnOK() override;
    void OnCancel() override;

private:
    friend class CPropertySheet;
    CPropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    bool created_ = false;
    bool firstSetActive_ = true;
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(const char* caption = "", CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const;
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    int GetPageIndex(const CPropertyPage* page) const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(const char* title, UINT style = 0);

    // IDOK or IDCANCEL; -1 when the sheet could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // PSBTN_OK, PSBTN_CANCEL or PSBTN_APPLYNOW, as if the user pressed it.
    BOOL PressButton(int button);
    BOOL PreTranslateMessage(MSG* msg) override;

    PROPSHEETHEADER m_psh;

protected:
    virtual BOOL OnInitDialog();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CPropertyPage;
    bool Apply(std::vector<bool>* applied = nullptr);
    void Ok();
    void Cancel();
    void PageModified();
    bool EnsurePageCreated(int index);
    void Layout();

    std::string title_;
    CWnd* parent_ = nullptr;
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
    class QTabBar* tabs_ = nullptr;
    CButton* ok_ = nullptr;
    CButton* cancel_ = nullptr;
    CButton* apply_ = nullptr;
    std::vector<std::unique_ptr<CButton>> buttons_;
    int pageWidth_ = 0;
    int pageHeight_ = 0;
};
