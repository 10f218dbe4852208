/*
 * Implements waits on kernel-style objects, threads that can be waited on, and a per-name file
 * lock between processes. One process-wide mutex guards the state of the waitable objects and
 * their waiter lists. A waiting thread puts a Waiter on its own stack, adds it to the list of each
 * object and sleeps on the Waiter's condition variable. The thread that signals an object runs
 * DispatchLocked, which takes the object on the sleeper's behalf, stores the result index and
 * wakes it, so the sleeper never has to compete for the object again.
 */
#include "platform/core/Sync.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

struct Waiter {
    std::condition_variable cv;
    std::span<Waitable* const> objects;
    bool waitAll = false;
    DWORD threadId = 0;
    // Stays -1 until the wait is satisfied, then holds the index to report; a value of 0 or more
    // also tells DispatchLocked to pass this waiter by.
    int satisfied = -1;
};

namespace {

// A single lock lets a wait-all check and take several objects in one step. It is not recursive,
// so code running under it must not call public methods such as Event::Set.
std::mutex& SyncLock()
{
    static std::mutex lock;
    return lock;
}

// Starts at 1 because 0 stands for no id yet in t_threadId and for no owner in Mutex.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
thread_local std::function<void()> t_serviceHook;

constexpr auto kServiceSlice = std::chrono::milliseconds(10);

}  // namespace

// Access to the private parts of Waitable for the wait functions.
struct SyncCore {
    static bool Signalled(const Waitable* o, const Waiter& w) { return o->IsSignalledLocked(w); }
    static void Acquire(Waitable* o, const Waiter& w) { o->AcquireLocked(w); }
    static std::vector<Waiter*>& Waiters(Waitable* o) { return o->waiters_; }

    static bool AllSignalled(const Waiter& w)
    {
        return std::all_of(w.objects.begin(), w.objects.end(), [&](Waitable* o) { return Signalled(o, w); });
    }

