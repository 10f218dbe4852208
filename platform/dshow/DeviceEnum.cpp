/*
 * Turns device entries and registered filters into monikers and lists them by category.
 * CreateClassEnumerator copies the provider list, asks each provider for its entries, then appends
 * the registered filters of the category. A moniker keeps its own copy of the properties and a
 * creation function: BindToStorage puts the properties in a new bag, and BindToObject calls the
 * function and passes the device key to the new filter. The provider table is shared by the whole
 * process and guarded by its own lock.
 */
#include "platform/dshow/DeviceEnum.h"

#include "platform/dshow/BaseFilter.h"

#include "platform/com/ComServer.h"
#include "platform/com/Enumerator.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <map>
#include <mutex>
#include <new>

namespace dshow {

namespace {

constexpr std::string_view kPnpPrefix = "@device:pnp:";

struct ProviderTable {
    std::mutex lock;
    std::vector<std::pair<int, DeviceProvider>> providers;
    // Counts up from 1 and is not wound back on unregistering, so an old cookie does not match a
    // provider registered later.
    int nextCookie = 1;
};

ProviderTable& Providers()
{
    // Built on first use, so a provider registered while another source file's static objects are
    // being initialised already finds a complete table.
    static ProviderTable table;
    return table;
}

// A read-mostly bag over the moniker's properties; writes change this bag only.
class PropertyBag final : public com::ComObject<PropertyBag, IPropertyBag> {
public:
    explicit PropertyBag(std::map<std::string, DevicePropertyValue, std::less<>> values) : values_(std::move(values)) {}

    // The type in `value` on entry is a request: VT_EMPTY takes the property as stored, any other
    // type has to match exactly. Nothing is converted, so asking for VT_BSTR on a number fails
    // with E_FAIL.
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        std::scoped_lock lock(lock_);
        auto it = values_.find(BstrToUtf8(name));
        if (it == values_.end())
            return E_INVALIDARG;
        // Has to be read before VariantClear, which resets the type to VT_EMPTY. The clear also
        // frees what the variant held, so callers must pass an initialised one.
        const VARTYPE wanted = value->vt;
        VariantClear(value);
        if (const auto* text = std::get_if<std::string>(&it->second)) {
            if (wanted != VT_EMPTY && wanted != VT_BSTR)
                return E_FAIL;
            value->vt = VT_BSTR;
            // The string belongs to the caller, who frees it with VariantClear.
            value->bstrVal = SysAllocStringUtf8(*text);
            return value->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        if (const auto* number = std::get_if<LONG>(&it->second)) {
            if (wanted != VT_EMPTY && wanted != VT_I4)
                return E_FAIL;
            value->vt = VT_I4;
            value->lVal = *number;
            return S_OK;
        }
        const auto& bytes = std::get<std::vector<BYTE>>(it->second);
        if (wanted != VT_EMPTY && wanted != (VT_ARRAY | VT_UI1))
            return E_FAIL;
        value->vt = VT_ARRAY | VT_UI1;
        value->parray = SafeArrayCreateBytes(bytes.data(), bytes.size());
        return value->parray ? S_OK : E_OUTOFMEMORY;
    }

