// The capture server through its class id, on the simulated boards.
#include "tests/capture/CaptureTestKit.h"

#include <gtest/gtest.h>

using namespace capture_test;

TEST(Smoke, DemoPreviewRecord)
{
    ComThread com;
    InstallAndUseProfile("demo");
    SetDebugSwitch("713xCapDebug");
    VideoWindows windows;
    auto capture = NewCapture();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->SetVideoType(ComBstr("UYVY").Get()), S_OK);
    EXPECT_EQ(capture->SetVideoSize(640, 480), S_OK);
    HRESULT hr = capture->StartPreview(ComBstr("713x BDA Analog Capture").Get(), windows.Video(), ComBstr("713x BDA Analog Capture").Get());
    EXPECT_EQ(hr, S_OK) << std::hex << hr;
    auto graph = RegisteredGraph();
    ASSERT_TRUE(graph);
    for (auto& n : FilterNames(graph)) std::printf("filter %s\n", n.c_str());
    for (auto& c : Connections(graph)) std::printf("conn %s\n", c.c_str());
    EXPECT_EQ(capture->SetVideoCurSource(0), S_OK);
    EXPECT_EQ(capture->RunPreview(), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return windows.FramesPresented() > 5; }));
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    hr = capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), ComBstr("HT MPEG1 Audio Encoder").Get(), ComBstr(file.string()).Get());
    EXPECT_EQ(hr, S_OK) << std::hex << hr;
    for (auto& c : Connections(graph)) std::printf("conn %s\n", c.c_str());
    EXPECT_EQ(capture->RunCapture(), S_OK);
    EXPECT_TRUE(WaitForFileSize(file, 200000));
    EXPECT_EQ(capture->StopCapture(), S_OK);
    auto probe = ProbeFile(file);
    std::printf("format %s dur %f\n", probe.format.c_str(), probe.duration);
    for (auto& s : probe.streams) std::printf("stream %s %s %dx%d %s %d %d\n", s.type.c_str(), s.codec.c_str(), s.width, s.height, s.frameRate.c_str(), s.sampleRate, s.channels);
    EXPECT_EQ(capture->StopPreview(), S_OK);
}

TEST(Smoke, MiniboxPreviewRecord)
{
    ComThread com;
    InstallAndUseProfile("minibox");
    SetDebugSwitch("WisCapDebug");
    VideoWindows windows;
    auto capture = NewCapture();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->SetVideoType(ComBstr("MPEG2").Get()), S_OK);
    EXPECT_EQ(capture->SetVideoSize(720, 480), S_OK);
    HRESULT hr = capture->StartPreview(ComBstr("MiniBox Video Capture").Get(), windows.Video(), ComBstr("MiniBox Video Capture").Get());
    EXPECT_EQ(hr, S_OK) << std::hex << hr;
    auto graph = RegisteredGraph();
    ASSERT_TRUE(graph);
    for (auto& n : FilterNames(graph)) std::printf("filter %s\n", n.c_str());
    for (auto& c : Connections(graph)) std::printf("conn %s\n", c.c_str());
    EXPECT_EQ(capture->SetVideoCurSource(0), S_OK);
    EXPECT_EQ(capture->RunPreview(), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return windows.FramesPresented() > 5; }));
    const auto file = pravix::testing::TempDir("rec") / "01.mpg";
    hr = capture->StartCapture(nullptr, ComBstr("HT MPEG Video Encoder").Get(), ComBstr("HT MPEG1 Audio Encoder").Get(), ComBstr(file.string()).Get());
    EXPECT_EQ(hr, S_OK) << std::hex << hr;
    for (auto& c : Connections(graph)) std::printf("conn %s\n", c.c_str());
    EXPECT_EQ(capture->RunCapture(), S_OK);
    EXPECT_TRUE(WaitForFileSize(file, 200000));
    EXPECT_EQ(capture->StopCapture(), S_OK);
    auto probe = ProbeFile(file);
    std::printf("format %s dur %f\n", probe.format.c_str(), probe.duration);
    for (auto& s : probe.streams) std::printf("stream %s %s %dx%d %s %d %d\n", s.type.c_str(), s.codec.c_str(), s.width, s.height, s.frameRate.c_str(), s.sampleRate, s.channels);
    EXPECT_EQ(capture->StopPreview(), S_OK);
}
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/CaptureInterfaces.h"
TEST(Smoke, MiniboxPins)
{
    ComThread com;
    InstallAndUseProfile("minibox");
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> monikers;
    devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    ComPtr<IMoniker> m; ULONG f;
    ASSERT_EQ(monikers->Next(1, &m, &f), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(m->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&filter)), S_OK);
    ComPtr<IEnumPins> pins; filter->EnumPins(&pins);
    for (;;) { ComPtr<IPin> p; if (pins->Next(1, &p, &f) != S_OK) break; PIN_INFO i; p->QueryPinInfo(&i); if (i.pFilter) i.pFilter->Release();
      auto cfg = p.As<IAMStreamConfig>(); int c=0,s=0; if (cfg) cfg->GetNumberOfCapabilities(&c,&s);
      AM_MEDIA_TYPE* t=nullptr; if (cfg) cfg->GetFormat(&t);
      std::printf("pin %s dir %d caps %d fmt %s\n", BstrToUtf8(i.achName).c_str(), i.dir, c, t ? dshow::MediaTypeName(*t).c_str() : "-");
      if (cfg && c > 10) { AM_MEDIA_TYPE* t2=nullptr; std::vector<BYTE> caps(s); HRESULT hr = cfg->GetStreamCaps(10, &t2, caps.data()); std::printf(" caps10 %x %s\n", hr, t2? dshow::MediaTypeName(*t2).c_str():"-"); if (t2) { hr = cfg->SetFormat(t2); std::printf(" set %x\n", hr);} }
    }
}
