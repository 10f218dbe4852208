// Late binding over a member table: arguments converted by their types and refused when they do
// not fit (never cut down), pointers by reference or in the result, properties, failures as
// exceptions, names without regard to case.
#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"
#include "tests/platform/com/LateBound.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

using namespace latebound;

namespace {

// Has int as its fixed underlying type and travels through a variant as a plain number.
enum Colour : int { kRed = 1, kBlue = 2 };
struct Record {
    int a = 0;
};

// Its methods cover the parameter kinds the binder must handle: numbers, strings, pointers that
// are written or both read and written, an enum, a window handle, and a record that no variant can
// carry.
struct IThing : IDispatch {
    COM_INTERFACE(IThing, IDispatch, "0B7E2A51-7C31-4E59-9A55-3B8F1C2D4E60");
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Level(LONG* level) = 0;
    virtual HRESULT put_Level(LONG level) = 0;
    virtual HRESULT Describe(BSTR text, ULONG count, BSTR* description) = 0;
    virtual HRESULT Clamp(LONGLONG* position, double* fraction) = 0;
    virtual HRESULT Paint(Colour colour, HWND window) = 0;
    virtual HRESULT Keep(BSTR text) = 0;  // takes the string over
    virtual HRESULT Store(Record record) = 0;
    virtual HRESULT Fail(LONG code) = 0;
};

// The pointer is never read; its type alone selects the table for this interface.
std::span<const com::DispatchMember> DispatchTableOf(const IThing*);

// The fields are public so that a test can look at the object directly and see whether a refused
// call changed anything.
class Thing final : public com::ComObject<Thing, com::AutomationDispatch<IThing>> {
public:
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Level(LONG* level) override
    {
        *level = level_;
        return S_OK;
    }
    HRESULT put_Level(LONG level) override
    {
        level_ = level;
        return S_OK;
    }
    HRESULT Describe(BSTR text, ULONG count, BSTR* description) override
    {
        // Repeats the text `count` times, so "ab" and 3 give "ababab". The result is a new string
        // that the caller frees.
        std::string out;
        for (ULONG i = 0; i < count; ++i)
            out += BstrToUtf8(text);
        *description = SysAllocStringUtf8(out);
        return S_OK;
    }
    HRESULT Clamp(LONGLONG* position, double* fraction) override
    {
        // The position is read before it is written: 5000 becomes 1000 and the fraction 1.0. The
        // cast comes before the division, so a position of 500 would give 0.5 rather than an
        // integer 0.
        constexpr LONGLONG kEnd = 1000;
        *position = std::min(*position, kEnd);
        *fraction = static_cast<double>(*position) / kEnd;
        return S_OK;
    }
    HRESULT Paint(Colour colour, HWND window) override
    {
        colour_ = colour;
        window_ = window;
        return S_OK;
    }
    HRESULT Keep(BSTR text) override
    {
        // The text is copied before the string is freed. As this method frees its argument, a
        // late-bound caller's own string must not reach it directly.
        kept_ = BstrToUtf8(text);
        SysFreeString(text);
        return S_OK;
    }
    HRESULT Store(Record record) override
    {
        level_ = record.a;
        return S_OK;
    }
    // The code becomes the method's own result, so a test can choose any failure or success.
    HRESULT Fail(LONG code) override { return static_cast<HRESULT>(code); }

    LONG level_ = 7;
    Colour colour_ = kRed;
    HWND window_ = nullptr;
    std::string kept_;
};

// "Level" appears twice under DISPID 2, once to read and once to write, and the flags of the call
// choose between them. Keep needs the string-taking form because it frees its argument; listed as
// a plain method it would free the caller's string.
constexpr com::DispatchMember kThingMembers[] = {
    com::DispMethod<&IThing::Add>(u"Add", 1),
    com::DispGet<&IThing::get_Level>(u"Level", 2),
    com::DispPut<&IThing::put_Level>(u"Level", 2),
    com::DispMethod<&IThing::Describe>(u"Describe", 3),
    com::DispMethod<&IThing::Clamp>(u"Clamp", 4),
    com::DispMethod<&IThing::Paint>(u"Paint", 5),
    com::DispMethodTakingStrings<&IThing::Keep>(u"Keep", 6),
    com::DispMethod<&IThing::Store>(u"Store", 7),
    com::DispMethod<&IThing::Fail>(u"Fail", 8),
};

std::span<const com::DispatchMember> DispatchTableOf(const IThing*)
{
    return kThingMembers;
}

// The raw pointer put in `*object` carries no reference of its own. It is valid only while the
// returned pointer, or another reference, is held.
ComPtr<IDispatch> NewThing(Thing** object)
{
    auto* thing = new Thing;
    *object = thing;
    ComPtr<IDispatch> d;
    thing->QueryInterface(IID_PPV_ARGS(&d));
    return d;
}

}  // namespace

