/*
 * Answers late-bound calls from a table of members: a name is turned into a DISPID, and a DISPID
 * plus call flags into one table entry whose converter runs the C++ method. DispatchInvoke checks
 * the call's shape and wraps the arguments in a DispatchCall, which carries the failed argument's
 * index and the member's own result back beside the converter's return code. The readers at the
 * end are what those converters use to turn variants into numbers and strings. Nothing is kept
 * between calls.
 */
#include "platform/com/Dispatch.h"

#include <cmath>

namespace com {

namespace {

// Folds ASCII letters only, so the comparison does not depend on the locale; other characters must
// match exactly.
char16_t FoldCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameNameNoCase(std::u16string_view a, const OLECHAR* b)
{
    // The test for b's terminator comes before the comparison, so a shorter b is never read past
    // its end.
    std::size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    // A longer b fails here: "Level" against "Levels" leaves i at 5, on the final "s".
    return b[i] == 0;
}

// The kind is part of the key because a property's get and put share one DISPID.
const DispatchMember* FindMember(std::span<const DispatchMember> members, DISPID id, MemberKind kind)
{
    for (const auto& m : members)
        if (m.id == id && m.kind == kind)
            return &m;
    return nullptr;
}

// The member a call with `flags` reaches: a put asks for the put; a method call reaches the
// method or, as clients of properties ask, the get; a get the get or a method.
const DispatchMember* MemberFor(std::span<const DispatchMember> members, DISPID id, WORD flags)
{
    // A put flag decides alone: other flags are ignored and there is no fallback to a get or
    // method.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return FindMember(members, id, MemberKind::Put);
    const DispatchMember* found = nullptr;
    if (flags & DISPATCH_METHOD)
        found = FindMember(members, id, MemberKind::Method);
    if (!found && (flags & DISPATCH_PROPERTYGET))
        found = FindMember(members, id, MemberKind::Get);
    // Reached with PROPERTYGET alone, or after a search for a method that already failed, which it
    // then repeats to no effect.
    if (!found && (flags & DISPATCH_PROPERTYGET))
        found = FindMember(members, id, MemberKind::Method);
    if (!found && (flags & DISPATCH_METHOD))
        found = FindMember(members, id, MemberKind::Get);
    return found;
}

}  // namespace

HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> members, REFIID iid, LPOLESTR* names, UINT count,
                              DISPID* ids)
{
    if (iid != GUID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_POINTER;
    // Filled before any lookup, so every failure below leaves defined ids. Three names whose first
    // is known as DISPID 2 give 2, -1, -1 and DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    for (const auto& m : members) {
        if (SameNameNoCase(m.name, names[0])) {
            ids[0] = m.id;
            // The further names would be the member's parameters, which are not named here.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(std::span<const DispatchMember> members, IDispatch* self, DISPID id, REFIID iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    if (iid != GUID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const DispatchMember* member = MemberFor(members, id, flags);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    // The one named argument taken is a put's value.
    if (params->cNamedArgs > 0) {
        const bool putValue = member->kind == MemberKind::Put && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                              params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (!putValue)
            return DISP_E_NONAMEDARGS;
    }
    // Must precede the converter: WriteValue clears the result variant before storing, and would
    // otherwise release whatever the caller's uninitialised memory seemed to hold.
    if (result)
        VariantInit(result);
    DispatchCall call(params->rgvarg, params->cArgs, result);
    const HRESULT hr = member->invoke(self, call);
    // A failure here concerns the arguments; the member's own failure arrives in
    // call.memberResult.
    if (FAILED(hr)) {
        // Only these two errors belong to one argument. The index counts in rgvarg order, so the
        // first of three arguments is reported as 2.
        if (argumentError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW))
            *argumentError = call.FailedIndex();
        return hr;
    }
    if (FAILED(call.memberResult)) {
        if (exception) {
            *exception = EXCEPINFO{};
            exception->scode = call.memberResult;
        }
        return DISP_E_EXCEPTION;
    }
    // Success codes are not passed on: a member returning S_FALSE also ends here.
    return S_OK;
}

namespace dispatch_detail {

const VARIANT& Dereferenced(const VARIANT& v)
{
    return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

HRESULT ReadInteger(const VARIANT& given, std::int64_t* value)
{
    const VARIANT& v = Dereferenced(given);
    const bool byRef = (v.vt & VT_BYREF) != 0;
    // The variant's pointers share one union slot, so testing plVal covers each by-reference type
    // below.
    if (byRef && !v.plVal)
        return DISP_E_TYPEMISMATCH;
    auto fromDouble = [value](double d) {
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (!std::isfinite(d) || d != std::trunc(d))
            return DISP_E_TYPEMISMATCH;
        // The bounds are uneven because -2^63 fits in 64 bits and 2^63 does not. Testing before
        // the cast matters, as an out-of-range conversion is undefined.
        if (d < -kTwoTo63 || d >= kTwoTo63)
            return DISP_E_OVERFLOW;
        *value = static_cast<std::int64_t>(d);
        return S_OK;
    };
    switch (static_cast<VARTYPE>(v.vt & ~VT_BYREF)) {
    case VT_I2:
        *value = byRef ? *reinterpret_cast<const SHORT*>(v.plVal) : v.iVal;
        return S_OK;
    case VT_I4:
    case VT_INT:
        *value = byRef ? *v.plVal : v.lVal;
        return S_OK;
    case VT_UI1:
        *value = byRef ? *v.pbVal : v.bVal;
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        *value = byRef ? *v.pulVal : v.ulVal;
        return S_OK;
    case VT_I8:
        *value = byRef ? *v.pllVal : v.llVal;
        return S_OK;
    case VT_UI8: {
        const ULONGLONG u = byRef ? *reinterpret_cast<const ULONGLONG*>(v.pllVal) : v.ullVal;
        if (u > static_cast<ULONGLONG>(INT64_MAX))
            return DISP_E_OVERFLOW;
        *value = static_cast<std::int64_t>(u);
        return S_OK;
    }
    // VARIANT_TRUE is -1, so true reads as -1, not 1.
    case VT_BOOL:
        *value = byRef ? *reinterpret_cast<const VARIANT_BOOL*>(v.plVal) : v.boolVal;
        return S_OK;
    case VT_R8:
        return fromDouble(byRef ? *v.pdblVal : v.dblVal);
    case VT_R4:
        return fromDouble(byRef ? *reinterpret_cast<const float*>(v.plVal) : v.fltVal);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ReadDouble(const VARIANT& given, double* value)
{
    const VARIANT& v = Dereferenced(given);
    const VARTYPE base = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if ((v.vt & VT_BYREF) && !v.pdblVal)
        return DISP_E_TYPEMISMATCH;
    // Floating types are read directly, since ReadInteger refuses fractions such as 2.5.
    if (base == VT_R8) {
        *value = (v.vt & VT_BYREF) ? *v.pdblVal : v.dblVal;
        return S_OK;
    }
    if (base == VT_R4) {
        *value = (v.vt & VT_BYREF) ? *reinterpret_cast<const float*>(v.plVal) : v.fltVal;
        return S_OK;
    }
    std::int64_t whole = 0;
    if (const HRESULT hr = ReadInteger(v, &whole); FAILED(hr))
        return hr;
    *value = static_cast<double>(whole);
    return S_OK;
}

// Lends the caller's BSTR without copying, so it must not be freed through value; a null string is
// passed on as null.
HRESULT ReadString(const VARIANT& given, BSTR* value)
{
    const VARIANT& v = Dereferenced(given);
    if (v.vt == VT_BSTR) {
        *value = v.bstrVal;
        return S_OK;
    }
    if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal) {
        *value = *v.pbstrVal;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

}  // namespace dispatch_detail

}  // namespace com
