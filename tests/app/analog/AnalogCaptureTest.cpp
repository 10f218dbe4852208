// The analog capture wrapper on its own, with stand-ins for the capture and tuner servers: its
// settings under VideoParam, the preview size tables and the index they are read back with,
// the preview states and the device names of each board, the recording's picture size and
// encoder, the TV format that follows the channel's standard, and the sound a tuning starts
// with when the TV audio is set by hand.
#include "app/analog/AnalogCapture.h"
#include "app/analog/AnalogVideoSizes.h"
#include "common/AppGlobals.h"
#include "platform/core/Registry.h"
#include "tests/app/analog/AnalogFakes.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace analogtest;
using platform::RegKey;
using platform::RegRoot;

namespace {

// The board flags a case sets, put back afterwards.
struct BoardFlags {
    bool usbTvBox = false;
    bool miniUsbBox = false;
    bool hybrid = false;
    bool bdaTuner = false;
    bool formatByChannel = false;
    bool noAnalogTv = false;
};

// The destructor writes fixed defaults, not the values it found, so two of these with different
// flags must not overlap: the end of the inner one would clear the outer one's board. A wrapper
// has to be constructed after this object and destroyed before it, since it picks its defaults by
// these flags.
class ScopedBoard {
public:
    explicit ScopedBoard(const BoardFlags& flags)
    {
        g_bUsbTvBox = flags.usbTvBox;
        g_bMiniUsbBox = flags.miniUsbBox;
        g_bHybridTuner = flags.hybrid;
        g_bBdaAnalogTuner = flags.bdaTuner;
        g_bTvFormatByChannel = flags.formatByChannel;
        g_bNoAnalogTv = flags.noAnalogTv;
        g_bTvAudioAuto = 1;
        // Only the constructor sets the audio mode. A case that changes it leaves its value
        // standing until the next board is set up.
        g_nTvAudioMode = 0;
    }
    ~ScopedBoard()
    {
        g_bUsbTvBox = g_bMiniUsbBox = g_bHybridTuner = g_bBdaAnalogTuner = g_bTvFormatByChannel = g_bNoAnalogTv = false;
        g_bTvAudioAuto = 1;
    }
};

// A wrapper with stand-in servers; the sleeps of the USB boxes pass at once.
struct Rig {
    // The flags are in force before the body runs, because `board` is a member and members are
    // initialised first. The body then clears the stored settings and only after that builds the
    // wrapper, which reads both while it is constructed.
    explicit Rig(const BoardFlags& flags = {}, int input = kInputTuner, bool withTuner = true)
        : board(flags), capture(new FakeCapture), tuner(new FakeTuner)
    {
        RegKey root;
        // Settings written by an earlier wrapper would replace the defaults the cases count on,
        // such as size index 2. If the parent key does not open there is nothing to delete, so
        // that result is simply passed over.
        if (root.Open(RegRoot::LocalMachine, "software\\Norvalix Pravix") == ERROR_SUCCESS)
            root.DeleteSubKeyTree("VideoParam");
        // These two references are the rig's own and are given back in its destructor. They keep
        // the fakes and their logs readable after the wrapper has let go of its pointers, as
        // InitTuner(false) does with the tuner.
        capture->AddRef();
        tuner->AddRef();
        wrapper = std::make_unique<CAnalogCapture>("713x BDA Analog Capture", nullptr, input);
        wrapper->m_pCapture = capture;
        // This second reference goes with the pointer stored in the wrapper, separate from the
        // rig's own. The tuner below gets its pair in the same way.
        capture->AddRef();
        wrapper->m_bCaptureCreated = 1;
        // Without a tuner the fake still exists in the rig, but the wrapper keeps a null m_pTuner
        // and cannot reach it.
        if (withTuner) {
            wrapper->m_pTuner = tuner;
            tuner->AddRef();
            wrapper->m_bTunerCreated = 1;
        }
    }
    ~Rig()
    {
        // The wrapper has to go first: the destructor body runs before any member is destroyed, so
        // the fakes, the board flags and the manual clock are all still there while the wrapper
        // shuts down and saves its settings.
        wrapper.reset();
        capture->Release();
        tuner->Release();
    }
    // Declared first, so it is constructed before every other member and destroyed after them.
    // Moving it below `wrapper` would change that order.
    pravix::testing::ScopedManualClock clock;
    ScopedBoard board;
    FakeCapture* capture;
    FakeTuner* tuner;
    std::unique_ptr<CAnalogCapture> wrapper;
};

// Reads one stored setting as text, so numbers and strings can be compared alike: a DWORD of
// 4000000 gives "4000000". A missing key and a missing value give different words, which lets a
// case tell "nothing saved at all" from "this one was forgotten".
std::string VideoParam(const char* name)
{
    RegKey key;
    if (key.Open(RegRoot::LocalMachine, kVideoParamKey) != ERROR_SUCCESS)
        return "(no key)";
    if (const auto dword = key.QueryDword(name))
        return std::to_string(*dword);
    return key.QueryString(name).value_or("(none)");
}

// The numeric settings a wrapper must leave behind. They are checked for presence only, since a
// stored 0 reads as "0" and not as "(none)". "Video Type" is not listed because it is text and has
// its own check.
constexpr const char* kDwordValues[] = {
    "Codec Type",          "System Codec Index", "Self Define Profile Index", "Codec Profile Level", "Video Codec Width",
    "Video Codec Height",  "Video Frame Rate Code", "Video Bit Rate",         "Video Format",        "Video Invert",
    "Video Deinterlace",   "Video Encode Level", "Video Off Line",            "Video MPEG Type",     "Audio Bit Rate",
    "Audio Sample Rate",   "Audio channel",      "Cur Video Size",
};

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

TEST(VideoParam, AFirstStartTakesTheDefaultsAndTheWrapperLeavesEveryValueBehind)
{
    // The starting size depends on the board: index 2 is 640x480 on a card, while the mini USB box
    // starts at index 0, which is 320x240.
    struct Case {
        bool miniUsbBox;
        int sizeIndex;
    };
    for (const Case c : {Case{false, 2}, Case{true, 0}}) {
        RegKey root;
        ASSERT_EQ(root.Create(RegRoot::LocalMachine, "software\\Norvalix Pravix"), ERROR_SUCCESS);
        // The parent key is created first so that the deletion has something to work on, even on a
        // machine without any settings. Each round then starts with no VideoParam key, which the
        // "(no key)" check further down relies on.
        root.DeleteSubKeyTree("VideoParam");
        BoardFlags flags;
        flags.miniUsbBox = c.miniUsbBox;
        // Must stand outside the inner block: the wrapper there is constructed and destroyed under
        // these flags.
        ScopedBoard board(flags);
        {
            CAnalogCapture wrapper("713x BDA Analog Capture", nullptr, kInputTuner);
            EXPECT_EQ(wrapper.m_nVideoSizeIndex, c.sizeIndex);
            EXPECT_EQ(wrapper.m_strVideoType, "UYVY");
            EXPECT_STREQ(wrapper.m_szVideoEncoder, kBuiltInVideoEncoder);
            EXPECT_STREQ(wrapper.m_szAudioEncoder, kBuiltInAudioEncoder);
            EXPECT_STREQ(wrapper.m_szAudioDevice, "713x BDA Analog Capture");
            EXPECT_EQ(wrapper.m_nPreviewState, kPreviewStopped);
            EXPECT_EQ(wrapper.m_nProfileLevel, 1);
            const CQualityProfile& p = wrapper.m_Profile;
            // The thirteen profile numbers are compared as one list, so a failure prints them all
            // together. Both lists must keep the same order: type, width, height, frame rate and
            // bit rate first, the three audio numbers last.
            EXPECT_EQ(std::vector<int>({p.m_nMpegType, p.m_nWidth, p.m_nHeight, p.m_nFrameRate, p.m_nBitRate,
                                        p.m_nVideoFormat, p.m_nInvert, p.m_nDeinterlace, p.m_nEncodeLevel, p.m_nOffLine,
                                        p.m_nSampleRate, p.m_nChannel, p.m_nAudioBitRate}),
                      std::vector<int>({2, 640, 480, 3, 4000000, 0, 0, 1, 6, 0, 44100, 2, 224000}));
            EXPECT_EQ(VideoParam("Video Codec Width"), "(no key)") << "nothing is written before the wrapper goes";
        }
        // The block above has ended, so the wrapper's destructor has run and saved the settings.
        // These checks would find no key if they were moved inside it.
        for (const char* name : kDwordValues)
            EXPECT_NE(VideoParam(name), "(none)") << name;
        EXPECT_EQ(VideoParam("Video Type"), "UYVY");
        EXPECT_EQ(VideoParam("Cur Video Size"), std::to_string(c.sizeIndex));
        EXPECT_EQ(VideoParam("Video Bit Rate"), "4000000");
        EXPECT_EQ(VideoParam("Audio channel"), "2");
    }
}

// Saves through one wrapper's destructor and loads through the next one's constructor. Each of the
// thirteen profile numbers differs from its default, for example 352x288 against 640x480, so a
// value that was not saved or not loaded cannot pass by falling back to the default.
TEST(VideoParam, EveryValueComesBackInTheNextWrapper)
{
    {
        CAnalogCapture wrapper("713x BDA Analog Capture", nullptr, kInputTuner);
        wrapper.m_nCodecType = 1;
        wrapper.m_nSystemCodecIndex = 3;
        wrapper.m_nSelfDefineProfileIndex = 4;
        wrapper.m_nProfileLevel = 2;
        wrapper.m_nVideoSizeIndex = 7;
        CQualityProfile& p = wrapper.m_Profile;
        p.m_nMpegType = 0;
        p.m_nWidth = 352;
        p.m_nHeight = 288;
        p.m_nFrameRate = 2;
        p.m_nBitRate = 1150000;
        p.m_nVideoFormat = 1;
        p.m_nInvert = 1;
        p.m_nDeinterlace = 0;
        p.m_nEncodeLevel = 9;
        p.m_nOffLine = 1;
        p.m_nSampleRate = 48000;
        p.m_nChannel = 1;
        p.m_nAudioBitRate = 128000;
        // A video type longer than the 255 bytes the value holds is cut on a character.
        wrapper.SetVideoTypeName(ComBstr(std::string(300, 'Y')).Get());
    }
    // Constructed only after the first wrapper's block has closed, because the settings are
    // written when that wrapper is destroyed.
    CAnalogCapture again("713x BDA Analog Capture", nullptr, kInputTuner);
    EXPECT_EQ(std::vector<int>({again.m_nCodecType, again.m_nSystemCodecIndex, again.m_nSelfDefineProfileIndex,
                                again.m_nProfileLevel, again.m_nVideoSizeIndex}),
              std::vector<int>({1, 3, 4, 2, 7}));
    const CQualityProfile& p = again.m_Profile;
    EXPECT_EQ(std::vector<int>({p.m_nMpegType, p.m_nWidth, p.m_nHeight, p.m_nFrameRate, p.m_nBitRate, p.m_nVideoFormat,
                                p.m_nInvert, p.m_nDeinterlace, p.m_nEncodeLevel, p.m_nOffLine, p.m_nSampleRate,
                                p.m_nChannel, p.m_nAudioBitRate}),
              std::vector<int>({0, 352, 288, 2, 1150000, 1, 1, 0, 9, 1, 48000, 1, 128000}));
    // Of the 300 characters 254 come back; with a terminating zero they make up the 255 bytes.
    EXPECT_EQ(again.m_strVideoType, std::string(254, 'Y'));
}

// ---- Preview sizes ------------------------------------------------------------------------------

TEST(PreviewSizes, EachIndexOfEachTableComesBackFromItsPicture)
{
    // The USB TV box's table names its pictures the way the display page offers them; every
    // size it lists is read back to the same index (352x288 is index 3, 352x240 index 8).
    for (const bool usb : {false, true}) {
        // Last index of each table: the card's runs from 0 to 10, the USB TV box's from 0 to 8.
        const int last = usb ? 8 : 10;
        for (int index = 0; index <= last; ++index) {
            const VideoSize size = PreviewSizeOfIndex(index, usb);
            // One standard with 525 lines and one with 625. A size that is in the table must be
            // found whichever is passed, since the standard only decides when there is no match.
            for (const int code : {1, 8})
                EXPECT_EQ(PreviewSizeIndexOf(size.width, size.height, usb, code), index)
                    << (usb ? "USB TV box " : "card ") << index << " " << size.width << "x" << size.height;
        }
    }
    EXPECT_EQ(PreviewSizeOfIndex(3, true), (VideoSize{352, 288}));
    EXPECT_EQ(PreviewSizeOfIndex(8, true), (VideoSize{352, 240}));
    for (const int outside : {-1, 11, 1000})
        for (const bool usb : {false, true})
            EXPECT_EQ(PreviewSizeOfIndex(outside, usb), (VideoSize{320, 240}));
}

// When no entry matches, the standard's line count picks the index: 2 or 6 on a card, 1 or 4 on
// the USB TV box. So 123x45 on a card gives 2 for code 3 but 6 for code 4. The first two cases are
// real entries that need no fallback: 720x576 is index 7 on a card and 5 on the USB TV box.
TEST(PreviewSizes, APictureOutsideTheTableTakesTheStandardsUsualSize)
{
    struct Case {
        int width, height;
        bool usb;
        int standardCode;
        int index;
    };
    const Case cases[] = {
        {720, 576, false, 8, 7}, {720, 576, true, 8, 5},  {123, 45, false, 1, 2},  {123, 45, false, 3, 2},
        {123, 45, false, 4, 6},  {123, 45, true, 1, 1},   {123, 45, true, 13, 4},  {320, 288, true, 8, 4},
        {320, 288, true, 1, 1},  {640, 288, true, 8, 4},
    };
    // Width and height have to match together. 320x288 on the USB TV box is no entry, although 320
    // is a usual width, so it falls back to 4 for code 8 and to 1 for code 1.
    for (const Case& c : cases)
        EXPECT_EQ(PreviewSizeIndexOf(c.width, c.height, c.usb, c.standardCode), c.index)
            << c.width << "x" << c.height << (c.usb ? " USB TV box" : " card") << " code " << c.standardCode;
}

// Switching the line count keeps the kind of picture: on a card 2 (640x480) becomes 6 (640x576),
// and on the USB TV box 5 (720x576) becomes 2 (720x480). Indexes such as -1 and 42 come back as
// they are here, whereas PreviewSizeOfIndex turns those outside its table into 320x240.
TEST(PreviewSizes, AStandardOfTheOtherLineCountMovesTheIndexToItsPartnerOnlyInsideTheTable)
{
    struct Case {
        int index;
        bool usb;
        bool to625;
        int expected;
    };
    const Case cases[] = {
        // Partners four places apart on a card, three on the USB TV box.
        {2, false, true, 6}, {3, false, true, 7}, {0, false, true, 4}, {6, false, false, 2}, {1, true, true, 4},
        {5, true, false, 2},
        // Already of the new line count, or without a partner in the table: unchanged.
        {6, false, true, 6}, {7, false, true, 7}, {8, false, true, 8}, {10, false, true, 10}, {2, false, false, 2},
        {9, false, false, 9}, {4, true, true, 4}, {6, true, true, 6}, {8, true, true, 8}, {0, true, false, 0},
        {-1, false, true, -1}, {42, false, false, 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewSizeIndexForLines(c.index, c.usb, c.to625), c.expected)
            << c.index << (c.usb ? " USB TV box" : " card") << (c.to625 ? " to 625 lines" : " to 525 lines");
}

TEST(PreviewSizes, TvFormatsOfTheStandardCodes)
{
    // The format is one bit, but not one plain shift of the code. Codes 1 to 3 give 1 << (code -
    // 1), codes from 4 on give 1 << code, and code 6 is the exception that shares 0x80 with code
    // 7. Codes outside 1 to 19 give 0, as 0, 20 and -3 show.
    const std::pair<int, std::int32_t> expected[] = {
        {0, 0},        {1, 0x1},      {2, 0x2},      {3, 0x4},      {4, 0x10},     {5, 0x20},     {6, 0x80},
        {7, 0x80},     {8, 0x100},    {9, 0x200},    {10, 0x400},   {11, 0x800},   {12, 0x1000},  {13, 0x2000},
        {14, 0x4000},  {15, 0x8000},  {16, 0x10000}, {17, 0x20000}, {18, 0x40000}, {19, 0x80000}, {20, 0},
        {-3, 0},
    };
    for (const auto& [code, format] : expected)
        EXPECT_EQ(StandardCodeToTvFormat(code, 0), format) << code;
    // The country row matters here: the same code 10 gives 0x400 in row 0, as the table above
    // expects.
    EXPECT_EQ(StandardCodeToTvFormat(10, 8), 0x100000) << "PAL-N combination in country row 8";
    // The lowest bit of the frequency is the mark. The odd value turns code 13 into 5, the even
    // one just below it leaves 13, and code 4 stays 4 even with the mark.
    EXPECT_EQ(ChannelStandardCode(13, 0x1DD0B591u), 5) << "a SECAM D country's channel broadcast in PAL D";
    EXPECT_EQ(ChannelStandardCode(13, 0x1DD0B590u), 13);
    EXPECT_EQ(ChannelStandardCode(4, 0x1DD0B591u), 4);
}

// ---- Preview ------------------------------------------------------------------------------------

TEST(AnalogPreview, StatesAndWhatEachStepAllows)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    // Running without a build is not an error for the caller: it returns S_OK, sends nothing to
    // the server and leaves the state at stopped.
    EXPECT_EQ(w.RunPreview(), S_OK);
    EXPECT_TRUE(rig.capture->log.Matching("RunPreview").empty()) << "no run before the build";
    EXPECT_EQ(w.m_nPreviewState, kPreviewStopped);

    ASSERT_EQ(w.BuildPreview(), S_OK);
    EXPECT_EQ(w.m_nPreviewState, kPreviewBuilt);
    // The window size is accepted only in the running state, so callers have to build and run
    // before they place the picture.
    EXPECT_EQ(w.SetVideoWinSize(0, 0, 320, 240), E_FAIL) << "built but not running";
    EXPECT_EQ(w.BuildPreview(), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("StartPreview").size(), 1u) << "a built preview is not built again";

    ASSERT_EQ(w.RunPreview(), S_OK);
    EXPECT_EQ(w.m_nPreviewState, kPreviewRunning);
    EXPECT_EQ(w.SetVideoWinSize(0, 0, 320, 240), S_OK);
    EXPECT_EQ(w.StopPreview(), S_OK);
    EXPECT_EQ(w.m_nPreviewState, kPreviewStopped);

    // The preview was stopped just above, so this build really calls the server again. After the
    // refusal the state must not read as built, or the next build would be skipped.
    rig.capture->startPreviewResult = E_FAIL;
    EXPECT_EQ(w.BuildPreview(), E_FAIL);
    EXPECT_EQ(w.m_nPreviewState, kPreviewStopped);
}

// Compares the complete log, so an additional, missing or reordered call fails as well. Type and
// size come before StartPreview on every board. The USB TV box selects no video source, and the
// mini USB box opens its own device name instead of the one given to the wrapper.
TEST(AnalogPreview, EachBoardOpensItsDevicesInItsOrder)
{
    struct Case {
        const char* name;
        BoardFlags flags;
        std::vector<std::string> calls;
    };
    BoardFlags usb;
    usb.usbTvBox = true;
    BoardFlags mini;
    mini.miniUsbBox = true;
    // The USB TV box's second device name ends in a blank, which belongs to the expected text.
    const Case cases[] = {
        {"card", {},
         {"SetVideoType UYVY", "SetVideoSize 640x480", "StartPreview 713x BDA Analog Capture|713x BDA Analog Capture",
          "SetVideoCurSource 0"}},
        {"USB TV box", usb, {"SetVideoType UYVY", "SetVideoSize 720x480", "StartPreview 713x BDA Analog Capture|ULI M9207 "}},
        {"mini USB box", mini,
         {"SetVideoType UYVY", "SetVideoSize 320x240", "put_TVFormat 16", "StartPreview MiniBox Video Capture|MiniBox Video Capture",
          "SetVideoCurSource 0"}},
    };
    for (const Case& c : cases) {
        Rig rig(c.flags);
        // The mask is set for every board, but only the mini USB box passes it on, as
        // "put_TVFormat 16" between the size and the start.
        rig.wrapper->m_nTvFormatMask = 16;
        rig.capture->log.Clear();
        ASSERT_EQ(rig.wrapper->BuildPreview(), S_OK) << c.name;
        EXPECT_EQ(rig.capture->log.Calls(), c.calls) << c.name;
    }
}

// ---- Recording ----------------------------------------------------------------------------------

TEST(AnalogRecording, AFixedSizeProfileRecordsAtItsSizeAndKeepsThePreviewIndex)
{
    struct Case {
        int profile;
        bool usb;
        const char* recordSize;
    };
    // Profile 4 records at 480x576 and profile 1 at 480x480, on a card and on the USB TV box
    // alike, although the two boards have different preview tables.
    for (const Case c : {Case{4, false, "SetVideoSize 480x576"}, Case{1, false, "SetVideoSize 480x480"},
                         Case{4, true, "SetVideoSize 480x576"}, Case{1, true, "SetVideoSize 480x480"}}) {
        BoardFlags flags;
        flags.usbTvBox = c.usb;
        Rig rig(flags);
        CAnalogCapture& w = *rig.wrapper;
        ASSERT_EQ(w.SetPreview(true), S_OK);
        const int previewIndex = w.m_nVideoSizeIndex;
        w.m_nSelfDefineProfileIndex = c.profile;
        // Clearing here drops the preview's own SetVideoSize, so the sizes found below come from
        // the recording.
        rig.capture->log.Clear();
        ASSERT_EQ(w.StartRecord("/tmp/rec.mpg"), S_OK);
        const auto sizes = rig.capture->log.Matching("SetVideoSize");
        ASSERT_FALSE(sizes.empty());
        // The last size sent is the one that counts, because a recording may set more than one on
        // its way. The check for an empty list has to come first, as back() needs an element.
        EXPECT_EQ(sizes.back(), c.recordSize) << "profile " << c.profile;
        const auto calls = rig.capture->log.Calls();
        // The whole line is searched for, so device, both encoders and the file name have to be
        // right in one and the same call.
        const auto start = std::find(calls.begin(), calls.end(), std::string("StartCapture 713x BDA Analog Capture|") +
                                                                     kBuiltInVideoEncoder + "|" + kBuiltInAudioEncoder +
                                                                     "|/tmp/rec.mpg");
        EXPECT_NE(start, calls.end());
        EXPECT_EQ(w.m_nVideoSizeIndex, previewIndex) << "the member keeps the preview's index";
    }
}

// Codec type 1 takes the system compressor with the chosen index, so index 1 gives "Outside Video
// Compressor B". Type 0 takes the built-in encoder. Both recordings use one wrapper, so a
// compressor name left over from the first would show in the second.
TEST(AnalogRecording, TheEncoderFollowsTheCodecTypeOfEachRecording)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    rig.capture->compressors = {"Outside Video Compressor A", "Outside Video Compressor B"};
    ASSERT_EQ(w.SetPreview(true), S_OK);

