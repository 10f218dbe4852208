// The Qt side of windows: client and frame widgets, the bridge from Qt input, focus and paint
// events to window messages, and the default window procedure of plain windows and dialogs.
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QWindow>

using namespace platform::ui::detail;

namespace platform::ui::detail {

namespace {

// The widget that is being handed an event for its own Qt handling right now, or null. RunNative
// sets and restores it, and BridgeEvent and InNativePass read it. It is kept per thread.
thread_local QWidget* t_nativeTarget = nullptr;
// The window last told WM_SETFOCUS by BridgeEvent. It can name a window that has since been
// destroyed, so it is checked with RecordOf before being reported as the previous focus.
HWND g_focusHwnd = nullptr;

// Bits of a key message's lParam.
constexpr LPARAM kKeyRepeatCount = 1;
// The scan code takes bits 16 to 23. A plain press of scan code 0x1E gives 0x001E0001, its
// auto-repeat 0x401E0001 and its release 0xC01E0001.
constexpr int kKeyScanShift = 16;
constexpr LPARAM kKeyAltDown = LPARAM(1) << 29;
constexpr LPARAM kKeyWasDown = LPARAM(1) << 30;
constexpr LPARAM kKeyReleased = LPARAM(1) << 31;
constexpr int kScanCodeMask = 0xFF;
constexpr UINT kControlCharMask = 0x1F;

// Sends the event to the widget a second time, marked so that BridgeEvent lets it through to Qt's
// own handling. The receiver is a QPointer because a message handler may delete the widget before
// this step runs. The previous target is put back at the end, so passes can nest.
void RunNative(QPointer<QWidget> receiver, QEvent* event)
{
    if (!receiver)
        return;
    QWidget* previous = t_nativeTarget;
    t_nativeTarget = receiver;
    QCoreApplication::sendEvent(receiver, event);
    t_nativeTarget = previous;
}

// Only these types are swallowed when they reach another widget during a native pass. Focus,
// resize and tooltip events are still bridged then.
bool IsInputEvent(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// Returns 0 for a button without a row, and BridgeEvent then leaves the event to Qt. Any type that
// is not a move, press or release counts as a double click, so callers must pass only the four
// mouse types.
UINT MouseMessage(QEvent::Type type, Qt::MouseButton button)
{
    struct Row {
        Qt::MouseButton button;
        UINT down, up, dbl;
    };
    static constexpr Row kRows[] = {
        {Qt::LeftButton, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
        {Qt::RightButton, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
        {Qt::MiddleButton, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
    };
    // Moves are answered before the table is searched, because Qt reports no button for them and
    // no row would match.
    if (type == QEvent::MouseMove)
        return WM_MOUSEMOVE;
    for (const Row& r : kRows) {
        if (r.button != button)
            continue;
        if (type == QEvent::MouseButtonPress)
            return r.down;
        if (type == QEvent::MouseButtonRelease)
            return r.up;
        return r.dbl;
    }
    return 0;
}

// The character a key press types, as WM_CHAR carries it (control characters included).
std::optional<UINT> CharCodeOf(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Ctrl with a letter gives the control character whatever the event's text is: Ctrl+C is 0x43
    // & 0x1F = 3.
    if ((mods & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        return UINT(key->key()) & kControlCharMask;
    const QString text = key->text();
    if (text.isEmpty())
        return std::nullopt;
    // Converting to UCS-4 joins a surrogate pair into one code. If the key produced several
    // characters, only the first is reported.
    const char32_t code = text.toUcs4().value(0, 0);
    if (code == 0)
        return std::nullopt;
    return UINT(code);
}

// Starts the window system's move or resize for a non-client hit.
bool StartNonClientAction(WindowRecord& record, LRESULT hit)
{
    // The frame has no window handle until Qt has created its native window, and without one there
    // is nothing to move or resize.
    QWindow* window = record.frame ? record.frame->windowHandle() : nullptr;
    if (!window)
        return false;
    Qt::Edges edges;
    switch (hit) {
    case HTCAPTION: return window->startSystemMove();
    case HTLEFT: edges = Qt::LeftEdge; break;
    case HTRIGHT: edges = Qt::RightEdge; break;
    case HTTOP: edges = Qt::TopEdge; break;
    case HTBOTTOM: edges = Qt::BottomEdge; break;
    case HTTOPLEFT: edges = Qt::TopEdge | Qt::LeftEdge; break;
    case HTTOPRIGHT: edges = Qt::TopEdge | Qt::RightEdge; break;
    case HTBOTTOMLEFT: edges = Qt::BottomEdge | Qt::LeftEdge; break;
    case HTBOTTOMRIGHT:
    case HTGROWBOX: edges = Qt::BottomEdge | Qt::RightEdge; break;
    // Other hit codes start nothing, though BridgeEvent still swallows the press that led to them.
    default: return false;
    }
    return window->startSystemResize(edges);
}

// Sees a Qt control's events before the control does. Objects that are not widgets, and widgets
// that map to no window, pass untouched. For the others a true result from BridgeEvent keeps the
// event from the control, which then gets it only through RunNative.
class ControlFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        const HWND hwnd = HwndOfWidget(watched);
        if (!hwnd)
            return false;
        return BridgeEvent(hwnd, static_cast<QWidget*>(watched), event, true);
    }
};

}  // namespace

// True while Qt is handling an event that RunNative sent on this thread.
bool InNativePass()
{
    return t_nativeTarget != nullptr;
}

// Suspends the native pass for the lifetime of this object. A nested event loop started from
// inside a control's own handling would otherwise lose input for every other widget, because
// BridgeEvent swallows it while a target is set. The destructor restores the target, so objects
// must be destroyed in reverse order of creation.
NestedLoopInput::NestedLoopInput() : suspended_(t_nativeTarget)
{
    t_nativeTarget = nullptr;
}

NestedLoopInput::~NestedLoopInput()
{
    t_nativeTarget = suspended_;
}

// One filter serves all controls. It is created on first use, belongs to the thread of that first
// call and is not deleted here, so Qt will only let it filter widgets of that thread.
QObject* ControlEventFilter()
{
    static ControlFilter* filter = new ControlFilter;
    return filter;
}

// Turns one Qt event into window messages. True means the event is dealt with and Qt must not
// process it further; false leaves it to Qt. With nativeControl set, the control's own Qt handling
// is attached to the message as a callback, so message handlers come first. The receiver may be a
// widget inside the window's main widget.
bool BridgeEvent(HWND hwnd, QWidget* receiver, QEvent* event, bool nativeControl)
{
    if (t_nativeTarget) {
        // This is the event coming back from RunNative. Bridging it again would send the same
        // message in an endless loop.
        if (receiver == t_nativeTarget)
            return false;
        // Input passed on to parents while a control handles it natively stays there.
        if (IsInputEvent(event->type())) {
            event->accept();
            return true;
        }
    }
    // Handlers called below may destroy the window, so RecordOf(hwnd) is asked again before work
    // continues after a delivery.
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return false;
    UiQueue& queue = UiQueue::Get();
    const QPointer<QWidget> guard(receiver);
    // The callback holds a plain pointer to the event, so it may run only while this call is still
    // active.
    auto nativeRun = [guard, event] { RunNative(guard, event); };

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // While the queue is gated the event is put aside and reported as handled. This comes
        // before the Note calls, so the input state recorded here does not run ahead of the
        // messages.
        if (queue.Gated()) {
            queue.DeferInput(receiver, event);
            return true;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        NoteInputState(mouse->modifiers(), mouse->buttons());
        NoteCursor(mouse->globalPosition().toPoint());
        const UINT message = MouseMessage(event->type(), mouse->button());
        if (!message || !record->widget)
            return false;
        // A left press on a top-level window first asks where it hit. If a program answers
        // HTCAPTION for part of its client area, the press starts a window move and no
        // WM_LBUTTONDOWN follows. The default answer, HTCLIENT, goes on to the ordinary message.
        if (message == WM_LBUTTONDOWN && record->topLevel) {
            const QPoint screen = mouse->globalPosition().toPoint();
            // The hit test uses screen coordinates cut to 16 bits. An x of -5, as on a monitor to
            // the left, travels as 0xFFFB and must be sign-extended by the reader.
            const LRESULT hit = Deliver(hwnd, WM_NCHITTEST, 0, MAKELPARAM(WORD(screen.x()), WORD(screen.y())));
            if (hit != HTCLIENT && hit != HTNOWHERE && RecordOf(hwnd)) {
                StartNonClientAction(*record, hit);
                event->accept();
                return true;
            }
        }
        // An event on an inner widget is first mapped to the window's main widget, which must be
        // its ancestor. The client origin is then taken off: a point at (10, 10) with an origin of
        // (2, 2) is sent as (8, 8).
        const QPoint widgetPoint = receiver == record->widget ? mouse->position().toPoint()
                                                              : receiver->mapTo(record->widget, mouse->position().toPoint());
        const QPoint client = widgetPoint - ClientOrigin(*record);
        MSG msg;
        msg.hwnd = hwnd;
        msg.message = message;
        msg.wParam = CurrentMouseKeyFlags();
        msg.lParam = MAKELPARAM(WORD(client.x()), WORD(client.y()));
        // Only controls get a callback; a client widget has no Qt behaviour of its own to run.
        NativeEvent native;
        if (nativeControl)
            native.run = nativeRun;
        DeliverQueued(msg, &native);
        event->accept();
        return true;
    }
    case QEvent::Wheel: {
        if (queue.Gated()) {
            queue.DeferInput(receiver, event);
            return true;
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        NoteInputState(wheel->modifiers(), wheel->buttons());
        // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so no mapping
        // to the client area is done.
        const QPoint screen = wheel->globalPosition().toPoint();
        MSG msg;
        msg.hwnd = hwnd;
        msg.message = WM_MOUSEWHEEL;
        // The vertical delta goes in the high word as a signed 16-bit value: 120 for one usual
        // notch up, and -120, stored as 0xFF88, for one down. Purely horizontal scrolling is sent
        // with a delta of 0.
        msg.wParam = MAKEWPARAM(WORD(CurrentMouseKeyFlags()), WORD(SHORT(wheel->angleDelta().y())));
        msg.lParam = MAKELPARAM(WORD(screen.x()), WORD(screen.y()));
        NativeEvent native;
        if (nativeControl)
            native.run = nativeRun;
        DeliverQueued(msg, &native);
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (queue.Gated()) {
            queue.DeferInput(receiver, event);
            return true;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        // Key events carry no mouse buttons, so these are taken from the application.
        NoteInputState(key->modifiers(), QGuiApplication::mouseButtons());
        const UINT vk = VirtualKeyFromQt(key->key(), key->modifiers());
        if (vk)
            NoteKey(int(vk), press);
        const bool alt = key->modifiers() & Qt::AltModifier;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        // Alt alone makes a system key. Ctrl+Alt together stays an ordinary key, so it gives
        // WM_KEYDOWN and WM_CHAR.
        const bool system = alt && !ctrl;
        LPARAM lp = kKeyRepeatCount | (LPARAM(key->nativeScanCode() & kScanCodeMask) << kKeyScanShift);
        if (alt)
            lp |= kKeyAltDown;
        if (!press)
            lp |= kKeyWasDown | kKeyReleased;
        else if (key->isAutoRepeat())
            lp |= kKeyWasDown;
        // Only a press can type a character; a release never leads to WM_CHAR.
        const std::optional<UINT> ch = press ? CharCodeOf(key) : std::nullopt;
        bool consumed = false;
        if (vk) {
            MSG msg;
            msg.hwnd = hwnd;
            msg.message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            msg.wParam = vk;
            msg.lParam = lp;
            NativeEvent native;
            // For a key that types something, the control's own handling waits for the character
            // message, or it would act twice. An arrow key runs it with WM_KEYDOWN; the letter "a"
            // runs it with WM_CHAR, so a handler that drops WM_CHAR can keep the letter out.
            if (nativeControl && !ch)
                native.run = nativeRun;
            // A key consumed here, before delivery, sends neither its key message nor its
            // character.
            consumed = PreTranslateChain(msg);
            if (!consumed)
                Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam, &native);
        }
        // The key-down handler may have closed the window, and then no character follows.
        if (ch && !consumed && RecordOf(hwnd)) {
            MSG msg;
            msg.hwnd = hwnd;
            msg.message = system ? WM_SYSCHAR : WM_CHAR;
            msg.wParam = *ch;
            msg.lParam = lp;
            NativeEvent native;
            // Controls type characters, not system characters (Alt+letter is a mnemonic).
            if (nativeControl && !system)
                native.run = nativeRun;
            DeliverQueued(msg, &native);
        } else if (!vk && !ch && nativeControl) {
            // A key with neither a virtual key code nor a character has no message to travel with,
            // so the control gets it directly.
            RunNative(guard, event);
        }
        // The control may have ignored the event in its own pass. Accepting it here stops Qt from
        // offering the same key to the parent widgets.
        event->accept();
        return true;
    }
    case QEvent::FocusIn: {
        auto* focus = static_cast<QFocusEvent*>(event);
        // Focus changes caused by a popup such as a menu are not reported to the program. Neither
        // are those that come while the queue is gated; they go to Qt alone and leave g_focusHwnd
        // as it is.
        if (focus->reason() == Qt::PopupFocusReason || queue.Gated())
            return false;
        // Focus arriving in a window that already counts as focused, for instance on another of
        // its inner widgets, sends no second WM_SETFOCUS.
        if (g_focusHwnd == hwnd)
            return false;
        const HWND old = RecordOf(g_focusHwnd) ? g_focusHwnd : nullptr;
        // Set before the delivery, so a handler that moves the focus again starts from the new
        // state.
        g_focusHwnd = hwnd;
        NativeEvent native;
        if (nativeControl)
            native.run = nativeRun;
        Deliver(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, &native);
        return true;
    }
    case QEvent::FocusOut: {
        auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() == Qt::PopupFocusReason || queue.Gated() || g_focusHwnd != hwnd)
            return false;
        // If the widget that now has the focus belongs to the same window, the window as a whole
        // has not lost it.
        const HWND next = HwndOfWidget(QApplication::focusWidget());
        if (next == hwnd)
            return false;
        // Cleared before the delivery, so no window counts as focused while WM_KILLFOCUS is
        // handled.
        g_focusHwnd = nullptr;
        NativeEvent native;
        if (nativeControl)
            native.run = nativeRun;
        Deliver(hwnd, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0, &native);
        return true;
    }
    case QEvent::ToolTip:
        return HandleToolTipEvent(hwnd, receiver, static_cast<QHelpEvent*>(event));
    case QEvent::Resize:
    case QEvent::Move:
        // Only the control's main widget decides the window's geometry; inner widgets are skipped.
        // The result stays false because Qt must still handle the event.
        if (nativeControl && receiver == record->widget)
            UpdateSharedGeometry(*record);
        return false;
    default:
        return false;
    }
}

// ---- ClientWidget -------------------------------------------------------------------------------

ClientWidget::ClientWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd)
{
    // The three attributes go together: paintEvent covers what it is asked for from the surface,
    // so Qt need not clear anything first, and after a resize only the newly exposed part needs
    // repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_StaticContents);
    // Without tracking, Qt reports moves only while a button is held, and WM_MOUSEMOVE would be
    // missing for plain hovering.
    setMouseTracking(true);
    // Neither Tab nor a click gives this widget the focus by itself.
    setFocusPolicy(Qt::NoFocus);
}

// Offers input, focus and tooltip events to BridgeEvent and falls back to QWidget for those it
// declines. Tooltip and context menu requests always end here, so they do not travel on to a
// parent widget.
bool ClientWidget::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::ToolTip:
        if (BridgeEvent(hwnd_, this, e, false))
            return true;
        if (e->type() == QEvent::ToolTip)
            return true;
        break;
    case QEvent::ContextMenu:
        return true;
    default:
        break;
    }
    return QWidget::event(e);
}

// Works in two steps: PaintPending lets the program bring the surface up to date, then the
// requested part of the surface is copied to the screen.
void ClientWidget::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    RecordPtr record = RecordOf(hwnd_);
    if (!record) {
        painter.fillRect(e->rect(), Qt::black);
        return;
    }
    // The surface holds the window's pixels; only what the window itself marked invalid is
    // painted by the program. Everything else (a screenshot, an uncovered part) shows the surface.
    if (!record->pendingInvalid.isEmpty()) {
        // Program code must not paint while the queue is gated or redraw is off. The surface is
        // shown as it stands and a later repaint is requested.
        if (UiQueue::Get().Gated() || !record->redraw)
            UiQueue::Get().RepaintAfterGate(hwnd_);
        else
            PaintPending(*record, QRegion());
    }
    {
        // The lock covers only the copy and is released before the video is drawn.
        std::scoped_lock lock(record->surface->lock);
        record->surface->Ensure(size());
        painter.setClipRegion(e->region());
        painter.drawImage(e->rect(), record->surface->image, e->rect());
    }
    // Drawn last, so it lies over the window's own pixels.
    PaintVideo(*record, painter, size());
}

void ClientWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (RecordPtr record = RecordOf(hwnd_)) {
        {
            std::scoped_lock lock(record->surface->lock);
            record->surface->Ensure(size());
        }
        // What the window grew by has never been painted.
        const QRegion exposed = QRegion(rect()) - QRegion(QRect(QPoint(0, 0), e->oldSize().expandedTo(QSize(0, 0))));
        // Growing from 100x50 to 120x60 exposes a strip 20 wide on the right and one 10 high at
        // the bottom; shrinking exposes nothing. On the first resize the old size is invalid and
        // is raised to 0x0, so the whole area counts as new. The marks are set before
        // SyncGeometry, so whatever that triggers finds them in place.
        record->pendingInvalid += exposed;
        record->pendingErase += exposed;
        SyncGeometry(*record);
    }
}

void ClientWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (RecordPtr record = RecordOf(hwnd_))
        SyncGeometry(*record);
}

// Lets the program paint what is marked invalid, plus the extra region, into the surface: first
// WM_ERASEBKGND for the part to erase, then WM_PAINT. With nothing invalid it sends no message.
void PaintPending(WindowRecord& record, const QRegion& extra)
{
    const HWND hwnd = ToHwnd(record);
    record.pendingInvalid += extra;
    record.pendingErase += extra;
    // Only pixels that are also going to be painted may be erased, or they would stay blank.
    record.pendingErase &= record.pendingInvalid;
    if (record.pendingInvalid.isEmpty())
        return;
    UiQueue& queue = UiQueue::Get();
    ++queue.paintDepth;
    if (!record.pendingErase.isEmpty()) {
        const QRegion erase = record.pendingErase;
        // Emptied before the message goes out, so an erase request made by the handler is
        // collected afresh and not wiped afterwards.
        record.pendingErase = QRegion();
        HDC dc = OpenSurfaceDC(record, erase);
        Deliver(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        CloseSurfaceDC(dc);
    }
    PaintScope scope(hwnd);
    Deliver(hwnd, WM_PAINT, 0, 0);
    --queue.paintDepth;
    // The region is emptied even if the handler validated nothing; otherwise each later paintEvent
    // would send WM_PAINT for it again. The check comes first because the handler may have
    // destroyed the window.
    if (RecordOf(hwnd))
        record.pendingInvalid = QRegion();
}

// ---- FrameWidget --------------------------------------------------------------------------------

FrameWidget::FrameWidget(HWND hwnd, QWidget* ownerFrame) : QWidget(ownerFrame, Qt::Window), hwnd_(hwnd)
{
    // Closing must not delete the widget, since closeEvent leaves the decision to the window's
    // messages.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The client must not be null. Changing the parent hides a widget in Qt, and unlike SetMenuBar
// this does not show it again, so the caller has to.
void FrameWidget::SetClient(QWidget* client)
{
    client_ = client;
    client->setParent(this);
    LayoutChildren();
}

// Null removes the bar and gives its space back to the client.
void FrameWidget::SetMenuBar(QWidget* menuBar)
{
    if (menuBar_ && menuBar_ != menuBar) {
        // The old bar may be busy in one of its own signals: it leaves now and dies later.
        menuBar_->hide();
        menuBar_->setParent(nullptr);
        menuBar_->deleteLater();
    }
    menuBar_ = menuBar;
    if (menuBar)
        menuBar->setParent(this);
    LayoutChildren();
    // Needed because setParent hid the bar; it is shown only once it has its place.
    if (menuBar)
        menuBar->show();
}

// Uses the size hint and not the current height, so the value is right before the bar has been
// laid out.
int FrameWidget::MenuBarHeight() const
{
    return menuBar_ ? menuBar_->sizeHint().height() : 0;
}

// The bar takes the top and the client the rest. In a 400x300 frame with a bar 22 high, the client
// starts at y 22 and is 278 high. A frame lower than its bar gives the client height 0, never a
// negative one.
void FrameWidget::LayoutChildren()
{
    const int menu = MenuBarHeight();
    if (menuBar_)
        menuBar_->setGeometry(0, 0, width(), menu);
    if (client_)
        client_->setGeometry(0, menu, width(), std::max(0, height() - menu));
}

bool FrameWidget::event(QEvent* e)
{
    // Keys arrive here when nothing inside has the focus: they belong to the window itself.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && client_) {
        // A key passed up from a focused child is not the window's and goes to QWidget. The client
        // is named as receiver, so a deferred key is stored for it and not for the frame.
        if (QApplication::focusWidget() == nullptr || QApplication::focusWidget() == this)
            if (BridgeEvent(hwnd_, client_, e, false))
                return true;
    }
    return QWidget::event(e);
}

void FrameWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The children are placed first, so the geometry is taken from the new layout.
    LayoutChildren();
    if (RecordPtr record = RecordOf(hwnd_))
        UpdateSharedGeometry(*record);
}

void FrameWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (RecordPtr record = RecordOf(hwnd_))
        SyncGeometry(*record);
}

// Qt's own close is always refused. The request becomes SC_CLOSE, which the default procedure
// turns into WM_CLOSE: a dialog then receives IDCANCEL and a plain window is destroyed. While the
// queue is gated the command is posted instead of being delivered at once.
void FrameWidget::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (!RecordOf(hwnd_))
        return;
    if (UiQueue::Get().Gated())
        platform::ui::PostMessage(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        Deliver(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void FrameWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    RecordPtr record = RecordOf(hwnd_);
    if (!record)
        return;
    if (e->type() == QEvent::WindowStateChange) {
        SyncGeometry(*record);
    } else if (e->type() == QEvent::ActivationChange && !UiQueue::Get().Gated()) {
        // WM_NCACTIVATE goes out before WM_ACTIVATE, and the second is dropped if handling the
        // first destroyed the window.
        const bool active = isActiveWindow();
        Deliver(hwnd_, WM_NCACTIVATE, active, 0);
        if (RecordOf(hwnd_))
            Deliver(hwnd_, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
    }
}

// ---- Colours ------------------------------------------------------------------------------------

ControlColors AskControlColors(WindowRecord& control, UINT ctlColor)
{
    ControlColors colors;
    RecordPtr parent = RecordOf(control.parent);
    if (!parent)
        return colors;
    // The parent's handler sets its colours on this scratch DC; nothing is drawn for the user.
    // ScratchDCColors reads them back before the DC is closed.
    HDC dc = OpenScratchDC();
    // The kind is an offset from WM_CTLCOLORMSGBOX: CTLCOLOR_STATIC, 6, gives 0x0132 + 6 = 0x0138,
    // which is WM_CTLCOLORSTATIC.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(
        Deliver(control.parent, WM_CTLCOLORMSGBOX + ctlColor, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ToHwnd(control))));
    ScratchDCColors(dc, &colors);
    CloseSurfaceDC(dc);
    // A default system brush means that the parent chose no background, so the control keeps its
    // themed look.
    if (brush && !IsDefaultSysBrush(brush)) {
        colors.haveBackground = true;
        colors.background = BrushColor(brush);
    }
    return colors;
}

