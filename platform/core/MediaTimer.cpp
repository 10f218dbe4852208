/*
 * Gives each timer a thread that sleeps on a condition variable until its next due time or until
 * it is stopped. timeSetEvent registers the thread under a new id; timeKillEvent takes the entry
 * out, raises the stop flag and waits for the thread. One lock guards the table of timers and the
 * period counts, and each timer has its own for the flag.
 */
#include "platform/core/MediaTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct TimerState {
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
};

struct Timer {
    // Shared with the thread, which may outlive this entry when it is detached.
    std::shared_ptr<TimerState> state;
    std::thread thread;
};

struct Timers {
    std::mutex lock;
    std::map<UINT, Timer> running;
    std::map<UINT, int> periods;
    UINT nextId = 1;
};

// Never destroyed, so timers still running at exit do not lose the table, nor does destroying a
// joinable thread end the program.
Timers& All()
{
    static auto* timers = new Timers;
    return *timers;
}

void RunTimer(std::shared_ptr<TimerState> state, UINT id, UINT delayMs, LPTIMECALLBACK callback, DWORD_PTR user,
              bool periodic)
{
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    for (;;) {
        {
            std::unique_lock lock(state->lock);
            // True means stopped, false means due. The lock is released before the callback, which
            // may itself call timeKillEvent and need it.
            if (state->wake.wait_until(lock, due, [&] { return state->stopped; }))
                return;
        }
        callback(id, 0, user, 0, 0);
        if (!periodic)
            return;
        // Periods are kept on the clock, not from the end of the callback, as long as it keeps up.
        due += std::chrono::milliseconds(delayMs);
        const auto now = std::chrono::steady_clock::now();
        // With a 10 ms period due at 100, a callback ending at 104 is next due at 110; one ending
        // at 135 runs again at once, and the missed periods are not made up.
        if (due < now)
            due = now;
    }
}

}  // namespace

UINT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
{
    if (!callback || delayMs == 0)
        return 0;
    Timers& timers = All();
    // Held until the entry is stored, so a callback that fires at once and kills its own id still
    // finds it.
    std::scoped_lock lock(timers.lock);
    const UINT id = timers.nextId++;
    Timer timer;
    timer.state = std::make_shared<TimerState>();
    timer.thread = std::thread(RunTimer, timer.state, id, delayMs, callback, user, (flags & TIME_PERIODIC) != 0);
    timers.running.emplace(id, std::move(timer));
    return id;
}

MMRESULT timeKillEvent(UINT timerId)
{
    Timer timer;
    {
        Timers& timers = All();
        std::scoped_lock lock(timers.lock);
        auto it = timers.running.find(timerId);
        if (it == timers.running.end())
            return MMSYSERR_INVALPARAM;
        // Moved out so that the join happens without the table lock: a callback that starts or
        // kills a timer needs that lock to finish.
        timer = std::move(it->second);
        timers.running.erase(it);
    }
    {
        std::scoped_lock lock(timer.state->lock);
        timer.state->stopped = true;
    }
    timer.state->wake.notify_all();
    if (timer.thread.get_id() == std::this_thread::get_id())
        timer.thread.detach();  // killed from its own callback: it ends when the callback returns
    else
        timer.thread.join();
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT periodMs)
{
    if (periodMs == 0)
        return TIMERR_NOCANDO;
    Timers& timers = All();
    std::scoped_lock lock(timers.lock);
    ++timers.periods[periodMs];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT periodMs)
{
    Timers& timers = All();
    std::scoped_lock lock(timers.lock);
    auto it = timers.periods.find(periodMs);
    if (it == timers.periods.end() || it->second == 0)
        return TIMERR_NOCANDO;
    --it->second;
    return TIMERR_NOERROR;
}

int TimerPeriodRequests(UINT periodMs)
{
    Timers& timers = All();
    std::scoped_lock lock(timers.lock);
    auto it = timers.periods.find(periodMs);
    return it == timers.periods.end() ? 0 : it->second;
}

}  // namespace platform
