// CWnd: creation and destruction, message dispatch and message maps, state and painting calls.
// Geometry and the Qt widgets are in WindowGeometry.cpp and WindowWidgets.cpp.
#include "platform/ui/Window.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIcon>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

using namespace platform::ui::detail;

// Implements the object side of a window system whose state lives in per-window records: most
// calls look up the record for m_hWnd, then read or change it and the Qt widget attached to it.
// Messages pass through WindowProc to OnWndMsg, which tries the handler map and then the virtual
// handlers, whose base versions replay the current message into DefWindowProc. Commands and
// notifications from a control are offered to that control's object before this window's own maps.
// Destruction runs from DestroyWindowImpl through DestroyTree to FinalizeWindow, which unlinks the
// object before its last callback. The free functions at the end offer similar operations by
// handle and share the capture handle with the teardown code.
const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

namespace {

// The static z-order objects carry the special handle values.
struct InitSpecialWindows {
    // Objects in one source file are initialized in order of definition, so this constructor must
    // stay below the four constants; run earlier, its handle values could be overwritten by their
    // own construction.
    InitSpecialWindows()
    {
        const_cast<CWnd&>(CWnd::wndTop).m_hWnd = HWND_TOP;
        const_cast<CWnd&>(CWnd::wndBottom).m_hWnd = HWND_BOTTOM;
        const_cast<CWnd&>(CWnd::wndTopMost).m_hWnd = HWND_TOPMOST;
        const_cast<CWnd&>(CWnd::wndNoTopMost).m_hWnd = HWND_NOTOPMOST;
    }
} g_initSpecialWindows;

// Window that holds the mouse capture, or null. It is a plain handle and keeps no record alive, so
// FinalizeWindow clears it when that window goes.
HWND g_capture = nullptr;

}  // namespace

namespace platform::ui::detail {

namespace {

// Last stage for one window, run after its children are gone. The order matters: the final message
// needs the record and its object link, and the object's last callback needs both to be gone.
void FinalizeWindow(const RecordPtr& record)
{
    const HWND hwnd = ToHwnd(*record);
    // Delivered while the record is still registered and linked, so an OnNcDestroy override can
    // still use the window.
    Deliver(hwnd, WM_NCDESTROY, 0, 0);
    UiQueue::Get().KillTimers(hwnd);
    if (g_capture == hwnd) {
        g_capture = nullptr;
        if (record->widget)
            record->widget->releaseMouse();
    }
    EndModalLoopFor(hwnd);
    VideoWindowGone(*record);
    {
        // The lock covers just the flag and is released before the widget and registry calls
        // below.
        std::scoped_lock lock(Registry::Get().Lock());
        record->visible = false;
    }
    // A frame is deleted in place of the widget. Without a frame the widget goes itself, unless it
    // is borrowed, in which case it is neither hidden nor deleted here. deleteLater puts the
    // deletion off to the event loop, so a widget whose event handler is still on the stack
    // survives until that handler returns.
    if (record->frame) {
        record->frame->hide();
        record->frame->deleteLater();
    } else if (record->widget && !record->borrowedWidget) {
        record->widget->hide();
        record->widget->deleteLater();
    }
    // Saved before the link is cut, because PostNcDestroy is called on the object after the record
    // has left the registry.
    CWnd* object = record->object;
    record->object = nullptr;
    Registry::Get().Remove(record->id);
    UiQueue::Get().AnswerSendsTo(hwnd);
    if (object) {
        // The handle is cleared first so that an override of PostNcDestroy may delete the object:
        // the destructor then sees a null handle and returns without destroying the window again.
        // Nothing here may touch the object after that call.
        object->m_hWnd = nullptr;
        Dispatch::PostNcDestroy(object);
    }
}

// Destroys a window and its children depth first. For a window P with one child C the messages
// run: WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C, WM_NCDESTROY to P. The caller must
// have set the destroying flag on the record already.
void DestroyTree(const RecordPtr& record)
{
    const HWND hwnd = ToHwnd(*record);
    Deliver(hwnd, WM_DESTROY, 0, 0);
    for (auto& child : Registry::Get().All()) {
        if (child->parent == hwnd && !child->destroying && !child->topLevel) {
            // Set before the recursion, so that a handler which calls DestroyWindow on this child
            // gets FALSE and the teardown does not run twice.
            child->destroying = true;
            DestroyTree(child);
        }
    }
    FinalizeWindow(record);
}

}  // namespace

// Entry point of destruction. Returns false, with nothing changed, for an unknown handle, a window
// already being destroyed, a remote window, or a call from outside the UI thread.
bool DestroyWindowImpl(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || record->destroying || record->kind == WindowKind::Remote)
        return false;
    if (!OnUiThread()) {
        platform::OutputDebugString("DestroyWindow(): only the UI thread destroys windows");
        return false;
    }
    // Set before the first message goes out, because a handler may call DestroyWindow on the same
    // window again; that nested call stops at the check above.
    record->destroying = true;
    // Windows it owns go first.
    for (auto& owned : Registry::Get().All())
        if (owned->owner == hwnd && owned->topLevel && owned->kind != WindowKind::MessageBox)
            DestroyWindowImpl(ToHwnd(*owned));
    DestroyTree(record);
    return true;
}

}  // namespace platform::ui::detail

