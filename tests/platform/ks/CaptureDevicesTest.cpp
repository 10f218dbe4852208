// The analog capture devices of the board profiles: the names the programs look for, the
// crossbar's routes, the capture pins' capabilities and formats, and what the devices
// deliver once running (a picture per channel and input, picture controls that show, VBI
// teletext, the channel's sound and the line input's) on their real-time threads.
#include "tests/platform/ks/CaptureKit.h"

#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/ks/CaptureDevices.h"
#include "platform/ks/DirectSound.h"
#include "platform/machine/AnalogContent.h"
#include "platform/machine/VbiEncoder.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <numeric>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace pravix::testing::capture;

// Carrier frequencies in Hz, passed to TuneTo. The sound test pairs them with channel indexes:
// kBarsHz goes with ChannelToneHz(0) and kRampHz with ChannelToneHz(1), so changing the channels'
// order means changing those indexes too. Nothing is on the air at kEmptyHz, where the decoder is
// expected to report no lock.
constexpr std::uint32_t kBarsHz = 175'250'000;  // "Norvalix Bars": stereo, teletext
constexpr std::uint32_t kRampHz = 503'250'000;  // "Norvalix Ramp": dual sound
constexpr std::uint32_t kGridHz = 615'250'000;  // "Norvalix Grid": mono
constexpr std::uint32_t kEmptyHz = 400'000'000;
constexpr std::uint32_t kNewsHz = 55'250'000;   // card7130's 525-line channel

// ---- Device names ----------------------------------------------------------------------------

struct Names {
    // One row of expectations. The lists are compared whole, so the number and the order of the
    // devices count, and an empty list demands that the category holds nothing under that profile.
    const char* profile;
    std::vector<std::string> video;
    std::vector<std::string> crossbar;
    std::vector<std::string> audio;
};

TEST(CaptureDeviceNames, EachProfileOffersTheNamesTheProgramsLookFor)
{
    // Declared before any COM pointer in the test. Locals are destroyed in reverse order, so the
    // scope outlives the pointers and temporaries made after it; the other tests keep the same
    // order.
    ComScope com;
    // The trailing space in "ULi M9207 " is part of the name, and trimming it would fail the
    // comparison. minibox has no separate audio device because its sound leaves through a pin of
    // the capture filter, and card7130 records through the sound card instead.
    const Names table[] = {
        {"demo", {"713x BDA Analog Capture"}, {"713x BDA Analog Xbar"}, {"713x BDA Analog Audio Capture"}},
        {"hybrid", {"713x BDA Analog Capture"}, {"713x BDA Analog Xbar"}, {"713x BDA Analog Audio Capture"}},
        {"usbbox", {"ULi M9205 TV Box"}, {"M9205 Crossbar"}, {"ULI M9207 "}},
        {"minibox", {"MiniBox Video Capture"}, {"MiniBox Crossbar"}, {}},
        {"card7130", {"713x BDA Analog Capture"}, {"713x BDA Analog Xbar"}, {"PC Sound Device"}},
        {"dvbs", {}, {}, {}},
        {"dvbc", {}, {}, {}},
        {"dual", {}, {}, {}},
        {"notuner", {}, {}, {}},
    };
    for (const Names& n : table) {
        SCOPED_TRACE(n.profile);
        // DeviceNames and FindDevice take no profile argument and answer for the one set here. If
        // the switch fails, the lists below would be those of the previous row, hence ASSERT
        // instead of EXPECT.
        ASSERT_TRUE(UseProfile(n.profile));
        EXPECT_EQ(DeviceNames(CLSID_VideoInputDeviceCategory), n.video);
        EXPECT_EQ(DeviceNames(AM_KSCATEGORY_CROSSBAR), n.crossbar);
        EXPECT_EQ(DeviceNames(CLSID_AudioInputDeviceCategory), n.audio);
        // Being listed is not enough: the name must also lead back to a filter that can be
        // created.
        for (const auto& name : n.video)
            EXPECT_TRUE(FindDevice(CLSID_VideoInputDeviceCategory, name).filter) << name;
    }
}

