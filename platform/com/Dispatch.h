// Late binding of dual interfaces: IDispatch::GetIDsOfNames and Invoke over a table of the
// interface's members, so that a client that knows only names and DISPIDs reaches the same
// methods as one that calls the vtable.
//
// An interface's table names each member with its DISPID and kind; the entries are made from
// the methods themselves, so the arguments are converted by their C++ types:
//
//   const com::DispatchMember kThingMembers[] = {
//       com::DispMethod<&IThing::Start>(u"Start", 1),
//       com::DispGet<&IThing::get_Level>(u"Level", 2),
//       com::DispPut<&IThing::put_Level>(u"Level", 2),
//   };
//   std::span<const com::DispatchMember> DispatchTableOf(const IThing*) { return kThingMembers; }
//
// and the class derives from com::AutomationDispatch<IThing> instead of IThing.
//
// Invoke, as automation clients expect it:
// - Arguments come last first in DISPPARAMS::rgvarg. An [in] number (LONG, INT, ULONG, UINT,
//   LONGLONG, double, an enum) takes any numeric variant whose value fits the parameter
//   (DISP_E_OVERFLOW when it does not: a value is never cut down to one that fits; a fraction
//   for an integer is DISP_E_TYPEMISMATCH); a string takes VT_BSTR (the caller's string, which
//   stays the caller's; a method that takes strings over gets copies); a window takes its
//   handle as a number. Either may also come by
//   reference (VT_BYREF).
// - A pointer parameter ([out], or [in, out] such as a position that is clamped) takes
//   VT_BYREF with the parameter's own type (VT_I4 for LONG* and INT*, VT_UI4 for ULONG*, VT_I8,
//   VT_R8, VT_BSTR) or VT_BYREF | VT_VARIANT, whose variant gets the value. A last pointer
//   parameter that the caller leaves out comes back in the result ([out, retval]): a property
//   get has no other way.
// - A property is got with DISPATCH_PROPERTYGET and put with DISPATCH_PROPERTYPUT, its value
//   as the one argument (named DISPID_PROPERTYPUT or not); a method answers DISPATCH_METHOD.
//   Other named arguments are not taken (DISP_E_NONAMEDARGS).
// - A member that fails makes Invoke answer DISP_E_EXCEPTION with the member's result in
//   EXCEPINFO::scode. Arguments that do not fit answer DISP_E_BADPARAMCOUNT,
//   DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with the index (in rgvarg) of the argument in
//   *argumentError; unknown DISPIDs and kinds DISP_E_MEMBERNOTFOUND.
// - Records (structures), device contexts and byte buffers have no variant form here: members
//   that take them keep their DISPID but answer DISP_E_TYPEMISMATCH, unless the table gives
//   them a converter of their own.
//
// GetIDsOfNames finds member names without regard to case; names of parameters (the names
// after the first) are not known: DISPID_UNKNOWN and DISP_E_UNKNOWNNAME. There is no type
// information (GetTypeInfoCount answers 0).
#pragma once

#include "platform/com/Com.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace com {

enum class MemberKind : WORD {
    Method = DISPATCH_METHOD,
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
};

// One call through Invoke, as a member's converter sees it.
class DispatchCall {
public:
    DispatchCall(VARIANT* args, UINT count, VARIANT* result) : args_(args), count_(count), result_(result) {}
    // Positional arguments, first argument first.
    UINT Count() const { return count_; }
    VARIANT& Arg(UINT i) const { return args_[count_ - 1 - i]; }
    // Where the value of a property get or a left-out last [out] argument goes (may be null).
    VARIANT* Result() const { return result_; }

    // A converter fails an argument with this: the dispatch error, and argument i noted.
    HRESULT FailArgument(UINT i, HRESULT error)
    {
        failedIndex_ = count_ - 1 - i;
        return error;
    }
    UINT FailedIndex() const { return failedIndex_; }
    // The member's own result.
    HRESULT memberResult = S_OK;

private:
    VARIANT* args_;
    UINT count_;
    VARIANT* result_;
    UINT failedIndex_ = 0;
};

