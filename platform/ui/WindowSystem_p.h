// Inside the window layer: window records and their registry, the UI thread's message
// queue (posted and sent messages, timers, the wait gate), and the bridge from Qt events
// to window messages. Not for use outside platform/ui.
#pragma once

#include "platform/core/Sync.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QHelpEvent;
class QPainter;

namespace platform::ui {
class VideoOutput;
}

namespace platform::ui::detail {

enum class WindowKind {
    Plain,        // a window that paints itself (CWnd::Create with no known class)
    Dialog,       // a dialog or property page from a template
    PropertySheet,
    Static,
    Button,
    Edit,
    ComboBox,
    ListBox,
    DateTimePicker,
    ListView,
    Header,
    Progress,
    Slider,
    Spin,
    ToolTip,
    MessageBox,
    Remote,       // a window of another process
};

// Kind-specific state of a control (the list's selection mark, the tooltip's tools...).
struct ControlState {
    virtual ~ControlState() = default;
};

// The pixels of a window's client area. Locked by whoever draws or reads.
struct Surface {
    std::recursive_mutex lock;
    QImage image;
    // Grows or shrinks the image to `size`, keeping the old pixels; new parts are black.
    void Ensure(QSize size);
};

struct WindowRecord {
    std::uintptr_t id = 0;
    WindowKind kind = WindowKind::Plain;
    std::string className;

    // Shared with other threads (under the registry lock).
    bool alive = true;
    bool topLevel = false;
    bool visible = false;
    std::string title;
    HICON icon = nullptr;
    QSize clientSize;
    RECT windowRect;
    std::shared_ptr<Surface> surface = std::make_shared<Surface>();
    std::shared_ptr<platform::ui::VideoOutput> video;
    std::string remoteSocket;  // Remote: the socket of the owning process
    std::uint64_t remoteId = 0;

    // UI thread only.
    QPointer<QWidget> widget;  // the client area, or the Qt control itself
    QPointer<QWidget> frame;   // the top-level container of a top-level window
    CWnd* object = nullptr;    // the permanent object
    std::unique_ptr<CWnd> temporary;
    HWND parent = nullptr;
    HWND owner = nullptr;
    int controlId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HFONT font = nullptr;
    CMenu* menu = nullptr;
    std::unique_ptr<CMenu> systemMenu;
    bool destroying = false;
    bool modalRunning = false;  // a modal loop runs for this window
    bool redraw = true;
    // A top-level window clipped by a region: shown without the desktop's frame, which a
    // region cannot clip.
    bool shaped = false;
    bool wantsAllKeys = false;
    bool borrowedWidget = false;  // the widget belongs to another window's widget (a list's header)  // Enter and Esc go to the control, not to the dialog
    LONG_PTR userData = 0;
    QSize lastSize{-1, -1};
    QPoint lastPos{-100000, -100000};
    UINT lastSizeType = SIZE_RESTORED;
    QRegion pendingInvalid;  // what WM_PAINT still has to paint
    QRegion pendingErase;    // the part of it that gets WM_ERASEBKGND first
    std::unique_ptr<ControlState> control;
};

using RecordPtr = std::shared_ptr<WindowRecord>;

class Registry {
public:
    static Registry& Get();
    RecordPtr Create(WindowKind kind);
    // A window that exists; null otherwise.
    RecordPtr Find(HWND hwnd) const;
    void Remove(std::uintptr_t id);
    std::vector<RecordPtr> All() const;
    std::mutex& Lock() const { return lock_; }

private:
    mutable std::mutex lock_;
    std::map<std::uintptr_t, RecordPtr> records_;
    std::uintptr_t nextId_ = 0x10010;
};

inline HWND ToHwnd(std::uintptr_t id) { return HwndFromId(id); }
inline HWND ToHwnd(const WindowRecord& r) { return HwndFromId(r.id); }

// The record of a window that exists (UI thread).
RecordPtr RecordOf(HWND hwnd);
// The window whose client or control widget `widget` is (or whose it is part of).
HWND HwndOfWidget(const QObject* widget);
// The object that handles a window's messages (permanent, else a temporary of its kind).
CWnd* ObjectFor(WindowRecord& record);
// Where the client area starts inside the widget (a list control's frame, for example).
QPoint ClientOrigin(const WindowRecord& record);

bool OnUiThread();
bool HaveApplication();
// Ties the layer to the UI thread once (the queue, the wait service, the event filter).
void InitializeOnce();

// ---- Dispatching ------------------------------------------------------------------------------

// Native processing of the Qt event a message came from: run once when the message reaches
// DefWindowProc.
struct NativeEvent {
    std::function<void()> run;
    bool ran = false;
};

// Calls the window procedure of a window on the UI thread; 0 for windows that do not exist.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, NativeEvent* native = nullptr);
// Runs a message taken from the queue: PreTranslateMessage up the parents, then Deliver.
void DeliverQueued(MSG& msg, NativeEvent* native = nullptr);
// True when a PreTranslateMessage consumed it.
bool PreTranslateChain(MSG& msg);
// Runs the native processing of the message being handled when it is `hwnd`'s `message`.
void RunPendingNative(HWND hwnd, UINT message);
bool NativeReached(HWND hwnd, UINT message);

// Tells the parent: WM_COMMAND (code, id) from a control.
void NotifyParentCommand(HWND control, UINT code);
// Tells the parent: WM_NOTIFY with `header` (whose hwndFrom, idFrom are filled in here).
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code);

