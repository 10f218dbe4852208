/*
 * Serves class factories for a table of automation classes, and writes or removes the registry
 * keys through which clients find them. The table drives all of it: a lookup matches the CLSID and
 * wraps the row's create function in a factory, while registration and removal walk the same rows.
 * The caller passes in the server's module, and factory locks are counted there, so they bear on
 * whether the library may unload.
 */
#include "platform/com/AutomationServer.h"

#include "platform/core/Registry.h"

namespace com {

namespace {

// A class factory that counts LockServer in its module.
class CountingClassFactory final : public ComObject<CountingClassFactory, IClassFactory> {
public:
    CountingClassFactory(ClassFactoryCreator create, ServerModule& module) : create_(create), module_(module) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create_(iid, object);
    }
    // Each TRUE needs a matching FALSE. The count belongs to the module, so releasing the factory
    // does not give its locks back.
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            module_.Lock();
        else
            module_.Unlock();
        return S_OK;
    }

private:
    ClassFactoryCreator create_;
    ServerModule& module_;
};

// Writes one ProgID key that leads to the class through its CLSID subkey. A null curVer means no
// CurVer subkey, as for the versioned name.
bool WriteProgId(const char* progId, const std::string& description, const std::string& clsidText, const char* curVer)
{
    using platform::RegKey;
    using platform::RegRoot;
    RegKey prog;
    if (prog.Create(RegRoot::ClassesRoot, progId) != ERROR_SUCCESS)
        return false;
    prog.SetString("", description);
    RegKey clsid;
    if (clsid.Create(prog, "CLSID") != ERROR_SUCCESS)
        return false;
    clsid.SetString("", clsidText);
    if (curVer) {
        RegKey cur;
        if (cur.Create(prog, "CurVer") != ERROR_SUCCESS)
            return false;
        cur.SetString("", curVer);
    }
    return true;
}

}  // namespace

HRESULT GetAutomationClassObject(std::span<const AutomationClass> classes, ServerModule& module, REFCLSID clsid,
                                 REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const auto& c : classes) {
        if (c.clsid != clsid)
            continue;
        auto* factory = new (std::nothrow) CountingClassFactory(c.create, module);
        if (!factory)
            return E_OUTOFMEMORY;
        // This temporary reference keeps the factory alive through QueryInterface. After the
        // release only the caller's reference remains, or none if the interface was refused.
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterAutomationClasses(std::span<const AutomationClass> classes, const std::string& libraryPath)
{
    using platform::RegKey;
    using platform::RegRoot;
    // Checked before any key is written, since InprocServer32 would have nothing to point at.
    if (libraryPath.empty())
        return SELFREG_E_CLASS;
    for (const auto& c : classes) {
        const std::string id = GuidToString(c.clsid);
        const std::string description = c.description ? c.description : "";
        RegKey key;
        if (key.Create(RegRoot::ClassesRoot, "CLSID\\" + id) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        key.SetString("", description);

        RegKey server;
        if (server.Create(key, "InprocServer32") != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        server.SetString("", libraryPath);
        server.SetString("ThreadingModel", c.threadingModel ? c.threadingModel : "Apartment");

        const struct {
            const char* name;
            std::string value;
        } subKeys[] = {
            {"ProgID", c.progId ? c.progId : ""},
            {"VersionIndependentProgID", c.versionIndependentProgId ? c.versionIndependentProgId : ""},
            {"Programmable", ""},
            {"TypeLib", GuidToString(c.typeLib)},
        };
        // Every subkey is created, but an empty value leaves its default unset: Programmable
        // counts by its presence alone.
        for (const auto& s : subKeys) {
            RegKey sub;
            if (sub.Create(key, s.name) != ERROR_SUCCESS)
                return SELFREG_E_CLASS;
            if (!s.value.empty())
                sub.SetString("", s.value);
        }

        if (c.progId && *c.progId && !WriteProgId(c.progId, description, id, nullptr))
            return SELFREG_E_CLASS;
        // The version-independent name also gets CurVer, so Lib.Thing names Lib.Thing.1 as
        // current. A null progId leaves CurVer out.
        if (c.versionIndependentProgId && *c.versionIndependentProgId &&
            !WriteProgId(c.versionIndependentProgId, description, id, c.progId))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterAutomationClasses(std::span<const AutomationClass> classes)
{
    for (const auto& c : classes) {
        platform::RegDeleteTree(platform::RegRoot::ClassesRoot, "CLSID\\" + GuidToString(c.clsid));
        // Null and empty names are skipped, as in registration, so the delete gets a real key
        // name.
        if (c.progId && *c.progId)
            platform::RegDeleteTree(platform::RegRoot::ClassesRoot, c.progId);
        if (c.versionIndependentProgId && *c.versionIndependentProgId)
            platform::RegDeleteTree(platform::RegRoot::ClassesRoot, c.versionIndependentProgId);
    }
    return S_OK;
}

}  // namespace com
