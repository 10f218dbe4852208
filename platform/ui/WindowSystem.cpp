// The window registry, the UI thread's queue (sent and posted messages, timers, the wait
// gate) and the thread-safe message functions.
#include "platform/ui/WindowSystem_p.h"

#include "platform/core/Debug.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <set>

namespace platform::ui::detail {

namespace {

// Wake events are merged, at most one pending at a time through wakePending_, while call events
// are posted one per queued call. That is why the two need separate types.
constexpr QEvent::Type kWakeEvent = QEvent::Type(QEvent::User + 0x3A1);
constexpr QEvent::Type kCallEvent = QEvent::Type(QEvent::User + 0x3A2);
// Repeating timers fire at most this often, however short their period.
constexpr UINT kMinTimerPeriodMs = 10;
// How long one slice of event processing may take while the UI thread waits.
constexpr int kWaitEventSliceMs = 5;
constexpr char kHwndProperty[] = "pravix.hwnd";

// One delivery in progress. Frames nest when a handler sends another message, so the last frame is
// the innermost one.
struct Frame {
    MSG msg;
    NativeEvent* native;
};
// Per thread, so it needs no lock. A push may move the frames, so a pointer or iterator into it
// must not be kept across a nested Deliver.
thread_local std::vector<Frame> t_frames;

// Zero point of the message clock, fixed by the first call. InitializeOnce calls it so that the
// clock starts with the application.
std::chrono::steady_clock::time_point StartTime()
{
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

struct InputState {
    Qt::KeyboardModifiers modifiers;
    Qt::MouseButtons buttons;
    std::set<int> keysDown;
    std::optional<QPoint> cursor;  // the last known cursor where the platform has none of its own
};

// The offscreen and minimal platforms have no pointer: the cursor is where input last was.
bool VirtualCursor()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application there is no platform pointer to ask, so that case counts as
    // virtual too.
    if (!app)
        return true;
    const QString name = QGuiApplication::platformName();
    return name == QStringLiteral("offscreen") || name == QStringLiteral("minimal");
}
InputState& Input()
{
    static InputState state;
    return state;
}

}  // namespace

// ---- Surface ------------------------------------------------------------------------------

void Surface::Ensure(QSize size)
{
    // A QImage with a zero side is a null image, so an empty window still gets one pixel.
    size = size.expandedTo(QSize(1, 1));
    if (image.size() == size)
        return;
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(Qt::black);
    if (!image.isNull()) {
        const int w = std::min(image.width(), size.width());
        const int h = std::min(image.height(), size.height());
        for (int y = 0; y < h; ++y)
            std::copy_n(reinterpret_cast<const QRgb*>(image.constScanLine(y)), w, reinterpret_cast<QRgb*>(grown.scanLine(y)));
    }
    image = std::move(grown);
}

// ---- Registry ------------------------------------------------------------------------------

Registry& Registry::Get()
{
    static Registry* registry = new Registry;  // outlives every window, also at exit
    return *registry;
}

// The registry and the caller share the record. The id is taken under the lock, so two threads
// creating windows at once get different ids.
RecordPtr Registry::Create(WindowKind kind)
{
    auto record = std::make_shared<WindowRecord>();
    record->kind = kind;
    std::scoped_lock lock(lock_);
    record->id = nextId_;
    // Odd steps keep ids apart from small integers and from each other's neighbours.
    nextId_ += 2;
    records_[record->id] = record;
    return record;
}

// Gives null for a null handle, an unknown id or a record no longer alive. The returned pointer
// keeps the record in memory, but the window may still be removed while the caller holds it.
RecordPtr Registry::Find(HWND hwnd) const
{
    if (!hwnd)
        return nullptr;
    std::scoped_lock lock(lock_);
    auto it = records_.find(IdFromHwnd(hwnd));
    if (it == records_.end() || !it->second->alive)
        return nullptr;
    return it->second;
}

// Removing an unknown id does nothing, so a second call for the same window is harmless.
void Registry::Remove(std::uintptr_t id)
{
    // Holds the record past the erase. If the map had the last other reference, the record would
    // otherwise be destroyed while the lock is held.
    RecordPtr keep;
    {
        std::scoped_lock lock(lock_);
        auto it = records_.find(id);
        if (it == records_.end())
            return;
        keep = it->second;
        // Code that still holds a RecordPtr learns from this flag that the window is gone.
        keep->alive = false;
        records_.erase(it);
    }
    // The temporary object goes outside the lock: its destructor looks windows up.
    keep->temporary.reset();
}

// Returns a snapshot, so callers can walk it without the lock while windows are created or
// removed. An entry may therefore die during the walk.
std::vector<RecordPtr> Registry::All() const
{
    std::scoped_lock lock(lock_);
    std::vector<RecordPtr> all;
    all.reserve(records_.size());
    for (const auto& [id, r] : records_)
        if (r->alive)
            all.push_back(r);
    return all;
}

RecordPtr RecordOf(HWND hwnd)
{
    return Registry::Get().Find(hwnd);
}

// Climbs from the object through its parents to the nearest one carrying the handle property, so
// an inner child widget resolves to the window around it. Null if nobody in the chain has it.
HWND HwndOfWidget(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant v = o->property(kHwndProperty);
        if (v.isValid())
            return HwndFromId(static_cast<std::uintptr_t>(v.toULongLong()));
    }
    return nullptr;
}