// Sends WM_SIZE / WM_MOVE when the client size or position changed since last told.
void SyncGeometry(WindowRecord& record, bool force = false);
// Records the geometry other threads read.
void UpdateSharedGeometry(WindowRecord& record);

// ---- The UI thread's queue ----------------------------------------------------------------

class UiQueue : public QObject {
public:
    static UiQueue& Get();

    void Post(const MSG& msg);
    // Runs `call` on the UI thread the next time it handles Qt events (also while it waits).
    // The call travels through this queue's own lock, so whatever it captured is handed over
    // in a way the thread checker can follow.
    void Call(std::function<void()> call);
    // From a thread other than the UI thread: waits until the UI thread handled it.
    LRESULT SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Wake();

    bool SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    void KillTimers(HWND hwnd);

    // While the UI thread waits, nothing of the application runs: posted and sent messages,
    // timers, input and painting of windows are held back until the wait ends.
    bool Gated() const { return gateDepth_ > 0; }
    // Services that run while the UI thread waits (message boxes of other threads); each
    // returns whether Qt events must be processed to keep something it shows alive.
    void AddWaitService(std::function<bool()> service);
    void ServeWhileWaiting();
    // Handles messages other threads sent (used while the UI thread itself waits for another
    // process's reply, as the system does).
    void ServeIncomingSends();
    // Drops the input that arrived during a wait into the queue again.
    void ReplayDeferredInput();
    void DeferInput(QObject* receiver, const QEvent* event);
    void RequestGeometrySync() { geometrySyncWanted_ = true; Wake(); }
    // A window whose paint was held back during a wait; repainted once the wait is over.
    void RepaintAfterGate(HWND hwnd);
    void FailPendingSends();
    // Answers (with 0) what other threads sent to `hwnd` and is still waiting: the window is
    // gone, and its thread may be waiting for theirs.
    void AnswerSendsTo(HWND hwnd);
    int paintDepth = 0;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    UiQueue();
    struct SentRequest {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result = 0;
        platform::Event done{platform::EventReset::Manual};
    };
    struct Timer {
        UINT intervalMs = 0;
        std::chrono::steady_clock::time_point due;
    };

    void Pass();
    bool FireOneTimer();
    void ArmPump();

    std::mutex lock_;
    std::deque<MSG> posted_;
    std::deque<std::shared_ptr<SentRequest>> sent_;
    std::deque<std::function<void()>> calls_;
    std::atomic<bool> wakePending_{false};
    bool deferredWake_ = false;
    bool geometrySyncWanted_ = false;
    int gateDepth_ = 0;
    std::map<std::pair<std::uintptr_t, UINT_PTR>, Timer> timers_;
    class QTimer* pump_ = nullptr;
    std::vector<std::function<bool()>> waitServices_;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> deferredInput_;
    std::vector<HWND> repaintAfterGate_;
};

// ---- The Qt side of windows -----------------------------------------------------------------

