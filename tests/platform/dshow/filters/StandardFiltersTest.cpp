// The standard filters are built-in classes with registrations that intelligent connect
// reads.
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/filters/StandardFilters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks the built-in filters through the two ways a graph reaches them: creation by class id, and
// the registration records that carry merit, pins and media types. The first test walks a table of
// class ids and compares the created object and its record with the expected values. The second
// asks which filters are offered for a given media type. Both call RegisterStandardFilters first,
// so either can run on its own.
TEST(StandardFilters, EachIsCreatedByClassIdAndRegisteredWithItsMerit)
{
    dshow::RegisterStandardFilters();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Case {
        const CLSID* clsid;
        DWORD merit;
        std::size_t pins;
    };
    for (const Case& c : {Case{&CLSID_MPEG2Demultiplexer, MERIT_DO_NOT_USE, 2}, Case{&CLSID_InfTee, MERIT_DO_NOT_USE, 2},
                          Case{&CLSID_SmartTee, MERIT_DO_NOT_USE, 3}, Case{&CLSID_AviDest, MERIT_DO_NOT_USE, 2},
                          Case{&CLSID_FileWriter, MERIT_DO_NOT_USE, 1}, Case{&CLSID_Colour, MERIT_UNLIKELY, 2},
                          Case{&CLSID_VideoMixingRenderer, MERIT_PREFERRED, 1},
                          Case{&CLSID_VideoMixingRenderer9, MERIT_DO_NOT_USE, 1}, Case{&CLSID_DSoundRender, MERIT_PREFERRED, 1}}) {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(filter.CoCreateInstance(*c.clsid), S_OK) << GuidToString(*c.clsid);
        CLSID reported{};
        // A failed creation is reported without ending the loop, so the pointer may be null here
        // and the remaining classes still get checked.
        if (filter) {
            filter->GetClassID(&reported);
            EXPECT_EQ(reported, *c.clsid);
        }
        const auto registered = dshow::FindRegisteredFilter(*c.clsid);
        // This one has to stop the test, because the next lines dereference the optional record.
        ASSERT_TRUE(registered) << GuidToString(*c.clsid);
        EXPECT_EQ(registered->merit, c.merit);
        EXPECT_EQ(registered->pins.size(), c.pins);
    }
    CoUninitialize();
}

TEST(StandardFilters, IntelligentConnectFindsTheRenderersAndTheConverter)
{
    dshow::RegisterStandardFilters();
    auto contains = [](const std::vector<dshow::RegisteredFilter>& list, const CLSID& clsid) {
        return std::any_of(list.begin(), list.end(), [&](const auto& f) { return f.clsid == clsid; });
    };
    // Builds a one-element list of types on the stack; the span only has to live for the duration
    // of the call.
    auto candidates = [](const GUID& major, const GUID& sub) {
        AM_MEDIA_TYPE type{};
        type.majortype = major;
        type.subtype = sub;
        return dshow::FiltersForConnect(std::span<const AM_MEDIA_TYPE>(&type, 1));
    };
    EXPECT_TRUE(contains(candidates(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), CLSID_DSoundRender));
    // The converter has a low merit but is still offered, unlike the demultiplexer below, whose
    // merit is MERIT_DO_NOT_USE.
    EXPECT_TRUE(contains(candidates(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), CLSID_Colour));
    EXPECT_FALSE(contains(candidates(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), CLSID_MPEG2Demultiplexer))
        << "placed by class id only";
}

}  // namespace