// ---- CWnd: life -------------------------------------------------------------------------

CWnd::CWnd() = default;

// By the time this runs, the derived part of the object is gone, so virtual handlers called during
// the destruction are CWnd's own versions. A derived class that must see WM_DESTROY in its
// override has to destroy the window in its own destructor.
CWnd::~CWnd()
{
    // The DCs were made for this window, so they are released while it still exists.
    for (auto& dc : clientDCs_)
        dc.reset();
    if (!m_hWnd)
        return;
    RecordPtr record = Registry::Get().Find(m_hWnd);
    // The window is destroyed just when its record names this object. An object whose window has
    // been detached or taken over leaves it alone.
    if (record && record->object == this)
        DestroyWindow();
}

// Returns null off the UI thread and for handles without a record. For the rest ObjectFor supplies
// the object, whereas FromHandlePermanent reports just what is attached at the moment.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!OnUiThread())
        return nullptr;
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return nullptr;
    return ObjectFor(*record);
}

// Has no thread check and gives null for a live window that has no object attached.
CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    return record ? record->object : nullptr;
}

// Packs the arguments into a request. Null strings become empty ones, and a null parent becomes a
// null handle.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* createParam)
{
    // An object can hold one live window at a time. A leftover handle whose record is gone does
    // not block a new creation.
    if (m_hWnd && RecordOf(m_hWnd))
        return FALSE;
    CreateRequest request;
    request.kind = KindFromClassName(className);
    request.className = className ? className : "";
    request.exStyle = exStyle;
    request.text = windowName ? windowName : "";
    request.style = style;
    request.rect = rect;
    request.parent = parent ? parent->m_hWnd : nullptr;
    request.id = id;
    request.createParam = createParam;
    return CreateWindowFor(this, request) != nullptr;
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* createParam)
{
    return CreateEx(0, className, windowName, style, rect, parent, id, createParam);
}

// An override of PostNcDestroy may delete the object during this call, so a caller should not use
// it afterwards unless it knows that none does.
BOOL CWnd::DestroyWindow()
{
    return m_hWnd && DestroyWindowImpl(m_hWnd);
}

// Attaches this object to an existing window. It fails if another object is attached already,
// while repeating the call with the same object succeeds.
BOOL CWnd::SubclassWindow(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || (record->object && record->object != this))
        return FALSE;
    record->object = this;
    m_hWnd = hwnd;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    CWnd* item = parent->GetDlgItem(int(id));
    return item && SubclassWindow(item->m_hWnd);
}

// Detaches without destroying: the window lives on and its handle is returned. Since m_hWnd
// becomes null, the destructor will not touch the window later. The record's link is cleared only
// if it still points here.
HWND CWnd::UnsubclassWindow()
{
    HWND hwnd = m_hWnd;
    if (RecordPtr record = RecordOf(hwnd); record && record->object == this)
        record->object = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

// Can be null even for a live record, which is why code in this file tests record->widget before
// using it.
QWidget* CWnd::GetWidget() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? record->widget.data() : nullptr;
}

// ---- CWnd: messages -------------------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::ui::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::ui::PostMessage(m_hWnd, message, wParam, lParam);
}

// Replays the message now being handled, with its original parameters. A handler that changes its
// arguments before calling the base version therefore does not change what the default processing
// sees. Outside a message it returns 0.
LRESULT CWnd::Default()
{
    const MSG* current = GetCurrentMessage();
    if (!current)
        return 0;
    return DefWindowProc(current->message, current->wParam, current->lParam);
}

