// The capture server through its class id, as the main program uses it: registration and
// slot order, what each method does without a graph, the pending settings, and preview,
// recording, time shift and snapshots on the simulated boards (the 713x card of the demo
// profile, the ULi USB box, the mini USB box with its MPEG encoder, the 7130 card).
#include "tests/capture/CaptureBoards.h"
#include "tests/capture/CaptureTestKit.h"

#include "eventlog/NXMisc.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/UiTesting.h"

#include <csignal>
#include <cstring>
#include <fstream>

#include <dlfcn.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace capture_test;
using platform::RegKey;
using platform::RegRoot;

namespace {

// Splits a rate such as "30000/1001": the numerator goes out through the pointer, 30000, and the
// denominator is returned, 1001. Text without a slash is a whole number over 1, so "25" gives 25
// and 1. atoi turns text that is no number into 0, which the caller has to expect in the
// denominator.
int Denominator(const std::string& rate, int* numerator)
{
    // When no slash is found, slash is npos and substr(0, npos) is the whole text, so the
    // numerator needs no case of its own.
    const auto slash = rate.find('/');
    *numerator = std::atoi(rate.substr(0, slash).c_str());
    return slash == std::string::npos ? 1 : std::atoi(rate.substr(slash + 1).c_str());
}

// Turns the probe's rate text into a number the tests can compare with a tolerance: "30000/1001"
// becomes about 29.97. A rate of "0/0" comes back as 0 instead of dividing by zero.
double FramesPerSecond(const std::string& rate)
{
    int numerator = 0;
    const int denominator = Denominator(rate, &numerator);
    return denominator ? double(numerator) / denominator : 0;
}

// The vtable slot of a virtual method, as the Itanium C++ ABI encodes it in a pointer to
// member (the byte offset in the vtable, plus one).
template <class Method>
std::ptrdiff_t SlotOf(Method method)
{
    // With 8-byte pointers, a method in slot 7 lies at byte offset 56, so the raw word is 57 and
    // (57 - 1) / 8 gives 7 again. This holds for virtual methods alone; for any other method the
    // word is a code address and the result means nothing.
    std::uintptr_t raw = 0;
    // A pointer to member is wider than one word in this ABI, because a this-adjustment follows
    // the first word. The memcpy takes the first word alone, and the assertion ensures there are
    // that many bytes to copy.
    static_assert(sizeof(method) >= sizeof(raw));
    std::memcpy(&raw, &method, sizeof raw);
    return static_cast<std::ptrdiff_t>((raw - 1) / sizeof(void*));
}

}  // namespace

// ---- Registration and slots ------------------------------------------------------------------

TEST(CaptureServer, RegistersEachClassWithItsProgIdsAndTheTypeLibrary)
{
    // Declared first so that it is destroyed last, after the registry keys and COM pointers below
    // it in the test have let go. The other tests keep the same order.
    ComThread com;
    InstallAndUseProfile("demo");
    // One row for each class: the id, then the texts expected under it. The version-independent
    // ProgID is the versioned one without its ".1", and the CurVer key checked below links the
    // two.
    const struct {
        CLSID clsid;
        const char* description;
        const char* progId;
        const char* independent;
    } classes[] = {
        {CLSID_Capture, "Capture Class", "NXCapture.Capture.1", "NXCapture.Capture"},
        {CLSID_TeleCCGraph, "TeleCCGraph Class", "NXCapture.TeleCCGraph.1", "NXCapture.TeleCCGraph"},
        {CLSID_PlayBack, "PlayBack Class", "NXCapture.PlayBack.1", "NXCapture.PlayBack"},
    };
    for (const auto& c : classes) {
        RegKey key;
        // Asserted, not merely expected, since the subkeys below are opened relative to this key.
        ASSERT_EQ(key.Open(RegRoot::ClassesRoot, "CLSID\\" + GuidToString(c.clsid)), ERROR_SUCCESS) << c.progId;
        EXPECT_EQ(key.QueryString(""), c.description);
        const std::pair<const char*, std::string> values[] = {
            {"ProgID", c.progId},
            {"VersionIndependentProgID", c.independent},
            {"TypeLib", GuidToString(LIBID_NXCAPTURELib)},
            {"InprocServer32", (platform::paths::LibDir() / "libNXCapture.so").string()},
        };
        for (const auto& [sub, value] : values) {
            RegKey k;
            ASSERT_EQ(k.Open(key, sub), ERROR_SUCCESS) << sub;
            EXPECT_EQ(k.QueryString(""), value) << sub;
        }
        // The result of this Open is not looked at: the loop above has already asserted that the
        // same subkey opens. The key is needed again for its named ThreadingModel value, while the
        // loop read the default value.
        RegKey server;
        server.Open(key, "InprocServer32");
        EXPECT_EQ(server.QueryString("ThreadingModel"), "Apartment");
        RegKey programmable;
        EXPECT_EQ(programmable.Open(key, "Programmable"), ERROR_SUCCESS);
        // CurVer hangs under the version-independent name and holds the versioned one, so
        // NXCapture.Capture must lead to NXCapture.Capture.1. The lookup after it goes from the
        // version-independent name to the class id.
        RegKey curVer;
        ASSERT_EQ(curVer.Open(RegRoot::ClassesRoot, std::string(c.independent) + "\\CurVer"), ERROR_SUCCESS);
        EXPECT_EQ(curVer.QueryString(""), c.progId);
        CLSID byName{};
        EXPECT_EQ(CLSIDFromProgID(c.independent, &byName), S_OK);
        EXPECT_EQ(byName, c.clsid);
    }
    // The server counts its objects for DllCanUnloadNow.
    void* library = ::dlopen((platform::paths::LibDir() / "libNXCapture.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only for a library already in the process, so a null here means
    // the server was not loaded at this point. The handle still counts as a reference, which the
    // dlclose at the end gives back.
    ASSERT_NE(library, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    // Has to run before the first object is created here: S_OK means that no object is alive. An
    // object left behind earlier in the same process would show up at this line.
    EXPECT_EQ(canUnload(), S_OK);
    auto capture = NewCapture();
    ASSERT_TRUE(capture);
    EXPECT_EQ(canUnload(), S_FALSE);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(capture.QueryInterface(&dispatch), S_OK);
    // Starts at a value the call must overwrite, so the 0 checked below was really written by
    // GetTypeInfoCount.
    UINT typeInfo = 9;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfo), S_OK);
    EXPECT_EQ(typeInfo, 0u);
    // Both pointers refer to the same object and hold a reference apiece. Unless both are dropped
    // the object stays alive, and the last DllCanUnloadNow would still answer S_FALSE.
    dispatch = nullptr;
    capture = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(library);
}

// Callers built against the type library reach a method by its vtable position, so inserting,
// removing or reordering a virtual method in ICapture breaks them without a compile error.
// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, which leaves 7 for the first method of the
// interface.
TEST(CaptureServer, ICaptureMethodsSitInTheirTypeLibrarySlots)
{
    const std::pair<std::ptrdiff_t, std::ptrdiff_t> slots[] = {
        {SlotOf(&ICapture::StartPreview), 7},       {SlotOf(&ICapture::RunPreview), 8},
        {SlotOf(&ICapture::StartCapture), 9},       {SlotOf(&ICapture::RunCapture), 10},
        {SlotOf(&ICapture::StopCapture), 11},       {SlotOf(&ICapture::GetCompressName), 12},
        {SlotOf(&ICapture::GetCompressCount), 13},  {SlotOf(&ICapture::StopPreview), 14},
        {SlotOf(&ICapture::SetVideoWinSize), 15},   {SlotOf(&ICapture::GetColorRange), 16},
        {SlotOf(&ICapture::SetColor), 17},          {SlotOf(&ICapture::GetColor), 18},
        {SlotOf(&ICapture::GetVideoInputCount), 19}, {SlotOf(&ICapture::GetVideoInputName), 20},
        {SlotOf(&ICapture::SetVideoCurSource), 21}, {SlotOf(&ICapture::GetVideoCurSource), 22},
        {SlotOf(&ICapture::GetNumberOfcapabilitied), 23}, {SlotOf(&ICapture::GetVideoType), 24},
        {SlotOf(&ICapture::SetVideoType), 25},      {SlotOf(&ICapture::SetVideoSize), 26},
        {SlotOf(&ICapture::GetCurMediaType), 27},   {SlotOf(&ICapture::GetAudioFrequency), 28},
        {SlotOf(&ICapture::PutAudioChannel), 29},   {SlotOf(&ICapture::GetAudioChannel), 30},
        {SlotOf(&ICapture::PutAudioFrequency), 31}, {SlotOf(&ICapture::GetAudioBitrate), 32},
        {SlotOf(&ICapture::PutAudioBitrate), 33},   {SlotOf(&ICapture::GetMuxMaxvolumeSize), 34},
        {SlotOf(&ICapture::GetMuxTotalSize), 35},   {SlotOf(&ICapture::PutMuxMaxVolumeSize), 36},
        {SlotOf(&ICapture::GetMuxFormat), 37},      {SlotOf(&ICapture::PutMultiplexFormat), 38},
        {SlotOf(&ICapture::SetCompressorConfig), 39}, {SlotOf(&ICapture::GetAudioPinCount), 40},
        {SlotOf(&ICapture::GetAudioPinName), 41},   {SlotOf(&ICapture::GetAudioDevCount), 42},
        {SlotOf(&ICapture::GetAudioDevice), 43},    {SlotOf(&ICapture::SetSampleCallBack), 44},
        {SlotOf(&ICapture::SnapShot), 45},          {SlotOf(&ICapture::get_VolumeRange), 46},
        {SlotOf(&ICapture::get_Balance), 47},       {SlotOf(&ICapture::put_Balance), 48},
        {SlotOf(&ICapture::get_Volume), 49},        {SlotOf(&ICapture::put_Volume), 50},
        {SlotOf(&ICapture::PipStop), 51},           {SlotOf(&ICapture::PipStart), 52},
        {SlotOf(&ICapture::StartTimeShift), 53},    {SlotOf(&ICapture::StopTimeShift), 54},
        {SlotOf(&ICapture::SetWindowForeground), 55}, {SlotOf(&ICapture::put_MessageDrain), 56},
        {SlotOf(&ICapture::put_Owner), 57},         {SlotOf(&ICapture::PutVideoEncoderConfig), 58},
        {SlotOf(&ICapture::GetVideoEncoderConfig), 59}, {SlotOf(&ICapture::IsSignalLocked), 60},
        {SlotOf(&ICapture::GetCurPos), 61},         {SlotOf(&ICapture::StartTimeShiftExt), 62},
        {SlotOf(&ICapture::GetSampleByte), 63},     {SlotOf(&ICapture::ResetSampleCounter), 64},
        {SlotOf(&ICapture::SetAutoFileSwitch), 65}, {SlotOf(&ICapture::SetSizeNotify), 66},
        {SlotOf(&ICapture::DrawDCToVMR), 67},       {SlotOf(&ICapture::ClearVMR), 68},
        {SlotOf(&ICapture::put_TVFormat), 69},      {SlotOf(&ICapture::ToggleMute), 70},
        {SlotOf(&ICapture::IsMute), 71},            {SlotOf(&ICapture::SetTVFormat), 72},
        {SlotOf(&ICapture::GetTVFormat), 73},
    };
    // The number in the message is the row, not the slot: row 0 is slot 7, so a failure at "method
    // 10" concerns slot 17, SetColor.
    for (std::size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i].first, slots[i].second) << "method " << i;
    // Checks the base the table stands on. If IDispatch had a method more or less, Invoke would
    // leave slot 6 and every row above would shift with it.
    EXPECT_EQ(SlotOf(&IDispatch::Invoke), 6);
    // Slots 7 to 73 make 73 - 7 + 1 = 67 methods. The count catches a row that was dropped from
    // the table, which the loop could not notice.
    EXPECT_EQ(std::size(slots), 67u);
}

