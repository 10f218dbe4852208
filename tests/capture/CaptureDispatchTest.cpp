// NXCapture's dual interfaces bound late: ICapture, IPlayBack and ITeleCCGraph members by
// name and by DISPID give what the vtable gives; records have no variant form.
#include "capture/NXCapture.h"
#include "tests/capture/CaptureTestKit.h"
#include "tests/platform/com/LateBound.h"

#include <gtest/gtest.h>

using namespace capture_test;
using namespace latebound;

namespace {

constexpr const char* kDemoDevice = "713x BDA Analog Capture";

// The late call takes the window as a plain LONG, so the handle is turned into its id first.
VARIANT Window(HWND hwnd)
{
    return I4(static_cast<LONG>(IdFromHwnd(hwnd)));
}

}  // namespace

// Late and vtable calls go to the same object, so a change made one way must show the other way.
// MemberResult() is compared with what the member itself returns, while hr is the outcome of the
// Invoke: it is DISP_E_EXCEPTION when the member ran and failed.
TEST(CaptureLateBound, ICaptureByNameAndDispidAsTheVtable)
{
    // Declared first so that it is destroyed last, after the interface pointers below have been
    // released.
    ComThread com;
    InstallAndUseProfile("demo");
    VideoWindows windows;
    auto capture = NewCapture();
    ASSERT_TRUE(capture);
    ComPtr<IDispatch> late;
    ASSERT_EQ(capture.QueryInterface(&late), S_OK);

    // Without a graph a graph method fails alike.
    Call noGraph;
    Invoke(noGraph, late, 2, DISPATCH_METHOD, {});
    EXPECT_EQ(noGraph.MemberResult(), capture->RunPreview());
    EXPECT_EQ(noGraph.hr, DISP_E_EXCEPTION);

    // The pending size and the preview, late; the strings stay the caller's.
    Call size;
    // The lower-case name also checks that the lookup of names ignores case.
    Method(size, late, u"setvideosize", {I4(320), I4(240)});
    EXPECT_EQ(size.hr, S_OK);
    ComBstr device(kDemoDevice);
    Call start;
    // DISPID 1 is StartPreview, with device, window and audio device in the method's own order.
    // One string serves as both names, as on the demo board, and it is read again afterwards to
    // show that the call neither freed nor changed it.
    Invoke(start, late, 1, DISPATCH_METHOD, {Str(device.Get()), Window(windows.Video()), Str(device.Get())});
    ASSERT_EQ(start.hr, S_OK);
    EXPECT_EQ(device.Utf8(), kDemoDevice);

    INT index = -1;
    ASSERT_EQ(capture->GetCurMediaType(&index), S_OK);
    Call mediaType;
    Method(mediaType, late, u"GetCurMediaType", {});
    EXPECT_EQ(mediaType.result.lVal, index);
    LONG format = 0;
    ASSERT_EQ(capture->GetTVFormat(&format), S_OK);
    Call tvFormat;
    Invoke(tvFormat, late, 67, DISPATCH_METHOD, {});
    EXPECT_EQ(tvFormat.result.lVal, format);

    // A property with two values: the first by reference, the last in the result.
    LONG min = 1;
    LONG max = 1;
    ASSERT_EQ(capture->get_VolumeRange(&min, &max), S_OK);
    LONG lateMin = 1;
    Call range;
    // Only the first out value is passed, by reference; the second has no argument and comes back
    // as the result. Both start at 1 on each side, so a late call that wrote nothing is caught
    // unless the real minimum is 1.
    Invoke(range, late, IdOf(late, u"VolumeRange"), DISPATCH_PROPERTYGET, {RefI4(&lateMin)});
    EXPECT_EQ(range.hr, S_OK);
    EXPECT_EQ(lateMin, min);
    EXPECT_EQ(range.result.lVal, max);

    // The volume property: put late, read early and late.
    Call putVolume;
    // Put and get share DISPID 44; the dispatch flag alone picks the accessor.
    Invoke(putVolume, late, 44, DISPATCH_PROPERTYPUT, {I4(-2500)});
    EXPECT_EQ(putVolume.MemberResult(), S_OK);
    LONG volume = 0;
    ASSERT_EQ(capture->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
    Call getVolume;
    Invoke(getVolume, late, 44, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(getVolume.result.lVal, volume);

    // The encoder record has no variant form.
    Call encoder;
    // The integer cannot become the record, so hr carries the mismatch itself and not
    // DISP_E_EXCEPTION.
    Method(encoder, late, u"PutVideoEncoderConfig", {I4(0)});
    EXPECT_EQ(encoder.hr, DISP_E_TYPEMISMATCH);

    Call stop;
    Method(stop, late, u"StopPreview", {});
    EXPECT_EQ(stop.hr, S_OK);
    EXPECT_EQ(capture->RunPreview(), E_FAIL) << "the preview the late call stopped is gone";
}

TEST(CaptureLateBound, IPlayBackAndITeleCCGraphAsTheVtable)
{
    ComThread com;
    InstallAndUseProfile("demo");
    ComPtr<IPlayBack> playback;
    ASSERT_EQ(playback.CoCreateInstance(CLSID_PlayBack, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ComPtr<IDispatch> player;
    ASSERT_EQ(playback.QueryInterface(&player), S_OK);

    LONG muted = -1;
    ASSERT_EQ(playback->IsMute(&muted), S_OK);
    Call isMute;
    Method(isMute, player, u"IsMute", {});
    EXPECT_EQ(isMute.result.lVal, muted);
    Call stop;
    Invoke(stop, player, 20, DISPATCH_METHOD, {});
    // Nothing is playing, so Stop fails both times; the late failure leaves the state as it was
    // and the second call can be compared with it.
    EXPECT_EQ(stop.MemberResult(), playback->Stop());
    EXPECT_EQ(stop.hr, DISP_E_EXCEPTION);
    Call rate;
    Method(rate, player, u"AdjustRate", {R8(0.0)});
    EXPECT_EQ(rate.MemberResult(), playback->AdjustRate(0.0));

    // PlayBackFile frees the name it is given; late, the caller's string stays the caller's.
    const std::string missing = (pravix::testing::TempDir() / "missing.mpg").string();
    ComBstr name(missing);
    Call play;
    Invoke(play, player, 1, DISPATCH_METHOD, {Str(name.Get()), I4(0), I4(0)});
    // The vtable call gets a fresh string because PlayBackFile frees it; handing over the one held
    // by name would free that twice. The file is never created, so neither call has anything to
    // play.
    EXPECT_EQ(play.MemberResult(), playback->PlayBackFile(SysAllocStringUtf8(missing), nullptr, 0));
    EXPECT_EQ(name.Utf8(), missing);
    Call top;
    Invoke(top, player, IdOf(player, u"top"), DISPATCH_PROPERTYPUT, {I4(0)});
    EXPECT_EQ(top.MemberResult(), playback->put_Top(0));

    ComPtr<ITeleCCGraph> teletext;
    ASSERT_EQ(teletext.CoCreateInstance(CLSID_TeleCCGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ComPtr<IDispatch> graph;
    ASSERT_EQ(teletext.QueryInterface(&graph), S_OK);
    Call redraw;
    Invoke(redraw, graph, 10, DISPATCH_METHOD, {I4(1)});
    EXPECT_EQ(redraw.MemberResult(), teletext->SetRedrawAlways(1));
    Call hold;
    Method(hold, graph, u"SETHOLDPAGE", {I4(1)});
    EXPECT_EQ(hold.MemberResult(), teletext->SetHoldPage(1));
    // Pins the shared result to a failure, so the comparison above cannot pass on two successes.
    EXPECT_EQ(hold.MemberResult(), E_FAIL);
    Call position;
    Method(position, graph, u"SetWindowPosition", {I4(10), I4(20), I4(330), I4(260)});
    EXPECT_EQ(position.MemberResult(), teletext->SetWindowPosition(10, 20, 330, 260));
    Call page;
    Method(page, graph, u"SetCurrentPage", {I4(0x100)});
    EXPECT_EQ(page.hr, DISP_E_TYPEMISMATCH) << "the page record has no variant form";
}