    // Tries to satisfy `w` right now; returns true and records the index when it could.
    static bool TrySatisfy(Waiter& w)
    {
        // Wait-all looks at all objects before taking any, so a failed attempt leaves no event
        // reset and no count used up.
        if (w.waitAll) {
            if (!AllSignalled(w))
                return false;
            for (Waitable* o : w.objects)
                Acquire(o, w);
            w.satisfied = 0;
            return true;
        }
        for (size_t i = 0; i < w.objects.size(); ++i) {
            if (Signalled(w.objects[i], w)) {
                Acquire(w.objects[i], w);
                w.satisfied = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }

    static void Register(Waiter& w)
    {
        for (Waitable* o : w.objects) {
            auto& list = Waiters(o);
            if (std::find(list.begin(), list.end(), &w) == list.end())
                list.push_back(&w);
        }
    }

    // Must run before the Waiter leaves its stack frame, or the objects would keep a dangling
    // pointer and dispatch to it.
    static void Unregister(Waiter& w)
    {
        for (Waitable* o : w.objects) {
            auto& list = Waiters(o);
            list.erase(std::remove(list.begin(), list.end(), &w), list.end());
        }
    }
};

// An object must outlive its waiters; nothing is left to undo here.
Waitable::~Waitable() = default;

void Waitable::DispatchLocked()
{
    // Waiters are offered the object in the order they started waiting.
    std::vector<Waiter*> snapshot = waiters_;
    for (Waiter* w : snapshot) {
        // A satisfied waiter stays listed until its thread wakes and unregisters; offering it a
        // second object would consume that one for nothing.
        if (w->satisfied >= 0)
            continue;
        if (w->waitAll) {
            if (SyncCore::TrySatisfy(*w))
                w->cv.notify_one();
            continue;
        }
        // Tested again for each waiter because the previous one may have used the object up: with
        // two waiters on an auto-reset event, the first resets it and the second sleeps on.
        if (!IsSignalledLocked(*w))
            continue;
        auto it = std::find(w->objects.begin(), w->objects.end(), this);
        AcquireLocked(*w);
        w->satisfied = static_cast<int>(it - w->objects.begin());
        w->cv.notify_one();
    }
}

// ---- Event ---------------------------------------------------------------

Event::Event(EventReset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

bool Event::Set()
{
    std::scoped_lock lock(SyncLock());
    set_ = true;
    DispatchLocked();
    return true;
}

bool Event::Reset()
{
    std::scoped_lock lock(SyncLock());
    set_ = false;
    return true;
}

bool Event::Pulse()
{
    std::scoped_lock lock(SyncLock());
    set_ = true;
    DispatchLocked();
    set_ = false;
    return true;
}

bool Event::IsSet() const
{
    std::scoped_lock lock(SyncLock());
    return set_;
}

void Event::AcquireLocked(const Waiter&)
{
    if (reset_ == EventReset::Auto)
        set_ = false;
}

// ---- Semaphore -----------------------------------------------------------

Semaphore::Semaphore(LONG initialCount, LONG maximumCount)
    : count_(std::clamp<LONG>(initialCount, 0, std::max<LONG>(maximumCount, 0))), maximum_(maximumCount)
{
}

bool Semaphore::Release(LONG count, LONG* previous)
{
    std::scoped_lock lock(SyncLock());
    // Comparing with the room left avoids overflow in count_ + count. With a maximum of 5 and a
    // count of 3, releasing 2 succeeds and releasing 3 is refused.
    if (count <= 0 || count > maximum_ - count_)
        return false;
    if (previous)
        *previous = count_;
    count_ += count;
    DispatchLocked();
    return true;
}

LONG Semaphore::Count() const
{
    std::scoped_lock lock(SyncLock());
    return count_;
}

// ---- Mutex ---------------------------------------------------------------

Mutex::Mutex(bool initiallyOwned)
{
    if (initiallyOwned) {
        owner_ = GetCurrentThreadId();
        recursion_ = 1;
    }
}

bool Mutex::Release()
{
    std::scoped_lock lock(SyncLock());
    if (owner_ != GetCurrentThreadId() || recursion_ == 0)
        return false;
    if (--recursion_ == 0) {
        owner_ = 0;
        DispatchLocked();
    }
    return true;
}

bool Mutex::IsOwnedByCurrentThread() const
{
    std::scoped_lock lock(SyncLock());
    return owner_ == GetCurrentThreadId();
}

bool Mutex::IsSignalledLocked(const Waiter& w) const
{
    // Compares with the waiter's stored id, not the current thread's, because DispatchLocked runs
    // this on the thread that releases the mutex.
    return owner_ == 0 || owner_ == w.threadId;
}

void Mutex::AcquireLocked(const Waiter& w)
{
    owner_ = w.threadId;
    ++recursion_;
}

// ---- Waits ---------------------------------------------------------------

DWORD WaitForMultipleObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs)
{
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS)
        return WAIT_FAILED;
    if (std::any_of(objects.begin(), objects.end(), [](Waitable* o) { return o == nullptr; }))
        return WAIT_FAILED;

    Waiter w;
    w.objects = objects;
    w.waitAll = waitAll;
    w.threadId = GetCurrentThreadId();

    std::unique_lock lock(SyncLock());
    // The lock is held from this first try through registration to the sleep, so a signal cannot
    // slip in between and be missed.
    if (SyncCore::TrySatisfy(w))
        return WAIT_OBJECT_0 + static_cast<DWORD>(w.satisfied);
    if (timeoutMs == 0)
        return WAIT_TIMEOUT;

    SyncCore::Register(w);
    const bool forever = timeoutMs == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    while (w.satisfied < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!forever && now >= deadline)
            break;
        // With a hook the sleep is cut into slices; a wait of 25 ms wakes after about 10, 20 and
        // 25 ms if the hook takes no time.
        if (t_serviceHook) {
            auto until = now + kServiceSlice;
            if (!forever)
                until = std::min(until, deadline);
            w.cv.wait_until(lock, until);
            if (w.satisfied >= 0)
                break;
            // The hook runs unlocked so that it can use waitable objects itself. A signal arriving
            // meanwhile finds nobody asleep, but it is recorded in satisfied, which the loop
            // condition checks.
            lock.unlock();
            t_serviceHook();
            lock.lock();
        } else if (forever) {
            w.cv.wait(lock);
        } else {
            w.cv.wait_until(lock, deadline);
        }
    }
    SyncCore::Unregister(w);
    // An object handed over just as the time ran out still counts as success, since it has already
    // been acquired for this thread.
    return w.satisfied >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(w.satisfied) : WAIT_TIMEOUT;
}

