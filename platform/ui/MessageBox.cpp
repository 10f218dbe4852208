// Message boxes raised by any thread and shown by the UI thread; their test script and log.
#include "platform/ui/MessageBox.h"

#include "platform/core/Debug.h"
#include "platform/core/Sync.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <mutex>

using namespace platform::ui::detail;

namespace {

// One queued reply for a scripted box. AnswerScripted takes them in queue order and, if
// `whenShown` is set, calls it with the box before giving the reply, so a test can look at the
// widget while it is up.
struct Answer {
    int id = 0;
    std::function<void(QWidget*)> whenShown;
};

// One raised box, from the call to its answer. For a worker thread it is shared between that
// thread, the pending queue and the box's finished handler. `result` is written before `done` is
// set and read after the wait, so it needs no lock.
struct BoxRequest {
    std::string text;
    std::string caption;
    UINT type = 0;
    HWND owner = nullptr;
    DWORD threadId = 0;
    bool uiThread = false;
    size_t logIndex = 0;
    int result = 0;
    // Filled by AnswerScripted when the scripted id belongs to no button of the row; ResultOf then
    // returns it ahead of any clicked button.
    std::optional<int> forced;
    platform::Event done{platform::EventReset::Manual};
};

// State shared by all threads, guarded by `lock`. The mutex is not recursive, so release it before
// calling anything that locks again, such as GetMode or LogAnswered. `open` counts logged boxes
// not yet answered; `workerBoxesOpen` counts just those shown for other threads.
struct BoxState {
    std::mutex lock;
    std::optional<platform::ui::testing::Mode> mode;
    std::deque<Answer> answers;
    std::vector<platform::ui::testing::ShownMessageBox> log;
    std::deque<std::shared_ptr<BoxRequest>> pending;
    int open = 0;
    int workerBoxesOpen = 0;
    int beeps = 0;
    std::string appName;
};

BoxState& State()
{
    // Allocated once and not deleted, so a thread still running during static destruction finds a
    // valid mutex and queue.
    static auto* state = new BoxState;
    return *state;
}

constexpr QEvent::Type kServeEvent = QEvent::Type(QEvent::User + 0x3A2);

struct ButtonRow {
    UINT type;
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    int escapeId;  // 0: Esc does nothing
};

// Finds the buttons for the type bits. An unknown type gets the MB_OK row, so callers can count on
// at least one button; their `size() - 1` depends on it.
const ButtonRow& RowFor(UINT type)
{
    static const std::vector<ButtonRow> kRows = {
        {MB_OK, {{QMessageBox::Ok, IDOK}}, IDOK},
        {MB_OKCANCEL, {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}}, 0},
        {MB_YESNOCANCEL, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}, IDCANCEL},
        {MB_YESNO, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}, 0},
        {MB_RETRYCANCEL, {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}, IDCANCEL},
    };
    // Drops the icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, and masking
    // leaves 4, the MB_YESNO row.
    const UINT t = type & MB_TYPEMASK;
    for (const ButtonRow& row : kRows)
        if (row.type == t)
            return row;
    return kRows.front();
}

int DefaultAnswer(UINT type)
{
    const ButtonRow& row = RowFor(type);
    // MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x103, giving index 1 and so IDNO. A default beyond the
    // row is clamped: MB_DEFBUTTON3 on an MB_OK box goes from 2 to 0.
    const size_t index = std::min<size_t>((type & MB_DEFMASK) >> 8, row.buttons.size() - 1);
    return row.buttons[index].second;
}