    w.m_nCodecType = 1;
    w.m_nSystemCodecIndex = 1;
    rig.capture->log.Clear();
    ASSERT_EQ(w.StartRecord("/tmp/a.avi"), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("StartCapture").back(),
              std::string("StartCapture 713x BDA Analog Capture|Outside Video Compressor B|") + kBuiltInAudioEncoder +
                  "|/tmp/a.avi");
    EXPECT_TRUE(rig.capture->log.Matching("PutVideoEncoderConfig").empty()) << "a system compressor takes no MPEG settings";
    ASSERT_EQ(w.StopRecord(), S_OK);

    // Back to MPEG: the built-in encoder records again, with its settings.
    w.m_nCodecType = 0;
    // Without this the lists below would also hold calls of the first recording, and the
    // comparisons with exactly one entry could fail.
    rig.capture->log.Clear();
    ASSERT_EQ(w.StartRecord("/tmp/b.mpg"), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("StartCapture").back(),
              std::string("StartCapture 713x BDA Analog Capture|") + kBuiltInVideoEncoder + "|" + kBuiltInAudioEncoder +
                  "|/tmp/b.mpg");
    // The default profile's frame rate value 3 reaches the encoder as code 4.
    EXPECT_EQ(rig.capture->log.Matching("PutVideoEncoderConfig"), std::vector<std::string>{"PutVideoEncoderConfig 640x480 rate 4"});
    // The prefix gathers three different setters, and the log keeps their order: bit rate,
    // sampling frequency, channels.
    EXPECT_EQ(rig.capture->log.Matching("PutAudio"),
              (std::vector<std::string>{"PutAudioBitrate 224000", "PutAudioFrequency 44100", "PutAudioChannel 2"}));
    EXPECT_EQ(rig.capture->log.Matching("PutMultiplexFormat"), std::vector<std::string>{"PutMultiplexFormat 2"});
}

