// The DVB teletext filter between a test source and a test sink: registration, media types,
// pictures per sample, failed draws, the page interface and pictures taken while another
// thread selects pages.
#include "filters/teletext/DVBTeletextFilter.h"
#include "filters/teletext/NXDVBTtx.h"
#include "platform/com/Installer.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Formats.h"
#include "platform/ui/UiTesting.h"
#include "tests/filters/teletext/TeletextFixture.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace ttxtest;
using namespace pravix::testing::dsf;
namespace uit = platform::ui::testing;

namespace {

// Asks the enumerator for one pin at a time and answers the first with the wanted direction, or
// null when there is none. Callers use the result at once, so the filter must have a pin of that
// direction.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction)
            return pin;
    }
    return nullptr;
}

// Source -> teletext filter -> sink, paused.
struct Chain {
    ComPtr<IBaseFilter> sourceFilter;
    TestSource* source = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<IBaseFilter> sinkFilter;
    TestSink* sink = nullptr;
    ComPtr<NXDVBTtx> pages;

    // gtest's ASSERT macros return from the function and cannot stand in a constructor, so a
    // failed step here is only recorded by EXPECT and the next steps still run.
    explicit Chain(const CMediaType& input = CMediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None))
    {
        sourceFilter = TestSource::Create(input, 64 * 1024, &source);
        EXPECT_EQ(CDVBTeletextFilter::CreateInstance(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        sinkFilter = TestSink::Create(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB555), &sink);
        // The input is connected before the output because the filter offers its picture type only
        // once its input is connected; before that GetMediaType answers E_UNEXPECTED.
        EXPECT_EQ(source->Output()->Connect(PinOf(filter, PINDIR_INPUT), nullptr), S_OK);
        EXPECT_EQ(PinOf(filter, PINDIR_OUTPUT)->Connect(sink->Input(), nullptr), S_OK);
        for (IBaseFilter* f : {sourceFilter.Get(), filter.Get(), sinkFilter.Get()})
            EXPECT_EQ(f->Pause(), S_OK);
        filter->QueryInterface(IID_PPV_ARGS(&pages));
    }
    ~Chain()
    {
        for (IBaseFilter* f : {sinkFilter.Get(), filter.Get(), sourceFilter.Get()})
            f->Stop();
    }
    HRESULT Push(const Bytes& payload) { return source->Push(payload); }
    std::vector<ReceivedSample> Samples() { return sink->Samples(); }
};

bool AllPixels(const Bytes& frame, COLORREF colour)
{
    // Packs the colour as RGB555: five bits each, red from bit 10, green from bit 5, blue from bit
    // 0, top bit clear. RGB(255, 128, 0) becomes 31 << 10 | 16 << 5 | 0 = 0x7E00.
    const std::uint16_t v = static_cast<std::uint16_t>((GetRValue(colour) >> 3) << 10 | (GetGValue(colour) >> 3) << 5 |
                                                       (GetBValue(colour) >> 3));
    // Checked before the loop, which would accept an empty frame without comparing anything and
    // would read past the end of one with an odd length.
    if (frame.size() != nxttx::kImageBytes)
        return false;
    for (std::size_t i = 0; i < frame.size(); i += 2)
        if ((frame[i] | frame[i + 1] << 8) != v)
            return false;
    return true;
}

class TeletextFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // Must come before the test body makes a filter: without a renderer CheckInputType fails
        // with E_FAIL.
        renderer = UseRecordingRenderer();
        uit::ResetScripts();
    }
    // A member, so that it lives until the filters local to the test body have been destroyed.
    RendererInUse renderer;
};

}  // namespace

