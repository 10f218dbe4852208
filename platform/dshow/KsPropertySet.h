// Property sets of kernel-streaming filters and pins (IKsPropertySet): a property is named
// by its set's GUID and a number; `instance` is extra data naming what the property is
// about (often null), `data` its value.
#pragma once

#include "platform/com/Com.h"

// IKsPropertySet::QuerySupported answers.
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

constexpr HRESULT E_PROP_SET_UNSUPPORTED = HRESULT_FROM_WIN32(1170);  // ERROR_SET_NOT_FOUND
constexpr HRESULT E_PROP_ID_UNSUPPORTED = HRESULT_FROM_WIN32(1168);   // ERROR_NOT_FOUND

struct IKsPropertySet : IUnknown {
    COM_INTERFACE(IKsPropertySet, IUnknown, "1EF926C2-5232-4F71-835B-CD6349B61E9F");
    virtual HRESULT Set(REFGUID propertySet, DWORD id, void* instance, DWORD instanceBytes, void* data,
                        DWORD dataBytes) = 0;
    // `*returned` receives the bytes written to `data`. E_PROP_SET_UNSUPPORTED or
    // E_PROP_ID_UNSUPPORTED for what the object does not know.
    virtual HRESULT Get(REFGUID propertySet, DWORD id, void* instance, DWORD instanceBytes, void* data,
                        DWORD dataBytes, DWORD* returned) = 0;
    virtual HRESULT QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) = 0;
};

inline constexpr const IID& IID_IKsPropertySet = IKsPropertySet::kIid;