TEST(AnalogRecording, ACompressorNameIsCutToTheFieldAndTouchesNothingBeyond)
{
    // The lengths stand around the limit of 254 characters: an empty name, the longest that fits,
    // the first that loses a character, and one far too long. In each case the recording still
    // starts.
    for (const std::size_t length : {std::size_t(0), std::size_t(254), std::size_t(255), std::size_t(300)}) {
        Rig rig;
        CAnalogCapture& w = *rig.wrapper;
        rig.capture->compressors = {std::string(length, 'x')};
        ASSERT_EQ(w.SetPreview(true), S_OK);
        w.m_nCodecType = 1;
        w.m_nSystemCodecIndex = 0;
        const HRESULT hr = w.StartRecord("/tmp/c.avi");
        EXPECT_EQ(hr, S_OK) << length;
        EXPECT_EQ(std::string(w.m_szVideoEncoder), std::string(std::min<std::size_t>(length, 254), 'x')) << length;
        // The other text fields of the same object are compared too, because a write past the end
        // of the encoder name could spill into them.
        EXPECT_STREQ(w.m_szAudioEncoder, kBuiltInAudioEncoder) << length;
        EXPECT_STREQ(w.m_szAudioDevice, "713x BDA Analog Capture") << length;
    }
}

// The profile asks for 720x576 while the preview shows 640x480. Recording sends the larger size
// but leaves the index at 2, and that index is what the stop uses to restore the preview.
TEST(AnalogRecording, TheMpegEncodersSizeRebuildsThePreviewAndTheStopTakesThePreviewSizeBack)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    ASSERT_EQ(w.SetPreview(true), S_OK);
    w.m_Profile.m_nWidth = 720;
    w.m_Profile.m_nHeight = 576;
    rig.capture->log.Clear();
    ASSERT_EQ(w.StartRecord("/tmp/d.mpg"), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("SetVideoSize").back(), "SetVideoSize 720x576");
    EXPECT_EQ(w.m_nVideoSizeIndex, 2);
    rig.capture->log.Clear();
    ASSERT_EQ(w.StopRecord(), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("SetVideoSize").back(), "SetVideoSize 640x480");
    EXPECT_EQ(w.m_nPreviewState, kPreviewRunning);
}

