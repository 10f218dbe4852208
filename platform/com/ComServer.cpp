/*
 * Serves an in-process server's class table and keeps a list of live objects by name. A class
 * request finds the table entry and wraps its creation function in a new factory, whose
 * CreateInstance later calls that function. Registration writes the same table to the registry,
 * pointing each class at the library path. The running-object part is independent: its state lives
 * in globals under one mutex, and the cookie from Register is what Revoke takes.
 */
#include "platform/com/ComServer.h"

#include "platform/core/Debug.h"
#include "platform/core/Registry.h"

#include <map>
#include <mutex>

#include <dlfcn.h>

namespace com {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
}

HRESULT ClassFactory::LockServer(BOOL)
{
    return S_OK;  // servers are never unloaded
}

std::string LibraryPathOf(const void* addressInside)
{
    Dl_info info{};
    if (::dladdr(addressInside, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    // The loader may report a relative name or a symbolic link; if it can't be resolved, the name
    // is returned as reported.
    if (::realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

HRESULT GetClassObjectFrom(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const auto& c : classes) {
        if (c.clsid == clsid) {
            auto* factory = new (std::nothrow) ClassFactory(c.create);
            if (!factory)
                return E_OUTOFMEMORY;
            // A new factory has count 0. This reference makes it 1, a successful query 2, and the
            // Release below leaves the caller's 1; after a failed query that Release deletes the
            // factory.
            factory->AddRef();
            HRESULT hr = factory->QueryInterface(iid, object);
            factory->Release();
            return hr;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterClasses(std::span<const ClassEntry> classes, const std::string& libraryPath)
{
    using platform::RegKey;
    using platform::RegRoot;
    // Checked before any key is written, so an unknown path leaves the registry untouched.
    if (libraryPath.empty())
        return SELFREG_E_CLASS;
    for (const auto& c : classes) {
        const std::string id = GuidToString(c.clsid);
        RegKey key;
        if (key.Create(RegRoot::ClassesRoot, "CLSID\\" + id) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        key.SetString("", c.description ? c.description : "");
        RegKey server;
        if (server.Create(key, "InprocServer32") != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        server.SetString("", libraryPath);
        server.SetString("ThreadingModel", c.threadingModel ? c.threadingModel : "Apartment");
        if (c.progId && *c.progId) {
            RegKey progIdUnderClass;
            // Failure here is tolerated, unlike below: CLSIDFromProgID reads the CLSID key under
            // the ProgID, not this one.
            if (progIdUnderClass.Create(key, "ProgID") == ERROR_SUCCESS)
                progIdUnderClass.SetString("", c.progId);
            RegKey prog;
            if (prog.Create(RegRoot::ClassesRoot, c.progId) != ERROR_SUCCESS)
                return SELFREG_E_CLASS;
            prog.SetString("", c.description ? c.description : "");
            RegKey progClsid;
            if (progClsid.Create(prog, "CLSID") != ERROR_SUCCESS)
                return SELFREG_E_CLASS;
            progClsid.SetString("", id);
        }
    }
    return S_OK;
}

HRESULT UnregisterClasses(std::span<const ClassEntry> classes)
{
    for (const auto& c : classes) {
        // Results are ignored, so unregistering a class that has no keys still succeeds.
        platform::RegDeleteTree(platform::RegRoot::ClassesRoot, "CLSID\\" + GuidToString(c.clsid));
        if (c.progId && *c.progId)
            platform::RegDeleteTree(platform::RegRoot::ClassesRoot, c.progId);
    }
    return S_OK;
}

// ---- Running objects ------------------------------------------------------------

namespace {
struct RotEntry {
    std::string name;
    // Holds one counted reference, taken in Register and given up in Revoke.
    IUnknown* object;
};
std::mutex g_rotLock;
std::map<DWORD, RotEntry> g_rot;
DWORD g_nextCookie = 1;
}  // namespace

RunningObjectTable& RunningObjectTable::Instance()
{
    static RunningObjectTable table;
    return table;
}

DWORD RunningObjectTable::Register(const std::string& name, IUnknown* object)
{
    if (!object)
        return 0;
    object->AddRef();
    std::scoped_lock lock(g_rotLock);
    const DWORD cookie = g_nextCookie++;
    g_rot[cookie] = {name, object};
    return cookie;
}

HRESULT RunningObjectTable::Revoke(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        std::scoped_lock lock(g_rotLock);
        auto it = g_rot.find(cookie);
        if (it == g_rot.end())
            return E_INVALIDARG;
        object = it->second.object;
        g_rot.erase(it);
    }
    // Released after the lock is dropped: a last release runs the object's destructor, which would
    // deadlock on this non-recursive mutex if it used the table.
    object->Release();
    return S_OK;
}

HRESULT RunningObjectTable::GetObject(const std::string& name, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::scoped_lock lock(g_rotLock);
    // Runs in cookie order, so with one name under cookies 1 and 2, cookie 1's object is returned
    // until it is revoked.
    for (auto& [cookie, e] : g_rot) {
        if (e.name == name) {
            // Taken under the lock, so a concurrent Revoke can't drop the table's reference first.
            e.object->AddRef();
            *object = e.object;
            return S_OK;
        }
    }
    return MK_E_UNAVAILABLE;
}

std::vector<std::string> RunningObjectTable::Names()
{
    std::scoped_lock lock(g_rotLock);
    std::vector<std::string> names;
    for (auto& [cookie, e] : g_rot)
        names.push_back(e.name);
    return names;
}

}  // namespace com
