// Window creation, geometry, visibility, z-order, re-parenting and window shapes.
#include "platform/core/Debug.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

using namespace platform::ui::detail;

namespace platform::ui::detail {

namespace {

// A top-level window's default limits when WM_GETMINMAXINFO leaves them.
constexpr int kMinTrackWidth = 1;
constexpr int kMinTrackHeight = 1;
// Added to the virtual desktop's width and height to get the largest size a window may be dragged
// to, both in GetSystemMetrics and in the defaults ApplyTrackSize offers.
constexpr int kMaxTrackExtra = 12;
// The dynamic property that holds the record id. It is set on the frame as well as on the client
// widget, so the id can be read from either one.
constexpr char kHwndProperty[] = "pravix.hwnd";

// Margins the desktop draws around a top-level window. They are zero for a child window and for a
// frame that has no native window yet, which is why creation calls winId() on the frame early.
QMargins DecorationMargins(const WindowRecord& record)
{
    if (!record.frame)
        return {};
    QWindow* window = record.frame->windowHandle();
    return window ? window->frameMargins() : QMargins();
}

// For a scroll area the client area is what lies inside its border, so it can be smaller than the
// widget. ClientOrigin gives the matching offset, and the two must stay in step.
QSize ClientSizeOf(const WindowRecord& record)
{
    if (!record.widget)
        return {};
    if (auto* area = qobject_cast<QAbstractScrollArea*>(record.widget.data()))
        return area->contentsRect().size();
    return record.widget->size();
}

// RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself, so the sums are built from width and height. A 100x50 rectangle at (10, 20) becomes {10,
// 20, 110, 70}, where r.right() would have given 109.
RECT ToRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Screen coordinates in both cases. A top-level window includes the desktop's frame, because
// geometry() leaves it out and the margins are added back; a child has no such frame and is just
// its widget.
QRect WindowRectOf(const WindowRecord& record)
{
    if (record.frame) {
        const QMargins m = DecorationMargins(record);
        const QRect g = record.frame->geometry();
        return g.marginsAdded(m);
    }
    if (!record.widget)
        return {};
    return QRect(record.widget->mapToGlobal(QPoint(0, 0)), record.widget->size());
}

// Offset between a child's Qt position, which counts from the parent widget's corner, and its
// position in the parent's client area. With a parent whose border is 1 pixel, a child at client
// (10, 10) sits at widget position (11, 11). Code that sets a position adds this offset, code that
// reads one subtracts it.
QPoint ParentOrigin(const WindowRecord& record)
{
    RecordPtr parent = RecordOf(record.parent);
    return parent ? ClientOrigin(*parent) : QPoint();
}

// Climbs the parent chain until a record marked topLevel. The result is null when the chain ends
// before one is found.
HWND TopLevelOf(HWND hwnd)
{
    RecordPtr r = RecordOf(hwnd);
    while (r && !r->topLevel)
        r = RecordOf(r->parent);
    return r ? ToHwnd(*r) : nullptr;
}

// Width and height describe the whole window, but QWidget::resize excludes the desktop's frame, so
// the margins come off first. With margins of 4 left, right and bottom and 30 on top, a 400x300
// window gives a 392x266 frame widget. QWidget::move needs no such correction, since it places the
// outer corner.
void MoveTopLevel(WindowRecord& record, int x, int y, int width, int height, bool move, bool size)
{
    FrameWidget* frame = static_cast<FrameWidget*>(record.frame.data());
    if (!frame)
        return;
    const QMargins m = DecorationMargins(record);
    if (size) {
        QSize windowSize(width, height);
        // Limits the size before the margins are removed, because the window states its limits for
        // the whole window. This sends WM_GETMINMAXINFO, so a handler runs in the middle of the
        // move.
        ApplyTrackSize(record, &windowSize);
        frame->resize(std::max(0, windowSize.width() - m.left() - m.right()), std::max(0, windowSize.height() - m.top() - m.bottom()));
    }
    if (move)
        frame->move(x, y);
    frame->LayoutChildren();
}

void MoveChild(WindowRecord& record, int x, int y, int width, int height, bool move, bool size)
{
    if (!record.widget)
        return;
    const QPoint origin = ParentOrigin(record);
    // Starts from the present geometry, so a call that only moves keeps the size and a call that
    // only sizes keeps the position.
    QRect g = record.widget->geometry();
    if (move)
        g.moveTopLeft(QPoint(x, y) + origin);
    // Negative sizes become 0 before and after AdjustChildHeight, which may replace the requested
    // height depending on the record.
    if (size)
        g.setSize(QSize(std::max(0, width), std::max(0, AdjustChildHeight(record, std::max(0, height)))));
    record.widget->setGeometry(g);
}

void SetTopMost(WindowRecord& record, bool topMost)
{
    const DWORD old = record.exStyle;
    if (topMost)
        record.exStyle |= WS_EX_TOPMOST;
    else
        record.exStyle &= ~WS_EX_TOPMOST;
    // ApplyFrameStyle may hide and show the frame again, so it runs only when the topmost bit has
    // really changed. For a child just the bit changes, as there is no frame to restyle.
    if (old != record.exStyle)
        ApplyFrameStyle(record);
}

}  // namespace

// Where the client area starts inside the widget: the inner corner of a scroll area's border, and
// (0, 0) for other widgets. Conversions between client and widget coordinates go through this
// value.
QPoint ClientOrigin(const WindowRecord& record)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(record.widget.data()))
        return area->contentsRect().topLeft();
    return {};
}