// A permanent object wins. Otherwise a temporary CWnd is made once and kept in the record, so
// later calls return the same pointer until Remove or a reset drops it.
CWnd* ObjectFor(WindowRecord& record)
{
    if (record.object)
        return record.object;
    if (!record.temporary) {
        const KindOps& ops = OpsFor(record.kind);
        CWnd* made = ops.makeObject ? ops.makeObject() : new CWnd;
        made->m_hWnd = ToHwnd(record);
        record.temporary.reset(made);
    }
    return record.temporary.get();
}

bool HaveApplication()
{
    return QCoreApplication::instance() != nullptr;
}

// The UI thread is the one the application object lives in. With no application the answer is
// false on every thread.
bool OnUiThread()
{
    return HaveApplication() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

std::vector<RecordPtr> OwnedPopups(HWND owner)
{
    std::vector<RecordPtr> popups;
    for (auto& r : Registry::Get().All()) {
        if (r->owner != owner || !r->topLevel || !r->visible)
            continue;
        if (r->kind == WindowKind::Dialog || r->kind == WindowKind::PropertySheet || r->kind == WindowKind::MessageBox)
            popups.push_back(r);
    }
    // Ids only grow, so sorting them downwards puts the newest popup first: ids 5, 9 and 7 come
    // out as 9, 7, 5.
    std::sort(popups.begin(), popups.end(), [](const RecordPtr& a, const RecordPtr& b) { return a->id > b->id; });
    return popups;
}

// ---- Dispatching ------------------------------------------------------------------------------

const MSG* CurrentFrameMessage()
{
    return t_frames.empty() ? nullptr : &t_frames.back().msg;
}

// Runs the window procedure directly on the UI thread; from another thread, or for a dead or
// remote window, it gives 0 without calling anything. The local RecordPtr keeps the record alive
// even if the handler destroys the window.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, NativeEvent* native)
{
    if (!OnUiThread())
        return 0;
    RecordPtr record = RecordOf(hwnd);
    if (!record || record->kind == WindowKind::Remote)
        return 0;
    CWnd* object = ObjectFor(*record);
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = platform::ui::GetMessageTime();
    platform::ui::GetCursorPos(&msg.pt);
    // The frame lets RunPendingNative and NativeReached, called from inside the handler, find the
    // native event that belongs to this message.
    t_frames.push_back({msg, native});
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    t_frames.pop_back();
    return result;
}

// Offers the message to the target and then to each parent up to and including the first top-level
// window. Only permanent objects are asked. The message is passed by reference, so changes a
// handler makes are what DeliverQueued then delivers.
bool PreTranslateChain(MSG& msg)
{
    HWND h = msg.hwnd;
    while (h) {
        // Looked up afresh at each step, as a handler may have destroyed windows further up. The
        // record in hand still answers topLevel and parent after its own window is gone.
        RecordPtr record = RecordOf(h);
        if (!record)
            return false;
        if (record->object && record->object->PreTranslateMessage(&msg))
            return true;
        if (record->topLevel)
            return false;
        h = record->parent;
    }
    return false;
}

// Path for posted messages and timers. SendMessage goes straight to Deliver and so skips the
// pre-translation.
void DeliverQueued(MSG& msg, NativeEvent* native)
{
    if (PreTranslateChain(msg))
        return;
    Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam, native);
}