// The same check for the teletext-side interface, whose twelve methods fill slots 7 to 18. It also
// derives from IDispatch, so its own methods start at 7 too.
TEST(CaptureServer, ITeleCCGraphMethodsSitInTheirTypeLibrarySlots)
{
    const std::pair<std::ptrdiff_t, std::ptrdiff_t> slots[] = {
        {SlotOf(&ITeleCCGraph::BuildTeleCCGraph), 7},       {SlotOf(&ITeleCCGraph::ClearTeleCCGraph), 8},
        {SlotOf(&ITeleCCGraph::RunGraph), 9},               {SlotOf(&ITeleCCGraph::SetVideoWindow), 10},
        {SlotOf(&ITeleCCGraph::SetWindowPosition), 11},     {SlotOf(&ITeleCCGraph::SetHoldPage), 12},
        {SlotOf(&ITeleCCGraph::SetAnswerMode), 13},         {SlotOf(&ITeleCCGraph::SetCurrentPage), 14},
        {SlotOf(&ITeleCCGraph::SetDrawBackgroundMode), 15}, {SlotOf(&ITeleCCGraph::SetRedrawAlways), 16},
        {SlotOf(&ITeleCCGraph::SetBackgroundColor), 17},    {SlotOf(&ITeleCCGraph::GetCurrentPage), 18},
    };
    for (std::size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i].first, slots[i].second) << "method " << i;
}

// ---- Without a graph -----------------------------------------------------------------------------

TEST(CaptureServer, EveryGraphMethodWithoutAGraphFailsAndChangesNothing)
{
    ComThread com;
    InstallAndUseProfile("demo");
    auto capture = NewCapture();
    ASSERT_TRUE(capture);
    // The out parameters start at 7, a value no failing call may replace. The lambdas below
    // capture these variables by reference, so they write to the very objects the loop inspects.
    LONG l = 7;
    INT i = 7;
    LONGLONG ll = 7;
    BSTR s = nullptr;
    RECT rect{0, 0, 10, 10};
    _NormalizedRect where{0, 0, 1, 1};
    _mpegvideoencoder config;
    VARIANT none;
    // Each row pairs a name for the failure message with a call that needs a graph. StartPreview,
    // SetVideoType, SetVideoSize, put_TVFormat and get_VolumeRange are left out because they
    // follow other rules and are checked after the loop.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"RunPreview", [&] { return capture->RunPreview(); }},
        {"StartCapture", [&] { return capture->StartCapture(nullptr, nullptr, nullptr, nullptr); }},
        {"RunCapture", [&] { return capture->RunCapture(); }},
        {"StopCapture", [&] { return capture->StopCapture(); }},
        {"GetCompressName", [&] { return capture->GetCompressName(0, &s, &i); }},
        {"GetCompressCount", [&] { return capture->GetCompressCount(&l); }},
        {"StopPreview", [&] { return capture->StopPreview(); }},
        {"SetVideoWinSize", [&] { return capture->SetVideoWinSize(0, 0, 320, 240); }},
        {"GetColorRange", [&] { return capture->GetColorRange(0, &l, &l, &l, &l, &l, 1); }},
        {"SetColor", [&] { return capture->SetColor(0, 1, 2, 1); }},
        {"GetColor", [&] { return capture->GetColor(0, &l, &l, 1); }},
        {"GetVideoInputCount", [&] { return capture->GetVideoInputCount(&l); }},
        {"GetVideoInputName", [&] { return capture->GetVideoInputName(0, &s); }},
        {"SetVideoCurSource", [&] { return capture->SetVideoCurSource(0); }},
        {"GetVideoCurSource", [&] { return capture->GetVideoCurSource(&l); }},
        {"GetNumberOfcapabilitied", [&] { return capture->GetNumberOfcapabilitied(&i, &i); }},
        {"GetVideoType", [&] { return capture->GetVideoType(0, &s); }},
        {"GetCurMediaType", [&] { return capture->GetCurMediaType(&i); }},
        {"GetAudioFrequency", [&] { return capture->GetAudioFrequency(&i); }},
        {"PutAudioChannel", [&] { return capture->PutAudioChannel(2); }},
        {"GetAudioChannel", [&] { return capture->GetAudioChannel(&i); }},
        {"PutAudioFrequency", [&] { return capture->PutAudioFrequency(44100); }},
        {"GetAudioBitrate", [&] { return capture->GetAudioBitrate(&i); }},
        {"PutAudioBitrate", [&] { return capture->PutAudioBitrate(128000); }},
        {"GetMuxMaxvolumeSize", [&] { return capture->GetMuxMaxvolumeSize(&l); }},
        {"GetMuxTotalSize", [&] { return capture->GetMuxTotalSize(&ll); }},
        {"PutMuxMaxVolumeSize", [&] { return capture->PutMuxMaxVolumeSize(1000); }},
        {"GetMuxFormat", [&] { return capture->GetMuxFormat(&i); }},
        {"PutMultiplexFormat", [&] { return capture->PutMultiplexFormat(2); }},
        {"SetCompressorConfig", [&] { return capture->SetCompressorConfig(nullptr, ComBstr("DIVX").Get()); }},
        {"GetAudioPinCount", [&] { return capture->GetAudioPinCount(&l, ComBstr("PC Sound Device").Get()); }},
        {"GetAudioPinName", [&] { return capture->GetAudioPinName(0, &s); }},
        {"GetAudioDevCount", [&] { return capture->GetAudioDevCount(&l); }},
        {"GetAudioDevice", [&] { return capture->GetAudioDevice(0, &s); }},
        {"SetSampleCallBack", [&] { return capture->SetSampleCallBack(none); }},
        {"SnapShot", [&] { return capture->SnapShot(ComBstr("snap.bmp").Get()); }},
        {"get_Balance", [&] { return capture->get_Balance(&l); }},
        {"put_Balance", [&] { return capture->put_Balance(0); }},
        {"get_Volume", [&] { return capture->get_Volume(&l); }},
        {"put_Volume", [&] { return capture->put_Volume(0); }},
        {"PipStop", [&] { return capture->PipStop(); }},
        {"PipStart", [&] { return capture->PipStart(); }},
        {"StartTimeShift", [&] { return capture->StartTimeShift(ComBstr("TimeShift.mpg").Get()); }},
        {"StopTimeShift", [&] { return capture->StopTimeShift(); }},
        {"SetWindowForeground", [&] { return capture->SetWindowForeground(1); }},
        {"put_MessageDrain", [&] { return capture->put_MessageDrain(nullptr); }},
        {"put_Owner", [&] { return capture->put_Owner(nullptr); }},
        {"PutVideoEncoderConfig", [&] { return capture->PutVideoEncoderConfig(config); }},
        {"GetVideoEncoderConfig", [&] { return capture->GetVideoEncoderConfig(&config); }},
        {"IsSignalLocked", [&] { return capture->IsSignalLocked(&l); }},
        {"GetCurPos", [&] { return capture->GetCurPos(&ll); }},
        {"StartTimeShiftExt", [&] { return capture->StartTimeShiftExt(nullptr, 0, 0, 0, 0, 0, 0); }},
        {"GetSampleByte", [&] { return capture->GetSampleByte(&ll); }},
        {"ResetSampleCounter", [&] { return capture->ResetSampleCounter(); }},
        {"SetAutoFileSwitch", [&] { return capture->SetAutoFileSwitch(1000, nullptr, 0); }},
        {"SetSizeNotify", [&] { return capture->SetSizeNotify(nullptr, 0, 1000); }},
        {"DrawDCToVMR", [&] { return capture->DrawDCToVMR(nullptr, rect, where); }},
        {"ClearVMR", [&] { return capture->ClearVMR(); }},
        {"ToggleMute", [&] { return capture->ToggleMute(); }},
        {"IsMute", [&] { return capture->IsMute(&l); }},
        {"SetTVFormat", [&] { return capture->SetTVFormat(AnalogVideo_PAL_B); }},
        {"GetTVFormat", [&] { return capture->GetTVFormat(&l); }},
    };
    // The numbers are set back before every call, so that a method which writes one of them is
    // reported under its own name and does not make the following rows fail as well.
    for (const auto& [name, call] : calls) {
        l = 7;
        i = 7;
        ll = 7;
        EXPECT_EQ(call(), E_FAIL) << name;
        EXPECT_EQ(l, 7) << name;
        EXPECT_EQ(i, 7) << name;
        EXPECT_EQ(ll, 7) << name;
        // The string is not reset in the loop: it must stay null from the first row to the last.
        // If a getter does set it, the rows after it fail too, so the first name reported is the
        // one to look at.
        EXPECT_EQ(s, nullptr) << name;
    }
    // The settings that wait for the next preview, and the volume range, need no graph.
    EXPECT_EQ(capture->SetVideoType(ComBstr("YUY2").Get()), S_OK);
    EXPECT_EQ(capture->SetVideoSize(320, 240), S_OK);
    EXPECT_EQ(capture->put_TVFormat(AnalogVideo_PAL_B), S_OK);
    // Both limits start at 1, outside the expected pair, so the call has to write both. The range
    // is DirectShow's volume scale in hundredths of a decibel, from -10000 for silence to 0 for
    // full volume.
    LONG min = 1, max = 1;
    EXPECT_EQ(capture->get_VolumeRange(&min, &max), S_OK);
    EXPECT_EQ(min, -10000);
    EXPECT_EQ(max, 0);
    // A name that fits no graph creates none.
    VideoWindows windows;
    // The empty name and a sound device's name count as misfits as well. RunPreview must still
    // fail after each attempt, which shows that a refused StartPreview leaves no half-built graph
    // for it to run.
    for (const char* name : {"tvbox capture", "minibox video capture", "PC Sound Device", ""}) {
        EXPECT_EQ(capture->StartPreview(ComBstr(name).Get(), windows.Video(), ComBstr(name).Get()), E_FAIL) << name;
        EXPECT_EQ(capture->RunPreview(), E_FAIL) << name;
    }
}

