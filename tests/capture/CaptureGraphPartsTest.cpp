// The parts of the capture server below ICapture, tested on their own: the encoder codes,
// the subtype and capability tables, the codec sets, the choice of graph by device name,
// the device searches, the main sound device, the crossbar routes on made-up topologies and
// the bitmap files of snapshots, the teletext graph without the running object table.
#include "capture/713xCaptureGraph.h"
#include "capture/Capture.h"
#include "capture/CrossbarRouter.h"
#include "capture/EncoderSettings.h"
#include "capture/TeleCCGraph.h"
#include "capture/VMRRenderer.h"
#include "capture/WisCaptureGraph.h"

#include "tests/capture/CaptureTestKit.h"

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/dshow/Formats.h"
#include "platform/ks/KsPins.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

using namespace nxcapture;
using namespace capture_test;

// ---- Encoder codes ------------------------------------------------------------------------------

TEST(EncoderSettings, AudioBitRateMasks)
{
    // The four rates without a mask of their own (100000, 0, -1 and 48000) are expected to give
    // 0x800, which is also the mask of 224000. The row for 224000 therefore cannot tell a real
    // entry from the fallback, while a rate such as 128000 can, with 0x100.
    const struct {
        int bitsPerSecond;
        std::int32_t mask;
    } cases[] = {
        {64000, 0x10},   {96000, 0x40},    {112000, 0x80},   {128000, 0x100},  {160000, 0x200}, {192000, 0x400},
        {256000, 0x1000}, {320000, 0x4000}, {384000, 0x8000}, {224000, 0x800},  {100000, 0x800}, {0, 0x800},
        {-1, 0x800},     {48000, 0x800},
    };
    CEncoderSettings settings;
    for (const auto& c : cases)
        EXPECT_EQ(settings.AudioBitrateMask(c.bitsPerSecond), c.mask) << c.bitsPerSecond;
}

TEST(EncoderSettings, FrameRatesAreTheSinglePrecisionConstants)
{
    const struct {
        // The constants are kept as float so that the expected value goes through the same
        // rounding as the tested one. Codes 0, 5 and -3 lie outside 1 to 4 and stand for the
        // fallback of 30 frames.
        int code;
        float fps;
    } cases[] = {{1, 23.976f}, {2, 24.0f}, {3, 25.0f}, {4, 29.97f}, {0, 30.0f}, {5, 30.0f}, {-3, 30.0f}};
    CEncoderSettings settings;
    for (const auto& c : cases) {
        // This is an exact comparison without a tolerance. It holds only if the encoder's rate is
        // a single-precision value widened to double, because 29.97f and 29.97 differ after about
        // seven digits.
        EXPECT_EQ(settings.FrameRate(c.code), static_cast<double>(c.fps)) << c.code;
    }
    EXPECT_NE(settings.FrameRate(4), 29.97);  // widened from float, not the double constant
    EXPECT_STREQ(settings.GopStructure(settings.FrameRate(4)), "BBIBBPBBPBBPBBPBBP");
    EXPECT_STREQ(settings.GopStructure(settings.FrameRate(3)), "BBIBBPBBPBBPBBP");
    EXPECT_STREQ(settings.GopStructure(settings.FrameRate(1)), "BBIBBPBBPBBPBBP");
}

TEST(EncoderSettings, MultiplexerStreamTypes)
{
    // Each pair is a code and its expected stream type. Codes 5 and -1 fall outside the known 0 to
    // 4 and give 2, the same answer as code 2.
    const int cases[][2] = {{0, 1}, {1, 3}, {2, 2}, {3, 6}, {4, 5}, {5, 2}, {-1, 2}};
    CEncoderSettings settings;
    for (const auto& c : cases)
        EXPECT_EQ(settings.MuxStreamType(c[0]), c[1]) << c[0];
}

// ---- Tables -------------------------------------------------------------------------------------

TEST(SubtypeTable, NamesAndIndexesBothWays)
{
    // The index is the row's position in the table, so inserting or moving a row changes the
    // number of each later one. The name need not match the subtype's own: "DIVX" stands for DX50
    // in both directions.
    const struct {
        const char* name;
        GUID subtype;
        int index;
    } table[] = {
        {"UYVY", MEDIASUBTYPE_UYVY, 0},   {"YUY2", MEDIASUBTYPE_YUY2, 1},   {"Y41P", MEDIASUBTYPE_Y41P, 2},
        {"YV12", MEDIASUBTYPE_YV12, 3},   {"YVU9", MEDIASUBTYPE_YVU9, 4},   {"RGB32", MEDIASUBTYPE_RGB32, 5},
        {"RGB24", MEDIASUBTYPE_RGB24, 6}, {"RGB555", MEDIASUBTYPE_RGB555, 7}, {"DIVX", MEDIASUBTYPE_DX50, 8},
        {"MP4S", MEDIASUBTYPE_MP4S, 9},   {"MPEG2", MEDIASUBTYPE_MPEG2_VIDEO, 10}, {"MPEG1", MEDIASUBTYPE_MPEG1Payload, 11},
    };
    for (const auto& row : table) {
        // Three lookups are checked against the same row: name to subtype, subtype to index and
        // subtype to name. A change to one lookup that the others don't follow fails here with the
        // row's name.
        EXPECT_EQ(SubtypeOfName(row.name), row.subtype) << row.name;
        EXPECT_EQ(SubtypeIndex(row.subtype), row.index) << row.name;
        EXPECT_STREQ(SubtypeName(row.subtype), row.name);
    }
    // Names compare exactly; a subtype outside the table has no index.
    EXPECT_FALSE(SubtypeOfName("uyvy"));
    EXPECT_FALSE(SubtypeOfName("I420"));
    EXPECT_FALSE(SubtypeIndex(MEDIASUBTYPE_I420));
    // The text is compared letter by letter, so its spelling is part of the expected result. The
    // name lookup still returns a string for an unknown subtype, where the index lookup returns
    // nothing.
    EXPECT_STREQ(SubtypeName(MEDIASUBTYPE_I420), "Unknow Video Type");
}