// Runs the native handling attached to the innermost matching frame, at most once. Outer frames
// with the same window and message are left alone.
void RunPendingNative(HWND hwnd, UINT message)
{
    for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it) {
        if (it->msg.hwnd != hwnd || it->msg.message != message)
            continue;
        if (it->native && !it->native->ran) {
            // Set before the call, so that a nested request for the same event does not run it
            // again.
            it->native->ran = true;
            if (it->native->run)
                it->native->run();
        }
        // Nothing may touch the iterator after run(): a nested Deliver can reallocate t_frames.
        return;
    }
}

// Tells whether the innermost matching delivery has had its native handling run. It is false too
// when that delivery carries no native event.
bool NativeReached(HWND hwnd, UINT message)
{
    for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
        if (it->msg.hwnd == hwnd && it->msg.message == message)
            return it->native && it->native->ran;
    return false;
}

void NotifyParentCommand(HWND control, UINT code)
{
    RecordPtr record = RecordOf(control);
    if (!record || !record->parent)
        return;
    // The control id goes in the low word and the code in the high word: id 0x3E9 with code 0x300
    // gives 0x030003E9.
    platform::ui::SendMessage(record->parent, WM_COMMAND, MAKEWPARAM(WORD(record->controlId), WORD(code)),
                              reinterpret_cast<LPARAM>(control));
}

// Fills the three common header fields itself, overwriting what the caller put there. The send is
// synchronous, so the header can live on the caller's stack.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code)
{
    RecordPtr record = RecordOf(control);
    if (!record || !record->parent)
        return 0;
    header->hwndFrom = control;
    header->idFrom = UINT_PTR(record->controlId);
    header->code = code;
    return platform::ui::SendMessage(record->parent, WM_NOTIFY, WPARAM(record->controlId), reinterpret_cast<LPARAM>(header));
}

// ---- Input state ------------------------------------------------------------------------------

void NoteInputState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    Input().modifiers = modifiers;
    Input().buttons = buttons;
}

void NoteCursor(QPoint screen)
{
    Input().cursor = screen;
}

void NoteKey(int virtualKey, bool down)
{
    if (down)
        Input().keysDown.insert(virtualKey);
    else
        Input().keysDown.erase(virtualKey);
}