TEST(CaptureDeviceNames, OnlyThe7130CardsCaptureFilterHasThe7130DisplayName)
{
    ComScope com;
    // With the escapes resolved the prefix is 37 characters long: 12 for "@device:pnp:", 4 for the
    // backslashes and question mark, 21 for the rest. That is the length given to substr below, so
    // a longer or shorter prefix needs both calls changed.
    constexpr const char* kPrefix = "@device:pnp:\\\\?\\pci#ven_1131&dev_7130";
    ASSERT_TRUE(UseProfile("card7130"));
    const auto card = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture");
    EXPECT_EQ(card.displayName.substr(0, 37), kPrefix);
    EXPECT_EQ(PinNames(card.filter, PINDIR_OUTPUT), (std::vector<std::string>{"Capture", "Preview", "VBI"}))
        << "no audio of its own";
    ASSERT_TRUE(UseProfile("demo"));
    // demo uses the same friendly name as card7130 for its capture filter, so the name alone
    // cannot tell the two boards apart. The display name can, and this half of the test shows that
    // it differs.
    const auto demo = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture");
    EXPECT_NE(demo.displayName.substr(0, 37), kPrefix);
    EXPECT_EQ(PinNames(demo.filter, PINDIR_OUTPUT), (std::vector<std::string>{"Capture", "Preview", "VBI", "Audio"}));
    EXPECT_EQ(PinNames(demo.filter, PINDIR_INPUT), (std::vector<std::string>{"Analog Video In", "Analog Audio In"}));
    // Pin order matters beyond this test, since other tests pick pins by index. Without a Preview
    // pin the box's VBI is output 1, and without a VBI pin the minibox's Audio is output 2, while
    // demo has them at 2 and 3.
    ASSERT_TRUE(UseProfile("usbbox"));
    EXPECT_EQ(PinNames(FindDevice(CLSID_VideoInputDeviceCategory, "ULi M9205 TV Box").filter, PINDIR_OUTPUT),
              (std::vector<std::string>{"Capture", "VBI"}));
    ASSERT_TRUE(UseProfile("minibox"));
    EXPECT_EQ(PinNames(FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture").filter, PINDIR_OUTPUT),
              (std::vector<std::string>{"Capture", "Preview", "Audio"}));
}

// Passed through the enumeration's void pointer and filled by CollectSoundDevice. Both vectors
// grow by one entry per call, so the same index in names and nullGuid describes the same device.
struct SoundDevices {
    std::vector<std::string> names;
    std::vector<bool> nullGuid;
    // How many devices to accept before ending the walk. The default lies far above the one or two
    // devices listed here, so the walk then runs to its natural end.
    int stopAfter = 100;
};

// The return value tells the enumerator whether to go on. With stopAfter at 1, the first call
// leaves one name, 1 < 1 is false and the walk ends; with the default, 1 < 100 is true and the
// next device follows.
BOOL CollectSoundDevice(GUID* guid, const char* description, const char*, void* context)
{
    auto* s = static_cast<SoundDevices*>(context);
    s->names.push_back(description);
    s->nullGuid.push_back(guid == nullptr);
    return static_cast<int>(s->names.size()) < s->stopAfter;
}

TEST(CaptureDeviceNames, DirectSoundListsThePrimaryDriverThenTheSoundCards)
{
    ASSERT_TRUE(UseProfile("card7130"));
    SoundDevices all;
    EXPECT_EQ(platform::DirectSoundEnumerateA(&CollectSoundDevice, &all), platform::DS_OK);
    EXPECT_EQ(all.names, (std::vector<std::string>{platform::kPrimarySoundDriver, "PC Sound Device"}));
    // The primary driver is reported with a null GUID and a real card with its own, which is how a
    // caller tells them apart without reading the description.
    EXPECT_EQ(all.nullGuid, (std::vector<bool>{true, false}));
    SoundDevices first;
    first.stopAfter = 1;
    platform::DirectSoundEnumerateA(&CollectSoundDevice, &first);
    EXPECT_EQ(first.names.size(), 1u) << "the callback ends the walk";
    // This profile has no sound card, so the primary driver is the single entry left. It is listed
    // even when no card stands behind it.
    ASSERT_TRUE(UseProfile("demo"));
    SoundDevices demo;
    platform::DirectSoundEnumerateA(&CollectSoundDevice, &demo);
    EXPECT_EQ(demo.names, (std::vector<std::string>{platform::kPrimarySoundDriver}));
    EXPECT_EQ(platform::DirectSoundEnumerateA(nullptr, nullptr), platform::DSERR_INVALIDPARAM);
}

// ---- Crossbar ------------------------------------------------------------------------------------

TEST(Crossbar, EveryBoardHasTheSameSixInputsAndTwoOutputs)
{
    ComScope com;
    for (const char* profile : {"demo", "usbbox", "minibox", "card7130"}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(UseProfile(profile));
        // front() needs a list that is not empty. The four profiles in this loop are the ones for
        // which the name test expects a crossbar; adding one without would be undefined behaviour
        // here, not a failed check.
        const std::string name = DeviceNames(AM_KSCATEGORY_CROSSBAR).front();
        ComPtr<IAMCrossbar> xbar = FindDevice(AM_KSCATEGORY_CROSSBAR, name).filter.As<IAMCrossbar>();
        ASSERT_TRUE(xbar);
        LONG outputs = 0, inputs = 0;
        ASSERT_EQ(xbar->get_PinCounts(&outputs, &inputs), S_OK);
        EXPECT_EQ(inputs, 6);
        EXPECT_EQ(outputs, 2);
        // The expected answer for one pin. related is the index of the partner on the same side of
        // the crossbar: an input names an input and an output names an output, with -1 for no
        // partner.
        struct Pin {
            BOOL input;
            LONG index;
            LONG type;
            LONG related;
        };
        // The partner relation is not symmetric. Composite (1) and S-Video (2) both name audio
        // input 4, but 4 names just 1 in return. Input 5 has no partner and is named by none, so
        // walking the partners does not lead to it.
        for (const Pin& p : {Pin{TRUE, 0, PhysConn_Video_Tuner, 3}, Pin{TRUE, 1, PhysConn_Video_Composite, 4},
                             Pin{TRUE, 2, PhysConn_Video_SVideo, 4}, Pin{TRUE, 3, PhysConn_Audio_Tuner, 0},
                             Pin{TRUE, 4, PhysConn_Audio_Line, 1}, Pin{TRUE, 5, PhysConn_Audio_Line, -1},
                             Pin{FALSE, 0, PhysConn_Video_VideoDecoder, 1}, Pin{FALSE, 1, PhysConn_Audio_AudioDecoder, 0}}) {
            // The starting values match none of the expected ones, so a call that returns S_OK
            // without filling its outputs still fails the comparisons.
            LONG related = 99, type = 0;
            ASSERT_EQ(xbar->get_CrossbarPinInfo(p.input, p.index, &related, &type), S_OK);
            EXPECT_EQ(type, p.type) << p.input << " " << p.index;
            EXPECT_EQ(related, p.related) << p.input << " " << p.index;
        }
        LONG related = 0, type = 0;
        EXPECT_EQ(xbar->get_CrossbarPinInfo(TRUE, 6, &related, &type), E_INVALIDARG);
        // Video goes to video, audio to audio.
        for (LONG in = 0; in < 6; ++in) {
            // S_FALSE is a success code, so a caller testing CanRoute with SUCCEEDED would take a
            // forbidden route for a possible one. The comparison has to be with S_OK itself.
            EXPECT_EQ(xbar->CanRoute(0, in), in < 3 ? S_OK : S_FALSE) << in;
            EXPECT_EQ(xbar->CanRoute(1, in), in >= 3 ? S_OK : S_FALSE) << in;
        }
        EXPECT_EQ(PinNames(FindDevice(AM_KSCATEGORY_CROSSBAR, name).filter, PINDIR_OUTPUT),
                  (std::vector<std::string>{"Video Decoder Out", "Audio Decoder Out"}));
    }
}

TEST(Crossbar, RoutesSetTheBoardsInputsForEveryInstanceOfTheDevice)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    // Two separate lookups of the same device. Routes are set through the first and read through
    // the second, which shows that the routing belongs to the board and not to a filter object.
    // Later tests rely on this when they steer a running graph from a crossbar outside it.
    auto first = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter.As<IAMCrossbar>();
    auto second = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter.As<IAMCrossbar>();
    auto analog = machine::Machine::Instance().Analog();
    // No pin has this index and it is not the "no partner" value either, so the check for 0 below
    // proves that the call wrote its answer.
    LONG routed = -7;
    ASSERT_EQ(second->get_IsRoutedTo(0, &routed), S_OK);
    EXPECT_EQ(routed, 0) << "the tuner at power-on";
    struct Case {
        LONG output;
        LONG input;
        HRESULT hr;
        // The board's video input expected after the call, also when the route is refused or
        // concerns sound, in which case it must be the same as before.
        machine::AnalogVideoInput video;
    };
    // The rows build on each other and cannot be reordered freely. Row 3 tries audio input 3 on
    // the video output and is refused, so S-Video from row 2 must still be selected. Row 4 returns
    // to the tuner, and the sound route of row 5 and the two refusals after it must leave it
    // there.
    for (const Case& c : {Case{0, 1, S_OK, machine::AnalogVideoInput::Composite},
                          Case{0, 2, S_OK, machine::AnalogVideoInput::SVideo},
                          Case{0, 3, E_INVALIDARG, machine::AnalogVideoInput::SVideo},
                          Case{0, 0, S_OK, machine::AnalogVideoInput::Tuner},
                          Case{1, 5, S_OK, machine::AnalogVideoInput::Tuner},
                          Case{1, 0, E_INVALIDARG, machine::AnalogVideoInput::Tuner},
                          Case{2, 0, E_INVALIDARG, machine::AnalogVideoInput::Tuner}}) {
        EXPECT_EQ(first->Route(c.output, c.input), c.hr) << c.output << " <- " << c.input;
        EXPECT_EQ(analog->Reading().videoInput, c.video) << c.output << " <- " << c.input;
        // Only accepted routes are read back. A refused one has no new value to compare, and
        // output 2 in the last row is not a pin of this crossbar at all.
        if (c.hr == S_OK) {
            ASSERT_EQ(second->get_IsRoutedTo(c.output, &routed), S_OK);
            EXPECT_EQ(routed, c.input);
        }
    }
}

// The capture server's route walk (from the capture filter's analog video input back to
// the sources) on a real board: three routes, and routing the composite input with its
// audio from input 5 brings the line's sound.
TEST(Crossbar, TheRouteWalkFindsThreeInputsAndAudioInput5CarriesTheExternalSound)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    dshow::RegisterStandardFilters();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter;
    auto crossbar = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter;
    ASSERT_EQ(graph->AddFilter(capture, u"713x BDA Analog Capture"), S_OK);
    ASSERT_EQ(graph->AddFilter(crossbar, u"713x BDA Analog Xbar"), S_OK);
    // The walk below starts from this connection: ConnectedTo on the capture filter's input gives
    // the crossbar pin joined here, and on an unconnected pin it would fail.
    ASSERT_EQ(graph->Connect(OutPin(crossbar, 0), PinNamed(capture, "Analog Video In")), S_OK);

    // The input pin of category PIN_CATEGORY_ANALOGVIDEOIN, its crossbar and the routes.
    ComPtr<IPin> start = PinNamed(capture, "Analog Video In");
    GUID category{};
    DWORD returned = 0;
    ASSERT_EQ(start.As<IKsPropertySet>()->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                              sizeof(category), &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_ANALOGVIDEOIN);
    ComPtr<IPin> output;
    ASSERT_EQ(start->ConnectedTo(&output), S_OK);
    auto xbar = crossbar.As<IAMCrossbar>();
    LONG outputs = 0, inputs = 0;
    xbar->get_PinCounts(&outputs, &inputs);
    // ConnectedTo returns a pin object, while IAMCrossbar speaks in indexes. Comparing the object
    // with each output pin translates one into the other, and -1 remains if none matches.
    LONG outputIndex = -1;
    for (LONG i = 0; i < outputs; ++i)
        if (OutPin(crossbar, static_cast<int>(i)).Get() == output.Get())
            outputIndex = i;
    ASSERT_EQ(outputIndex, 0);
    LONG audioOutput = 0, outputType = 0;
    // For a crossbar output the related pin is the other output. Output 0 gives 1 here, and that
    // is the number used for the sound routes further down.
    xbar->get_CrossbarPinInfo(FALSE, outputIndex, &audioOutput, &outputType);
    std::vector<LONG> routes;
    for (LONG i = 0; i < inputs; ++i) {
        LONG related = 0, type = 0;
        xbar->get_CrossbarPinInfo(TRUE, i, &related, &type);
        // Both conditions are needed in general: the type keeps sound connectors out and CanRoute
        // asks whether this output can reach the input. On this board inputs 0, 1 and 2 pass both,
        // while 3, 4 and 5 are audio types and drop out.
        if (type < kPhysConnFirstAudio && xbar->CanRoute(outputIndex, i) == S_OK)
            routes.push_back(i);
    }
    EXPECT_EQ(routes, (std::vector<LONG>{0, 1, 2}));

    // Composite: video from input 1, audio from input 5 (the reported partner, 4, is silent).
    auto audio = FindDevice(CLSID_AudioInputDeviceCategory, "713x BDA Analog Audio Capture").filter;
    // A plain pointer for the test's own calls on the grabber, used while sink holds the filter.
    Grabber* grabber = nullptr;
    auto sink = Grabber::Create(&grabber);
    ASSERT_EQ(graph->AddFilter(audio, u"audio"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, u"grabber"), S_OK);
    ASSERT_EQ(graph->Connect(PinNamed(audio, "Capture"), PinNamed(sink, "In")), S_OK);
    ASSERT_EQ(xbar->Route(outputIndex, 1), S_OK);
    LONG reported = 0, type = 0;
    // For composite input 1 the crossbar names audio input 4 as the partner, so the next route
    // puts audio output 1 on input 4.
    xbar->get_CrossbarPinInfo(TRUE, 1, &reported, &type);
    ASSERT_EQ(xbar->Route(audioOutput, reported), S_OK);
    auto control = graph.As<IMediaControl>();
    // IMediaControl::Run may return S_FALSE while filters are still changing state, which is a
    // success. Comparing with S_OK would make the test depend on timing.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(grabber->WaitForCount(3));
    // Silence in signed 16-bit PCM is the value 0, so a silent buffer is made of zero bytes. One
    // byte of another value would be enough to count as sound.
    auto silent = grabber->Last().bytes;
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::uint8_t b) { return b == 0; })) << "line input 1 is not wired";
    ASSERT_EQ(xbar->Route(audioOutput, 5), S_OK);
    // The route was changed while the graph was running, so a buffer already under way may still
    // be silent. Counting from what has arrived and waiting for three more moves past it.
    const std::size_t seen = grabber->Count();
    ASSERT_TRUE(grabber->WaitForCount(seen + 3));
    auto sound = grabber->Last().bytes;
    EXPECT_FALSE(std::all_of(sound.begin(), sound.end(), [](std::uint8_t b) { return b == 0; }));
    control->Stop();
}