    // Adds the property or replaces it. The stored type follows the variant, so a write can turn a
    // text property into a number, and later reads must then ask for VT_I4.
    HRESULT Write(LPCOLESTR name, VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        std::scoped_lock lock(lock_);
        const std::string key = BstrToUtf8(name);
        switch (value->vt) {
        case VT_BSTR:
            values_[key] = BstrToUtf8(value->bstrVal);
            return S_OK;
        case VT_I4:
            values_[key] = value->lVal;
            return S_OK;
        case VT_ARRAY | VT_UI1: {
            const BYTE* p = SafeArrayBytes(value->parray);
            values_[key] = std::vector<BYTE>(p, p + SafeArrayByteSize(value->parray));
            return S_OK;
        }
        default:
            return E_INVALIDARG;
        }
    }

private:
    std::mutex lock_;
    std::map<std::string, DevicePropertyValue, std::less<>> values_;
};

class Moniker final : public com::ComObject<Moniker, IMoniker> {
public:
    Moniker(std::string displayName, std::string deviceKey, std::map<std::string, DevicePropertyValue, std::less<>> properties,
            std::function<HRESULT(IBaseFilter**)> create)
        : displayName_(std::move(displayName)),
          deviceKey_(std::move(deviceKey)),
          properties_(std::move(properties)),
          create_(std::move(create))
    {
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!create_)
            return E_FAIL;
        ComPtr<IBaseFilter> filter;
        HRESULT hr = create_(&filter);
        if (FAILED(hr))
            return hr;
        // A creation function that reports success without giving a filter counts as a failure, so
        // the code below can rely on a filter.
        if (!filter)
            return E_FAIL;
        // The key is set before the caller gets the filter, and so before it can add it to a
        // graph. A filter not built on CBaseFilter is still returned, just without a key.
        if (!deviceKey_.empty()) {
            if (auto* base = dynamic_cast<CBaseFilter*>(filter.Get()))
                base->SetDeviceKey(deviceKey_);
        }
        // The query takes the caller's reference; the one from creation is dropped when `filter`
        // goes out of scope.
        return filter->QueryInterface(iid, object);
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Each bag gets its own copy, so a Write through one bag shows neither in the moniker nor
        // in a bag bound later.
        auto* bag = new (std::nothrow) PropertyBag(properties_);
        if (!bag)
            return E_OUTOFMEMORY;
        // Holds the bag during the query. After the Release, the reference handed out in `object`
        // is the one that remains.
        bag->AddRef();
        HRESULT hr = bag->QueryInterface(iid, object);
        bag->Release();
        return hr;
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
    std::string deviceKey_;
    std::map<std::string, DevicePropertyValue, std::less<>> properties_;
    std::function<HRESULT(IBaseFilter**)> create_;
};

class SystemDeviceEnum final : public com::ComObject<SystemDeviceEnum, ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = nullptr;
        std::vector<ComPtr<IMoniker>> found;
        std::vector<DeviceProvider> providers;
        {
            // The lock covers the copying only. Providers run without it, so one may register or
            // unregister providers without deadlock; in return, a provider unregistered meanwhile
            // may still be called by this enumeration.
            auto& table = Providers();
            std::scoped_lock lock(table.lock);
            for (auto& [cookie, provider] : table.providers)
                providers.push_back(provider);
        }
        for (auto& provider : providers) {
            for (const auto& device : provider(category)) {
                ComPtr<IMoniker> m;
                // An entry whose moniker cannot be made is left out; the others are still listed.
                if (SUCCEEDED(CreateDeviceMoniker(device, &m)))
                    found.push_back(m);
            }
        }
        for (const auto& filter : RegisteredFiltersInCategory(category)) {
            ComPtr<IMoniker> m;
            if (SUCCEEDED(CreateFilterMoniker(filter, &m)))
                found.push_back(m);
        }
        // S_FALSE passes SUCCEEDED, so callers must compare with S_OK or check the enumerator for
        // null.
        if (found.empty())
            return S_FALSE;
        return CreateMonikerEnumerator(std::move(found), monikers);
    }
};

// The variable matters only for its initialiser, which registers the class.
const bool kRegistered = [] {
    RegisterBuiltinClass(CLSID_SystemDeviceEnum, &com::CreateComObject<SystemDeviceEnum>, "System Device Enumerator");
    return true;
}();

std::string LowerGuidText(const GUID& g)
{
    return platform::text::ToLowerAscii(GuidToString(g));
}

}  // namespace

int RegisterDeviceProvider(DeviceProvider provider)
{
    auto& table = Providers();
    std::scoped_lock lock(table.lock);
    const int cookie = table.nextCookie++;
    table.providers.emplace_back(cookie, std::move(provider));
    return cookie;
}

void UnregisterDeviceProvider(int cookie)
{
    auto& table = Providers();
    std::scoped_lock lock(table.lock);
    // A cookie that is not in the table removes nothing.
    std::erase_if(table.providers, [cookie](const auto& p) { return p.first == cookie; });
}