// Converts the call's arguments, calls the member on `self` (the object, as its interface's
// IDispatch) and converts back; returns S_OK or the dispatch error of the arguments, the
// member's result in call.memberResult.
using DispatchConverter = HRESULT (*)(IDispatch* self, DispatchCall& call);

struct DispatchMember {
    std::u16string_view name;
    DISPID id;
    MemberKind kind;
    DispatchConverter invoke;
};

HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> members, REFIID iid, LPOLESTR* names, UINT count,
                              DISPID* ids);
HRESULT DispatchInvoke(std::span<const DispatchMember> members, IDispatch* self, DISPID id, REFIID iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

// ---- Argument conversion ---------------------------------------------------------------------

namespace dispatch_detail {

// The number a numeric variant holds (by value or by reference); nullopt-like failure as a
// dispatch error: DISP_E_TYPEMISMATCH for a variant that is no number or a fraction,
// DISP_E_OVERFLOW for a number beyond 64 bits.
HRESULT ReadInteger(const VARIANT& v, std::int64_t* value);
HRESULT ReadDouble(const VARIANT& v, double* value);
HRESULT ReadString(const VARIANT& v, BSTR* value);
// The variant a by-reference VT_VARIANT points at, else `v` itself.
const VARIANT& Dereferenced(const VARIANT& v);

// `wide` as a T, or DISP_E_OVERFLOW when it does not fit (T is at most 64 bits, or unsigned
// and at most 32).
template <class T>
HRESULT NarrowInteger(std::int64_t wide, T* value)
{
    using Limits = std::numeric_limits<T>;
    if constexpr (std::is_signed_v<T>) {
        if (wide < static_cast<std::int64_t>(Limits::min()) || wide > static_cast<std::int64_t>(Limits::max()))
            return DISP_E_OVERFLOW;
    } else {
        static_assert(sizeof(T) < sizeof(std::int64_t));
        if (wide < 0 || wide > static_cast<std::int64_t>(Limits::max()))
            return DISP_E_OVERFLOW;
    }
    *value = static_cast<T>(wide);
    return S_OK;
}

// The variant type a pointer parameter of type T* is passed as, by reference.
template <class T> struct ByRefType { static constexpr bool kKnown = false; };
template <> struct ByRefType<LONG> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_I4; };
template <> struct ByRefType<ULONG> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_UI4; };
template <> struct ByRefType<LONGLONG> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_I8; };
template <> struct ByRefType<double> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_R8; };
template <> struct ByRefType<BSTR> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_BSTR; };
template <> struct ByRefType<HWND> { static constexpr bool kKnown = true; static constexpr VARTYPE kType = VT_I4; };