TEST(AnalogRecording, CompositeWithoutATunerRecordsAndStopsByTheCapturesOwnFormat)
{
    // Composite on a board without analog TV: no tuner object exists. The size index of a
    // picture outside the table comes from the capture's TV format (PAL: 640x576).
    BoardFlags flags;
    flags.noAnalogTv = true;
    Rig rig(flags, kInputComposite, false);
    CAnalogCapture& w = *rig.wrapper;
    ASSERT_EQ(w.m_pTuner, nullptr);
    ASSERT_EQ(w.SetPreview(true), S_OK);
    w.m_Profile.m_nWidth = 500;
    w.m_Profile.m_nHeight = 400;
    // 0x10 is the format of standard code 4, which has 625 lines, so the unlisted 500x400 falls
    // back to index 6.
    rig.capture->tvFormat = 0x10;
    rig.capture->log.Clear();
    ASSERT_EQ(w.StartRecord("/tmp/e.mpg"), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("SetVideoSize").back(), "SetVideoSize 640x576");
    EXPECT_EQ(w.StopRecord(), S_OK);
    EXPECT_EQ(w.GetVideoSizeIndex(500, 400), 6);
    // The same picture now gives another index, which shows that the capture's format is asked on
    // each call and not remembered.
    rig.capture->tvFormat = 0x1;
    EXPECT_EQ(w.GetVideoSizeIndex(500, 400), 2) << "NTSC: 640x480";
}