// ---- Pending settings ----------------------------------------------------------------------------

namespace {

// The format of an output of the capture filter: the first (the pin the 713x graph's type
// and size go to) unless said.
struct PinFormat {
    // The zero GUID and the size 0 x 0 stand for "nothing could be read". OutputFormat returns
    // them when the graph, the filter, the pin or its format is absent.
    GUID subtype{};
    LONG width = 0;
    LONG height = 0;
};

// Finds the filter by its name in the graph, steps through its pins to the wanted output and reads
// the format set there through IAMStreamConfig. The output number counts output pins from 0 and
// ignores the inputs between them.
PinFormat OutputFormat(IGraphBuilder* graph, const char* device, int output = 0)
{
    PinFormat f;
    ComPtr<IBaseFilter> capture;
    if (!graph || FAILED(graph->FindFilterByName(platform::text::Utf8ToUtf16(device).c_str(), &capture)))
        return f;
    ComPtr<IEnumPins> pins;
    capture->EnumPins(&pins);
    // The loop has no end condition because every way out is a return: the pins run out, the
    // wanted output has no readable format, or its format has been read.
    for (int outputs = 0;;) {
        ComPtr<IPin> pin;
        ULONG n = 0;
        if (pins->Next(1, &pin, &n) != S_OK)
            return f;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The counter moves only on output pins, since the second half is not evaluated for an
        // input. With pins in, out, out and output 1, the input is skipped uncounted, the first
        // output compares 0 with 1 and is skipped, and the second compares 1 with 1 and is read.
        if (d != PINDIR_OUTPUT || outputs++ != output)
            continue;
        auto config = pin.As<IAMStreamConfig>();
        AM_MEDIA_TYPE* type = nullptr;
        if (!config || FAILED(config->GetFormat(&type)) || !type)
            return f;
        f.subtype = type->subtype;
        const BITMAPINFOHEADER* picture = nullptr;
        // The picture header lies at a different offset in the two structures, so the format type
        // decides which one the block is read as. The size checks keep a short block from being
        // read past its end; in that case the size stays 0 x 0 and the subtype is still returned.
        if (type->formattype == FORMAT_MPEG2Video && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
            picture = &reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat)->bmiHeader;
        else if (type->cbFormat >= sizeof(VIDEOINFOHEADER))
            picture = &reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
        if (picture) {
            // The picture pointer points into the media type's own block, so the numbers are
            // copied out before DeleteMediaType frees it. A height is negative for a bitmap stored
            // top-down: -240 is reported as 240.
            f.width = picture->biWidth;
            f.height = std::abs(picture->biHeight);
        }
        // GetFormat hands the media type to its caller, who must free both the structure and its
        // format block. Nothing taken from it may be used after this line.
        DeleteMediaType(type);
        return f;
    }
}

}  // namespace

// Settings made without a graph wait in the object and are used up by the next StartPreview. The
// test runs four previews in a row, changes what is set before each of them, and reads the outcome
// from the capture pin, not from the object that was told.
TEST(CaptureServer, PendingTypeSizeAndTvFormatAreAppliedAtTheNextPreviewOnly)
{
    ComThread com;
    InstallAndUseProfile("demo");
    SetDebugSwitch("713xCapDebug");
    VideoWindows windows;
    auto capture = NewCapture();
    ComBstr device(kDemo.device);
    // The object keeps its own copy of the type: the caller frees its string at once.
    BSTR first = SysAllocStringUtf8("RGB24");
    // Set first to a different type so that the second call has something to replace: the last
    // type given before the preview is the one that counts.
    EXPECT_EQ(capture->SetVideoType(first), S_OK);
    SysFreeString(first);
    BSTR second = SysAllocStringUtf8("YUY2");
    EXPECT_EQ(capture->SetVideoType(second), S_OK);
    // Wipes the characters before the string is freed. Freed memory often keeps its old content,
    // so an object that had stored just the pointer might still read the right name; with the wipe
    // it would read zeros. The length is in bytes, 8 for the four UTF-16 characters.
    std::memset(second, 0, SysStringByteLen(second));
    SysFreeString(second);
    EXPECT_EQ(capture->SetVideoSize(320, 240), S_OK);
    EXPECT_EQ(capture->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
    // Has to come after the three settings above, because this is the call that builds the graph
    // and applies them.
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), device.Get()), S_OK);
    auto graph = RegisteredGraph();
    PinFormat f = OutputFormat(graph, kDemo.device);
    EXPECT_EQ(f.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    INT index = -1;
    EXPECT_EQ(capture->GetCurMediaType(&index), S_OK);
    EXPECT_EQ(index, 1);
    LONG format = 0;
    EXPECT_EQ(capture->GetTVFormat(&format), S_OK);
    EXPECT_EQ(format, AnalogVideo_NTSC_M);

    // The next preview re-applies only what was set again.
    EXPECT_EQ(capture->StopPreview(), S_OK);
    // RunPreview fails here exactly as it does before any preview, so StopPreview has taken the
    // graph away and a new StartPreview is needed.
    EXPECT_EQ(capture->RunPreview(), E_FAIL);
    EXPECT_EQ(capture->SetVideoSize(352, 288), S_OK);
    ASSERT_EQ(capture->put_TVFormat(AnalogVideo_PAL_B), S_OK);
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), device.Get()), S_OK);
    // Fetched again because the pointer held so far belongs to the graph of the preview that was
    // stopped.
    graph = RegisteredGraph();
    f = OutputFormat(graph, kDemo.device);
    // The YUY2 of the first preview was used up there. This preview was given a size and a TV
    // format but no type, and the pin must not show the earlier type.
    EXPECT_NE(f.subtype, MEDIASUBTYPE_YUY2) << "the type was not set again";
    EXPECT_EQ(f.width, 352);
    EXPECT_EQ(f.height, 288);
    EXPECT_EQ(capture->GetTVFormat(&format), S_OK);
    EXPECT_EQ(format, AnalogVideo_PAL_B);
    EXPECT_EQ(capture->StopPreview(), S_OK);
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), device.Get()), S_OK);
    f = OutputFormat(RegisteredGraph(), kDemo.device);
    EXPECT_NE(f.width, 352) << "the size was not set again";
    // A type outside the table changes nothing.
    EXPECT_EQ(capture->StopPreview(), S_OK);
    // SetVideoType answers S_OK even for a name that will not be applied. That the type was passed
    // over shows only in the format of the next preview.
    EXPECT_EQ(capture->SetVideoType(ComBstr("I420").Get()), S_OK);
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), device.Get()), S_OK);
    EXPECT_NE(OutputFormat(RegisteredGraph(), kDemo.device).subtype, MEDIASUBTYPE_I420);
}

// The first preview gets its size through the general path, and from then on the object knows
// which box it drives. The second preview is set up differently on purpose: a foreign type, a TV
// format and no size, to show which of them take effect on the box.
TEST(CaptureServer, TheUsbBoxKeepsItsFirstTypeAndAlwaysGetsItsSizeAndItsOwnTvFormat)
{
    ComThread com;
    InstallAndUseProfile("usbbox");
    SetDebugSwitch("713xCapDebug");
    VideoWindows windows;
    auto capture = NewCapture();
    ComBstr device(kUsbBox.device);
    ComBstr audio(kUsbBox.audio);
    EXPECT_EQ(capture->SetVideoSize(320, 240), S_OK);
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), audio.Get()), S_OK);
    // Kept until the end of the test, where it must differ from the format set later. Without that
    // comparison the final value might simply be the one the box had from the start.
    LONG boxFormat = 0;
    ASSERT_EQ(capture->GetTVFormat(&boxFormat), S_OK);
    EXPECT_EQ(OutputFormat(RegisteredGraph(), kUsbBox.device).width, 320);
    // Every capability of the box is named UYVY.
    INT count = 0, size = 0;
    ASSERT_EQ(capture->GetNumberOfcapabilitied(&count, &size), S_OK);
    ASSERT_GT(count, 0);
    // Valid indexes run from 0 to count - 1. The call with count itself, one past the last, must
    // fail and leave the string null.
    for (INT i = 0; i < count; ++i) {
        ComBstr name;
        ASSERT_EQ(capture->GetVideoType(i, &name), S_OK);
        EXPECT_EQ(name.Utf8(), "UYVY");
    }
    ComBstr past;
    EXPECT_EQ(capture->GetVideoType(count, &past), E_FAIL);
    EXPECT_EQ(past.Get(), nullptr);

    // Now the object knows the box: the type stays UYVY, the size is applied again without
    // being set, and the TV format given goes to the box with the preview.
    EXPECT_EQ(capture->StopPreview(), S_OK);
    EXPECT_EQ(capture->SetVideoType(ComBstr("YUY2").Get()), S_OK);
    EXPECT_EQ(capture->put_TVFormat(AnalogVideo_NTSC_M_J), S_OK);
    ASSERT_EQ(capture->StartPreview(device.Get(), windows.Video(), audio.Get()), S_OK);
    const PinFormat f = OutputFormat(RegisteredGraph(), kUsbBox.device);
    // YUY2 was set before this preview and accepted, yet the pin is still at UYVY. The width of
    // 320 below was not set again either, and is there because the object applies its remembered
    // size to the box.
    EXPECT_EQ(f.subtype, MEDIASUBTYPE_UYVY);
    EXPECT_EQ(f.width, 320);
    LONG format = 0;
    EXPECT_EQ(capture->GetTVFormat(&format), S_OK);
    EXPECT_EQ(format, AnalogVideo_NTSC_M_J);
    EXPECT_NE(boxFormat, AnalogVideo_NTSC_M_J);
}

// ---- Preview on every board ----------------------------------------------------------------------

class BoardPreview : public ::testing::TestWithParam<Board> {};