// If OnWndMsg returns FALSE, whatever it wrote to the result is replaced by the result of the
// default processing.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd)
        return 0;
    // The pending native step for this message gets its turn before the default for the window's
    // kind, which supplies the result.
    RunPendingNative(m_hWnd, message);
    return KindDefaultProc(message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// The map is tried first, so a mapped handler takes the place of the virtual one for the same
// message. TRUE means handled and keeps WindowProc from running the default.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (auto it = messageMap_.find(message); it != messageMap_.end()) {
        MessageHandler handler = it->second;  // the handler may replace the map entry
        *result = handler(wParam, lParam);
        return TRUE;
    }
    // Unpacked up front for the cases that need it. The extraction is signed, so a position left
    // of or above the origin stays negative: a low word of 0xFFFB gives -5.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    *result = 0;
    // The cases for virtual handlers return TRUE even if the handler did nothing special, because
    // the base versions have already run the default through Default; FALSE would run it a second
    // time. Where the handler returns nothing, the result stays 0.
    switch (message) {
    case WM_COMMAND:
        // Here the handler decides: if neither the control nor the command maps want the command,
        // FALSE sends it on to the default processing.
        return OnCommand(wParam, lParam);
    case WM_NOTIFY:
        return OnNotify(wParam, lParam, result);
    case WM_CREATE:
        *result = OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        OnNcDestroy();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_ERASEBKGND:
        *result = OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
        return TRUE;
    case WM_SIZE:
        OnSize(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_MOVE:
        // The words are cast to SHORT because a window can lie at negative coordinates: 0xFFF6
        // becomes -10. The sizes in WM_SIZE need no such cast.
        OnMove(SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam)));
        return TRUE;
    case WM_TIMER:
        OnTimer(UINT_PTR(wParam));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(BOOL(wParam), UINT(lParam));
        return TRUE;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
        return TRUE;
    case WM_NCACTIVATE:
        *result = OnNcActivate(BOOL(wParam));
        return TRUE;
    case WM_NCHITTEST:
        *result = OnNcHitTest(point);
        return TRUE;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return TRUE;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return TRUE;
    case WM_ENABLE:
        OnEnable(BOOL(wParam));
        return TRUE;
    case WM_KEYDOWN:
        OnKeyDown(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_CHAR:
        OnChar(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_SYSKEYDOWN:
        OnSysKeyDown(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(UINT(wParam), point);
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(UINT(wParam), point);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(UINT(wParam), point);
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(UINT(wParam), point);
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(UINT(wParam), point);
        return TRUE;
    case WM_RBUTTONUP:
        OnRButtonUp(UINT(wParam), point);
        return TRUE;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(UINT(wParam), point);
        return TRUE;
    case WM_MOUSEWHEEL:
        *result = OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), point);
        return TRUE;
    case WM_CONTEXTMENU:
        OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), point);
        return TRUE;
    case WM_SYSCOMMAND:
        OnSysCommand(UINT(wParam), lParam);
        return TRUE;
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)));
        return TRUE;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)));
        return TRUE;
    // These message numbers are consecutive in Win32, so subtracting the first gives the control
    // type: 0 for a message box, 1 for an edit field, up to 6 for a static control.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        *result = reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                      FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX));
        return TRUE;
    case WM_QUERYENDSESSION:
        *result = OnQueryEndSession();
        return TRUE;
    case WM_ENDSESSION:
        OnEndSession(BOOL(wParam));
        return TRUE;
    case WM_DEVICECHANGE:
        *result = OnDeviceChange(UINT(wParam), DWORD_PTR(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// A command from a control goes to that control's object first, and if it is handled there, this
// window's maps are not consulted.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (HWND control = reinterpret_cast<HWND>(lParam)) {
        // The result is dropped; what counts is whether the child handled the command.
        LRESULT ignored = 0;
        if (ReflectToChild(control, WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    }
    return DispatchCommandMaps(code, id, lParam != 0);
}

// Looks for an exact entry first and then, for menu-like commands, a range. With id 100, a menu
// (code 0) and an accelerator (code 1, no control) both look up {0, 100}, while code 1 from a
// control looks up {1, 100}.
BOOL CWnd::DispatchCommandMaps(UINT code, UINT id, bool fromControl)
{
    // Menus send code 0 and accelerators code 1, both without a control; controls send their
    // notification codes (BN_CLICKED is 0, CBN_SELCHANGE is 1).
    constexpr UINT kAcceleratorCode = 1;
    // Code 1 is ambiguous, and the presence of a control settles it. Without that test a combo
    // box's selection change would run the menu command with the same id.
    const bool menuLike = code == 0 || (!fromControl && code == kAcceleratorCode);
    auto it = controlMap_.find({menuLike ? 0u : code, id});
    if (it != controlMap_.end()) {
        // Copied before the call because the handler may remap this very id while it runs.
        CommandHandler handler = it->second;
        handler();
        return TRUE;
    }
    // Button clicks also have code 0, so a command range covers them too; other control
    // notifications do not reach the ranges.
    if (menuLike) {
        // Both ends of a range are inclusive and the first match wins. Newer ranges stand at the
        // front, so they take precedence.
        for (auto& [range, handler] : commandRanges_) {
            if (id >= range.first && id <= range.second) {
                // The copy keeps the callable alive if the handler adds a range, which shifts the
                // entries being walked.
                CommandRangeHandler h = handler;
                h(id);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Offers the notification to the sending control first, then looks in this window's map by code
// and id together. A null header counts as not handled.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    if (header->hwndFrom && ReflectToChild(header->hwndFrom, WM_NOTIFY, WPARAM(header->idFrom), lParam, result))
        return TRUE;
    auto it = notifyMap_.find({header->code, UINT(header->idFrom)});
    if (it == notifyMap_.end())
        return FALSE;
    NotifyHandler handler = it->second;
    // Counts as handled whatever the handler writes to the result.
    handler(header, result);
    return TRUE;
}

// Reaches just controls that have an object attached. For a bare control it returns FALSE, and the
// parent goes on with its own maps.
BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    RecordPtr record = RecordOf(child);
    if (!record || !record->object)
        return FALSE;
    return Dispatch::ChildNotify(record->object, message, wParam, lParam, result);
}

// The control's side of reflection. The maps are keyed by notification code alone, since the
// control is itself the sender and its id adds nothing.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        auto it = controlReflectMap_.find(HIWORD(wParam));
        if (it == controlReflectMap_.end())
            return FALSE;
        CommandHandler handler = it->second;
        handler();
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        auto it = notifyReflectMap_.find(header->code);
        if (it == notifyReflectMap_.end())
            return FALSE;
        NotifyReflectHandler handler = it->second;
        // The handler chooses: false lets the parent's OnNotify go on to its own map, true ends
        // the search.
        return handler(header, result) ? TRUE : FALSE;
    }
    return FALSE;
}

const MSG* CWnd::GetCurrentMessage()
{
    return CurrentFrameMessage();
}

// Mapping the same message again replaces the earlier handler, and this is allowed from inside the
// handler itself.
void CWnd::MapMessage(UINT message, MessageHandler handler)
{
    messageMap_[message] = std::move(handler);
}

// Stored under code 0, the key to which DispatchCommandMaps reduces menu and accelerator commands.
// MapControl with code 0 and the same id uses the same entry, so the later call wins.
void CWnd::MapCommand(UINT id, CommandHandler handler)
{
    controlMap_[{0u, id}] = std::move(handler);
}

// Inserted at the front so that later ranges override earlier ones. After mapping 100 to 200 and
// then 150 to 160, id 155 runs the second handler and id 120 the first.
void CWnd::MapCommandRange(UINT firstId, UINT lastId, CommandRangeHandler handler)
{
    commandRanges_.insert(commandRanges_.begin(), {{firstId, lastId}, std::move(handler)});
}

void CWnd::MapControl(UINT notifyCode, UINT id, CommandHandler handler)
{
    controlMap_[{notifyCode, id}] = std::move(handler);
}

void CWnd::MapNotify(UINT notifyCode, UINT id, NotifyHandler handler)
{
    notifyMap_[{notifyCode, id}] = std::move(handler);
}

void CWnd::MapControlReflect(UINT notifyCode, CommandHandler handler)
{
    controlReflectMap_[notifyCode] = std::move(handler);
}

void CWnd::MapNotifyReflect(UINT notifyCode, NotifyReflectHandler handler)
{
    notifyReflectMap_[notifyCode] = std::move(handler);
}

// Wraps a handler that returns nothing so that it reports true; the parent then does not see the
// notification. Use the other overload where the parent should still get its turn.
void CWnd::MapNotifyReflect(UINT notifyCode, NotifyHandler handler)
{
    notifyReflectMap_[notifyCode] = [h = std::move(handler)](NMHDR* header, LRESULT* result) {
        h(header, result);
        return true;
    };
}

// ---- Standard handlers ----------------------------------------------------------------------

int CWnd::OnCreate(CREATESTRUCT*) { return int(Default()); }
// These base handlers ignore their unpacked arguments, because Default takes the message from the
// current frame. An override that does not call its base version suppresses the default
// processing.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
// Does not call Default, since the record is gone and m_hWnd is null by now. The base version
// leaves the object alive, so a window object that should free itself must do so in an override.
void CWnd::PostNcDestroy() {}
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return BOOL(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
BOOL CWnd::OnNcActivate(BOOL) { return BOOL(Default()); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnQueryEndSession() { return BOOL(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return BOOL(Default()); }

// ---- Timers -----------------------------------------------------------------------------------

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*)
{
    // The third argument is ignored, so a callback passed there is not called.
    return platform::ui::SetTimer(m_hWnd, id, elapseMs);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return platform::ui::KillTimer(m_hWnd, id);
}

// ---- State ------------------------------------------------------------------------------------

BOOL CWnd::EnableWindow(BOOL enable)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return FALSE;
    const bool wasDisabled = (record->style & WS_DISABLED) != 0;
    // Nothing changes and no WM_ENABLE is sent if the window is already in the wanted state. The
    // return value is the previous disabled state, not success: enabling an enabled window returns
    // FALSE.
    if (wasDisabled == !enable)
        return wasDisabled;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    if (record->widget)
        record->widget->setEnabled(enable != FALSE);
    // Sent after the style and the widget have changed, so a handler that asks for the state sees
    // the new one.
    Deliver(m_hWnd, WM_ENABLE, WPARAM(enable), 0);
    return wasDisabled;
}

// Looks at the window's own flag; a disabled parent does not make this FALSE.
BOOL CWnd::IsWindowEnabled() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record && !(record->style & WS_DISABLED);
}

// Returns the window that had the focus before the call, and does so even if this one has no
// widget to take it.
CWnd* CWnd::SetFocus()
{
    CWnd* old = GetFocus();
    RecordPtr record = RecordOf(m_hWnd);
    if (!record || !record->widget)
        return old;
    QWidget* top = record->widget->window();
    if (top && top->isVisible() && !top->isActiveWindow()) {
        // The focus moves now, as the system's SetFocus does, not when the window system
        // gets round to the activation.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        QApplication::setActiveWindow(top);
#endif
        top->activateWindow();
    }
    QWidget* target = record->widget;
    // For a scroll area the viewport's focus proxy is preferred if there is one, otherwise the
    // area itself takes the focus. List views are exempt and take it directly.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target); area && record->kind != WindowKind::ListView)
        target = area->viewport()->focusProxy() ? area->viewport()->focusProxy() : area;
    target->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus()
{
    if (!OnUiThread())
        return nullptr;
    // Qt reports no focus widget while another application is active, and the result is then null.
    QWidget* focus = QApplication::focusWidget();
    return focus ? FromHandle(HwndOfWidget(focus)) : nullptr;
}

BOOL CWnd::SetForegroundWindow()
{
    return platform::ui::SetForegroundWindow(m_hWnd);
}

CWnd* CWnd::GetForegroundWindow()
{
    return FromHandle(platform::ui::GetForegroundWindow());
}

CWnd* CWnd::SetActiveWindow()
{
    CWnd* old = GetActiveWindow();
    SetForegroundWindow();
    return old;
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(platform::ui::GetActiveWindow());
}

DWORD CWnd::GetStyle() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? record->style : 0;
}

DWORD CWnd::GetExStyle() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? record->exStyle : 0;
}

// Removal comes before addition, so a bit named in both ends up set: style 6 with remove 2 and add
// 3 gives 7. Returns FALSE if nothing changes, which does not by itself mean failure.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return FALSE;
    const DWORD old = record->style;
    const DWORD wanted = (old & ~remove) | add;
    if (wanted == old)
        return FALSE;
    // A change of visibility goes through ShowWindow instead of being written straight to the
    // style.
    if ((old ^ wanted) & WS_VISIBLE) {
        ShowWindow((wanted & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
        // ShowWindow may have updated the record, so the visible bit is kept as it left it and the
        // other bits come from the wanted style.
        record->style = (record->style & WS_VISIBLE) | (wanted & ~WS_VISIBLE);
    } else {
        record->style = wanted;
    }
    // The widget follows the flag, but unlike EnableWindow this path delivers no WM_ENABLE.
    if ((old ^ wanted) & WS_DISABLED && record->widget)
        record->widget->setEnabled(!(wanted & WS_DISABLED));
    if (record->topLevel)
        ApplyFrameStyle(*record);
    // Gets the old style as well, since the record already holds the new one.
    ApplyKindStyle(*record, old);
    // The added flags rule out a move, a resize or a change of z-order, so the zeros passed as
    // position and size have no effect.
    if (swpFlags)
        SetWindowPos(nullptr, 0, 0, 0, 0, swpFlags | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return FALSE;
    const DWORD old = record->exStyle;
    record->exStyle = (old & ~remove) | add;
    if (record->exStyle == old)
        return FALSE;
    if (record->topLevel)
        ApplyFrameStyle(*record);
    if (swpFlags)
        SetWindowPos(nullptr, 0, 0, 0, 0, swpFlags | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
}

void CWnd::SetWindowText(const char* text)
{
    // Goes out as a message so that mapped handlers and overrides can take part, whereas
    // GetWindowText reads from the record. Null text becomes an empty string.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

std::string CWnd::GetWindowText() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? WindowTextOf(*record) : std::string();
}

int CWnd::GetWindowText(char* buffer, int size) const
{
    // Tested before the cast to size_t, where a negative size would turn into a huge one.
    if (!buffer || size <= 0)
        return 0;
    return int(platform::text::CopyToBuffer(buffer, size_t(size), GetWindowText()));
}

int CWnd::GetWindowTextLength() const
{
    // Counts the bytes of the string, which can exceed the number of characters shown.
    return int(GetWindowText().size());
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return nullptr;
    // A window without a font of its own reports the stock GUI font.
    HFONT font = record->font ? record->font : platform::ui::GetStockObject(DEFAULT_GUI_FONT);
    return CFont::FromHandle(font);
}

int CWnd::GetDlgCtrlID() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? record->controlId : 0;
}

// Returns the previous id. A 0 can mean either that the old id was 0 or that there is no window.
int CWnd::SetDlgCtrlID(int id)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return 0;
    const int old = record->controlId;
    record->controlId = id;
    return old;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(platform::ui::GetDlgItem(m_hWnd, id));
}

void CWnd::SetDlgItemText(int id, const char* text)
{
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

// Accepts just a whole number with optional blanks around it: " 42 " gives 42, while "12x" and an
// empty field give 0 with translated set to FALSE. Without the translated pointer a caller cannot
// tell a real 0 from a failure. A signed -5 comes back as 4294967291 and has to be cast to int.
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    const std::string text(platform::text::Trim(GetDlgItemText(id)));
    char* end = nullptr;
    UINT value = 0;
    bool ok = false;
    if (!text.empty()) {
        if (isSigned) {
            const long long v = std::strtoll(text.c_str(), &end, 10);
            // The range is checked in 64 bits before narrowing. Input too long even for that is
            // clamped by strtoll to its limit, which fails the same check.
            ok = end && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
            value = ok ? UINT(int(v)) : 0;
        } else {
            const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value, so "-18446744073709551615" would
            // come back as 1. The test of the first character refuses it, and this works because
            // the text has been trimmed.
            ok = end && *end == '\0' && text[0] != '-' && v <= UINT32_MAX;
            value = ok ? UINT(v) : 0;
        }
    }
    if (translated)
        *translated = ok;
    return value;
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    // The same bits are printed in two ways: 4294967291 becomes "-5" if signed.
    const std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    SetDlgItemText(id, text.c_str());
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    if (CWnd* item = GetDlgItem(id))
        item->SendMessage(BM_SETCHECK, check, 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    CWnd* item = GetDlgItem(id);
    // A missing control reads as 0, the same value as an unchecked one.
    return item ? UINT(item->SendMessage(BM_GETCHECK, 0, 0)) : 0;
}

// Sets the checked state on one id and clears it on the others, both ends included. A checkId
// outside the range clears the whole group, and ids without a control are skipped.
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (int id = firstId; id <= lastId; ++id)
        CheckDlgButton(id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

// Returns the first checked id in the range, or 0 if none is checked, so 0 should not serve as a
// button id.
int CWnd::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED)
            return id;
    return 0;
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(platform::ui::GetParent(m_hWnd));
}

CWnd* CWnd::SetParent(CWnd* newParent)
{
    return FromHandle(platform::ui::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr));
}

// Falls back to the parent if there is no owner, unlike GetWindow with GW_OWNER, which then
// returns null.
CWnd* CWnd::GetOwner() const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return nullptr;
    return FromHandle(record->owner ? record->owner : record->parent);
}