TEST(WisCapabilityIndex, GroupsOfSevenOn525LinesAndFiveOn625)
{
    // The index is the group times 7 on 525 lines or times 5 on 625 lines, plus an offset for the
    // size. Group 2 at 640x480 gives 2 * 7 + 2 = 16 on NTSC, but 2 * 5 + 0 = 10 on PAL. A size
    // without an offset gives the group alone: 480x480 in group 3 is 3 * 7 + 4 = 25 on NTSC and
    // just 3 on PAL. Groups -8 and 4 lie outside 0 to 3 and give 0.
    const struct {
        int group;
        LONG tvFormat;
        int width, height;
        int index;
    } cases[] = {
        {2, AnalogVideo_NTSC_M, 640, 480, 16},  // SetVideoSize(640, 240) is stored as 640x480
        {2, AnalogVideo_PAL_B, 640, 480, 10},
        {3, AnalogVideo_NTSC_M, 704, 480, 3},  // any other size: the bare group
        {0, AnalogVideo_NTSC_M_J, 720, 480, 0},
        {1, AnalogVideo_NTSC_M, 352, 240, 8},
        {1, AnalogVideo_NTSC_M, 320, 240, 10},
        {3, AnalogVideo_NTSC_M, 480, 480, 25},
        {2, AnalogVideo_NTSC_M, 720, 480, 14},  // the time shift's capability
        {1, AnalogVideo_SECAM_L, 352, 240, 6},
        {1, AnalogVideo_PAL_I, 320, 240, 6},
        {3, AnalogVideo_PAL_I, 720, 480, 15},
        {3, AnalogVideo_PAL_I, 480, 480, 3},
        {-8, AnalogVideo_NTSC_M, 720, 480, 0},  // "UYVY" is no group of the box
        {4, AnalogVideo_NTSC_M, 720, 480, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapabilityIndex(c.group, c.tvFormat, c.width, c.height), c.index)
            << c.group << " " << c.tvFormat << " " << c.width << "x" << c.height;
}

TEST(CodecSets, TheRegistryValueChoosesTheFourFilters)
{
    // The sets are checked filter by filter because the four belong together: a filter moved from
    // one set to the other would still be a valid GUID and would show only in these comparisons.
    const auto ht = CodecSetFilters(0);
    EXPECT_EQ(ht.videoEncoder, MakeGuid("3B8154D8-16ED-40CF-96E3-F19747BEE88A"));
    EXPECT_EQ(ht.audioEncoder, MakeGuid("853A73B2-D030-42CA-90AC-0E8F708BE139"));
    EXPECT_EQ(ht.multiplexer, MakeGuid("5A1D643A-E620-4ED8-B33F-45E52B89EF72"));
    EXPECT_EQ(ht.fileWriter, MakeGuid("A1B8DD0B-1691-4426-B601-7B856636D0F2"));
    const auto cl = CodecSetFilters(1);
    EXPECT_EQ(cl.videoEncoder, MakeGuid("E01731A1-6AA9-4898-8B12-D7A2D138E16A"));
    EXPECT_EQ(cl.audioEncoder, MakeGuid("5712AB80-2EE5-45B7-B7AD-D7BD5CFA595E"));
    EXPECT_EQ(cl.multiplexer, MakeGuid("BC650178-0DE4-47DF-AF50-BBD9C7AEF5A9"));
    EXPECT_EQ(cl.fileWriter, MakeGuid("3E8868CB-5FE8-402C-AA90-CB1AC6AE3240"));
    // A set number without filters gives null GUIDs instead of an error, so a caller has to look
    // at the result to learn that the number is unknown.
    const auto none = CodecSetFilters(2);
    EXPECT_EQ(none.videoEncoder, GUID_NULL);
    EXPECT_EQ(none.fileWriter, GUID_NULL);

    // No value (the installer writes one): set 0. The value is read as it is.
    EXPECT_EQ(ReadCodecSet(), 0u);
    // The loop stores values, so the check for a missing value has to come before it. Writing 0
    // after 1 shows that a stored 0 replaces the earlier value, and 7 comes back unchanged
    // although it is neither of the two sets checked above.
    for (DWORD value : {1u, 0u, 7u}) {
        SetCodecSet(value);
        EXPECT_EQ(ReadCodecSet(), value);
    }
}

TEST(GraphChoice, TheDeviceNameChoosesTheGraphClass)
{
    // Only the 713x name is compared without regard to letter case. The MiniBox, ULi and TVBOX
    // names must match exactly, and one trailing space is enough to refuse "ULi M9205 TV Box ".
    const struct {
        const char* name;
        bool created;
        int kind;
        bool wis;
    } cases[] = {
        {"713x BDA Analog Capture", true, kDevice713x, false},
        {"713x bda analog capture", true, kDevice713x, false},
        {"713X BDA ANALOG CAPTURE", true, kDevice713x, false},
        {"MiniBox Video Capture", true, kDeviceMiniBox, true},
        {"minibox video capture", false, -1, false},
        {"ULi M9205 TV Box", true, kDeviceUsbBox, false},
        {"TVBOX Capture", true, kDeviceUsbBox, false},
        {"tvbox capture", false, -1, false},
        {"ULi M9205 TV Box ", false, -1, false},
        {"", false, -1, false},
        {"PC Sound Device", false, -1, false},
    };
    for (const auto& c : cases) {
        // The kind starts at -1, which is also the value expected for a refused name. A failing
        // call must therefore leave it alone or set it to -1, never to a valid kind.
        int kind = -1;
        auto graph = CreateCaptureGraph(c.name, AnalogVideo_NTSC_M, &kind);
        EXPECT_EQ(graph != nullptr, c.created) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        if (graph) {
            // The factory returns a common graph pointer, so the cast is what shows the class
            // behind it. The USB boxes must fail the cast just as the 713x does, although their
            // kind is a different one.
            EXPECT_EQ(dynamic_cast<CWisCaptureGraph*>(graph.get()) != nullptr, c.wis) << c.name;
        }
    }
}

// ---- Device searches ----------------------------------------------------------------------------

namespace {

// The 7130 card's profile with a device of made-up filters for the name rules, and a second
// sound card.
void UseRulesProfile()
{
    // The additions go to the end of the device list, so the sound card of the base profile stays
    // at index 1, where it is copied below. The order also decides which device a search meets
    // first and the order of the collected names.
    UseModifiedProfile("card7130", [](nlohmann::json& j) {
        // The kind is written only when it is given. Of the filters below only "WSTx Codec" has
        // one, and its category is a GUID string where the others use a short category name.
        auto filter = [](const char* category, const char* name, const char* reference, const char* kind = nullptr) {
            nlohmann::json f = {{"category", category}, {"friendlyName", name}, {"reference", reference}};
            if (kind)
                f["kind"] = kind;
            return f;
        };
        nlohmann::json rules = {
            {"id", "rules"},
            {"class", "MEDIA"},
            {"description", "Rules"},
            {"hardwareIds", {"PCI\\VEN_1234&DEV_0001"}},
            {"instanceId", "PCI\\VEN_1234&DEV_0001\\4&1&0&0020"},
            {"driver", {{"provider", "Test"}, {"version", "1.0"}}},
            {"filters",
             {filter("audioInput", "Nero Sound", "a1"), filter("audioInput", "usb lower case", "a2"),
              filter("audioInput", "USB Line Device", "a3"), filter("audioInput", "ULI M9207 ", "a4"),
              filter("crossbar", "TVBOX Crossbar", "x1"), filter("crossbar", "Nero Crossbar", "x2"),
              filter("videoInput", "Nero 713x BDA Analog Capture", "v1"),
              filter("{656377BB-E266-45B0-AB98-C77DA47E4085}", "WSTx Codec", "c1", "crossbar")}},
        };
        j["devices"].push_back(rules);
        // This is a full copy of the first sound card, taken after the rules device was appended.
        // The identifiers and the name of its first filter are then changed so that the two cards
        // can be told apart; everything else stays as on the first card.
        nlohmann::json sound2 = j["devices"][1];
        sound2["id"] = "sound2";
        sound2["instanceId"] = "PCI\\VEN_8086&DEV_27D9\\3&2&0&D9";
        sound2["hardwareIds"] = {"PCI\\VEN_8086&DEV_27D9"};
        sound2["filters"][0]["friendlyName"] = "Second Sound Device";
        j["devices"].push_back(sound2);
    });
}

bool Finds(CCaptureGraphBase& base, REFGUID category, DeviceRule rule, const char* wanted)
{
    // Success alone does not count as found: the search must also hand out a filter. The pointer
    // is released on return, so no search keeps a device open for the next one.
    ComPtr<IBaseFilter> filter;
    return SUCCEEDED(base.FindDevice(category, rule, wanted, &filter)) && filter;
}

}  // namespace

TEST(DeviceSearch, NameRules)
{
    // Most rules compare the whole name without regard to letter case, so "DIV" does not find
    // "DIVX". For audio the three letters "USB" are a prefix compared as written: "usb" finds "usb
    // lower case" but not "USB Line Device". A longer text such as "USB Line" is a whole name
    // again and fails. For the VBI codecs the third character counts too, so "CC" is too short for
    // "CC ". The two collecting rules match nothing, even an equal name.
    const struct {
        DeviceRule rule;
        const char* name;
        const char* wanted;
        bool match;
    } cases[] = {
        {DeviceRule::VideoCapture, "713x BDA Analog Capture", "713X bda analog CAPTURE", true},
        {DeviceRule::VideoCapture, "713x BDA Analog Capture", "713x BDA Analog Captur", false},
        {DeviceRule::Compressor, "DIVX", "divx", true},
        {DeviceRule::Compressor, "DIVX", "DIV", false},
        // "USB" takes the first device whose name begins with "USB", in capitals only.
        {DeviceRule::AudioCapture, "USB Line Device", "USB", true},
        {DeviceRule::AudioCapture, "USB Line Device", "usb", false},
        {DeviceRule::AudioCapture, "usb lower case", "usb", true},
        {DeviceRule::AudioCapture, "usb lower case", "USB", false},
        {DeviceRule::AudioCapture, "USB", "USB", true},
        {DeviceRule::AudioCapture, "US", "USB", false},
        {DeviceRule::AudioCapture, "USB Line Device", "USB Line", false},
        {DeviceRule::AudioCapture, "ULI M9207 ", "uli m9207 ", true},
        {DeviceRule::AudioCapture, "ULI M9207 ", "ULI M9207", false},
        // The USB box's crossbar goes by two names.
        {DeviceRule::Crossbar, "TVBOX Crossbar", "M9205 Crossbar", true},
        {DeviceRule::Crossbar, "tvbox crossbar", "m9205 crossbar", true},
        {DeviceRule::Crossbar, "M9205 Crossbar", "M9205 CROSSBAR", true},
        {DeviceRule::Crossbar, "TVBOX Crossbar", "TVBOX", false},
        {DeviceRule::Crossbar, "TVBOX Crossbar", "713x BDA Analog Xbar", false},
        {DeviceRule::Crossbar, "713x BDA Analog Xbar", "713X BDA ANALOG XBAR", true},
        // VBI codecs by their first three characters, letter case included.
        {DeviceRule::VbiCodec, "WST Codec", "WST Codec", true},
        {DeviceRule::VbiCodec, "WSTx Decoder", "WST Codec", true},
        {DeviceRule::VbiCodec, "wst Codec", "WST Codec", false},
        {DeviceRule::VbiCodec, "CC Decoder", "CC Decoder", true},
        {DeviceRule::VbiCodec, "CC", "CC Decoder", false},
        {DeviceRule::CollectAudioDevices, "X", "X", false},
        {DeviceRule::CollectCompressors, "X", "X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceNameMatches(c.rule, c.name, c.wanted), c.match) << c.name << " / " << c.wanted;
    // The skip rule is separate from the name match and looks for the prefix "Nero" in this letter
    // case. "Ner" is too short, and "A Nero" has the word in the wrong place.
    for (const char* name : {"Nero Sound", "Nero", "NeroVideo"})
        EXPECT_TRUE(IsSkippedDeviceName(name)) << name;
    for (const char* name : {"nero Sound", "Ner", "A Nero"})
        EXPECT_FALSE(IsSkippedDeviceName(name)) << name;
}

TEST(DeviceSearch, SearchesWalkTheCategoryWithTheirRule)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    UseRulesProfile();
    CCaptureGraphBase base;
    // These three ask for the exact names of devices that exist, so the name rule alone would find
    // them. They fail because names beginning with "Nero" are passed over before the comparison.
    EXPECT_FALSE(Finds(base, CLSID_AudioInputDeviceCategory, DeviceRule::AudioCapture, "Nero Sound"));
    EXPECT_FALSE(Finds(base, AM_KSCATEGORY_CROSSBAR, DeviceRule::Crossbar, "Nero Crossbar"));
    EXPECT_FALSE(Finds(base, CLSID_VideoInputDeviceCategory, DeviceRule::VideoCapture, "Nero 713x BDA Analog Capture"));
    // The walk has to pass "PC Sound Device", "Nero Sound" and "usb lower case" before it reaches
    // "USB Line Device", so a device that does not match must not end the search.
    EXPECT_TRUE(Finds(base, CLSID_AudioInputDeviceCategory, DeviceRule::AudioCapture, "USB"));
    EXPECT_TRUE(Finds(base, AM_KSCATEGORY_CROSSBAR, DeviceRule::Crossbar, "m9205 crossbar"));
    EXPECT_TRUE(Finds(base, AM_KSCATEGORY_VBICODEC, DeviceRule::VbiCodec, "WST Codec"));
    // The installed caption codec is in the category beside the profile's devices; a codec
    // nobody installed is not.
    EXPECT_TRUE(Finds(base, AM_KSCATEGORY_VBICODEC, DeviceRule::VbiCodec, "CC Decoder"));
    EXPECT_FALSE(Finds(base, AM_KSCATEGORY_VBICODEC, DeviceRule::VbiCodec, "VPS Decoder"));
    EXPECT_TRUE(Finds(base, CLSID_VideoCompressorCategory, DeviceRule::Compressor, "mp4s"));
    // Without a device whose name begins with "USB" in capitals, "USB" finds nothing.
    UseModifiedProfile("card7130", [](nlohmann::json& j) {
        j["devices"][1]["filters"][0]["friendlyName"] = "usb lower case";
    });
    // The same object found a "USB" device above and now finds none, so a search must look at the
    // category anew and not at an earlier result. The modified profile starts from "card7130"
    // again, otherwise the "USB Line Device" of the rules would still answer.
    EXPECT_FALSE(Finds(base, CLSID_AudioInputDeviceCategory, DeviceRule::AudioCapture, "USB"));
    EXPECT_TRUE(Finds(base, CLSID_AudioInputDeviceCategory, DeviceRule::AudioCapture, "USB LOWER CASE"));
}

TEST(DeviceSearch, OnlyThe7130CardIsNotedAsHavingNoAudioCapture)
{
    ComThread com;
    for (const char* profile : {"demo", "card7130"}) {
        InstallAndUseProfile(profile);
        CCaptureGraphBase base;
        // The capture device is initialised on a graph base of its own, apart from the full graph
        // below, so the device search and the finished preview are checked separately for each
        // profile.
        ASSERT_EQ(base.InitCapDevice("713x BDA Analog Capture", true), S_OK) << profile;
        C713xCaptureGraph graph(AnalogVideo_NTSC_M);
        EXPECT_EQ(graph.InitPreview("713x BDA Analog Capture", "713x BDA Analog Capture"), S_OK) << profile;
        // The card without audio capture takes its sound from the main sound device.
        ComPtr<IBaseFilter> soundCard;
        // A failed lookup by name is an expected result here, because with the "demo" profile no
        // filter of this name belongs in the graph. Both the result code and the pointer are
        // therefore tested instead of asserted.
        const bool fromSoundCard =
            SUCCEEDED(graph.Graph()->FindFilterByName(u"Audio_Cap", &soundCard)) && soundCard;
        EXPECT_EQ(fromSoundCard, std::string(profile) == "card7130") << profile;
    }
}

TEST(DeviceSearch, CollectingListsAllButNeroAndNeverMatches)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    UseRulesProfile();
    C713xCaptureGraph graph(AnalogVideo_NTSC_M);
    LONG count = 0;
    // The count has to be asked first, because this call fills the list that GetAudioDevice then
    // reads by index. Valid indexes run from 0 to count - 1, and both neighbours of that range are
    // checked below.
    ASSERT_EQ(graph.GetAudioDevCount(&count), S_OK);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        ComBstr name;
        ASSERT_EQ(graph.GetAudioDevice(i, &name), S_OK);
        names.push_back(name.Utf8());
    }
    // The order is that of the devices in the profile and, within a device, of its filters. "Nero
    // Sound" comes first among the rules filters and leaves no gap: the next name simply takes its
    // index.
    EXPECT_EQ(names, (std::vector<std::string>{"PC Sound Device", "usb lower case", "USB Line Device", "ULI M9207 ",
                                               "Second Sound Device"}));
    ComBstr none;
    EXPECT_EQ(graph.GetAudioDevice(count, &none), E_FAIL);
    EXPECT_EQ(graph.GetAudioDevice(-1, &none), E_FAIL);

    int compressors = 0;
    ASSERT_EQ(graph.GetCompressCount(&compressors), S_OK);
    // A map makes the check independent of the order of the compressors. Equal names would fall
    // together into one entry, so the counts below prove that a name is present, not how often it
    // was listed.
    std::map<std::string, int> dialogs;
    for (int i = 0; i < compressors; ++i) {
        ComBstr name;
        int hasDialog = -1;
        ASSERT_EQ(graph.GetCompressName(i, &name, &hasDialog), S_OK);
        dialogs[name.Utf8()] = hasDialog;
    }
    EXPECT_EQ(dialogs.count("DIVX"), 1u);
    EXPECT_EQ(dialogs.count("MP4S"), 1u);
    EXPECT_EQ(graph.GetCompressName(compressors, &none, nullptr), E_FAIL);
}