// ---- Stream configuration -----------------------------------------------------------------------

std::vector<GUID> CapSubtypes(IPin* pin, int* size = nullptr)
{
    auto config = ComPtr<IPin>(pin).As<IAMStreamConfig>();
    std::vector<GUID> out;
    int count = 0, bytes = 0;
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, &bytes), S_OK);
    if (size)
        *size = bytes;
    // GetStreamCaps writes its structure into a buffer supplied by the caller. The size the pin
    // reports is used because video and audio pins fill different structures.
    std::vector<BYTE> caps(static_cast<std::size_t>(bytes));
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config->GetStreamCaps(i, &mt, caps.data()), S_OK);
        out.push_back(mt->subtype);
        // The pin allocates the media type and its format block for the caller, so each one is
        // freed as soon as its subtype has been copied.
        DeleteMediaType(mt);
    }
    AM_MEDIA_TYPE* past = nullptr;
    // Asking for the index just past the end must give S_FALSE, the sign callers use to stop when
    // they enumerate without the count.
    EXPECT_EQ(config->GetStreamCaps(count, &past, caps.data()), S_FALSE);
    return out;
}

// The picture size of the pin's current format. Sound and VBI formats match neither branch and
// give 0 by 0.
SIZE FormatSize(IPin* pin)
{
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(ComPtr<IPin>(pin).As<IAMStreamConfig>()->GetFormat(&mt), S_OK);
    SIZE size{};
    if (mt->formattype == FORMAT_VideoInfo) {
        const auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        size = SIZE{v->bmiHeader.biWidth, v->bmiHeader.biHeight};
    } else if (mt->formattype == FORMAT_MPEG2Video) {
        // An MPEG-2 format block is an MPEG2VIDEOINFO, whose first member is a VIDEOINFOHEADER2.
        // Reading it through that type is therefore valid as long as only the bitmap header is
        // needed.
        const auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt->pbFormat);
        size = SIZE{v->bmiHeader.biWidth, v->bmiHeader.biHeight};
    }
    DeleteMediaType(mt);
    return size;
}