// Reads an [in] value of type T from a variant.
template <class T>
HRESULT ReadIn(const VARIANT& v, T* value)
{
    if constexpr (std::is_same_v<T, BSTR>) {
        return ReadString(v, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return ReadDouble(v, value);
    } else if constexpr (std::is_same_v<T, HWND>) {
        std::int64_t wide = 0;
        std::uint32_t id = 0;
        if (const HRESULT hr = ReadInteger(v, &wide); FAILED(hr))
            return hr;
        if (const HRESULT hr = NarrowInteger(wide, &id); FAILED(hr))
            return hr;
        *value = HwndFromId(id);
        return S_OK;
    } else if constexpr (std::is_enum_v<T>) {
        std::int64_t wide = 0;
        std::underlying_type_t<T> raw{};
        if (const HRESULT hr = ReadInteger(v, &wide); FAILED(hr))
            return hr;
        if (const HRESULT hr = NarrowInteger(wide, &raw); FAILED(hr))
            return hr;
        *value = static_cast<T>(raw);
        return S_OK;
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t wide = 0;
        if (const HRESULT hr = ReadInteger(v, &wide); FAILED(hr))
            return hr;
        return NarrowInteger(wide, value);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        *value = Dereferenced(v);  // a shallow view: the caller's variant stays the caller's
        return S_OK;
    } else {
        return DISP_E_TYPEMISMATCH;  // records, device contexts: no variant form
    }
}

// Writes a value of type T into a variant that the call gives back (the result, or the
// variant a VT_BYREF | VT_VARIANT argument points at).
template <class T>
void WriteValue(VARIANT* v, T value)
{
    VariantClear(v);
    if constexpr (std::is_same_v<T, BSTR>) {
        v->vt = VT_BSTR;
        v->bstrVal = value;
    } else if constexpr (std::is_same_v<T, double>) {
        v->vt = VT_R8;
        v->dblVal = value;
    } else if constexpr (std::is_same_v<T, LONGLONG>) {
        v->vt = VT_I8;
        v->llVal = value;
    } else if constexpr (std::is_same_v<T, ULONG>) {
        v->vt = VT_UI4;
        v->ulVal = value;
    } else if constexpr (std::is_same_v<T, HWND>) {
        v->vt = VT_I4;
        v->lVal = static_cast<LONG>(IdFromHwnd(value));
    } else {
        v->vt = VT_I4;
        v->lVal = value;
    }
}

// Whether a parameter of type A is a pointer to a value the call gives back. Strings and window
// handles are pointers that are values themselves; pointers to records or buffers have no
// variant form.
template <class A>
constexpr bool kIsOutParam = std::is_pointer_v<A> && ByRefType<std::remove_cv_t<std::remove_pointer_t<A>>>::kKnown;

// An argument of type A, held for the call.
template <class A, bool Out = kIsOutParam<A>>
class Argument {
public:
    HRESULT Take(const VARIANT& v) { return ReadIn(v, &value_); }
    HRESULT TakeResultSlot() { return DISP_E_BADPARAMCOUNT; }
    A Get() { return value_; }
    void GiveBack(VARIANT*) {}

private:
    A value_{};
};

// A pointer argument: the value is read from the caller's storage first (positions and sizes
// go in and come back) and written there after a successful call.
template <class T>
class Argument<T*, true> {
public:
    HRESULT Take(VARIANT& v)
    {
        if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
            target_ = v.pvarVal;
            // An [in, out] value starts from what the variant holds (nothing: zero).
            if constexpr (!std::is_same_v<T, BSTR>)
                if (target_->vt != VT_EMPTY && FAILED(ReadIn(*target_, &value_)))
                    return DISP_E_TYPEMISMATCH;
            return S_OK;
        }
        if (!(v.vt & VT_BYREF) || !v.plVal || !MatchesByRef(v.vt))
            return DISP_E_TYPEMISMATCH;
        storage_ = &v;
        if constexpr (!std::is_same_v<T, BSTR>)
            return ReadIn(v, &value_);
        return S_OK;
    }
    // Left out: the value comes back in the result.
    HRESULT TakeResultSlot()
    {
        result_ = true;
        return S_OK;
    }
    T* Get() { return &value_; }
    void GiveBack(VARIANT* result)
    {
        if (result_) {
            if (result)
                WriteValue(result, value_);
            else if constexpr (std::is_same_v<T, BSTR>)
                SysFreeString(value_);
        } else if (target_) {
            WriteValue(target_, value_);
        } else if (storage_) {
            WriteByRef(*storage_);
        }
    }

private:
    static bool MatchesByRef(VARTYPE vt)
    {
        const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
        if (base == ByRefType<T>::kType)
            return true;
        if constexpr (ByRefType<T>::kType == VT_I4)
            return base == VT_INT;
        if constexpr (ByRefType<T>::kType == VT_UI4)
            return base == VT_UINT;
        return false;
    }
    void WriteByRef(VARIANT& v)
    {
        if constexpr (std::is_same_v<T, BSTR>)
            *v.pbstrVal = value_;
        else if constexpr (std::is_same_v<T, double>)
            *v.pdblVal = value_;
        else if constexpr (std::is_same_v<T, LONGLONG>)
            *v.pllVal = value_;
        else if constexpr (std::is_same_v<T, ULONG>)
            *v.pulVal = value_;
        else if constexpr (std::is_same_v<T, HWND>)
            *v.plVal = static_cast<LONG>(IdFromHwnd(value_));
        else
            *v.plVal = value_;
    }

    T value_{};
    VARIANT* storage_ = nullptr;  // VT_BYREF of the type
    VARIANT* target_ = nullptr;   // VT_BYREF | VT_VARIANT
    bool result_ = false;
};