// A recording takes two steps at the server, and a failure of either must reach the caller as
// E_FAIL. When StartCapture fails, RunCapture must not be called.
TEST(AnalogRecording, AFailedStartTellsTheMainWindowOrShowsItsBox)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    ASSERT_EQ(w.SetPreview(true), S_OK);
    rig.capture->startCaptureResult = E_FAIL;
    EXPECT_EQ(w.StartRecord("/tmp/f.mpg"), E_FAIL);
    EXPECT_TRUE(rig.capture->log.Matching("RunCapture").empty());
    rig.capture->startCaptureResult = S_OK;
    // StartCapture succeeds again, so this time the failure comes from the second step. The
    // earlier failed attempt does not stop the wrapper from trying once more.
    rig.capture->runCaptureResult = E_FAIL;
    EXPECT_EQ(w.StartRecord("/tmp/f.mpg"), E_FAIL);
}

// ---- Tuner -------------------------------------------------------------------------------------

TEST(AnalogTuner, EachBoardInitialisesItsTunerPath)
{
    struct Case {
        BoardFlags flags;
        const char* call;
    };
    // The expected path numbers are 1 for a plain card, 4 for the USB TV box, 2 for the mini USB
    // box, and 5 for both the hybrid and the BDA tuner.
    BoardFlags usb, mini, hybrid, bda;
    usb.usbTvBox = true;
    mini.miniUsbBox = true;
    hybrid.hybrid = true;
    bda.bdaTuner = true;
    for (const Case& c : {Case{{}, "InitTuner 1"}, Case{usb, "InitTuner 4"}, Case{mini, "InitTuner 2"},
                          Case{hybrid, "InitTuner 5"}, Case{bda, "InitTuner 5"}}) {
        Rig rig(c.flags);
        EXPECT_EQ(rig.wrapper->InitTuner(true), S_OK);
        EXPECT_EQ(rig.tuner->log.Matching("InitTuner"), std::vector<std::string>{c.call});
        // -1 matches no standard code, so the first channel after the start cannot be taken for
        // one of an unchanged standard.
        EXPECT_EQ(rig.wrapper->m_nLastStandardCode, -1);
        // Switching off gives up the tuner: pointer and flag are cleared together.
        EXPECT_EQ(rig.wrapper->InitTuner(false), S_OK);
        EXPECT_EQ(rig.wrapper->m_pTuner, nullptr);
        EXPECT_EQ(rig.wrapper->m_bTunerCreated, 0);
    }
}

