/*
 * Exercises the Win32-style waiting primitives (events, semaphores, mutexes and threads), then the
 * replaceable clock and the periodic media timer. Where a signal has to find a thread already
 * blocked, the test does not sleep and hope: the thread calls CountWhenWaiting, whose service hook
 * bumps a counter from inside the wait, and the test polls that counter with WaitForCount before
 * it signals. Waiters does the same for a group of threads on one object. The threads write to
 * atomics owned by the test body, so a test joins its threads before it reads final results or
 * lets those locals go.
 */
#include "platform/core/Clock.h"
#include "platform/core/MediaTimer.h"
#include "platform/core/Sync.h"
#include "tests/harness/Testing.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Waits (bounded) until `count` reaches `n`.
bool WaitForCount(const std::atomic<int>& count, int n)
{
    // The limit turns a thread that never reaches its wait into a test failure after ten seconds
    // instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count.load() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Makes the calling thread count itself into `waiting` once it is inside a wait: the service
// hook runs only while a wait of this thread is registered on its objects.
void CountWhenWaiting(std::atomic<int>& waiting)
{
    // The hook can run many times during one wait, so `counted`, kept inside the closure, stops
    // one thread from counting as several. The closure refers to `waiting`, so the thread clears
    // the hook after its wait, before the counter can go away.
    SetWaitServiceHook([&waiting, counted = false]() mutable {
        if (!counted) {
            counted = true;
            ++waiting;
        }
    });
}

// Starts `n` threads that each wait once on `object` and count their wake-ups; returns once
// every one of them waits.
struct Waiters {
    std::vector<Thread> threads;
    // Counts waits that ended with WAIT_OBJECT_0; a timeout leaves it alone, so it is final only
    // after Join.
    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};

    // The threads hold references to this object and to `object`, so Join must come before either
    // is destroyed. With `n` = 0 no thread starts and the count check passes at once.
    void Start(Waitable& object, int n, DWORD timeoutMs)
    {
        for (int i = 0; i < n; ++i) {
            Thread t;
            t.Start([this, &object, timeoutMs] {
                CountWhenWaiting(waiting);
                if (WaitForSingleObject(object, timeoutMs) == WAIT_OBJECT_0)
                    ++woken;
                SetWaitServiceHook(nullptr);
                return DWORD(0);
            });
            threads.push_back(std::move(t));
        }
        ASSERT_TRUE(WaitForCount(waiting, n)) << "the waiters did not reach their wait";
    }
    void Join()
    {
        for (auto& t : threads)
            t.Wait();
    }
};

}  // namespace