TEST(StreamConfig, CapabilityTablesPerDeviceAndPin)
{
    ComScope com;
    const std::vector<GUID> uncompressed = {MEDIASUBTYPE_UYVY,  MEDIASUBTYPE_YUY2,  MEDIASUBTYPE_YV12,
                                            MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB555};
    ASSERT_TRUE(UseProfile("demo"));
    auto card = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter;
    int size = 0;
    EXPECT_EQ(CapSubtypes(OutPin(card, 0), &size), uncompressed);
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    EXPECT_EQ(CapSubtypes(OutPin(card, 1)), uncompressed) << "the preview pin offers what the capture pin does";
    EXPECT_EQ(CapSubtypes(OutPin(card, 2)), (std::vector<GUID>{MEDIASUBTYPE_RAW_VBI}));
    // Three PCM entries share one subtype, so they are told apart by their format blocks, which
    // this check does not look at. The structure size confirms that the pin uses the audio
    // capability layout.
    EXPECT_EQ(CapSubtypes(OutPin(card, 3), &size), (std::vector<GUID>(3, MEDIASUBTYPE_PCM)));
    EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    EXPECT_EQ(FormatSize(OutPin(card, 0)).cy, 576) << "a PAL board at power-on";
    // Changing the television standard also changes the pin's current format: the height goes from
    // 576 to 480 without a SetFormat. A program that wants a size of its own has to choose the
    // standard first.
    ASSERT_EQ(card.As<IAMAnalogVideoDecoder>()->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
    EXPECT_EQ(FormatSize(OutPin(card, 0)).cy, 480);

    ASSERT_TRUE(UseProfile("usbbox"));
    auto box = FindDevice(CLSID_VideoInputDeviceCategory, "ULi M9205 TV Box").filter;
    EXPECT_EQ(CapSubtypes(OutPin(box, 1)), (std::vector<GUID>{MEDIASUBTYPE_RAW_VBI})) << "the box's second output is its VBI";

    ASSERT_TRUE(UseProfile("minibox"));
    auto mini = FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture").filter;
    auto decoder = mini.As<IAMAnalogVideoDecoder>();
    for (LONG format : {AnalogVideo_NTSC_M, AnalogVideo_PAL_B}) {
        ASSERT_EQ(decoder->put_TVFormat(format), S_OK);
        // The table is four codec groups of equal length. With seven sizes per group there are 28
        // entries and with five there are 20, and entry i belongs to group i / perGroup: 14 / 7 =
        // 2 is MPEG-2. The tests that pick capabilities 3, 10, 14, 15 or 21 depend on this layout.
        const std::size_t perGroup = format == AnalogVideo_NTSC_M ? 7 : 5;
        for (int pin : {0, 1}) {
            const auto subtypes = CapSubtypes(OutPin(mini, pin));
            ASSERT_EQ(subtypes.size(), 4 * perGroup);
            const GUID groups[] = {MEDIASUBTYPE_DX50, MEDIASUBTYPE_MP4S, MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG1Payload};
            for (std::size_t i = 0; i < subtypes.size(); ++i)
                EXPECT_EQ(subtypes[i], groups[i / perGroup]) << "capability " << i;
        }
    }
}

TEST(StreamConfig, SetFormatTakesLayoutSizeAndRateAndRefusesWhatTheDeviceCannotDo)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    auto card = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter;
    auto config = OutPin(card, 0).As<IAMStreamConfig>();
    // As the capture server changes a format: read it, change one thing, set it back.
    auto change = [&](const std::function<void(AM_MEDIA_TYPE*)>& edit) {
        // The type is read afresh on each call, so accepted changes add up: the second edit starts
        // from 640 by 480 and the third from 640 by 480 in RGB24. It stays the caller's after
        // SetFormat, so the result is kept and the type freed whether it was accepted or not.
        AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config->GetFormat(&mt), S_OK);
        edit(mt);
        const HRESULT hr = config->SetFormat(mt);
        DeleteMediaType(mt);
        return hr;
    };
    auto info = [](AM_MEDIA_TYPE* mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat); };
    EXPECT_EQ(change([&](AM_MEDIA_TYPE* mt) {
                  info(mt)->bmiHeader.biWidth = 640;
                  info(mt)->bmiHeader.biHeight = 480;
              }),
              S_OK);
    EXPECT_EQ(change([](AM_MEDIA_TYPE* mt) { mt->subtype = MEDIASUBTYPE_RGB24; }), S_OK);
    // Frame time is counted in units of 100 nanoseconds, 10,000,000 to the second. Integer
    // division gives 666666 for 15 pictures a second, the exact number expected below.
    EXPECT_EQ(change([&](AM_MEDIA_TYPE* mt) { info(mt)->AvgTimePerFrame = 10'000'000 / 15; }), S_OK);
    AM_MEDIA_TYPE* now = nullptr;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_EQ(now->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(info(now)->bmiHeader.biWidth, 640);
    EXPECT_EQ(info(now)->bmiHeader.biBitCount, 24) << "the header follows the layout";
    // The RGB24 edit changed nothing but the subtype. The bit count of 24 and the image size of
    // 640 * 480 * 3 = 921600 bytes must therefore have been worked out by the device.
    EXPECT_EQ(info(now)->bmiHeader.biSizeImage, 640u * 480 * 3);
    EXPECT_EQ(info(now)->AvgTimePerFrame, 666666);
    DeleteMediaType(now);
    struct Bad {
        const char* what;
        std::function<void(AM_MEDIA_TYPE*)> edit;
    };
    // Each edit spoils one field of the format that was last accepted. The height of 600 exceeds
    // the 576 lines of the board's standard, and a frame time of 100000 is 10 milliseconds, or 100
    // pictures a second.
    for (const Bad& b : {Bad{"width off the step", [&](AM_MEDIA_TYPE* mt) { info(mt)->bmiHeader.biWidth = 700; }},
                         Bad{"taller than the picture", [&](AM_MEDIA_TYPE* mt) { info(mt)->bmiHeader.biHeight = 600; }},
                         Bad{"a layout it lacks", [](AM_MEDIA_TYPE* mt) { mt->subtype = MEDIASUBTYPE_Y41P; }},
                         Bad{"faster than 30 a second", [&](AM_MEDIA_TYPE* mt) { info(mt)->AvgTimePerFrame = 100000; }}})
        EXPECT_EQ(change(b.edit), VFW_E_INVALIDMEDIATYPE) << b.what;

    // The MPEG box's outputs share the encoder's format.
    ASSERT_TRUE(UseProfile("minibox"));
    auto mini = FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture").filter;
    // The standard comes first because it fixes the table layout. With seven sizes per group,
    // capability 14 is the first MPEG-2 entry, 720 wide; with five per group it would be that
    // group's last entry, a different size.
    ASSERT_EQ(mini.As<IAMAnalogVideoDecoder>()->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
    auto preview = OutPin(mini, 1).As<IAMStreamConfig>();
    std::vector<BYTE> caps(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    AM_MEDIA_TYPE* mpeg2 = nullptr;
    ASSERT_EQ(preview->GetStreamCaps(14, &mpeg2, caps.data()), S_OK);
    EXPECT_EQ(mpeg2->subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(preview->SetFormat(mpeg2), S_OK);
    DeleteMediaType(mpeg2);
    AM_MEDIA_TYPE* captured = nullptr;
    // The format was set on output 1 and is read here from output 0, so a match means there is one
    // format behind both pins. Setting up the preview also changes what would be recorded.
    ASSERT_EQ(OutPin(mini, 0).As<IAMStreamConfig>()->GetFormat(&captured), S_OK);
    EXPECT_EQ(captured->subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER2*>(captured->pbFormat)->bmiHeader.biWidth, 720);
    DeleteMediaType(captured);
}

TEST(StreamConfig, ProcAmpRangesDefaultsAndRefusals)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    auto amp = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter.As<IAMVideoProcAmp>();
    struct Range {
        LONG property, min, max, def;
    };
    for (const Range& r : {Range{VideoProcAmp_Brightness, 0, 255, 128}, Range{VideoProcAmp_Contrast, 0, 127, 64},
                           Range{VideoProcAmp_Hue, -128, 127, 0}, Range{VideoProcAmp_Saturation, 0, 127, 64},
                           Range{VideoProcAmp_Sharpness, 0, 15, 0}}) {
        LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
        ASSERT_EQ(amp->GetRange(r.property, &min, &max, &step, &def, &caps), S_OK);
        EXPECT_EQ(min, r.min);
        EXPECT_EQ(max, r.max);
        EXPECT_EQ(step, 1);
        EXPECT_EQ(def, r.def);
        EXPECT_EQ(caps, VideoProcAmp_Flags_Manual);
        LONG value = -1, flags = 0;
        ASSERT_EQ(amp->Get(r.property, &value, &flags), S_OK);
        EXPECT_EQ(value, r.def);
        // One above the maximum must be refused and not clamped, while the minimum itself is
        // accepted. For brightness that means 256 fails and 0 is stored.
        EXPECT_EQ(amp->Set(r.property, r.max + 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
        EXPECT_EQ(amp->Set(r.property, r.min, VideoProcAmp_Flags_Manual), S_OK);
        ASSERT_EQ(amp->Get(r.property, &value, &flags), S_OK);
        EXPECT_EQ(value, r.min);
    }
    LONG min, max, step, def, caps;
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Gamma, &min, &max, &step, &def, &caps), HRESULT_FROM_WIN32(1168))
        << "a property the device lacks: ERROR_NOT_FOUND";
    // The value 100 lies within brightness's range of 0 to 255, so the refusal can come only from
    // the flag: the device reports manual control as its sole capability.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 100, VideoProcAmp_Flags_Auto), E_INVALIDARG);
}

// ---- Running devices ---------------------------------------------------------------------------------

// A capture pin set to a format and connected to a grabber, in a graph.
struct CaptureRig {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> device;
    ComPtr<IBaseFilter> sink;
    // Set by Grabber::Create along with sink. It is used only while sink keeps the filter alive.
    Grabber* grabber = nullptr;

    // Builds the whole chain in one go. configure runs before the pins are joined, because the
    // connection settles the media type, and a size or subtype chosen later would not be the one
    // agreed with the grabber.
    CaptureRig(REFGUID category, const std::string& name, const std::string& pin,
               const std::function<void(IAMStreamConfig*)>& configure = {})
    {
        dshow::RegisterStandardFilters();
        EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        device = FindDevice(category, name).filter;
        EXPECT_TRUE(device) << name;
        // EXPECT records a failure but does not leave the constructor, and the ASSERT macros
        // cannot be used in one. This return keeps a missing device from being dereferenced below.
        if (!device)
            return;
        sink = Grabber::Create(&grabber);
        EXPECT_EQ(graph->AddFilter(device, u"device"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink, u"grabber"), S_OK);
        if (configure)
            configure(PinNamed(device, pin).As<IAMStreamConfig>());
        // ConnectDirect joins the two pins without inserting converters, so the grabber sees the
        // bytes the device itself delivers. With Connect, a filter in between could hide a wrong
        // format.
        EXPECT_EQ(graph->ConnectDirect(PinNamed(device, pin), PinNamed(sink, "In"), nullptr), S_OK);
    }
    void Run() { EXPECT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run())); }
    // A sample delivered after everything before this call.
    Grabbed Fresh(std::size_t after = 2)
    {
        // One sample may have been under way when a setting changed, so by default the second new
        // one is awaited. If the wait times out, the test is marked as failed and the last sample
        // is still returned.
        const std::size_t seen = grabber->Count();
        EXPECT_TRUE(grabber->WaitForCount(seen + after));
        return grabber->Last();
    }
    // The destructor's body runs before the members are released, so streaming stops while the
    // device, the sink and the grabber still exist.
    ~CaptureRig()
    {
        if (graph)
            graph.As<IMediaControl>()->Stop();
    }
};

// Changes subtype and size in the pin's current format and leaves bit count and image size to the
// device. It suits formats whose block is a VIDEOINFOHEADER, since it casts without checking. It
// has to return void because of the ASSERT macros.
void SetVideo(IAMStreamConfig* config, const GUID& subtype, LONG width, LONG height)
{
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    mt->subtype = subtype;
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    v->bmiHeader.biWidth = width;
    v->bmiHeader.biHeight = height;
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    DeleteMediaType(mt);
}

// LowerBand and Measure take these as the picture's dimensions instead of reading them from the
// sample, so tests must set this size before using either function.
constexpr LONG kW = 320;
constexpr LONG kH = 240;

// Mean luma per eighth of the width over the picture's lower part (below the moving bar),
// of a bottom-up 32-bit picture.
std::vector<double> LowerBand(const Grabbed& g)
{
    std::vector<double> sums(8, 0.0);
    std::vector<int> counts(8, 0);
    // Rows 180 to 239. What moves is higher up, so two samples of one channel taken at different
    // moments can be compared here.
    for (LONG row = kH * 3 / 4; row < kH; ++row) {
        // Rows are stored from the bottom upwards. The picture's last row, 239, starts at byte 0,
        // and row 180 at 59 * 320 * 4 = 75520.
        const std::uint8_t* line = g.bytes.data() + static_cast<std::size_t>(kH - 1 - row) * kW * 4;
        for (LONG x = 0; x < kW; ++x) {
            const std::uint8_t* px = line + x * 4;
            // The integer division sorts columns into eight strips of 40: column 39 gives 312 /
            // 320 = 0 and column 40 gives 1. The three colour bytes are averaged with equal weight
            // and the fourth is ignored. Each strip collects 60 * 40 = 2400 pixels, so its count
            // is not zero.
            sums[static_cast<std::size_t>(x * 8 / kW)] += (px[0] + px[1] + px[2]) / 3.0;
            ++counts[static_cast<std::size_t>(x * 8 / kW)];
        }
    }
    for (std::size_t i = 0; i < 8; ++i)
        sums[i] /= counts[i];
    return sums;
}