TEST(AnalogTuner, TheTvFormatFollowsTheChannelsStandardAndAnUnknownChannelChangesNothing)
{
    BoardFlags flags;
    flags.formatByChannel = true;
    Rig rig(flags);
    CAnalogCapture& w = *rig.wrapper;
    ASSERT_EQ(w.SetPreview(true), S_OK);
    rig.tuner->standardCode = 13;  // SECAM D
    // Keys are channels, values are frequencies. The odd value of channel 8 carries the mark in
    // its lowest bit, so standard code 13 becomes 5 there and the format 0x20, logged as 32.
    // Channels 6 and 7 keep code 13 and format 0x2000, logged as 8192.
    rig.tuner->frequencies = {{6, 182250000u}, {7, 191250000u}, {8, 199250001u}};

    rig.capture->log.Clear();
    EXPECT_EQ(w.SetChannel(6), S_OK);
    EXPECT_EQ(w.SetChannel(7), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("SetTVFormat"), std::vector<std::string>{"SetTVFormat 8192"})
        << "two channels of one standard: one format";
    EXPECT_EQ(w.SetChannel(8), S_OK);
    EXPECT_EQ(rig.capture->log.Matching("SetTVFormat").back(), "SetTVFormat 32") << "marked as broadcast in PAL D";
    EXPECT_EQ(w.m_nTvFormatMask, 0x20);

    const auto before = rig.capture->log.Matching("SetTVFormat");
    // The fake has no frequency for 99 and answers E_FAIL. Neither the format nor the remembered
    // code 5 may move; the return value is left open here.
    w.SetChannel(99);
    EXPECT_EQ(rig.capture->log.Matching("SetTVFormat"), before) << "a channel the table does not know";
    EXPECT_EQ(w.m_nLastStandardCode, 5);

    // Without the flag the format is the capture's own.
    g_bTvFormatByChannel = false;
    // Resets the remembered code, so that the missing call below is due to the flag and not to an
    // unchanged standard.
    w.m_nLastStandardCode = -1;
    rig.capture->log.Clear();
    EXPECT_EQ(w.UpdateTVFormat(6), S_OK);
    EXPECT_TRUE(rig.capture->log.Matching("SetTVFormat").empty());
}

