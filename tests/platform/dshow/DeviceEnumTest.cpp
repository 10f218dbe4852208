// The system device enumerator with a provider of fake devices: names, display names,
// property bags, empty categories, software categories and "in use".
#include "GraphFakes.h"

#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistration.h"

#include <gtest/gtest.h>

namespace dshow::testing {
namespace {

// The escapes leave single backslashes in the string. The first test shows how it ends up in a
// display name: lower case, with each '\' turned into '#', so "REV_D1\4&1F" reads "rev_d1#4&1f".
constexpr const char* kInstance = "PCI\\VEN_1131&DEV_7133&SUBSYS_00041131&REV_D1\\4&1F7DBC9&0&0008";

// Called by the enumerator with the category being listed. An answer is given for the tuner
// category alone; the empty vector for other categories is what makes the crossbar category empty
// in the tests.
std::vector<DeviceEntry> FakeDevices(REFGUID category)
{
    std::vector<DeviceEntry> devices;
    if (category == KSCATEGORY_BDA_NETWORK_TUNER) {
        for (int i = 0; i < 2; ++i) {
            DeviceEntry d;
            d.friendlyName = i == 0 ? "Norvalix BDA DVB-T Tuner" : "Norvalix BDA DVB-T Tuner #2";
            d.displayName = PnpDisplayName(kInstance, category, i == 0 ? "tuner" : "tuner2");
            // Both devices share one instance id, so the suffix is all that tells their keys
            // apart. The "in use" test needs them distinct: graph B must be able to hold the
            // second tuner while graph A holds the first.
            d.deviceKey = std::string(kInstance) + (i == 0 ? "|tuner" : "|tuner2");
            d.properties.emplace_back("CLSID", GuidToString(kClsidFakeSource));
            d.properties.emplace_back("WaveInID", LONG(3));
            // Each call builds a new filter, so binding one moniker twice gives two objects for
            // the same device. The AddRef is the reference handed to the caller.
            d.createFilter = [](IBaseFilter** filter) {
                SourceOptions so;
                so.live = true;
                *filter = new FakeSource(so);
                (*filter)->AddRef();
                return S_OK;
            };
            devices.push_back(std::move(d));
        }
    }
    return devices;
}

// Registers the provider around each test. com_ is a member, so COM is up before SetUp runs and
// stays up until after TearDown.
class DeviceEnumTest : public ::testing::Test {
protected:
    void SetUp() override { cookie_ = RegisterDeviceProvider(&FakeDevices); }
    void TearDown() override { UnregisterDeviceProvider(cookie_); }

    // Collects the monikers of a category in enumeration order. The vector is empty when there is
    // no enumerator; a caller that must tell S_FALSE from a failure passes result.
    std::vector<ComPtr<IMoniker>> Enumerate(REFGUID category, HRESULT* result = nullptr)
    {
        ComPtr<ICreateDevEnum> devEnum;
        EXPECT_EQ(devEnum.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
        ComPtr<IEnumMoniker> monikers;
        const HRESULT hr = devEnum->CreateClassEnumerator(category, &monikers, 0);
        if (result)
            *result = hr;
        std::vector<ComPtr<IMoniker>> out;
        // A comparison with S_OK rather than FAILED, because S_FALSE is a success code that comes
        // with a null enumerator, and the loop below would dereference it.
        if (hr != S_OK)
            return out;
        ComPtr<IMoniker> m;
        while (monikers->Next(1, &m, nullptr) == S_OK)
            out.push_back(m);
        return out;
    }
    static std::string Property(IMoniker* moniker, const char* name)
    {
        ComPtr<IPropertyBag> bag;
        EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)), S_OK);
        VARIANT v;
        const std::u16string wide = Utf16(name);
        if (FAILED(bag->Read(wide.c_str(), &v, nullptr)))
            return "<none>";
        std::string text = v.vt == VT_BSTR ? BstrToUtf8(v.bstrVal) : v.vt == VT_I4 ? std::to_string(v.lVal) : "<other>";
        // Frees the BSTR, so the text has to be copied out first.
        VariantClear(&v);
        return text;
    }
    static std::string DisplayName(IMoniker* moniker)
    {
        LPOLESTR name = nullptr;
        EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
        std::string text = BstrToUtf8(name);
        // The moniker allocates the name with the COM task allocator and the caller frees it,
        // after the copy.
        CoTaskMemFree(name);
        return text;
    }
    // A failed bind is reported but does not stop the test, so the result can be null.
    static ComPtr<IBaseFilter> Bind(IMoniker* moniker)
    {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)), S_OK);
        return filter;
    }
    static ComPtr<IFilterGraph> GraphOf(IBaseFilter* filter)
    {
        FILTER_INFO info;
        filter->QueryFilterInfo(&info);
        ComPtr<IFilterGraph> graph;
        // QueryFilterInfo has already added a reference to the graph. Attach takes it over without
        // adding another, which would keep the graph alive for good. The result is null when the
        // filter reports no graph.
        graph.Attach(info.pGraph);
        return graph;
    }

    ComScope com_;
    // Must name a live registration when TearDown runs, so a test that unregisters the provider
    // has to store a new cookie here.
    int cookie_ = 0;
};

