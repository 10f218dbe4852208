// The TeleCCGraph object through its class id, as the main program uses it, on the simulated
// analog devices: teletext of the USB TV box's PAL channel (pages set and read back, the
// codec's text), captions of the 7130 card's NTSC channel, the codec the TV format chooses,
// the window placement, the answers without a graph, the failed builds, and what a rebuild
// and a clear leave behind.
#include "tests/capture/CaptureTestKit.h"

#include "platform/com/ComServer.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/VbiInterfaces.h"
#include "platform/machine/Machine.h"
#include "platform/outside/teletext/VbiCodecs.h"
#include "platform/ui/VideoOutput.h"

#include <gtest/gtest.h>

using namespace capture_test;

namespace {

constexpr std::uint32_t kBarsHz = 175250000;  // PAL-BG, teletext pages 100 and 101
constexpr std::uint32_t kNewsHz = 55250000;   // NTSC-M, captions (7130 card)
// These names serve twice: SetDecoderFormat compares them with each moniker's FriendlyName, and
// the expected filter lists and connections use them as the capture filter's name in the graph.
constexpr const char* kBoxDevice = "ULi M9205 TV Box";
constexpr const char* kCardDevice = "713x BDA Analog Capture";

// Sets what is on the air: the broadcast standard and the channel. The board's decoder format is
// separate state, set by SetDecoderFormat or the preview, and it is that format which picks the
// codec. A test that waits for text therefore needs the two to agree.
void Tune(machine::AnalogTvStandard standard, std::uint32_t hz)
{
    auto analog = machine::Machine::Instance().Analog();
    analog->SetStandard(standard);
    analog->SetTuning(machine::AnalogMode::Tv, hz);
}

// A failed creation is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The pointer is then null, so callers assert on it before they use it.
ComPtr<ITeleCCGraph> NewTeleCCGraph()
{
    ComPtr<ITeleCCGraph> graph;
    EXPECT_EQ(graph.CoCreateInstance(CLSID_TeleCCGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return graph;
}

// The device name is held in a local so that the BSTR outlives the call.
HRESULT Build(ITeleCCGraph* graph, const char* device, LONG type = 0)
{
    ComBstr name(device);
    return graph->BuildTeleCCGraph(name.Get(), type);
}

// The TeleCC graphs the running object table holds.
int GraphsInRot()
{
    int n = 0;
    // Each matching name adds one, since the comparison yields 0 or 1. The match is on the name
    // alone, so any filter graph listed there counts. The first test expects zero while its
    // preview still runs, so that graph must not appear under such a name.
    for (const auto& name : com::RunningObjectTable::Instance().Names())
        n += name.find("FilterGraph") != std::string::npos;
    return n;
}

// The board's decoder format, set through an instance of the capture device (every instance
// shares the board's decoder).
void SetDecoderFormat(const char* device, LONG format)
{
    // The ASSERT macros return from this helper only, not from the calling test, which carries on
    // with whatever format the decoder had.
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    ComPtr<IMoniker> moniker;
    // Next answers S_OK only when it delivers the one moniker asked for, so the loop ends when the
    // category is exhausted.
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(&bag));
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        // The order of the conditions matters: the string is read only after a bag was obtained
        // and Read succeeded.
        if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && BstrToUtf8(name.bstrVal) == device) {
            VariantClear(&name);
            ComPtr<IBaseFilter> filter;
            // Binding creates an instance of the filter just for this call. It is released on
            // return, and the format outlives it because it belongs to the board.
            ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&filter)), S_OK);
            ASSERT_EQ(filter.As<IAMAnalogVideoDecoder>()->put_TVFormat(format), S_OK);
            return;
        }
        VariantClear(&name);
    }
    // Reached only when no device in the category carries the name, for example when another
    // profile is installed.
    FAIL() << device;
}

// Finds a filter by name and casts it to the concrete codec class, so a test can read decoded text
// that the COM interfaces do not offer. The result is null without a graph, when the name is not
// found, or when the filter is of another class.
template <class Codec>
Codec* CodecIn(IGraphBuilder* graph, const char* name)
{
    ComPtr<IBaseFilter> filter;
    if (!graph || FAILED(graph->FindFilterByName(platform::text::Utf8ToUtf16(name).c_str(), &filter)))
        return nullptr;
    // The local reference ends here, so the raw pointer is good only as long as the graph holds
    // the filter.
    return dynamic_cast<Codec*>(filter.Get());  // the graph keeps it
}