QMessageBox::Icon IconFor(UINT type)
{
    // Aliases such as MB_ICONERROR and MB_ICONWARNING have the same values as the names listed
    // here, so they need no case of their own.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Climbs the parents until a top-level record, because a box is owned by a whole window even when
// a child control's handle was passed. Gives null when the chain ends without one.
HWND TopLevelOf(HWND hwnd)
{
    RecordPtr r = RecordOf(hwnd);
    while (r && !r->topLevel)
        r = RecordOf(r->parent);
    return r ? ToHwnd(*r) : nullptr;
}

bool Scripted()
{
    return platform::ui::testing::GetMode() == platform::ui::testing::Mode::Scripted;
}

QMessageBox* MakeBox(const BoxRequest& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QString::fromStdString(request.caption));
    box->setText(QString::fromStdString(request.text));
    box->setIcon(IconFor(request.type));
    const ButtonRow& row = RowFor(request.type);
    QMessageBox::StandardButtons buttons;
    for (auto& [button, id] : row.buttons)
        buttons |= button;
    box->setStandardButtons(buttons);
    const size_t defIndex = std::min<size_t>((request.type & MB_DEFMASK) >> 8, row.buttons.size() - 1);
    box->setDefaultButton(row.buttons[defIndex].first);
    if (row.escapeId)
        for (auto& [button, id] : row.buttons)
            if (id == row.escapeId)
                box->setEscapeButton(button);
    // Changing window flags hides a widget that is already visible, so this belongs before show().
    if (request.type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

// Picks the result by priority: the forced answer, the clicked button, then, for a box that
// finished without a click, the row's escape id or else its first button's id.
int ResultOf(QMessageBox* box, const BoxRequest& request)
{
    if (request.forced)
        return *request.forced;
    const ButtonRow& row = RowFor(request.type);
    if (QAbstractButton* clicked = box->clickedButton()) {
        const QMessageBox::StandardButton which = box->standardButton(clicked);
        for (auto& [button, id] : row.buttons)
            if (button == which)
                return id;
    }
    return row.escapeId ? row.escapeId : row.buttons.front().second;
}

// Gives the box its scripted answer (queued, else its default button).
void AnswerScripted(QMessageBox* box, BoxRequest& request)
{
    Answer answer;
    {
        // The lock covers just the taking of the answer. The callback may use the testing
        // functions, and a click on a worker's box runs its finished handler at once; both lock
        // the same mutex.
        BoxState& s = State();
        std::scoped_lock lock(s.lock);
        if (!s.answers.empty()) {
            answer = std::move(s.answers.front());
            s.answers.pop_front();
        } else {
            answer.id = DefaultAnswer(request.type);
        }
    }
    if (answer.whenShown)
        answer.whenShown(box);
    for (auto& [button, id] : RowFor(request.type).buttons) {
        if (id == answer.id) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
    }
    // Reached when no button carries the id, for example IDCANCEL queued for an MB_YESNO box.
    // `forced` must be set before done(), which emits finished synchronously, and the worker box's
    // handler reads it there.
    request.forced = answer.id;
    box->done(0);
}

// A window record for the box, so that its owner's GetLastActivePopup and FindWindow see it.
HWND RegisterBox(QMessageBox* box, const BoxRequest& request)
{
    RecordPtr record = Registry::Get().Create(WindowKind::MessageBox);
    record->owner = TopLevelOf(request.owner);
    record->widget = box;
    record->style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    {
        std::scoped_lock lock(Registry::Get().Lock());
        record->topLevel = true;
        record->title = request.caption;
        record->visible = true;
    }
    box->setProperty("pravix.hwnd", qulonglong(record->id));
    return ToHwnd(*record);
}

// Appends the entry, counts the box as open and returns its index. Each call needs one matching
// LogAnswered, or OpenMessageBoxCount stays too high.
size_t LogShown(const BoxRequest& request, bool duringWait)
{
    platform::ui::testing::ShownMessageBox entry;
    entry.caption = request.caption;
    entry.text = request.text;
    entry.type = request.type;
    entry.icon = request.type & MB_ICONMASK;
    entry.owner = request.owner;
    entry.raisingThreadId = request.threadId;
    entry.raisedOnUiThread = request.uiThread;
    entry.shownWhileUiThreadWaited = duringWait;
    BoxState& s = State();
    std::scoped_lock lock(s.lock);
    s.log.push_back(entry);
    ++s.open;
    return s.log.size() - 1;
}

void LogAnswered(size_t index, int answer)
{
    BoxState& s = State();
    std::scoped_lock lock(s.lock);
    // ClearMessageBoxLog may have emptied the log while the box was up. An index past the end is
    // skipped, but the open count still drops.
    if (index < s.log.size())
        s.log[index].answer = answer;
    --s.open;
}

// A box of another thread: shown without blocking the UI thread; the raising thread waits.
void ShowForOtherThread(const std::shared_ptr<BoxRequest>& request, bool duringWait)
{
    QMessageBox* box = MakeBox(*request, nullptr);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    const HWND hwnd = RegisterBox(box, *request);
    request->logIndex = LogShown(*request, duringWait);
    {
        std::scoped_lock lock(State().lock);
        ++State().workerBoxesOpen;
    }
    // The captured shared_ptr keeps the request alive for the box. Setting `done` comes last: the
    // raising thread may wake at once and read `result`, by which time the record is removed and
    // the log updated.
    QObject::connect(box, &QMessageBox::finished, box, [request, box, hwnd](int) {
        request->result = ResultOf(box, *request);
        Registry::Get().Remove(IdFromHwnd(hwnd));
        LogAnswered(request->logIndex, request->result);
        {
            std::scoped_lock lock(State().lock);
            --State().workerBoxesOpen;
        }
        box->hide();
        box->deleteLater();
        request->done.Set();
    });
    box->show();
    // Answered directly, not through a timer as in ShowOnUiThread, since this may run inside a
    // blocked wait. The finished handler therefore completes within this call, and ServePending
    // can already see the count back at its old value.
    if (Scripted())
        AnswerScripted(box, *request);
}

// Shows the boxes other threads are waiting for; true while any of them is open.
bool ServePending(bool duringWait)
{
    for (;;) {
        std::shared_ptr<BoxRequest> request;
        {
            // Takes one request per lock and shows it after releasing, because ShowForOtherThread
            // locks the same mutex. Requests added meanwhile are picked up by the next pass.
            BoxState& s = State();
            std::scoped_lock lock(s.lock);
            if (s.pending.empty())
                break;
            request = s.pending.front();
            s.pending.pop_front();
        }
        ShowForOtherThread(request, duringWait);
    }
    std::scoped_lock lock(State().lock);
    return State().workerBoxesOpen > 0;
}

class BoxServer : public QObject {
public:
    static BoxServer& Get()
    {
        static BoxServer* server = [] {
            auto* s = new BoxServer;
            // The first caller may be a worker thread. A QObject gets its posted events in the
            // thread it lives in, so it is moved to the application's thread, where widgets may be
            // used.
            if (HaveApplication() && !OnUiThread())
                s->moveToThread(QCoreApplication::instance()->thread());
            return s;
        }();
        return *server;
    }
    void Wake()
    {
        if (HaveApplication())
            QCoreApplication::postEvent(this, new QEvent(kServeEvent));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kServeEvent)
            return QObject::event(e);
        if (UiQueue::Get().Gated())
            return true;  // the wait that is running serves them
        ServePending(false);
        return true;
    }
};

// Keeps a box above the window that owns it: when the owner is shown or activated after the
// box (the main window first appears once its start-up has raised a notice; without a window
// manager nothing stacks transient windows), the box is raised over it again.
class KeepAboveOwner final : public QObject {
public:
    // Being a child of the box, the filter is deleted with it. The QPointer covers the other
    // order, where the owner is destroyed first.
    KeepAboveOwner(QWidget* owner, QWidget* box) : QObject(box), owner_(owner), box_(box) { owner_->installEventFilter(this); }
    ~KeepAboveOwner() override
    {
        if (owner_)
            owner_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == owner_ && box_ && box_->isVisible()) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::WindowActivate:
            case QEvent::WindowStateChange:
            case QEvent::MouseButtonPress:
                // After the owner's own handling, which may raise it.
                QTimer::singleShot(0, box_, [box = box_] {
                    if (box && box->isVisible()) {
                        box->raise();
                        box->activateWindow();
                    }
                });
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> owner_;
    QPointer<QWidget> box_;
};

int ShowOnUiThread(BoxRequest& request)
{
    RecordPtr owner = RecordOf(TopLevelOf(request.owner));
    // Without an owner window the parent is null and the box is non-modal, yet the caller still
    // blocks in the nested loop below.
    QWidget* parent = owner ? (owner->frame ? owner->frame.data() : owner->widget.data()) : nullptr;
    QMessageBox* box = MakeBox(request, parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    if (parent)
        new KeepAboveOwner(parent, box);
    const HWND hwnd = RegisterBox(box, request);
    request.logIndex = LogShown(request, false);
    QEventLoop loop;
    QObject::connect(box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box->show();
    // The zero timer fires once loop.exec() is running. Answering before that would emit finished
    // while the loop is idle, and its quit() would be lost.
    if (Scripted())
        QTimer::singleShot(0, box, [box, &request] { AnswerScripted(box, request); });
    const NestedLoopInput input;
    loop.exec(QEventLoop::DialogExec);
    const int result = ResultOf(box, request);
    Registry::Get().Remove(IdFromHwnd(hwnd));
    LogAnswered(request.logIndex, result);
    box->hide();
    box->deleteLater();
    return result;
}

// Registers ServePending with the UI thread's waits, so a worker's box can be shown while the UI
// thread is blocked. Later calls do nothing.
void InstallWaitService()
{
    static bool installed = false;
    if (installed || !OnUiThread())
        return;
    installed = true;
    UiQueue::Get().AddWaitService([] { return ServePending(true); });
    // Requests still queued at quit get their default answer; otherwise their threads would wait
    // forever for a box nobody will show.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        BoxState& s = State();
        std::scoped_lock lock(s.lock);
        for (auto& request : s.pending) {
            request->result = DefaultAnswer(request->type);
            request->done.Set();
        }
        s.pending.clear();
    });
}

}  // namespace