// One body covers two kinds of graph, told apart by IsWis. After the connections it goes through
// signal, inputs, sound, picture controls and window in turn, all on the same running preview, so
// a step that changes something, such as the source, holds for the steps after it.
TEST_P(BoardPreview, PicturesReachTheVideoWindowThroughTheBoardsGraph)
{
    const Board& board = GetParam();
    ComThread com;
    OnBoard b(board);
    // The start result and the graph are asserted first because everything below reads the graph.
    // The same guard opens the other tests that use OnBoard.
    ASSERT_EQ(b.startResult, S_OK);
    ASSERT_TRUE(b.graph);
    const std::string device = board.device;
    EXPECT_TRUE(b.Has(std::string(board.crossbarName) + "[out 0] -> " + device + "[in 0]"));
    // On these boards the capture filter's first output and the audio source each feed a tee, and
    // output 0 of each tee feeds the renderer. Recording later uses output 1 of the same tees, so
    // the pin numbers matter and not just the filters.
    if (!IsWis(board)) {
        for (const std::string& edge : {device + "[out 0] -> Infinite Tee Video[in 0]",
                                        std::string("Infinite Tee Video[out 0] -> Video Mixing Renderer 7[in 0]"),
                                        std::string(board.audioSource) + " -> Infinite Tee Audio[in 0]",
                                        std::string("Infinite Tee Audio[out 0] -> Default DirectSound Device[in 0]")})
            EXPECT_TRUE(b.Has(edge)) << edge;
        // Checks that the filter is in the graph and nothing about where it is connected.
        EXPECT_TRUE(HasFilter(b.graph, "Norvalix Deinterlace Filter"));
    } else {
        // On these boards the preview picture comes from output 1 and passes a decompressor, and
        // the sound comes from output 2 through the Smart Tee. Output 0 is not used by the
        // preview; time shift takes it for the multiplexer.
        for (const std::string& edge : {device + "[out 1] -> Norvalix  Decompressor[in 0]",
                                        std::string("Norvalix  Decompressor[out 0] -> Video Mixing Renderer 7[in 0]"),
                                        device + "[out 2] -> SmartTee[in 0]",
                                        std::string("SmartTee[out 1] -> Default DirectSound Device[in 0]")})
            EXPECT_TRUE(b.Has(edge)) << edge;
        EXPECT_FALSE(HasFilter(b.graph, "MiniBox TvTuner"));
        EXPECT_FALSE(HasFilter(b.graph, "MiniBox TvAudio"));
    }
    // The picture is the tuned channel's.
    LONG locked = -1;
    // Started at -1, so that the 1 below was written by the call and is not a leftover.
    EXPECT_EQ(b.capture->IsSignalLocked(&locked), S_OK);
    EXPECT_EQ(locked, 1);
    // The crossbar's video inputs, by their connectors.
    LONG inputs = 0;
    ASSERT_EQ(b.capture->GetVideoInputCount(&inputs), S_OK);
    std::vector<std::string> names;
    for (LONG i = 0; i < inputs; ++i) {
        ComBstr name;
        EXPECT_EQ(b.capture->GetVideoInputName(i, &name), S_OK);
        names.push_back(name.Utf8());
    }
    // Comparing the whole list fixes the number of inputs and their order at once. The order
    // matters because callers select a source by this index: 1 in the call below is "Video
    // Composite".
    EXPECT_EQ(names, (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
    ComBstr past;
    // With three inputs the valid indexes are 0 to 2. Both the getter and the setter must refuse
    // 3.
    EXPECT_EQ(b.capture->GetVideoInputName(inputs, &past), E_FAIL);
    EXPECT_EQ(b.capture->SetVideoCurSource(inputs), E_FAIL);
    EXPECT_EQ(b.capture->SetVideoCurSource(1), S_OK);
    LONG current = -1;
    EXPECT_EQ(b.capture->GetVideoCurSource(&current), S_OK);
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(b.FramesFlow());
    // The sound: volume, mute and balance through the audio renderer.
    EXPECT_EQ(b.capture->put_Volume(-2000), S_OK);
    LONG volume = 0;
    EXPECT_EQ(b.capture->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);
    // Muting is not a separate state in the renderer: it puts the volume at -10000 while the
    // object remembers the -2000 it had. The second toggle must bring back -2000, not full volume.
    EXPECT_EQ(b.capture->ToggleMute(), S_OK);
    LONG muted = 0;
    EXPECT_EQ(b.capture->IsMute(&muted), S_OK);
    EXPECT_EQ(muted, 1);
    auto audio = b.graph.As<IBasicAudio>();
    ASSERT_TRUE(audio);
    // Asks the graph's own audio interface instead of the server, so the muting is seen where the
    // sound is played and not just in what the server remembers.
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
    EXPECT_EQ(b.capture->ToggleMute(), S_OK);
    EXPECT_EQ(b.capture->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);
    EXPECT_EQ(b.capture->put_Balance(500), S_OK);
    LONG balance = 0;
    EXPECT_EQ(b.capture->get_Balance(&balance), S_OK);
    EXPECT_EQ(balance, 500);
    // Picture controls of the board's decoder.
    LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    EXPECT_EQ(b.capture->GetColorRange(0, &min, &max, &step, &def, &flags, 1), S_OK);
    // One step above the minimum is a value that lies on the control's own grid and differs from
    // the minimum, whatever range the board's decoder reports. It can then be read back exactly.
    EXPECT_EQ(b.capture->SetColor(0, min + step, 2, 1), S_OK);
    LONG value = 0;
    EXPECT_EQ(b.capture->GetColor(0, &value, &flags, 1), S_OK);
    EXPECT_EQ(value, min + step);
    // The window follows the main window's layout.
    EXPECT_EQ(b.capture->SetVideoWinSize(0, 0, 320, 240), S_OK);
    auto window = b.graph.As<IVideoWindow>();
    // The starting values all differ from the expected rectangle, so the four numbers have to come
    // from the window itself.
    LONG left = -1, top = -1, width = 0, height = 0;
    ASSERT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    LONGLONG position = -1;
    EXPECT_EQ(b.capture->GetCurPos(&position), S_OK);
}

// The profile name becomes the last part of the test's name. GoogleTest needs these names to be
// unique and made of letters, digits and underscores, which a new board's profile has to respect
// as well.
INSTANTIATE_TEST_SUITE_P(Boards, BoardPreview, ::testing::Values(kDemo, kUsbBox, kMiniBox, k7130),
                         [](const auto& info) { return std::string(info.param.profile); });

TEST(CaptureServer, ASnapshotIsABitmapFileOfThePictureOnShow)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    const auto dir = pravix::testing::TempDir("snap");
    const auto file = dir / "Snap0001.bmp";
    ASSERT_EQ(b.capture->SnapShot(ComBstr(file.string()).Get()), S_OK);
    // An outside program reads the file, so the header is judged by a reader that shares no code
    // with the server. Its output must be exactly the bitmap kind and the size of the picture.
    const auto shown = pravix::testing::RunTool("identify", {"-format", "%m %wx%h", file.string()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "BMP3 640x480");
    // A file header of 14 bytes, an info header of 40 and 640 x 480 pixels of 4 bytes make 1228854
    // bytes. Rows of 4-byte pixels need no padding, and there is no palette.
    EXPECT_EQ(fs::file_size(file), 14u + 40u + 640u * 480u * 4u);
    // A file that cannot be created is reported, not passed off as written.
    const auto nowhere = dir / "no such folder" / "Snap0002.bmp";
    // The folder in the path does not exist, so the error must be the system's "path not found"
    // and not a bare failure. The caller can then tell the user why there is no picture.
    EXPECT_EQ(b.capture->SnapShot(ComBstr(nowhere.string()).Get()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST(CaptureServer, TheOnScreenBitmapIsMixedOverThePictureAndCleared)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    // A white bitmap with a black square: only the square shows over the video.
    CBitmap bitmap;
    // Declared after the bitmap and therefore destroyed before it. The bitmap is also selected out
    // again at the end, because GDI does not delete a bitmap that is still selected into a device
    // context.
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateBitmap(64, 64, 1, 32, nullptr));
    auto* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 64, 64, RGB(255, 255, 255));
    // Starts at 16, 16 and is 32 wide and high, so it covers 16 to 48 in both directions and
    // leaves a white border of 16 pixels on every side.
    dc.FillSolidRect(16, 16, 32, 32, RGB(0, 0, 0));
    // Left, top, right and bottom as fractions of the picture: the bitmap is to land in the upper
    // left quarter. The test checks that the calls succeed and does not look at the mixed pixels.
    _NormalizedRect where{0.0f, 0.0f, 0.5f, 0.5f};
    EXPECT_EQ(b.capture->DrawDCToVMR(dc.GetSafeHdc(), RECT{0, 0, 64, 64}, where), S_OK);
    EXPECT_EQ(b.capture->ClearVMR(), S_OK);
    // The second call has nothing left to clear and must still succeed, so a caller may clear
    // without keeping track of whether something is shown.
    EXPECT_EQ(b.capture->ClearVMR(), S_OK);
    dc.SelectObject(old);
}

// ---- Recording -----------------------------------------------------------------------------------

struct RecordingCase {
    // Also the last part of the test's name, so it has to be unique in the table and free of
    // spaces and dashes.
    const char* what;
    const Board* board;
    // Passed on to OnBoard and chooses the set of encoders. With 1 the audio settings are kept for
    // the chain and answered with E_FAIL; with 0 they are taken at once while the chain stands.
    DWORD codec;
    const char* compressor;
    std::function<void(ICapture*)> settings;  // as the wrapper sends them before StartCapture
    const char* format;  // ffprobe's format_name
    const char* videoCodec;
    double fps;
    const char* audioCodec;
    int sampleRate;
    int channels;
    // When false, the frame check during the recording is skipped. The check that pictures flow
    // again after StopCapture is made for every case.
    bool previewWhileRecording = true;
    std::uintmax_t bytes = 1000000;  // recorded before the recording stops (about 2 s at 4 Mbit/s)
};

// The results are not looked at because the answer depends on the encoder set: one of them keeps
// the audio settings and returns E_FAIL. Whether a setting arrived is judged from the recorded
// file, which must hold MPEG-2 at 25 pictures a second with one channel at 44100.
void MonoProfile(ICapture* c)
{
    c->PutVideoEncoderConfig(Profile(2, 3, 4000000));
    c->PutAudioBitrate(128000);
    c->PutAudioFrequency(44100);
    c->PutAudioChannel(1);
    c->PutMultiplexFormat(2);
}

// Sets the picture and the multiplexer and leaves the audio alone. The case that uses it therefore
// expects 48000 and two channels, the same as the AVI cases, which have no settings at all.
void Mpeg1Profile(ICapture* c)
{
    c->PutVideoEncoderConfig(Profile(0, 3, 1150000));
    c->PutMultiplexFormat(0);
}

// GoogleTest finds this function by the type of its argument when it prints a parameter. Without
// it a failing case would be shown as raw bytes. It must stay in the same namespace as the type.
void PrintTo(const RecordingCase& c, std::ostream* os)
{
    *os << c.what;
}

class BoardRecording : public ::testing::TestWithParam<RecordingCase> {};

// Records on top of a running preview and follows the order callers must keep: settings,
// StartCapture to build the chain, RunCapture to let it run, StopCapture to end the file. The
// connections are checked between the first two steps and the third, and the file is probed after
// the last, when it is complete.
TEST_P(BoardRecording, TheFileHoldsWhatTheProfileAsked)
{
    const RecordingCase& c = GetParam();
    ComThread com;
    OnBoard b(*c.board, c.codec);
    ASSERT_EQ(b.startResult, S_OK);
    // Calling an empty std::function throws, so the cases with nullptr record with whatever the
    // server uses by default.
    if (c.settings)
        c.settings(b.capture);
    const bool avi = std::string(c.format) == "avi";
    const auto file = pravix::testing::TempDir("rec") / (avi ? "01.avi" : "01.mpg");
    // StartCapture builds the chain but does not run it yet, which gives the checks below a graph
    // that stands still.
    ASSERT_EQ(b.capture->StartCapture(ComBstr(c.board->device).Get(), ComBstr(c.compressor).Get(),
                                      ComBstr("HT MPEG1 Audio Encoder").Get(), ComBstr(file.string()).Get()),
              S_OK);
    // The recording chain stands beside the preview, both tees (or the Smart Tee) kept.
    const auto edges = b.Edges();
    // The chain hangs on output 1 of each tee, and output 0 still feeds the preview. The preview
    // edges are checked again here since building the chain must not take them away.
    if (!IsWis(*c.board)) {
        EXPECT_TRUE(edges.count("Infinite Tee Video[out 1] -> Norvalix Compressor[in 0]"));
        EXPECT_TRUE(edges.count("Infinite Tee Audio[out 1] -> AUDIO_Compressor[in 0]"));
        EXPECT_TRUE(edges.count("Infinite Tee Video[out 0] -> Video Mixing Renderer 7[in 0]"));
        EXPECT_TRUE(edges.count("Infinite Tee Audio[out 0] -> Default DirectSound Device[in 0]"));
    } else {
        // Here the two outputs of the Smart Tee have swapped roles compared with the Infinite
        // Tees: output 0 goes to the audio encoder and output 1 stays with the sound device.
        EXPECT_TRUE(edges.count("SmartTee[out 0] -> AUDIO_Compressor[in 0]"));
        EXPECT_TRUE(edges.count("SmartTee[out 1] -> Default DirectSound Device[in 0]"));
        EXPECT_FALSE(b.PreviewRenderer().empty());
    }
    if (!avi) {
        EXPECT_TRUE(edges.count("Norvalix_Mux[out 0] -> Norvalix File Writer[in 0]"));
    }
    // Any success code will do. DirectShow can answer S_FALSE when a graph has accepted the run
    // but not all filters have reached the state yet.
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    if (c.previewWhileRecording) {
        EXPECT_TRUE(b.FramesFlow()) << "the preview runs while recording";
    }
    // Waiting for a size instead of a time makes sure there is material to probe, however slow the
    // machine is. The size must be large enough for the duration check at the end, which wants
    // more than one second.
    ASSERT_TRUE(WaitForFileSize(file, c.bytes));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    // The preview is back on its own.
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    EXPECT_FALSE(HasFilter(b.graph, "AUDIO_Compressor"));
    EXPECT_TRUE(b.FramesFlow());

    // Probed after StopCapture, since the writer may still hold data and an AVI file gets its
    // index at the end.
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok) << file;
    EXPECT_EQ(probe.format, c.format);
    const auto* video = probe.First("video");
    // Asserted because the pointer is used in the lines that follow, and a file without a video
    // stream would give null.
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, c.videoCodec);
    // The tolerance absorbs the rounding of rates written as fractions, yet is narrow enough to
    // tell 29.97 from 30.
    EXPECT_NEAR(FramesPerSecond(video->frameRate), c.fps, 0.01) << video->frameRate;
    const auto* audio = probe.First("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, c.audioCodec);
    EXPECT_EQ(audio->sampleRate, c.sampleRate);
    EXPECT_EQ(audio->channels, c.channels);
    EXPECT_GT(probe.duration, 1.0);
}

// The HT encoder and the MPEG-4 compressors write fewer bytes a second.
constexpr std::uintmax_t kLowRateBytes = 300000;

// The sound columns follow from the settings column: rows with MonoProfile expect one channel, and
// rows without audio settings expect 48000 and two channels. A row ends early when it takes the
// defaults for the last two fields; to give a byte count, the flag before it must be written out
// too.
const RecordingCase kRecordings[] = {
    {"demo_cyberlink_mpeg2", &kDemo, 1, "HT MPEG Video Encoder", Cl25Profile, "mpeg", "mpeg2video", 25, "mp2", 44100, 2},
    {"demo_cyberlink_mono", &kDemo, 1, "HT MPEG Video Encoder", MonoProfile, "mpeg", "mpeg2video", 25, "mp2", 44100, 1},
    {"demo_ht_mono", &kDemo, 0, "HT MPEG Video Encoder", MonoProfile, "mpeg", "mpeg2video", 25, "mp2", 44100, 1, true, kLowRateBytes},
    {"demo_divx_avi", &kDemo, 1, "DIVX", nullptr, "avi", "mpeg4", 25, "mp2", 48000, 2, true, kLowRateBytes},
    {"usbbox_mpeg2", &kUsbBox, 1, "HT MPEG Video Encoder", Cl25Profile, "mpeg", "mpeg2video", 25, "mp2", 44100, 2},
    {"card7130_mpeg2", &k7130, 1, "HT MPEG Video Encoder", Cl25Profile, "mpeg", "mpeg2video", 25, "mp2", 44100, 2},
    {"minibox_mpeg2", &kMiniBox, 1, "HT MPEG Video Encoder", Cl25Profile, "mpeg", "mpeg2video", 25, "mp2", 44100, 2},
    {"minibox_mono", &kMiniBox, 1, "HT MPEG Video Encoder", MonoProfile, "mpeg", "mpeg2video", 25, "mp2", 44100, 1},
    // The preview's decompressor shows none of the box's MPEG-1 pictures while it records in
    // MPEG-1; the recording itself is checked.
    {"minibox_mpeg1", &kMiniBox, 1, "HT MPEG Video Encoder", Mpeg1Profile, "mpeg", "mpeg1video", 25, "mp2", 48000, 2, false},
    {"minibox_ht_mpeg2", &kMiniBox, 0, "HT MPEG Video Encoder", Cl25Profile, "mpeg", "mpeg2video", 25, "mp2", 44100, 2},
    {"minibox_divx_avi", &kMiniBox, 1, "DIVX", nullptr, "avi", "mpeg4", 25, "mp2", 48000, 2, true, kLowRateBytes},
    {"minibox_mp4s_avi", &kMiniBox, 1, "MP4S", nullptr, "avi", "mpeg4", 25, "mp2", 48000, 2, true, kLowRateBytes},
};

INSTANTIATE_TEST_SUITE_P(Recordings, BoardRecording, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.what); });