// Climbs from the window itself, so a top-level window is its own answer. If the chain breaks
// before a top-level window is reached, the result is null.
CWnd* CWnd::GetTopLevelParent() const
{
    RecordPtr record = RecordOf(m_hWnd);
    while (record && !record->topLevel)
        record = RecordOf(record->parent);
    return record ? FromHandle(ToHwnd(*record)) : nullptr;
}

// Follows enabled owned popups until there is no further one. If A owns B and B owns C, all
// enabled, the call on A returns C; with no enabled popup it returns the window itself.
CWnd* CWnd::GetLastActivePopup() const
{
    HWND current = m_hWnd;
    for (;;) {
        auto popups = OwnedPopups(current);
        auto enabled = std::find_if(popups.begin(), popups.end(), [](const RecordPtr& r) { return !(r->style & WS_DISABLED); });
        if (enabled == popups.end())
            break;
        current = ToHwnd(**enabled);
    }
    return FromHandle(current);
}

// True for descendants at any depth, not for the window itself. The climb ends at a top-level
// window, so an owned popup does not count as a child.
BOOL CWnd::IsChild(const CWnd* window) const
{
    if (!window)
        return FALSE;
    RecordPtr record = RecordOf(window->m_hWnd);
    while (record && !record->topLevel) {
        if (record->parent == m_hWnd)
            return TRUE;
        record = RecordOf(record->parent);
    }
    return FALSE;
}