// The mean absolute difference per strip, on the scale of 0 to 255. Both vectors need the same
// length, and an empty pair would divide zero by zero, which is why a caller with no earlier
// picture has to test for that first.
double Distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += std::abs(a[i] - b[i]);
    return d / static_cast<double>(a.size());
}

TEST(RunningCapture, EachChannelAndInputShowsItsOwnPictureAndNoSignalIsNoise)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    CaptureRig rig(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture", "Capture",
                   [](IAMStreamConfig* c) { SetVideo(c, MEDIASUBTYPE_RGB32, kW, kH); });
    // This crossbar is not part of the rig's graph. It still steers the running capture, because
    // routes are held by the board.
    auto xbar = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter.As<IAMCrossbar>();
    auto decoder = rig.device.As<IAMAnalogVideoDecoder>();
    rig.Run();
    struct Shot {
        const char* what;
        std::function<void()> set;
        LONG locked;
        std::vector<double> band;
    };
    // The first four entries need the crossbar on the tuner, its state at power-on. Composite and
    // S-Video come last because they take the decoder off the tuner; after them a TuneTo would
    // change nothing on screen until the route is set back.
    std::vector<Shot> shots = {
        {"Bars", [] { TuneTo(kBarsHz); }, 1, {}},
        {"Ramp", [] { TuneTo(kRampHz); }, 1, {}},
        {"Grid", [] { TuneTo(kGridHz); }, 1, {}},
        {"nothing on the air", [] { TuneTo(kEmptyHz); }, 0, {}},
        {"composite", [&] { xbar->Route(0, 1); }, 1, {}},
        {"S-Video", [&] { xbar->Route(0, 2); }, 1, {}},
    };
    for (auto& s : shots) {
        s.set();
        const Grabbed g = rig.Fresh();
        ASSERT_EQ(g.bytes.size(), static_cast<std::size_t>(kW * kH * 4)) << s.what;
        s.band = LowerBand(g);
        LONG locked = -1;
        ASSERT_EQ(decoder->get_HorizontalLocked(&locked), S_OK);
        EXPECT_EQ(locked, s.locked) << s.what;
    }
    // Six pictures make 15 pairs, and each pair must lie more than 4 apart. The repeat of the
    // first channel has to stay below 1, so the gap between the two limits separates "another
    // picture" from "the same one".
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (std::size_t j = i + 1; j < shots.size(); ++j)
            EXPECT_GT(Distance(shots[i].band, shots[j].band), 4.0) << shots[i].what << " vs " << shots[j].what;
    // The same channel again gives the same picture; noise is grey everywhere.
    xbar->Route(0, 0);
    TuneTo(kBarsHz);
    EXPECT_LT(Distance(LowerBand(rig.Fresh()), shots[0].band), 1.0);
    // The middle of the range 0 to 255. A single noisy pixel can have a very different value, but
    // the mean of 2400 of them comes close to the middle in each strip.
    for (double v : shots[3].band)
        EXPECT_NEAR(v, 127.5, 12) << "noise";
}

// UYVY statistics of the picture's lower part: mean luma, mean chroma distance from grey,
// mean luma step between neighbours, and the mean of (U - 128) + (V' - 128) against a
// reference picture's V (what a quarter turn of hue leaves).
struct Stats {
    double luma = 0;
    double chroma = 0;
    double edges = 0;
};

Stats Measure(const Grabbed& g)
{
    Stats s;
    std::size_t n = 0;
    for (LONG row = kH * 3 / 4; row < kH; ++row) {
        // These rows are read from the top down, unlike the 32-bit pictures in LowerBand. Row 180
        // starts at 180 * 320 * 2 = 115200.
        const std::uint8_t* line = g.bytes.data() + static_cast<std::size_t>(row) * kW * 2;
        // Two neighbouring pixels share one U and one V in four bytes, so the loop goes pair by
        // pair. The luma step is taken within a pair and not across to the next, giving 60 * 160 =
        // 9600 steps per picture.
        for (LONG x = 0; x + 1 < kW; x += 2) {
            const std::uint8_t* p = line + x * 2;  // U Y0 V Y1
            s.luma += (p[1] + p[3]) / 2.0;
            s.chroma += (std::abs(p[0] - 128) + std::abs(p[2] - 128)) / 2.0;
            s.edges += std::abs(p[3] - p[1]);
            ++n;
        }
    }
    s.luma /= n;
    s.chroma /= n;
    s.edges /= n;
    return s;
}

TEST(RunningCapture, PictureControlsChangeThePixelsDelivered)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    CaptureRig rig(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture", "Capture",
                   [](IAMStreamConfig* c) { SetVideo(c, MEDIASUBTYPE_UYVY, kW, kH); });
    auto amp = rig.device.As<IAMVideoProcAmp>();
    TuneTo(kRampHz);  // a grey ramp above a colour ramp: edges and colour everywhere
    rig.Run();
    // Taken with the controls at their defaults. It serves both as the base for the comparisons
    // and as the source of the old U and V in the hue check, so it must come before the first Set.
    const Grabbed reference = rig.Fresh();
    const Stats base = Measure(reference);
    // Guards the colour cases: a nearly grey picture would pass the "no colour" check whatever the
    // control did.
    ASSERT_GT(base.chroma, 10);
    struct Case {
        const char* what;
        LONG property;
        LONG value;
        std::function<void(const Stats&)> check;
    };
    // Each check compares with the reference picture or with a fixed level. With contrast at 0 the
    // luma collapses to 16, black in the usual video range, and neighbouring pixels no longer
    // differ.
    const Case cases[] = {
        {"brightness up", VideoProcAmp_Brightness, 200, [&](const Stats& s) { EXPECT_GT(s.luma, base.luma + 40); }},
        {"brightness down", VideoProcAmp_Brightness, 60, [&](const Stats& s) { EXPECT_LT(s.luma, base.luma - 40); }},
        {"no contrast", VideoProcAmp_Contrast, 0, [&](const Stats& s) {
             EXPECT_NEAR(s.luma, 16, 2);
             EXPECT_LT(s.edges, 0.5);
         }},
        {"no colour", VideoProcAmp_Saturation, 0, [&](const Stats& s) { EXPECT_LT(s.chroma, 1.5); }},
        {"more colour", VideoProcAmp_Saturation, 127, [&](const Stats& s) { EXPECT_GT(s.chroma, base.chroma * 1.4); }},
        {"sharper", VideoProcAmp_Sharpness, 15, [&](const Stats& s) { EXPECT_GT(s.edges, base.edges * 1.2); }},
    };
    for (const Case& c : cases) {
        // The default is read from the device so that it can be restored after the check. Each
        // case then changes one control alone, and the hue test after the loop starts from the
        // picture the reference was taken from.
        LONG def = 0, min, max, step, caps;
        amp->GetRange(c.property, &min, &max, &step, &def, &caps);
        ASSERT_EQ(amp->Set(c.property, c.value, VideoProcAmp_Flags_Manual), S_OK) << c.what;
        SCOPED_TRACE(c.what);
        c.check(Measure(rig.Fresh()));
        ASSERT_EQ(amp->Set(c.property, def, VideoProcAmp_Flags_Manual), S_OK);
    }
    // A quarter turn of hue: new U = -(old V), new V = old U.
    ASSERT_EQ(amp->Set(VideoProcAmp_Hue, 64, VideoProcAmp_Flags_Manual), S_OK);
    const Grabbed turned = rig.Fresh();
    double mismatch = 0;
    std::size_t n = 0;
    for (LONG row = kH * 3 / 4; row < kH; ++row)
        for (LONG x = 0; x + 1 < kW; x += 2) {
            const std::size_t at = static_cast<std::size_t>(row) * kW * 2 + static_cast<std::size_t>(x) * 2;
            // Both terms are zero after an exact quarter turn. With old U = 148 and V = 118, the
            // offsets are 20 and -10; the new ones are 10 and 20, so 10 + (-10) = 0 and 20 - 20 =
            // 0. Two terms are added per pixel pair but n grows by one, so the limit of 3 applies
            // to their sum.
            mismatch += std::abs((turned.bytes[at] - 128) + (reference.bytes[at + 2] - 128));
            mismatch += std::abs((turned.bytes[at + 2] - 128) - (reference.bytes[at] - 128));
            ++n;
        }
    EXPECT_LT(mismatch / n, 3.0);
}

