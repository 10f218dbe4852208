// In-process servers of automation classes: classes with a dual interface, a versioned and
// a version-independent ProgID and a type library, registered as the automation framework
// registers them.
//
//   static const AutomationClass kClasses[] = {
//       {kClsidThing, "Lib.Thing.1", "Lib.Thing", "Thing Class", "Apartment", kLibid, &CreateThing},
//   };
//   PRAVIX_AUTOMATION_SERVER(kClasses)
//
// Registration writes, per class:
//   HKCR\CLSID\{clsid}                         (default) description
//       InprocServer32                          (default) library path, ThreadingModel
//       ProgID                                  (default) versioned ProgID
//       VersionIndependentProgID                (default) version-independent ProgID
//       Programmable
//       TypeLib                                 (default) {libid}
//   HKCR\<versioned ProgID>                     (default) description; CLSID
//   HKCR\<version-independent ProgID>           (default) description; CLSID; CurVer = versioned ProgID
// The type library itself is not registered and there is no type information: a client binds
// early through the vtable, or late through the class's IDispatch, which answers names and
// DISPIDs from a table of the interface's members (platform/com/Dispatch.h).
//
// DllCanUnloadNow answers S_OK only while no object of the server lives and no client
// holds a lock on one of its factories (ServerModule counts both).
#pragma once

#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"

#include <span>
#include <string>

namespace com {

struct AutomationClass {
    CLSID clsid;
    const char* progId;                    // versioned, "Lib.Thing.1"
    const char* versionIndependentProgId;  // "Lib.Thing"
    const char* description;
    const char* threadingModel;
    GUID typeLib;
    ClassFactoryCreator create;
};

// What one server library counts: its live objects and the locks on its factories.
class ServerModule {
public:
    void AddObject() { ++objects_; }
    void RemoveObject() { --objects_; }
    void Lock() { ++locks_; }
    void Unlock() { --locks_; }
    bool CanUnload() const { return objects_.load() == 0 && locks_.load() == 0; }
    long Objects() const { return objects_.load(); }

private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

// Counts its owner as one live object of `module` for the owner's lifetime.
class ModuleObjectCount {
public:
    explicit ModuleObjectCount(ServerModule& module) : module_(module) { module_.AddObject(); }
    ~ModuleObjectCount() { module_.RemoveObject(); }
    ModuleObjectCount(const ModuleObjectCount&) = delete;
    ModuleObjectCount& operator=(const ModuleObjectCount&) = delete;

private:
    ServerModule& module_;
};

HRESULT GetAutomationClassObject(std::span<const AutomationClass> classes, ServerModule& module, REFCLSID clsid,
                                 REFIID iid, void** object);
HRESULT RegisterAutomationClasses(std::span<const AutomationClass> classes, const std::string& libraryPath);
HRESULT UnregisterAutomationClasses(std::span<const AutomationClass> classes);

}  // namespace com

// Defines the four exports for a table of automation classes and the server's module
// (`moduleObject`, a com::ServerModule the classes count themselves in).
#define PRAVIX_AUTOMATION_SERVER(classTable, moduleObject)                                                     \
    namespace {                                                                                                \
    void PravixAutomationServerAnchor() {}                                                                     \
    }                                                                                                          \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,    \
                                                                               void** object)                  \
    {                                                                                                          \
        return ::com::GetAutomationClassObject(classTable, moduleObject, clsid, iid, object);                  \
    }                                                                                                          \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                               \
    {                                                                                                          \
        return (moduleObject).CanUnload() ? S_OK : S_FALSE;                                                    \
    }                                                                                                          \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                             \
    {                                                                                                          \
        return ::com::RegisterAutomationClasses(                                                               \
            classTable, ::com::LibraryPathOf(reinterpret_cast<const void*>(&PravixAutomationServerAnchor)));   \
    }                                                                                                          \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                           \
    {                                                                                                          \
        return ::com::UnregisterAutomationClasses(classTable);                                                 \
    }
