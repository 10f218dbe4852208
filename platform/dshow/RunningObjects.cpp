/*
 * Puts COM interfaces over the process's table of running objects, with display names as the link
 * between the two. A moniker carries just a UTF-8 name; the table object asks a moniker for that
 * name and uses the text as the key for registering and looking up. The table object has no data
 * of its own, so every one that GetRunningObjectTable creates works on the same registrations.
 */
#include "platform/dshow/RunningObjects.h"

#include "platform/com/ComServer.h"

#include <string>

namespace {

// Gives an empty string for a null moniker, a failed call or a null name, which Register and
// GetObject turn into E_INVALIDARG. The name arrives in task memory that the caller must free, so
// it is released once the text is converted.
std::string DisplayNameOf(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return {};
    std::string text = BstrToUtf8(name);
    CoTaskMemFree(name);
    return text;
}

class ItemMoniker final : public com::ComObject<ItemMoniker, IMoniker> {
public:
    explicit ItemMoniker(std::string displayName) : displayName_(std::move(displayName)) {}
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = CoTaskMemStrDupUtf8(displayName_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::string displayName_;
};

class RunningObjectTableObject final : public com::ComObject<RunningObjectTableObject, IRunningObjectTable> {
public:
    HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* registration) override
    {
        if (!object || !name || !registration)
            return E_INVALIDARG;
        *registration = 0;
        const std::string key = DisplayNameOf(name);
        if (key.empty())
            return E_INVALIDARG;
        auto& table = com::RunningObjectTable::Instance();
        ComPtr<IUnknown> existing;
        // Looked up before Register, since afterwards the key would find the new object itself. A
        // second object under "!Graph" is still registered, but the call answers
        // MK_S_MONIKERALREADYREGISTERED.
        const bool taken = SUCCEEDED(table.GetObject(key, &existing));
        *registration = table.Register(key, object);
        if (*registration == 0)
            return E_OUTOFMEMORY;
        return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    HRESULT Revoke(DWORD registration) override { return com::RunningObjectTable::Instance().Revoke(registration); }
    HRESULT IsRunning(IMoniker* name) override
    {
        ComPtr<IUnknown> object;
        // Any failure of GetObject, an unusable name included, becomes S_FALSE. The ComPtr drops
        // the reference that a successful lookup returned.
        return SUCCEEDED(GetObject(name, &object)) ? S_OK : S_FALSE;
    }
    HRESULT GetObject(IMoniker* name, IUnknown** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        const std::string key = DisplayNameOf(name);
        if (key.empty())
            return E_INVALIDARG;
        return com::RunningObjectTable::Instance().GetObject(key, object);
    }
};

}  // namespace

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table)
{
    if (!table)
        return E_POINTER;
    *table = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    return com::CreateComObject<RunningObjectTableObject>(IRunningObjectTable::kIid, reinterpret_cast<void**>(table));
}

HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    if (!item)
        return E_INVALIDARG;
    // The texts are joined as they stand: "!" and "Graph" give "!Graph".
    auto* m = new (std::nothrow) ItemMoniker(BstrToUtf8(delimiter) + BstrToUtf8(item));
    if (!m)
        return E_OUTOFMEMORY;
    // Held just across QueryInterface and given back by the Release below, so the reference the
    // caller receives is the one QueryInterface added.
    m->AddRef();
    const HRESULT hr = m->QueryInterface(IMoniker::kIid, reinterpret_cast<void**>(moniker));
    m->Release();
    return hr;
}