CWnd* CWnd::GetWindow(UINT command) const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return nullptr;
    if (command == GW_OWNER)
        return FromHandle(record->owner);
    // Siblings and children in z-order, top first, as Qt stacks them.
    auto childrenOf = [](const RecordPtr& parent) {
        std::vector<HWND> result;
        if (!parent || !parent->widget)
            return result;
        // Qt keeps child widgets in stacking order with the topmost last, so the list is walked
        // backwards.
        const auto kids = parent->widget->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            // Widgets that Qt or a control creates for its own use carry no handle property and
            // are skipped. The check against the record's parent keeps out those that belong to
            // another window.
            const QVariant v = (*it)->property("pravix.hwnd");
            if (v.isValid() && (*it)->isWidgetType())
                if (RecordPtr r = RecordOf(HwndFromId(std::uintptr_t(v.toULongLong()))); r && r->parent == ToHwnd(*parent))
                    result.push_back(ToHwnd(*r));
        }
        return result;
    };
    if (command == GW_CHILD) {
        auto kids = childrenOf(record);
        return kids.empty() ? nullptr : FromHandle(kids.front());
    }
    // If the parent has no record or no widget, the list is empty and the sibling commands below
    // return null.
    auto siblings = childrenOf(RecordOf(record->parent));
    auto it = std::find(siblings.begin(), siblings.end(), m_hWnd);
    if (it == siblings.end())
        return nullptr;
    switch (command) {
    case GW_HWNDFIRST: return FromHandle(siblings.front());
    case GW_HWNDLAST: return FromHandle(siblings.back());
    // Next means further down in the z-order and previous further up. Both give null at the end of
    // the list instead of wrapping round.
    case GW_HWNDNEXT: return std::next(it) == siblings.end() ? nullptr : FromHandle(*std::next(it));
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : FromHandle(*std::prev(it));
    default: return nullptr;
    }
}

