// Filter registration: which filters exist, with which merit and pin types, so that
// intelligent connect can place them and the device enumerator can list them.
//
// A registration lives in the registry under the filter's category:
//   HKCR\CLSID\{category}\Instance\{filter clsid}
//     FriendlyName  SZ      the filter's name
//     CLSID         SZ      "{...}"
//     FilterData    BINARY  merit and pins (EncodeFilterData)
// Filters of CLSID_LegacyAmFilterCategory take part in intelligent connect. The
// platform's own filters are built in: RegisterBuiltinFilter keeps them in memory (they
// need no registry entries) and they take part as well.
//
// A filter library registers itself from DllRegisterServer:
//   const REGPINTYPES kTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
//   const REGFILTERPINS kPins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, 1, kTypes},
//                                  {"Output", FALSE, TRUE, FALSE, FALSE, 1, kTypes}};
//   const dshow::FilterSetup kFilters[] = {{&CLSID_MyFilter, "My Filter", MERIT_NORMAL, 2, kPins}};
//   const com::ClassEntry kClasses[] = {{CLSID_MyFilter, nullptr, "My Filter", "Both", &CreateMyFilter}};
//   PRAVIX_FILTER_SERVER(kClasses, kFilters)
#pragma once

#include "platform/com/ComServer.h"
#include "platform/dshow/DeviceInterfaces.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dshow {

// One filter of a library's setup table.
struct FilterSetup {
    const CLSID* clsid;
    const char* name;
    DWORD merit;
    UINT pinCount;
    const REGFILTERPINS* pins;
    const CLSID* category = nullptr;  // null: CLSID_LegacyAmFilterCategory
};

// A registration as read back.
struct RegisteredPinType {
    GUID major;  // GUID_NULL: any
    GUID minor;  // GUID_NULL: any
};
struct RegisteredPin {
    std::string name;
    bool rendered = false;
    bool output = false;
    bool zero = false;
    bool many = false;
    std::vector<RegisteredPinType> types;
};
struct RegisteredFilter {
    CLSID clsid;
    CLSID category;
    std::string name;
    DWORD merit = 0;
    std::vector<RegisteredPin> pins;
    bool builtin = false;
};

// The FilterData value: our own little-endian layout of merit and pins.
std::vector<BYTE> EncodeFilterData(DWORD merit, UINT pinCount, const REGFILTERPINS* pins);
// Fills merit and pins; false for data that is not a valid FilterData.
bool DecodeFilterData(std::span<const BYTE> data, RegisteredFilter& filter);

// Writes one registration (the COM class entry is the caller's); SELFREG_E_CLASS when the
// registry cannot be written.
HRESULT RegisterFilter(const FilterSetup& setup);
HRESULT UnregisterFilter(REFCLSID clsid, const CLSID* category = nullptr);

// The platform's own filters: a built-in COM class and an in-memory registration.
// Safe at static-initialisation time.
void RegisterBuiltinFilter(const FilterSetup& setup, ClassFactoryCreator create);

// What a library's DllRegisterServer / DllUnregisterServer do: the COM classes (see
// com::RegisterClasses) and the filter registrations.
HRESULT RegisterFilterServer(std::span<const com::ClassEntry> classes, std::span<const FilterSetup> filters,
                             const std::string& libraryPath);
HRESULT UnregisterFilterServer(std::span<const com::ClassEntry> classes, std::span<const FilterSetup> filters);

// The registration of a filter (built-in first, then the registry). `category` null: any.
std::optional<RegisteredFilter> FindRegisteredFilter(REFCLSID clsid, const CLSID* category = nullptr);
// The filters of a category: built-in ones, then the registry's in their order.
std::vector<RegisteredFilter> RegisteredFiltersInCategory(REFCLSID category);
// The candidates of intelligent connect: registered and built-in filters of merit above
// MERIT_DO_NOT_USE (and at least `minMerit`), highest merit first, that have an input pin
// taking one of `types` (all of them when `types` is empty).
std::vector<RegisteredFilter> FiltersForConnect(std::span<const AM_MEDIA_TYPE> types, DWORD minMerit = 0);
// True when a registered pin type takes the (major, minor) pair; GUID_NULL on either
// side matches anything.
bool PinTypeMatches(const RegisteredPinType& registered, const GUID& major, const GUID& minor);

// ---- Sources for RenderFile --------------------------------------------------------------
// HKCR\Media Type\Extensions\<.ext>: "Source Filter" = "{clsid}".
HRESULT RegisterFileSource(std::string_view extension, REFCLSID source);
// HKCR\Media Type\Patterns\<name>: the file's bytes at `offset` equal `bytes`.
HRESULT RegisterFileSourcePattern(std::string_view name, DWORD offset, std::span<const BYTE> bytes, REFCLSID source);
// The source for a program path: by its extension, else by its first bytes.
// nullopt when nothing is registered for it.
std::optional<CLSID> FindFileSource(std::string_view programPath);

}  // namespace dshow

// The exports of a filter library: the four of PRAVIX_COM_SERVER, with registration of
// the filters in `filterTable` (an array of dshow::FilterSetup).
#define PRAVIX_FILTER_SERVER(classTable, filterTable)                                                    \
    namespace {                                                                                          \
    void PravixFilterServerAnchor() {}                                                                   \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                               void** object)            \
    {                                                                                                    \
        return ::com::GetClassObjectFrom(classTable, clsid, iid, object);                                \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                         \
    {                                                                                                    \
        return S_FALSE;                                                                                  \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                       \
    {                                                                                                    \
        return ::dshow::RegisterFilterServer(                                                            \
            classTable, filterTable,                                                                     \
            ::com::LibraryPathOf(reinterpret_cast<const void*>(&PravixFilterServerAnchor)));             \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                     \
    {                                                                                                    \
        return ::dshow::UnregisterFilterServer(classTable, filterTable);                                 \
    }