std::string DevicePath(std::string_view instanceId, REFGUID category, std::string_view reference)
{
    std::string id = platform::text::ToLowerAscii(instanceId);
    // Only the instance id is rewritten; the backslash added before the reference stays.
    // "PCI\VEN_1131\4" with reference "capture" becomes "\\?\pci#ven_1131#4#{category}\capture".
    for (char& c : id)
        if (c == '\\')
            c = '#';
    return "\\\\?\\" + id + "#" + LowerGuidText(category) + "\\" + std::string(reference);
}

std::string PnpDisplayName(std::string_view instanceId, REFGUID category, std::string_view reference)
{
    return std::string(kPnpPrefix) + DevicePath(instanceId, category, reference);
}

// The ids keep the case GuidToString gives them, unlike the category in DevicePath, which is
// lowered.
std::string SoftwareDisplayName(REFGUID category, REFCLSID clsid)
{
    return "@device:sw:" + GuidToString(category) + "\\" + GuidToString(clsid);
}

HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    std::map<std::string, DevicePropertyValue, std::less<>> properties;
    properties["FriendlyName"] = filter.name;
    properties["CLSID"] = GuidToString(filter.clsid);
    {
        // The registration's pins as FilterData, for callers that read it from the bag.
        std::vector<REGPINTYPES> types;
        std::vector<REGFILTERPINS> pins;
        std::vector<GUID> guids;
        std::size_t typeCount = 0;
        for (const auto& p : filter.pins)
            typeCount += p.types.size();
        // The entries of `types` point into `guids`, and the pins point into `types`, so neither
        // vector may reallocate while it is filled. Two pins with 2 and 1 types need 3 entries in
        // `types` and 6 in `guids`; the second pin's types then start at index 2.
        guids.reserve(typeCount * 2);
        types.reserve(typeCount);
        for (const auto& p : filter.pins) {
            const std::size_t first = types.size();
            for (const auto& t : p.types) {
                guids.push_back(t.major);
                guids.push_back(t.minor);
                types.push_back({&guids[guids.size() - 2], &guids[guids.size() - 1]});
            }
            // A pin without types gets a null pointer, because `first` may then lie one past the
            // end of `types`.
            pins.push_back({p.name.c_str(), p.rendered, p.output, p.zero, p.many,
                            static_cast<UINT>(p.types.size()), p.types.empty() ? nullptr : &types[first]});
        }
        properties["FilterData"] = EncodeFilterData(filter.merit, static_cast<UINT>(pins.size()), pins.data());
    }
    // Copied for the lambda, which runs at bind time, when `filter` may no longer exist. The empty
    // device key given below makes BindToObject skip SetDeviceKey.
    const CLSID clsid = filter.clsid;
    auto* m = new (std::nothrow) Moniker(SoftwareDisplayName(filter.category, filter.clsid), std::string(),
                                         std::move(properties), [clsid](IBaseFilter** out) {
                                             return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                                                     IBaseFilter::kIid, reinterpret_cast<void**>(out));
                                         });
    if (!m)
        return E_OUTOFMEMORY;
    m->AddRef();
    *moniker = m;
    return S_OK;
}

HRESULT CreateDeviceMoniker(const DeviceEntry& device, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    std::map<std::string, DevicePropertyValue, std::less<>> properties;
    properties["FriendlyName"] = device.friendlyName;
    // Cuts the prefix off, so "@device:pnp:\\?\pci#x" gives the path "\\?\pci#x".
    if (device.displayName.starts_with(kPnpPrefix))
        properties["DevicePath"] = device.displayName.substr(kPnpPrefix.size());
    // Comes last, so an entry's own "FriendlyName" or "DevicePath" replaces the value set above.
    for (const auto& [name, value] : device.properties)
        properties[name] = value;
    auto* m = new (std::nothrow) Moniker(device.displayName, device.deviceKey, std::move(properties), device.createFilter);
    if (!m)
        return E_OUTOFMEMORY;
    m->AddRef();
    *moniker = m;
    return S_OK;
}

HRESULT CreateMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers, IEnumMoniker** enumerator)
{
    return com::NewEnumerator<IEnumMoniker>(com::ListSource(std::move(monikers)), enumerator);
}

}  // namespace dshow
