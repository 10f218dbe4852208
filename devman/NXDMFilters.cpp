// The filter lookup: a device's DirectShow filters found in a category by its instance id in
// their moniker display names, bound and cached in the device record.
#include "devman/NXDM.h"

#include "devman/DeviceStrings.h"
#include "devman/Trace.h"
#include "platform/com/Com.h"
#include "platform/core/Text.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Uuids.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using namespace platform;

// The category enumerated for each NXDM_FilterType.
constexpr GUID kFilterCategories[NXDM_FILTER_TYPE_COUNT] = {
    KSCATEGORY_BDA_RECEIVER_COMPONENT,
    KSCATEGORY_BDA_NETWORK_TUNER,
    CLSID_VideoInputDeviceCategory,
    KSCATEGORY_CAPTURE,
    KSCATEGORY_TVAUDIO,
    KSCATEGORY_TVTUNER,
    KSCATEGORY_CROSSBAR,
};

// Display and friendly names are kept in at most this many bytes.
constexpr std::size_t kFilterNameMax = 255;

// Copies with new[] and adds the terminating zero, as the record's strings are plain char pointers
// that must outlive the std::string they come from. FreeFilter gives them back with delete[].
char* HeapString(std::string_view text)
{
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Undoes what the two query methods build: the one reference taken by Detach, the two HeapString
// copies, then the record. A null friendlyName is fine here, since delete[] ignores null. The
// caller must take the pointer out of the cache list.
void FreeFilter(NXDM_Filter* record)
{
    if (record->filter)
        record->filter->Release();
    delete[] record->friendlyName;
    delete[] record->displayName;
    delete record;
}

// The moniker's display name, cut and in upper case; nullopt when the moniker gives none.
std::optional<std::string> DisplayNameOf(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) {
        CoTaskMemFree(name);
        return std::nullopt;
    }
    // The text is copied before the COM allocation is freed, so nothing below refers to `name`.
    const std::string utf8 = BstrToUtf8(name);
    CoTaskMemFree(name);
    // Matching sees just what is left after the cut: a device key or part that lies beyond byte
    // 255 of the display name is not found.
    return nxdm::ToUpperAscii(text::TruncateUtf8(utf8, kFilterNameMax));
}

// The device's filters of one category, in the enumerator's order; null (after its line) when
// the enumerator or the category cannot be had. `caller` heads the lines.
ComPtr<IEnumMoniker> EnumerateCategory(int type, const char* caller)
{
    ComPtr<ICreateDevEnum> deviceEnum;
    if (FAILED(deviceEnum.CoCreateInstance(CLSID_SystemDeviceEnum)) || !deviceEnum) {
        nxdm::Trace("%s(): CoCreateInstance Fail!", caller);
        return nullptr;
    }
    ComPtr<IEnumMoniker> monikers;
    // The test is for S_OK, not SUCCEEDED, because CreateClassEnumerator answers S_FALSE with a
    // null enumerator for an empty category. A category without filters therefore ends here too.
    if (deviceEnum->CreateClassEnumerator(kFilterCategories[type], &monikers, 0) != S_OK || !monikers) {
        nxdm::Trace("%s(): CreateClassEnumerator Fail!", caller);
        return nullptr;
    }
    return monikers;
}

ComPtr<IBaseFilter> Bind(IMoniker* moniker, const char* caller)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter) {
        nxdm::Trace("%s(): Cannot bind to filter!", caller);
        return nullptr;
    }
    return filter;
}

}  // namespace

// Fills in the friendly name of a record whose other fields are already set. Each failure leaves
// it null, which the record allows, so the filter stays usable without a name.
void NXDM::loadFilterInfo(NXDM_Filter& record, IMoniker* moniker)
{
    record.friendlyName = nullptr;
    ComPtr<IPropertyBag> bag;
    VARIANT value;
    // The type check comes before bstrVal is read, because a property of another type would hold
    // no string there.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag ||
        FAILED(bag->Read(u"FriendlyName", &value, nullptr)) || value.vt != VT_BSTR) {
        VariantClear(&value);
        nxdm::Trace("NXDM::loadFilterInfo(): No Friendly Name!");
        return;
    }
    record.friendlyName = HeapString(text::TruncateUtf8(BstrToUtf8(value.bstrVal), kFilterNameMax));
    // Frees the string the property bag returned; the record has its own copy by now.
    VariantClear(&value);
}