// The refusal must come before anything is touched: no file, no multiplexer in the graph, and a
// preview that can simply be run again.
TEST(CaptureServer, ACompressorThatCannotRecordIsRefusedWithTheServersBox)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    // Empties the record of message boxes, so that the three counted below belong to the three
    // attempts of this test.
    platform::ui::testing::ClearMessageBoxLog();
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    // No name, an unknown name, and a valid name in lower case. The last one shows that compressor
    // names are compared with regard to case.
    for (const char* name : {"", "No Such Compressor", "ht mpeg video encoder"}) {
        EXPECT_EQ(b.capture->StartCapture(nullptr, ComBstr(name).Get(), nullptr, ComBstr(file.string()).Get()), E_FAIL)
            << name;
    }
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    // One box for each refused attempt. Asserting the number first also means that the loop after
    // it really looks at three texts.
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes)
        EXPECT_EQ(box.text, "this Compressor Cann't Support,Please choose another one");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    EXPECT_TRUE(SUCCEEDED(b.capture->RunPreview()));
    EXPECT_TRUE(b.FramesFlow());
}

TEST(CaptureServer, CompressorListsAndTheirDialogs)
{
    ComThread com;
    for (const Board* board : {&kDemo, &kMiniBox}) {
        OnBoard b(*board);
        ASSERT_EQ(b.startResult, S_OK);
        LONG count = 0;
        ASSERT_EQ(b.capture->GetCompressCount(&count), S_OK);
        // A set, because the test asks whether a name is offered and not at which index, and a
        // name listed twice does no harm to it.
        std::set<std::string> names;
        for (LONG i = 0; i < count; ++i) {
            ComBstr name;
            INT dialog = -1;
            ASSERT_EQ(b.capture->GetCompressName(i, &name, &dialog), S_OK);
            names.insert(name.Utf8());
            if (IsWis(*board)) {
                // The second result tells whether the compressor has a dialog. On these boards it
                // is 0 for every entry; on the others the value is left open.
                EXPECT_EQ(dialog, 0);
            }
        }
        EXPECT_TRUE(names.count("DIVX")) << board->profile;
        EXPECT_TRUE(names.count("MP4S")) << board->profile;
        ComBstr past;
        // The index is one past the last entry, and the dialog pointer is null at the same time.
        // The call must fail without writing through it.
        EXPECT_EQ(b.capture->GetCompressName(count, &past, nullptr), E_FAIL);
    }
}

// ---- Time shift ----------------------------------------------------------------------------------

class BoardTimeShift : public ::testing::TestWithParam<Board> {};