TEST(TeletextFilterRegistration, RegistersTheFilterWithItsPinsAndThePage)
{
    CoInitialize(nullptr);
    const auto installed = platform::install::RunInstallerStep(true);
    ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
    const auto registered = dshow::FindRegisteredFilter(CLSID_DVBTeletext);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->name, "Norvalix DVB Teletext Decoder");
    EXPECT_EQ(registered->merit, 0x200000u);
    ASSERT_EQ(registered->pins.size(), 2u);
    EXPECT_EQ(registered->pins[0].name, "Input");
    EXPECT_FALSE(registered->pins[0].output);
    EXPECT_EQ(registered->pins[1].name, "Output");
    EXPECT_TRUE(registered->pins[1].output);
    for (const auto& pin : registered->pins) {
        EXPECT_FALSE(pin.rendered || pin.zero || pin.many);
        ASSERT_EQ(pin.types.size(), 1u);
        EXPECT_EQ(pin.types[0].major, MEDIATYPE_Video);
        EXPECT_EQ(pin.types[0].minor, GUID_NULL);
    }

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(filter.CoCreateInstance(CLSID_DVBTeletext), S_OK);
    ComPtr<ISpecifyPropertyPages> specify = filter.As<ISpecifyPropertyPages>();
    ASSERT_TRUE(specify);
    EXPECT_EQ(specify->GetPages(nullptr), E_POINTER);
    CAUUID pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_TeletextPropertyPage);
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(page.CoCreateInstance(pages.pElems[0]), S_OK);
    // GetPages hands the array over to its caller, who frees it with CoTaskMemFree; this comes
    // after the last use of pElems.
    CoTaskMemFree(pages.pElems);
    EXPECT_TRUE(filter.As<NXDVBTtx>());
}

TEST_F(TeletextFilter, InputTypesTable)
{
    struct Case {
        const char* name;
        CMediaType type;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"teletext subtype", CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_TELETEXT, FORMAT_None), S_OK},
        {"sections (the graph's teletext pin)", CMediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None), S_OK},
        {"sections of any subtype", CMediaType(MEDIATYPE_MPEG2_SECTIONS, GUID_NULL, FORMAT_None), S_OK},
        {"video", CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB555, FORMAT_None), VFW_E_INVALIDMEDIATYPE},
        {"nothing", CMediaType(), VFW_E_INVALIDMEDIATYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDVBTeletextFilter filter;
        EXPECT_EQ(filter.CheckInputType(&c.type), c.expected);
    }
    CDVBTeletextFilter filter;
    EXPECT_EQ(filter.CheckInputType(nullptr), E_POINTER);
    const CMediaType rgb(MEDIATYPE_Video, MEDIASUBTYPE_RGB555, FORMAT_VideoInfo);
    const CMediaType rgb32(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
    // The output side is held to RGB555: with the same accepted input, RGB32 gives E_FAIL. No pin
    // is connected here, so the check works from the two types passed in.
    EXPECT_EQ(filter.CheckTransform(&cases[0].type, &rgb), S_OK);
    EXPECT_EQ(filter.CheckTransform(&cases[0].type, &rgb32), E_FAIL);
    EXPECT_EQ(filter.CheckTransform(nullptr, &rgb), E_POINTER);
}