TEST(RunningCapture, UnitsAreStampedWithTheirSlotsAndTheSourceIsLive)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    CaptureRig rig(CLSID_AudioInputDeviceCategory, "713x BDA Analog Audio Capture", "Capture", {});
    auto control = rig.graph.As<IMediaControl>();
    // A live source delivers nothing while paused, so the sink cannot be given a first sample.
    // GetState then answers VFW_S_CANT_CUE, and a program that waits for the paused state must
    // accept this as success.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState state = 0;
    EXPECT_EQ(control->GetState(1000, &state), VFW_S_CANT_CUE);
    rig.Run();
    ASSERT_TRUE(rig.grabber->WaitForCount(6));
    const auto samples = rig.grabber->Samples();
    // Starts at 1 because each sample is compared with the one before. Six samples give at least
    // five joins to check.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_TRUE(samples[i].timed);
        EXPECT_EQ(samples[i].start, samples[i - 1].stop) << "sound is continuous";
        // 400000 units of 100 nanoseconds are 40 milliseconds. Together with the check above, this
        // rules out both gaps and overlaps in the sound's time stamps.
        EXPECT_EQ(samples[i].stop - samples[i].start, 400000) << "a 25th of a second each";
    }
    // Stopped and run again, it goes on.
    control->Stop();
    // The grabber's count carries on across the stop, so new samples have to be counted from here.
    // Waiting for a fixed 3 would be met by those of the first run.
    const std::size_t before = rig.grabber->Count();
    rig.Run();
    EXPECT_TRUE(rig.grabber->WaitForCount(before + 3));
}

// Upward zero crossings per second on one side of 16-bit stereo.
double Hz(const std::vector<Grabbed>& samples, int side, int rate)
{
    // The buffers are joined into one stream before counting, so a crossing that falls between two
    // of them is not lost. This needs consecutive samples; a missing one would add a jump.
    std::vector<std::int16_t> pcm;
    for (const auto& s : samples) {
        const auto* p = reinterpret_cast<const std::int16_t*>(s.bytes.data());
        pcm.insert(pcm.end(), p, p + s.bytes.size() / 2);
    }
    int crossings = 0;
    // Left and right values alternate, so the previous value of the same side is two places back.
    // Starting at 2 + side keeps that index valid.
    for (std::size_t i = 2 + side; i < pcm.size(); i += 2)
        if (pcm[i - 2] < 0 && pcm[i] >= 0)
            ++crossings;
    // Eight buffers of 8000 bytes are 32000 values or 16000 stereo frames, a third of a second at
    // 48000. One crossing then counts for 3 Hz, which is why the sound test allows a deviation of
    // 8.
    return crossings * static_cast<double>(rate) / (pcm.size() / 2.0);
}

TEST(RunningCapture, TheAudioDeviceTakesSuggestedBuffersAndPlaysTheSelectedSound)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    CaptureRig rig(CLSID_AudioInputDeviceCategory, "713x BDA Analog Audio Capture", "Capture", {});
    // As the FM graph does before the pin connects: 2 buffers of 8000 bytes.
    rig.graph->Disconnect(PinNamed(rig.device, "Capture"));
    // Disconnect releases only the pin it is given, so both ends have to be taken apart before
    // they can be joined again.
    rig.graph->Disconnect(PinNamed(rig.sink, "In"));
    auto negotiation = PinNamed(rig.device, "Capture").As<IAMBufferNegotiation>();
    ALLOCATOR_PROPERTIES suggested{2, 8000, 1, 0};
    // Buffer sizes are settled while the pins connect. The suggestion must therefore be made on
    // the unconnected pin, and GetAllocatorProperties can report what was granted only after the
    // new connection.
    ASSERT_EQ(negotiation->SuggestAllocatorProperties(&suggested), S_OK);
    ASSERT_EQ(rig.graph->ConnectDirect(PinNamed(rig.device, "Capture"), PinNamed(rig.sink, "In"), nullptr), S_OK);
    ALLOCATOR_PROPERTIES granted{};
    ASSERT_EQ(negotiation->GetAllocatorProperties(&granted), S_OK);
    EXPECT_EQ(granted.cBuffers, 2);
    EXPECT_EQ(granted.cbBuffer, 8000);

    auto analog = machine::Machine::Instance().Analog();
    auto xbar = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter.As<IAMCrossbar>();
    TuneTo(kBarsHz);  // channel 1: stereo
    rig.Run();
    constexpr int kRate = 48000;
    // Measures the sound after a change. One new sample is let through first, because it may still
    // hold the old sound, and eight more are then collected for the measurement.
    auto listen = [&] {
        rig.Fresh(1);
        const std::size_t from = rig.grabber->Count();
        EXPECT_TRUE(rig.grabber->WaitForCount(from + 8));
        auto all = rig.grabber->Samples();
        // Other samples may have arrived since the wait ended, so the last eight are taken and not
        // those at a fixed position. The wait above ensures there are that many.
        std::vector<Grabbed> last(all.end() - 8, all.end());
        EXPECT_EQ(last.front().bytes.size(), 8000u);
        return std::pair{Hz(last, 0, kRate), Hz(last, 1, kRate)};
    };
    struct Case {
        const char* what;
        std::function<void()> set;
        double left;
        double right;
    };
    const double a0 = machine::ChannelToneHz(0), b0 = machine::ChannelSecondToneHz(0);
    const double a1 = machine::ChannelToneHz(1), b1 = machine::ChannelSecondToneHz(1);
    // The cases run in order on one graph and each inherits the state before it. Language B tunes
    // to the second channel and language A stays there. The last case routes audio output 1 to
    // line input 5, so the tuner's sound no longer matters.
    const Case cases[] = {
        {"stereo channel, mono", [&] { analog->SetSoundSelection(machine::AnalogSound::Mono); }, a0, a0},
        {"stereo channel, stereo", [&] { analog->SetSoundSelection(machine::AnalogSound::Stereo); }, a0, b0},
        {"dual channel, language B",
         [&] {
             TuneTo(kRampHz);
             analog->SetSoundSelection(machine::AnalogSound::ChannelB);
         },
         b1, b1},
        {"dual channel, language A", [&] { analog->SetSoundSelection(machine::AnalogSound::ChannelA); }, a1, a1},
        {"line input", [&] { xbar->Route(1, 5); }, machine::kLineLeftHz, machine::kLineRightHz},
    };
    for (const Case& c : cases) {
        c.set();
        const auto [left, right] = listen();
        EXPECT_NEAR(left, c.left, 8) << c.what;
        EXPECT_NEAR(right, c.right, 8) << c.what;
    }
}