// Follows the graph through three states. While the buffer is written the chain takes the place of
// the renderers, after StopTimeShift the preview stands as before, and a second start and stop
// shows that the cycle can be repeated.
TEST_P(BoardTimeShift, TheBufferReplacesThePreviewAndThePreviewComesBack)
{
    const Board& board = GetParam();
    ComThread com;
    OnBoard b(board);
    ASSERT_EQ(b.startResult, S_OK);
    const auto file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    // The results of this and the next call are not checked, as they only prepare the time shift;
    // what matters is the file that comes out.
    b.capture->SetSizeNotify(nullptr, 0, 0);
    b.capture->PutVideoEncoderConfig(Profile(2, 3, 4000000));
    ASSERT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    const auto during = b.Edges();
    if (!IsWis(board)) {
        // The encoders sit on output 0 of both tees, the very pins that feed the renderers during
        // a preview. That is the difference from recording, which adds its chain on output 1 and
        // leaves the preview connected.
        for (const char* edge : {"Infinite Tee Video[out 0] -> NX_Compressor[in 0]", "NX_Compressor[out 0] -> Norvalix_Mux[in 0]",
                                 "Infinite Tee Audio[out 0] -> AUDIO_Compressor[in 0]",
                                 "Norvalix_Mux[out 0] -> Norvalix File Writer[in 0]"})
            EXPECT_TRUE(during.count(edge)) << edge;
    } else {
        // On these boards the device's own output 0 goes straight to the multiplexer, with no
        // video encoder between them. Just the sound is compressed in the graph.
        for (const std::string& edge : {std::string(board.device) + "[out 0] -> Norvalix_Mux[in 0]",
                                        std::string("SmartTee[out 0] -> AUDIO_Compressor[in 0]"),
                                        std::string("Norvalix_Mux[out 0] -> Norvalix File Writer[in 0]")})
            EXPECT_TRUE(during.count(edge)) << edge;
    }
    EXPECT_TRUE(b.PreviewRenderer().empty()) << "no renderer while the buffer is written";
    // The sound renderer is gone as well, so nothing is heard or seen from this graph until
    // StopTimeShift.
    EXPECT_FALSE(HasFilter(b.graph, "Default DirectSound Device"));
    ASSERT_TRUE(WaitForFileSize(file, 600000));
    LONGLONG position = 0;
    EXPECT_EQ(b.capture->GetCurPos(&position), S_OK);

    ASSERT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));
    const auto after = b.Edges();
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    // The time shift's video encoder has a name of its own, NX_Compressor, so this check could not
    // be met by a recording chain.
    EXPECT_FALSE(HasFilter(b.graph, "NX_Compressor"));
    EXPECT_FALSE(b.PreviewRenderer().empty());
    if (!IsWis(board)) {
        EXPECT_TRUE(HasFilter(b.graph, "Infinite Tee Video"));
        EXPECT_TRUE(HasFilter(b.graph, "Infinite Tee Audio"));
        EXPECT_TRUE(after.count("Infinite Tee Audio[out 0] -> Default DirectSound Device[in 0]"));
    } else {
        // The sound must return to output 1 of the Smart Tee. Output 0, which fed the audio
        // encoder, is not used by the preview.
        EXPECT_TRUE(after.count("SmartTee[out 1] -> Default DirectSound Device[in 0]"));
    }
    EXPECT_TRUE(b.FramesFlow());

    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.format, "mpeg");
    ASSERT_TRUE(probe.First("video"));
    EXPECT_EQ(probe.First("video")->codec, "mpeg2video");
    ASSERT_TRUE(probe.First("audio"));
    EXPECT_EQ(probe.First("audio")->channels, 2);

    // Time shift needs a stopped graph; ICapture stops it first.
    ASSERT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    // The second round uses the same file name and stops without waiting for data, so a time shift
    // ended right after its start must also bring the preview back.
    ASSERT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));
    EXPECT_TRUE(b.FramesFlow());
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardTimeShift, ::testing::Values(kDemo, kUsbBox, kMiniBox, k7130),
                         [](const auto& info) { return std::string(info.param.profile); });

// ---- Failures ------------------------------------------------------------------------------------

namespace {

// Takes a class out of the registry (as if its library were not installed) for the life
// of the object.
class UnregisteredClass {
public:
    // Reads the library path before the class key is deleted, since the destructor needs it to
    // register the class again. The key is closed before the tree around it is removed. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow.
    explicit UnregisteredClass(const CLSID& clsid) : key_("CLSID\\" + GuidToString(clsid))
    {
        RegKey server;
        EXPECT_EQ(server.Open(RegRoot::ClassesRoot, key_ + "\\InprocServer32"), ERROR_SUCCESS);
        path_ = server.QueryString("").value_or("");
        server.Close();
        platform::RegDeleteTree(RegRoot::ClassesRoot, key_);
    }
    // Runs when the scope ends, also when an ASSERT leaves the test early, so the class can be
    // created again by the tests that follow. Create is needed instead of Open because the whole
    // class key was deleted.
    ~UnregisteredClass()
    {
        RegKey server;
        server.Create(RegRoot::ClassesRoot, key_ + "\\InprocServer32");
        server.SetString("", path_);
        server.SetString("ThreadingModel", "Both");
    }

private:
    std::string key_;
    // The library path as it stood before the removal, or empty when the key had none.
    std::string path_;
};

// These two cover different stages of the chain: one is the writer at its end, the other the audio
// encoder in its middle. A start that fails at either has other filters already in place to take
// away.
const CLSID kClWriter = MakeGuid("3E8868CB-5FE8-402C-AA90-CB1AC6AE3240");
const CLSID kClAudioEncoder = MakeGuid("5712AB80-2EE5-45B7-B7AD-D7BD5CFA595E");

}  // namespace

struct FailingTimeShift {
    const char* what;
    const Board* board;
    CLSID missing;
};

void PrintTo(const FailingTimeShift& c, std::ostream* os)
{
    *os << c.what;
}

class TimeShiftFailure : public ::testing::TestWithParam<FailingTimeShift> {};

// A time shift has to take the preview apart before it can build its chain, so a start that fails
// halfway must put everything back. The test makes a class unavailable, lets the start fail, and
// then checks picture, sound, clock and leftovers.
TEST_P(TimeShiftFailure, GivesThePreviewBackWhole)
{
    const auto& c = GetParam();
    ComThread com;
    OnBoard b(*c.board);
    ASSERT_EQ(b.startResult, S_OK);
    const auto before = b.Edges();
    const auto file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    {
        // The class is missing inside these braces alone. The successful start at the end of the
        // test depends on its being registered again by then.
        UnregisteredClass missing(c.missing);
        EXPECT_EQ(b.capture->StartTimeShift(ComBstr(file.string()).Get()), E_FAIL);
    }
    // Picture, sound and (on the box) the sound's clock, running as before.
    EXPECT_TRUE(b.FramesFlow());
    EXPECT_FALSE(b.PreviewRenderer().empty());
    const std::string audioRenderer = IsWis(*c.board) ? "SmartTee[out 1] -> Default DirectSound Device[in 0]"
                                                       : "Infinite Tee Audio[out 0] -> Default DirectSound Device[in 0]";
    EXPECT_TRUE(b.Has(audioRenderer));
    // Confirms that the connection was there before the failed start, so the check above it speaks
    // of something restored and not of something new.
    EXPECT_EQ(before.count(audioRenderer), 1u);
    EXPECT_TRUE(HasFilter(b.graph, "Default DirectSound Device"));
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix File Writer"));
    EXPECT_FALSE(HasFilter(b.graph, "NX_Compressor"));
    EXPECT_FALSE(HasFilter(b.graph, "AUDIO_Compressor"));
    EXPECT_TRUE(HasFilter(b.graph, c.board->device));
    auto clock = b.graph.As<IMediaFilter>();
    ComPtr<IReferenceClock> sync;
    // A graph without a sync source would run with no clock to time its samples by. The clock has
    // to be set again along with the sound renderer, so it is checked apart from the filters.
    ASSERT_EQ(clock->GetSyncSource(&sync), S_OK);
    EXPECT_TRUE(sync);
    // The main window then stops the time shift: the preview survives it.
    EXPECT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));
    // StopTimeShift after a start that failed must succeed and leave the restored preview alone,
    // since the caller may stop without knowing that nothing was started.
    EXPECT_TRUE(b.FramesFlow());
    EXPECT_TRUE(HasFilter(b.graph, "Default DirectSound Device"));
    // And a time shift that can start, starts.
    EXPECT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    EXPECT_TRUE(WaitForFileSize(file, 100000));
}

// Both missing classes on both kinds of graph, because the preview is taken apart and rebuilt
// differently on each.
INSTANTIATE_TEST_SUITE_P(Missing, TimeShiftFailure,
                         ::testing::Values(FailingTimeShift{"demo_writer", &kDemo, kClWriter},
                                           FailingTimeShift{"demo_audio_encoder", &kDemo, kClAudioEncoder},
                                           FailingTimeShift{"minibox_writer", &kMiniBox, kClWriter},
                                           FailingTimeShift{"minibox_audio_encoder", &kMiniBox, kClAudioEncoder}),
                         [](const auto& info) { return std::string(info.param.what); });