// How much larger a window rectangle is than its client area. The menu bar lies inside the frame
// widget and is therefore not part of the margins: margins of 4, 4, 30 and 4 with a 20 pixel menu
// bar give 8 by 54.
QSize FrameExtra(const WindowRecord& record)
{
    if (!record.frame)
        return {};
    const QMargins m = DecorationMargins(record);
    const int menu = static_cast<FrameWidget*>(record.frame.data())->MenuBarHeight();
    return QSize(m.left() + m.right(), m.top() + m.bottom() + menu);
}

// Publishes size, rectangle and visibility for readers on other threads. The Qt widgets are
// measured before the lock is taken, so it is held just for the three assignments.
void UpdateSharedGeometry(WindowRecord& record)
{
    const QSize client = ClientSizeOf(record);
    const RECT window = ToRect(WindowRectOf(record));
    const bool visible = record.frame ? record.frame->isVisible() : (record.widget && record.widget->isVisible());
    std::scoped_lock lock(Registry::Get().Lock());
    record.clientSize = client;
    record.windowRect = window;
    record.visible = visible;
}

// Compares the widget's present geometry with what the window was last told and sends WM_SIZE,
// then WM_MOVE, for what changed. With `force` both are sent regardless, as a new window needs.
// Code that moves or sizes a window calls this afterwards rather than sending the messages itself.
void SyncGeometry(WindowRecord& record, bool force)
{
    if (!record.widget || !record.alive)
        return;
    // While the queue is gated no message may be delivered, so a later sync is requested and the
    // last told values stay untouched. That later call then still finds the difference.
    if (UiQueue::Get().Gated()) {
        UiQueue::Get().RequestGeometrySync();
        return;
    }
    UpdateSharedGeometry(record);
    const HWND hwnd = ToHwnd(record);
    UINT type = SIZE_RESTORED;
    if (record.frame)
        type = record.frame->isMinimized() ? SIZE_MINIMIZED : record.frame->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    const QSize size = ClientSizeOf(record);
    // The new values are stored before the message goes out. A WM_SIZE handler that moves or sizes
    // its own window comes back here, and would otherwise see the same change again and repeat the
    // message.
    if (force || size != record.lastSize || type != record.lastSizeType) {
        record.lastSize = size;
        record.lastSizeType = type;
        // A minimised window is told 0x0, while lastSize keeps the widget's real size. The change
        // of type alone is enough to send WM_SIZE again when it is restored.
        const QSize told = type == SIZE_MINIMIZED ? QSize(0, 0) : size;
        Deliver(hwnd, WM_SIZE, type, MAKELPARAM(WORD(told.width()), WORD(told.height())));
    }
    // The WM_SIZE handler may have destroyed the window.
    if (!record.alive || !record.widget)
        return;
    // WM_MOVE reports the corner of the client area: on the screen for a top-level window, in the
    // parent's client coordinates for a child.
    QPoint pos;
    if (record.topLevel)
        pos = record.widget->mapToGlobal(ClientOrigin(record));
    else
        pos = record.widget->pos() - ParentOrigin(record);
    if (force || pos != record.lastPos) {
        record.lastPos = pos;
        // Each coordinate is cut to 16 bits, so -8 travels as 0xFFF8 and the receiver has to read
        // it back as a signed value.
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(pos.x()), WORD(pos.y())));
    }
}