// Asks the parent for colours with the message that fits the control's kind and puts the answer
// into the widget's palette. Kinds not listed keep their palette.
void ApplyControlColors(WindowRecord& control)
{
    if (!control.widget)
        return;
    UINT kind = CTLCOLOR_STATIC;
    switch (control.kind) {
    case WindowKind::Edit:
        // A read-only edit asks as a static, so the parent can colour it like a label.
        kind = (control.style & ES_READONLY) ? CTLCOLOR_STATIC : CTLCOLOR_EDIT;
        break;
    case WindowKind::ComboBox:
        kind = CTLCOLOR_EDIT;
        break;
    case WindowKind::Button:
        // Types up to BS_DEFPUSHBUTTON are push buttons. Check boxes, radio buttons and group
        // boxes ask as statics because they show the parent's background.
        kind = ((control.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) ? CTLCOLOR_BTN : CTLCOLOR_STATIC;
        break;
    case WindowKind::Static:
        return;  // statics ask at every paint
    case WindowKind::Progress:
    case WindowKind::Slider:
        kind = CTLCOLOR_STATIC;
        break;
    default:
        return;
    }
    const ControlColors colors = AskControlColors(control, kind);
    // Starts from the current palette, so a colour the parent does not answer this time keeps its
    // last value.
    QPalette palette = control.widget->palette();
    if (colors.haveText) {
        const QColor text = ColorFromRef(colors.text);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
    }
    if (colors.haveBackground) {
        const QColor back = ColorFromRef(colors.background);
        palette.setColor(QPalette::Window, back);
        if (kind == CTLCOLOR_EDIT)
            palette.setColor(QPalette::Base, back);
        // A drop-down list draws its selection field as a button.
        if (control.kind == WindowKind::ComboBox)
            palette.setColor(QPalette::Button, back);
    }
    control.widget->setPalette(palette);
    // The drop-down list is asked about separately, as a list box, and may get other colours than
    // the field.
    if (control.kind == WindowKind::ComboBox)
        ApplyComboListColors(control, AskControlColors(control, CTLCOLOR_LISTBOX));
}

}  // namespace platform::ui::detail

