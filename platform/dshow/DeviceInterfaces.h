// Finding filters: monikers and the system device enumerator (ICreateDevEnum, created
// with CLSID_SystemDeviceEnum), and filter registration with merit and pin types
// (IFilterMapper2, created with CLSID_FilterMapper2).
#pragma once

#include "platform/dshow/Interfaces.h"

struct IBindCtx;  // no bind contexts here: pass null

// ---- Monikers ------------------------------------------------------------------------------

// A name for a filter that can make it: a device of a category or a registered filter.
struct IMoniker : IUnknown {
    COM_INTERFACE(IMoniker, IUnknown, "C2D267B9-A9EF-43D2-88ED-76C664EC9B61");
    // Creates the filter (IBaseFilter) it names. Binding a device twice makes two filters of
    // the same device; see IBaseFilter::QueryFilterInfo for "in use".
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // IPropertyBag with "FriendlyName", "CLSID" and, for devices, "DevicePath" and more.
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // "@device:pnp:\\?\...#{category}\name" for devices, "@device:sw:{category}\{clsid}" for
    // registered filters; CoTaskMemFree the result.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

struct IEnumMoniker : IUnknown {
    COM_INTERFACE(IEnumMoniker, IUnknown, "77367621-1549-4EFA-814A-C78E6305769C");
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** clone) = 0;
};

struct ICreateDevEnum : IUnknown {
    COM_INTERFACE(ICreateDevEnum, IUnknown, "2B5FF234-5314-421A-B23E-26730BBF0982");
    // The devices or registered filters of a category, in a stable order. S_FALSE and a
    // null enumerator when the category is empty.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};

// ---- Registration -------------------------------------------------------------------------

// Merit: how eagerly intelligent connect uses a filter. Filters at MERIT_DO_NOT_USE or
// below are only ever placed by class id.
constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

// One media type a registered pin takes or gives; a null pointer or GUID_NULL is "any".
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

// A registered pin. Rendered: the pin is where a stream ends (a renderer's input).
// Zero: the filter may have none of these pins. Many: it may make more of them.
struct REGFILTERPINS {
    const char* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGFILTER2 {
    DWORD dwMerit;
    ULONG cPins;
    const REGFILTERPINS* rgPins;
};

struct IFilterMapper2 : IUnknown {
    COM_INTERFACE(IFilterMapper2, IUnknown, "83AB2AE9-F759-420D-89D5-F61028BBAC07");
    virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCOLESTR description) = 0;
    // `instance` null: the filter's class id names the registration.
    virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
    // Writes the registration under the category (CLSID_LegacyAmFilterCategory when null);
    // `moniker` (may be null) receives the registration's moniker.
    virtual HRESULT RegisterFilter(REFCLSID filter, LPCOLESTR name, IMoniker** moniker, const CLSID* category,
                                   LPCOLESTR instance, const REGFILTER2* data) = 0;
    // Registered filters (and the platform's built-in ones) with merit of at least
    // `minMerit`, highest first, that have an input pin taking one of the (major, sub)
    // pairs in `inputTypes` and an output pin giving one of `outputTypes`. `render`: the
    // input pin must be a rendered pin.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, BOOL exactMatch, DWORD minMerit,
                                        BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes, BOOL render,
                                        BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes) = 0;
};

inline constexpr const IID& IID_IMoniker = IMoniker::kIid;
inline constexpr const IID& IID_IEnumMoniker = IEnumMoniker::kIid;
inline constexpr const IID& IID_ICreateDevEnum = ICreateDevEnum::kIid;
inline constexpr const IID& IID_IFilterMapper2 = IFilterMapper2::kIid;
inline constexpr const IID& IID_IPropertyBag = IPropertyBag::kIid;
