/*
 * Turns a raw time source into a clock that never steps back and signals events and semaphores
 * when their time comes. Advises are kept in one list under adviseLock_; the first one starts a
 * thread that reads the time, fires what is due and sleeps until the next due time or the wait
 * limit. The last reported time has its own lock, so readers of the time do not contend with the
 * advise list. Once StopAdviseThread has run, no new thread is started.
 */
#include "platform/dshow/RefClock.h"

#include "platform/core/Sync.h"
#include "platform/dshow/Sample.h"
#include "platform/dshow/Uuids.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {
// The advise thread looks at the clock at least this often, so a clock whose time does
// not run with the system clock (audio) still fires its advises on time.
constexpr auto kLongestAdviseWait = std::chrono::milliseconds(10);

// The constant exists for its initializer, which registers the class during static initialization.
const bool kRegistered = [] {
    RegisterBuiltinClass(CLSID_SystemClock, &CSystemClock::CreateInstance, "System Reference Clock");
    return true;
}();
}  // namespace

CBaseReferenceClock::CBaseReferenceClock(IUnknown* owner) : CUnknown(owner) {}

CBaseReferenceClock::~CBaseReferenceClock()
{
    StopAdviseThread();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IUnknown::kIid || iid == IReferenceClock::kIid)
        return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return ns / 100;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    // The source is read outside timeLock_, so an override may take its own locks. Two threads can
    // then arrive out of order, and the comparison evens that out: after 500 has been reported, a
    // reading of 300 still yields 500.
    const REFERENCE_TIME now = GetPrivateTime();
    std::scoped_lock lock(timeLock_);
    if (now > lastTime_)
        lastTime_ = now;
    *time = lastTime_;
    return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                        DWORD_PTR* cookie)
{
    if (!event || !cookie)
        return E_POINTER;
    if (baseTime < 0 || streamTime < 0)
        return E_INVALIDARG;
    std::scoped_lock lock(adviseLock_);
    *cookie = nextCookie_++;
    // Base 1,000,000 plus stream time 500,000 gives a due time of 1,500,000. Period 0 marks the
    // entry as one-shot.
    advises_.push_back({*cookie, baseTime + streamTime, 0, event, nullptr});
    StartThreadLocked();
    wake_.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                            DWORD_PTR* cookie)
{
    if (!semaphore || !cookie)
        return E_POINTER;
    // A period of 0 is refused because the entry would be due again on each pass of the thread.
    if (startTime < 0 || period <= 0)
        return E_INVALIDARG;
    std::scoped_lock lock(adviseLock_);
    *cookie = nextCookie_++;
    advises_.push_back({*cookie, startTime, period, nullptr, semaphore});
    StartThreadLocked();
    wake_.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie)
{
    std::scoped_lock lock(adviseLock_);
    const auto before = advises_.size();
    // The thread fires under the same lock, so after this returns the removed advise signals
    // nothing more. S_FALSE is also the answer for a one-shot that has already fired.
    std::erase_if(advises_, [cookie](const Advise& a) { return a.cookie == cookie; });
    return advises_.size() != before ? S_OK : S_FALSE;
}

void CBaseReferenceClock::TriggerThread()
{
    std::scoped_lock lock(adviseLock_);
    wake_.notify_all();
}

void CBaseReferenceClock::StopAdviseThread()
{
    {
        std::scoped_lock lock(adviseLock_);
        stopping_ = true;
        wake_.notify_all();
    }
    // The join happens outside adviseLock_ because the loop needs that lock to see stopping_ and
    // leave. A second call finds nothing to join, so a derived destructor and the base one can
    // both call this. The advise thread itself must not call it.
    if (thread_.joinable())
        thread_.join();
}

void CBaseReferenceClock::StartThreadLocked()
{
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { AdviseLoop(); });
}

void CBaseReferenceClock::AdviseLoop()
{
    std::unique_lock lock(adviseLock_);
    while (!stopping_) {
        if (advises_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // GetTime may call an override, so the list is unlocked meanwhile. Advises can come and go
        // in that gap, which is why the scan starts from the beginning afterwards.
        lock.unlock();
        REFERENCE_TIME now = 0;
        GetTime(&now);
        lock.lock();
        REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
        for (auto it = advises_.begin(); it != advises_.end();) {
            if (it->due <= now) {
                if (it->event) {
                    it->event->Set();
                    it = advises_.erase(it);
                    continue;
                }
                it->semaphore->Release(1);
                // Stepping from the due time and not from now avoids drift: due 1000, period 100,
                // now 1050 gives 1100. If now is 1350, 1100 has passed too, so the next due time
                // becomes 1450.
                it->due += it->period;
                if (it->due <= now)  // a late clock fires once, then keeps the period
                    it->due = now + it->period;
            }
            next = std::min(next, it->due);
            ++it;
        }
        if (advises_.empty())
            continue;
        const auto waitUnits = next - now;
        // Ten units make a microsecond, and the extra one rounds up so the thread does not wake
        // just short of the due time: 25,000 units become 2,501 microseconds.
        auto wait = std::chrono::microseconds(waitUnits / 10 + 1);
        if (wait > kLongestAdviseWait)
            wait = std::chrono::duration_cast<std::chrono::microseconds>(kLongestAdviseWait);
        wake_.wait_for(lock, wait);
    }
}

HRESULT CSystemClock::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* clock = new (std::nothrow) CSystemClock();
    if (!clock)
        return E_OUTOFMEMORY;
    // A temporary reference holds the clock during the query. After its release only the reference
    // given to the caller remains, or none if the query failed.
    clock->NonDelegatingAddRef();
    HRESULT hr = clock->NonDelegatingQueryInterface(iid, object);
    clock->NonDelegatingRelease();
    return hr;
}
