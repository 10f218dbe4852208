// The interface of the tiny COM server the tests register, create and call.
#pragma once

#include "platform/com/Com.h"

struct ICounter : IUnknown {
    COM_INTERFACE(ICounter, IUnknown, "9a3f1c52-6d0e-4f1b-9c1e-2f6a9e8d4b01");
    virtual HRESULT Add(LONG amount) = 0;
    virtual HRESULT get_Value(LONG* value) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;  // allocated here, freed by the caller
};

struct INamedCounter : ICounter {
    COM_INTERFACE(INamedCounter, ICounter, "9a3f1c52-6d0e-4f1b-9c1e-2f6a9e8d4b02");
    virtual HRESULT put_Name(BSTR name) = 0;  // the caller keeps its string
};

inline constexpr CLSID CLSID_TestCounter = MakeGuid("9a3f1c52-6d0e-4f1b-9c1e-2f6a9e8d4b10");