// Built from the state last given to NoteInputState, not from Qt's current state. Left button with
// Shift held gives MK_LBUTTON | MK_SHIFT, which is 0x0005.
WPARAM CurrentMouseKeyFlags()
{
    const InputState& s = Input();
    WPARAM flags = 0;
    if (s.buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (s.buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (s.buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (s.modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (s.modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// Returns 0 for a key with no mapping.
UINT VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers)
{
    // Qt's codes for digits and letters equal the virtual key codes, so they pass unchanged.
    // Keypad digits are shifted instead: Key_5 becomes VK_NUMPAD0 + 5 = 0x65.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (modifiers & Qt::KeypadModifier)
            return VK_NUMPAD0 + UINT(key - Qt::Key_0);
        return UINT(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return UINT(key);
    // Both ranges are contiguous, so F5 is VK_F1 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + UINT(key - Qt::Key_F1);
    struct Pair {
        int qt;
        UINT vk;
    };
    static constexpr Pair kKeys[] = {
        {Qt::Key_Backspace, VK_BACK},     {Qt::Key_Tab, VK_TAB},          {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},      {Qt::Key_Enter, VK_RETURN},     {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},    {Qt::Key_Alt, VK_MENU},         {Qt::Key_Pause, VK_PAUSE},
        {Qt::Key_CapsLock, VK_CAPITAL},   {Qt::Key_Escape, VK_ESCAPE},    {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, VK_PRIOR},       {Qt::Key_PageDown, VK_NEXT},    {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},          {Qt::Key_Left, VK_LEFT},        {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT},        {Qt::Key_Down, VK_DOWN},        {Qt::Key_Print, VK_SNAPSHOT},
        {Qt::Key_Insert, VK_INSERT},      {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Help, VK_HELP},
        {Qt::Key_Meta, VK_LWIN},          {Qt::Key_Menu, VK_APPS},        {Qt::Key_Asterisk, VK_MULTIPLY},
        {Qt::Key_Plus, VK_OEM_PLUS},      {Qt::Key_Comma, VK_OEM_COMMA},  {Qt::Key_Minus, VK_OEM_MINUS},
        {Qt::Key_Period, VK_OEM_PERIOD},  {Qt::Key_Slash, VK_OEM_2},      {Qt::Key_Semicolon, VK_OEM_1},
        {Qt::Key_QuoteLeft, VK_OEM_3},    {Qt::Key_NumLock, VK_NUMLOCK},  {Qt::Key_ScrollLock, VK_SCROLL},
        {Qt::Key_VolumeMute, VK_VOLUME_MUTE}, {Qt::Key_VolumeDown, VK_VOLUME_DOWN}, {Qt::Key_VolumeUp, VK_VOLUME_UP},
        {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK}, {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK},
        {Qt::Key_MediaStop, VK_MEDIA_STOP}, {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE},
    };
    // Must come before the table, which holds the main keyboard's codes: a keypad plus is VK_ADD,
    // not VK_OEM_PLUS. Other keypad keys, such as Enter, go on to the table.
    if (modifiers & Qt::KeypadModifier) {
        switch (key) {
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Slash: return VK_DIVIDE;
        case Qt::Key_Period: return VK_DECIMAL;
        default: break;
        }
    }
    for (const Pair& p : kKeys)
        if (p.qt == key)
            return p.vk;
    return 0;
}

// ---- The queue --------------------------------------------------------------------------------

UiQueue& UiQueue::Get()
{
    static UiQueue* queue = [] {
        auto* q = new UiQueue;
        // The first use may come from a worker thread. The queue must live on the UI thread for
        // its events to arrive there, and pump_ moves along as its child.
        if (HaveApplication() && !OnUiThread())
            q->moveToThread(QCoreApplication::instance()->thread());
        return q;
    }();
    return *queue;
}

UiQueue::UiQueue()
{
    pump_ = new QTimer(this);
    pump_->setSingleShot(true);
    pump_->setTimerType(Qt::PreciseTimer);
    QObject::connect(pump_, &QTimer::timeout, this, [this] { Wake(); });
}

// Can be called from any thread. Without an application the message stays queued, since Wake then
// does nothing.
void UiQueue::Post(const MSG& msg)
{
    {
        std::scoped_lock lock(lock_);
        posted_.push_back(msg);
    }
    Wake();
}

void UiQueue::Wake()
{
    if (!HaveApplication())
        return;
    // Merges wakes: three posts before the event is handled produce one event, and Pass wakes
    // itself again while messages remain.
    if (!wakePending_.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

// Runs the function later on the UI thread, in queue order. Pass is not involved, so a closed gate
// does not hold calls back.
void UiQueue::Call(std::function<void()> call)
{
    if (!HaveApplication())
        return;
    {
        std::scoped_lock lock(lock_);
        calls_.push_back(std::move(call));
    }
    QCoreApplication::postEvent(this, new QEvent(kCallEvent));
}

// Blocks the caller until the request is answered, by delivery, by AnswerSendsTo or by
// FailPendingSends. The request is shared, so it outlives whichever side lets go first.
LRESULT UiQueue::SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!HaveApplication())
        return 0;
    auto request = std::make_shared<SentRequest>();
    request->hwnd = hwnd;
    request->message = message;
    request->wParam = wParam;
    request->lParam = lParam;
    {
        std::scoped_lock lock(lock_);
        sent_.push_back(request);
    }
    // A window destroyed since the caller found it has already answered what was waiting for
    // it; what came in behind that is taken back here.
    if (!Registry::Get().Find(hwnd)) {
        std::scoped_lock lock(lock_);
        const auto it = std::find(sent_.begin(), sent_.end(), request);
        if (it != sent_.end()) {
            sent_.erase(it);
            return 0;
        }
    }
    Wake();
    platform::WaitForSingleObject(request->done, INFINITE);
    return request->result;
}

// Answers sends until the queue is empty, including those that arrive meanwhile.
void UiQueue::ServeIncomingSends()
{
    for (;;) {
        std::shared_ptr<SentRequest> request;
        {
            std::scoped_lock lock(lock_);
            if (sent_.empty())
                return;
            request = sent_.front();
            sent_.pop_front();
        }
        // Delivered with the lock released, because the handler may itself post or send. The
        // result must be stored before done is set, as the sender reads it as soon as it wakes.
        request->result = Deliver(request->hwnd, request->message, request->wParam, request->lParam);
        request->done.Set();
    }
}

// Releases the threads waiting on a window with the answer 0. A request already taken by
// ServeIncomingSends is not in the list and gets its answer there.
void UiQueue::AnswerSendsTo(HWND hwnd)
{
    std::vector<std::shared_ptr<SentRequest>> answered;
    {
        std::scoped_lock lock(lock_);
        for (auto it = sent_.begin(); it != sent_.end();) {
            if ((*it)->hwnd == hwnd) {
                answered.push_back(*it);
                it = sent_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& r : answered) {
        r->result = 0;
        r->done.Set();
    }
}

// Releases every queued sender at shutdown, which would otherwise wait with no time limit on a UI
// thread that no longer serves it.
void UiQueue::FailPendingSends()
{
    std::deque<std::shared_ptr<SentRequest>> pending;
    {
        std::scoped_lock lock(lock_);
        pending.swap(sent_);
    }
    for (auto& r : pending)
        r->done.Set();
}

// Setting an existing window and id pair replaces that timer and restarts its period.
bool UiQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs)
{
    Timer t;
    t.intervalMs = elapseMs;
    t.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(elapseMs);
    timers_[{IdFromHwnd(hwnd), id}] = t;
    ArmPump();
    return true;
}

bool UiQueue::KillTimer(HWND hwnd, UINT_PTR id)
{
    const bool had = timers_.erase({IdFromHwnd(hwnd), id}) > 0;
    ArmPump();
    return had;
}

// The pump keeps its old timeout. If that comes up with nothing due, the resulting Pass just arms
// it again or stops it.
void UiQueue::KillTimers(HWND hwnd)
{
    const auto id = IdFromHwnd(hwnd);
    for (auto it = timers_.begin(); it != timers_.end();)
        it = it->first.first == id ? timers_.erase(it) : std::next(it);
}

void UiQueue::ArmPump()
{
    if (timers_.empty()) {
        pump_->stop();
        return;
    }
    auto earliest = std::min_element(timers_.begin(), timers_.end(),
                                     [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(earliest->second.due - std::chrono::steady_clock::now());
    // An overdue timer gives a negative wait, which becomes 0: 12 ms late starts the pump at once.
    pump_->start(int(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

// Fires the timer that has been due longest, and only that one, so several due timers take turns
// across passes.
bool UiQueue::FireOneTimer()
{
    const auto now = std::chrono::steady_clock::now();
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= now && (due == timers_.end() || it->second.due < due->second.due))
            due = it;
    if (due == timers_.end())
        return false;
    // Key and next due time are settled before delivery, because the handler may kill this timer
    // and leave the iterator dangling.
    const auto key = due->first;
    // Counted from now rather than from the old due time, so missed periods are not made up. A 3
    // ms timer that fires at 20 ms is next due at 30 ms, as the period is raised to 10.
    due->second.due = now + std::chrono::milliseconds(std::max(due->second.intervalMs, kMinTimerPeriodMs));
    MSG msg;
    msg.hwnd = HwndFromId(key.first);
    msg.message = WM_TIMER;
    msg.wParam = key.second;
    DeliverQueued(msg);
    return true;
}

// One turn of the queue: deferred work first, then all incoming sends, then a single posted
// message or, if there is none, a single timer. Going back to Qt's event loop after each turn lets
// native events in between.
void UiQueue::Pass()
{
    // While the UI thread waits, messages must not run inside the interrupted code. The wake is
    // remembered and repeated when the gate opens.
    if (gateDepth_ > 0) {
        deferredWake_ = true;
        return;
    }
    if (geometrySyncWanted_) {
        geometrySyncWanted_ = false;
        for (auto& r : Registry::Get().All())
            SyncGeometry(*r);
    }
    ReplayDeferredInput();
    if (!repaintAfterGate_.empty()) {
        auto windows = std::move(repaintAfterGate_);
        repaintAfterGate_.clear();
        for (HWND h : windows)
            if (RecordPtr r = RecordOf(h); r && r->widget)
                r->widget->update();
    }
    ServeIncomingSends();

    MSG msg;
    bool havePosted = false;
    {
        std::scoped_lock lock(lock_);
        if (!posted_.empty()) {
            msg = posted_.front();
            posted_.pop_front();
            havePosted = true;
        }
    }
    bool fired = false;
    if (havePosted)
        DeliverQueued(msg);
    else
        fired = FireOneTimer();

    // A fired timer asks for another turn because a second one may be due already. With nothing
    // left, the pump sleeps until the next due time.
    bool more = fired;
    {
        std::scoped_lock lock(lock_);
        more = more || !posted_.empty() || !sent_.empty();
    }
    if (more)
        Wake();
    else
        ArmPump();
}

bool UiQueue::event(QEvent* e)
{
    if (e->type() == kWakeEvent) {
        // Cleared before Pass, so that a message posted during it raises a new wake event.
        // Clearing it afterwards could lose that wake.
        wakePending_ = false;
        Pass();
        return true;
    }
    if (e->type() == kCallEvent) {
        std::function<void()> call;
        {
            std::scoped_lock lock(lock_);
            if (calls_.empty())
                return true;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // Runs with the lock released, so the function may queue further calls.
        call();
        return true;
    }
    return QObject::event(e);
}

void UiQueue::AddWaitService(std::function<bool()> service)
{
    waitServices_.push_back(std::move(service));
}

// Called through the wait hook while the UI thread blocks. The depth is a counter because event
// processing below can lead into another wait.
void UiQueue::ServeWhileWaiting()
{
    if (!OnUiThread())
        return;
    ++gateDepth_;
    bool needEvents = false;
    for (auto& service : waitServices_)
        needEvents = service() || needEvents;
    // Events are not processed in the middle of a paint, where they could start another paint.
    if (needEvents && paintDepth == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitEventSliceMs);
    --gateDepth_;
    // Only the outermost wait opens the gate, and it wakes the queue if a pass, a repaint or input
    // was held back.
    if (gateDepth_ == 0 && (deferredWake_ || !deferredInput_.empty())) {
        deferredWake_ = false;
        Wake();
    }
}

// Each window is listed once. Setting deferredWake_ makes sure that a pass follows when the gate
// opens.
void UiQueue::RepaintAfterGate(HWND hwnd)
{
    if (std::find(repaintAfterGate_.begin(), repaintAfterGate_.end(), hwnd) == repaintAfterGate_.end())
        repaintAfterGate_.push_back(hwnd);
    deferredWake_ = true;
}

void UiQueue::DeferInput(QObject* receiver, const QEvent* event)
{
    // Qt keeps ownership of the original event, so a copy is stored. The QPointer turns null if
    // the receiver is destroyed before the replay.
    deferredInput_.emplace_back(QPointer<QObject>(receiver), std::unique_ptr<QEvent>(event->clone()));
}

void UiQueue::ReplayDeferredInput()
{
    auto input = std::move(deferredInput_);
    deferredInput_.clear();
    for (auto& [receiver, event] : input)
        if (receiver)
            QCoreApplication::postEvent(receiver, event.release());
}

// Installed on the application, so it sees the events of all its UI thread objects. It acts only
// while the gate is closed, and only on widgets.
bool UiQueue::eventFilter(QObject* watched, QEvent* e)
{
    if (gateDepth_ == 0 || !watched->isWidgetType())
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        RecordPtr record = RecordOf(HwndOfWidget(watched));
        // Message boxes keep getting input, so the user can answer one during a wait. Widgets
        // outside any registered window are left alone too.
        if (!record || record->kind == WindowKind::MessageBox)
            return false;
        DeferInput(watched, e);
        return true;
    }
    case QEvent::ShortcutOverride:
        // Swallowed for registered windows and, unlike key presses, not kept for replay.
        return HwndOfWidget(watched) != nullptr;
    default:
        return false;
    }
}

void InitializeOnce()
{
    static bool done = false;
    // A call from the wrong thread or before the application exists leaves done unset, so a later
    // call can still do the work.
    if (done || !OnUiThread())
        return;
    done = true;
    UiQueue& queue = UiQueue::Get();
    QCoreApplication::instance()->installEventFilter(&queue);
    platform::SetWaitServiceHook([] { UiQueue::Get().ServeWhileWaiting(); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &queue,
                     [] { UiQueue::Get().FailPendingSends(); });
    StartTime();
}

}  // namespace platform::ui::detail

static void InitializeUiAtStartup()
{
    platform::ui::detail::InitializeOnce();
}
// Qt runs this while the application object is being constructed, so the filter and hooks are in
// place before the event loop starts.
Q_COREAPP_STARTUP_FUNCTION(InitializeUiAtStartup)

// ---- Public functions ------------------------------------------------------------------------

namespace platform::ui {

using namespace detail;

void InitializeUiThread()
{
    InitializeOnce();
}

bool IsUiThread()
{
    return OnUiThread();
}

// TRUE means queued, not handled. If the window is gone when its turn comes, Deliver drops the
// message.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record)
        return FALSE;
    if (record->kind == WindowKind::Remote)
        return RemotePostMessage(hwnd, message, wParam, lParam);
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetMessageTime();
    UiQueue::Get().Post(msg);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record)
        return 0;
    if (record->kind == WindowKind::Remote)
        return RemoteSendMessage(hwnd, message, wParam, lParam);
    // On the UI thread the handler runs at once, ahead of anything posted. From other threads the
    // call blocks until the UI thread has answered.
    if (OnUiThread())
        return Deliver(hwnd, message, wParam, lParam);
    return UiQueue::Get().SendFromOtherThread(hwnd, message, wParam, lParam);
}

BOOL IsWindow(HWND hwnd)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record)
        return FALSE;
    if (record->kind == WindowKind::Remote)
        return RemoteIsWindow(hwnd);
    return TRUE;
}

// The UI thread asks the window object. Other threads must not touch widgets, so they read the
// value kept in the record under the registry lock, as do the two rectangle functions below.
BOOL IsWindowVisible(HWND hwnd)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record)
        return FALSE;
    if (OnUiThread() && record->kind != WindowKind::Remote)
        if (CWnd* w = CWnd::FromHandle(hwnd))
            return w->IsWindowVisible();
    std::scoped_lock lock(Registry::Get().Lock());
    return record->visible;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record || !rect)
        return FALSE;
    if (OnUiThread() && record->kind != WindowKind::Remote) {
        if (CWnd* w = CWnd::FromHandle(hwnd)) {
            w->GetClientRect(rect);
            return TRUE;
        }
    }
    std::scoped_lock lock(Registry::Get().Lock());
    *rect = RECT{0, 0, record->clientSize.width(), record->clientSize.height()};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    RecordPtr record = Registry::Get().Find(hwnd);
    if (!record || !rect)
        return FALSE;
    if (OnUiThread() && record->kind != WindowKind::Remote) {
        if (CWnd* w = CWnd::FromHandle(hwnd)) {
            w->GetWindowRect(rect);
            return TRUE;
        }
    }
    std::scoped_lock lock(Registry::Get().Lock());
    *rect = record->windowRect;
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    // Down is the high bit, which makes the SHORT negative, so callers can test for < 0. The low
    // toggle bit is not reported.
    constexpr SHORT kDown = SHORT(0x8000);
    const InputState& s = Input();
    Qt::KeyboardModifiers mods = s.modifiers;
    Qt::MouseButtons buttons = s.buttons;
    if (HaveApplication() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Joined with the noted state, so a key or button counts as down if either source says so.
        // Left and right variants below give the same answer, as Qt's modifiers do not tell the
        // sides apart.
        mods |= QGuiApplication::keyboardModifiers();
        buttons |= QGuiApplication::mouseButtons();
    }
    switch (UINT(virtualKey)) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
        return (mods & Qt::ShiftModifier) ? kDown : 0;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return (mods & Qt::ControlModifier) ? kDown : 0;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return (mods & Qt::AltModifier) ? kDown : 0;
    case VK_LBUTTON:
        return (buttons & Qt::LeftButton) ? kDown : 0;
    case VK_RBUTTON:
        return (buttons & Qt::RightButton) ? kDown : 0;
    case VK_MBUTTON:
        return (buttons & Qt::MiddleButton) ? kDown : 0;
    default:
        return s.keysDown.count(virtualKey) ? kDown : 0;
    }
}

SHORT GetAsyncKeyState(int virtualKey)
{
    return GetKeyState(virtualKey);
}

BOOL GetCursorPos(POINT* point)
{
    if (!point || !HaveApplication())
        return FALSE;
    // The noted position is used only on platforms without a pointer, and only once one has been
    // noted.
    const QPoint p = VirtualCursor() && Input().cursor ? *Input().cursor : QCursor::pos();
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!HaveApplication())
        return FALSE;
    QCursor::setPos(x, y);
    // Noted as well, so that GetCursorPos returns the new position on a platform without a
    // pointer.
    Input().cursor = QPoint(x, y);
    return TRUE;
}

int ShowCursor(BOOL show)
{
    static int count = 0;
    const int before = count;
    count += show ? 1 : -1;
    if (OnUiThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Qt stacks override cursors, so only crossing between 0 and -1 may push or pop. Two hides
        // and two shows count -1, -2, -1, 0: the first pushes, the last pops, and the middle two
        // change nothing.
        if (before >= 0 && count < 0)
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        else if (before < 0 && count >= 0)
            QGuiApplication::restoreOverrideCursor();
    }
    return count;
}

// Milliseconds since StartTime, cut to 32 bits. It wraps after about 49.7 days, so compare times
// by unsigned subtraction.
DWORD GetMessageTime()
{
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - StartTime()).count());
}

DWORD GetMessagePos()
{
    POINT p;
    GetCursorPos(&p);
    // x goes in the low word and y in the high word: (-10, 20) gives 0x0014FFF6. Readers must take
    // the words as signed, or positions left of or above the main screen come out wrong.
    return MAKELONG(WORD(p.x), WORD(p.y));
}

}  // namespace platform::ui