// What a method gets of an argument: its value, or for a method that takes over its [in]
// strings (`kPassStrings`) a copy, since the caller's string stays the caller's.
template <bool kPassStrings, class Arg>
decltype(auto) Pass(Arg& arg)
{
    if constexpr (kPassStrings && std::is_same_v<decltype(arg.Get()), BSTR>) {
        const BSTR s = arg.Get();
        return s ? SysAllocStringLen(s, SysStringLen(s)) : BSTR{};
    } else {
        return arg.Get();
    }
}

template <auto Method, bool kPassStrings>
struct Converter;

template <class I, class... A, HRESULT (I::*Method)(A...), bool kPassStrings>
struct Converter<Method, kPassStrings> {
    static HRESULT Invoke(IDispatch* self, DispatchCall& call)
    {
        constexpr UINT kParams = sizeof...(A);
        std::tuple<Argument<A>...> args;
        const UINT given = call.Count();
        bool lastInResult = false;
        if constexpr (kParams > 0) {
            using Last = std::tuple_element_t<kParams - 1, std::tuple<A...>>;
            lastInResult = kIsOutParam<Last> && given + 1 == kParams;
        }
        if (given != kParams && !lastInResult)
            return DISP_E_BADPARAMCOUNT;
        HRESULT hr = S_OK;
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((hr = SUCCEEDED(hr) ? TakeOne<K>(std::get<K>(args), call, given) : hr), ...);
        }(std::index_sequence_for<A...>{});
        if (FAILED(hr))
            return hr;
        I* object = static_cast<I*>(self);
        call.memberResult = std::apply([&](auto&... a) { return (object->*Method)(Pass<kPassStrings>(a)...); }, args);
        if (SUCCEEDED(call.memberResult))
            std::apply([&](auto&... a) { (a.GiveBack(call.Result()), ...); }, args);
        return S_OK;
    }

private:
    template <std::size_t K, class Arg>
    static HRESULT TakeOne(Arg& arg, DispatchCall& call, UINT given)
    {
        const UINT index = static_cast<UINT>(K);
        if (index >= given)
            return arg.TakeResultSlot();
        const HRESULT hr = arg.Take(call.Arg(index));
        return FAILED(hr) ? call.FailArgument(index, hr) : S_OK;
    }
};

}  // namespace dispatch_detail

// A table entry for a method, a property get and a property put.
template <auto Method>
constexpr DispatchMember DispMethod(std::u16string_view name, DISPID id)
{
    return {name, id, MemberKind::Method, &dispatch_detail::Converter<Method, false>::Invoke};
}
template <auto Method>
constexpr DispatchMember DispGet(std::u16string_view name, DISPID id)
{
    return {name, id, MemberKind::Get, &dispatch_detail::Converter<Method, false>::Invoke};
}
template <auto Method>
constexpr DispatchMember DispPut(std::u16string_view name, DISPID id)
{
    return {name, id, MemberKind::Put, &dispatch_detail::Converter<Method, false>::Invoke};
}
// A method that takes over (frees) the strings it is given: it gets copies.
template <auto Method>
constexpr DispatchMember DispMethodTakingStrings(std::u16string_view name, DISPID id)
{
    return {name, id, MemberKind::Method, &dispatch_detail::Converter<Method, true>::Invoke};
}

// The IDispatch half of the dual interface I, over the table that DispatchTableOf(const I*)
// (found by argument-dependent lookup, declared beside I's implementation) returns.
template <class I>
class AutomationDispatch : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override
    {
        if (typeInfo)
            *typeInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(DispatchTableOf(static_cast<const I*>(nullptr)), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argumentError) override
    {
        return DispatchInvoke(DispatchTableOf(static_cast<const I*>(nullptr)), this, id, iid, flags, params, result,
                              exception, argumentError);
    }
};

}  // namespace com
