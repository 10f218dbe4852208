// The component object model as the program uses it: reference-counted interfaces found
// by id, result codes, a smart pointer, object creation by class id through the registry,
// per-thread initialisation, UTF-16 strings, variants, property bags and task memory.
//
// An interface is a struct of pure virtual methods deriving from its base interface, with
// COM_INTERFACE(Self, Base, "guid") in its body. Method order is the slot order.
#pragma once

#include "platform/com/Guid.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// ---- Result codes -----------------------------------------------------------

constexpr HRESULT MakeHresult(std::uint32_t v)
{
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
constexpr HRESULT MK_E_UNAVAILABLE = MakeHresult(0x800401E3);
constexpr HRESULT STG_E_FILENOTFOUND = MakeHresult(0x80030002);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
constexpr HRESULT HRESULT_FROM_WIN32(long code)
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0xFFFFu) | (7u << 16) | 0x80000000u);
}

// ---- Interfaces ---------------------------------------------------------------

#define COM_INTERFACE(Self, BaseInterface, guidText)            \
    static constexpr ::GUID kIid = ::MakeGuid(guidText);       \
    using Base = BaseInterface

struct IUnknown {
    static constexpr ::GUID kIid = ::MakeGuid("00000000-0000-0000-C000-000000000046");
    using Base = void;
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

template <class I>
constexpr const IID& IidOf()
{
    return I::kIid;
}

// True when `iid` names I or one of the interfaces I derives from.
template <class I>
constexpr bool InterfaceMatches(REFIID iid)
{
    if (iid == I::kIid)
        return true;
    if constexpr (!std::is_void_v<typename I::Base>)
        return InterfaceMatches<typename I::Base>(iid);
    else
        return false;
}

#define IID_PPV_ARGS(pp) \
    ::IidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(), reinterpret_cast<void**>(pp)

struct IClassFactory : IUnknown {
    COM_INTERFACE(IClassFactory, IUnknown, "00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

struct IPersist : IUnknown {
    COM_INTERFACE(IPersist, IUnknown, "0000010c-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID* classId) = 0;
};

// ---- Smart pointer ----------------------------------------------------------

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference.
    ComPtr(T* p) : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get()))
    {
    }
    ~ComPtr() { Release(); }

    ComPtr& operator=(const ComPtr& o)
    {
        if (this != std::addressof(o))
            ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != std::addressof(o))
            ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p)
    {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out-parameters: releases what is held and returns the slot.
    T** operator&()
    {
        Release();
        return &p_;
    }
    T** ReleaseAndGetAddressOf() { return &*this; }

    void Release()
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Takes over a reference without adding one.
    void Attach(T* p)
    {
        Release();
        p_ = p;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    HRESULT CopyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    template <class U>
    HRESULT QueryInterface(U** out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out));
    }
    template <class U>
    ComPtr<U> As() const
    {
        ComPtr<U> out;
        if (p_)
            p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(&out));
        return out;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = 1 /*CLSCTX_INPROC_SERVER*/);

private:
    T* p_ = nullptr;
};

// ---- Creating objects ---------------------------------------------------------

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_INPROC = 0x3;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Per-thread initialisation. The first call on a thread returns S_OK, later ones S_FALSE;
// asking for the other threading model returns RPC_E_CHANGED_MODE. Uninitialising more
// often than initialising is tolerated.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
bool CoIsInitialized();

// Finds the class in the built-in table or, through HKCR\CLSID\{id}\InprocServer32, in
// its shared library (loaded once, never unloaded), and asks its factory for `iid`.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

template <class T>
HRESULT ComPtr<T>::CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context)
{
    return ::CoCreateInstance(clsid, outer, context, IidOf<T>(), reinterpret_cast<void**>(&*this));
}