// A codec with no text yet gives an empty string, so a search in it fails and the wait around it
// goes on. Each row ends with a newline, which keeps a match from running across two rows.
std::string Joined(const std::optional<std::vector<std::string>>& rows)
{
    std::string all;
    if (rows)
        for (const auto& r : *rows)
            all += r + "\n";
    return all;
}

// Counts the pixels brighter than mid grey on the 0 to 255 scale, as a sign that text was really
// drawn. Without an output or a frame the image is null, its width and height are 0, and the count
// is 0.
int BrightPixels(HWND window)
{
    auto output = platform::ui::VideoOutputForWindow(window);
    const QImage frame = output ? output->CurrentFrame() : QImage();
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            n += qGray(frame.pixel(x, y)) > 128;
    return n;
}

// The analog preview as the analog source runs it beside the teletext graph.
struct Preview {
    ComPtr<ICapture> capture = NewCapture();
    VideoWindows windows;
    // The video type and TV format are set before the preview is started, and the preview runs
    // only if starting it succeeded. Otherwise the caller gets the start error.
    HRESULT Start(const char* device, const char* audio, LONG format)
    {
        EXPECT_EQ(capture->SetVideoType(ComBstr("UYVY").Get()), S_OK);
        EXPECT_EQ(capture->put_TVFormat(format), S_OK);
        const HRESULT hr = capture->StartPreview(ComBstr(device).Get(), windows.Video(), ComBstr(audio).Get());
        return SUCCEEDED(hr) ? capture->RunPreview() : hr;
    }
    // The body runs before the members are destroyed, so the preview is stopped while its window
    // still exists.
    ~Preview() { capture->StopPreview(); }
};

}  // namespace

TEST(TeleCCGraph, TeletextOfTheUsbBoxBesideItsPreview)
{
    ComThread com;
    InstallAndUseProfile("usbbox");
    Tune(machine::AnalogTvStandard::B, kBarsHz);
    Preview preview;
    ASSERT_TRUE(SUCCEEDED(preview.Start(kBoxDevice, "ULI M9207 ", AnalogVideo_PAL_B)));  // the box's preview: box mode

    VideoWindows teletext;
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    ASSERT_EQ(Build(object, kBoxDevice), S_OK);
    auto graph = RegisteredGraph();
    ASSERT_TRUE(graph);
    // The filter names are compared in order, while the connections are a set, where order does
    // not count. The box has no crossbar and feeds the codec from out 1; the card's graph has one
    // and uses out 2.
    EXPECT_EQ(FilterNames(graph), (std::vector<std::string>{kBoxDevice, "WST Codec", "Video Mix Render9"}));
    EXPECT_EQ(Connections(graph), (std::set<std::string>{"ULi M9205 TV Box[out 1] -> WST Codec[in 0]",
                                                         "WST Codec[out 0] -> Video Mix Render9[in 0]"}));
    auto* codec = CodecIn<teletext::CWstCodec>(graph, "WST Codec");
    ASSERT_NE(codec, nullptr);

    ASSERT_EQ(object->SetVideoWindow(teletext.Video()), S_OK);
    ASSERT_TRUE(SUCCEEDED(object->RunGraph()));
    // No page has been set yet, so the index page must come up by itself. The text arrives while
    // the graph runs, hence the polling.
    EXPECT_TRUE(WaitUntil([&] { return Joined(codec->PageText()).find("NORVALIX TEXT          INDEX") != std::string::npos; }))
        << Joined(codec->PageText());
    // The text above was read from the codec itself. This checks that it also passes through the
    // renderer into the window.
    EXPECT_TRUE(WaitUntil([&] { return BrightPixels(teletext.Video()) > 500; }));

    // A typed page as the main window sets it, and read back.
    _AM_WST_PAGE2 page;
    // The page's decimal digits are written as hex digits: page 101 is 0x101, which is 257 as a
    // plain number.
    page.dwPageNr = 0x101;
    ASSERT_EQ(object->SetCurrentPage(page), S_OK);
    _AM_WST_PAGE2 back;
    ASSERT_EQ(object->GetCurrentPage(&back), S_OK);
    EXPECT_EQ(back.dwPageNr, 0x101u);
    // The test never sets a subpage, and 0 must come back.
    EXPECT_EQ(back.dwSubPageNr, 0u);
    EXPECT_TRUE(WaitUntil(
        [&] { return Joined(codec->PageText()).find("ANALOG TELETEXT FROM THE VBI LINES") != std::string::npos; }))
        << Joined(codec->PageText());
    EXPECT_EQ(object->SetHoldPage(1), S_OK);
    EXPECT_EQ(object->SetAnswerMode(1), S_OK);
    EXPECT_EQ(object->SetDrawBackgroundMode(AM_WST_DRAWBGMODE_Transparent), S_OK);

    // The preview runs on beside it.
    const auto before = preview.windows.FramesPresented();
    // More than three above the starting count means at least four new frames: from 100, the wait
    // ends at 104.
    EXPECT_TRUE(WaitUntil([&] { return preview.windows.FramesPresented() > before + 3; }));

    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
    // The test still holds a reference to the graph, so a count of zero shows that clearing
    // revoked the registration, not merely that the graph was destroyed.
    EXPECT_EQ(GraphsInRot(), 0);
    EXPECT_EQ(object->SetCurrentPage(page), E_FAIL);  // the decoder went with the graph
    EXPECT_EQ(object->GetCurrentPage(&back), E_FAIL);
    EXPECT_EQ(object->RunGraph(), E_FAIL);
}