TEST(RunningCapture, TheSoundCardRecordsTheBoardsSoundOnlyFromItsEnabledLineInput)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("card7130"));
    CaptureRig rig(CLSID_AudioInputDeviceCategory, "PC Sound Device", "Capture", {});
    const auto lines = PinNames(rig.device, PINDIR_INPUT);
    // The order is checked here because the line to enable is picked by index 3 further down.
    // ASSERT also keeps that index from running past a shorter list.
    ASSERT_EQ(lines, (std::vector<std::string>(std::begin(ks::kSoundCardLines), std::end(ks::kSoundCardLines))));
    TuneTo(kBarsHz);
    rig.Run();
    // The channel is tuned and the graph is running, yet the card records zeros: none of its lines
    // is enabled at the start.
    auto quiet = rig.Fresh().bytes;
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::uint8_t b) { return b == 0; })) << "no line recorded yet";
    // The mixer interface is taken from the input pin, not from the filter, so each line is
    // switched by its own pin.
    auto mixer = PinNamed(rig.device, lines[3]).As<IAMAudioInputMixer>();
    ASSERT_TRUE(mixer);
    ASSERT_EQ(mixer->put_Enable(TRUE), S_OK);
    BOOL enabled = FALSE;
    EXPECT_EQ(mixer->get_Enable(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    auto sound = rig.Fresh().bytes;
    EXPECT_FALSE(std::all_of(sound.begin(), sound.end(), [](std::uint8_t b) { return b == 0; }));
}

// The teletext packets of a locked 625-line channel in the VBI pin's samples; none without
// a picture.
int TeletextPackets(const Grabbed& g)
{
    const machine::VbiSampling s = machine::VbiSamplingFor(625);
    int packets = 0;
    // How many samples one teletext bit takes. It is not assumed to be a whole number, so bit
    // positions are worked out as fractions and rounded down only when a sample is read.
    const double samplesPerBit = s.samplingRate / machine::kTeletextBitRate;
    for (int field = 0; field < 2; ++field)
        for (int line = s.startLine; line <= s.endLine; ++line) {
            const std::uint8_t* p = g.bytes.data() + s.LineOffset(field, line);
            // Finds where the line's signal first rises above the threshold, the start of the
            // clock run-in. On a line without data the search ends at samplesPerLine, the bit
            // positions then all lie past the end, framing stays 0 and no packet is counted.
            int edge = 0;
            while (edge < s.samplesPerLine && p[edge] < 88)
                ++edge;
            std::uint8_t framing = 0;
            for (int b = 0; b < 8; ++b) {
                // Skips the 16 bits of clock run-in and aims at the middle of each framing bit,
                // where the level is steadiest: bit 0 is read 16.5 bit times after the edge. Bits
                // arrive lowest first, so bit b is stored in place b.
                const int at = static_cast<int>(edge + (16 + b + 0.5) * samplesPerBit);
                if (at < s.samplesPerLine && p[at] >= 88)
                    framing |= static_cast<std::uint8_t>(1 << b);
            }
            packets += framing == machine::kTeletextFramingCode;
        }
    return packets;
}

TEST(RunningCapture, TheVbiPinCarriesTheChannelsTeletext)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    CaptureRig rig(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture", "VBI", {});
    const CMediaType type = rig.grabber->Type();
    // The cast below is valid only for this format block, so the test must not go on with another
    // one.
    ASSERT_EQ(type.formattype, FORMAT_VBI);
    const auto* info = reinterpret_cast<const KS_VBIINFOHEADER*>(type.pbFormat);
    EXPECT_EQ(info->StartLine, 6u);
    EXPECT_EQ(info->EndLine, 22u);
    EXPECT_EQ(info->SamplingFrequency, 27'000'000u);
    TuneTo(kBarsHz);
    rig.Run();
    EXPECT_EQ(TeletextPackets(rig.Fresh()), 32) << "lines 7 to 22 of both fields";
    TuneTo(kGridHz);  // no teletext described for it
    EXPECT_EQ(TeletextPackets(rig.Fresh()), 0);
}

// ---- The capture graph builder with the boards' devices -------------------------------------

TEST(BoardGraphs, TheBuilderBringsTheMpegBoxsCrossbarTunerAndTvAudioInFrontOfItsCapture)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("minibox"));
    dshow::RegisterStandardFilters();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
    // Gives the builder the test's own graph. What it adds while rendering can then be found by
    // name in that graph.
    ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
    auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture").filter;
    ASSERT_EQ(graph->AddFilter(capture, u"MiniBox Video Capture"), S_OK);
    ASSERT_EQ(capture.As<IAMAnalogVideoDecoder>()->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
    std::vector<BYTE> caps(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    AM_MEDIA_TYPE* mpeg2 = nullptr;
    auto previewConfig = PinNamed(capture, "Preview").As<IAMStreamConfig>();
    // The standard was set before this call, so entry 14 is the first MPEG-2 size. The format must
    // also be in place before RenderStream connects the pin.
    ASSERT_EQ(previewConfig->GetStreamCaps(14, &mpeg2, caps.data()), S_OK);
    ASSERT_EQ(previewConfig->SetFormat(mpeg2), S_OK);
    DeleteMediaType(mpeg2);
    Grabber* grabber = nullptr;
    auto sink = Grabber::Create(&grabber);
    ASSERT_EQ(graph->AddFilter(sink, u"grabber"), S_OK);
    // The test has added just the capture filter and the grabber. The crossbar, tuner and TV audio
    // filters looked up next must have been brought in by the builder while it rendered this
    // stream.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture, nullptr, sink), S_OK);
    for (const char16_t* name : {u"MiniBox Crossbar", u"MiniBox TvTuner", u"MiniBox TvAudio"}) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(graph->FindFilterByName(name, &f), S_OK) << dshow::Utf8(name);
    }
    ComPtr<IAMCrossbar> crossbar;
    EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, IAMCrossbar::kIid,
                                     reinterpret_cast<void**>(&crossbar)),
              S_OK);

    // The preview decodes as MPEG-2 at the capability's size.
    TuneTo(kBarsHz);
    ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
    ASSERT_TRUE(grabber->WaitForCount(6));
    graph.As<IMediaControl>()->Stop();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    const auto samples = grabber->Samples();
    EXPECT_TRUE(samples.front().syncPoint) << "a preview starts with a key picture";
    for (const auto& s : samples) {
        // FFmpeg's decoders may read a little past the data, and av_new_packet allocates the
        // padding this needs. Pointing the packet at the sample's own bytes would not provide it.
        av_new_packet(packet, static_cast<int>(s.bytes.size()));
        std::memcpy(packet->data, s.bytes.data(), s.bytes.size());
        ASSERT_EQ(avcodec_send_packet(dec, packet), 0);
        av_packet_unref(packet);
        // One packet does not have to give one picture, because the decoder may hold some back.
        // The loop takes whatever is ready and ends when more input is needed.
        while (avcodec_receive_frame(dec, frame) == 0) {
            EXPECT_EQ(frame->width, 720);
            EXPECT_EQ(frame->height, 480);
            ++decoded;
        }
    }
    // At least six samples go in, but pictures still held by the decoder are not flushed out, so
    // fewer are demanded.
    EXPECT_GE(decoded, 4);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
}

// Every format group of the MPEG box decodes with its codec at its size, each picture in
// its own slot.
TEST(BoardGraphs, TheMpegBoxsFormatGroupsDecodeWithTheirCodecs)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("minibox"));
    TuneTo(kGridHz);
    struct Case {
        int capability;  // NTSC layout: seven per group
        AVCodecID codec;
        int width;
        int height;
    };
    // The number is seven times the group plus the position of the size. 7 + 3 is the fourth size
    // of the second group, 14 + 1 the second size of the MPEG-2 group, and 21 the first of the
    // MPEG-1 group.
    for (const Case& c : {Case{0, AV_CODEC_ID_MPEG4, 720, 480}, Case{7 + 3, AV_CODEC_ID_MPEG4, 320, 240},
                          Case{14 + 1, AV_CODEC_ID_MPEG2VIDEO, 352, 240}, Case{21, AV_CODEC_ID_MPEG1VIDEO, 720, 480}}) {
        SCOPED_TRACE(c.capability);
        // A new rig for each case: its destructor stops the graph at the end of the turn, before
        // the next case looks up the same device and sets another format.
        CaptureRig rig(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture", "Capture", [&](IAMStreamConfig* config) {
            // Sets the standard through another lookup of the device, as the lambda receives only
            // the pin's configuration. It must precede GetStreamCaps, because the standard decides
            // which size each number stands for.
            ASSERT_EQ(FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture")
                          .filter.As<IAMAnalogVideoDecoder>()
                          ->put_TVFormat(AnalogVideo_NTSC_M),
                      S_OK);
            std::vector<BYTE> caps(sizeof(VIDEO_STREAM_CONFIG_CAPS));
            AM_MEDIA_TYPE* mt = nullptr;
            ASSERT_EQ(config->GetStreamCaps(c.capability, &mt, caps.data()), S_OK);
            ASSERT_EQ(config->SetFormat(mt), S_OK);
            DeleteMediaType(mt);
        });
        rig.Run();
        ASSERT_TRUE(rig.grabber->WaitForCount(5));
        rig.graph.As<IMediaControl>()->Stop();
        const AVCodec* codec = avcodec_find_decoder(c.codec);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int decoded = 0;
        const auto samples = rig.grabber->Samples();
        EXPECT_TRUE(samples.front().syncPoint);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto& s = samples[i];
            // One picture at 30000/1001 a second lasts 333667 units of 100 nanoseconds, rounded. A
            // start must be a multiple of that, and the next check demands rising times, so two
            // pictures cannot share a slot while skipped slots are allowed.
            EXPECT_EQ(s.start % 333667, 0) << "a picture's own slot";
            if (i > 0) {
                EXPECT_GT(s.start, samples[i - 1].start);
            }
            av_new_packet(packet, static_cast<int>(s.bytes.size()));
            std::memcpy(packet->data, s.bytes.data(), s.bytes.size());
            ASSERT_EQ(avcodec_send_packet(dec, packet), 0);
            av_packet_unref(packet);
            while (avcodec_receive_frame(dec, frame) == 0) {
                EXPECT_EQ(frame->width, c.width);
                EXPECT_EQ(frame->height, c.height);
                ++decoded;
            }
        }
        EXPECT_GE(decoded, 3);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&dec);
    }
}

