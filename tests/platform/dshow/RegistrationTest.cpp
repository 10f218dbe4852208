// Filter registration: the FilterData format, registrations read back, the filter mapper,
// and a filter library that registers itself and is then found by intelligent connect.
#include "GraphFakes.h"

#include "platform/dshow/FilterRegistration.h"

#include "platform/core/Registry.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace dshow::testing {
namespace {

// Checks that filter descriptions survive encoding, storage in the registry and reading back, and
// that lookups based on them choose the right filters. The encoded bytes are first decoded
// directly, then written through RegisterFilter and the filter mapper and found again by class id,
// property bag or media type. The last fixture loads a library with this class id and tries one
// connection before, during and after its registration. Registrations are shared state, so a test
// removes what it added.
constexpr CLSID kClsidServerTransform = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4060");

const REGPINTYPES kVideoAny[] = {{&MEDIATYPE_Video, &GUID_NULL}};
// The null subtype in the second entry means any subtype and must come back from decoding as
// GUID_NULL.
const REGPINTYPES kTwoTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, nullptr}};
// The flags after the name are rendered, output, zero instances allowed and many instances
// allowed. Tests use the first two pins or all three, so the order matters.
const REGFILTERPINS kPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kVideoAny},
    {"Output", FALSE, TRUE, FALSE, FALSE, 1, kVideoAny},
    {"Audio", TRUE, FALSE, TRUE, TRUE, 2, kTwoTypes},
};

TEST(FilterDataTest, RoundTripAndDamagedData)
{
    const std::vector<BYTE> data = EncodeFilterData(0x200000, 3, kPins);
    RegisteredFilter f;
    ASSERT_TRUE(DecodeFilterData(data, f));
    EXPECT_EQ(f.merit, 0x200000u);
    ASSERT_EQ(f.pins.size(), 3u);
    EXPECT_EQ(f.pins[0].name, "Input");
    EXPECT_FALSE(f.pins[0].output);
    EXPECT_TRUE(f.pins[1].output);
    EXPECT_TRUE(f.pins[2].rendered);
    EXPECT_TRUE(f.pins[2].zero);
    EXPECT_TRUE(f.pins[2].many);
    ASSERT_EQ(f.pins[2].types.size(), 2u);
    EXPECT_EQ(f.pins[2].types[0].minor, MEDIASUBTYPE_PCM);
    EXPECT_EQ(f.pins[2].types[1].minor, GUID_NULL);

    // Every cut of the data is refused, not read past its end.
    for (std::size_t n = 0; n < data.size(); ++n) {
        RegisteredFilter cut;
        EXPECT_FALSE(DecodeFilterData(std::span<const BYTE>(data.data(), n), cut)) << n;
    }
    std::vector<BYTE> wrong = data;
    // Flipping all bits changes the byte whatever its value was.
    wrong[0] ^= 0xFF;
    EXPECT_FALSE(DecodeFilterData(wrong, f));
    std::vector<BYTE> huge = data;
    // Makes the count 4294967295 in either byte order, while the data holds three pins; the
    // decoder must refuse it instead of trusting the number.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // pin count
    EXPECT_FALSE(DecodeFilterData(huge, f));
}

TEST(RegistrationTest, RegisterReadBackAndUnregister)
{
    // A pin count of 2 leaves the audio pin out, so two pins are expected back.
    const FilterSetup setup{&kClsidFakeTransform, "Norvalix DVB Teletext Decoder", 0x200000, 2, kPins};
    ASSERT_EQ(RegisterFilter(setup), S_OK);
    const std::string key = "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
                            GuidToString(kClsidFakeTransform);
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::ClassesRoot, key, "FriendlyName"),
              "Norvalix DVB Teletext Decoder");
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::ClassesRoot, key, "CLSID"), GuidToString(kClsidFakeTransform));

    auto found = FindRegisteredFilter(kClsidFakeTransform);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Norvalix DVB Teletext Decoder");
    EXPECT_EQ(found->merit, 0x200000u);
    EXPECT_EQ(found->category, CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(found->pins.size(), 2u);
    EXPECT_EQ(found->pins[1].name, "Output");
    // Merit "do not use": placed by class id only, never by intelligent connect.
    const AM_MEDIA_TYPE video = CMediaType(MEDIATYPE_Video, kSubtypeA);
    // The input pin accepts any video, so the type does match; the merit is what keeps the list
    // empty.
    EXPECT_TRUE(FiltersForConnect(std::span<const AM_MEDIA_TYPE>(&video, 1)).empty());

    ASSERT_EQ(UnregisterFilter(kClsidFakeTransform), S_OK);
    EXPECT_FALSE(FindRegisteredFilter(kClsidFakeTransform));
}