// Two zero-timeout waits in a row poll the event without blocking; the second shows what the first
// left behind. For an auto-reset event that starts set, the first takes the signal and the second
// times out.
TEST(Event, ManualAndAutoResetSemantics)
{
    struct Case {
        EventReset reset;
        bool initially;
        DWORD firstWait;
        DWORD secondWait;
    };
    const Case cases[] = {
        {EventReset::Manual, true, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays set
        {EventReset::Auto, true, WAIT_OBJECT_0, WAIT_TIMEOUT},     // consumed by one wait
        {EventReset::Manual, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {EventReset::Auto, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        Event e(c.reset, c.initially);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
    }
}

TEST(Event, SetWakesAWaiter)
{
    Event e(EventReset::Auto);
    Thread t;
    // WAIT_FAILED is a start value that the final check cannot mistake for a successful wait.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<int> waiting{0};
    t.Start([&] {
        CountWhenWaiting(waiting);
        result = WaitForSingleObject(e, INFINITE);
        SetWaitServiceHook(nullptr);
        return DWORD(0);
    });
    // Setting the event before the thread waits would also let the test pass, but through an event
    // already set rather than through a wake-up.
    ASSERT_TRUE(WaitForCount(waiting, 1));
    e.Set();
    ASSERT_EQ(t.Wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_FALSE(e.IsSet());  // the waiter consumed the auto-reset event
}

TEST(Event, PulseWakesOnlyCurrentWaiters)
{
    struct Case {
        EventReset reset;
        int waiters;
        int expectedWoken;
    };
    const Case cases[] = {
        {EventReset::Manual, 3, 3},
        {EventReset::Auto, 3, 1},
        {EventReset::Manual, 0, 0},
    };
    for (const auto& c : cases) {
        Event e(c.reset);
        Waiters w;
        // A pulse leaves nothing behind for latecomers, so the threads must be inside their waits
        // first. The 300 ms timeout lets the unwoken ones finish: in the auto-reset row one thread
        // wakes, two time out, and Join returns.
        w.Start(e, c.waiters, 300);
        e.Pulse();
        w.Join();
        EXPECT_EQ(w.woken.load(), c.expectedWoken);
        EXPECT_FALSE(e.IsSet());
        // A later waiter is not woken by the earlier pulse.
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    }
}

TEST(Semaphore, CountsAndMaximum)
{
    Semaphore s(1, 2);
    // Takes the single initial unit, so the count is 0 and the next poll times out.
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

    LONG previous = -1;
    // `previous` receives the count before the addition: 0 for the first release, 1 for the
    // second, which brings the count to the maximum of 2.
    EXPECT_TRUE(s.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(s.Release(1, &previous));
    EXPECT_EQ(previous, 1);
    // Past the maximum: refused and the count is unchanged.
    previous = -1;
    // Adding 1 to 2 would pass the maximum; the -1 put in beforehand shows that a refused release
    // does not write `previous`.
    EXPECT_FALSE(s.Release(1, &previous));
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_FALSE(s.Release(0));
    EXPECT_FALSE(s.Release(-1));
}

TEST(Semaphore, TimedWaitTimesOutWithoutConsuming)
{
    Semaphore s(0, 1);
    EXPECT_EQ(WaitForSingleObject(s, 30), WAIT_TIMEOUT);
    EXPECT_TRUE(s.Release());
    EXPECT_EQ(WaitForSingleObject(s, 30), WAIT_OBJECT_0);
}

TEST(Semaphore, EachReleaseWakesExactlyOneWaiter)
{
    Semaphore s(0, 10);
    Waiters w;
    w.Start(s, 4, 500);
    // Two units go to two of the four waiters; the others run out their 500 ms. A final count of 0
    // shows that both units were consumed.
    s.Release(2);
    w.Join();
    EXPECT_EQ(w.woken.load(), 2);
    EXPECT_EQ(s.Count(), 0);
}

TEST(Mutex, RecursiveOwnershipAndRelease)
{
    Mutex m;
    EXPECT_FALSE(m.Release());  // not owned
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive
    EXPECT_TRUE(m.IsOwnedByCurrentThread());

    std::atomic<DWORD> other{WAIT_FAILED};
    Thread t;
    t.Start([&] {
        other = WaitForSingleObject(m, 20);
        return DWORD(0);
    });
    t.Wait();
    EXPECT_EQ(other.load(), WAIT_TIMEOUT);

    // Two successful waits need two releases: the first leaves this thread as owner, the second
    // frees the mutex for `t2`.
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(m.IsOwnedByCurrentThread());
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.IsOwnedByCurrentThread());

    Thread t2;
    t2.Start([&] {
        other = WaitForSingleObject(m, 1000);
        // The release must happen on the thread that acquired the mutex, so its result travels
        // back as the exit code.
        bool released = m.Release();
        return DWORD(released ? 1 : 0);
    });
    t2.Wait();
    EXPECT_EQ(other.load(), WAIT_OBJECT_0);
    EXPECT_EQ(t2.ExitCode(), 1u);
}

TEST(Mutex, ReleaseFromAnotherThreadFails)
{
    // `true` makes the creating thread the owner from the start, so the other thread's release is
    // refused and this thread can still release afterwards.
    Mutex m(true);
    Thread t;
    t.Start([&] { return DWORD(m.Release() ? 1 : 0); });
    t.Wait();
    EXPECT_EQ(t.ExitCode(), 0u);
    EXPECT_TRUE(m.Release());
}

TEST(Wait, SeveralObjects)
{
    struct Case {
        bool aSet;
        bool bSet;
        bool waitAll;
        DWORD expected;
    };
    // A wait for any object returns WAIT_OBJECT_0 plus the index of the one taken, so `b` alone
    // gives + 1. A completed wait for all gives plain WAIT_OBJECT_0.
    const Case cases[] = {
        {false, false, false, WAIT_TIMEOUT},
        {true, false, false, WAIT_OBJECT_0},
        {false, true, false, WAIT_OBJECT_0 + 1},
        {true, true, false, WAIT_OBJECT_0},  // the lowest index wins
        {true, false, true, WAIT_TIMEOUT},
        {true, true, true, WAIT_OBJECT_0},
    };
    for (const auto& c : cases) {
        Event a(EventReset::Auto, c.aSet);
        Event b(EventReset::Auto, c.bSet);
        EXPECT_EQ(WaitForMultipleObjects({&a, &b}, c.waitAll, 10), c.expected)
            << c.aSet << c.bSet << c.waitAll;
        if (c.waitAll && c.expected == WAIT_TIMEOUT) {
            // A failed wait-all consumes nothing.
            EXPECT_EQ(a.IsSet(), c.aSet);
        }
    }
}

TEST(Wait, WaitAllCompletesWhenTheLastObjectArrives)
{
    Event a(EventReset::Auto, true);
    Semaphore s(0, 1);
    Thread t;
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<int> waiting{0};
    t.Start([&] {
        CountWhenWaiting(waiting);
        result = WaitForMultipleObjects({&a, &s}, true, 5000);
        SetWaitServiceHook(nullptr);
        return DWORD(0);
    });
    ASSERT_TRUE(WaitForCount(waiting, 1));
    // The thread is known to be waiting by now, so a wait-all that grabbed objects one by one
    // would already have reset `a`.
    EXPECT_TRUE(a.IsSet());  // not taken while the semaphore is empty
    s.Release();
    t.Wait();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_EQ(s.Count(), 0);
}

TEST(Wait, BadArgumentsFail)
{
    Event a(EventReset::Manual);
    EXPECT_EQ(WaitForMultipleObjects(std::span<Waitable* const>(), false, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects({&a, nullptr}, false, 0), WAIT_FAILED);
}

TEST(Wait, ServiceHookRunsDuringLongWaits)
{
    int calls = 0;
    SetWaitServiceHook([&] { ++calls; });
    Event never(EventReset::Manual);
    EXPECT_EQ(WaitForSingleObject(never, 100), WAIT_TIMEOUT);
    // The hook refers to the local `calls`, so it must be cleared before the test returns.
    SetWaitServiceHook(nullptr);
    EXPECT_GT(calls, 2);
}

TEST(Thread, IdsExitCodeAndHandle)
{
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);

    Thread t;
    std::atomic<DWORD> seenId{0};
    // Holds the thread open, so that the refused second Start, IsRunning and the 10 ms timeout are
    // all checked while it is certainly alive.
    Event go(EventReset::Manual);
    ASSERT_TRUE(t.Start([&] {
        seenId = GetCurrentThreadId();
        WaitForSingleObject(go, INFINITE);
        return DWORD(42);
    }));
    EXPECT_FALSE(t.Start([] { return DWORD(0); }));  // one thread per object
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.Wait(10), WAIT_TIMEOUT);
    go.Set();
    EXPECT_EQ(WaitForSingleObject(t.Handle(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(t.ExitCode(), 42u);
    EXPECT_EQ(seenId.load(), t.Id());
    EXPECT_NE(t.Id(), mine);
    EXPECT_FALSE(t.IsRunning());
}

TEST(Clock, ManualClockDrivesTicksAndSleep)
{
    // This start is 2023-11-14 22:13:20 UTC; sleeping 1500 ms moves it to 22:13:21 and a half
    // second, which the conversion back must keep.
    ManualClock clock(std::chrono::system_clock::from_time_t(1700000000));
    SetClock(&clock);
    const DWORD t0 = GetTickCount();
    Sleep(1500);  // returns at once, time moves
    EXPECT_EQ(GetTickCount() - t0, 1500u);
    const SYSTEMTIME utc = GetSystemTime();
    EXPECT_EQ(utc.wYear, 2023);
    EXPECT_EQ(utc.wMonth, 11);
    EXPECT_EQ(utc.wDay, 14);
    EXPECT_EQ(utc.wHour, 22);
    EXPECT_EQ(utc.wMinute, 13);
    EXPECT_EQ(utc.wSecond, 21);
    // The clock is a local object, so the global pointer to it has to be dropped before the test
    // ends.
    SetClock(nullptr);
    EXPECT_EQ(FromSystemTime(utc, false), std::chrono::system_clock::from_time_t(1700000001) + std::chrono::milliseconds(500));
}

TEST(MediaTimer, PeriodicCallbacksRunOnTheirOwnThreadUntilKilled)
{
    // Reaches the callback as an integer-sized user value and is cast back there. `caller` is
    // taken on the test thread; one callback on that thread is enough to turn `otherThread` false
    // for good.
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> otherThread{true};
        std::thread::id caller = std::this_thread::get_id();
    } seen;
    const UINT id = platform::timeSetEvent(
        5, 1,
        [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* s = reinterpret_cast<Seen*>(user);
            if (std::this_thread::get_id() == s->caller)
                s->otherThread = false;
            ++s->calls;
        },
        reinterpret_cast<DWORD_PTR>(&seen), platform::TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Three calls show that the timer repeats rather than firing once.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return seen.calls >= 3; }, 10000));
    EXPECT_EQ(platform::timeKillEvent(id), platform::TIMERR_NOERROR);
    const int calls = seen.calls;
    EXPECT_EQ(seen.calls, calls) << "no call after the kill has returned";
    EXPECT_TRUE(seen.otherThread);
    EXPECT_EQ(platform::timeKillEvent(id), platform::MMSYSERR_INVALPARAM) << "already gone";
    EXPECT_EQ(platform::timeSetEvent(0, 1, nullptr, 0, platform::TIME_PERIODIC), 0u);

    // Requests are counted for a given period: one begin makes 1, its end makes 0, and a further
    // end is refused without taking the count below zero.
    EXPECT_EQ(platform::timeBeginPeriod(20), platform::TIMERR_NOERROR);
    EXPECT_EQ(platform::TimerPeriodRequests(20), 1);
    EXPECT_EQ(platform::timeEndPeriod(20), platform::TIMERR_NOERROR);
    EXPECT_EQ(platform::timeEndPeriod(20), platform::TIMERR_NOCANDO) << "more ends than begins";
    EXPECT_EQ(platform::TimerPeriodRequests(20), 0);
}