void CWnd::SetRedraw(BOOL redraw)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return;
    record->redraw = redraw != FALSE;
    if (record->widget)
        record->widget->setUpdatesEnabled(record->redraw);
}

// ---- Painting ---------------------------------------------------------------------------------

void CWnd::Invalidate(BOOL erase)
{
    InvalidateRect(nullptr, erase);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase)
{
    platform::ui::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::ValidateRect(const RECT* rect)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return;
    // No rectangle means the whole window, so both pending regions are emptied.
    if (!rect) {
        record->pendingInvalid = QRegion();
        record->pendingErase = QRegion();
        return;
    }
    // The right and bottom edges of a RECT are exclusive, so the width is a plain difference: left
    // 10 and right 30 give 20.
    const QRegion r(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    record->pendingInvalid -= r;
    record->pendingErase -= r;
}

void CWnd::UpdateWindow()
{
    platform::ui::UpdateWindow(m_hWnd);
}

// The steps run in a fixed order: invalidate, validate, then update, so an immediate update
// includes what this call has just invalidated. A region takes precedence over the rectangle.
BOOL CWnd::RedrawWindow(const RECT* rect, CRgn* region, UINT flags)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return FALSE;
    QRegion area;
    if (region && region->m_hObject) {
        RECT box;
        // A region is reduced to its bounding box, so a larger area than the region itself may be
        // repainted.
        region->GetRgnBox(&box);
        area = QRegion(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
    } else if (rect) {
        area = QRegion(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    }
    // An empty area, whether from no argument or from an empty one, stands for the whole window.
    const bool all = area.isEmpty();
    if (flags & RDW_INVALIDATE) {
        // QRect's right() and bottom() name the last pixel inside, so 1 is added to get back the
        // exclusive edge: 10 to 30 is stored with right() 29 and returns to 30.
        RECT r{area.boundingRect().left(), area.boundingRect().top(), area.boundingRect().right() + 1,
               area.boundingRect().bottom() + 1};
        InvalidateRect(all ? nullptr : &r, (flags & RDW_ERASE) != 0);
        // Covers direct children, not their own children, and invalidates the whole of each.
        if (flags & RDW_ALLCHILDREN)
            for (auto& child : Registry::Get().All())
                if (child->parent == m_hWnd && !child->topLevel)
                    platform::ui::InvalidateRect(ToHwnd(*child), nullptr, (flags & RDW_ERASE) != 0);
    }
    if (flags & RDW_VALIDATE)
        ValidateRect(all ? nullptr : rect);
    // Both flags lead to a full UpdateWindow; there is no separate step that just erases.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        UpdateWindow();
        if (flags & RDW_ALLCHILDREN)
            for (auto& child : Registry::Get().All())
                if (child->parent == m_hWnd && !child->topLevel)
                    platform::ui::UpdateWindow(ToHwnd(*child));
    }
    return TRUE;
}

CDC* CWnd::GetDC()
{
    if (!m_hWnd)
        return nullptr;
    // A new DC is made on each call and owned by this object until ReleaseDC or the destructor.
    // Growth of the container moves the owning pointers but not the DCs, so pointers handed out
    // earlier stay valid.
    clientDCs_.push_back(std::make_unique<CClientDC>(this));
    return clientDCs_.back().get();
}

int CWnd::ReleaseDC(CDC* dc)
{
    // Matched by address, so a DC that did not come from GetDC on this object is left alone and
    // gives 0.
    auto it = std::find_if(clientDCs_.begin(), clientDCs_.end(), [dc](const auto& p) { return p.get() == dc; });
    if (it == clientDCs_.end())
        return 0;
    clientDCs_.erase(it);
    return 1;
}

int CWnd::SetWindowRgn(HRGN region, BOOL redraw)
{
    return platform::ui::SetWindowRgn(m_hWnd, region, redraw);
}

// ---- Menus and mouse ----------------------------------------------------------------------------

BOOL CWnd::SetMenu(CMenu* menu)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record || !record->topLevel)
        return FALSE;
    // The record keeps the bare pointer, so the menu must outlive its use here or be replaced
    // first.
    record->menu = menu;
    RebuildMenuBar(*record);
    return TRUE;
}

