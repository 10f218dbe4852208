// The filter mapper: IFilterMapper2 over the registrations of FilterRegistration.h.
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistration.h"

#include "platform/com/ComServer.h"
#include "platform/core/Registry.h"

#include <algorithm>

namespace dshow {

namespace {

// Keeps no state between calls: each method turns its arguments into a call on the registration
// functions, and enumeration reads the registrations afresh every time.
class FilterMapper final : public com::ComObject<FilterMapper, IFilterMapper2> {
public:
    HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCOLESTR description) override
    {
        platform::RegKey key;
        if (key.Create(platform::RegRoot::ClassesRoot, "CLSID\\" + GuidToString(category)) != ERROR_SUCCESS)
            return E_FAIL;
        key.SetString("FriendlyName", BstrToUtf8(description));
        key.SetDword("Merit", merit);
        return S_OK;
    }

    HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override
    {
        // An instance string takes precedence over `filter`, which is then ignored. It must parse
        // as a GUID, or nothing is unregistered.
        if (instance) {
            const auto id = ParseGuid(BstrToUtf8(instance));
            if (!id)
                return E_INVALIDARG;
            return dshow::UnregisterFilter(*id, category);
        }
        return dshow::UnregisterFilter(filter, category);
    }

    HRESULT RegisterFilter(REFCLSID filter, LPCOLESTR name, IMoniker** moniker, const CLSID* category, LPCOLESTR instance,
                           const REGFILTER2* data) override
    {
        if (!data)
            return E_POINTER;
        // This compares text, so `instance` must be spelled exactly as GuidToString writes the
        // class id.
        if (instance && BstrToUtf8(instance) != GuidToString(filter))
            return E_INVALIDARG;  // registrations are named by their class id
        // `setup` keeps a pointer into this string, so it has to outlive the RegisterFilter call.
        const std::string text = BstrToUtf8(name);
        const FilterSetup setup{&filter, text.c_str(), data->dwMerit, static_cast<UINT>(data->cPins), data->rgPins,
                                category};
        HRESULT hr = dshow::RegisterFilter(setup);
        if (FAILED(hr))
            return hr;
        // The registration is already in place here, so a failure to make the moniker does not
        // undo it. If the lookup finds nothing, the call still succeeds and leaves the moniker
        // null.
        if (moniker) {
            *moniker = nullptr;
            if (auto registered = FindRegisteredFilter(filter, category ? category : &CLSID_LegacyAmFilterCategory))
                return CreateFilterMoniker(*registered, moniker);
        }
        return S_OK;
    }

    HRESULT EnumMatchingFilters(IEnumMoniker** monikers, DWORD, BOOL, DWORD minMerit, BOOL inputNeeded,
                                DWORD inputTypeCount, const GUID* inputTypes, BOOL render, BOOL outputNeeded,
                                DWORD outputTypeCount, const GUID* outputTypes) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = nullptr;
        std::vector<RegisteredFilter> all = RegisteredFiltersInCategory(CLSID_LegacyAmFilterCategory);
        // Highest merit comes first, and equal merits keep their registration list order: 5, 9, 5
        // becomes 9, then the two 5s as they stood.
        std::stable_sort(all.begin(), all.end(),
                         [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
        std::vector<ComPtr<IMoniker>> found;
        for (const auto& f : all) {
            // The limit is inclusive: a merit equal to `minMerit` passes.
            if (f.merit < minMerit)
                continue;
            if (inputNeeded && !HasPin(f, false, render, inputTypeCount, inputTypes))
                continue;
            // The `render` demand applies to input pins only, hence the fixed false.
            if (outputNeeded && !HasPin(f, true, false, outputTypeCount, outputTypes))
                continue;
            ComPtr<IMoniker> m;
            // A filter whose moniker cannot be made is left out, and the enumeration goes on.
            if (SUCCEEDED(CreateFilterMoniker(f, &m)))
                found.push_back(m);
        }
        return CreateMonikerEnumerator(std::move(found), monikers);
    }

private:
    // `types` holds (major, minor) pairs.
    static bool HasPin(const RegisteredFilter& f, bool output, bool rendered, DWORD typeCount, const GUID* types)
    {
        // One single pin must meet the direction, rendering and type demands together; two pins
        // cannot share them.
        return std::any_of(f.pins.begin(), f.pins.end(), [&](const RegisteredPin& pin) {
            if (pin.output != output || (rendered && !pin.rendered))
                return false;
            // With no types requested, even a pin registered without types matches.
            if (typeCount == 0 || !types)
                return true;
            return std::any_of(pin.types.begin(), pin.types.end(), [&](const RegisteredPinType& t) {
                // `typeCount` counts pairs, so the array holds twice as many GUIDs: pair 1 is read
                // from indexes 2 and 3.
                for (DWORD i = 0; i < typeCount; ++i)
                    if (PinTypeMatches(t, types[2 * i], types[2 * i + 1]))
                        return true;
                return false;
            });
        });
    }
};

// The initialiser runs for its side effect, registering the class during static initialisation.
const bool kRegistered = [] {
    RegisterBuiltinClass(CLSID_FilterMapper2, &com::CreateComObject<FilterMapper>, "Filter Mapper");
    return true;
}();

}  // namespace

}  // namespace dshow