void NXDM::ReleaseFilters(NXDM_Device& device)
{
    for (auto& list : device.filters) {
        for (NXDM_Filter* record : list)
            FreeFilter(record);
        // The pointers in the list are dangling after the loop, so the list is emptied before
        // anything can look them up again.
        list.clear();
    }
}

// Answers from the cache first and goes to COM only when no cached name contains `part`. `type`
// indexes the array unchecked and `part` goes straight to strstr, so the caller must have checked
// both. The returned record stays owned by the device's list.
NXDM_Filter* NXDM::QueryFilter(NXDM_Device& device, int type, const char* part)
{
    auto& cache = device.filters[static_cast<std::size_t>(type)];
    for (NXDM_Filter* record : cache)
        if (std::strstr(record->displayName, part))
            return record;

    constexpr const char* kCaller = "NXDM_queryFilter";
    ComPtr<IEnumMoniker> monikers = EnumerateCategory(type, kCaller);
    if (!monikers)
        return nullptr;
    // The instance id is kept in upper case, as the display names are, so a plain find is enough
    // to tie a moniker to this device.
    const std::string deviceKey = nxdm::DeviceKey(device.instanceId);
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        const auto displayName = DisplayNameOf(moniker);
        if (!displayName) {
            nxdm::Trace("%s(): GetDisplayName() Fail!", kCaller);
            // One moniker without a name does not end the search; the next one is tried.
            continue;
        }
        if (displayName->find(deviceKey) == std::string::npos)
            continue;
        ComPtr<IBaseFilter> filter = Bind(moniker, kCaller);
        if (!filter || displayName->find(part) == std::string::npos)
            continue;
        // Detach hands the reference to the record, so the ComPtr does not release it at the end
        // of the pass. No duplicate can arise: a cached record with this display name would
        // contain `part` too and would have been returned by the scan above.
        auto* record = new NXDM_Filter{nullptr, HeapString(*displayName), type, filter.Detach()};
        loadFilterInfo(*record, moniker);
        cache.push_back(record);
        return record;
    }
    return nullptr;
}

// Adds the device's filters that are not cached yet and keeps the existing records, so pointers
// handed out earlier stay valid. With 2 records cached and 3 matching monikers, one of them among
// the 2, the list ends with 4.
void NXDM::QueryAllFilters(NXDM_Device& device, int type)
{
    auto& cache = device.filters[static_cast<std::size_t>(type)];
    constexpr const char* kCaller = "NXDM_queryAllFilters";
    ComPtr<IEnumMoniker> monikers = EnumerateCategory(type, kCaller);
    if (!monikers)
        return;
    // Just the records present before this call count as cached. Two monikers of this enumeration
    // that share a display name therefore both get a record.
    const std::size_t cachedBefore = cache.size();
    const std::string deviceKey = nxdm::DeviceKey(device.instanceId);
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        const auto displayName = DisplayNameOf(moniker);
        if (!displayName) {
            nxdm::Trace("%s(): GetDisplayName() Fail!", kCaller);
            continue;
        }
        if (displayName->find(deviceKey) == std::string::npos)
            continue;
        ComPtr<IBaseFilter> filter = Bind(moniker, kCaller);
        if (!filter)
            continue;
        // Taken anew in each pass, because push_back may move the vector's storage and invalidate
        // an older iterator.
        const auto first = cache.begin();
        const bool cached = std::any_of(first, first + static_cast<std::ptrdiff_t>(cachedBefore),
                                        [&](const NXDM_Filter* r) { return *displayName == r->displayName; });
        if (cached)
            continue;
        auto* record = new NXDM_Filter{nullptr, HeapString(*displayName), type, filter.Detach()};
        loadFilterInfo(*record, moniker);
        cache.push_back(record);
    }
}

bool NXDM::ReleaseFilter(NXDM_Device& device, int type, NXDM_Filter* filter)
{
    auto& cache = device.filters[static_cast<std::size_t>(type)];
    // Compares pointer values without following them, so a filter that is unknown or already
    // released is answered with false and its memory is not touched.
    const auto it = std::find(cache.begin(), cache.end(), filter);
    if (it == cache.end())
        return false;
    cache.erase(it);
    FreeFilter(filter);
    return true;
}

void NXDM::ReleaseAllFilters(NXDM_Device& device, int type)
{
    auto& cache = device.filters[static_cast<std::size_t>(type)];
    for (NXDM_Filter* record : cache)
        FreeFilter(record);
    cache.clear();
}