// Asks the window for its limits through WM_GETMINMAXINFO, with defaults filled in first so that a
// handler may change just some fields, and installs them on the frame. When `windowSize` is given
// it is also clamped to those limits; it counts the desktop's frame, as the limits do.
void ApplyTrackSize(WindowRecord& record, QSize* windowSize)
{
    if (!record.frame)
        return;
    MINMAXINFO info;
    const int maxW = platform::ui::GetSystemMetrics(SM_CXMAXTRACK);
    const int maxH = platform::ui::GetSystemMetrics(SM_CYMAXTRACK);
    info.ptMaxSize = POINT{maxW, maxH};
    info.ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
    info.ptMaxTrackSize = POINT{maxW, maxH};
    Deliver(ToHwnd(record), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The handler may have destroyed the window or made it a child, and then there is no frame
    // left to limit.
    if (!record.frame)
        return;
    const QMargins m = DecorationMargins(record);
    const int dw = m.left() + m.right();
    const int dh = m.top() + m.bottom();
    // Qt's limits on the frame widget leave out the desktop's frame, so the margins are taken off.
    // A minimum width of 200 with 8 pixels of side margins becomes 192.
    record.frame->setMinimumSize(std::max(0, info.ptMinTrackSize.x - dw), std::max(0, info.ptMinTrackSize.y - dh));
    record.frame->setMaximumSize(std::max(1, info.ptMaxTrackSize.x - dw), std::max(1, info.ptMaxTrackSize.y - dh));
    if (windowSize) {
        // std::clamp requires its lower bound not to exceed its upper one, so the upper is raised
        // when a handler's limits cross. The minimum then wins: with minimum 500 and maximum 400,
        // a width of 450 becomes 500.
        windowSize->setWidth(std::clamp<int>(windowSize->width(), info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x)));
        windowSize->setHeight(std::clamp<int>(windowSize->height(), info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y)));
    }
}