TEST_F(DeviceEnumTest, DevicesComeWithNamesAndProperties)
{
    const auto monikers = Enumerate(KSCATEGORY_BDA_NETWORK_TUNER);
    // An assertion that ends the test, since the monikers are indexed below.
    ASSERT_EQ(monikers.size(), 2u);
    EXPECT_EQ(Property(monikers[0], "FriendlyName"), "Norvalix BDA DVB-T Tuner");
    EXPECT_EQ(Property(monikers[1], "FriendlyName"), "Norvalix BDA DVB-T Tuner #2");
    EXPECT_EQ(Property(monikers[0], "CLSID"), GuidToString(kClsidFakeSource));
    EXPECT_EQ(Property(monikers[0], "WaveInID"), "3");
    // The provider sets no such property, so this checks that a read of a missing name fails.
    EXPECT_EQ(Property(monikers[0], "Description"), "<none>");
    const std::string display = DisplayName(monikers[0]);
    EXPECT_EQ(display,
              "@device:pnp:\\\\?\\pci#ven_1131&dev_7133&subsys_00041131&rev_d1#4&1f7dbc9&0&0008"
              "#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\tuner");
    // The device path is the display name after its prefix; the device manager finds the
    // instance id in it, upper-cased with '#' for '\'.
    EXPECT_EQ("@device:pnp:" + Property(monikers[0], "DevicePath"), display);
    std::string upper = display;
    // toupper is undefined for negative values, hence the detour through unsigned char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(upper.find("PCI#VEN_1131&DEV_7133&SUBSYS_00041131&REV_D1#4&1F7DBC9&0&0008"), std::string::npos);
    // The order is stable from one enumeration to the next.
    EXPECT_EQ(DisplayName(Enumerate(KSCATEGORY_BDA_NETWORK_TUNER)[1]), DisplayName(monikers[1]));
}