TEST(TeletextFilterRenderer, WithoutARendererTheConnectionFailsWithTheNotice)
{
    CoInitialize(nullptr);  // no renderer class in this process
    uit::ResetScripts();
    CDVBTeletextFilter filter;
    const CMediaType sections(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None);
    // The input types table accepts this very type, so the E_FAIL comes from the absent renderer.
    // The test is a plain TEST because the TeletextFilter fixture would install one.
    EXPECT_EQ(filter.CheckInputType(&sections), E_FAIL);
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Init Error,Please Use maual load in graph");
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(TeletextFilter, OffersOneTopDownRgb555Picture)
{
    CDVBTeletextFilter unconnected;
    CMediaType type;
    EXPECT_EQ(unconnected.GetMediaType(0, &type), E_UNEXPECTED);

    Chain chain;
    auto* filter = static_cast<CDVBTeletextFilter*>(chain.filter.Get());
    EXPECT_EQ(filter->GetMediaType(-1, &type), E_INVALIDARG);
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller that tests only SUCCEEDED would take
    // index 1 for a type; a negative index is an error instead.
    EXPECT_EQ(filter->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(filter->GetMediaType(0, nullptr), E_POINTER);
    ASSERT_EQ(filter->GetMediaType(0, &type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB555);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
    // 400 * 300 pixels of two bytes each are 240000 bytes.
    EXPECT_EQ(type.lSampleSize, 240000u);
    EXPECT_FALSE(type.bTemporalCompression);
    ASSERT_GE(type.cbFormat, sizeof(VIDEOINFO));
    const auto* info = reinterpret_cast<const VIDEOINFO*>(type.pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, 400);
    EXPECT_EQ(info->bmiHeader.biHeight, -300);
    EXPECT_EQ(info->bmiHeader.biBitCount, 16);
    EXPECT_EQ(info->bmiHeader.biSizeImage, 240000u);
    EXPECT_EQ(info->rcSource.right, 0);
}

TEST_F(TeletextFilter, EverySampleGivesAPictureOfTheSelectedPage)
{
    Chain chain;
    ASSERT_EQ(chain.Push(Payload({Header(1, 0x00), Row(1, 1, "HELLO")})), S_OK);
    // Another data identifier: no rows, but the picture comes again.
    ASSERT_EQ(chain.Push(Payload({Row(1, 2, "IGNORED")}, 0x80)), S_OK);
    const auto samples = chain.Samples();
    ASSERT_EQ(samples.size(), 2u);
    // No page was selected, so this is page 0x100, which the filter shows from the start.
    EXPECT_TRUE(AllPixels(samples[0].bytes, PageColour(0x100)));
    EXPECT_EQ(samples[1].bytes, samples[0].bytes);
    EXPECT_EQ(Log().rows.size(), 2u);
}

TEST_F(TeletextFilter, AFailedDrawDeliversNoPicture)
{
    Chain chain;
    Log().drawResult = E_FAIL;
    // Push succeeds although the draw fails: the sample is consumed and only the picture is held
    // back, so a failed draw does not stop the stream.
    ASSERT_EQ(chain.Push(Payload({Header(1, 0x00), Row(1, 1, "HELLO")})), S_OK);
    EXPECT_TRUE(chain.Samples().empty());
    EXPECT_FALSE(Log().draws.empty());
    Log().drawResult = S_OK;
    // This payload brings neither a new header nor a page selection, so the failed draw alone must
    // not keep later pictures of page 0x100 from coming.
    ASSERT_EQ(chain.Push(Payload({Row(1, 2, "AGAIN")})), S_OK);
    const auto samples = chain.Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(AllPixels(samples[0].bytes, PageColour(0x100)));
}

TEST_F(TeletextFilter, APageSelectedBeforeItArrivesIsDrawnAgainWhenItDoes)
{
    Chain chain;
    ASSERT_EQ(chain.pages->SetPage(0x150), S_OK);
    int page = 0;
    ASSERT_EQ(chain.pages->GetPage(&page), S_OK);
    EXPECT_EQ(page, 0x150);
    EXPECT_EQ(chain.pages->GetPage(nullptr), E_POINTER);
    // SetPage draws at once, though no packet of 0x150 has come. The count after it is the base
    // against which the two payloads below are compared.
    const auto drawsAfterSelect = Log().draws.size();
    ASSERT_EQ(Log().draws.back(), 0x150);
    ASSERT_EQ(chain.Push(Payload({Header(2, 0x00)})), S_OK);  // another magazine's page: no new draw
    EXPECT_EQ(Log().draws.size(), drawsAfterSelect);
    ASSERT_EQ(chain.Push(Payload({Header(1, 0x50), Row(1, 1, "ARRIVED")})), S_OK);
    EXPECT_EQ(Log().draws.size(), drawsAfterSelect + 1);
    EXPECT_EQ(Log().draws.back(), 0x150);
    const auto samples = chain.Samples();
    // Two payloads give two samples: the first one brought no draw but still delivered a picture.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(AllPixels(samples.back().bytes, PageColour(0x150)));
}

TEST_F(TeletextFilter, ResetEmptiesTheRendererAndSelectsPage100)
{
    Chain chain;
    chain.pages->SetPage(0x123);
    ASSERT_EQ(chain.pages->Reset(), S_OK);
    EXPECT_EQ(Log().resets, 1);
    int page = 0;
    chain.pages->GetPage(&page);
    EXPECT_EQ(page, 0x100);
    EXPECT_EQ(Log().draws.back(), 0x100);
}

namespace {

// Takes pictures while another thread selects `first` and `second` in turn, for as long as it
// draws `count` pages and `count` pictures at least; answers how many were neither page whole.
int MixedPictures(nxttx::CTeletextDecoder& decoder, int first, int second, int count)
{
    // a and b are the whole pictures of the two pages, taken before the second thread starts;
    // every later frame must equal one of them.
    Bytes a(nxttx::kImageBytes), b(nxttx::kImageBytes), frame(nxttx::kImageBytes);
    decoder.SetPage(first);
    EXPECT_TRUE(decoder.GetFrame(a.data(), static_cast<long>(a.size())));
    decoder.SetPage(second);
    EXPECT_TRUE(decoder.GetFrame(b.data(), static_cast<long>(b.size())));
    // If the two were equal, a mix of them could not be told from a whole page.
    EXPECT_NE(a, b);
    std::atomic<bool> stop{false};
    std::atomic<int> selections{0};
    std::atomic<int> frames{0};
    std::thread selector([&] {
        for (int i = 0; !stop; ++i) {
            // `second` is selected when the thread starts and i = 0 gives `first`, so even the
            // first selection changes the page.
            decoder.SetPage(i % 2 ? second : first);
            ++selections;
            // No further selection before a picture was taken: a thread that takes the lock
            // again at once can keep the other waiting for minutes on a loaded machine.
            const int taken = frames;
            // Testing stop here too lets the thread end after the last picture; with frames alone
            // it would wait for one that does not come and join would hang.
            while (!stop && frames == taken)
                std::this_thread::yield();
        }
    });
    int mixed = 0;
    while (selections < count || frames < count) {
        if (!decoder.GetFrame(frame.data(), static_cast<long>(frame.size())))
            ADD_FAILURE() << "no picture";
        mixed += frame != a && frame != b;
        // Counted after a failed GetFrame as well, or the selector would go on waiting for a
        // picture.
        ++frames;
    }
    // Must precede join: the selector's loop ends on nothing else.
    stop = true;
    selector.join();
    return mixed;
}

}  // namespace

// Pictures are copied whole while another thread selects and draws pages: the real renderer
// and one that paints a scan line at a time.
TEST(TeletextFilterThreads, PicturesPaintedLineByLineAreNeverHalfDrawn)
{
    CoInitialize(nullptr);
    const RendererInUse renderer = UseRecordingRenderer();
    // Painting by lines makes a half-drawn picture likely to be caught: it holds lines of both
    // colours and so equals neither reference picture.
    Log().drawByLines = true;
    nxttx::CTeletextDecoder decoder;
    ASSERT_EQ(decoder.InitRenderer(), S_OK);
    EXPECT_EQ(MixedPictures(decoder, 0x100, 0x1F0, 1000), 0);  // two colours apart in RGB555
}

TEST(TeletextFilterThreads, PicturesAreNeverHalfDrawn)
{
    CoInitialize(nullptr);
    const RendererInUse renderer = UseRealRenderer();
    nxttx::CTeletextDecoder decoder;
    ASSERT_EQ(decoder.InitRenderer(), S_OK);
    std::vector<Line> pageA = {Header(1, 0x00, "PAGE A")};
    std::vector<Line> pageB = {Header(1, 0x01, "PAGE B")};
    for (int r = 1; r <= 24; ++r) {
        pageA.push_back(Row(1, r, std::string(40, 'A')));
        // The control character 0x1D takes the first of the 40 columns, hence 39 letters. It
        // starts a new background in teletext, so the pages differ in more than their letters.
        pageB.push_back(Row(1, r, std::string("\x1D") + std::string(39, 'B')));
    }
    for (const auto* page : {&pageA, &pageB}) {
        const Bytes payload = Payload(*page);
        decoder.ParsePESData(payload.data(), static_cast<long>(payload.size()));
    }
    EXPECT_EQ(MixedPictures(decoder, 0x100, 0x101, 100), 0);
}
