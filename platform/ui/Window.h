// Windows and messages.
//
// A window is a C++ object (CWnd or a class derived from it) over a Qt widget. Its handle
// (HWND) is an id in a process-wide registry, so a handle of a window that no longer exists
// is harmless: messages to it are dropped and calls on it fail.
//
// Threads. Windows belong to the UI thread (the thread of the QApplication). Their methods
// are called on that thread. From any thread: platform::ui::PostMessage queues a message,
// platform::ui::SendMessage calls the window procedure (directly on the UI thread; from
// another thread it blocks until the UI thread handles it in its message loop), IsWindow,
// GetClientRect and GetWindowRect (the last two from the geometry the UI thread last saw).
// While the UI thread sleeps or waits (platform::Sleep, WaitForSingleObject...) it handles
// no sent or posted messages and no timers; they are handled when it is back in its loop.
// The only thing served during such a wait is a message box raised by another thread.
//
// Message handling. WindowProc -> OnWndMsg -> DefWindowProc, as in the class library:
//   - a handler registered with MapMessage(msg, ...) handles that message (ON_MESSAGE);
//   - the standard messages go to the virtual On... handlers below; their base versions
//     call Default(), which runs DefWindowProc with the current message;
//   - WM_COMMAND goes to OnCommand: MapCommand / MapCommandRange / MapControl (ON_COMMAND,
//     ON_BN_CLICKED, ON_CBN_SELCHANGE, ON_EN_CHANGE, ...), after the control itself had its
//     chance through MapControlReflect;
//   - WM_NOTIFY goes to OnNotify: MapNotifyReflect on the sending control, then MapNotify;
//   - everything else reaches DefWindowProc, which a window may override (and call the base).
// Messages taken from the queue (posted messages, timers, keyboard and mouse input) first
// pass PreTranslateMessage of the target window and of each parent up to its top-level
// window; a TRUE result consumes the message. Sent messages do not.
//
// Coordinates: client coordinates are relative to the top-left of the client area; child
// windows are placed in their parent's client coordinates; top-level windows in screen
// coordinates, where their window rectangle includes the frame and the menu bar.
#pragma once

#include "platform/ui/Gdi.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Messages.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class CMenu;
class CWnd;

