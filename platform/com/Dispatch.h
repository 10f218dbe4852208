// IDispatch, the base of the system's dual interfaces. The program calls dual interfaces
// through their own methods only; an object answers IDispatch's name lookup from its
// method table and offers no type information and no late-bound calls.
#pragma once

#include "platform/com/Com.h"

using DISPID = LONG;
using LCID = DWORD;
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);

struct IDispatch : IUnknown {
    COM_INTERFACE(IDispatch, IUnknown, "00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;
};

inline constexpr const IID& IID_IDispatch = IDispatch::kIid;
