// Helpers for writing COM objects in the base-class style: a reference-counted base whose
// interfaces are handed out by one virtual NonDelegatingQueryInterface that derived
// classes extend, and a recursive lock with a scoped guard.
//
//   class CMyFilter : public CTransformFilter, public IMyInterface {
//   public:
//       DECLARE_IUNKNOWN
//       HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
//       {
//           if (iid == IMyInterface::kIid)
//               return GetInterface(static_cast<IMyInterface*>(this), object);
//           return CTransformFilter::NonDelegatingQueryInterface(iid, object);
//       }
//   };
#pragma once

#include "platform/com/Com.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

// Every IUnknown a class derives from gets these three, all going to the object's one
// reference count and one interface table.
#define DECLARE_IUNKNOWN                                                     \
    HRESULT QueryInterface(REFIID iid, void** object) override              \
    {                                                                       \
        return NonDelegatingQueryInterface(iid, object);                    \
    }                                                                       \
    ULONG AddRef() override { return NonDelegatingAddRef(); }               \
    ULONG Release() override { return NonDelegatingRelease(); }

// Stores `p` (already of the interface type) in `*object` with a new reference.
template <class I>
HRESULT GetInterface(I* p, void** object)
{
    if (!object)
        return E_POINTER;
    *object = p;
    p->AddRef();
    return S_OK;
}

// Makes a `T` from `args` and hands out its interface `iid`: the class factory's creator of
// an object whose reference count starts at 0. The object lives on only when that succeeds.
template <class T, class... Args>
HRESULT CreateComObject(REFIID iid, void** object, Args&&... args)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created)
        return E_OUTOFMEMORY;
    created->NonDelegatingAddRef();
    const HRESULT hr = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return hr;
}

class CUnknown {
public:
    // With a `lifetimeOwner`, AddRef and Release go to the owner: the object lives as long
    // as the owner (pins of a filter, tear-offs). Otherwise the object counts for itself,
    // starting at 0, and deletes itself at the last Release.
    explicit CUnknown(IUnknown* lifetimeOwner = nullptr) : owner_(lifetimeOwner) {}
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;
    virtual ~CUnknown() = default;

    // Derived classes answer their interfaces and pass the rest to their base class.
    // The base answers nothing: each class family answers IUnknown itself.
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object)
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG NonDelegatingAddRef()
    {
        if (owner_)
            return owner_->AddRef();
        return static_cast<ULONG>(++refs_);
    }
    ULONG NonDelegatingRelease()
    {
        if (owner_)
            return owner_->Release();
        const long n = --refs_;
        if (n == 0) {
            // A reference taken and dropped again during destruction must not delete twice.
            refs_ = kDestroying;
            delete this;
        }
        return static_cast<ULONG>(n);
    }
    long RefCount() const { return refs_.load(); }
    IUnknown* LifetimeOwner() const { return owner_; }

private:
    static constexpr long kDestroying = 1L << 20;
    IUnknown* owner_;
    std::atomic<long> refs_{0};
};

// A recursive lock, as filters and pins share one per filter.
class CCritSec {
public:
    void Lock()
    {
        mutex_.lock();
        owner_ = std::this_thread::get_id();
        ++depth_;
    }
    void Unlock()
    {
        if (--depth_ == 0)
            owner_ = std::thread::id();
        mutex_.unlock();
    }
    // For assertions of the "caller holds the lock" contracts.
    bool IsLockedByCurrentThread() const { return owner_ == std::this_thread::get_id(); }

    // Lockable, for std::scoped_lock and condition variables.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* lock_;
};
