// Reference clocks. CBaseReferenceClock gives any time source (GetPrivateTime) the full
// IReferenceClock: times that never go backwards and one-shot and periodic advises fired
// by a small thread of its own. The system clock (CLSID_SystemClock) runs on the monotonic
// clock; an audio renderer derives its clock from the audio it has played.
#pragma once

#include "platform/dshow/Interfaces.h"
#include "platform/dshow/Unknown.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    // With `owner`, the clock's reference count is the owner's (a filter that offers its
    // clock through QueryInterface).
    explicit CBaseReferenceClock(IUnknown* owner = nullptr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                           DWORD_PTR* cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

protected:
    // The time source, in 100 ns units; the default is the monotonic system clock. Called
    // from any thread, also from the advise thread.
    virtual REFERENCE_TIME GetPrivateTime();
    // Wakes the advise thread after the private time jumped.
    void TriggerThread();
    // A class that overrides GetPrivateTime calls this in its destructor, so the advise
    // thread no longer calls into the part already destroyed.
    void StopAdviseThread();

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: one-shot
        HEVENT event;
        HSEMAPHORE semaphore;
    };
    void AdviseLoop();
    void StartThreadLocked();

    std::mutex timeLock_;
    REFERENCE_TIME lastTime_ = 0;

    std::mutex adviseLock_;
    std::condition_variable wake_;
    std::vector<Advise> advises_;
    std::thread thread_;
    bool stopping_ = false;
    DWORD_PTR nextCookie_ = 1;
};

// The monotonic system clock.
class CSystemClock final : public CBaseReferenceClock {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
};