static void InstallMessageBoxServiceAtStartup()
{
    InstallWaitService();
}
// Qt runs this when the application object is constructed, so the wait service is there even if
// the UI thread has raised no box itself.
Q_COREAPP_STARTUP_FUNCTION(InstallMessageBoxServiceAtStartup)

namespace platform::ui {

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    auto request = std::make_shared<BoxRequest>();
    request->text = text ? text : "";
    request->caption = caption ? caption : "Error";
    request->type = type;
    request->owner = owner;
    request->threadId = platform::GetCurrentThreadId();
    request->uiThread = OnUiThread();
    platform::OutputDebugString("MessageBox: [" + request->caption + "] " + request->text);
    if (!HaveApplication()) {
        // Nobody can show it: record it and take the default button.
        request->logIndex = LogShown(*request, false);
        const int answer = DefaultAnswer(type);
        LogAnswered(request->logIndex, answer);
        return answer;
    }
    if (request->uiThread) {
        InstallWaitService();
        return ShowOnUiThread(*request);
    }
    {
        // Queue first, then wake: the event handler, or a wait already running on the UI thread,
        // must find the request.
        std::scoped_lock lock(State().lock);
        State().pending.push_back(request);
    }
    BoxServer::Get().Wake();
    platform::WaitForSingleObject(request->done, INFINITE);
    return request->result;
}

