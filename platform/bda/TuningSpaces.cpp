#include "platform/bda/TuningSpaces.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/Locators.h"
#include "platform/bda/SetterLog.h"
#include "platform/bda/TuneRequest.h"
#include "platform/com/ComServer.h"
#include "platform/com/Enumerator.h"
#include "platform/core/Debug.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bda {

namespace {

using platform::RegKey;
using platform::RegRoot;

constexpr long kDefaultMaxCount = 64;
constexpr const char* kLocatorSubKey = "DefaultLocator";
constexpr const char* kNextIdValue = "NextId";
constexpr const char* kMaxCountValue = "MaxCount";

std::u16string FromBstr(BSTR s)
{
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

HRESULT ToBstr(const std::u16string& s, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *out || s.empty() ? S_OK : E_OUTOFMEMORY;
}

std::string Utf8(const std::u16string& s)
{
    return platform::text::Utf16ToUtf8(s);
}

std::u16string Utf16(std::string_view s)
{
    return platform::text::Utf8ToUtf16(s);
}

// Everything a tuning space holds, as stored.
struct SpaceData {
    CLSID clsid = CLSID_DVBTuningSpace;
    std::u16string uniqueName;
    std::u16string friendlyName;
    GUID networkType = GUID_NULL;
    long systemType = DVB_Terrestrial;
    // DVB-S
    long lowOscillator = kNotSet;
    long highOscillator = kNotSet;
    long lnbSwitch = kNotSet;
    std::u16string inputRange;
    long spectralInversion = kNotSet;
    ComPtr<ILocator> defaultLocator;
};

HRESULT MakeSpace(const SpaceData& data, ITuningSpace** out);

template <class Derived, class Interface>
class TuningSpaceBase : public com::ComObject<Derived, Interface, IPersist> {
public:
    SpaceData data;

    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = data.clsid;
        return S_OK;
    }
    HRESULT get_UniqueName(BSTR* v) override { return ToBstr(data.uniqueName, v); }
    HRESULT put_UniqueName(BSTR v) override
    {
        data.uniqueName = FromBstr(v);
        LogSetter(Derived::kLogName, "put_UniqueName", Utf8(data.uniqueName));
        return S_OK;
    }
    HRESULT get_FriendlyName(BSTR* v) override { return ToBstr(data.friendlyName, v); }
    HRESULT put_FriendlyName(BSTR v) override
    {
        data.friendlyName = FromBstr(v);
        LogSetter(Derived::kLogName, "put_FriendlyName", Utf8(data.friendlyName));
        return S_OK;
    }
    HRESULT get_CLSID(BSTR* v) override { return ToBstr(Utf16(GuidToString(data.clsid)), v); }
    HRESULT get_NetworkType(BSTR* v) override
    {
        if (!v)
            return E_POINTER;
        if (data.networkType == GUID_NULL) {
            *v = nullptr;
            return E_FAIL;
        }
        return ToBstr(Utf16(GuidToString(data.networkType)), v);
    }
    HRESULT put_NetworkType(BSTR v) override
    {
        const std::string text = Utf8(FromBstr(v));
        auto g = ParseGuid(text);
        if (!g)
            return E_INVALIDARG;
        data.networkType = *g;
        LogSetter(Derived::kLogName, "put_NetworkType", GuidToString(*g));
        return S_OK;
    }
    HRESULT get__NetworkType(GUID* v) override
    {
        if (!v)
            return E_POINTER;
        *v = data.networkType;
        return S_OK;
    }
    HRESULT put__NetworkType(REFCLSID v) override
    {
        data.networkType = v;
        LogSetter(Derived::kLogName, "put__NetworkType", GuidToString(v));
        return S_OK;
    }
    HRESULT CreateTuneRequest(ITuneRequest** request) override
    {
        return CreateDvbTuneRequest(static_cast<Interface*>(this), request);
    }
    HRESULT get_DefaultLocator(ILocator** v) override
    {
        if (!v)
            return E_POINTER;
        data.defaultLocator.CopyTo(v);
        return data.defaultLocator ? S_OK : S_FALSE;
    }
    HRESULT put_DefaultLocator(ILocator* v) override
    {
        data.defaultLocator = nullptr;
        if (v && FAILED(v->Clone(&data.defaultLocator)))
            return E_FAIL;
        LogSetter(Derived::kLogName, "put_DefaultLocator", v ? "locator" : "null");
        return S_OK;
    }
    HRESULT Clone(ITuningSpace** copy) override
    {
        if (!copy)
            return E_POINTER;
        return MakeSpace(data, copy);
    }
    HRESULT get_SystemType(DVBSystemType* v) override
    {
        if (!v)
            return E_POINTER;
        *v = static_cast<DVBSystemType>(data.systemType);
        return S_OK;
    }
    HRESULT put_SystemType(DVBSystemType v) override
    {
        data.systemType = v;
        LogSetter(Derived::kLogName, "put_SystemType", static_cast<long>(v));
        return S_OK;
    }
};

class DvbTuningSpace final : public TuningSpaceBase<DvbTuningSpace, IDVBTuningSpace> {
public:
    static constexpr const char* kLogName = "DVBTuningSpace";
    DvbTuningSpace() { data.clsid = CLSID_DVBTuningSpace; }
};

class DvbsTuningSpace final : public TuningSpaceBase<DvbsTuningSpace, IDVBSTuningSpace> {
public:
    static constexpr const char* kLogName = "DVBSTuningSpace";
    DvbsTuningSpace()
    {
        data.clsid = CLSID_DVBSTuningSpace;
        data.systemType = DVB_Satellite;
    }
    HRESULT get_LowOscillator(long* v) override { return Get(data.lowOscillator, v); }
    HRESULT put_LowOscillator(long v) override { return Put(data.lowOscillator, v, "put_LowOscillator"); }
    HRESULT get_HighOscillator(long* v) override { return Get(data.highOscillator, v); }
    HRESULT put_HighOscillator(long v) override { return Put(data.highOscillator, v, "put_HighOscillator"); }
    HRESULT get_LNBSwitch(long* v) override { return Get(data.lnbSwitch, v); }
    HRESULT put_LNBSwitch(long v) override { return Put(data.lnbSwitch, v, "put_LNBSwitch"); }
    HRESULT get_InputRange(BSTR* v) override { return ToBstr(data.inputRange, v); }
    HRESULT put_InputRange(BSTR v) override
    {
        data.inputRange = FromBstr(v);
        LogSetter(kLogName, "put_InputRange", data.inputRange.empty() ? std::string() : std::to_string(long(data.inputRange[0])));
        return S_OK;
    }
    HRESULT get_SpectralInversion(SpectralInversion* v) override
    {
        if (!v)
            return E_POINTER;
        *v = static_cast<SpectralInversion>(data.spectralInversion);
        return S_OK;
    }
    HRESULT put_SpectralInversion(SpectralInversion v) override
    {
        return Put(data.spectralInversion, v, "put_SpectralInversion");
    }

private:
    static HRESULT Get(long stored, long* out)
    {
        if (!out)
            return E_POINTER;
        *out = stored;
        return S_OK;
    }
    static HRESULT Put(long& stored, long value, const char* method)
    {
        stored = value;
        LogSetter(kLogName, method, value);
        return S_OK;
    }
};

template <class T>
HRESULT MakeSpaceOf(const SpaceData& data, ITuningSpace** out)
{
    auto* p = new (std::nothrow) T();
    if (!p)
        return E_OUTOFMEMORY;
    p->data = data;
    p->data.defaultLocator = nullptr;
    if (data.defaultLocator)
        data.defaultLocator->Clone(&p->data.defaultLocator);
    p->AddRef();
    *out = p;
    return S_OK;
}

HRESULT MakeSpace(const SpaceData& data, ITuningSpace** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (data.clsid == CLSID_DVBSTuningSpace)
        return MakeSpaceOf<DvbsTuningSpace>(data, out);
    if (data.clsid == CLSID_DVBTuningSpace)
        return MakeSpaceOf<DvbTuningSpace>(data, out);
    return REGDB_E_CLASSNOTREG;
}

// Reads any tuning space through its interfaces.
HRESULT ReadSpace(ITuningSpace* space, SpaceData* out)
{
    if (!space)
        return E_POINTER;
    SpaceData d;
    ComPtr<IPersist> persist;
    if (SUCCEEDED(space->QueryInterface(IID_PPV_ARGS(&persist))))
        persist->GetClassID(&d.clsid);
    ComBstr text;
    if (SUCCEEDED(space->get_UniqueName(&text)))
        d.uniqueName = FromBstr(text.Get());
    if (SUCCEEDED(space->get_FriendlyName(&text)))
        d.friendlyName = FromBstr(text.Get());
    space->get__NetworkType(&d.networkType);
    d.systemType = SystemTypeOf(space);
    ComPtr<IDVBSTuningSpace> s;
    if (SUCCEEDED(space->QueryInterface(IID_PPV_ARGS(&s)))) {
        s->get_LowOscillator(&d.lowOscillator);
        s->get_HighOscillator(&d.highOscillator);
        s->get_LNBSwitch(&d.lnbSwitch);
        if (SUCCEEDED(s->get_InputRange(&text)))
            d.inputRange = FromBstr(text.Get());
        SpectralInversion inversion;
        if (SUCCEEDED(s->get_SpectralInversion(&inversion)))
            d.spectralInversion = inversion;
    }
    ComPtr<ILocator> locator;
    if (space->get_DefaultLocator(&locator) == S_OK && locator)
        locator->Clone(&d.defaultLocator);
    *out = d;
    return S_OK;
}

// ---- Persistence ------------------------------------------------------------------------

struct LocatorField {
    const char* name;
    long LocatorValues::*field;
};
constexpr LocatorField kLocatorFields[] = {
    {"CarrierFrequency", &LocatorValues::carrierFrequency}, {"InnerFEC", &LocatorValues::innerFec},
    {"InnerFECRate", &LocatorValues::innerFecRate},         {"OuterFEC", &LocatorValues::outerFec},
    {"OuterFECRate", &LocatorValues::outerFecRate},         {"Modulation", &LocatorValues::modulation},
    {"SymbolRate", &LocatorValues::symbolRate},             {"Bandwidth", &LocatorValues::bandwidth},
    {"LPInnerFEC", &LocatorValues::lpInnerFec},             {"LPInnerFECRate", &LocatorValues::lpInnerFecRate},
    {"Guard", &LocatorValues::guard},                       {"Mode", &LocatorValues::mode},
    {"SignalPolarisation", &LocatorValues::polarisation},   {"OrbitalPosition", &LocatorValues::orbitalPosition},
    {"Azimuth", &LocatorValues::azimuth},                   {"Elevation", &LocatorValues::elevation},
};

long ReadLong(const RegKey& key, const char* name, long fallback)
{
    auto v = key.QueryDword(name);
    return v ? static_cast<long>(static_cast<std::int32_t>(*v)) : fallback;
}

void WriteLong(RegKey& key, const char* name, long value)
{
    key.SetDword(name, static_cast<DWORD>(static_cast<std::int32_t>(value)));
}

bool WriteSpace(RegKey& key, const SpaceData& d)
{
    bool ok = key.SetString("CLSID", GuidToString(d.clsid)) == ERROR_SUCCESS;
    ok = ok && key.SetString("UniqueName", Utf8(d.uniqueName)) == ERROR_SUCCESS;
    ok = ok && key.SetString("FriendlyName", Utf8(d.friendlyName)) == ERROR_SUCCESS;
    ok = ok && key.SetString("NetworkType", d.networkType == GUID_NULL ? "" : GuidToString(d.networkType)) == ERROR_SUCCESS;
    WriteLong(key, "SystemType", d.systemType);
    if (d.clsid == CLSID_DVBSTuningSpace) {
        WriteLong(key, "LowOscillator", d.lowOscillator);
        WriteLong(key, "HighOscillator", d.highOscillator);
        WriteLong(key, "LNBSwitch", d.lnbSwitch);
        WriteLong(key, "SpectralInversion", d.spectralInversion);
        ok = ok && key.SetString("InputRange", Utf8(d.inputRange)) == ERROR_SUCCESS;
    }
    key.DeleteSubKeyTree(kLocatorSubKey);
    if (d.defaultLocator) {
        CLSID clsid;
        LocatorValues v;
        RegKey lk;
        if (SUCCEEDED(ReadLocator(d.defaultLocator, &clsid, &v)) && lk.Create(key, kLocatorSubKey) == ERROR_SUCCESS) {
            ok = ok && lk.SetString("CLSID", GuidToString(clsid)) == ERROR_SUCCESS;
            for (const auto& f : kLocatorFields)
                WriteLong(lk, f.name, v.*(f.field));
            lk.SetDword("OtherFrequencyInUse", v.otherFrequencyInUse ? 1 : 0);
            lk.SetDword("WestPosition", v.westPosition ? 1 : 0);
        } else {
            ok = false;
        }
    }
    return ok;
}

std::optional<SpaceData> ReadStoredSpace(const RegKey& key)
{
    SpaceData d;
    auto clsid = key.QueryString("CLSID");
    auto parsed = clsid ? ParseGuid(*clsid) : std::nullopt;
    if (!parsed || (*parsed != CLSID_DVBTuningSpace && *parsed != CLSID_DVBSTuningSpace))
        return std::nullopt;
    d.clsid = *parsed;
    d.uniqueName = Utf16(key.QueryString("UniqueName").value_or(""));
    d.friendlyName = Utf16(key.QueryString("FriendlyName").value_or(""));
    if (auto nt = key.QueryString("NetworkType"); nt && ParseGuid(*nt))
        d.networkType = *ParseGuid(*nt);
    d.systemType = ReadLong(key, "SystemType", DVB_Terrestrial);
    d.lowOscillator = ReadLong(key, "LowOscillator", kNotSet);
    d.highOscillator = ReadLong(key, "HighOscillator", kNotSet);
    d.lnbSwitch = ReadLong(key, "LNBSwitch", kNotSet);
    d.spectralInversion = ReadLong(key, "SpectralInversion", kNotSet);
    d.inputRange = Utf16(key.QueryString("InputRange").value_or(""));
    RegKey lk;
    if (lk.Open(key, kLocatorSubKey) == ERROR_SUCCESS) {
        auto lclsid = lk.QueryString("CLSID");
        auto lparsed = lclsid ? ParseGuid(*lclsid) : std::nullopt;
        LocatorValues v;
        for (const auto& f : kLocatorFields)
            v.*(f.field) = ReadLong(lk, f.name, kNotSet);
        v.otherFrequencyInUse = lk.QueryDword("OtherFrequencyInUse").value_or(0) != 0;
        v.westPosition = lk.QueryDword("WestPosition").value_or(0) != 0;
        if (lparsed)
            MakeLocator(*lparsed, v, &d.defaultLocator);
    }
    return d;
}

// The stored spaces with their subkey names, in the order they were added. One lock for
// the read-modify-write steps of this process; the registry itself is shared safely.
std::mutex g_storeMutex;

struct StoredSpace {
    std::string keyName;
    SpaceData data;
};

std::vector<StoredSpace> LoadStore()
{
    std::vector<StoredSpace> out;
    RegKey root;
    if (root.Open(RegRoot::LocalMachine, kTuningSpacesKey) != ERROR_SUCCESS)
        return out;
    for (const auto& name : root.SubKeyNames()) {
        RegKey k;
        if (k.Open(root, name) != ERROR_SUCCESS)
            continue;
        if (auto d = ReadStoredSpace(k))
            out.push_back({name, std::move(*d)});
        else
            platform::DebugPrintf("BDA: tuning space %s in the registry is damaged and skipped", name.c_str());
    }
    return out;
}

// ---- Collections --------------------------------------------------------------------------

using SpaceList = std::vector<ComPtr<ITuningSpace>>;

HRESULT NewEnumerator(std::shared_ptr<const SpaceList> list, IEnumTuningSpaces** out)
{
    return com::NewEnumerator<IEnumTuningSpaces>(com::ListSource(std::move(list)), out);
}

std::optional<std::size_t> FindByIndex(const VARIANT& index, const std::vector<std::u16string>& uniqueNames)
{
    if (index.vt == VT_I4 || index.vt == VT_I2 || index.vt == VT_UI4) {
        const long position = index.vt == VT_I4 ? index.lVal : index.vt == VT_I2 ? index.iVal : static_cast<long>(index.ulVal);
        if (position < 0 || static_cast<std::size_t>(position) >= uniqueNames.size())
            return std::nullopt;
        return static_cast<std::size_t>(position);
    }
    if (index.vt == VT_BSTR) {
        const std::string wanted = Utf8(FromBstr(index.bstrVal));
        for (std::size_t i = 0; i < uniqueNames.size(); ++i)
            if (platform::text::EqualsNoCase(Utf8(uniqueNames[i]), wanted))
                return i;
    }
    return std::nullopt;
}

class TuningSpaces final : public com::ComObject<TuningSpaces, ITuningSpaces> {
public:
    explicit TuningSpaces(SpaceList list) : list_(std::make_shared<SpaceList>(std::move(list))) {}
    HRESULT get_Count(long* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<long>(list_->size());
        return S_OK;
    }
    HRESULT get_EnumTuningSpaces(IEnumTuningSpaces** out) override { return NewEnumerator(list_, out); }
    HRESULT get_Item(VARIANT index, ITuningSpace** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<std::u16string> names;
        for (const auto& s : *list_) {
            ComBstr n;
            s->get_UniqueName(&n);
            names.push_back(FromBstr(n.Get()));
        }
        auto at = FindByIndex(index, names);
        if (!at)
            return E_INVALIDARG;
        return (*list_)[*at].CopyTo(out);
    }

private:
    std::shared_ptr<SpaceList> list_;
};

HRESULT NewCollection(SpaceList list, ITuningSpaces** out)
{
    if (!out)
        return E_POINTER;
    auto* c = new TuningSpaces(std::move(list));
    c->AddRef();
    *out = c;
    return S_OK;
}

class TuningSpaceContainer final : public com::ComObject<TuningSpaceContainer, ITuningSpaceContainer> {
public:
    HRESULT get_Count(long* count) override
    {
        if (!count)
            return E_POINTER;
        std::scoped_lock lock(g_storeMutex);
        *count = static_cast<long>(LoadStore().size());
        return S_OK;
    }
    HRESULT get_EnumTuningSpaces(IEnumTuningSpaces** out) override
    {
        return NewEnumerator(std::make_shared<SpaceList>(Spaces([](const SpaceData&) { return true; })), out);
    }
    HRESULT get_Item(VARIANT index, ITuningSpace** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::scoped_lock lock(g_storeMutex);
        auto store = LoadStore();
        auto at = FindByIndex(index, Names(store));
        if (!at)
            return E_INVALIDARG;
        return MakeSpace(store[*at].data, out);
    }
    HRESULT put_Item(VARIANT index, ITuningSpace* space) override
    {
        if (!space)
            return E_POINTER;
        SpaceData d;
        if (FAILED(ReadSpace(space, &d)))
            return E_INVALIDARG;
        std::scoped_lock lock(g_storeMutex);
        auto store = LoadStore();
        auto at = FindByIndex(index, Names(store));
        if (!at)
            return E_INVALIDARG;
        RegKey key;
        if (key.Create(RegRoot::LocalMachine, std::string(kTuningSpacesKey) + "\\" + store[*at].keyName) != ERROR_SUCCESS ||
            !WriteSpace(key, d))
            return E_FAIL;
        return S_OK;
    }
    HRESULT TuningSpacesForCLSID(BSTR clsid, ITuningSpaces** out) override
    {
        auto g = ParseGuid(Utf8(FromBstr(clsid)));
        if (!g)
            return E_INVALIDARG;
        return _TuningSpacesForCLSID(*g, out);
    }
    HRESULT _TuningSpacesForCLSID(REFCLSID clsid, ITuningSpaces** out) override
    {
        if (!out)
            return E_POINTER;
        const CLSID wanted = clsid;
        return NewCollection(Spaces([&](const SpaceData& d) { return d.clsid == wanted; }), out);
    }
    HRESULT TuningSpacesForName(BSTR name, ITuningSpaces** out) override
    {
        if (!out)
            return E_POINTER;
        const std::string wanted = Utf8(FromBstr(name));
        return NewCollection(Spaces([&](const SpaceData& d) {
                                 return platform::text::EqualsNoCase(Utf8(d.uniqueName), wanted) ||
                                        platform::text::EqualsNoCase(Utf8(d.friendlyName), wanted);
                             }),
                             out);
    }
    HRESULT FindID(ITuningSpace* space, long* id) override
    {
        if (!space || !id)
            return E_POINTER;
        ComBstr name;
        space->get_UniqueName(&name);
        std::scoped_lock lock(g_storeMutex);
        auto store = LoadStore();
        for (std::size_t i = 0; i < store.size(); ++i)
            if (platform::text::EqualsNoCase(Utf8(store[i].data.uniqueName), name.Utf8())) {
                *id = static_cast<long>(i);
                return S_OK;
            }
        return E_FAIL;
    }
    HRESULT Add(ITuningSpace* space, VARIANT* newIndex) override
    {
        if (!space)
            return E_POINTER;
        SpaceData d;
        if (FAILED(ReadSpace(space, &d)) || d.uniqueName.empty())
            return E_INVALIDARG;
        std::scoped_lock lock(g_storeMutex);
        auto store = LoadStore();
        for (const auto& s : store)
            if (platform::text::EqualsNoCase(Utf8(s.data.uniqueName), Utf8(d.uniqueName)))
                return E_INVALIDARG;
        RegKey root;
        if (root.Create(RegRoot::LocalMachine, kTuningSpacesKey) != ERROR_SUCCESS)
            return E_FAIL;
        const long max = ReadLong(root, kMaxCountValue, kDefaultMaxCount);
        if (static_cast<long>(store.size()) >= max)
            return E_FAIL;
        const DWORD id = root.QueryDword(kNextIdValue).value_or(1);
        root.SetDword(kNextIdValue, id + 1);
        RegKey key;
        if (key.Create(root, platform::text::Format("%04u", id)) != ERROR_SUCCESS || !WriteSpace(key, d)) {
            root.DeleteSubKeyTree(platform::text::Format("%04u", id));
            return E_FAIL;
        }
        if (newIndex) {
            VariantClear(newIndex);
            newIndex->vt = VT_I4;
            newIndex->lVal = static_cast<long>(store.size());
        }
        return S_OK;
    }
    HRESULT Remove(VARIANT index) override
    {
        std::scoped_lock lock(g_storeMutex);
        auto store = LoadStore();
        auto at = FindByIndex(index, Names(store));
        if (!at)
            return E_INVALIDARG;
        RegKey root;
        if (root.Open(RegRoot::LocalMachine, kTuningSpacesKey) != ERROR_SUCCESS)
            return E_FAIL;
        return root.DeleteSubKeyTree(store[*at].keyName) == ERROR_SUCCESS ? S_OK : E_FAIL;
    }
    HRESULT get_MaxCount(long* count) override
    {
        if (!count)
            return E_POINTER;
        RegKey root;
        *count = root.Open(RegRoot::LocalMachine, kTuningSpacesKey) == ERROR_SUCCESS ? ReadLong(root, kMaxCountValue, kDefaultMaxCount)
                                                                                    : kDefaultMaxCount;
        return S_OK;
    }
    HRESULT put_MaxCount(long count) override
    {
        if (count < 0)
            return E_INVALIDARG;
        RegKey root;
        if (root.Create(RegRoot::LocalMachine, kTuningSpacesKey) != ERROR_SUCCESS)
            return E_FAIL;
        WriteLong(root, kMaxCountValue, count);
        return S_OK;
    }

private:
    static std::vector<std::u16string> Names(const std::vector<StoredSpace>& store)
    {
        std::vector<std::u16string> names;
        for (const auto& s : store)
            names.push_back(s.data.uniqueName);
        return names;
    }
    template <class Predicate>
    static SpaceList Spaces(Predicate keep)
    {
        std::scoped_lock lock(g_storeMutex);
        SpaceList list;
        for (const auto& s : LoadStore()) {
            if (!keep(s.data))
                continue;
            ComPtr<ITuningSpace> space;
            if (SUCCEEDED(MakeSpace(s.data, &space)))
                list.push_back(space);
        }
        return list;
    }
};

struct Registration {
    Registration()
    {
        RegisterBuiltinClass(CLSID_DVBTuningSpace, &com::CreateComObject<DvbTuningSpace>, "DVB Tuning Space");
        RegisterBuiltinClass(CLSID_DVBSTuningSpace, &com::CreateComObject<DvbsTuningSpace>, "DVB-S Tuning Space");
        RegisterBuiltinClass(CLSID_SystemTuningSpaces, &com::CreateComObject<TuningSpaceContainer>, "System Tuning Spaces");
    }
} g_registration;

}  // namespace

DVBSystemType SystemTypeOf(ITuningSpace* space)
{
    ComPtr<IDVBTuningSpace> dvb;
    DVBSystemType system = DVB_Terrestrial;
    if (space && SUCCEEDED(space->QueryInterface(IID_PPV_ARGS(&dvb))))
        dvb->get_SystemType(&system);
    return system;
}

}  // namespace bda