// Translates the style bits, the topmost bit and the shaped flag into Qt window flags. Call it
// after changing any of them; it reads the record and does nothing when the resulting flags are
// already set.
void ApplyFrameStyle(WindowRecord& record)
{
    QWidget* frame = record.frame;
    if (!frame)
        return;
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the full mask is compared. A
    // window with just WS_BORDER would otherwise count as having a title bar.
    const bool caption = (record.style & WS_CAPTION) == WS_CAPTION;
    const bool thick = (record.style & WS_THICKFRAME) != 0;
    // A shaped window loses its frame whatever its style says, because a mask cannot clip what the
    // desktop draws. Otherwise a window is frameless when it has neither caption, thick frame nor
    // dialog frame.
    if (record.shaped || (!caption && !thick && !(record.style & WS_DLGFRAME))) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // This hint switches off Qt's default title bar and buttons, so the window gets just the
        // ones its style asks for below.
        flags |= Qt::CustomizeWindowHint;
        if (caption)
            flags |= Qt::WindowTitleHint;
        if (record.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (record.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (record.style & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (record.exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    if (frame->windowFlags() == flags)
        return;
    const bool visible = frame->isVisible();
    const QPoint pos = frame->pos();
    frame->setWindowFlags(flags);  // hides the window
    // Changing the flags can create a new native window, so the position is put back. The window
    // is then shown without activation, since a change of style must not take the focus from
    // another window; the attribute is cleared again so that later shows behave normally.
    frame->move(pos);
    if (visible) {
        frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
        frame->show();
        frame->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

// Builds a window in a fixed order: record, widgets, link to the object, placement, WM_CREATE,
// first WM_SIZE and WM_MOVE, and finally showing it. From the placement on, handlers may run and
// may destroy the window, hence the repeated RecordOf checks. Returns null when creation is
// refused or the window is gone by the end.
HWND CreateWindowFor(CWnd* object, const CreateRequest& request)
{
    if (!OnUiThread()) {
        platform::OutputDebugString("CreateWindow(): windows are created on the UI thread");
        return nullptr;
    }
    platform::ui::InitializeUiThread();
    const bool child = (request.style & WS_CHILD) != 0;
    RecordPtr parent = RecordOf(request.parent);
    if (child && (!parent || !parent->widget)) {
        platform::OutputDebugString("CreateWindow(): a child window needs a parent");
        return nullptr;
    }
    RecordPtr record = Registry::Get().Create(request.kind);
    const HWND hwnd = ToHwnd(*record);
    record->className = request.className;
    // WS_VISIBLE is held back until ShowWindow sets it. ShowWindow takes this bit as the earlier
    // state, and with the bit already set it would not send WM_SHOWWINDOW.
    record->style = request.style & ~WS_VISIBLE;
    record->exStyle = request.exStyle;
    record->title = request.text;
    QWidget* parentWidget = nullptr;
    FrameWidget* frame = nullptr;
    if (child) {
        record->parent = request.parent;
        record->controlId = int(request.id);
        parentWidget = parent->widget;
    } else {
        {
            std::scoped_lock lock(Registry::Get().Lock());
            record->topLevel = true;
        }
        // The owner is the top-level window around the requested parent, as frames are owned by
        // frames. A dialog created with a button as parent thus belongs to the window that holds
        // the button.
        record->owner = parent ? TopLevelOf(request.parent) : nullptr;
        RecordPtr owner = RecordOf(record->owner);
        frame = new FrameWidget(hwnd, owner ? owner->frame.data() : nullptr);
        frame->setProperty(kHwndProperty, qulonglong(record->id));
        frame->setWindowTitle(QString::fromStdString(request.text));
        record->frame = frame;
        parentWidget = frame;
    }
    const KindOps& ops = OpsFor(request.kind);
    QWidget* widget = ops.createWidget ? ops.createWidget(*record, parentWidget, request.text.c_str())
                                       : new ClientWidget(hwnd, parentWidget);
    widget->setProperty(kHwndProperty, qulonglong(record->id));
    record->widget = widget;
    if (frame) {
        frame->SetClient(widget);
        ApplyFrameStyle(*record);
        frame->winId();  // a native window now, so its frame margins are known
    } else {
        // An explicit hide keeps the child hidden when Qt shows its parent; otherwise it would
        // appear together with the parent without having been shown itself.
        widget->setVisible(false);
    }
    if (request.style & WS_DISABLED)
        widget->setEnabled(false);
    // The object is linked before the window is placed, because MoveTopLevel already sends
    // WM_GETMINMAXINFO. That handler and OnCreate can then use m_hWnd.
    record->object = object;
    if (object)
        object->m_hWnd = hwnd;

    const RECT& r = request.rect;
    if (child)
        MoveChild(*record, r.left, r.top, r.right - r.left, r.bottom - r.top, true, true);
    else
        MoveTopLevel(*record, r.left, r.top, r.right - r.left, r.bottom - r.top, true, true);
    if (child && request.kind != WindowKind::Plain && request.kind != WindowKind::Dialog)
        ApplyControlColors(*record);
    // A new window has never been painted: it gets erased and painted when first shown.
    record->pendingInvalid = QRegion(QRect(QPoint(0, 0), record->widget->size()));
    record->pendingErase = record->pendingInvalid;

    // The structure passes on the request as it was made, with WS_VISIBLE still in the style and
    // the control id in hMenu. Its strings point into the request, so a handler that needs them
    // later must copy them.
    CREATESTRUCT create;
    create.lpCreateParams = request.createParam;
    create.hwndParent = request.parent;
    create.hMenu = request.id;
    create.x = r.left;
    create.y = r.top;
    create.cx = r.right - r.left;
    create.cy = r.bottom - r.top;
    create.style = request.style;
    create.lpszName = request.text.c_str();
    create.lpszClass = request.className.c_str();
    create.dwExStyle = request.exStyle;
    // A result of -1 from WM_CREATE refuses the window, which is then destroyed again.
    if (Deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindowImpl(hwnd);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window and still returned success.
    if (!RecordOf(hwnd))
        return nullptr;
    // Forced, so a new window gets its first WM_SIZE and WM_MOVE even if its geometry equals the
    // record's initial values.
    SyncGeometry(*record, true);
    if ((request.style & WS_VISIBLE) && RecordOf(hwnd))
        platform::ui::ShowWindow(hwnd, SW_SHOW);
    // Repeated here because SyncGeometry publishes nothing while the queue is gated, and other
    // threads should find the new window's geometry either way.
    UpdateSharedGeometry(*record);
    if (record->topLevel && !record->title.empty())
        PublishWindowsOnce();
    return RecordOf(hwnd) ? hwnd : nullptr;
}

}  // namespace platform::ui::detail

// ---- CWnd geometry ---------------------------------------------------------------------------

void CWnd::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    RecordPtr record = RecordOf(m_hWnd);
    const QSize size = record ? ClientSizeOf(*record) : QSize();
    *rect = RECT{0, 0, size.width(), size.height()};
}

// Measures the live widgets instead of the values published for other threads. A child's rectangle
// is in screen coordinates too, and a handle without a window gives an empty rectangle.
void CWnd::GetWindowRect(RECT* rect) const
{
    if (!rect)
        return;
    RecordPtr record = RecordOf(m_hWnd);
    *rect = record ? ToRect(WindowRectOf(*record)) : RECT{};
}

// Adds the client offset before mapping, and ScreenToClient subtracts it after mapping, so the two
// undo each other. The point is left unchanged when the window no longer exists.
void CWnd::ClientToScreen(POINT* point) const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!point || !record || !record->widget)
        return;
    const QPoint p = record->widget->mapToGlobal(QPoint(point->x, point->y) + ClientOrigin(*record));
    *point = POINT{p.x(), p.y()};
}

// Both corners go through the point version and shift by the same amount, so the size is kept.
// `rect` must not be null.
void CWnd::ClientToScreen(RECT* rect) const
{
    POINT a{rect->left, rect->top};
    POINT b{rect->right, rect->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(POINT* point) const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!point || !record || !record->widget)
        return;
    const QPoint p = record->widget->mapFromGlobal(QPoint(point->x, point->y)) - ClientOrigin(*record);
    *point = POINT{p.x(), p.y()};
}

void CWnd::ScreenToClient(RECT* rect) const
{
    POINT a{rect->left, rect->top};
    POINT b{rect->right, rect->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

// Goes by way of the screen; a null `to` leaves the result in screen coordinates. With client
// corners at screen (100, 100) and (80, 90), the point (5, 5) becomes (105, 105) and then (25,
// 15).
void CWnd::MapWindowPoints(CWnd* to, RECT* rect) const
{
    ClientToScreen(rect);
    if (to)
        to->ScreenToClient(rect);
}

void CWnd::MapWindowPoints(CWnd* to, POINT* points, UINT count) const
{
    for (UINT i = 0; i < count; ++i) {
        ClientToScreen(&points[i]);
        if (to)
            to->ScreenToClient(&points[i]);
    }
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint)
{
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// A null `insertAfter` means that the z-order stays as it is. HWND_TOP is itself a null handle, so
// without the added SWP_NOZORDER the call would raise the window; pass &wndTop to do that.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return platform::ui::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : HWND_TOP, x, y, cx, cy,
                                      insertAfter ? flags : flags | SWP_NOZORDER);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record || !placement)
        return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT) <= 44 ? sizeof(WINDOWPLACEMENT) : 44;
    placement->flags = 0;
    QRect normal = WindowRectOf(*record);
    if (record->frame) {
        placement->showCmd = record->frame->isMinimized() ? SW_SHOWMINIMIZED
                             : record->frame->isMaximized() ? SW_SHOWMAXIMIZED
                                                            : SW_SHOWNORMAL;
        // For a minimised or maximised window the saved rectangle is the one it returns to. Qt
        // gives that without the desktop's frame, so the margins are added to match GetWindowRect.
        const QRect n = record->frame->normalGeometry();
        if (n.isValid() && placement->showCmd != SW_SHOWNORMAL)
            normal = n.marginsAdded(DecorationMargins(*record));
    } else {
        // A child's state comes from its own style bit, so a hidden parent does not matter, and
        // its rectangle is in the parent's client coordinates.
        placement->showCmd = (record->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
        normal.moveTopLeft(record->widget ? record->widget->pos() - ParentOrigin(*record) : QPoint());
    }
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = ToRect(normal);
    return TRUE;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record || !placement)
        return FALSE;
    const RECT& r = placement->rcNormalPosition;
    // Restored first, so that the move below applies to the normal rectangle and not to the
    // minimised or maximised one.
    if (record->frame && (record->frame->isMaximized() || record->frame->isMinimized()))
        record->frame->showNormal();
    MoveWindow(&r, TRUE);
    // A hidden window given SW_SHOWNORMAL just takes the new rectangle and stays hidden; other
    // commands are carried out.
    if (placement->showCmd != SW_SHOWNORMAL || IsWindowVisible())
        ShowWindow(int(placement->showCmd));
    return TRUE;
}

void CWnd::BringWindowToTop()
{
    platform::ui::BringWindowToTop(m_hWnd);
}

BOOL CWnd::IsIconic() const
{
    return platform::ui::IsIconic(m_hWnd);
}

BOOL CWnd::IsZoomed() const
{
    return platform::ui::IsZoomed(m_hWnd);
}

// Centres on the given or actual owner if that is visible, otherwise on the free area of the
// primary screen. A 400x300 window over an 800x600 owner at (100, 100) lands at 100 + 200 = 300
// and 100 + 150 = 250.
void CWnd::CenterWindow(CWnd* alternateOwner)
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return;
    CRect mine;
    GetWindowRect(&mine);
    CRect around;
    CWnd* owner = alternateOwner ? alternateOwner : GetOwner();
    if (owner && owner->IsWindowVisible()) {
        owner->GetWindowRect(&around);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->availableGeometry();
        around = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    int x = around.left + (around.Width() - mine.Width()) / 2;
    int y = around.top + (around.Height() - mine.Height()) / 2;
    // The position was worked out on the screen, but SetWindowPos expects a child's position in
    // its parent's client coordinates.
    if (!record->topLevel) {
        POINT p{x, y};
        if (CWnd* parent = GetParent())
            parent->ScreenToClient(&p);
        x = p.x;
        y = p.y;
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::ShowWindow(int command)
{
    return platform::ui::ShowWindow(m_hWnd, command);
}

// Asks Qt whether the window is really shown, so a child in a hidden parent counts as invisible
// even with WS_VISIBLE set. ShowWindow goes by the style bit instead.
BOOL CWnd::IsWindowVisible() const
{
    RecordPtr record = RecordOf(m_hWnd);
    if (!record)
        return FALSE;
    if (record->frame)
        return record->frame->isVisible();
    return record->widget && record->widget->isVisible();
}

// ---- Free functions -------------------------------------------------------------------------------

namespace platform::ui {

// The return value is the earlier WS_VISIBLE bit, not success. WM_SHOWWINDOW goes out just when
// that bit is about to change, and before the widget changes.
BOOL ShowWindow(HWND hwnd, int command)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread())
        return FALSE;
    const bool wasVisible = (record->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        if (!wasVisible)
            return FALSE;
        Deliver(hwnd, WM_SHOWWINDOW, FALSE, 0);
        record->style &= ~WS_VISIBLE;
        if (record->frame)
            record->frame->hide();
        else
            record->widget->hide();
        UpdateSharedGeometry(*record);
        return TRUE;
    }
    if (!wasVisible)
        Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window.
    if (!RecordOf(hwnd))
        return wasVisible;
    record->style |= WS_VISIBLE;
    if (!record->frame) {
        record->widget->show();
    } else {
        QWidget* frame = record->frame;
        const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE;
        frame->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        switch (command) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            frame->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            frame->showMaximized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            frame->showNormal();
            break;
        // SW_SHOW, SW_SHOWNA and the like end here and leave a minimised or maximised window in
        // that state; they just make a hidden one visible.
        default:
            if (!frame->isVisible())
                frame->show();
            break;
        }
        frame->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (activate) {
            frame->raise();
            frame->activateWindow();
        }
        // Showing can change the margins, and the frame's limits are computed from them, so they
        // are set anew once the window is up.
        ApplyTrackSize(*record);
        static_cast<FrameWidget*>(frame)->LayoutChildren();
    }
    SyncGeometry(*record);
    return wasVisible;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    return w ? w->EnableWindow(enable) : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Works in steps: position and size, z-order, show or hide, and last the sync that sends WM_SIZE
// and WM_MOVE. Handlers thus see the window in its final place and order.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread())
        return FALSE;
    const bool move = !(flags & SWP_NOMOVE);
    const bool size = !(flags & SWP_NOSIZE);
    if (record->topLevel)
        MoveTopLevel(*record, x, y, cx, cy, move, size);
    else
        MoveChild(*record, x, y, cx, cy, move, size);

    if (!(flags & SWP_NOZORDER)) {
        QWidget* target = record->frame ? record->frame.data() : record->widget.data();
        // The special handles are tested first, and just the remaining values are looked up as
        // windows.
        if (insertAfter == HWND_TOPMOST) {
            SetTopMost(*record, true);
            target->raise();
        } else if (insertAfter == HWND_NOTOPMOST) {
            SetTopMost(*record, false);
        } else if (insertAfter == HWND_TOP) {
            target->raise();
        } else if (insertAfter == HWND_BOTTOM) {
            target->lower();
        } else if (RecordPtr after = RecordOf(insertAfter); after && after->widget && !record->topLevel &&
                                                          after->widget->parentWidget() == target->parentWidget()) {
            // Reached for a child and a sibling inside the same Qt parent. Any other window passed
            // as `insertAfter` leaves the order as it was.
            target->stackUnder(after->widget);
        }
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    // Showing or hiding sends messages, and their handlers may have destroyed the window.
    if (RecordOf(hwnd))
        SyncGeometry(*record);
    return TRUE;
}

// Adds to the pending regions, kept in client coordinates, and lets Qt schedule the paint. The
// rectangle is first cut to the client area: {80, 40, 120, 60} in a 100x50 client leaves 20x10
// pixels at (80, 40). If nothing is left, the call succeeds without effect.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread())
        return FALSE;
    QRect area = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
                      : QRect(QPoint(0, 0), ClientSizeOf(*record));
    area = area.intersected(QRect(QPoint(0, 0), ClientSizeOf(*record)));
    if (area.isEmpty())
        return TRUE;
    // Without `erase` the area is repainted over its old background; an erase requested earlier
    // for the same area stays pending.
    record->pendingInvalid += area;
    if (erase)
        record->pendingErase += area;
    // Controls ask their parent for colours whenever they paint.
    if (record->kind != WindowKind::Plain && record->kind != WindowKind::Dialog && !record->topLevel)
        ApplyControlColors(*record);
    record->widget->update(area.translated(ClientOrigin(*record)));
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread())
        return FALSE;
    // With nothing invalid, a hidden window or a gated queue there is nothing to do now. The
    // pending region is kept for a later paint.
    if (record->pendingInvalid.isEmpty() || !record->widget->isVisible() || UiQueue::Get().Gated())
        return TRUE;
    record->widget->repaint(record->pendingInvalid);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w)
        return FALSE;
    w->ClientToScreen(point);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w)
        return FALSE;
    w->ScreenToClient(point);
    return TRUE;
}

