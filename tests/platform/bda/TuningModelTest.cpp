// The BDA tuning model: tuning spaces kept by the system container across a restart,
// locator and tune-request properties, components, and the setter log.
#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/bda/TuningInterfaces.h"
#include "platform/bda/TuningSpaces.h"

#include "platform/core/Text.h"
#include "tests/harness/Testing.h"

namespace {

// The interface comes from T and the class from clsid, so a call must name a pair that belongs
// together. EXPECT_EQ is used because gtest's ASSERT macros need a function returning void. A
// failed creation is therefore reported without ending the test, and the pointer is returned as it
// stands.
template <class T>
ComPtr<T> Create(REFCLSID clsid)
{
    ComPtr<T> p;
    EXPECT_EQ(p.CoCreateInstance(clsid), S_OK);
    return p;
}

// Positions count from zero and travel as VT_I4 in lVal. Such a variant owns nothing, so callers
// can pass the result straight into a call and need no VariantClear.
VARIANT Index(long i)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

// A DVB-T space as the program registers it.
ComPtr<IDVBTuningSpace> TerrestrialSpace()
{
    auto space = Create<IDVBTuningSpace>(CLSID_DVBTuningSpace);
    space->put_SystemType(DVB_Terrestrial);
    space->put_FriendlyName(ComBstr("DVB-T Tuning-Space").Get());
    space->put_UniqueName(ComBstr("DVB-T").Get());
    // The network type is set as GUID text. The restart test parses it back to a GUID before
    // comparing, so only the value matters and not its spelling.
    space->put_NetworkType(ComBstr(GuidToString(CLSID_DVBTNetworkProvider)).Get());
    auto locator = Create<IDVBTLocator>(CLSID_DVBTLocator);
    locator->put_InnerFEC(BDA_FEC_VITERBI);
    locator->put_InnerFECRate(BDA_BCC_RATE_2_3);
    locator->put_Modulation(BDA_MOD_16QAM);
    locator->put_Guard(BDA_GUARD_1_32);
    locator->put_Mode(BDA_XMIT_MODE_2K);
    // Zero is set on purpose: it differs from the -1 that a locator reports for a property never
    // set, and the restart test checks that the two stay apart.
    locator->put_Bandwidth(0);
    space->put_DefaultLocator(locator);
    return space;
}

ComPtr<IDVBSTuningSpace> SatelliteSpace()
{
    auto space = Create<IDVBSTuningSpace>(CLSID_DVBSTuningSpace);
    space->put_SystemType(DVB_Satellite);
    space->put_FriendlyName(ComBstr("DVB-S Tuning-Space").Get());
    space->put_UniqueName(ComBstr("DVB-S").Get());
    space->put_NetworkType(ComBstr(GuidToString(CLSID_DVBSNetworkProvider)).Get());
    space->put_LowOscillator(9750000);
    space->put_HighOscillator(10600000);
    space->put_LNBSwitch(11700000);
    // One UTF-16 unit, 0x100, and a terminator. The unit lies outside ASCII, so it becomes two
    // UTF-8 bytes on the way into ComBstr and must come out as a single unit again. The restart
    // test checks this with a length of 1.
    const OLECHAR range[] = {0x100, 0};
    space->put_InputRange(ComBstr(platform::text::Utf16ToUtf8(range)).Get());
    space->put_SpectralInversion(BDA_SPECTRAL_INVERSION_AUTOMATIC);
    auto locator = Create<IDVBSLocator>(CLSID_DVBSLocator);
    locator->put_CarrierFrequency(11953000);
    locator->put_SymbolRate(27500);
    locator->put_SignalPolarisation(BDA_POLARISATION_LINEAR_H);
    space->put_DefaultLocator(locator);
    return space;
}

// The first space of a class whose system type is `system`, as the program searches.
ComPtr<ITuningSpace> FindSpace(REFCLSID clsid, DVBSystemType system)
{
    // Each search makes its own container, so a caller sees what was stored and not the state of a
    // container it already holds.
    auto container = Create<ITuningSpaceContainer>(CLSID_SystemTuningSpaces);
    ComPtr<ITuningSpaces> spaces;
    // The class filter comes first and the system type is compared afterwards, so a space has to
    // satisfy both to be found.
    EXPECT_EQ(container->_TuningSpacesForCLSID(clsid, &spaces), S_OK);
    ComPtr<IEnumTuningSpaces> e;
    EXPECT_EQ(spaces->get_EnumTuningSpaces(&e), S_OK);
    EXPECT_EQ(e->Reset(), S_OK);
    ComPtr<ITuningSpace> space;
    // Spaces are fetched one at a time, which is the case where COM enumerators allow a null
    // fetched count. S_OK then means that exactly one space arrived, and any other result ends the
    // search.
    while (e->Next(1, &space, nullptr) == S_OK) {
        if (bda::SystemTypeOf(space) == system)
            return space;
    }
    // An empty pointer is an ordinary answer and reports no failure here, so the caller decides
    // whether finding nothing is right.
    return nullptr;
}

// Two spaces are added through one container, which goes out of scope before the reading starts.
// The first count must be 0, so the test needs a store with no spaces in it, and the positions 0
// and 1 checked below rest on that too.
TEST(TuningSpaceContainer, SpacesSurviveARestart)
{
    {
        auto container = Create<ITuningSpaceContainer>(CLSID_SystemTuningSpaces);
        long count = -1;
        ASSERT_EQ(container->get_Count(&count), S_OK);
        EXPECT_EQ(count, 0);
        VARIANT index;
        ASSERT_EQ(container->Add(TerrestrialSpace(), &index), S_OK);
        EXPECT_EQ(index.vt, VT_I4);
        EXPECT_EQ(index.lVal, 0);
        ASSERT_EQ(container->Add(SatelliteSpace(), &index), S_OK);
        // This is a newly created object, so the refusal goes by the name DVB-T and not by object
        // identity. It also shows that the index argument may be null.
        EXPECT_EQ(index.lVal, 1);
        // The same unique name twice is refused.
        EXPECT_EQ(container->Add(TerrestrialSpace(), nullptr), E_INVALIDARG);
    }
    // "Restart": new objects that know only the registry.
    EXPECT_TRUE(pravix::testing::RegString(platform::RegRoot::LocalMachine, std::string(bda::kTuningSpacesKey) + "\\0001",
                                           "UniqueName"));
    auto terrestrial = FindSpace(CLSID_DVBTuningSpace, DVB_Terrestrial);
    ASSERT_TRUE(terrestrial);
    // A satellite space is stored at this point, but under the other class, so the class filter
    // must drop it before its system type can match.
    EXPECT_FALSE(FindSpace(CLSID_DVBTuningSpace, DVB_Satellite)) << "a DVB-S space is of the other class";
    ComBstr name, network;
    terrestrial->get_UniqueName(&name);
    EXPECT_EQ(name.Utf8(), "DVB-T");
    terrestrial->get_FriendlyName(&name);
    EXPECT_EQ(name.Utf8(), "DVB-T Tuning-Space");
    ASSERT_EQ(terrestrial->get_NetworkType(&network), S_OK);
    EXPECT_EQ(ParseGuid(network.Utf8()), CLSID_DVBTNetworkProvider);
    ComPtr<ILocator> locator;
    ASSERT_EQ(terrestrial->get_DefaultLocator(&locator), S_OK);
    // The space hands out its default locator as the general interface. The query succeeds only if
    // the locator came back as its own class, so this checks the class as well as the values.
    ComPtr<IDVBTLocator> t = locator.As<IDVBTLocator>();
    ASSERT_TRUE(t);
    GuardInterval guard;
    TransmissionMode mode;
    ModulationType modulation;
    // The starting values differ from the expected -1 and 0, so a getter that wrote nothing would
    // make the checks fail.
    long frequency = 0, bandwidth = -5;
    t->get_Guard(&guard);
    t->get_Mode(&mode);
    t->get_Modulation(&modulation);
    t->get_CarrierFrequency(&frequency);
    t->get_Bandwidth(&bandwidth);
    EXPECT_EQ(guard, BDA_GUARD_1_32);
    EXPECT_EQ(mode, BDA_XMIT_MODE_2K);
    EXPECT_EQ(modulation, BDA_MOD_16QAM);
    EXPECT_EQ(frequency, -1) << "not set";
    EXPECT_EQ(bandwidth, 0);

    auto satellite = FindSpace(CLSID_DVBSTuningSpace, DVB_Satellite);
    ASSERT_TRUE(satellite);
    ComPtr<IDVBSTuningSpace> s = satellite.As<IDVBSTuningSpace>();
    ASSERT_TRUE(s);
    long low = 0, high = 0, lnbSwitch = 0;
    s->get_LowOscillator(&low);
    s->get_HighOscillator(&high);
    s->get_LNBSwitch(&lnbSwitch);
    EXPECT_EQ(low, 9750000);
    EXPECT_EQ(high, 10600000);
    EXPECT_EQ(lnbSwitch, 11700000);
    ComBstr range;
    s->get_InputRange(&range);
    // The length is asserted first because the next line reads the first unit.
    ASSERT_EQ(range.Length(), 1u);
    EXPECT_EQ(range.Get()[0], 0x100);
    ComPtr<ILocator> sl;
    ASSERT_EQ(satellite->get_DefaultLocator(&sl), S_OK);
    ComPtr<IDVBSLocator> dvbs = sl.As<IDVBSLocator>();
    ASSERT_TRUE(dvbs);
    Polarisation polarisation;
    dvbs->get_SignalPolarisation(&polarisation);
    EXPECT_EQ(polarisation, BDA_POLARISATION_LINEAR_H);
}

TEST(TuningSpaceContainer, ItemsByPositionAndNameRemoveAndPutBack)
{
    auto container = Create<ITuningSpaceContainer>(CLSID_SystemTuningSpaces);
    ASSERT_EQ(container->Add(TerrestrialSpace(), nullptr), S_OK);
    ASSERT_EQ(container->Add(SatelliteSpace(), nullptr), S_OK);
    ComPtr<ITuningSpace> byName;
    VARIANT name;
    name.vt = VT_BSTR;
    // The stored unique name is DVB-S, so the lower-case spelling shows that lookup by name
    // ignores case. The same get_Item takes a position when the variant is VT_I4.
    name.bstrVal = SysAllocStringUtf8("dvb-s");
    ASSERT_EQ(container->get_Item(name, &byName), S_OK);
    // The variant owns the string allocated above, and it is released once the lookup has
    // returned.
    VariantClear(&name);
    long id = -1;
    ASSERT_EQ(container->FindID(byName, &id), S_OK);
    EXPECT_EQ(id, 1);

    // A changed copy put back replaces the stored one.
    byName->put_FriendlyName(ComBstr("Astra").Get());
    ASSERT_EQ(container->put_Item(Index(1), byName), S_OK);
    ComPtr<ITuningSpace> again;
    // Reading through a second container shows that the change reached the store and not just the
    // object that took it.
    ASSERT_EQ(Create<ITuningSpaceContainer>(CLSID_SystemTuningSpaces)->get_Item(Index(1), &again), S_OK);
    ComBstr friendly;
    again->get_FriendlyName(&friendly);
    EXPECT_EQ(friendly.Utf8(), "Astra");

    ComPtr<ITuningSpaces> named;
    // The search goes by friendly name, which is now Astra, while the unique name is still DVB-S.
    // Case is ignored here too.
    ASSERT_EQ(container->TuningSpacesForName(ComBstr("ASTRA").Get(), &named), S_OK);
    long count = 0;
    named->get_Count(&count);
    EXPECT_EQ(count, 1);

    // Removal closes the gap. The satellite space had position 1, but afterwards one space is left
    // and position 1 is refused below, so a position kept from before a removal must not be
    // reused.
    ASSERT_EQ(container->Remove(Index(0)), S_OK);
    container->get_Count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(container->Remove(Index(5)), E_INVALIDARG);
    ComPtr<ITuningSpace> none;
    EXPECT_EQ(container->get_Item(Index(1), &none), E_INVALIDARG);
}

TEST(TuningSpaces, DamagedRegistryEntriesAreSkipped)
{
    auto container = Create<ITuningSpaceContainer>(CLSID_SystemTuningSpaces);
    ASSERT_EQ(container->Add(TerrestrialSpace(), nullptr), S_OK);
    // The entry is written after the container was created, so the log line expected below appears
    // only if the registry is read again when the container is asked.
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, std::string(bda::kTuningSpacesKey) + "\\9999", "CLSID",
                                  "not a class");
    long count = 0;
    container->get_Count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(pravix::testing::DebugLogged("damaged"));
}

