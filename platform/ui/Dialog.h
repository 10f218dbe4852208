// Dialogs: templates declared in C++, modal and modeless dialogs, and dialog data exchange.
//
// A dialog template is a table of controls, in the order of the tab sequence:
//
//   static const DialogTemplate kAboutBox = {
//       "About...", 240, 90, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {
//           dlg::LText("Pravix Version", 1234, 10, 10, 220, 16),
//           dlg::LText("", 1271, 10, 30, 220, 16),
//           dlg::DefPushButton("OK", IDOK, 160, 58, 70, 24),
//       }};
//   bool registered = RegisterDialogTemplate(100, kAboutBox);   // CDialog(100, parent) finds it
//
// All sizes and positions are pixels of the dialog's client area (not dialog units), so a
// template places its controls exactly as the program's code later measures them. Controls
// are created with WS_CHILD and, unless the helper says otherwise, WS_VISIBLE, before
// OnInitDialog runs; a control gets its class object when the dialog binds it (DDX_Control,
// SubclassDlgItem) or when GetDlgItem hands out one of its kind.
//
// Modal loop: DoModal runs a nested event loop on the UI thread in which the timers and posted
// messages of every window keep running. The dialog is created hidden; if OnInitDialog leaves
// it hidden, the loop shows it when it first becomes idle. Enter presses the default button
// (IDOK unless a BS_DEFPUSHBUTTON says otherwise) and Esc sends IDCANCEL, unless the control
// with the focus takes those keys itself; WM_CLOSE ends it like Cancel.
#pragma once

#include "platform/ui/Window.h"

#include <string>
#include <vector>

class CDataExchange;

// One control of a template.
struct DialogControl {
    // "Button", "Edit", "Static", "ComboBox", "SysListView32", "msctls_progress32",
    // "msctls_trackbar32", "msctls_updown32", or null for a plain child window.
    const char* className = nullptr;
    int id = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;  // WS_CHILD is added
    const char* text = "";
    DWORD exStyle = 0;
};

struct DialogTemplate {
    std::string title;
    int width = 0;   // client width in pixels
    int height = 0;  // client height in pixels
    DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = 0;
    std::vector<DialogControl> controls;
    // Dialog font; empty keeps the default GUI font.
    std::string fontFace;
    int fontPointSize = 0;
};

// Process-wide templates by id, for CDialog(id, parent). The first registration of an id wins
// (a later one is refused and logged). Libraries with ids of their own may instead pass their
// template to the constructor directly.
bool RegisterDialogTemplate(UINT id, const DialogTemplate& dialogTemplate);
const DialogTemplate* FindDialogTemplate(UINT id);

// Template statements, resource-script style (all take pixels).
namespace dlg {
constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;
inline DialogControl Control(const char* text, int id, const char* className, DWORD style, int x, int y, int cx, int cy,
                             DWORD exStyle = 0)
{
    return DialogControl{className, id, x, y, cx, cy, style | WS_CHILD, text, exStyle};
}
inline DialogControl PushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = WS_TABSTOP)
{
    return Control(text, id, "Button", kChildVisible | BS_PUSHBUTTON | style, x, y, cx, cy);
}
inline DialogControl DefPushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = WS_TABSTOP)
{
    return Control(text, id, "Button", kChildVisible | BS_DEFPUSHBUTTON | style, x, y, cx, cy);
}
inline DialogControl CheckBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = BS_AUTOCHECKBOX | WS_TABSTOP)
{
    return Control(text, id, "Button", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl RadioButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = BS_AUTORADIOBUTTON)
{
    return Control(text, id, "Button", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl GroupBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "Button", kChildVisible | BS_GROUPBOX | style, x, y, cx, cy);
}
inline DialogControl LText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "Static", kChildVisible | SS_LEFT | style, x, y, cx, cy);
}
inline DialogControl CText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "Static", kChildVisible | SS_CENTER | style, x, y, cx, cy);
}
inline DialogControl RText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "Static", kChildVisible | SS_RIGHT | style, x, y, cx, cy);
}
inline DialogControl EditText(int id, int x, int y, int cx, int cy, DWORD style = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP)
{
    return Control("", id, "Edit", kChildVisible | style, x, y, cx, cy);
}
// `cy` includes the drop-down list.
inline DialogControl ComboBox(int id, int x, int y, int cx, int cy, DWORD style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP)
{
    return Control("", id, "ComboBox", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl ListView(int id, int x, int y, int cx, int cy, DWORD style = LVS_REPORT | WS_BORDER | WS_TABSTOP)
{
    return Control("", id, "SysListView32", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl Progress(int id, int x, int y, int cx, int cy, DWORD style = WS_BORDER)
{
    return Control("", id, "msctls_progress32", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl Slider(int id, int x, int y, int cx, int cy, DWORD style = TBS_HORZ | WS_TABSTOP)
{
    return Control("", id, "msctls_trackbar32", kChildVisible | style, x, y, cx, cy);
}
inline DialogControl Spin(int id, int x, int y, int cx, int cy, DWORD style = UDS_ARROWKEYS)
{
    return Control("", id, "msctls_updown32", kChildVisible | style, x, y, cx, cy);
}
// A plain child window the program paints itself (a video preview, for example).
inline DialogControl Custom(int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control("", id, nullptr, kChildVisible | style, x, y, cx, cy);
}
}  // namespace dlg

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Returns the value given to EndDialog, or -1 when the dialog could not be created.
    virtual INT_PTR DoModal();
    // A modeless dialog; it shows itself when its template has WS_VISIBLE.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    // Ends a modal dialog (its loop returns once the current handler is done); hides a modeless one.
    void EndDialog(int result);
    // Moves data between the controls and the members through DoDataExchange. FALSE when a
    // value did not validate (the control gets the focus, the user was told).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl();
    void PrevDlgCtrl();
    void SetDefID(UINT id);
    UINT GetDefID() const;
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0;

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Builds the window and its controls from the template (WM_CREATE included); for
    // property pages a child window of `parent`.
    HWND CreateFromTemplate(const DialogTemplate& dialogTemplate, CWnd* parent, bool child);
    const DialogTemplate* Template() const;
    // Runs the nested loop until EndDialog; shows the window on the first idle.
    INT_PTR RunModalLoop();
    bool IsModal() const { return modal_; }

private:
    UINT templateId_ = 0;
    const DialogTemplate* template_ = nullptr;
    CWnd* parent_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = -1;
};

// ---- Dialog data exchange ------------------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_idLastControl = nullptr;
    bool m_bEditLastControl = false;
    // The control `id`, remembered as the one to focus when validation fails.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange as failed (UpdateData returns FALSE).
    [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
// `id` is the first radio button of its group; `value` the index of the checked one, -1 for none.
void DDX_Radio(CDataExchange* pDX, int id, int& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_CBString(CDataExchange* pDX, int id, std::string& value);
void DDX_CBStringExact(CDataExchange* pDX, int id, std::string& value);
void DDX_Slider(CDataExchange* pDX, int id, int& value);
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum);