// The multiplexer is added before the writer is made, so when the writer fails it would stay
// behind in the graph. The second start then shows whether the graph is clean enough to build the
// chain anew.
TEST(CaptureServer, AWriterThatCannotBeMadeTakesItsMultiplexerWithIt)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    b.capture->PutVideoEncoderConfig(Profile(2, 3, 4000000));
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    {
        UnregisteredClass missing(kClWriter);
        EXPECT_TRUE(FAILED(b.capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), nullptr,
                                                   ComBstr(file.string()).Get())));
        // Looked at before the second start, which puts a multiplexer with this name into the
        // graph again.
        EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    }
    ASSERT_EQ(b.capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), nullptr, ComBstr(file.string()).Get()),
              S_OK);
    int muxes = 0;
    // Counts names that begin with the multiplexer's name. A filter graph changes the name of a
    // second filter added under a name in use, so a leftover would appear as the same name with
    // something appended; comparing whole names would miss it. The comparison adds 1 when true.
    for (const auto& name : FilterNames(b.graph))
        muxes += name.rfind("Norvalix_Mux", 0) == 0;
    EXPECT_EQ(muxes, 1);
    EXPECT_TRUE(HasFilter(b.graph, "Norvalix_Mux"));
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    EXPECT_TRUE(WaitForFileSize(file, 100000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
}

// A writer that refuses its file name (the main program passes none when it has none): the
// start fails, nothing of the chain is left, the preview runs on in its own format, and the
// next start records.
class RecordingFailure : public ::testing::TestWithParam<Board> {};

// Compares the preview before and after a failed start by its pin format, its number of filters
// and its running picture. The recording profile has a size of its own, so a format left over from
// the attempt would be noticed.
TEST_P(RecordingFailure, GivesThePreviewBackWholeAndTheNextStartRecords)
{
    const Board& board = GetParam();
    ComThread com;
    OnBoard b(board);
    ASSERT_EQ(b.startResult, S_OK);
    // The pin that carries the preview: output 1 on the box, where output 0 belongs to the
    // recorded stream, and output 0 on the card.
    const int previewOutput = IsWis(board) ? 1 : 0;
    const PinFormat before = OutputFormat(b.graph, board.device, previewOutput);
    // The total catches any filter left behind, also one whose name the test does not know.
    const auto filters = FilterNames(b.graph).size();
    // A recording size other than the preview's (the box records at the profile's size).
    _mpegvideoencoder profile = Profile(2, 3, 4000000);
    profile.width = 352;
    profile.height = 240;
    b.capture->PutVideoEncoderConfig(profile);
    // A precondition of the test itself: if the preview already had the recording's width, finding
    // it unchanged afterwards would prove nothing.
    ASSERT_NE(before.width, profile.width);
    ComBstr encoder("HT MPEG Video Encoder");
    EXPECT_TRUE(FAILED(b.capture->StartCapture(nullptr, encoder.Get(), nullptr, ComBstr("").Get())));
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix_Mux"));
    EXPECT_FALSE(HasFilter(b.graph, "Norvalix File Writer"));
    EXPECT_EQ(FilterNames(b.graph).size(), filters);
    const PinFormat after = OutputFormat(b.graph, board.device, previewOutput);
    EXPECT_EQ(after.subtype, before.subtype);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_FALSE(b.PreviewRenderer().empty());
    EXPECT_TRUE(b.FramesFlow()) << "the preview runs again";

    // The same object and the same profile are used again. What differs is the file name, so the
    // failure must have left nothing that stands in the way of a normal recording.
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    ASSERT_EQ(b.capture->StartCapture(nullptr, encoder.Get(), nullptr, ComBstr(file.string()).Get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    EXPECT_TRUE(WaitForFileSize(file, 100000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    EXPECT_TRUE(b.FramesFlow());
}

INSTANTIATE_TEST_SUITE_P(Boards, RecordingFailure, ::testing::Values(kDemo, kMiniBox),
                         [](const auto& info) { return std::string(info.param.profile); });

// Box mode (the crossbar of the USB box, its UYVY names, its picture overlapping the window)
// belongs to the USB box's graph alone: a card's preview after the box's in the same process
// is a card's preview.
TEST(CaptureServer, EachPreviewDecidesByItsOwnDevice)
{
    ComThread com;
    {
        // The box has braces of its own, so its graph and object are gone before the card is
        // started in the same process. What the box left behind outside its object would show in
        // the card's preview.
        OnBoard box(kUsbBox);
        ASSERT_EQ(box.startResult, S_OK);
        EXPECT_EQ(box.capture->SetVideoWinSize(0, 0, 320, 240), S_OK);
        LONG left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(box.graph.As<IBasicVideo>()->GetDestinationPosition(&left, &top, &width, &height), S_OK);
        // The division is one of whole numbers: 320 / 128 is 2, so the picture starts at -2 and is
        // 322 wide. Its right edge stays at -2 + 322 = 320, the window's edge, and the extra
        // pixels hang over on the left.
        EXPECT_EQ(left, -(320 / 128));
        EXPECT_EQ(width, 320 + 320 / 128);
    }
    OnBoard card(kDemo);
    ASSERT_EQ(card.startResult, S_OK);
    EXPECT_TRUE(card.Has("713x BDA Analog Xbar[out 0] -> 713x BDA Analog Capture[in 0]"));
    EXPECT_TRUE(card.FramesFlow());
    EXPECT_EQ(card.capture->SetVideoWinSize(0, 0, 320, 240), S_OK);
    // Left and top start at -1, so the zeros expected below must be written by the call. For the
    // card the picture fills the window exactly, without the overlap of the box.
    LONG left = -1, top = -1, width = 0, height = 0;
    ASSERT_EQ(card.graph.As<IBasicVideo>()->GetDestinationPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    std::set<std::string> names;
    INT count = 0, size = 0;
    ASSERT_EQ(card.capture->GetNumberOfcapabilitied(&count, &size), S_OK);
    for (INT i = 0; i < count; ++i) {
        ComBstr name;
        ASSERT_EQ(card.capture->GetVideoType(i, &name), S_OK);
        names.insert(name.Utf8());
    }
    // The box gives the same name to every capability. More than one name shows that the card's
    // list comes from its own formats.
    EXPECT_GT(names.size(), 1u) << "the card names its capabilities by their own types";
}

// Takes the crossbar out of the simulated board and expects the start to fail as a whole: no graph
// to run, none registered, and not one picture in the window.
TEST(CaptureServer, ABoardWithoutItsCrossbarHasNoPreview)
{
    ComThread com;
    InstallAndUseProfile("demo");
    UseModifiedProfile("demo", [](nlohmann::json& j) {
        // A reference, so that erasing an entry changes the profile itself and not a copy of the
        // list.
        auto& filters = j["devices"][0]["filters"];
        for (auto it = filters.begin(); it != filters.end(); ++it)
            if ((*it)["category"] == "crossbar") {
                // Erasing invalidates the iterator, so the loop must be left at once. One crossbar
                // is removed, the first that is found.
                filters.erase(it);
                break;
            }
    });
    SetDebugSwitch("713xCapDebug");
    VideoWindows windows;
    auto capture = NewCapture();
    ComBstr device(kDemo.device);
    EXPECT_TRUE(FAILED(capture->StartPreview(device.Get(), windows.Video(), device.Get())));
    EXPECT_EQ(capture->RunPreview(), E_FAIL);
    EXPECT_FALSE(RegisteredGraph());
    EXPECT_EQ(windows.FramesPresented(), 0u);
}

// Stands in for a full disk with a limit on file size: the write that would pass the limit fails,
// the writer reports the error to the graph, and what was written so far must still be a file that
// can be played.
TEST(CaptureServer, AFullDiskStopsTheWriterAndLeavesAFileThatPlays)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    Cl25Profile(b.capture);
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    ASSERT_EQ(b.capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), nullptr, ComBstr(file.string()).Get()),
              S_OK);
    // Passing the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored the write returns an error instead, and that is what the writer has to deal with.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Copied so that the hard limit stays as it is. Lowering just the soft limit lets the process
    // raise it again afterwards.
    rlimit small = old;
    small.rlim_cur = 1500000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    LONG_PTR error = 0;
    // The outcome is stored and not asserted here, because an assertion would leave the test with
    // the limit still in force, and it applies to every file the process writes. The limit is put
    // back in the next line, before anything is judged.
    const bool aborted = WaitForGraphEvent(b.graph, EC_ERRORABORT, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(aborted);
    // The event carries its error in a pointer-sized value, which is cut back to the 32 bits of an
    // HRESULT for the comparison.
    EXPECT_EQ(static_cast<HRESULT>(error), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    EXPECT_TRUE(b.FramesFlow()) << "the preview goes on";
    EXPECT_LE(fs::file_size(file), 1500000u);
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.format, "mpeg");
    ASSERT_TRUE(probe.First("video"));
    EXPECT_EQ(probe.First("video")->codec, "mpeg2video");
    EXPECT_GT(probe.duration, 0.5);
}

// Holds a reference to two filters beyond the life of the graph and then reads their counts. A
// reference that the server forgot would make the count too high, and one released twice would
// make it too low.
TEST(CaptureServer, TearingTheGraphDownReleasesEachFilterOnce)
{
    ComThread com;
    ComPtr<IBaseFilter> tee;
    ComPtr<IBaseFilter> deinterlacer;
    {
        OnBoard b(kDemo);
        ASSERT_EQ(b.startResult, S_OK);
        ASSERT_EQ(b.graph->FindFilterByName(u"Infinite Tee Video", &tee), S_OK);
        ASSERT_EQ(b.graph->FindFilterByName(u"Norvalix Deinterlace Filter", &deinterlacer), S_OK);
        // The test's own hold on the graph goes first. Otherwise the graph and its filters would
        // outlive StopPreview, and the counts below would include the graph's references.
        b.graph = nullptr;
        EXPECT_EQ(b.capture->StopPreview(), S_OK);
        b.capture = nullptr;
    }
    // Only this test's references are left.
    EXPECT_EQ(tee->AddRef(), 2u);
    // AddRef returned 2, the pointer's own reference and the one just added. Release takes the
    // added one back and must return 1, which leaves the count as the smart pointer expects it.
    EXPECT_EQ(tee->Release(), 1u);
    EXPECT_EQ(deinterlacer->AddRef(), 2u);
    EXPECT_EQ(deinterlacer->Release(), 1u);
}

// PipStop answers E_FAIL even when it has taken the renderer out, and this test holds it to that,
// so a caller cannot judge by the result. The second call has no renderer to detach and must do no
// harm.
TEST(CaptureServer, PipStopDetachesTheRendererAndPipStartBringsItBack)
{
    ComThread com;
    OnBoard b(kDemo);
    ASSERT_EQ(b.startResult, S_OK);
    EXPECT_EQ(b.capture->PipStop(), E_FAIL);
    EXPECT_FALSE(HasFilter(b.graph, "Video Mixing Renderer 7"));
    EXPECT_EQ(b.capture->PipStop(), E_FAIL);
    EXPECT_TRUE(SUCCEEDED(b.capture->PipStart()));
    // The renderer comes back under another name than StartPreview gave it, "VMR Render" instead
    // of "Video Mixing Renderer 7". Code that looks it up by name has to know both.
    EXPECT_TRUE(HasFilter(b.graph, "VMR Render"));
    EXPECT_TRUE(b.FramesFlow());
}

TEST(CaptureServer, TraceLinesGoToTheEventLogInTheWindowsFolder)
{
    ComThread com;
    {
        // The board lives in its own braces because the lines about clearing the graphs are
        // written when the preview is torn down. The log is read after that.
        OnBoard b(kDemo);
        ASSERT_EQ(b.startResult, S_OK);
    }
    std::ifstream in(platform::paths::WindowsDir() / "NXEventLog.log", std::ios::binary);
    // Reads the whole file as bytes, so the line ends are compared as they were written, a
    // carriage return and a line feed.
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    // Each text is searched for anywhere in the log, so its order and what stands between the
    // lines are not checked. The two leading blanks and the line end are part of the format.
    for (const char* line : {"  Init Preview\r\n", "  Build Preview In VMR9\r\n", "  Build Preview In VMR9 Successful!\r\n",
                             "  Run Graph Succeeded\r\n", "  Entry ClearGraphs!\r\n", "  Clear Graphs Succeeded\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// ---- The CyberLink chain's settings ----------------------------------------------------------------

namespace {

// Looks a filter up by name and asks it for an interface. The result is null both when the filter
// is not in the graph and when it lacks the interface, so the callers assert it before use. The
// returned pointer holds its own reference and outlives the local one.
template <class I>
ComPtr<I> FilterInterface(IGraphBuilder* graph, const char16_t* name)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(graph->FindFilterByName(name, &filter)) || !filter)
        return nullptr;
    return filter.As<I>();
}

struct ClVideoSettings {
    int mpegType;
    double fps;
    std::string gop;
    int bitRate;
    int mode;
    int invert;
    int deinterlace;
    int closedGop;
    int constantBitRate;
};

// Reads the encoder through two interfaces of the same filter into one plain record. Results of
// the getters are not checked: the record starts at zero, so a getter that fails leaves 0 or an
// empty text for the comparison to trip over.
ClVideoSettings ReadClVideo(IClVideoEncoder* e, IClVideoEncoder2* e2)
{
    ClVideoSettings s{};
    e->GetMpegType(&s.mpegType);
    e->GetFrameRate(&s.fps);
    char gop[64] = {};
    e->GetGopStructure(gop, sizeof gop);
    s.gop = gop;
    e->GetBitRate(&s.bitRate);
    e->GetMode(&s.mode);
    e->GetInvert(&s.invert);
    e->GetDeinterlace(&s.deinterlace);
    e2->GetClosedGop(&s.closedGop);
    e2->GetConstantBitRate(&s.constantBitRate);
    return s;
}

}  // namespace

// Sends a profile and audio settings, builds the recording chain and reads the encoders back,
// without running it. This checks the translation of each value on its own, where a recorded file
// would show just part of it.
TEST(CaptureServer, TheCyberLinkRecordingChainGetsTheProfile)
{
    // The first fields are what the caller sets, the later ones what the encoders must hold. Types
    // 0 and 1 both become encoder type 1 and differ in the mode, 2 and 0. Rate code 3 stands for
    // 25 pictures a second, 4 for 29.97 and 1 for 23.976.
    const struct {
        const char* what;
        int mpegType, frameRateCode, bitRate, invert, deinterlace;
        int audioBitRate, sampleRate, channels, multiplexFormat;
        // What the encoders then hold.
        int encoderType;
        double fps;
        // The group is 15 pictures long for 25 and 23.976 pictures a second, and 18 long for 29.97
        // and for the rate that is not given.
        const char* gop;
        int mode;  // -1: the encoder's own (2)
        // In the last row 100000 ends up with the mask that 224000 has in the first. The rate code
        // is 2 for 44100, and 1 for both 48000 and 32000.
        std::int32_t bitrateMask, rateCode;
    } cases[] = {
        {"MPEG-1 video CD", 0, 3, 1150000, 0, 1, 224000, 44100, 2, 1, 1, 25.0, "BBIBBPBBPBBPBBP", 2, 0x800, 2},
        {"MPEG-1", 1, 4, 3000000, 1, 0, 128000, 48000, 1, 0, 1, 29.97, "BBIBBPBBPBBPBBPBBP", 0, 0x100, 1},
        {"MPEG-2", 2, 1, 6000000, 0, 1, 384000, 32000, 2, 2, 2, 23.976, "BBIBBPBBPBBPBBP", -1, 0x8000, 1},
        // 30 pictures a second is not given: the encoder keeps the input's rate (0).
        {"MPEG-2 at 30", 2, 0, 8000000, 0, 0, 100000, 44100, 2, 4, 2, 0.0, "BBIBBPBBPBBPBBPBBP", -1, 0x800, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for every row, together with the board, so no setting kept by the object
        // can carry over from the row before.
        ComThread com;
        OnBoard b(kDemo, 1);
        ASSERT_EQ(b.startResult, S_OK);
        _mpegvideoencoder profile = Profile(c.mpegType, c.frameRateCode, c.bitRate);
        profile.invert = c.invert;
        profile.deinterlace = c.deinterlace;
        // The picture profile is accepted at once, unlike the audio settings that follow. All of
        // them must come before StartCapture, which hands them to the encoders as it builds the
        // chain.
        EXPECT_EQ(b.capture->PutVideoEncoderConfig(profile), S_OK);
        // The CyberLink set keeps these for the chain and answers E_FAIL: nothing took them yet.
        EXPECT_EQ(b.capture->PutAudioBitrate(c.audioBitRate), E_FAIL);
        EXPECT_EQ(b.capture->PutAudioFrequency(c.sampleRate), E_FAIL);
        EXPECT_EQ(b.capture->PutAudioChannel(c.channels), E_FAIL);
        EXPECT_EQ(b.capture->PutMultiplexFormat(c.multiplexFormat), E_FAIL);
        const auto file = pravix::testing::TempDir("rec") / "01.mpg";
        ASSERT_EQ(b.capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), nullptr, ComBstr(file.string()).Get()),
                  S_OK);
        auto video = FilterInterface<IClVideoEncoder>(b.graph, u"Norvalix Compressor");
        auto video2 = FilterInterface<IClVideoEncoder2>(b.graph, u"Norvalix Compressor");
        ASSERT_TRUE(video && video2);
        const ClVideoSettings v = ReadClVideo(video, video2);
        EXPECT_EQ(v.mpegType, c.encoderType);
        EXPECT_NEAR(v.fps, c.fps, 0.001);
        EXPECT_EQ(v.gop, c.gop);
        EXPECT_EQ(v.bitRate, c.bitRate);
        // The rows with -1 do not test the mode.
        if (c.mode >= 0) {
            EXPECT_EQ(v.mode, c.mode);
        }
        EXPECT_EQ(v.invert, c.invert);
        EXPECT_EQ(v.deinterlace, c.deinterlace);
        // The closed group and the constant bit rate are 1 in every row: they do not come from the
        // profile.
        EXPECT_EQ(v.closedGop, 1);
        EXPECT_EQ(v.constantBitRate, 1);
        auto audio = FilterInterface<IClAudioEncoder>(b.graph, u"AUDIO_Compressor");
        ASSERT_TRUE(audio);
        ClAudioSettings record;
        // The caller fills in the version of the record before asking for it, so the encoder knows
        // which layout it is to write.
        record.version = kClAudioSettingsVersion;
        ASSERT_EQ(audio->GetSettings(&record), S_OK);
        EXPECT_EQ(record.bitrateMask, c.bitrateMask);
        EXPECT_EQ(record.rateCode, c.rateCode);
        EXPECT_EQ(record.channels, c.channels);
        EXPECT_EQ(record.modeFlags, 0);
        // Audio and multiplex settings of the HT set's interfaces are not there to read.
        INT value = 0;
        EXPECT_TRUE(FAILED(b.capture->GetAudioBitrate(&value)));
        EXPECT_TRUE(FAILED(b.capture->GetMuxFormat(&value)));
        // The chain was built but never run, and StopCapture must take it down all the same.
        EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    }
}

// The profile asks for the opposite of what a time shift uses: MPEG-1, no deinterlacing, one
// channel and 44100. The encoders and then the file must show MPEG-2, deinterlacing, two channels
// and 48000, with the frame rate as the one value taken over.
TEST(CaptureServer, TimeShiftAsksForMpeg2WithTwoChannelsWhateverTheProfile)
{
    ComThread com;
    OnBoard b(kDemo, 1);
    ASSERT_EQ(b.startResult, S_OK);
    _mpegvideoencoder profile = Profile(0, 4, 1150000);
    profile.deinterlace = 0;
    b.capture->PutVideoEncoderConfig(profile);
    b.capture->PutAudioChannel(1);
    b.capture->PutAudioFrequency(44100);
    const auto file = pravix::testing::TempDir("ts") / "TimeShift.mpg";
    ASSERT_TRUE(SUCCEEDED(b.capture->StartTimeShift(ComBstr(file.string()).Get())));
    // The time shift names its video encoder differently from a recording, so the lookup uses
    // NX_Compressor here.
    auto video = FilterInterface<IClVideoEncoder>(b.graph, u"NX_Compressor");
    auto video2 = FilterInterface<IClVideoEncoder2>(b.graph, u"NX_Compressor");
    ASSERT_TRUE(video && video2);
    const ClVideoSettings v = ReadClVideo(video, video2);
    EXPECT_EQ(v.mpegType, 2);
    EXPECT_NEAR(v.fps, 29.97, 0.001);  // only the profile's frame rate is taken
    EXPECT_EQ(v.gop, "BBIBBPBBPBBPBBPBBP");
    EXPECT_EQ(v.mode, 0);
    EXPECT_EQ(v.deinterlace, 1);
    auto audio = FilterInterface<IClAudioEncoder>(b.graph, u"AUDIO_Compressor");
    ASSERT_TRUE(audio);
    ClAudioSettings record;
    record.version = kClAudioSettingsVersion;
    ASSERT_EQ(audio->GetSettings(&record), S_OK);
    EXPECT_EQ(record.channels, 2);
    // The code that 48000 has in the recording chain, although 44100 was set. The sample rate read
    // from the file at the end confirms it.
    EXPECT_EQ(record.rateCode, 1);
    ASSERT_TRUE(WaitForFileSize(file, 300000));
    EXPECT_TRUE(SUCCEEDED(b.capture->StopTimeShift()));
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.First("video") && probe.First("audio"));
    EXPECT_EQ(probe.First("video")->codec, "mpeg2video");
    EXPECT_NEAR(FramesPerSecond(probe.First("video")->frameRate), 29.97, 0.01);
    EXPECT_EQ(probe.First("audio")->channels, 2);
    EXPECT_EQ(probe.First("audio")->sampleRate, 48000);
}

// Covers both moments at which a setting can arrive. Before StartCapture it is kept and answered
// with E_FAIL; while the chain stands it goes to the filters, answers S_OK and can be read back.
TEST(CaptureServer, TheHtSetTakesItsSettingsAtOnceWhileItsChainStands)
{
    ComThread com;
    OnBoard b(kDemo, 0);
    ASSERT_EQ(b.startResult, S_OK);
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    EXPECT_EQ(b.capture->PutAudioFrequency(32000), E_FAIL);  // kept for the chain
    ASSERT_EQ(b.capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), nullptr, ComBstr(file.string()).Get()),
              S_OK);
    INT value = 0;
    // The 32000 was set before there was an encoder. Reading it here shows that StartCapture
    // passed the kept value on.
    EXPECT_EQ(b.capture->GetAudioFrequency(&value), S_OK);
    EXPECT_EQ(value, 32000);
    EXPECT_EQ(b.capture->PutAudioBitrate(192000), S_OK);
    EXPECT_EQ(b.capture->GetAudioBitrate(&value), S_OK);
    EXPECT_EQ(value, 192000);
    // Set after the chain was built but before it runs. The file must have one channel in the end,
    // so a change at this point still reaches the recording.
    EXPECT_EQ(b.capture->PutAudioChannel(1), S_OK);
    EXPECT_EQ(b.capture->GetAudioChannel(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(b.capture->PutMultiplexFormat(0), S_OK);
    EXPECT_EQ(b.capture->GetMuxFormat(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(b.capture->PutMuxMaxVolumeSize(5000000), S_OK);
    LONG volume = 0;
    EXPECT_EQ(b.capture->GetMuxMaxvolumeSize(&volume), S_OK);
    EXPECT_EQ(volume, 5000000);
    ASSERT_TRUE(SUCCEEDED(b.capture->RunCapture()));
    ASSERT_TRUE(WaitForFileSize(file, 200000));
    // The size is counted by the multiplexer of the running chain, so it has to be asked for
    // before StopCapture. Afterwards the same call fails.
    LONGLONG total = 0;
    EXPECT_EQ(b.capture->GetMuxTotalSize(&total), S_OK);
    EXPECT_GT(total, 0);
    EXPECT_TRUE(SUCCEEDED(b.capture->StopCapture()));
    // With the chain gone the HT interfaces are gone too.
    EXPECT_EQ(b.capture->GetAudioFrequency(&value), E_FAIL);
    EXPECT_EQ(b.capture->GetMuxTotalSize(&total), E_FAIL);
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.First("audio"));
    // One value from each path: the sample rate was kept before the chain existed, and the channel
    // was set on the standing chain.
    EXPECT_EQ(probe.First("audio")->sampleRate, 32000);
    EXPECT_EQ(probe.First("audio")->channels, 1);
}
