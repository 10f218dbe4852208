// Waitable kernel objects: events, semaphores, mutexes and threads, with waits on one
// or several of them and a time-out.
//
// Every object hands itself to a waiter at the moment it is signalled, so an auto-reset
// event or a semaphore count is consumed by exactly one waiter, and a pulse satisfies
// only the threads that are waiting at the time of the pulse.
//
// A thread may register a "service hook" (the UI thread does): while it waits, the hook
// runs every few milliseconds so that work other threads queued for it (message boxes)
// still happens. Nothing else runs during a wait; in particular sent window messages
// are not handled.
#pragma once

#include "platform/core/WinTypes.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct Waiter;

// Base of everything a thread can wait on. Not copyable or movable: waiters hold its address.
class Waitable {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();

protected:
    // All of these run with the process-wide sync lock held.
    virtual bool IsSignalledLocked(const Waiter& w) const = 0;
    // Called when a waiter is satisfied by this object (auto reset, count, ownership).
    virtual void AcquireLocked(const Waiter& w) {}
    // Offers the object to the waiters in arrival order; called after it became signalled.
    void DispatchLocked();

private:
    friend struct SyncCore;
    std::vector<Waiter*> waiters_;
};

enum class EventReset { Manual, Auto };

class Event final : public Waitable {
public:
    explicit Event(EventReset reset, bool initiallySet = false);
    bool Set();
    bool Reset();
    // Satisfies the current waiters (all of them for manual reset, one for auto reset)
    // and leaves the event reset. Threads that start waiting later are not woken.
    bool Pulse();
    bool IsSet() const;

protected:
    bool IsSignalledLocked(const Waiter&) const override { return set_; }
    void AcquireLocked(const Waiter&) override;

private:
    EventReset reset_;
    bool set_;
};

class Semaphore final : public Waitable {
public:
    Semaphore(LONG initialCount, LONG maximumCount);
    // Adds `count`; fails and changes nothing when the result would pass the maximum
    // or `count` is not positive. `previous` receives the count before the release.
    bool Release(LONG count = 1, LONG* previous = nullptr);
    LONG Count() const;

protected:
    bool IsSignalledLocked(const Waiter&) const override { return count_ > 0; }
    void AcquireLocked(const Waiter&) override { --count_; }

private:
    LONG count_;
    LONG maximum_;
};

// A recursive mutex owned by a thread, waitable like the other objects.
class Mutex final : public Waitable {
public:
    explicit Mutex(bool initiallyOwned = false);
    // Fails when the calling thread does not own the mutex.
    bool Release();
    bool IsOwnedByCurrentThread() const;

protected:
    bool IsSignalledLocked(const Waiter& w) const override;
    void AcquireLocked(const Waiter& w) override;

private:
    DWORD owner_ = 0;
    int recursion_ = 0;
};

// Wait results: WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(Waitable& object, DWORD timeoutMs);
DWORD WaitForMultipleObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs);
inline DWORD WaitForMultipleObjects(std::initializer_list<Waitable*> objects, bool waitAll, DWORD timeoutMs)
{
    return WaitForMultipleObjects(std::span<Waitable* const>(objects.begin(), objects.size()), waitAll, timeoutMs);
}

// Small process-unique ids, never 0; the first thread that asks is the main thread's id.
DWORD GetCurrentThreadId();

// The hook runs on this thread during its waits (every few ms). Pass nullptr to remove.
void SetWaitServiceHook(std::function<void()> hook);

// A thread with an id and a waitable handle that is signalled when the thread ends.
// The object may be destroyed while the thread runs; the thread then goes on detached.
class Thread {
public:
    using Body = std::function<DWORD()>;
    Thread() = default;
    ~Thread();
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;

    // Starts the body on a new thread. Fails when this object already has a thread.
    bool Start(Body body, std::string name = {});
    bool Started() const { return state_ != nullptr; }
    DWORD Id() const;
    bool IsRunning() const;
    // WAIT_OBJECT_0 when the thread has ended within the time-out.
    DWORD Wait(DWORD timeoutMs = INFINITE) const;
    // The body's result; only meaningful once the thread has ended.
    DWORD ExitCode() const;
    Waitable& Handle() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A name that marks a running instance, for this user and this PRAVIX_HOME.
// Creating it is one atomic step that also tells whether another process holds it;
// it goes away when its holder ends, however it ends.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::string name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the name; false when another holder exists or
    // the name could not be created (`AlreadyHeld` tells which).
    bool Acquire();
    bool AlreadyHeld() const { return alreadyHeld_; }
    void Release();

private:
    std::string name_;
    int fd_ = -1;
    bool alreadyHeld_ = false;
};

}  // namespace platform