namespace platform::ui::detail {
struct WindowRecord;
struct Dispatch;
}  // namespace platform::ui::detail

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object of a window: its permanent object (the one that created or subclassed it),
    // else an object of the matching control class that lives as long as the window.
    // Null when no such window exists.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Z-order places for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // ---- Creation -----------------------------------------------------------------------
    // `className` picks the kind of window: nullptr or any unknown name makes a plain window
    // that paints itself; "Button", "Edit", "Static", "ComboBox", "SysListView32",
    // "msctls_progress32", "msctls_trackbar32", "msctls_updown32", "tooltips_class32" make
    // the controls. Child windows (WS_CHILD) need a parent; others are top-level windows
    // owned by `parent` when given. Sends WM_CREATE (OnCreate) before it returns.
    virtual BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, void* createParam = nullptr);
    virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* createParam = nullptr);
    // WM_DESTROY to the window and then to its children, WM_NCDESTROY, then PostNcDestroy.
    virtual BOOL DestroyWindow();
    // Makes this object the permanent object of an existing window (DDX_Control does this).
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL Attach(HWND hwnd) { return SubclassWindow(hwnd); }
    HWND Detach() { return UnsubclassWindow(); }

    // ---- Messages -----------------------------------------------------------------------
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // DefWindowProc with the message being handled.
    LRESULT Default();
    // The message being handled on this thread (null outside a handler).
    static const MSG* GetCurrentMessage();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

    // ---- Timers -------------------------------------------------------------------------
    // Arms (or re-arms, replacing) timer `id`; WM_TIMER / OnTimer(id) follow every `elapseMs`
    // (0 allowed: as soon as the loop is idle) on the UI thread. Returns `id`, or 0 on failure.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unusedTimerProc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // ---- Geometry -----------------------------------------------------------------------
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    void MapWindowPoints(CWnd* to, RECT* rect) const;
    void MapWindowPoints(CWnd* to, POINT* points, UINT count) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    // `insertAfter`: &wndTop, &wndBottom, &wndTopMost, &wndNoTopMost or a sibling to go below.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    void BringWindowToTop();
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // ---- State --------------------------------------------------------------------------
    // Returns whether the window was visible before.
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL SetForegroundWindow();
    static CWnd* GetForegroundWindow();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Changes the style bits; frame styles of top-level windows (caption, system menu,
    // minimise and maximise boxes, thick frame) and visibility take effect at once.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    void SetWindowText(const char* text);
    void SetWindowText(const std::string& text) { SetWindowText(text.c_str()); }
    std::string GetWindowText() const;
    int GetWindowText(char* buffer, int size) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const char* text);
    std::string GetDlgItemText(int id) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;
    CWnd* GetParent() const;
    // Re-parents: null makes the window a top-level window (same coordinates, now on the
    // screen), a window makes it a child of that window. Returns the old parent.
    CWnd* SetParent(CWnd* newParent);
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    // The window's most recent enabled popup (a modal dialog, sheet or message box it owns),
    // or the window itself.
    CWnd* GetLastActivePopup() const;
    BOOL IsChild(const CWnd* window) const;
    CWnd* GetWindow(UINT command) const;
    void SetRedraw(BOOL redraw = TRUE);

    // ---- Painting -----------------------------------------------------------------------
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    // Paints now what is invalid.
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // A DC on the client area; give it back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    // Clips a top-level window to `region` (window coordinates); the window keeps a copy.
    // Null removes the shape.
    int SetWindowRgn(HRGN region, BOOL redraw);

    // ---- Menus --------------------------------------------------------------------------
    // The menu bar of a top-level window; the window keeps using `menu` until changed.
    BOOL SetMenu(CMenu* menu);
    CMenu* GetMenu() const;
    // The icon of a top-level window (its title bar, task bar and window list). One picture
    // serves both sizes here; returns the icon set before, or null.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    // Shows the menu bar's current items (greying, texts) after changes.
    void DrawMenuBar();
    // The system menu; its commands arrive as WM_SYSCOMMAND.
    CMenu* GetSystemMenu(BOOL revert);

    // ---- Mouse --------------------------------------------------------------------------
    CWnd* SetCapture();
    static CWnd* GetCapture();
    BOOL EnableToolTips(BOOL enable = TRUE);

    // A message box owned by this window; a null caption uses the application name.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    // The Qt widget of the client area (for tests and the video layer); null without a window.
    QWidget* GetWidget() const;

