// The TV tuner filter's FM side: the driver switches the tuner only when its mode changes, tunes
// FM by frequency in FM mode, and tells a station by its PLL offset and signal.
#include "platform/ks/TvTunerInterfaces.h"
#include "tests/platform/ks/CaptureKit.h"

#include "platform/dshow/Uuids.h"

#include <array>
#include <cstring>

namespace {

using namespace pravix::testing::capture;
using machine::AnalogMode;

ComPtr<IAMTVTuner> Tuner()
{
    auto found = FindDevice(AM_KSCATEGORY_TVTUNER, "713x BDA Analog TV Tuner");
    return found.filter ? found.filter.As<IAMTVTuner>() : nullptr;
}

AnalogMode Mode()
{
    return machine::Machine::Instance().Analog()->Reading().mode;
}

TEST(TvTunerFilterFm, TheDriverSwitchesTheTunerOnlyWhenItsModeChanges)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    auto tuner = Tuner();
    ASSERT_TRUE(tuner);
    LONG modes = 0;
    ASSERT_EQ(tuner->GetAvailableModes(&modes), S_OK);
    EXPECT_EQ(modes, AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO);
    auto analog = machine::Machine::Instance().Analog();

    ASSERT_EQ(tuner->put_Mode(AMTUNER_MODE_FM_RADIO), S_OK);
    EXPECT_EQ(Mode(), AnalogMode::FmRadio);
    ASSERT_EQ(tuner->put_Mode(AMTUNER_MODE_TV), S_OK);
    EXPECT_EQ(Mode(), AnalogMode::Tv);
    // The card's own radio switch moves the reception to FM; the driver, still in TV mode, is
    // told TV again and leaves it there.
    analog->SetTuning(AnalogMode::FmRadio, 98'500'000);
    ASSERT_EQ(tuner->put_Mode(AMTUNER_MODE_TV), S_OK);
    EXPECT_EQ(Mode(), AnalogMode::FmRadio);
    // A filter opened now finds the tuner in FM: FM is no change for it, TV is.
    auto second = Tuner();
    ASSERT_EQ(second->put_Mode(AMTUNER_MODE_FM_RADIO), S_OK);
    EXPECT_EQ(Mode(), AnalogMode::FmRadio);
    ASSERT_EQ(second->put_Mode(AMTUNER_MODE_TV), S_OK);
    EXPECT_EQ(Mode(), AnalogMode::Tv);
    EXPECT_EQ(tuner->put_Mode(static_cast<AMTunerModeType>(7)), E_INVALIDARG);
}

TEST(TvTunerFilterFm, FmTunesByFrequencyAndTellsAStationByPllOffsetAndSignal)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    auto tuner = Tuner();
    ASSERT_TRUE(tuner);
    EXPECT_EQ(tuner->put_Channel(98'500'000, 0, 0), E_NOTIMPL) << "TV mode tunes channels through the property set";
    ASSERT_EQ(tuner->put_Mode(AMTUNER_MODE_FM_RADIO), S_OK);
    auto properties = tuner.As<IKsPropertySet>();
    ASSERT_TRUE(properties);
    struct Case {
        LONG hz;
        bool station;
    };
    for (const Case c : {Case{98'500'000, true}, Case{98'530'000, true}, Case{98'600'000, false}, Case{97'000'000, false}}) {
        SCOPED_TRACE(c.hz);
        ASSERT_EQ(tuner->put_Channel(c.hz, 0, 0), S_OK);
        LONG signal = -1;
        ASSERT_EQ(tuner->SignalPresent(&signal), S_OK);
        EXPECT_EQ(signal, c.station ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL);
        std::array<BYTE, kTunerStatusBlockBytes> instance{};
        std::array<BYTE, kTunerStatusBlockBytes> status{};
        DWORD returned = 0;
        ASSERT_EQ(properties->Get(PROPSETID_TUNER, KSPROPERTY_TUNER_STATUS, instance.data(), kTunerStatusBlockBytes,
                                  status.data(), kTunerStatusBlockBytes, &returned),
                  S_OK);
        DWORD pll = 0;
        DWORD strength = 0;
        std::memcpy(&pll, status.data() + kTunerStatusPllOffset, 4);
        std::memcpy(&strength, status.data() + kTunerStatusStrengthOffset, 4);
        EXPECT_EQ(pll == 0, c.station);
        EXPECT_EQ(strength > 0, c.station);
    }
}

}  // namespace