CMenu* CWnd::GetMenu() const
{
    RecordPtr record = RecordOf(m_hWnd);
    return record ? record->menu : nullptr;
}

namespace {

// Icons by resource id, loaded once; the handle is the address of the QIcon.
std::mutex& IconLock()
{
    static std::mutex lock;
    return lock;
}

std::map<UINT, std::unique_ptr<QIcon>>& IconTable()
{
    // The table is never deleted and its entries are never removed, so handles from LoadIcon stay
    // valid through the static destruction at exit.
    static auto* table = new std::map<UINT, std::unique_ptr<QIcon>>;
    return *table;
}

const QIcon* IconOf(HICON icon)
{
    return reinterpret_cast<const QIcon*>(icon);
}

}  // namespace

// Id 128, for example, is read from icons/128.png in the data directory. A failed load returns
// null and is not remembered, so a later call looks for the file again.
HICON platform::ui::LoadIcon(UINT resourceId)
{
    std::scoped_lock lock(IconLock());
    auto& table = IconTable();
    if (auto it = table.find(resourceId); it != table.end())
        return reinterpret_cast<HICON>(it->second.get());
    const auto file = platform::paths::DataDir() / "icons" / (std::to_string(resourceId) + ".png");
    // With the error code overload, a file system error makes the test false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return nullptr;
    auto icon = std::make_unique<QIcon>(QString::fromStdString(file.string()));
    // A QIcon made from a file name may be non-null although no picture could be read, so the list
    // of sizes is checked too.
    if (icon->isNull() || icon->availableSizes().isEmpty())
        return nullptr;
    // Taken before the move; the icon itself stays at the same address when its owning pointer
    // moves into the table.
    HICON handle = reinterpret_cast<HICON>(icon.get());
    table.emplace(resourceId, std::move(icon));
    return handle;
}