TEST(Locators, EveryPropertyReadsBackAndClonesAreIndependent)
{
    auto t = Create<IDVBTLocator>(CLSID_DVBTLocator);
    long v = 0;
    t->get_CarrierFrequency(&v);
    EXPECT_EQ(v, -1);
    t->put_CarrierFrequency(474000);
    t->put_Bandwidth(8);
    t->put_LPInnerFEC(BDA_FEC_VITERBI);
    t->put_LPInnerFECRate(BDA_BCC_RATE_1_2);
    t->put_OtherFrequencyInUse(VARIANT_TRUE);
    t->put_OuterFEC(BDA_FEC_RS_204_188);
    t->put_OuterFECRate(BDA_BCC_RATE_7_8);
    t->put_SymbolRate(6900);
    ComPtr<ILocator> copy;
    ASSERT_EQ(t->Clone(&copy), S_OK);
    // The clone was taken at 474000. Moving the original to 522000 must leave it there, which
    // fails if the two share their state.
    t->put_CarrierFrequency(522000);
    copy->get_CarrierFrequency(&v);
    EXPECT_EQ(v, 474000);
    ComPtr<IDVBTLocator> ct = copy.As<IDVBTLocator>();
    ASSERT_TRUE(ct);
    ct->get_Bandwidth(&v);
    EXPECT_EQ(v, 8);
    FECMethod method;
    BinaryConvolutionCodeRate rate;
    VARIANT_BOOL other = VARIANT_FALSE;
    ct->get_LPInnerFEC(&method);
    ct->get_LPInnerFECRate(&rate);
    ct->get_OtherFrequencyInUse(&other);
    EXPECT_EQ(method, BDA_FEC_VITERBI);
    EXPECT_EQ(rate, BDA_BCC_RATE_1_2);
    EXPECT_EQ(other, VARIANT_TRUE);
    ct->get_OuterFEC(&method);
    ct->get_OuterFECRate(&rate);
    ct->get_SymbolRate(&v);
    EXPECT_EQ(method, BDA_FEC_RS_204_188);
    EXPECT_EQ(rate, BDA_BCC_RATE_7_8);
    EXPECT_EQ(v, 6900);

    auto s = Create<IDVBSLocator>(CLSID_DVBSLocator);
    s->put_WestPosition(VARIANT_TRUE);
    s->put_OrbitalPosition(192);
    s->put_Azimuth(1650);
    s->put_Elevation(305);
    VARIANT_BOOL west = VARIANT_FALSE;
    s->get_WestPosition(&west);
    EXPECT_EQ(west, VARIANT_TRUE);
    // The getters are called through member pointers. The list deduces a single pair type, so only
    // getters with this same signature can join it.
    for (auto [getter, expected] : {std::pair{&IDVBSLocator::get_OrbitalPosition, 192L}, std::pair{&IDVBSLocator::get_Azimuth, 1650L},
                                    std::pair{&IDVBSLocator::get_Elevation, 305L}}) {
        long value = 0;
        ((*s).*getter)(&value);
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(Create<IDVBCLocator>(CLSID_DVBCLocator).As<IDVBTLocator>()) << "a cable locator is not terrestrial";
    EXPECT_EQ(t->get_CarrierFrequency(nullptr), E_POINTER);
}

TEST(TuneRequests, IdsLocatorAndComponents)
{
    auto space = TerrestrialSpace();
    ComPtr<ITuneRequest> request;
    ASSERT_EQ(space->CreateTuneRequest(&request), S_OK);
    ComPtr<IDVBTuneRequest> dvb = request.As<IDVBTuneRequest>();
    ASSERT_TRUE(dvb);
    long id = 0;
    dvb->get_ONID(&id);
    EXPECT_EQ(id, -1);
    // Zero is a real identifier here, distinct from the -1 that stands for one not yet set.
    dvb->put_ONID(0);
    dvb->put_TSID(2);
    dvb->put_SID(0x201);
    dvb->get_SID(&id);
    EXPECT_EQ(id, 0x201);
    ComPtr<ITuningSpace> back;
    ASSERT_EQ(request->get_TuningSpace(&back), S_OK);
    // The request refers to the very space that created it, not to a copy. The cast brings both
    // sides to the same interface type before the addresses are compared.
    EXPECT_EQ(back.Get(), static_cast<ITuningSpace*>(space.Get()));
    ComPtr<ILocator> none;
    // The space has a default locator, yet the new request reports none of its own. S_FALSE is a
    // success code, so a test with SUCCEEDED would miss the difference.
    EXPECT_EQ(request->get_Locator(&none), S_FALSE);
    auto locator = Create<IDVBTLocator>(CLSID_DVBTLocator);
    ASSERT_EQ(request->put_Locator(locator), S_OK);
    ComPtr<ILocator> got;
    ASSERT_EQ(request->get_Locator(&got), S_OK);
    EXPECT_EQ(got.Get(), static_cast<ILocator*>(locator.Get()));

    ComPtr<IComponents> components;
    ASSERT_EQ(request->get_Components(&components), S_OK);
    for (const char* text : {"video", "audio", "teletext"}) {
        auto c = Create<IComponent>(CLSID_Component);
        c->put_Description(ComBstr(text).Get());
        ASSERT_EQ(components->Add(c, nullptr), S_OK);
    }
    ComPtr<IEnumComponents> before;
    ASSERT_EQ(components->EnumComponents(&before), S_OK);
    // Removing every component as the program does: the first, until none is left.
    long count = 0;
    components->get_Count(&count);
    EXPECT_EQ(count, 3);
    // Taking out position 1 removes audio from video, audio, teletext. Teletext moves down, so the
    // same index then finds it.
    ASSERT_EQ(components->Remove(Index(1)), S_OK);
    ComPtr<IComponent> item;
    ASSERT_EQ(components->get_Item(Index(1), &item), S_OK);
    ComBstr text;
    item->get_Description(&text);
    EXPECT_EQ(text.Utf8(), "teletext");
    // The index stays 0 because the rest move down after each removal. Two components are left
    // here, so the loop removes twice and stops at a count of 0.
    while (components->get_Count(&count) == S_OK && count > 0)
        ASSERT_EQ(components->Remove(Index(0)), S_OK);
    EXPECT_EQ(components->Remove(Index(0)), E_INVALIDARG);
    // An enumerator made earlier still walks the list it was made from.
    ComPtr<IComponent> walked[4];
    ULONG fetched = 0;
    // Four are asked for and three exist, so the result is S_FALSE with a fetched count of 3, the
    // removed audio among them. Next fills the array from the address of its first element, which
    // needs ComPtr to be exactly one pointer wide.
    EXPECT_EQ(before->Next(4, &walked[0], &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (auto& w : walked)
        w = nullptr;

    // A clone carries its own locator and ids.
    ComPtr<ITuneRequest> clone;
    ASSERT_EQ(request->Clone(&clone), S_OK);
    // The request holds this same locator object, so the change reaches the request but must not
    // reach the clone. The clone was made before any frequency was set and still reads -1, not
    // 618000.
    locator->put_CarrierFrequency(618000);
    ComPtr<ILocator> cloneLocator;
    clone->get_Locator(&cloneLocator);
    long frequency = 0;
    cloneLocator->get_CarrierFrequency(&frequency);
    EXPECT_EQ(frequency, -1);
}

// The log is shared by all objects and is cleared first, so that earlier setter calls do not
// count. The exact comparison also shows that creating an object adds no entry. Enumerations are
// logged as numbers, and the input range as the value of its character, so 0x101 appears as 257.
TEST(SetterLog, RecordsLocatorAndSpaceSettingsInOrder)
{
    bda::ClearSetterLog();
    auto locator = Create<IDVBTLocator>(CLSID_DVBTLocator);
    locator->put_Bandwidth(8);
    locator->put_CarrierFrequency(474000);
    locator->put_Mode(BDA_XMIT_MODE_8K);
    auto space = Create<IDVBSTuningSpace>(CLSID_DVBSTuningSpace);
    space->put_LowOscillator(9750000);
    const OLECHAR range[] = {0x101, 0};
    space->put_InputRange(ComBstr(platform::text::Utf16ToUtf8(range)).Get());
    const std::vector<std::string> expected = {
        "DVBTLocator::put_Bandwidth(8)",
        "DVBTLocator::put_CarrierFrequency(474000)",
        "DVBTLocator::put_Mode(2)",
        "DVBSTuningSpace::put_LowOscillator(9750000)",
        "DVBSTuningSpace::put_InputRange(257)",
    };
    EXPECT_EQ(bda::SetterLog(), expected);
    bda::ClearSetterLog();
    EXPECT_TRUE(bda::SetterLog().empty());
}

}  // namespace