BOOL MessageBeep(UINT)
{
    {
        std::scoped_lock lock(State().lock);
        ++State().beeps;
    }
    // The beep is counted above in either mode; sound is made just on the UI thread of an
    // interactive run. Scripted() locks the state, hence the inner scope.
    if (OnUiThread() && !Scripted())
        QApplication::beep();
    return TRUE;
}

void SetApplicationName(const std::string& name)
{
    std::scoped_lock lock(State().lock);
    State().appName = name;
}

std::string ApplicationName()
{
    {
        std::scoped_lock lock(State().lock);
        if (!State().appName.empty())
            return State().appName;
    }
    return HaveApplication() ? QCoreApplication::applicationName().toStdString() : std::string();
}

namespace testing {

void SetMode(Mode mode)
{
    std::scoped_lock lock(State().lock);
    State().mode = mode;
}

// A mode given to SetMode wins. Otherwise the Qt platform decides; without a GUI application the
// name is empty, which counts as scripted.
Mode GetMode()
{
    {
        std::scoped_lock lock(State().lock);
        if (State().mode)
            return *State().mode;
    }
    const QString platform = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::platformName() : QString();
    return (platform.isEmpty() || platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) ? Mode::Scripted
                                                                                                                  : Mode::Interactive;
}

void ResetScripts()
{
    ClearMessageBoxLog();
    ResetMenuScripts();
    ResetFileDialogScripts();
}

void QueueMessageBoxAnswer(int answer, std::function<void(QWidget*)> whenShown)
{
    std::scoped_lock lock(State().lock);
    State().answers.push_back(Answer{answer, std::move(whenShown)});
}

std::vector<ShownMessageBox> ShownMessageBoxes()
{
    std::scoped_lock lock(State().lock);
    return State().log;
}

// Also drops answers still queued, so a test must queue its own after this call. The mode, the
// beep count and the open count are kept.
void ClearMessageBoxLog()
{
    std::scoped_lock lock(State().lock);
    State().log.clear();
    State().answers.clear();
}

int OpenMessageBoxCount()
{
    std::scoped_lock lock(State().lock);
    return State().open;
}

int BeepCount()
{
    std::scoped_lock lock(State().lock);
    return State().beeps;
}

}  // namespace testing

}  // namespace platform::ui

int AfxMessageBox(const char* text, UINT type, UINT)
{
    // A worker thread does not ask for the active window; its box is raised without an owner.
    const HWND owner = platform::ui::IsUiThread() ? platform::ui::GetActiveWindow() : nullptr;
    return platform::ui::MessageBox(owner, text, platform::ui::ApplicationName().c_str(), type);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    const std::string title = caption ? std::string(caption) : platform::ui::ApplicationName();
    return platform::ui::MessageBox(m_hWnd, text, title.c_str(), type);
}