TEST(AnalogTuner, WithTheTvAudioSetByHandEveryTuningStartsInMono)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    // The tuner and the global mode both start in stereo, so a switch to mono is visible in each.
    rig.tuner->audioFormat = FORMAT_STEREO;
    g_nTvAudioMode = FORMAT_STEREO;

    g_bTvAudioAuto = 1;
    ASSERT_EQ(w.put_Channel(25), S_OK);
    // With automatic audio the tuning is the only call: the sound format is not touched.
    EXPECT_EQ(rig.tuner->log.Calls(), std::vector<std::string>{"put_Channel 25"});
    EXPECT_EQ(w.SetTVAudioFormat(FORMAT_CHANNEL_A), S_OK);
    EXPECT_EQ(rig.tuner->log.Matching("SetTVAudioFormat"), std::vector<std::string>{"SetTVAudioFormat 16"});

    g_bTvAudioAuto = 0;
    // The call above left the fake on channel A, so stereo is set again before the second half.
    rig.tuner->audioFormat = FORMAT_STEREO;
    rig.tuner->log.Clear();
    ASSERT_EQ(w.put_Channel(39), S_OK);
    // Mono has to be set before the channel changes, and comparing the full list checks that
    // order. The 1 is FORMAT_MONO.
    EXPECT_EQ(rig.tuner->log.Calls(), (std::vector<std::string>{"SetTVAudioFormat 1", "put_Channel 39"}));
    EXPECT_EQ(g_nTvAudioMode, FORMAT_MONO);
    rig.tuner->log.Clear();
    EXPECT_EQ(w.SetTVAudioFormat(FORMAT_STEREO), S_OK);
    EXPECT_TRUE(rig.tuner->log.Matching("SetTVAudioFormat").empty()) << "set by hand: the forward does nothing";
}