// Moves the client widget between a parent window and a frame of its own; handle, record and
// object stay the same. Null is returned on failure, but also when the window was top-level
// before, so it does not tell the two apart.
HWND SetParent(HWND hwnd, HWND newParent)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread() || hwnd == newParent)
        return nullptr;
    const HWND oldParent = record->topLevel ? nullptr : record->parent;
    const bool visible = (record->style & WS_VISIBLE) != 0;
    QWidget* widget = record->widget;
    // The window keeps its numbers: a child's place in its parent becomes a place on the screen.
    const QPoint place = record->topLevel ? WindowRectOf(*record).topLeft() : widget->pos() - ParentOrigin(*record);
    const QSize size = widget->size();

    if (newParent) {
        RecordPtr parent = RecordOf(newParent);
        // Checked before anything changes, so a missing new parent leaves the window as it was.
        if (!parent || !parent->widget)
            return nullptr;
        // Qt deletes children together with their parent, so the widget is moved out before the
        // old frame is disposed of. The frame goes through deleteLater because this call may come
        // from one of its own events.
        QPointer<QWidget> oldFrame = record->frame;
        widget->setParent(parent->widget);
        record->frame = nullptr;
        if (oldFrame) {
            oldFrame->hide();
            oldFrame->deleteLater();
        }
        {
            std::scoped_lock lock(Registry::Get().Lock());
            record->topLevel = false;
        }
        record->parent = newParent;
        record->owner = nullptr;
        record->style = (record->style & ~WS_POPUP) | WS_CHILD;
        widget->move(place + ClientOrigin(*parent));
        widget->resize(size);
        // Qt hides a widget when its parent changes, so the earlier visibility is put back.
        widget->setVisible(visible);
    } else if (!record->topLevel) {
        auto* frame = new FrameWidget(hwnd, nullptr);
        frame->setProperty(kHwndProperty, qulonglong(record->id));
        frame->setWindowTitle(QString::fromStdString(record->title));
        record->frame = frame;
        frame->SetClient(widget);
        // Inside a frame the client widget is kept shown, and visibility is decided by the frame,
        // which is shown further down if the child was visible.
        widget->setVisible(true);
        {
            std::scoped_lock lock(Registry::Get().Lock());
            record->topLevel = true;
        }
        record->parent = nullptr;
        record->style = (record->style & ~WS_CHILD) | WS_POPUP;
        // Comes after the style and topLevel updates because it reads the record. The native
        // window is then created so that the frame's margins are known.
        ApplyFrameStyle(*record);
        frame->winId();
        frame->resize(size);
        frame->move(place);
        frame->LayoutChildren();
        if (visible) {
            frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
            frame->show();
            frame->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        if (!record->title.empty())
            PublishWindowsOnce();
    }
    SyncGeometry(*record);
    return oldParent;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return FALSE;
    // A window of another process has no frame here, so it is handled before the thread check and
    // the search for a frame.
    if (record->kind == WindowKind::Remote)
        return RemoteSetForegroundWindow(hwnd);
    if (!OnUiThread())
        return FALSE;
    // A child cannot be activated by itself, so its top-level window is brought forward instead.
    while (record && !record->topLevel)
        record = RecordOf(record->parent);
    if (!record || !record->frame)
        return FALSE;
    if (record->frame->isMinimized())
        record->frame->showNormal();
    record->frame->raise();
    record->frame->activateWindow();
    return TRUE;
}

