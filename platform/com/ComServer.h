// Writing COM objects and in-process servers.
//
//   class Counter final : public ComObject<Counter, ICounter> { ... };
//   static const ClassEntry kClasses[] = {
//       {kClsidCounter, "Pravix.Counter.1", "Pravix counter", "Apartment", &CreateComObject<Counter>},
//   };
//   PRAVIX_COM_SERVER(kClasses)
//
// PRAVIX_COM_SERVER defines the four exports every server has: DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer and DllUnregisterServer. Registration writes
// HKCR\CLSID\{id} (description), its InprocServer32 (the library's full path and the
// threading model) and the ProgID keys; unregistration removes exactly those.
#pragma once

#include "platform/com/Com.h"

#include <atomic>
#include <span>
#include <string>
#include <vector>

namespace com {

// Reference counting and QueryInterface for an object that implements `Interfaces...`
// (and everything they derive from). Objects start with a count of 0; CreateComObject
// or the first QueryInterface takes the first reference. Override QueryOther to hand
// out further interfaces (members, tear-offs).
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::kIid) {
            *object = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        } else {
            (void)((TryInterface<Interfaces>(iid, object)) || ...);
        }
        if (!*object) {
            HRESULT hr = static_cast<Derived*>(this)->QueryOther(iid, object);
            if (FAILED(hr) || !*object)
                return E_NOINTERFACE;
            return S_OK;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        const long n = --refs_;
        if (n == 0)
            delete static_cast<Derived*>(this);
        return static_cast<ULONG>(n);
    }

    // The IUnknown of this object.
    IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<FirstInterface*>(this)); }
    long RefCount() const { return refs_.load(); }

    // Hook for interfaces not in the list; on success it has taken a reference itself.
    HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <class I>
    bool TryInterface(REFIID iid, void** object)
    {
        if (!InterfaceMatches<I>(iid))
            return false;
        *object = static_cast<I*>(this);
        return true;
    }

    std::atomic<long> refs_{0};
};

// Creates a T and returns `iid` of it, or the failure.
template <class T>
HRESULT CreateComObject(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* p = new (std::nothrow) T();
    if (!p)
        return E_OUTOFMEMORY;
    p->AddRef();
    HRESULT hr = p->QueryInterface(iid, object);
    p->Release();
    return hr;
}

// A class factory around a creation function.
class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    explicit ClassFactory(ClassFactoryCreator create) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ClassFactoryCreator create_;
};

struct ClassEntry {
    CLSID clsid;
    const char* progId;          // may be null
    const char* description;
    const char* threadingModel;  // "Apartment", "Both", "Free"
    ClassFactoryCreator create;
};

// The full path of the shared library that contains `addressInside`.
std::string LibraryPathOf(const void* addressInside);

HRESULT GetClassObjectFrom(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid, void** object);
HRESULT RegisterClasses(std::span<const ClassEntry> classes, const std::string& libraryPath);
HRESULT UnregisterClasses(std::span<const ClassEntry> classes);

// The registry of running objects, for this process: objects registered by name
// (graphs register themselves so that tools can find them).
class RunningObjectTable {
public:
    static RunningObjectTable& Instance();
    // Returns a non-zero cookie; the table holds a reference until Revoke.
    DWORD Register(const std::string& name, IUnknown* object);
    HRESULT Revoke(DWORD cookie);
    // Adds a reference for the caller; MK_E_UNAVAILABLE when the name is not registered.
    HRESULT GetObject(const std::string& name, IUnknown** object);
    std::vector<std::string> Names();
};

}  // namespace com

#define PRAVIX_COM_SERVER(classTable)                                                                   \
    namespace {                                                                                         \
    void PravixComServerAnchor() {}                                                                     \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                               void** object)           \
    {                                                                                                   \
        return ::com::GetClassObjectFrom(classTable, clsid, iid, object);                               \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                        \
    {                                                                                                   \
        return S_FALSE;                                                                                 \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                      \
    {                                                                                                   \
        return ::com::RegisterClasses(classTable, ::com::LibraryPathOf(reinterpret_cast<const void*>(&PravixComServerAnchor))); \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                    \
    {                                                                                                   \
        return ::com::UnregisterClasses(classTable);                                                    \
    }