// The 713x card's preview topology: crossbar output 0 to the capture filter's input 0, the
// capture pin through an Infinite Pin Tee to the video mixing renderer; the renderer's
// current picture (what a snapshot saves) tells the channels apart.
TEST(BoardGraphs, TheCardsPreviewShowsEachChannelInTheRenderer)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("demo"));
    dshow::RegisterStandardFilters();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
    auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter;
    auto crossbar = FindDevice(AM_KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar").filter;
    ComPtr<IBaseFilter> tee, renderer;
    ASSERT_EQ(tee.CoCreateInstance(CLSID_InfTee), S_OK);
    ASSERT_EQ(renderer.CoCreateInstance(CLSID_VideoMixingRenderer), S_OK);
    ASSERT_EQ(graph->AddFilter(capture, u"713x BDA Analog Capture"), S_OK);
    ASSERT_EQ(graph->AddFilter(tee, u"Infinite Tee Video"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, u"Video Mixing Renderer 7"), S_OK);
    ASSERT_EQ(graph->AddFilter(crossbar, u"713x BDA Analog Xbar"), S_OK);
    // Fixes the 320 by 240 size that LowerBand expects, and does so before the capture pin is
    // connected.
    SetVideo(OutPin(capture, 0).As<IAMStreamConfig>(), MEDIASUBTYPE_UYVY, kW, kH);
    ASSERT_EQ(graph->Connect(OutPin(crossbar, 0), PinNamed(capture, "Analog Video In")), S_OK);
    // With no category or type given, the builder starts from the pin itself and leads it through
    // the tee to the renderer.
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, OutPin(capture, 0), tee, renderer), S_OK);
    auto video = graph.As<IBasicVideo>();
    ASSERT_TRUE(video);
    ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));

    // The renderer's picture as a bottom-up 32-bit bitmap, in the grabber's terms.
    auto snapshot = [&] {
        // Returned with no bytes whenever the renderer has no usable picture yet. bandAfter takes
        // this as a reason to try again, not as a failure.
        Grabbed g;
        LONG bytes = 0;
        // The first call, without a buffer, asks only for the size; the second fills a buffer of
        // that size.
        if (FAILED(video->GetCurrentImage(&bytes, nullptr)) || bytes <= 0)
            return g;
        std::vector<std::uint8_t> dib(static_cast<std::size_t>(bytes));
        if (FAILED(video->GetCurrentImage(&bytes, dib.data())))
            return g;
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
        // LowerBand takes this size and four bytes per pixel for granted, so a picture of another
        // shape must not reach it.
        if (header->biWidth != kW || header->biHeight != kH || header->biBitCount != 32)
            return g;
        // The pixels follow the header, whose length it states itself. A 32-bit picture without
        // colour masks has no table in between.
        g.bytes.assign(dib.begin() + header->biSize, dib.end());
        return g;
    };
    auto bandAfter = [&](const std::vector<double>& before) {
        std::vector<double> band;
        // The renderer goes on showing the old picture for a while after a channel change, so this
        // polls until the strips differ from the previous ones by more than 4. With an empty
        // before, the first usable picture is accepted, and that test comes first because Distance
        // needs both vectors filled.
        EXPECT_TRUE(pravix::testing::WaitUntil([&] {
            const Grabbed g = snapshot();
            if (g.bytes.size() < static_cast<std::size_t>(kW * kH * 4))
                return false;
            band = LowerBand(g);
            return before.empty() || Distance(band, before) > 4.0;
        }));
        return band;
    };
    TuneTo(kBarsHz);
    const auto bars = bandAfter({});
    TuneTo(kGridHz);
    const auto grid = bandAfter(bars);
    EXPECT_GT(Distance(bars, grid), 4.0);
    TuneTo(kBarsHz);
    // bandAfter waits only until the picture is no longer the second channel's. That it is the
    // first channel's again is what the limit of 1 checks.
    EXPECT_LT(Distance(bandAfter(grid), bars), 1.0) << "the first channel's picture again";
    graph.As<IMediaControl>()->Stop();
}

// The MPEG box's DIVX capture pin and its sound into an AVI file by the capture graph
// builder's AVI pair, as a DIVX recording does (the sound here through the Smart Tee's
// capture output as PCM).
TEST(BoardGraphs, TheMpegBoxsDivxRecordingIsAnAviOfItsPicturesAndSound)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("minibox"));
    dshow::RegisterStandardFilters();
    const auto file = pravix::testing::TempDir("divx") / "record.avi";
    {
        // The graph and its filters live in this inner block, so they are released before the
        // recording is probed as a finished file.
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        ComPtr<ICaptureGraphBuilder2> builder;
        ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
        auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "MiniBox Video Capture").filter;
        ASSERT_EQ(graph->AddFilter(capture, u"MiniBox Video Capture"), S_OK);
        ASSERT_EQ(capture.As<IAMAnalogVideoDecoder>()->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
        auto config = PinNamed(capture, "Capture").As<IAMStreamConfig>();
        std::vector<BYTE> caps(sizeof(VIDEO_STREAM_CONFIG_CAPS));
        AM_MEDIA_TYPE* divx = nullptr;
        ASSERT_EQ(config->GetStreamCaps(3, &divx, caps.data()), S_OK);  // DIVX 320x240
        ASSERT_EQ(config->SetFormat(divx), S_OK);
        DeleteMediaType(divx);
        ComPtr<IBaseFilter> tee;
        ASSERT_EQ(tee.CoCreateInstance(CLSID_SmartTee), S_OK);
        ASSERT_EQ(graph->AddFilter(tee, u"SmartTee"), S_OK);
        // Output 2 is the Audio pin, since this box has Capture and Preview before it and no VBI
        // pin.
        ASSERT_EQ(graph->Connect(OutPin(capture, 2), PinNamed(tee, "Input")), S_OK);
        ComPtr<IBaseFilter> mux;
        const std::u16string name = dshow::Utf16(file.string());
        // The builder creates the multiplexer and the file writer, adds both to the graph and
        // hands back the multiplexer. Both streams below must end in this one object to share a
        // file.
        ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, name.c_str(), &mux, nullptr), S_OK);
        // Pictures are joined to the multiplexer first and sound second. The probe expects them in
        // that order, as streams 0 and 1.
        ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, capture, nullptr, mux), S_OK);
        ASSERT_EQ(builder->RenderStream(nullptr, nullptr, PinNamed(tee, "Capture"), nullptr, mux), S_OK);
        TuneTo(kBarsHz);
        ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
        std::error_code ec;
        EXPECT_TRUE(pravix::testing::WaitUntil([&] { return std::filesystem::file_size(file, ec) > 200'000; }, 20000));
        graph.As<IMediaControl>()->Stop();
    }
    const auto r = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto probe = nlohmann::json::parse(r.out);
    EXPECT_EQ(probe["format"]["format_name"], "avi");
    ASSERT_EQ(probe["streams"].size(), 2u);
    const auto& v = probe["streams"][0];
    EXPECT_EQ(v["codec_name"], "mpeg4");
    EXPECT_EQ(v["codec_tag_string"], "DX50");
    EXPECT_EQ(v["width"], 320);
    EXPECT_EQ(v["height"], 240);
    EXPECT_EQ(v["avg_frame_rate"], "30000/1001");
    const auto& a = probe["streams"][1];
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_EQ(a["sample_rate"], "48000");
    // ffprobe writes durations in JSON as text, so the value is converted from a string.
    const double videoSeconds = std::stod(v["duration"].get<std::string>());
    // PCM in AVI has no duration of its own: its bytes say it.
    const auto sizes = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "packet=size", "-of", "csv=p=0", file.string()});
    ASSERT_EQ(sizes.exitCode, 0) << sizes.err;
    // ffprobe prints one packet size per line, and the sum is the amount of sound in the file.
    // Blank lines are skipped because std::stod throws on text without a number.
    std::istringstream lines(sizes.out);
    double audioBytes = 0;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            audioBytes += std::stod(line);
    // A second of 16-bit stereo at 48000 takes 48000 * 4 = 192000 bytes, so 96000 bytes would
    // count as half a second.
    const double audioSeconds = audioBytes / (48000.0 * 4);
    EXPECT_GT(videoSeconds, 0.5);
    EXPECT_NEAR(audioSeconds, videoSeconds, 0.3) << "pictures and sound cover the same time";
}

TEST(BoardGraphs, AFmStyleSearchFindsTheCrossbarUpstreamOfTheUsbBoxsCapture)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("usbbox"));
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
    auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "ULi M9205 TV Box").filter;
    ASSERT_EQ(graph->AddFilter(capture, u"ULi M9205 TV Box"), S_OK);
    ComPtr<IAMCrossbar> crossbar;
    // Only the capture filter has been added to the graph so far. The upstream search has to bring
    // the crossbar in before it can return its interface.
    ASSERT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, IAMCrossbar::kIid,
                                     reinterpret_cast<void**>(&crossbar)),
              S_OK);
    // The FM graph's route: audio decoder output to the audio tuner input.
    LONG outputs = 0, inputs = 0;
    crossbar->get_PinCounts(&outputs, &inputs);
    // Both pins are looked up by type and not by fixed index, as a program that does not know the
    // board would do. With the layout checked in the crossbar test this finds output 1 and input
    // 3; -1 marks a pin that was not found.
    LONG decoderOut = -1, tunerIn = -1;
    for (LONG i = 0; i < outputs; ++i) {
        LONG related, type;
        crossbar->get_CrossbarPinInfo(FALSE, i, &related, &type);
        if (type == PhysConn_Audio_AudioDecoder)
            decoderOut = i;
    }
    for (LONG i = 0; i < inputs; ++i) {
        LONG related, type;
        crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type);
        if (type == PhysConn_Audio_Tuner)
            tunerIn = i;
    }
    EXPECT_EQ(crossbar->Route(decoderOut, tunerIn), S_OK);
    ComPtr<IBaseFilter> tuner;
    EXPECT_EQ(graph->FindFilterByName(u"M9205 TvTuner", &tuner), S_OK) << "the tuner came with the crossbar";
}

}  // namespace