TEST(RegistrationTest, MapperRegistersAndMatches)
{
    ComScope com;
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(mapper.CoCreateInstance(CLSID_FilterMapper2), S_OK);
    const REGFILTER2 data{MERIT_NORMAL, 3, kPins};
    ComPtr<IMoniker> moniker;
    // The null category and instance name choose the mapper's defaults, so the filter can later be
    // removed with nulls as well.
    ASSERT_EQ(mapper->RegisterFilter(kClsidFakeTransform, u"Mapped Filter", &moniker, nullptr, nullptr, &data), S_OK);
    ASSERT_TRUE(moniker);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)), S_OK);
    VARIANT v;
    ASSERT_EQ(bag->Read(u"FilterData", &v, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    RegisteredFilter decoded;
    // The span borrows the array's bytes, so decoding has to happen before VariantClear frees
    // them.
    EXPECT_TRUE(DecodeFilterData(std::span<const BYTE>(SafeArrayBytes(v.parray), SafeArrayByteSize(v.parray)), decoded));
    EXPECT_EQ(decoded.pins.size(), 3u);
    VariantClear(&v);

    // The mapper takes types as a flat array of major type and subtype pairs, so a count of 1
    // covers both GUIDs.
    const GUID pcm[] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    const GUID mpeg[] = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
    const GUID stream[] = {MEDIATYPE_Stream, GUID_NULL};
    struct Case {
        const GUID* types;
        BOOL render;
        DWORD minMerit;
        std::size_t expected;
    };
    // PCM matches the rendered audio pin. MPEG-2 matches the video input until a rendering pin is
    // demanded, since that pin is not marked rendered. No pin takes streams, and MERIT_NORMAL lies
    // below the MERIT_PREFERRED minimum of the last case.
    for (const Case c : {Case{pcm, TRUE, 0, 1}, Case{mpeg, FALSE, 0, 1}, Case{mpeg, TRUE, 0, 0}, Case{stream, FALSE, 0, 0},
                         Case{pcm, FALSE, MERIT_PREFERRED, 0}}) {
        ComPtr<IEnumMoniker> e;
        // Asks for an input pin that fits the one type pair, without exact matching, and demands
        // nothing of output pins.
        ASSERT_EQ(mapper->EnumMatchingFilters(&e, 0, FALSE, c.minMerit, TRUE, 1, c.types, c.render, FALSE, 0, nullptr), S_OK);
        std::size_t n = 0;
        ComPtr<IMoniker> m;
        while (e->Next(1, &m, nullptr) == S_OK)
            ++n;
        EXPECT_EQ(n, c.expected) << GuidName(c.types[1]) << " render " << c.render;
    }
    ASSERT_EQ(mapper->UnregisterFilter(nullptr, nullptr, kClsidFakeTransform), S_OK);
    EXPECT_FALSE(FindRegisteredFilter(kClsidFakeTransform));
}

class FilterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto path = pravix::testing::BuildDir() / "lib" / "libdshow_test_filter_server.so";
        // RTLD_NOW resolves the library's symbols here, so a missing one fails the set-up and not
        // a later call. RTLD_LOCAL keeps its symbols from being used to resolve those of other
        // libraries.
        library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        // dlsym returns an untyped address, so the cast must agree with the exported function's
        // real signature.
        registerServer_ = reinterpret_cast<HRESULT (*)()>(::dlsym(library_, "DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<HRESULT (*)()>(::dlsym(library_, "DllUnregisterServer"));
        ASSERT_TRUE(registerServer_ && unregisterServer_);
    }

    // Uses a new graph on each call, so a different result comes from the registrations and not
    // from filters left over. Besides the result it leaves the graph's filter names in names_.
    HRESULT ConnectAToC()
    {
        auto graph = NewGraph();
        auto source = FakeSource::Make();  // gives A
        RendererOptions ro;
        // The source offers A and this renderer takes just C, so they cannot be joined without a
        // filter between them.
        ro.accepts = {{MEDIATYPE_Video, kSubtypeC}};
        auto renderer = FakeRenderer::Make(ro);
        graph->AddFilter(source, u"Source");
        graph->AddFilter(renderer, u"Renderer");
        // Unlike ConnectDirect, Connect may insert registered filters to bridge the two types.
        HRESULT hr = graph->Connect(PinOf(source, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT));
        names_ = FilterNames(graph);
        return hr;
    }

    ComScope com_;
    void* library_ = nullptr;
    HRESULT (*registerServer_)() = nullptr;
    HRESULT (*unregisterServer_)() = nullptr;
    std::vector<std::string> names_;
};

TEST_F(FilterServerTest, SelfRegisteredFilterTakesPartInIntelligentConnect)
{
    // The baseline: without the library's registration nothing can turn A into C.
    EXPECT_EQ(ConnectAToC(), VFW_E_CANNOT_CONNECT);
    ASSERT_EQ(registerServer_(), S_OK);
    const std::string clsid = GuidToString(kClsidServerTransform);
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32",
                                         "ThreadingModel"),
              "Both");

    ASSERT_EQ(ConnectAToC(), S_OK);
    // The transform was added during Connect, after the two filters placed by hand, and so comes
    // last.
    EXPECT_EQ(names_, (std::vector<std::string>{"Source", "Renderer", "Pravix Test Transform"}));

    ASSERT_EQ(unregisterServer_(), S_OK);
    EXPECT_FALSE(FindRegisteredFilter(kClsidServerTransform));
    ComPtr<IBaseFilter> filter;
    // The library is still loaded, yet creating the filter by class id must fail once its
    // registration is gone.
    EXPECT_EQ(filter.CoCreateInstance(kClsidServerTransform), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ConnectAToC(), VFW_E_CANNOT_CONNECT);
}

}  // namespace
}  // namespace dshow::testing