protected:
    // ---- Standard handlers (the base versions call Default()) -----------------------------
    virtual int OnCreate(CREATESTRUCT* create);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    // Called after the window is gone; modeless windows may delete themselves here.
    virtual void PostNcDestroy();
    virtual void OnClose();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnActivate(UINT state, CWnd* other, BOOL minimized);
    virtual BOOL OnNcActivate(BOOL active);
    virtual LRESULT OnNcHitTest(CPoint screenPoint);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    virtual void OnSetFocus(CWnd* oldWindow);
    virtual void OnKillFocus(CWnd* newWindow);
    virtual void OnEnable(BOOL enable);
    virtual void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    virtual void OnRButtonDblClk(UINT flags, CPoint point);
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    virtual void OnContextMenu(CWnd* window, CPoint point);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    // `bar` is the control that scrolled (a slider or spin control), or null for the window's own.
    virtual void OnHScroll(UINT code, UINT position, CWnd* bar);
    virtual void OnVScroll(UINT code, UINT position, CWnd* bar);
    // Colours of a child control (or of the dialog itself with CTLCOLOR_DLG): set the text and
    // background colours on `dc` and return the background brush (null: the default).
    virtual HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor);
    virtual BOOL OnQueryEndSession();
    virtual void OnEndSession(BOOL ending);
    virtual BOOL OnDeviceChange(UINT event, DWORD_PTR data);

    // Dispatches one message to the maps and handlers above; FALSE when nothing handled it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Offered a WM_COMMAND or WM_NOTIFY this control sent to its parent, before the parent.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // ---- Message maps -------------------------------------------------------------------
    // Register in the constructor; a later registration for the same key replaces an
    // earlier one, so a derived class overrides its base.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using CommandHandler = std::function<void()>;
    using CommandRangeHandler = std::function<void(UINT id)>;
    using NotifyHandler = std::function<void(NMHDR* header, LRESULT* result)>;
    // Returns true when the parent should not see the notification (ON_NOTIFY_REFLECT_EX).
    using NotifyReflectHandler = std::function<bool(NMHDR* header, LRESULT* result)>;

    void MapMessage(UINT message, MessageHandler handler);
    void MapCommand(UINT id, CommandHandler handler);
    void MapCommandRange(UINT firstId, UINT lastId, CommandRangeHandler handler);
    void MapControl(UINT notifyCode, UINT id, CommandHandler handler);
    void MapNotify(UINT notifyCode, UINT id, NotifyHandler handler);
    void MapControlReflect(UINT notifyCode, CommandHandler handler);
    void MapNotifyReflect(UINT notifyCode, NotifyReflectHandler handler);
    void MapNotifyReflect(UINT notifyCode, NotifyHandler handler);

    template <class T>
    void MapMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM))
    {
        T* self = static_cast<T*>(this);
        MapMessage(message, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); });
    }
    template <class T>
    void MapCommand(UINT id, void (T::*fn)())
    {
        T* self = static_cast<T*>(this);
        MapCommand(id, [self, fn] { (self->*fn)(); });
    }
    template <class T>
    void MapControl(UINT notifyCode, UINT id, void (T::*fn)())
    {
        T* self = static_cast<T*>(this);
        MapControl(notifyCode, id, [self, fn] { (self->*fn)(); });
    }
    template <class T>
    void MapNotify(UINT notifyCode, UINT id, void (T::*fn)(NMHDR*, LRESULT*))
    {
        T* self = static_cast<T*>(this);
        MapNotify(notifyCode, id, [self, fn](NMHDR* h, LRESULT* r) { (self->*fn)(h, r); });
    }

    // The window kind's own procedure: what DefWindowProc does for controls and dialogs.
    LRESULT KindDefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend struct platform::ui::detail::Dispatch;

    BOOL DispatchCommandMaps(UINT code, UINT id, bool fromControl);
    BOOL ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    std::map<UINT, MessageHandler> messageMap_;
    std::map<std::pair<UINT, UINT>, CommandHandler> controlMap_;  // (code, id)
    std::vector<std::pair<std::pair<UINT, UINT>, CommandRangeHandler>> commandRanges_;
    std::map<std::pair<UINT, UINT>, NotifyHandler> notifyMap_;  // (code, id)
    std::map<UINT, CommandHandler> controlReflectMap_;
    std::map<UINT, NotifyReflectHandler> notifyReflectMap_;
    std::vector<std::unique_ptr<CDC>> clientDCs_;
};

// ---- Free functions (namespace platform::ui) ---------------------------------------------------

namespace platform::ui {

// An icon resource of the program: share/pravix/icons/<resourceId>.png from the installed data.
// Null when the program has no such icon. The handle stays valid for the life of the process.
HICON LoadIcon(UINT resourceId);

// Any thread. Queues the message for the window's thread; FALSE when the window does not exist.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread. On the window's thread a direct call; from another thread the caller waits until
// the window's thread handles it in its loop. 0 when the window does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread.
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);

// UI thread.
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetDlgItem(HWND dialog, int id);
LONG_PTR GetWindowLong(HWND hwnd, int index);
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);
int GetWindowText(HWND hwnd, char* buffer, int size);
BOOL SetWindowText(HWND hwnd, const char* text);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetActiveWindow();
BOOL BringWindowToTop(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);

// A top-level window by title (and class name, when given): this process's first, then the
// windows other processes of this user publish (see RemoteWindows.h). Null when absent.
HWND FindWindow(const char* className, const char* title);

// Input state. Key state is that of the input being handled (or the last seen): the high
// bit (0x8000) when the key is down.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// The cursor display counter: shown while it is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
int GetSystemMetrics(int index);
DWORD GetMessagePos();
DWORD GetMessageTime();

// Installs the UI-thread parts (called automatically when the QApplication starts; harmless
// to call again): the wait service that shows other threads' message boxes while the UI
// thread waits, and the window registry's ties to Qt.
void InitializeUiThread();
// True on the thread that owns the windows.
bool IsUiThread();

}  // namespace platform::ui