// The USB box's graph (no crossbar, VBI on out 1) is chosen by the device the graph is built
// for, not by an earlier preview of the process.
TEST(TeleCCGraph, EachBuildDecidesByItsOwnDevice)
{
    ComThread com;
    InstallAndUseProfile("usbbox");
    {
        // The inner block ends the preview before the next profile is installed, leaving only what
        // the process might remember of it.
        Preview preview;
        ASSERT_TRUE(SUCCEEDED(preview.Start(kBoxDevice, "ULI M9207 ", AnalogVideo_PAL_B)));
    }
    InstallAndUseProfile("card7130");
    SetDecoderFormat(kCardDevice, AnalogVideo_PAL_B);
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    ASSERT_EQ(Build(object, kCardDevice), S_OK);
    EXPECT_EQ(FilterNames(RegisteredGraph()),
              (std::vector<std::string>{kCardDevice, "713x BDA Analog Xbar", "WST Codec", "Video Mix Render9"}));
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);

    // And the box's own graph, without a preview beside it.
    InstallAndUseProfile("usbbox");
    // The same object is used again, so neither the card's crossbar nor its VBI pin may carry over
    // into this build.
    ASSERT_EQ(Build(object, kBoxDevice), S_OK);
    EXPECT_EQ(Connections(RegisteredGraph()), (std::set<std::string>{"ULi M9205 TV Box[out 1] -> WST Codec[in 0]",
                                                                      "WST Codec[out 0] -> Video Mix Render9[in 0]"}));
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
}

TEST(TeleCCGraph, CaptionsOfTheCardsNtscChannel)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    Tune(machine::AnalogTvStandard::MN, kNewsHz);
    // This has to come before Build, which reads the decoder's format to choose between the
    // caption and teletext codecs.
    SetDecoderFormat(kCardDevice, AnalogVideo_NTSC_M);
    VideoWindows captions;
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    ASSERT_EQ(Build(object, kCardDevice), S_OK);
    auto graph = RegisteredGraph();
    EXPECT_EQ(FilterNames(graph),
              (std::vector<std::string>{kCardDevice, "713x BDA Analog Xbar", "CC Decoder", "Video Mix Render9"}));
    EXPECT_EQ(Connections(graph), (std::set<std::string>{"713x BDA Analog Xbar[out 0] -> 713x BDA Analog Capture[in 0]",
                                                         "713x BDA Analog Capture[out 2] -> CC Decoder[in 0]",
                                                         "CC Decoder[out 0] -> Video Mix Render9[in 0]"}));
    auto* codec = CodecIn<teletext::CCcDecoder>(graph, "CC Decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(object->SetVideoWindow(captions.Video()), S_OK);
    ASSERT_TRUE(SUCCEEDED(object->RunGraph()));
    EXPECT_TRUE(WaitUntil([&] { return Joined(codec->CaptionText()).find("NORVALIX NEWS AT NINE") != std::string::npos; }))
        << Joined(codec->CaptionText());
    EXPECT_TRUE(WaitUntil([&] { return BrightPixels(captions.Video()) > 200; }));

    // Captions have no pages.
    _AM_WST_PAGE2 page;
    page.dwPageNr = 0x100;
    EXPECT_EQ(object->SetCurrentPage(page), E_FAIL);
    EXPECT_EQ(object->GetCurrentPage(&page), E_FAIL);
    EXPECT_EQ(object->SetHoldPage(1), E_FAIL);
    EXPECT_EQ(object->SetAnswerMode(1), E_FAIL);
    EXPECT_EQ(object->SetDrawBackgroundMode(0), E_FAIL);
    // These two succeed even with a caption decoder, and the placement test gets S_OK from them
    // with no graph at all. The page, hold, answer and background mode calls need a teletext
    // codec.
    EXPECT_EQ(object->SetRedrawAlways(1), S_OK);
    EXPECT_EQ(object->SetBackgroundColor(0x00FF00FF), S_OK);
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
}