TEST(Dispatch, NamesAreFoundWithoutRegardToCaseAndParametersAreUnknown)
{
    Thing* thing = nullptr;
    auto d = NewThing(&thing);
    EXPECT_EQ(IdOf(d, u"Add"), 1);
    EXPECT_EQ(IdOf(d, u"LEVEL"), 2);
    EXPECT_EQ(IdOf(d, u"describe"), 3);
    EXPECT_EQ(IdOf(d, u"Subtract"), DISPID_UNKNOWN);
    // A shorter and a longer spelling of "Add" both miss, so the whole name must match and not
    // just its beginning.
    EXPECT_EQ(IdOf(d, u"Ad"), DISPID_UNKNOWN);
    EXPECT_EQ(IdOf(d, u"Addd"), DISPID_UNKNOWN);

    std::u16string member = u"add";
    std::u16string parameter = u"sum";
    LPOLESTR names[] = {member.data(), parameter.data()};
    DISPID ids[2] = {0, 0};
    // One unknown name fails the call as a whole, yet each slot is still filled: the member's id
    // is 1 and the parameter's is DISPID_UNKNOWN.
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The interface id argument is reserved and must be GUID_NULL; even the object's own interface
    // id is refused.
    EXPECT_EQ(d->GetIDsOfNames(IThing::kIid, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    // Starts at 9 so that the 0 below must have been written by the call.
    UINT count = 9;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST(Dispatch, ArgumentsConvertByTypeAndComeBackByReferenceOrInTheResult)
{
    Thing* thing = nullptr;
    auto d = NewThing(&thing);

    // By reference of the parameter's type, through a variant, or left out for the result.
    LONG sum = 0;
    Call add;
    Method(add, d, u"Add", {I4(2), I4(40), RefI4(&sum)});
    EXPECT_EQ(add.hr, S_OK);
    EXPECT_EQ(sum, 42);
    VARIANT boxed;
    Call viaVariant;
    // A 64-bit 5 and a double 6.0 both fit a LONG exactly and are accepted. The sum 11 comes back
    // in the parameter's own type, VT_I4, not in the type of either argument.
    Method(viaVariant, d, u"Add", {I8(5), R8(6.0), RefVariant(&boxed)});
    EXPECT_EQ(viaVariant.hr, S_OK);
    EXPECT_EQ(boxed.vt, VT_I4);
    EXPECT_EQ(boxed.lVal, 11);
    Call retval;
    // With the last pointer argument left out, the call still succeeds and its value, -3 + 1 = -2,
    // arrives in the result variant.
    Method(retval, d, u"Add", {I4(-3), I4(1)});
    EXPECT_EQ(retval.hr, S_OK);
    EXPECT_EQ(retval.result.vt, VT_I4);
    EXPECT_EQ(retval.result.lVal, -2);

    // Strings: the caller's stays the caller's; the one returned is the caller's to free.
    ComBstr text("ab");
    BSTR description = nullptr;
    ULONG count = 3;
    Call describe;
    // `count` is a by-value parameter given by reference; the binder reads the 3 through the
    // pointer.
    Method(describe, d, u"Describe", {Str(text.Get()), RefUI4(&count), RefBstr(&description)});
    EXPECT_EQ(describe.hr, S_OK);
    EXPECT_EQ(BstrToUtf8(description), "ababab");
    SysFreeString(description);
    EXPECT_EQ(text.Utf8(), "ab");

    // An [in, out] position: read from the caller's storage and written back.
    LONGLONG position = 5000;
    double fraction = 0;
    Call clamp;
    Method(clamp, d, u"Clamp", {RefI8(&position), RefR8(&fraction)});
    EXPECT_EQ(clamp.hr, S_OK);
    EXPECT_EQ(position, 1000);
    EXPECT_EQ(fraction, 1.0);

    // An enum and a window handle as numbers.
    Call paint;
    Method(paint, d, u"Paint", {I4(kBlue), I4(77)});
    EXPECT_EQ(paint.hr, S_OK);
    EXPECT_EQ(thing->colour_, kBlue);
    EXPECT_EQ(thing->window_, HwndFromId(77));

    // A method that frees its string gets a copy.
    Call keep;
    Method(keep, d, u"Keep", {Str(text.Get())});
    EXPECT_EQ(keep.hr, S_OK);
    EXPECT_EQ(thing->kept_, "ab");
    // Keep freed the string it was given, so text that is still intact means it received a copy.
    EXPECT_EQ(text.Utf8(), "ab");
}

TEST(Dispatch, ArgumentsThatDoNotFitAreRefusedWithTheirIndex)
{
    Thing* thing = nullptr;
    auto d = NewThing(&thing);
    // No accepted call in the table would leave -1 here, so finding it unchanged after each row
    // shows that Add did not run.
    LONG sum = -1;
    ComBstr text("x");
    struct Case {
        const char* name;
        std::vector<VARIANT> args;
        HRESULT hr;
        // Arguments are stored last first, so with three of them the first has index 2, the second
        // 1 and the last 0. A wrong number of arguments concerns no single one, and the index
        // keeps its initial ~0u.
        UINT argError;  // index in rgvarg: the last argument is 0
    } cases[] = {
        {"2^32 for a LONG", {I8(LONGLONG{1} << 32), I4(1), RefI4(&sum)}, DISP_E_OVERFLOW, 2},
        {"-2^31 - 1 for a LONG", {I4(0), I8(LONGLONG{INT_MIN} - 1), RefI4(&sum)}, DISP_E_OVERFLOW, 1},
        {"a fraction for a LONG", {R8(1.5), I4(1), RefI4(&sum)}, DISP_E_TYPEMISMATCH, 2},
        {"a string for a LONG", {Str(text.Get()), I4(1), RefI4(&sum)}, DISP_E_TYPEMISMATCH, 2},
        {"a value where a reference goes", {I4(1), I4(1), I4(0)}, DISP_E_TYPEMISMATCH, 0},
        {"a reference of another type", {I4(1), I4(1), RefR8(nullptr)}, DISP_E_TYPEMISMATCH, 0},
        {"too many", {I4(1), I4(1), RefI4(&sum), I4(1)}, DISP_E_BADPARAMCOUNT, ~0u},
        {"too few", {I4(1)}, DISP_E_BADPARAMCOUNT, ~0u},
    };
    for (auto& c : cases) {
        Call call;
        Method(call, d, u"Add", c.args);
        EXPECT_EQ(call.hr, c.hr) << c.name;
        EXPECT_EQ(call.argError, c.argError) << c.name;
        EXPECT_EQ(sum, -1) << c.name << ": the method did not run";
    }
    Call negativeCount;
    BSTR none = nullptr;
    Method(negativeCount, d, u"Describe", {Str(text.Get()), I4(-1), RefBstr(&none)});
    EXPECT_EQ(negativeCount.hr, DISP_E_OVERFLOW) << "-1 is not cut to 2^32 - 1";
    Call window;
    // 2^40 is beyond what a window handle takes as a number. The call is refused before Paint
    // runs, so the handle stays null although the colour argument was fine.
    Method(window, d, u"Paint", {I4(kRed), I8(LONGLONG{1} << 40)});
    EXPECT_EQ(window.hr, DISP_E_OVERFLOW);
    EXPECT_EQ(thing->window_, nullptr);

    // A record has no variant form: the member keeps its DISPID and refuses the argument.
    Call record;
    Method(record, d, u"Store", {I4(3)});
    EXPECT_EQ(record.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(thing->level_, 7);
}

TEST(Dispatch, PropertiesFlagsAndFailures)
{
    Thing* thing = nullptr;
    auto d = NewThing(&thing);
    Call get;
    Invoke(get, d, 2, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.result.lVal, 7);
    Call put;
    // The helper passes the value as the named argument DISPID_PROPERTYPUT, the form a property
    // put requires.
    Invoke(put, d, 2, DISPATCH_PROPERTYPUT, {I4(9)});
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(thing->level_, 9);
    // As clients of properties call them: method and get together.
    Call both;
    Invoke(both, d, 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(both.result.lVal, 9);

    Call putOnMethod;
    // DISPID 1 exists, but only as a method. The flags must match as well as the id, and a
    // mismatch is reported just as an unknown id is.
    Invoke(putOnMethod, d, 1, DISPATCH_PROPERTYPUT, {I4(1)});
    EXPECT_EQ(putOnMethod.hr, DISP_E_MEMBERNOTFOUND);
    Call unknown;
    Invoke(unknown, d, 99, DISPATCH_METHOD, {});
    EXPECT_EQ(unknown.hr, DISP_E_MEMBERNOTFOUND);

    // A named argument other than a put's value.
    VARIANT arg = I4(1);
    // Filled in by hand, because the helper names an argument only for a put. A name of 0 is not
    // DISPID_PROPERTYPUT, so the call is refused.
    DISPID named = 0;
    DISPPARAMS params;
    params.rgvarg = &arg;
    params.cArgs = 1;
    params.cNamedArgs = 1;
    params.rgdispidNamedArgs = &named;
    EXPECT_EQ(d->Invoke(8, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
    // The null parameters do not matter here, since the wrong interface id is what gets reported.
    EXPECT_EQ(d->Invoke(8, IThing::kIid, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);

    // The member's failure comes as an exception with its result; success as S_OK.
    Call fail;
    Method(fail, d, u"Fail", {I4(E_FAIL)});
    EXPECT_EQ(fail.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(fail.scode, E_FAIL);
    Call quiet;
    // S_FALSE is a success code, so no exception is raised; a late-bound caller sees S_OK and
    // cannot tell the two successes apart.
    Method(quiet, d, u"Fail", {I4(S_FALSE)});
    EXPECT_EQ(quiet.hr, S_OK);
}