TEST(MainSoundDevice, TheFirstDeviceAfterThePrimaryDriver)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    std::string name;
    // The name is asked from the class without any graph, so it depends on the installed devices
    // alone. The preview further down must then choose the same card by itself.
    EXPECT_EQ(CCaptureGraph::GetMainSoundDeviceName(&name), S_OK);
    EXPECT_EQ(name, "PC Sound Device");
    // With two sound cards the main one is the first, not the last.
    UseRulesProfile();
    EXPECT_EQ(CCaptureGraph::GetMainSoundDeviceName(&name), S_OK);
    EXPECT_EQ(name, "PC Sound Device");
    C713xCaptureGraph graph(AnalogVideo_NTSC_M);
    ASSERT_EQ(graph.InitPreview("713x BDA Analog Capture", "713x BDA Analog Capture"), S_OK);
    ComPtr<IBaseFilter> sound;
    ASSERT_EQ(graph.Graph()->FindFilterByName(u"Audio_Cap", &sound), S_OK);
    ComPtr<IEnumPins> pins;
    sound->EnumPins(&pins);
    ComPtr<IPin> first;
    ULONG fetched = 0;
    // One pin is asked for, which gives the first one in the filter's own order. Its name is what
    // identifies the filter as a sound card input.
    ASSERT_EQ(pins->Next(1, &first, &fetched), S_OK);
    // The sound card's line inputs: the one found is a sound card wave input.
    PIN_INFO info;
    first->QueryPinInfo(&info);
    // QueryPinInfo hands out the owning filter with a reference added. It must be released here,
    // or the filter would outlive the graph.
    info.pFilter->Release();
    EXPECT_EQ(BstrToUtf8(info.achName), "CD Audio");

    // No sound card at all: nothing to name, and the 7130 card's preview cannot start.
    UseModifiedProfile("card7130", [](nlohmann::json& j) { j["devices"].erase(1); });
    // A missing sound card is not an error for the name: the call succeeds and empties the string,
    // which still held "PC Sound Device" from the call before. A caller has to check for an empty
    // name, as the result code does not tell.
    EXPECT_EQ(CCaptureGraph::GetMainSoundDeviceName(&name), S_OK);
    EXPECT_EQ(name, "");
    C713xCaptureGraph without(AnalogVideo_NTSC_M);
    EXPECT_TRUE(FAILED(without.InitPreview("713x BDA Analog Capture", "713x BDA Analog Capture")));
}