// A top-level window is raised and also activated; a child just comes to the top among its
// siblings.
BOOL BringWindowToTop(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !OnUiThread())
        return FALSE;
    if (record->frame) {
        record->frame->raise();
        record->frame->activateWindow();
    } else if (record->widget) {
        record->widget->raise();
    }
    return TRUE;
}

BOOL IsIconic(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    return record && record->frame && record->frame->isMinimized();
}

BOOL IsZoomed(HWND hwnd)
{
    RecordPtr record = RecordOf(hwnd);
    return record && record->frame && record->frame->isMaximized();
}

namespace {

// Puts a top-level window's content (without the desktop's frame) at `content` on the screen.
void KeepContentAt(WindowRecord& record, QPoint content)
{
    // QWindow::setPosition places the content, while QWidget::move places the outer corner with
    // the desktop's frame. Without a native window there are no margins yet, and the two mean the
    // same.
    if (QWindow* window = record.frame->windowHandle())
        window->setPosition(content);
    else
        record.frame->move(content);
}

}  // namespace

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->widget || !OnUiThread())
        return 0;
    QWidget* target = record->frame ? record->frame.data() : record->widget.data();
    // Taken before the frame may be removed below, since the region was given relative to the
    // window as it is now.
    const QMargins m = DecorationMargins(*record);
    QRegion shape = region ? RegionOfHandle(region) : QRegion();
    // A region that holds the whole window leaves it unshaped.
    const QRect window(0, 0, target->width() + m.left() + m.right(), target->height() + m.top() + m.bottom());
    // Subtracting the shape from the window's rectangle leaves nothing when the region covers it,
    // so a 400x300 region on a 400x300 window counts as no shape.
    const bool whole = !region || (QRegion(window) - shape).isEmpty();
    if (whole) {
        target->clearMask();
        if (record->shaped) {
            // The frame comes back around the client area where it is now.
            const QPoint content = record->frame->geometry().topLeft();
            // Cleared before the call because ApplyFrameStyle reads it to decide on the frame;
            // below it is set first for the same reason.
            record->shaped = false;
            ApplyFrameStyle(*record);
            KeepContentAt(*record, content);
        }
    } else {
        // The region is in window coordinates: the frame's corner. The desktop's frame cannot be
        // clipped, so a shaped top-level window goes without it, its content staying in place.
        if (record->frame && !record->shaped) {
            const QPoint content = record->frame->geometry().topLeft();
            record->shaped = true;
            ApplyFrameStyle(*record);
            KeepContentAt(*record, content);
        }
        // From window to widget coordinates: with margins of 4 on the left and 30 on top, the
        // region's point (4, 30) becomes the widget's (0, 0).
        target->setMask(shape.translated(-m.left(), -m.top()));
    }
    if (redraw)
        target->update();
    return 1;
}