// The built-in classes of the platform libraries (they stand for the operating system's
// own components and need no registration). Safe at static-initialisation time.
using ClassFactoryCreator = HRESULT (*)(REFIID iid, void** object);
// One entry of the built-in table; an empty one (no creator) stands for "no such class".
struct BuiltinClassEntry {
    ClassFactoryCreator create = nullptr;
    const char* name = nullptr;
};
// Registers the class, replacing any entry of the same id; returns the entry it replaced
// (empty when there was none), which RestoreBuiltinClass puts back.
BuiltinClassEntry RegisterBuiltinClass(REFCLSID clsid, ClassFactoryCreator createObject, const char* name);
// Makes the entry of `clsid` what `entry` says: that class again, or none for an empty entry.
void RestoreBuiltinClass(REFCLSID clsid, const BuiltinClassEntry& entry);
bool IsBuiltinClass(REFCLSID clsid);

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);
// Looks up HKCR\<progId>\CLSID.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);

// ---- Memory and strings -----------------------------------------------------

void* CoTaskMemAlloc(std::size_t bytes);
void* CoTaskMemRealloc(void* p, std::size_t bytes);
void CoTaskMemFree(void* p);

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Length-prefixed UTF-16 strings: the caller of a method that returns one frees it.
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);
BSTR SysAllocStringUtf8(std::string_view utf8);
std::string BstrToUtf8(const OLECHAR* s);  // null-safe; reads up to the terminator
// A task-memory copy of a UTF-16 string, as monikers return display names.
LPOLESTR CoTaskMemStrDupUtf8(std::string_view utf8);

// Owns one BSTR.
class ComBstr {
public:
    ComBstr() = default;
    explicit ComBstr(std::string_view utf8) : s_(SysAllocStringUtf8(utf8)) {}
    ~ComBstr() { SysFreeString(s_); }
    ComBstr(const ComBstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
    ComBstr(ComBstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ComBstr& operator=(ComBstr o) noexcept
    {
        std::swap(s_, o.s_);
        return *this;
    }
    BSTR Get() const { return s_; }
    BSTR* operator&()
    {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }
    BSTR Detach() { return std::exchange(s_, nullptr); }
    std::string Utf8() const { return BstrToUtf8(s_); }
    UINT Length() const { return SysStringLen(s_); }

private:
    BSTR s_ = nullptr;
};

// ---- Variants and property bags --------------------------------------------------

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,  // only with VT_BYREF: pvarVal points at another variant
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    // The variant holds a pointer to a value of the type it names (the caller's storage, which
    // clearing the variant leaves alone): how automation passes arguments by reference.
    VT_BYREF = 0x4000,
};

struct SAFEARRAY;  // a one-dimensional byte array; see SafeArray* below

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LONGLONG llVal;
        ULONGLONG ullVal;
        SHORT iVal;
        BYTE bVal;
        VARIANT_BOOL boolVal;
        float fltVal;
        double dblVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        // VT_BYREF | the type:
        LONG* plVal;
        ULONG* pulVal;
        LONGLONG* pllVal;
        double* pdblVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
        BYTE* pbVal;
    };
    VARIANT() : llVal(0) {}
};

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, interface, array) and empties it.
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// Byte arrays carried in variants (VT_UI1 | VT_ARRAY).
SAFEARRAY* SafeArrayCreateBytes(const void* data, std::size_t size);
std::size_t SafeArrayByteSize(const SAFEARRAY* a);
const BYTE* SafeArrayBytes(const SAFEARRAY* a);
void SafeArrayDestroy(SAFEARRAY* a);

// ---- Automation ---------------------------------------------------------------

using DISPID = LONG;
using LCID = DWORD;
struct ITypeInfo;

// The arguments of IDispatch::Invoke: rgvarg holds them last argument first, the named ones
// (cNamedArgs of them, ids in rgdispidNamedArgs) at its start.
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

// What Invoke tells of a member that failed (DISP_E_EXCEPTION): its result in scode.
struct EXCEPINFO {
    WORD wCode = 0;
    HRESULT scode = 0;
};

// What a call through Invoke asks for.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
// The named argument that carries a property's new value.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_UNKNOWN = -1;

// The late-bound half of a dual interface: its four methods come right after IUnknown's, so a
// dual interface's own methods start at slot 7.
struct IDispatch : IUnknown {
    COM_INTERFACE(IDispatch, IUnknown, "00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);

struct IErrorLog;

struct IPropertyBag : IUnknown {
    COM_INTERFACE(IPropertyBag, IUnknown, "55272a00-42cb-11ce-8135-00aa004bb851");
    // Fills `value`; a VT_EMPTY value takes the stored type. The caller clears it.
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};