TEST(AudioPins, AnEmptyListIsNotKeptForTheName)
{
    ComThread com;
    InstallAndUseProfile("card7130");
    C713xCaptureGraph graph(AnalogVideo_NTSC_M);
    LONG pins = -1;
    // The device list is filled by GetAudioDevCount: before it, the name is not found.
    EXPECT_EQ(graph.GetAudioPinCount(&pins, "PC Sound Device"), E_FAIL);
    // The failing call sets the count to 0, replacing the -1 from above, so a caller that ignores
    // the result code sees an empty list.
    EXPECT_EQ(pins, 0);
    LONG devices = 0;
    ASSERT_EQ(graph.GetAudioDevCount(&devices), S_OK);
    // This is the same name that failed above. If the graph remembered the name together with its
    // empty list, this call would answer from it with no pins; it has to search again now that the
    // device list is filled.
    ASSERT_EQ(graph.GetAudioPinCount(&pins, "PC Sound Device"), S_OK);
    EXPECT_EQ(pins, 4);
    std::vector<std::string> names;
    for (int i = 0; i < pins; ++i) {
        ComBstr name;
        ASSERT_EQ(graph.GetAudioPinName(i, &name), S_OK);
        names.push_back(name.Utf8());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CD Audio", "Microphone", "Aux", "Line In"}));
    ComBstr none;
    EXPECT_EQ(graph.GetAudioPinName(4, &none), E_FAIL);
    // Another name rebuilds the list (here: a device without input pins of its own).
    EXPECT_EQ(graph.GetAudioPinCount(&pins, "No Such Device"), E_FAIL);
    // The failed call for another name has dropped the four pins read before, so index 0 no longer
    // answers. Asking for the sound card once more builds them again, and the count returns to 4.
    EXPECT_EQ(graph.GetAudioPinName(0, &none), E_FAIL);
    EXPECT_EQ(graph.GetAudioPinCount(&pins, "PC Sound Device"), S_OK);
    EXPECT_EQ(pins, 4);
}

// ---- Crossbar routes ----------------------------------------------------------------------------

namespace {

// One input or output of a crossbar. The related value is the index of the partner pin in the same
// direction, joining a video input to its audio input for instance, and -1 means that there is
// none.
struct XbarPin {
    const char* name;
    LONG type;
    LONG related;
};

// A crossbar of made-up pins that records the routes it is given.
class FakeCrossbar final : public CBaseFilter, public IAMCrossbar {
public:
    // Each refused pair is (output, input), the order in which CanRoute takes its arguments. It
    // lets a test forbid a route that the pin types alone would allow.
    FakeCrossbar(std::vector<XbarPin> inputs, std::vector<XbarPin> outputs, std::set<std::pair<LONG, LONG>> refused = {})
        : CBaseFilter("Fake crossbar", &lock_, GUID_NULL), inputs_(std::move(inputs)), outputs_(std::move(outputs)),
          refused_(std::move(refused))
    {
        HRESULT hr = S_OK;
        // The inputs come first and the outputs follow, so output n is pin number inputs + n. With
        // the six board inputs the video output is pin 6 and the audio output pin 7; the tests use
        // these numbers to connect the filters.
        for (const auto& p : inputs_)
            pins_.push_back(std::make_unique<ks::CKsWireInputPin>(this, &lock_, &hr, p.name, Major(p.type), GUID_NULL, REGPINMEDIUM{}));
        for (const auto& p : outputs_)
            pins_.push_back(std::make_unique<ks::CKsWireOutputPin>(this, &lock_, &hr, p.name, Major(p.type), REGPINMEDIUM{}));
    }
    // The connector types are numbered with video below and audio from kPhysConnFirstAudio on, so
    // one comparison decides the media type. CanRoute uses the same border to keep sound and
    // picture apart.
    static GUID Major(LONG type) { return type >= kPhysConnFirstAudio ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo; }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The cast picks the right base of the class, whose address differs from that of the
        // filter part. Everything else goes to the base filter, which answers for the interfaces
        // of an ordinary filter.
        if (iid == IAMCrossbar::kIid)
            return GetInterface(static_cast<IAMCrossbar*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int index) override
    {
        return index >= 0 && index < GetPinCount() ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }
    HRESULT get_PinCounts(LONG* outputs, LONG* inputs) override
    {
        *outputs = static_cast<LONG>(outputs_.size());
        *inputs = static_cast<LONG>(inputs_.size());
        return S_OK;
    }
    // A route is possible when it is not refused and both ends are video or both are audio. On the
    // board, output 1 accepts input 3, but output 0 does not. The refusal is S_FALSE, which is a
    // success code, so a caller must compare with S_OK and not use SUCCEEDED. Both indexes must be
    // in range.
    HRESULT CanRoute(LONG output, LONG input) override
    {
        if (refused_.count({output, input}))
            return S_FALSE;
        return (outputs_[static_cast<std::size_t>(output)].type >= kPhysConnFirstAudio) ==
                       (inputs_[static_cast<std::size_t>(input)].type >= kPhysConnFirstAudio)
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT Route(LONG output, LONG input) override
    {
        // The pair is recorded before the input is checked, so a route to an input that does not
        // exist also shows up in the list. A test can thus see a wrong request even if the caller
        // ignores the error.
        routes.emplace_back(output, input);
        return input >= static_cast<LONG>(inputs_.size()) ? E_INVALIDARG : S_OK;
    }
    HRESULT get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override
    {
        // The index counts within one direction, not over all pins as in GetPin. On a wrong index
        // the two results are left as they were.
        const auto& list = isInput ? inputs_ : outputs_;
        if (index < 0 || index >= static_cast<LONG>(list.size()))
            return E_INVALIDARG;
        *related = list[static_cast<std::size_t>(index)].related;
        *type = list[static_cast<std::size_t>(index)].type;
        return S_OK;
    }

    std::vector<std::pair<LONG, LONG>> routes;

private:
    CCritSec lock_;
    std::vector<XbarPin> inputs_;
    std::vector<XbarPin> outputs_;
    std::set<std::pair<LONG, LONG>> refused_;
    // The pins hold a pointer to the lock. As the last member they are destroyed first, while the
    // lock still exists.
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

// The capture filter's analog video input.
class FakeCaptureInput final : public CBaseFilter {
public:
    FakeCaptureInput() : CBaseFilter("Fake capture", &lock_, GUID_NULL)
    {
        HRESULT hr = S_OK;
        pin_ = std::make_unique<ks::CKsWireInputPin>(this, &lock_, &hr, "Analog Video In", MEDIATYPE_AnalogVideo,
                                                     PIN_CATEGORY_ANALOGVIDEOIN, REGPINMEDIUM{});
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    // The pointer is returned without an added reference, so it is valid only as long as the
    // filter lives. In the tests the topology keeps the filter.
    IPin* Input() { return pin_.get(); }

private:
    CCritSec lock_;
    std::unique_ptr<CBasePin> pin_;
};

// The board's crossbar layout: three video inputs, three audio inputs (the fifth pin the
// external audio), one video and one audio output.
const std::vector<XbarPin> kBoardInputs = {
    {"Video Tuner In", PhysConn_Video_Tuner, 3},  {"Video Composite In", PhysConn_Video_Composite, 4},
    {"Video SVideo In", PhysConn_Video_SVideo, 4}, {"Audio Tuner In", PhysConn_Audio_Tuner, 0},
    {"Audio Line In 1", PhysConn_Audio_Line, 1},   {"Audio Line In 2", PhysConn_Audio_Line, -1},
};
// The two outputs name each other as related. This is how a route found through video output 0
// comes to audio output 1 for its sound.
const std::vector<XbarPin> kBoardOutputs = {{"Video Decoder Out", PhysConn_Video_VideoDecoder, 1},
                                            {"Audio Decoder Out", PhysConn_Audio_AudioDecoder, 0}};

// A filter graph with fake crossbars and a capture filter. The plain pointers give access to the
// fakes' own members, while the ComPtr members and the graph hold the references that keep them
// alive. It creates a COM object, so the COM thread object has to be made before it and outlive
// it.
struct Topology {
    ComPtr<IGraphBuilder> graph;
    std::vector<FakeCrossbar*> crossbars;  // next to the capture filter first
    FakeCaptureInput* capture = nullptr;
    ComPtr<IBaseFilter> captureFilter;
    std::vector<ComPtr<IBaseFilter>> held;

    Topology() { EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK); }
    FakeCrossbar* Add(std::vector<XbarPin> inputs, std::vector<XbarPin> outputs, std::set<std::pair<LONG, LONG>> refused = {})
    {
        auto* x = new FakeCrossbar(std::move(inputs), std::move(outputs), std::move(refused));
        // The new filter starts without a reference, and this pointer takes the first one. It has
        // to do so before the filter is passed to the graph, where an AddRef and Release pair
        // would otherwise delete it.
        ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(x));
        held.push_back(f);
        graph->AddFilter(f, nullptr);
        crossbars.push_back(x);
        return x;
    }
    void AddCapture()
    {
        capture = new FakeCaptureInput;
        captureFilter = static_cast<IBaseFilter*>(capture);
        graph->AddFilter(captureFilter, u"capture");
    }
    // The index counts the inputs first and then the outputs, as in the crossbar's pin list. The
    // returned pointer holds a reference, since the pin itself is handed out without one.
    static ComPtr<IPin> Pin(FakeCrossbar* x, int index)
    {
        return ComPtr<IPin>(x->GetPin(index));
    }
    // The output comes first. ConnectDirect inserts no other filter, so the topology is exactly
    // what the test wrote. A failure leaves only this helper, and the test goes on to its own
    // checks.
    void Link(IPin* out, IPin* in) { ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK); }
};

std::vector<std::string> RouteNames(CCrossbarRouter& router)
{
    long count = 0;
    EXPECT_EQ(router.GetInputCount(&count), S_OK);
    std::vector<std::string> names;
    for (long i = 0; i < count; ++i) {
        // The buffer is zeroed and one byte larger than the length passed, so the text ends even
        // if a name fills the whole length.
        char name[256] = {};
        EXPECT_EQ(router.GetInputName(i, name, 255), S_OK);
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(CrossbarRouter, OneCrossbarGivesOneRoutePerVideoInput)
{
    ComThread com;
    Topology t;
    FakeCrossbar* x = t.Add(kBoardInputs, kBoardOutputs);
    t.AddCapture();
    // Pin 6 is the video output, behind the six inputs. The connection has to exist before the
    // router is made, because its constructor looks for routes from the capture pin backwards.
    t.Link(Topology::Pin(x, 6), t.capture->Input());
    HRESULT hr = E_UNEXPECTED;
    CCrossbarRouter router(t.capture->Input(), &hr);
    EXPECT_EQ(hr, S_OK);
    // The names come from the connector types and not from the pin names, which end in "In". The
    // three audio inputs give no routes of their own; they only accompany a video input.
    EXPECT_EQ(RouteNames(router), (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
    for (const auto& route : router.Routes()) {
        ASSERT_EQ(route.size(), 1u);
        EXPECT_EQ(route[0].videoOutputIndex, 0);
        EXPECT_EQ(route[0].audioOutputIndex, 1);
        EXPECT_EQ(route[0].depth, 0);
    }
    char shortName[6] = {};
    // The length includes the closing zero: six bytes hold the five letters of "Video", and the
    // rest of "Video Composite" is cut without an error.
    EXPECT_EQ(router.GetInputName(1, shortName, sizeof shortName), S_OK);
    EXPECT_STREQ(shortName, "Video");
    EXPECT_EQ(router.GetInputName(3, shortName, sizeof shortName), E_FAIL);
    EXPECT_EQ(router.GetInputName(-1, shortName, sizeof shortName), E_FAIL);
    EXPECT_EQ(router.GetInputName(0, nullptr, 255), E_FAIL);
    long index = -1;
    // Without any selection the index is already 0, so a caller cannot tell from it whether a
    // route was ever chosen.
    EXPECT_EQ(router.GetInputIndex(&index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(router.GetInputIndex(nullptr), E_POINTER);
    EXPECT_EQ(router.GetInputCount(nullptr), E_POINTER);
}

TEST(CrossbarRouter, SelectingARouteRoutesVideoAndItsAudio)
{
    ComThread com;
    // The expected pairs list the video route first and then the audio route. For the tuner, input
    // 0 goes to output 0, and its related input 3 goes to audio output 1. Composite is related to
    // input 4 but gets input 5 if that exists and is audio; otherwise it keeps 4. With no related
    // input the list ends after the video pair.
    const struct {
        const char* what;
        std::vector<XbarPin> inputs;
        long route;
        std::vector<std::pair<LONG, LONG>> routed;  // (output, input) in order
    } cases[] = {
        {"tuner: its related audio input", kBoardInputs, 0, {{0, 0}, {1, 3}}},
        // The driver relates composite and S-Video to input 4; their sound is on input 5.
        {"composite: audio input 5", kBoardInputs, 1, {{0, 1}, {1, 5}}},
        {"S-Video: audio input 5", kBoardInputs, 2, {{0, 2}, {1, 5}}},
        // A crossbar without an audio input at 5 keeps the input its driver relates.
        {"composite on a crossbar with four audio-less inputs",
         {{"Video Tuner In", PhysConn_Video_Tuner, 3},
          {"Video Composite In", PhysConn_Video_Composite, 4},
          {"Video SVideo In", PhysConn_Video_SVideo, 4},
          {"Audio Tuner In", PhysConn_Audio_Tuner, 0},
          {"Audio Line In", PhysConn_Audio_Line, 1}},
         1,
         {{0, 1}, {1, 4}}},
        {"composite on a crossbar whose pin 5 is video",
         {{"Video Tuner In", PhysConn_Video_Tuner, 3},
          {"Video Composite In", PhysConn_Video_Composite, 4},
          {"Video SVideo In", PhysConn_Video_SVideo, 4},
          {"Audio Tuner In", PhysConn_Audio_Tuner, 0},
          {"Audio Line In", PhysConn_Audio_Line, 1},
          {"Video AUX In", PhysConn_Video_AUX, -1}},
         1,
         {{0, 1}, {1, 4}}},
        // A video input without related audio routes video only.
        {"no related audio",
         {{"Video Tuner In", PhysConn_Video_Tuner, -1}, {"Audio Tuner In", PhysConn_Audio_Tuner, -1}},
         0,
         {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Topology t;
        FakeCrossbar* x = t.Add(c.inputs, kBoardOutputs);
        t.AddCapture();
        // The number of inputs is the pin number of the first output: 6 for the board, 5 for the
        // crossbar with five inputs and 2 for the last case.
        t.Link(Topology::Pin(x, static_cast<int>(c.inputs.size())), t.capture->Input());
        HRESULT hr = E_UNEXPECTED;
        CCrossbarRouter router(t.capture->Input(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(router.SetInputIndex(c.route), S_OK);
        // The whole list is compared, so the constructor must not have routed anything while it
        // searched. Finding the routes leaves the crossbar as it is, and only the selection
        // changes it.
        EXPECT_EQ(x->routes, c.routed);
        long index = -1;
        router.GetInputIndex(&index);
        EXPECT_EQ(index, c.route);
        // The replaced audio input stays in the route: selecting it again routes the same.
        x->routes.clear();
        router.SetInputIndex(c.route);
        EXPECT_EQ(x->routes, c.routed);
        // An index outside the list is refused at both ends. The upper limit is taken from the
        // router, because the cases differ in their number of video inputs.
        EXPECT_EQ(router.SetInputIndex(-1), E_FAIL);
        EXPECT_EQ(router.SetInputIndex(static_cast<long>(router.Routes().size())), E_FAIL);
    }
}

TEST(CrossbarRouter, CascadedCrossbarsGiveRoutesFromTheSourceSide)
{
    ComThread com;
    Topology t;
    // Next to the capture filter: inputs "Video Decoder" (from the upstream crossbar) and
    // composite; upstream: tuner and S-Video, the S-Video input not routable.
    FakeCrossbar* near = t.Add({{"From upstream", PhysConn_Video_VideoDecoder, -1}, {"Composite", PhysConn_Video_Composite, -1}},
                               {{"To capture", PhysConn_Video_VideoDecoder, -1}});
    // The last argument refuses output 0 with input 1, which is the S-Video input. Input 2 is
    // audio and fails on its type instead, so only inputs 0 and 3 can lead to a route.
    FakeCrossbar* far = t.Add({{"Tuner", PhysConn_Video_Tuner, -1}, {"SVideo", PhysConn_Video_SVideo, -1},
                               {"Audio", PhysConn_Audio_Line, -1}, {"RGB", PhysConn_Video_RGB, -1}},
                              {{"Out", PhysConn_Video_VideoDecoder, -1}}, {{0, 1}});
    t.AddCapture();
    // The near crossbar has two inputs, so its output is pin 2; the far one has four, so its
    // output is pin 4. The second link makes the near input 0 a passage to the far crossbar
    // instead of a source.
    t.Link(Topology::Pin(near, 2), t.capture->Input());
    t.Link(Topology::Pin(far, 4), Topology::Pin(near, 0));
    HRESULT hr = E_UNEXPECTED;
    CCrossbarRouter router(t.capture->Input(), &hr);
    EXPECT_EQ(hr, S_OK);
    // The search follows near input 0 up to the far crossbar and lists its sources before it goes
    // on to near input 1. The passage itself is not listed, and neither are the refused S-Video
    // and the audio input.
    EXPECT_EQ(RouteNames(router), (std::vector<std::string>{"Video Tuner", "Video RGB", "Video Composite"}));
    const auto& routes = router.Routes();
    ASSERT_EQ(routes.size(), 3u);
    // A route holds one step per crossbar, from the source down to the capture filter. The depth
    // counts the other way, from the capture filter upwards, so the far step comes first with
    // depth 1.
    ASSERT_EQ(routes[0].size(), 2u);
    EXPECT_EQ(routes[0][0].depth, 1);
    EXPECT_EQ(routes[0][0].videoInputIndex, 0);
    EXPECT_EQ(routes[0][1].depth, 0);
    EXPECT_EQ(routes[0][1].videoInputIndex, 0);
    EXPECT_EQ(routes[2].size(), 1u);
    // Selecting the RGB route routes the far crossbar first, then the near one.
    EXPECT_EQ(router.SetInputIndex(1), S_OK);
    // RGB is input 3 of the far crossbar, whose output leads into input 0 of the near one. Each
    // crossbar receives just its own step of the route.
    EXPECT_EQ(far->routes, (std::vector<std::pair<LONG, LONG>>{{0, 3}}));
    EXPECT_EQ(near->routes, (std::vector<std::pair<LONG, LONG>>{{0, 0}}));
}

TEST(CrossbarRouter, NoCrossbarInFrontOfTheCaptureFilterGivesNoRoutes)
{
    ComThread com;
    Topology t;
    t.AddCapture();
    // The value starts as success so that the expected E_FAIL can only come from the constructor.
    // The tests that expect S_OK start with E_UNEXPECTED for the same reason.
    HRESULT hr = S_OK;
    CCrossbarRouter unconnected(t.capture->Input(), &hr);
    EXPECT_EQ(hr, E_FAIL);
    long count = -1;
    // A router whose construction failed can still be asked: it reports zero routes with S_OK and
    // refuses every selection, index 0 included.
    EXPECT_EQ(unconnected.GetInputCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(unconnected.SetInputIndex(0), E_FAIL);
    CCrossbarRouter none(nullptr, &hr);
    EXPECT_EQ(hr, E_POINTER);
}

// ---- Snapshot files -----------------------------------------------------------------------------

namespace {

// Builds a header, a colour table and pixels in one block, as a packed bitmap lies in memory. The
// caller gives the size of the table, so the expected size does not come from the tested code.
// With 4 bits and three colours the pixel bytes are 0x00, 0x11 or 0x22, so both halves of a byte
// name an existing colour.
std::vector<std::uint8_t> PackedDib(int width, int height, WORD bits, DWORD clrUsed, DWORD compression, DWORD sizeImage,
                                    std::size_t tableBytes)
{
    BITMAPINFOHEADER h;
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biSizeImage = sizeImage;
    h.biClrUsed = clrUsed;
    // Rows are padded to whole groups of four bytes. A row of 33 pixels at 8 bits has 264 bits,
    // (264 + 31) / 32 = 9 groups and so 36 bytes; 17 pixels at 1 bit still take 4 bytes.
    const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
    // A given image size wins over the computed one. A negative height means a picture stored from
    // the top down, so only its absolute value counts for the size.
    const std::size_t pixels = sizeImage ? sizeImage : rowBytes * std::size_t(std::abs(height));
    std::vector<std::uint8_t> dib(sizeof h + tableBytes + pixels);
    std::memcpy(dib.data(), &h, sizeof h);
    // Colour table: grey ramp; pixels: a pattern.
    for (std::size_t i = 0; i < tableBytes; ++i)
        dib[sizeof h + i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0 : (i / 4) * 16);
    // Pixels: a pattern whose palette indexes all exist.
    for (std::size_t i = 0; i < pixels; ++i)
        dib[sizeof h + tableBytes + i] = static_cast<std::uint8_t>(clrUsed && bits == 4 ? ((i * 7) % clrUsed) * 0x11 : i * 7);
    return dib;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The highest byte is widened to unsigned before the shift, since as an int a value from 0x80
    // on would reach the sign bit. The caller must make sure that four bytes are there.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST(SnapshotFile, HeaderSizesCountTheColourTableThePictureHolds)
{
    // A colour count of 0 means the full palette at 8 bits and below: 256 entries at 8 bits, 2 at
    // 1 bit. With a count of 3 just three entries are present. Compression 3 puts three 4-byte
    // masks in that place, and a palette on a 32-bit picture takes up space although the pixels do
    // not use it.
    const struct {
        const char* what;
        int width, height;
        WORD bits;
        DWORD clrUsed;
        DWORD compression;
        std::size_t table;  // colour table (and masks) bytes in the picture
        const char* identify;  // what ImageMagick reads
    } cases[] = {
        {"32-bit 720x480", 720, 480, 32, 0, 0, 0, "720x480"},
        {"24-bit, top-down", 64, -16, 24, 0, 0, 0, "64x16"},
        {"8-bit with a full palette", 33, 7, 8, 0, 0, 256 * 4, "33x7"},
        {"4-bit with three colours", 9, 5, 4, 3, 0, 3 * 4, "9x5"},
        {"1-bit with a full palette", 17, 3, 1, 0, 0, 2 * 4, "17x3"},
        {"16-bit bit fields", 10, 4, 16, 0, 3, 3 * 4, "10x4"},
        {"32-bit with a palette for display", 8, 2, 32, 2, 0, 2 * 4, "8x2"},
    };
    const auto dir = pravix::testing::TempDir("bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image size is passed as 0, so the tested function has to work out the pixel bytes
        // from width, height and depth.
        auto dib = PackedDib(c.width, c.height, c.bits, c.clrUsed, c.compression, 0, c.table);
        auto file = BitmapFileFromPackedDib(dib);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), dib.size() + 14);
        EXPECT_EQ((*file)[0], 'B');
        EXPECT_EQ((*file)[1], 'M');
        // The file header keeps the total size at byte 2 and the start of the pixels at byte 10.
        // With the full 8-bit palette the pixels start at 14 + 40 + 1024 = 1078, with three
        // colours at 66. A wrong table size would shift the picture without changing the file
        // size.
        EXPECT_EQ(Le32(*file, 2), file->size());
        EXPECT_EQ(Le32(*file, 10), 14 + 40 + c.table);
        EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file->begin() + 14));
        // The first and the last case both give "32-bit32.bmp". This does no harm, as each file is
        // read before the next one is written.
        const auto path = dir / (std::string(c.what).substr(0, 6) + std::to_string(c.bits) + ".bmp");
        ASSERT_TRUE(platform::files::WriteAtomically(path, *file));
        // An independent program reads the file, so the header is not judged by this code alone.
        // The format prints no line end, and the output can be compared as it is. The tool has to
        // be installed where the test runs.
        const auto shown = pravix::testing::RunTool("identify", {"-format", "%wx%h", path.string()});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out, c.identify);
    }
    // The picture the renderers hand out: 40 + 1 382 400 + 14 bytes, pixels at 54.
    auto vmr = PackedDib(720, 480, 32, 0, 0, 720 * 480 * 4, 0);
    auto file = BitmapFileFromPackedDib(vmr);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 40u + 1382400u + 14u);
    EXPECT_EQ(Le32(*file, 10), 54u);
}

TEST(SnapshotFile, AHeaderThatDoesNotFitItsBytesMakesNoFile)
{
    // The intact picture has 40 bytes of header, 1024 of palette and 256 of pixels, 1320 in all.
    // It is accepted first, so each refusal below comes from the damage alone.
    const auto good = PackedDib(16, 16, 8, 0, 0, 0, 1024);
    EXPECT_TRUE(BitmapFileFromPackedDib(good));
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    // The damages write to the header by byte position: size at 0, width at 4, bit count at 14,
    // compression at 16, image size at 20 and colour count at 32. A second size byte of 0xFF makes
    // 40 into 65320, far beyond the 1320 bytes. An image size of 0xFFFFFFFF would wrap around if
    // it were added in 32 bits. Compressed pixels need a stated size, because width and height do
    // not give it.
    const Damage damages[] = {
        {"cut pixels", [](auto& d) { d.resize(d.size() - 1); }},
        {"cut header", [](auto& d) { d.resize(39); }},
        {"header size too small", [](auto& d) { d[0] = 12; }},
        {"header size past the end", [](auto& d) { d[1] = 0xFF; }},
        {"more colours than bytes", [](auto& d) { d[32] = 0xFF; d[33] = 0xFF; }},
        {"huge image size", [](auto& d) { d[20] = 0xFF; d[21] = 0xFF; d[22] = 0xFF; d[23] = 0xFF; }},
        {"zero width", [](auto& d) { d[4] = d[5] = d[6] = d[7] = 0; }},
        {"odd bit count", [](auto& d) { d[14] = 7; }},
        {"compressed without a size", [](auto& d) { d[16] = 1; }},
    };
    for (const auto& damage : damages) {
        // Each damage works on a fresh copy, so the damages do not add up.
        auto dib = good;
        damage.apply(dib);
        EXPECT_FALSE(BitmapFileFromPackedDib(dib)) << damage.what;
    }
}

// ---- Frame rates of the capture pin ----------------------------------------------------------

namespace {

// An output pin whose stream format is whatever the test puts in it.
class FormatPin final : public CBaseOutputPin, public IAMStreamConfig {
public:
    FormatPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : CBaseOutputPin("Format pin", filter, lock, hr, "Capture") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IAMStreamConfig::kIid)
            return GetInterface(static_cast<IAMStreamConfig*>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        // The type is copied into the pin, so the test can read back what a caller set after the
        // caller has freed its own type.
        format = *type;
        return S_OK;
    }
    // Each call makes a new copy that the caller has to free. The null check turns a failed
    // allocation into an error code instead of a success without a type.
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override
    {
        *type = CreateMediaType(&format);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        *count = 1;
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    // The index is ignored and the capability block is not written, so a caller gets the current
    // format but learns no limits from it.
    HRESULT GetStreamCaps(int, AM_MEDIA_TYPE** type, BYTE*) override { return GetFormat(type); }

    CMediaType format;
};

class FormatFilter final : public CBaseFilter {
public:
    FormatFilter() : CBaseFilter("Format filter", &lock_, GUID_NULL)
    {
        HRESULT hr = S_OK;
        pin_ = std::make_unique<FormatPin>(this, &lock_, &hr);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    FormatPin* Pin() { return pin_.get(); }

private:
    CCritSec lock_;
    std::unique_ptr<FormatPin> pin_;
};

// The 713x graph on a made-up capture filter.
class GraphOnFilter final : public C713xCaptureGraph {
public:
    // The capture filter is put straight into the base's member. This replaces the device search,
    // so the frame rate calls can work without an installed device.
    explicit GraphOnFilter(IBaseFilter* capture) : C713xCaptureGraph(AnalogVideo_PAL_B) { m_pVideoCapture = capture; }
};

}  // namespace

TEST(CaptureFrameRate, AFormatWithoutAPictureTimeHasNoRate)
{
    auto* filter = new FormatFilter;
    ComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(filter));
    VIDEOINFOHEADER info;
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 720;
    info.bmiHeader.biHeight = 576;
    filter->Pin()->format = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_VideoInfo);
    filter->Pin()->format.SetFormat(&info, sizeof info);
    GraphOnFilter graph(held);
    int fps = -1;
    // The failure leaves the caller's number alone, which is why it starts at -1. A missing
    // picture time must not reach the division that turns it into a rate.
    EXPECT_EQ(graph.GetFrameRate(&fps, 0), E_FAIL);
    EXPECT_EQ(fps, -1);
    EXPECT_EQ(graph.SetFrameRate(0, 0), E_INVALIDARG);
    EXPECT_EQ(graph.SetFrameRate(-25, 0), E_INVALIDARG);
    EXPECT_EQ(graph.SetFrameRate(25, 0), S_OK);
    // The picture time counts units of 100 ns, 10,000,000 to the second: 25 pictures give 400000.
    // The format is read through the pin again after each change, because setting it may replace
    // the block behind the pointer.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(filter->Pin()->format.pbFormat)->AvgTimePerFrame, 400000);
    EXPECT_EQ(graph.GetFrameRate(&fps, 0), S_OK);
    EXPECT_EQ(fps, 25);
    EXPECT_EQ(graph.SetFrameRate(30, 0), S_OK);
    // 10,000,000 / 30 is 333333.33 and is cut to 333333. Turned back, it gives slightly more than
    // 30, which still has to come out as the whole number 30.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(filter->Pin()->format.pbFormat)->AvgTimePerFrame, 333333);
    EXPECT_EQ(graph.GetFrameRate(&fps, 0), S_OK);
    EXPECT_EQ(fps, 30);
}

// ---- Trace lines ---------------------------------------------------------------------------------

TEST(CaptureTrace, LinesGoToTheEventLogCutAt1023Characters)
{
    ComThread com;
    const auto log = platform::paths::WindowsDir() / "NXEventLog.log";
    // Without the event log server the lines are lost, silently, and the next line tries again.
    EventLogPrintf("lost %d", 1);
    // This has to be checked before the profile is installed, since the lines after that create
    // the file. The lost line is not kept for later either, as the count of three lines below
    // shows.
    EXPECT_FALSE(fs::exists(log));
    InstallAndUseProfile("demo");
    const std::string longText(2000, 'x');
    EventLogPrintf("%s", longText.c_str());
    EventLogPrintf("Width=%d  Height=%d", 720, 480);
    // The log object is released before the next line is written, so that line needs a new object.
    // The earlier lines must survive this, so the new object has to append to the file.
    ReleaseEventLog();
    EventLogPrintf("after a new log object");
    ReleaseEventLog();
    // Binary mode keeps the "\r" before each line end, where a text stream may drop it on some
    // platforms. The expected texts below therefore end in "\r".
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    // Each line starts with 19 characters that are not compared here. After them come the 1023
    // characters left of the 2000, so the limit applies to the text alone and not to the whole
    // line.
    EXPECT_EQ(lines[0].size(), 19u + 1023u + 1u);  // the "\n" of "\r\n" ends the line
    EXPECT_EQ(lines[0].substr(19), std::string(1023, 'x') + "\r");
    EXPECT_EQ(lines[1].substr(19), "Width=720  Height=480\r");
    EXPECT_EQ(lines[2].substr(19), "after a new log object\r");
}

// ---- Teletext graph ----------------------------------------------------------------------------

// The running object table only lets graph tools find the graph: a build whose registration
// fails stands and runs, and says so in the event log.
TEST(TeleCCGraphBuilder, AGraphTheRunningObjectTableRefusesStillStands)
{
    class WithoutRot final : public CTeleCCGraphBuilder {
    protected:
        // Only the registration is replaced and made to fail; the rest of the build runs as usual
        // on the profile's devices.
        HRESULT AddToRot() override { return E_OUTOFMEMORY; }
    };
    ComThread com;
    InstallAndUseProfile("card7130");
    WithoutRot builder;
    // The build reports success although the registration failed inside it. The checks that follow
    // show the difference: the registration number is 0 and no registered graph is found, but the
    // state and the decoder are those of a complete graph.
    ASSERT_EQ(builder.BuildTeleCCGraph("713x BDA Analog Capture", 0), S_OK);
    EXPECT_EQ(builder.State(), kGraphInitialised);
    EXPECT_EQ(builder.RotRegistration(), 0u);
    EXPECT_EQ(RegisteredGraph(), nullptr);
    EXPECT_NE(builder.WstDecoder(), nullptr);
    EXPECT_TRUE(SUCCEEDED(builder.RunQuiet()));
    EXPECT_EQ(builder.State(), kGraphRunning);
    EXPECT_EQ(builder.ClearTeleCCGraph(), S_OK);
    // Clearing must let go of the decoder as well, so a caller must not use a decoder pointer it
    // fetched before without holding its own reference.
    EXPECT_EQ(builder.WstDecoder(), nullptr);
    // The log object is released before the file is read, as in the trace test. The message is
    // searched for in the whole text because the build may write other lines around it.
    ReleaseEventLog();
    std::ifstream in(platform::paths::WindowsDir() / "NXEventLog.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Build TeleCC Graph: not in the running object table"), std::string::npos) << log;
}
