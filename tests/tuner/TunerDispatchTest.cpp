// IKSDeviceTuner bound late: members by name and by DISPID give what the vtable gives, on the
// demo board's tuner.
#include "tuner/IKSDeviceTuner.h"

#include "platform/com/Installer.h"
#include "tests/harness/Testing.h"
#include "tests/platform/com/LateBound.h"
#include "tests/tuner/TunerTestKit.h"

#include <gtest/gtest.h>

using namespace latebound;

namespace {

constexpr LONG kDirectChip = 1;
constexpr LONG kGermany = 82;
constexpr LONG kAntenna = 1;

class TunerLateBound : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const auto installed = platform::install::RunInstallerStep();
        ASSERT_TRUE(installed.ok);
        tunertest::UseProfile("demo");
        ASSERT_EQ(early.CoCreateInstance(CLSID_KSDeviceTuner), S_OK);
        ASSERT_EQ(early->InitTuner(kDirectChip), S_OK);
        ComPtr<IKSDeviceTuner> other;
        ASSERT_EQ(other.CoCreateInstance(CLSID_KSDeviceTuner), S_OK);
        ASSERT_EQ(other.QueryInterface(&late), S_OK);
    }
    void TearDown() override
    {
        late = nullptr;
        early = nullptr;
        CoUninitialize();
    }

    pravix::testing::ScopedManualClock clock;
    ComPtr<IKSDeviceTuner> early;
    ComPtr<IDispatch> late;
};

}  // namespace

TEST_F(TunerLateBound, MembersByNameAndByDispidAnswerAsTheVtable)
{
    // InitTuner by DISPID; a second one fails as it does early.
    Call init;
    Invoke(init, late, 1, DISPATCH_METHOD, {I4(kDirectChip)});
    EXPECT_EQ(init.hr, S_OK);
    Call again;
    Method(again, late, u"inittuner", {I4(kDirectChip)});
    EXPECT_EQ(again.MemberResult(), early->InitTuner(kDirectChip));
    EXPECT_EQ(again.MemberResult(), E_FAIL);

    LONG count = 0;
    ASSERT_EQ(early->GetNoOfCountry(&count), S_OK);
    Call countries;
    Method(countries, late, u"GetNoOfCountry", {});
    EXPECT_EQ(countries.result.vt, VT_I4);
    EXPECT_EQ(countries.result.lVal, count);

    // Properties: put and get by name, and a row the vtable refuses is refused the same way.
    Call putCountry;
    Invoke(putCountry, late, IdOf(late, u"NXCountryCode"), DISPATCH_PROPERTYPUT, {I4(kGermany)});
    EXPECT_EQ(putCountry.hr, S_OK);
    ASSERT_EQ(early->put_NXCountryCode(kGermany), S_OK);
    Call getCountry;
    Invoke(getCountry, late, 7, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(getCountry.result.lVal, kGermany);
    Call badRow;
    Invoke(badRow, late, 7, DISPATCH_PROPERTYPUT, {I4(244)});
    EXPECT_EQ(badRow.MemberResult(), early->put_NXCountryCode(244));
    EXPECT_EQ(badRow.hr, DISP_E_EXCEPTION);

    Call putInput;
    Invoke(putInput, late, IdOf(late, u"InputType"), DISPATCH_PROPERTYPUT, {I4(kAntenna)});
    ASSERT_EQ(early->put_InputType(kAntenna), S_OK);

    // Two [out] values by reference; a string [out] first, then an [in].
    LONG first = 0;
    LONG last = 0;
    ASSERT_EQ(early->ChannelMinMax(&first, &last), S_OK);
    LONG lateFirst = -1;
    LONG lateLast = -1;
    Call minMax;
    Method(minMax, late, u"ChannelMinMax", {RefI4(&lateFirst), RefI4(&lateLast)});
    EXPECT_EQ(minMax.hr, S_OK);
    EXPECT_EQ(lateFirst, first);
    EXPECT_EQ(lateLast, last);

    ComBstr earlyName;
    ASSERT_EQ(early->GetCountryName(&earlyName, kGermany), S_OK);
    BSTR lateName = nullptr;
    Call name;
    Invoke(name, late, 10, DISPATCH_METHOD, {RefBstr(&lateName), I4(kGermany)});
    EXPECT_EQ(name.hr, S_OK);
    EXPECT_EQ(BstrToUtf8(lateName), earlyName.Utf8());
    SysFreeString(lateName);

    ULONG frequency = 0;
    ASSERT_EQ(early->GetChannelFrequency(static_cast<ULONG>(last), &frequency), S_OK);
    Call lateFrequency;
    Method(lateFrequency, late, u"GetChannelFrequency", {I4(last)});
    EXPECT_EQ(lateFrequency.result.vt, VT_UI4);
    EXPECT_EQ(lateFrequency.result.ulVal, frequency);

    // A channel tuned late and early reaches the tuner alike; a channel number beyond 32 bits
    // is refused, not cut down to a channel.
    Call tune;
    Invoke(tune, late, 4, DISPATCH_PROPERTYPUT, {I4(first)});
    EXPECT_EQ(tune.hr, S_OK);
    const auto lateTuned = tunertest::Analog()->Reading().frequencyHz;
    ASSERT_EQ(early->put_Channel(first), S_OK);
    EXPECT_EQ(tunertest::Analog()->Reading().frequencyHz, lateTuned);
    Call wide;
    Invoke(wide, late, 4, DISPATCH_PROPERTYPUT, {I8((LONGLONG{1} << 32) + last)});
    EXPECT_EQ(wide.hr, DISP_E_OVERFLOW);
    Call channel;
    Invoke(channel, late, IdOf(late, u"channel"), DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(channel.result.lVal, first);
    EXPECT_EQ(tunertest::Analog()->Reading().frequencyHz, lateTuned);
}