// The decoder's TV format chooses the codec; the caller's type only stands in for a format
// that cannot be read.
TEST(TeleCCGraph, TheTvFormatChoosesTheCodec)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    // The type column is chosen so that it cannot explain the results: the teletext codec is
    // expected with type 1 for PAL_B and type 0 for SECAM_L, while type 0 also goes with the
    // caption decoder for the NTSC formats.
    const struct {
        LONG format;
        LONG type;
        const char* codec;
        bool builds;
    } cases[] = {
        {AnalogVideo_PAL_B, 1, "WST Codec", true},
        {AnalogVideo_SECAM_L, 0, "WST Codec", true},
        {AnalogVideo_NTSC_M, 0, "CC Decoder", true},
        {AnalogVideo_NTSC_M_J, 0, "CC Decoder", true},
        {AnalogVideo_NTSC_433, 0, "CC Decoder", true},
        // A 525-line PAL is no NTSC format: the teletext codec takes none of its lines.
        {AnalogVideo_PAL_M, 0, "WST Codec", false},
    };
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    // One object serves all cases. Each ends with a clear, which must answer S_OK after a failed
    // build too, so no case starts with the graph of the one before.
    for (const auto& c : cases) {
        SetDecoderFormat(kCardDevice, c.format);
        const HRESULT hr = Build(object, kCardDevice, c.type);
        EXPECT_EQ(SUCCEEDED(hr), c.builds) << c.format;
        auto graph = RegisteredGraph();
        if (c.builds) {
            EXPECT_TRUE(HasFilter(graph, c.codec)) << c.format;
        } else {
            EXPECT_EQ(graph, nullptr) << "a failed build registers nothing";
        }
        EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
    }
}

TEST(TeleCCGraph, PlacesItsWindowAndAnswersWithoutAGraph)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    Tune(machine::AnalogTvStandard::B, kBarsHz);
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    VideoWindows windows;
    _AM_WST_PAGE2 page;
    // Before any build, calls that need a graph answer E_FAIL, while the two display settings and
    // the clear succeed.
    EXPECT_EQ(object->RunGraph(), E_FAIL);
    EXPECT_EQ(object->SetVideoWindow(windows.Video()), E_FAIL);
    EXPECT_EQ(object->SetWindowPosition(10, 20, 330, 260), E_FAIL);
    EXPECT_EQ(object->SetCurrentPage(page), E_FAIL);
    EXPECT_EQ(object->GetCurrentPage(&page), E_FAIL);
    EXPECT_EQ(object->SetRedrawAlways(0), S_OK);
    EXPECT_EQ(object->SetBackgroundColor(0), S_OK);
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);

    ASSERT_EQ(Build(object, kCardDevice), S_OK);
    auto graph = RegisteredGraph();
    ASSERT_EQ(object->SetVideoWindow(windows.Video()), S_OK);
    // The arguments are edges, not a size: left 10, top 20, right 330, bottom 260. IVideoWindow
    // reports a size, so 330 - 10 gives width 320 and 260 - 20 gives height 240.
    ASSERT_EQ(object->SetWindowPosition(10, 20, 330, 260), S_OK);
    LONG left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(graph.As<IVideoWindow>()->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    OAHWND owner = 0;
    graph.As<IVideoWindow>()->get_Owner(&owner);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(windows.Video()));

    // Cleared, the window is handed back hidden and without an owner.
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
    // Starts as the opposite of the expected value, so the check passes only if the call writes to
    // it. The owner variable likewise still holds the window's handle from above. The test's own
    // reference keeps the graph available for these questions after the clear.
    LONG visible = OATRUE;
    graph.As<IVideoWindow>()->get_Visible(&visible);
    EXPECT_EQ(visible, OAFALSE);
    graph.As<IVideoWindow>()->get_Owner(&owner);
    EXPECT_EQ(owner, 0);
}