// The second argument is ignored, so one icon serves for both sizes. The handle is used as a
// pointer to a QIcon and must therefore come from LoadIcon or be null.
HICON CWnd::SetIcon(HICON icon, BOOL)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return nullptr;
    const HICON previous = record->icon;
    record->icon = icon;
    // Without a frame the icon goes to the widget's window, which for a child is the top-level
    // widget around it.
    QWidget* top = record->frame ? record->frame.data() : (record->widget ? record->widget->window() : nullptr);
    if (top)
        top->setWindowIcon(icon ? *IconOf(icon) : QIcon());
    return previous;
}

void CWnd::DrawMenuBar()
{
    if (RecordPtr record = RecordOf(m_hWnd))
        RebuildMenuBar(*record);
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return nullptr;
    // The menu is created on first request. Reverting replaces it with a fresh one and returns
    // null, after which pointers from earlier calls are no longer valid.
    if (revert || !record->systemMenu) {
        record->systemMenu = std::make_unique<CMenu>();
        record->systemMenu->CreatePopupMenu();
    }
    return revert ? nullptr : record->systemMenu.get();
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(platform::ui::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(g_capture);
}

BOOL CWnd::EnableToolTips(BOOL)
{
    return TRUE;
}

// ---- Free functions -----------------------------------------------------------------------------

namespace platform::ui {

BOOL DestroyWindow(HWND hwnd)
{
    return DestroyWindowImpl(hwnd);
}

HWND GetParent(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return nullptr;
    // A top-level window reports its owner here, so the result is not necessarily a window that
    // contains it.
    return record->topLevel ? record->owner : record->parent;
}

// Searches direct children. If several share the id, the one with the lowest record id wins, so
// the answer does not depend on the order of the registry.
HWND GetDlgItem(HWND dialog, int id)
{
    if (!dialog)
        return nullptr;
    RecordPtr best;
    for (auto& r : Registry::Get().All())
        if (r->parent == dialog && !r->topLevel && r->controlId == id && (!best || r->id < best->id))
            best = r;
    return best ? ToHwnd(*best) : nullptr;
}

// Returns 0 for a missing window or an unsupported index, which looks the same as a stored 0.
LONG_PTR GetWindowLong(HWND hwnd, int index)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return 0;
    switch (index) {
    case GWL_STYLE: return LONG_PTR(record->style);
    case GWL_EXSTYLE: return LONG_PTR(record->exStyle);
    case GWL_ID: return record->controlId;
    case GWLP_USERDATA: return record->userData;
    default: return 0;
    }
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return 0;
    // Read before the switch, since the cases below overwrite the value that has to be returned.
    const LONG_PTR old = GetWindowLong(hwnd, index);
    CWnd* w = CWnd::FromHandle(hwnd);
    switch (index) {
    // Removing the complement of the value and adding the value leaves exactly the value: old 6
    // and new 3 give (6 & 3) | 3 = 3. Going through ModifyStyle also updates the widget and the
    // frame.
    case GWL_STYLE: w->ModifyStyle(~DWORD(value), DWORD(value)); break;
    case GWL_EXSTYLE: w->ModifyStyleEx(~DWORD(value), DWORD(value)); break;
    case GWL_ID: record->controlId = int(value); break;
    case GWLP_USERDATA: record->userData = value; break;
    default: break;
    }
    return old;
}

int GetWindowText(HWND hwnd, char* buffer, int size)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    return w ? w->GetWindowText(buffer, size) : 0;
}

BOOL SetWindowText(HWND hwnd, const char* text)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w)
        return FALSE;
    w->SetWindowText(text);
    return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs)
{
    if (!OnUiThread() || !RecordOf(hwnd))
        return 0;
    UiQueue::Get().SetTimer(hwnd, id, elapseMs);
    // An id of 0 is reported as 1, because 0 is the answer for failure.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    if (!OnUiThread() || !hwnd)
        return FALSE;
    return UiQueue::Get().KillTimer(hwnd, id);
}

HWND GetFocus()
{
    CWnd* w = CWnd::GetFocus();
    return w ? w->m_hWnd : nullptr;
}

// Null can mean that there is no such window or that nothing had the focus before.
HWND SetFocus(HWND hwnd)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w)
        return nullptr;
    CWnd* old = w->SetFocus();
    return old ? old->m_hWnd : nullptr;
}

HWND GetActiveWindow()
{
    if (!OnUiThread())
        return nullptr;
    // Qt knows the windows of this application, so the result is null while another one is active.
    QWidget* active = QApplication::activeWindow();
    return active ? HwndOfWidget(active) : nullptr;
}

HWND GetForegroundWindow()
{
    // Foreground is treated as active within this application.
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd)
{
    HWND old = g_capture;
    RecordPtr record = RecordOf(hwnd);
    // A window that cannot take the capture leaves the current one in place; the return value is
    // the same as on success.
    if (!record || !record->widget)
        return old;
    g_capture = hwnd;
    record->widget->grabMouse();
    return old;
}

BOOL ReleaseCapture()
{
    // The record is looked up again because the window may be gone by now. The handle is cleared
    // in either case.
    if (RecordPtr record = RecordOf(g_capture); record && record->widget)
        record->widget->releaseMouse();
    g_capture = nullptr;
    return TRUE;
}

HWND GetCapture()
{
    // A handle whose record no longer exists is reported as no capture.
    return RecordOf(g_capture) ? g_capture : nullptr;
}

}  // namespace platform::ui