// ---- The default window procedure of each kind ---------------------------------------------------

LRESULT CWnd::KindDefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return 0;
    LRESULT result = 0;
    const KindOps& ops = OpsFor(record->kind);
    // The kind's own procedure has the first say. If it returns true its result is final, and the
    // general handling below is skipped.
    if (ops.proc && ops.proc(*record, message, wParam, lParam, &result))
        return result;
    const bool dialogLike = record->kind == WindowKind::Dialog || record->kind == WindowKind::PropertySheet;
    switch (message) {
    case WM_CLOSE:
        if (dialogLike) {
            // Closing a dialog acts like pressing Cancel, so its cancel handler decides what
            // happens. The command is sent even when the dialog has no such button.
            HWND cancel = platform::ui::GetDlgItem(m_hWnd, IDCANCEL);
            SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        } else {
            DestroyWindow();
        }
        return 0;
    case WM_SYSCOMMAND:
        switch (UINT(wParam) & SC_COMMAND_MASK) {
        case SC_CLOSE: SendMessage(WM_CLOSE); break;
        case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(SW_RESTORE); break;
        case SC_MOVE:
            if (record->frame && record->frame->windowHandle())
                record->frame->windowHandle()->startSystemMove();
            break;
        case SC_SIZE:
            // The command names no edge, so the bottom right corner is used.
            if (record->frame && record->frame->windowHandle())
                record->frame->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            break;
        default: break;
        }
        return 0;
    case WM_PAINT: {
        CPaintDC validate(this);
        return 0;
    }
    case WM_ERASEBKGND: {
        if (!dialogLike)
            return 0;  // plain windows have no background brush
        // The dialog asks itself for its background brush, which lets a WM_CTLCOLORDLG handler
        // change it. A null answer falls back to the button face colour.
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(m_hWnd)));
        if (!brush)
            brush = platform::ui::GetSysColorBrush(COLOR_BTNFACE);
        CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
        RECT client;
        GetClientRect(&client);
        if (dc)
            dc->FillRect(&client, CBrush::FromHandle(brush));
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
        return reinterpret_cast<LRESULT>(platform::ui::GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return reinterpret_cast<LRESULT>(platform::ui::GetSysColorBrush(COLOR_WINDOW));
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_SETTEXT:
        SetWindowTextOf(*record, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    case WM_GETTEXT: {
        // With no buffer, or no room even for a terminator, nothing is written.
        if (!lParam || wParam == 0)
            return 0;
        return LRESULT(platform::text::CopyToBuffer(reinterpret_cast<char*>(lParam), size_t(wParam), WindowTextOf(*record)));
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(WindowTextOf(*record).size());
    case WM_SETFONT:
        // The handle is stored even without a widget, so WM_GETFONT can return it. Nothing here
        // takes ownership of the font.
        record->font = reinterpret_cast<HFONT>(wParam);
        if (record->widget) {
            record->widget->setFont(platform::ui::QFontFromHandle(record->font));
            if (lParam)
                record->widget->update();
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(record->font);
    case WM_SETREDRAW:
        SetRedraw(BOOL(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // An unhandled wheel message climbs from parent to parent and ends at the top-level
        // window.
        if (!record->topLevel && record->parent)
            return platform::ui::SendMessage(record->parent, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// ---- Kinds ---------------------------------------------------------------------------------------

namespace platform::ui::detail {

// Kinds without their own procedure, dialogs and plain windows among them, share one empty entry,
// so callers must test proc before calling it.
const KindOps& OpsFor(WindowKind kind)
{
    static const KindOps kNone{};
    switch (kind) {
    case WindowKind::Static: return StaticOps();
    case WindowKind::Button: return ButtonOps();
    case WindowKind::Edit: return EditOps();
    case WindowKind::ComboBox: return ComboOps();
    case WindowKind::ListBox: return ListBoxOps();
    case WindowKind::DateTimePicker: return DateTimePickerOps();
    case WindowKind::ListView: return ListOps();
    case WindowKind::Header: return HeaderOps();
    case WindowKind::Progress: return ProgressOps();
    case WindowKind::Slider: return SliderOps();
    case WindowKind::Spin: return SpinOps();
    case WindowKind::ToolTip: return ToolTipOps();
    default: return kNone;
    }
}

// The comparison ignores case, and a null or unknown name gives a plain window. "#32770" is the
// system's class name for dialogs.
WindowKind KindFromClassName(const char* className)
{
    if (!className)
        return WindowKind::Plain;
    struct Row {
        const char* name;
        WindowKind kind;
    };
    static constexpr Row kRows[] = {
        {"Button", WindowKind::Button},
        {"Edit", WindowKind::Edit},
        {"Static", WindowKind::Static},
        {"ComboBox", WindowKind::ComboBox},
        {"ListBox", WindowKind::ListBox},
        {"SysDateTimePick32", WindowKind::DateTimePicker},
        {"SysListView32", WindowKind::ListView},
        {"SysHeader32", WindowKind::Header},
        {"msctls_progress32", WindowKind::Progress},
        {"msctls_trackbar32", WindowKind::Slider},
        {"msctls_updown32", WindowKind::Spin},
        {"tooltips_class32", WindowKind::ToolTip},
        {"#32770", WindowKind::Dialog},
    };
    for (const Row& r : kRows)
        if (platform::text::EqualsNoCase(className, r.name))
            return r.kind;
    return WindowKind::Plain;
}

// Passes the old style as wParam, so the kind's procedure can compare it with the one in the
// record. Kinds without a procedure have nothing to update.
void ApplyKindStyle(WindowRecord& record, DWORD oldStyle)
{
    const KindOps& ops = OpsFor(record.kind);
    LRESULT ignored = 0;
    if (ops.proc)
        ops.proc(record, kStyleChangedMessage, oldStyle, 0, &ignored);
}

}  // namespace platform::ui::detail