TEST(TeleCCGraph, FailedBuildsAnswerEFailAndALaterBuildSucceeds)
{
    ComThread com;
    // Removes the first crossbar filter of the profile's first device. The loop must stop right
    // after the erase, which invalidates the iterator.
    const auto withoutCrossbar = [](nlohmann::json& j) {
        auto& filters = j["devices"][0]["filters"];
        for (auto it = filters.begin(); it != filters.end(); ++it)
            if ((*it)["category"] == "crossbar") {
                filters.erase(it);
                break;
            }
    };
    InstallAndUseProfile("card7130");
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    // Any failure code is accepted for an unknown device, whereas the later cases require exactly
    // E_FAIL.
    EXPECT_TRUE(FAILED(Build(object, "No Such Capture")));

    // The card's crossbar is missing.
    UseModifiedProfile("card7130", withoutCrossbar);
    EXPECT_EQ(Build(object, kCardDevice), E_FAIL);
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
    InstallAndUseProfile("card7130");

    // No teletext codec in the VBI codec category.
    SetDecoderFormat(kCardDevice, AnalogVideo_PAL_B);
    const std::string instance = "CLSID\\" + GuidToString(AM_KSCATEGORY_VBICODEC) + "\\Instance\\" +
                                 GuidToString(platform::outside::kClsidWstCodec);
    // Success is asserted so that the failed build below can be put down to the missing
    // registration.
    ASSERT_EQ(platform::RegDeleteTree(platform::RegRoot::ClassesRoot, instance), ERROR_SUCCESS);
    EXPECT_EQ(Build(object, kCardDevice), E_FAIL);
    EXPECT_EQ(GraphsInRot(), 0);
    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);

    // Installing again must bring back the deleted codec registration, since the same object now
    // has to build.
    InstallAndUseProfile("card7130");
    EXPECT_EQ(Build(object, kCardDevice), S_OK);
    EXPECT_EQ(GraphsInRot(), 1);
}

// A build over a standing graph stops it and takes it out of the running object table; a
// cleared graph leaves neither graph nor decoder behind.
TEST(TeleCCGraph, ARebuildClearsTheStandingGraphFirst)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    Tune(machine::AnalogTvStandard::B, kBarsHz);
    auto object = NewTeleCCGraph();
    ASSERT_TRUE(object);
    ASSERT_EQ(Build(object, kCardDevice), S_OK);
    // The first graph is set running so that the stop made by the rebuild can be observed.
    ASSERT_TRUE(SUCCEEDED(object->RunGraph()));
    // Holding this reference keeps the first graph alive, so the second cannot be given the same
    // address and the pointer comparison means something.
    auto first = RegisteredGraph();
    ASSERT_TRUE(first);

    ASSERT_EQ(Build(object, kCardDevice), S_OK);
    EXPECT_EQ(GraphsInRot(), 1);
    auto second = RegisteredGraph();
    EXPECT_NE(second.Get(), first.Get());
    // Starts as running, so the check passes only if GetState reports the stop. The call waits up
    // to 1000 milliseconds for a state change to finish.
    OAFilterState state = State_Running;
    first.As<IMediaControl>()->GetState(1000, &state);
    EXPECT_EQ(state, State_Stopped);
    _AM_WST_PAGE2 page;
    page.dwPageNr = 0x101;
    // Success shows that the object now has the decoder of the second graph; after the clear the
    // same call answers E_FAIL.
    EXPECT_EQ(object->SetCurrentPage(page), S_OK);

    EXPECT_EQ(object->ClearTeleCCGraph(), S_OK);
    EXPECT_EQ(GraphsInRot(), 0);
    EXPECT_EQ(object->SetCurrentPage(page), E_FAIL);
}