// Turns a Qt input or focus event on a window's widget into window messages. Returns true when
// the event was consumed (its native processing ran or was refused).
bool BridgeEvent(HWND hwnd, QWidget* receiver, QEvent* event, bool nativeControl);
// The filter installed on Qt controls (and their viewports and inner edits).
QObject* ControlEventFilter();
// For the life of a nested (modal) loop: input reaches the windows of that loop even when the
// loop was entered while a control handled an input event natively (a button's click opens a
// dialog), whose pass would otherwise keep all other input to itself.
class NestedLoopInput {
public:
    NestedLoopInput();
    ~NestedLoopInput();
    NestedLoopInput(const NestedLoopInput&) = delete;
    NestedLoopInput& operator=(const NestedLoopInput&) = delete;

private:
    QWidget* suspended_;
};
// True while the bridge runs a control's native processing of an event.
bool InNativePass();

// A window's client area: paints its surface, forwards input and geometry.
class ClientWidget : public QWidget {
public:
    ClientWidget(HWND hwnd, QWidget* parent);
    HWND hwnd() const { return hwnd_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    HWND hwnd_;
};

// The container of a top-level window: window frame, optional menu bar, client area.
class FrameWidget : public QWidget {
public:
    FrameWidget(HWND hwnd, QWidget* ownerFrame);
    HWND hwnd() const { return hwnd_; }
    void SetClient(QWidget* client);
    void SetMenuBar(QWidget* menuBar);
    QWidget* MenuBar() const { return menuBar_; }
    // Places menu bar and client inside; called on every resize, also while hidden.
    void LayoutChildren();
    int MenuBarHeight() const;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    HWND hwnd_;
    QPointer<QWidget> client_;
    QPointer<QWidget> menuBar_;
};

// Paints the invalid part (and `extra`) of a window into its surface: WM_ERASEBKGND, WM_PAINT.
void PaintPending(WindowRecord& record, const QRegion& extra);
// The size of a top-level window's frame beyond its client area (decoration and menu bar).
QSize FrameExtra(const WindowRecord& record);
// Asks WM_GETMINMAXINFO and applies the minimum and maximum track sizes.
void ApplyTrackSize(WindowRecord& record, QSize* windowSize = nullptr);
// Sets a top-level window's Qt flags from its style.
void ApplyFrameStyle(WindowRecord& record);

// The background brush the window's erase uses, and the colours WM_CTLCOLOR* gives a control.
struct ControlColors {
    bool haveText = false;
    bool haveBackground = false;
    COLORREF text = 0;
    COLORREF background = 0;
};
ControlColors AskControlColors(WindowRecord& control, UINT ctlColor);
// Applies the parent's WM_CTLCOLOR* answer to a control's palette.
void ApplyControlColors(WindowRecord& control);

// ---- Kinds ------------------------------------------------------------------------------------

// What each control kind provides: its Qt widget, its own window procedure and the object that
// FromHandle makes for it. Implemented in Controls.cpp, ListCtrl.cpp, ToolTip.cpp...
struct KindOps {
    QWidget* (*createWidget)(WindowRecord& record, QWidget* parent, const char* text) = nullptr;
    // Returns true when it handled `message` (result in *result).
    bool (*proc)(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = nullptr;
    CWnd* (*makeObject)() = nullptr;
};
const KindOps& OpsFor(WindowKind kind);
WindowKind KindFromClassName(const char* className);

// Registered by the control sources.
const KindOps& StaticOps();
const KindOps& ButtonOps();
const KindOps& EditOps();
const KindOps& ComboOps();
const KindOps& ListBoxOps();
const KindOps& DateTimePickerOps();
const KindOps& ListOps();
const KindOps& HeaderOps();
const KindOps& ProgressOps();
const KindOps& SliderOps();
const KindOps& SpinOps();
const KindOps& ToolTipOps();

// Window text as the control shows it; for kinds without text, the record's title.
std::string WindowTextOf(WindowRecord& record);
void SetWindowTextOf(WindowRecord& record, const std::string& text);

// Popups (modal dialogs, sheets, boxes) the window owns, newest first.
std::vector<RecordPtr> OwnedPopups(HWND owner);

// The mouse buttons and modifier keys of the input being handled, as MK_ flags.
WPARAM CurrentMouseKeyFlags();
void NoteInputState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// Where the last mouse input happened (screen): the cursor of platforms without a real one.
void NoteCursor(QPoint screen);
void NoteKey(int virtualKey, bool down);
UINT VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// Starts the process's window server once a titled top-level window exists (RemoteWindows.cpp).
void PublishWindowsOnce();

// ---- Creation and the class library's private entry points ---------------------------------

struct CreateRequest {
    WindowKind kind = WindowKind::Plain;
    std::string className;
    DWORD exStyle = 0;
    std::string text;
    DWORD style = 0;
    RECT rect;
    HWND parent = nullptr;  // parent of a child window, owner of a top-level window
    UINT id = 0;
    void* createParam = nullptr;
};
// Creates the window (and its widgets), makes `object` its permanent object when given, and
// sends WM_CREATE, WM_SIZE and WM_MOVE. Null on failure.
HWND CreateWindowFor(CWnd* object, const CreateRequest& request);
bool DestroyWindowImpl(HWND hwnd);
// Lets the kind follow a style change (a list's header, an edit's read-only state...).
void ApplyKindStyle(WindowRecord& record, DWORD oldStyle);
// Rebuilds a top-level window's menu bar from its CMenu (Menu.cpp).
void RebuildMenuBar(WindowRecord& record);
// Runs a modal loop for the window until `ended` is set by EndDialog or the window goes; the
// window is shown when the loop first idles if it is still hidden (Dialog.cpp).
void RunModalLoopFor(HWND hwnd, const bool& ended);
// Ends a modal loop that runs for the window (Dialog.cpp).
void EndModalLoopFor(HWND hwnd);
// The message being handled on this thread.
const MSG* CurrentFrameMessage();

// A message only kind procedures see: the window's style changed (wParam: the old style).
constexpr UINT kStyleChangedMessage = 0x7FFE;
// The height a child control really takes for a requested height (a combo box keeps the rest
// for its drop-down list).
int AdjustChildHeight(WindowRecord& record, int requestedHeight);
void ApplyComboListColors(WindowRecord& combo, const ControlColors& colors);
// Shows the tooltip of a tool under the cursor (ToolTip.cpp); true when one applies.
bool HandleToolTipEvent(HWND hwnd, QWidget* receiver, QHelpEvent* event);
// Draws the window's video output, if it has one, over its surface (VideoOutput.cpp).
void PaintVideo(WindowRecord& record, QPainter& painter, QSize clientSize);
void VideoWindowGone(WindowRecord& record);

// Test scripts of menus and file dialogs (Menu.cpp, CommonDialogs.cpp).
void ResetMenuScripts();
void ResetFileDialogScripts();

// ---- GDI internals (Gdi.cpp) -----------------------------------------------------------------

// A DC on the window's surface clipped to `clip`; drawing marks nothing for repaint.
HDC OpenSurfaceDC(WindowRecord& record, const QRegion& clip);
void CloseSurfaceDC(HDC dc);
// A DC that draws nowhere; it keeps the colours a WM_CTLCOLOR handler sets on it.
HDC OpenScratchDC();
void ScratchDCColors(HDC dc, ControlColors* colors);
bool IsDefaultSysBrush(HBRUSH brush);
COLORREF BrushColor(HBRUSH brush);
QColor ColorFromRef(COLORREF color);
COLORREF RefFromColor(const QColor& color);
QRegion RegionOfHandle(HRGN region);
// Marks the thread as painting `hwnd` from its Qt paint event (so CPaintDC needs no flush).
class PaintScope {
public:
    explicit PaintScope(HWND hwnd);
    ~PaintScope();
    static HWND Current();

private:
    HWND previous_;
};

// ---- Other processes (RemoteWindows.cpp) ----------------------------------------------------

BOOL RemotePostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT RemoteSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RemoteIsWindow(HWND hwnd);
BOOL RemoteSetForegroundWindow(HWND hwnd);
HWND RemoteFindWindow(const char* className, const char* title);

// The class library's protected entry points, for the layer's own code.
struct Dispatch {
    static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
    static BOOL ChildNotify(CWnd* w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) { return w->OnChildNotify(m, wp, lp, r); }
};

}  // namespace platform::ui::detail