TEST_F(DeviceEnumTest, EmptyCategoryGivesSFalseAndNoEnumerator)
{
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(devEnum.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(devEnum->CreateClassEnumerator(KSCATEGORY_CROSSBAR, &monikers, 0), S_FALSE);
    EXPECT_FALSE(monikers);
    // The same devEnum object must notice that the provider is gone, so the device list may not be
    // fixed when the enumerator object is created.
    UnregisterDeviceProvider(cookie_);
    EXPECT_EQ(devEnum->CreateClassEnumerator(KSCATEGORY_BDA_NETWORK_TUNER, &monikers, 0), S_FALSE);
    cookie_ = RegisterDeviceProvider(&FakeDevices);
}

TEST_F(DeviceEnumTest, SoftwareCategoriesListTheirRegisteredFilters)
{
    // GUID_NULL as subtype accepts any audio. No category is given here, which places the filter
    // in the legacy category checked at the end.
    RegisterFakeRenderer({{{MEDIATYPE_Audio, GUID_NULL}}}, kClsidFakeRenderer, MERIT_PREFERRED);
    const REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    const REGFILTERPINS pins[] = {{"In", FALSE, FALSE, FALSE, FALSE, 1, types}};
    // The last field puts the filter in the compressor category. Its merit keeps it out of
    // intelligent connect, yet it must still be listed there.
    const FilterSetup compressor{&kClsidFakeTransform, "MPEG Layer-3", MERIT_DO_NOT_USE, 1, pins,
                                 &CLSID_AudioCompressorCategory};
    ASSERT_EQ(RegisterFilter(compressor), S_OK);
    // RegisterFilter records the filter's description; binding the moniker also needs a class that
    // can create it. The reference held around the query makes the final release destroy the
    // object if the interface is refused.
    RegisterBuiltinClass(kClsidFakeTransform, [](REFIID iid, void** object) -> HRESULT {
        auto* t = new FakeTransform({MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIASUBTYPE_MP3});
        t->NonDelegatingAddRef();
        HRESULT hr = t->NonDelegatingQueryInterface(iid, object);
        t->NonDelegatingRelease();
        return hr;
    }, "MPEG Layer-3");

    const auto compressors = Enumerate(CLSID_AudioCompressorCategory);
    ASSERT_EQ(compressors.size(), 1u);
    EXPECT_EQ(Property(compressors[0], "FriendlyName"), "MPEG Layer-3");
    EXPECT_EQ(DisplayName(compressors[0]),
              "@device:sw:" + GuidToString(CLSID_AudioCompressorCategory) + "\\" + GuidToString(kClsidFakeTransform));
    auto filter = Bind(compressors[0]);
    ASSERT_TRUE(filter);
    CLSID clsid;
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, kClsidFakeTransform);
    // Filters for intelligent connect are listed in their category as well.
    const auto legacy = Enumerate(CLSID_LegacyAmFilterCategory);
    ASSERT_FALSE(legacy.empty());
    // This is the name from the registration, "Fake Renderer", not the "Fake renderer" that the
    // object gives its base class.
    EXPECT_EQ(Property(legacy[0], "FriendlyName"), "Fake Renderer");
}

TEST_F(DeviceEnumTest, ADeviceHeldByOneGraphIsInUseForAnother)
{
    const auto monikers = Enumerate(KSCATEGORY_BDA_NETWORK_TUNER);
    auto graphA = NewGraph();
    auto graphB = NewGraph();
    auto first = Bind(monikers[0]);
    auto second = Bind(monikers[0]);  // the same device bound again: a new filter
    auto other = Bind(monikers[1]);   // another device
    // Two distinct objects, so what follows shows that the hold belongs to the device and not to a
    // filter instance.
    ASSERT_NE(first.Get(), second.Get());

    ASSERT_EQ(graphA->AddFilter(first, u"Tuner"), S_OK);
    // Adding a filter for a held device succeeds. The conflict shows in the graph the filter
    // reports and in its connections.
    ASSERT_EQ(graphB->AddFilter(second, u"Tuner"), S_OK);
    ASSERT_EQ(graphB->AddFilter(other, u"Tuner 2"), S_OK);
    EXPECT_TRUE(SameObjectAs(GraphOf(first), graphA));
    EXPECT_TRUE(SameObjectAs(GraphOf(second), graphA));  // held by graph A
    EXPECT_TRUE(SameObjectAs(GraphOf(other), graphB));

    // Its pins do not connect in graph B.
    auto renderer = FakeRenderer::Make();
    graphB->AddFilter(renderer, u"Renderer");
    EXPECT_EQ(graphB->ConnectDirect(PinOf(second, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT), nullptr),
              VFW_E_DEVICE_IN_USE);
    EXPECT_EQ(graphB->Connect(PinOf(second, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)), VFW_E_DEVICE_IN_USE);

    // The loader's check: add, remove, and look who holds it.
    ASSERT_EQ(graphB->RemoveFilter(second), S_OK);
    EXPECT_TRUE(SameObjectAs(GraphOf(second), graphA));
    ASSERT_EQ(graphB->RemoveFilter(other), S_OK);
    // The contrast to the line above: with no holder left, a filter outside any graph reports
    // none.
    EXPECT_FALSE(GraphOf(other));

    // Once graph A lets go, the device is free.
    ASSERT_EQ(graphA->RemoveFilter(first), S_OK);
    EXPECT_FALSE(GraphOf(second));
    // The very object that was refused before now connects, so the refusal leaves no lasting mark
    // on the filter.
    ASSERT_EQ(graphB->AddFilter(second, u"Tuner"), S_OK);
    EXPECT_EQ(graphB->ConnectDirect(PinOf(second, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT), nullptr), S_OK);
}

}  // namespace
}  // namespace dshow::testing