int GetSystemMetrics(int index)
{
    // The screen is asked just when a GUI application exists. Without one the function still
    // answers, using a single 1024x768 screen.
    QScreen* screen = HaveApplication() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect available = screen ? screen->availableGeometry() : geometry;
    const QRect virtualGeometry = screen ? screen->virtualGeometry() : geometry;
    // Fixed sizes, independent of the desktop's real theme. Code that needs the actual frame of a
    // window should use its margins instead.
    constexpr int kScrollBar = 17;
    constexpr int kCaption = 23;
    constexpr int kBorder = 1;
    constexpr int kFrame = 4;
    constexpr int kMenu = 20;
    constexpr int kIcon = 32;
    constexpr int kDoubleClick = 4;
    switch (index) {
    case SM_CXSCREEN: return geometry.width();
    case SM_CYSCREEN: return geometry.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return kScrollBar;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXICON:
    case SM_CYICON: return kIcon;
    case SM_CYMENU: return kMenu;
    case SM_CXFULLSCREEN: return available.width();
    // The free height less one caption: with the 768 pixel fallback screen, 768 - 23 = 745.
    case SM_CYFULLSCREEN: return available.height() - kCaption;
    case SM_CXMINTRACK: return kMinTrackWidth;
    case SM_CYMINTRACK: return kMinTrackHeight;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDoubleClick;
    case SM_CXMAXTRACK: return virtualGeometry.width() + kMaxTrackExtra;
    case SM_CYMAXTRACK: return virtualGeometry.height() + kMaxTrackExtra;
    // A maximised window counts its frame on both sides beyond the free area, so a width of 1024
    // gives 1024 + 2 * 4 = 1032.
    case SM_CXMAXIMIZED: return available.width() + 2 * kFrame;
    case SM_CYMAXIMIZED: return available.height() + 2 * kFrame;
    case SM_CXVIRTUALSCREEN: return virtualGeometry.width();
    case SM_CYVIRTUALSCREEN: return virtualGeometry.height();
    case SM_CMONITORS: return screen ? int(QGuiApplication::screens().size()) : 1;
    default: return 0;
    }
}

}  // namespace platform::ui
