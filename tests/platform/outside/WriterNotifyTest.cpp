// The recording writer tells a window when its file reaches a size: once per file for
// the size notification (the time-shift buffer), once per new file for the file switch.
#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/dshow/Formats.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;

namespace {

constexpr UINT kTimeShiftSize = 0x8027;  // the message the main window registers for this
constexpr UINT kSwitchMessage = 0x8100;
// Only the test posts this one. It differs from the two values above, so its arrival can be told
// from anything the writer sends.
constexpr UINT kMarker = 0x8200;

// Stands in for the program window. Its mapped handlers append what they receive to `received`,
// and the tests read that list after HandleEverythingPosted has returned true.
class MessageLog final : public CWnd {
public:
    MessageLog()
    {
        // Each handler captures its own copy of `m`, so an entry carries the number it arrived
        // under even though one lambda body serves both messages.
        for (UINT m : {kTimeShiftSize, kSwitchMessage})
            MapMessage(m, [this, m](WPARAM w, LPARAM l) {
                received.push_back({m, w, l});
                return LRESULT(0);
            });
        // The marker raises a flag and stays out of `received`, so the tests can count entries
        // without allowing for it.
        MapMessage(kMarker, [this](WPARAM, LPARAM) {
            markerSeen = true;
            return LRESULT(0);
        });
    }
    ~MessageLog() override
    {
        // The handlers capture `this`, so the window goes here, while the members they write to
        // still exist. Without a handle there is nothing to destroy.
        if (m_hWnd)
            DestroyWindow();
    }
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Entry> received;
    bool markerSeen = false;

    // The writer posts from the thread that pushes the samples, so everything it posted is
    // queued once the recording returned: a marker posted after it arrives after all of it.
    bool HandleEverythingPosted()
    {
        // Cleared first, or a second call would be satisfied by the marker of the first.
        markerSeen = false;
        return PostMessage(kMarker) && pravix::testing::WaitUntil([this] { return markerSeen; });
    }
};

CMediaType Mpeg2VideoType()
{
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
    mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO));
    return mt;
}

CMediaType MpegAudioType()
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_MPEG;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    mt.SetFormat(&wave, sizeof wave);
    return mt;
}

// Records the packets through multiplexer and writer, with `configure` run on the writer first.
void Record(const std::vector<EsPacket>& packets, const std::filesystem::path& file, const std::function<void(IBaseFilter*)>& configure)
{
    // Both filters are created by class id right below, so the server has to be registered before
    // that.
    RegisterOutsideServer();
    ComPtr<IBaseFilter> mux, writer;
    // A failed ASSERT leaves only this function. The calling test goes on and then fails at its
    // own checks.
    ASSERT_EQ(mux.CoCreateInstance(kClsidMultiplexer), S_OK);
    ASSERT_EQ(writer.CoCreateInstance(kClsidFileWriter), S_OK);
    // The raw pointers give access to Output and Push, while the handles returned by Create are
    // what the graph takes.
    PushSource* video = nullptr;
    PushSource* audio = nullptr;
    auto videoFilter = PushSource::Create(Mpeg2VideoType(), &video);
    auto audioFilter = PushSource::Create(MpegAudioType(), &audio);
    TestGraph graph;
    graph.Add(videoFilter, "Video Tee");
    graph.Add(audioFilter, "Audio Tee");
    graph.Add(mux, kNameMultiplexer);
    graph.Add(writer, kNameFileWriter);
    ASSERT_EQ(graph.Connect(video->Output(), FirstPin(mux, PINDIR_INPUT, 0)), S_OK);
    // Input 0 is already taken by the video, and the audio goes to the input at index 1.
    ASSERT_EQ(graph.Connect(audio->Output(), FirstPin(mux, PINDIR_INPUT, 1)), S_OK);
    ASSERT_EQ(writer.As<IFileSinkFilter>()->SetFileName(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
    ASSERT_EQ(graph.Connect(FirstPin(mux, PINDIR_OUTPUT), FirstPin(writer, PINDIR_INPUT)), S_OK);
    // The writer has its file name and its input by now but the graph is not running, so the
    // limits are in place before the first packet is pushed.
    configure(writer);
    ASSERT_EQ(graph.Run(), S_OK);
    // Packets go out in list order, each with its own time stamp. Whatever is not video goes to
    // the audio source.
    for (const auto& p : packets)
        (p.type == AVMEDIA_TYPE_VIDEO ? video : audio)->Push(p.data, p.pts);
    graph.Stop();
}

}  // namespace

// The threshold is 200 * 1024 = 204800 bytes. The file has to grow past it, so a writer that
// compared sizes without remembering its post would leave more than one entry.
TEST(WriterNotify, TheSizeNotificationIsPostedOnceWhenTheFileReachesTheSize)
{
    const auto packets = ReadPackets(MakeTs("notify.ts", 6.0));
    MessageLog window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Pravix (DVB-Terrestrial)", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0));
    const auto file = pravix::testing::TempDir("timeshift") / "TimeShift.mpg";
    Record(packets, file, [&](IBaseFilter* writer) {
        auto notify = ComPtr<IBaseFilter>(writer).As<IFileSizeNotify>();
        ASSERT_TRUE(notify);
        ASSERT_EQ(notify->SetSizeNotify(window.GetSafeHwnd(), kTimeShiftSize, 200 * 1024, 0), S_OK);
    });
    ASSERT_TRUE(window.HandleEverythingPosted());
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].message, kTimeShiftSize);
    EXPECT_EQ(window.received[0].wParam, 0u) << "the first file";
    EXPECT_GT(std::filesystem::file_size(file), 200u * 1024u) << "without a switch size the file goes on";
}

// With a limit of 256 * 1024 = 262144 bytes the recording spreads over several files. The first,
// 04.mpg, is not announced; the entries begin with the file that follows it.
TEST(WriterNotify, EachFileSwitchIsPostedWithTheNewFilesNumber)
{
    const auto packets = ReadPackets(MakeTs("switchnotify.ts", 6.0));
    MessageLog window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Recorder", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0));
    const auto file = pravix::testing::TempDir("split") / "04.mpg";
    Record(packets, file, [&](IBaseFilter* writer) {
        auto autoSwitch = ComPtr<IBaseFilter>(writer).As<IFileAutoSwitch>();
        ASSERT_EQ(autoSwitch->SetAutoSwitch(256 * 1024, 0, window.GetSafeHwnd(), kSwitchMessage), S_OK);
        // The recording chain of the DVB graph also passes message 0: nothing is posted for it.
        ASSERT_EQ(ComPtr<IBaseFilter>(writer).As<IFileSizeNotify>()->SetSizeNotify(window.GetSafeHwnd(), 0, 100 * 1024, 0), S_OK);
    });
    ASSERT_TRUE(window.HandleEverythingPosted());
    // Two switches are the least that shows the number counting up.
    ASSERT_GE(window.received.size(), 2u);
    for (std::size_t i = 0; i < window.received.size(); ++i) {
        EXPECT_EQ(window.received[i].message, kSwitchMessage);
        // Entry 0 must carry 1 and belong to 04_1.mpg, entry 1 must carry 2 and belong to
        // 04_2.mpg.
        EXPECT_EQ(window.received[i].wParam, i + 1) << "04_" << i + 1 << ".mpg";
        EXPECT_TRUE(std::filesystem::exists(file.parent_path() / ("04_" + std::to_string(i + 1) + ".mpg")));
    }
}