DWORD WaitForSingleObject(Waitable& object, DWORD timeoutMs)
{
    Waitable* one[] = {&object};
    return WaitForMultipleObjects(std::span<Waitable* const>(one), false, timeoutMs);
}

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

void SetWaitServiceHook(std::function<void()> hook)
{
    t_serviceHook = std::move(hook);
}

// ---- Thread --------------------------------------------------------------

struct Thread::State final : Waitable {
    std::thread thread;
    DWORD id = 0;
    DWORD exitCode = 0;
    bool done = false;

protected:
    bool IsSignalledLocked(const Waiter&) const override { return done; }

public:
    void Finish(DWORD code)
    {
        std::scoped_lock lock(SyncLock());
        exitCode = code;
        done = true;
        DispatchLocked();
    }
};

Thread::~Thread()
{
    // Like closing a thread handle: the thread itself goes on.
    if (state_ && state_->thread.joinable())
        state_->thread.detach();
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // Destroying a std::thread that is still joinable ends the process, so the old one is
        // detached before its State can go.
        if (state_ && state_->thread.joinable())
            state_->thread.detach();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Thread::Start(Body body, std::string name)
{
    if (state_)
        return false;
    auto state = std::make_shared<State>();
    state->id = g_nextThreadId.fetch_add(1);
    try {
        // The lambda shares ownership of State, which therefore outlives a Thread object destroyed
        // while the body is running.
        state->thread = std::thread([state, body = std::move(body), name = std::move(name)]() mutable {
            t_threadId = state->id;
            // Linux limits thread names to 15 characters plus the terminator and rejects longer
            // ones.
            if (!name.empty())
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            DWORD code = body();
            body = nullptr;  // free captures before the handle is signalled
            state->Finish(code);
        });
    } catch (const std::system_error& e) {
        OutputDebugString(std::string("Thread::Start(): ") + e.what());
        return false;
    }
    state_ = std::move(state);
    return true;
}

DWORD Thread::Id() const
{
    return state_ ? state_->id : 0;
}

bool Thread::IsRunning() const
{
    // A wait of zero only polls; State does not override AcquireLocked, so asking leaves a
    // finished thread signalled.
    return state_ && WaitForSingleObject(*state_, 0) == WAIT_TIMEOUT;
}

DWORD Thread::Wait(DWORD timeoutMs) const
{
    if (!state_)
        return WAIT_FAILED;
    return WaitForSingleObject(*state_, timeoutMs);
}

DWORD Thread::ExitCode() const
{
    if (!state_)
        return 0;
    std::scoped_lock lock(SyncLock());
    return state_->exitCode;
}

Waitable& Thread::Handle() const
{
    // Requires a started thread: state_ is null until Start succeeds.
    return *state_;
}

// ---- SingleInstanceLock --------------------------------------------------

SingleInstanceLock::SingleInstanceLock(std::string name) : name_(std::move(name)) {}

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

bool SingleInstanceLock::Acquire()
{
    if (fd_ >= 0)
        return true;
    alreadyHeld_ = false;
    const auto path = paths::RuntimeDir() / (paths::SanitizeName(name_) + ".lock");
    // O_CLOEXEC keeps the descriptor, and with it the lock, from passing to programs this process
    // launches.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        OutputDebugString("SingleInstanceLock: cannot open " + path.string());
        return false;
    }
    // flock is atomic: exactly one process gets the lock; the kernel drops it with the process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may change it.
        alreadyHeld_ = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