TEST(AnalogTuner, TheSheetsSlotsReachTheirServersAndRefuseWithoutThem)
{
    Rig rig;
    CAnalogCapture& w = *rig.wrapper;
    VVideoSet& set = w;
    EXPECT_EQ(set.SetColor(kColorBrightness, 140, kColorFlagsManual), S_OK);
    // The color call goes through to the capture server unchanged: brightness is property 0 and
    // the manual flag is 2.
    EXPECT_EQ(rig.capture->log.Matching("SetColor"), std::vector<std::string>{"SetColor 0=140 flags 2 preview 1"});
    LONG first = 0, last = 0;
    EXPECT_EQ(set.ChannelMinMax(&first, &last), S_OK);
    // 2 and 69 are the limits the fake tuner reports unless a case sets others.
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(LONG(2), LONG(69)));
    EXPECT_EQ(set.put_Channel(5), S_OK);
    LONG channel = 0;
    EXPECT_EQ(set.get_Channel(&channel), S_OK);
    EXPECT_EQ(channel, 5);

    // Composite on a board without analog TV lends a wrapper without tuner to the sheet.
    Rig noTuner({}, kInputComposite, false);
    VVideoSet& bare = *noTuner.wrapper;
    EXPECT_EQ(bare.ChannelMinMax(&first, &last), E_FAIL);
    EXPECT_EQ(bare.put_Channel(5), E_FAIL);
    EXPECT_EQ(bare.GetTVStandard(&channel), E_FAIL);
    // Both reasons to refuse apply here, a null pointer and no tuner. E_POINTER shows that the
    // pointers are checked first.
    EXPECT_EQ(bare.ChannelMinMax(nullptr, &last), E_POINTER);
}
