// FM radio in the main window on the demo, hybrid and USB TV boards, offscreen: switching from
// DVB to FM and back as the panel's source rows do, the scan launched from the menu command with
// its stations in the channel list, playing a station by a click, and FM recordings (a WAV of
// the station's sound, the recording kept when the picture goes back to DVB, the next file past
// the split size, the notice when the disk fills).
#include "app/analog/FMRadioGraph.h"
#include "app/analog/FMScanDlg.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/Transform.h"
#include "platform/machine/Machine.h"
#include "platform/outside/SampleCounterApi.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>


#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;
using Json = nlohmann::json;

namespace {

const std::string kKey(platform::paths::kProgramKey);
constexpr unsigned kNorvalixRadio = 98'500'000;  // 660 Hz, stereo
// Room left on the disk of the full-disk case.
constexpr std::uintmax_t kFullDiskBytes = 700'000;

machine::AnalogReading Reception()
{
    return machine::Machine::Instance().Analog()->Reading();
}

// The waits of the tuner's settling pass at once; the time of day and the monotonic clock stay
// real, so streams keep their pace.
class QuickSettleClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point Steady() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds) override {}
};

// The quick clock in use for a scope. The clock itself lives as long as the program: the
// graphs' streaming threads may still be inside a call to it when the scope ends.
class QuickSettle {
public:
    QuickSettle()
    {
        static QuickSettleClock clock;
        platform::SetClock(&clock);
    }
    ~QuickSettle() { platform::SetClock(nullptr); }
    QuickSettle(const QuickSettle&) = delete;
    QuickSettle& operator=(const QuickSettle&) = delete;
};

// The source change the panel's FM and DVB rows make.
void SwitchTo(CTVApplicationDlg& dialog, int source)
{
    g_nSource = source;
    dialog.SwitchSource(unsigned(source));
}

std::vector<std::string> Rows(CTVApplicationDlg& dialog)
{
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.m_ChannelList.GetItemCount(); ++i)
        rows.push_back(dialog.m_ChannelList.GetItemText(i, 0));
    return rows;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Json Probe(const fs::path& file)
{
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()});
    return r.exitCode == 0 ? Json::parse(r.out, nullptr, false) : Json();
}

std::uint32_t Dword(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.size() < at + 4 ? 0xFFFFFFFF
                             : std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                                   std::uint32_t(b[at + 3]) << 24;
}

// The frequency of the tone in one channel of interleaved 16-bit stereo, from its zero crossings.
double ToneHz(const std::vector<std::uint8_t>& pcm, int channel, int rate)
{
    const std::size_t frames = pcm.size() / 4;
    int crossings = 0;
    auto sample = [&](std::size_t i) {
        const std::size_t at = (i * 2 + std::size_t(channel)) * 2;
        return static_cast<std::int16_t>(pcm[at] | pcm[at + 1] << 8);
    };
    for (std::size_t i = 1; i < frames; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0))
            ++crossings;
    return frames ? crossings / 2.0 * rate / double(frames) : 0;
}

bool RendererRunsOnTheTee(CFMRadioGraph* fm)
{
    if (!fm || !fm->Graph() || !fm->IsRunning())
        return false;
    ComPtr<IBaseFilter> tee;
    if (FAILED(fm->Graph()->FindFilterByName(u"InfTeeAudio", &tee)) || !tee)
        return false;
    ComPtr<IEnumPins> pins;
    tee->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> peer;
        PIN_INFO info;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer && SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            ComPtr<IBaseFilter> filter;
            filter.Attach(info.pFilter);
            if (filter.As<IBasicAudio>())
                return true;
        }
        pin.Release();
    }
    return false;
}

// Runs the FM scan dialog the menu command opens: Scan, wait for its end, then OK.
void ScanFromTheMenu(CTVApplicationDlg& dialog)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    bool scanStarted = false;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &scanStarted] {
        const HWND hwnd = platform::ui::FindWindow(nullptr, "Scan new Frequency...");
        auto* scan = static_cast<CFMChannelScanDlg*>(CWnd::FromHandlePermanent(hwnd));
        if (!scan || !scan->IsWindowVisible())
            return;
        if (!scanStarted) {
            scanStarted = true;
            scan->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FM_SCAN_BUTTON, BN_CLICKED), 0);
            return;
        }
        if (scan->IsWorkerRunning() || scan->m_bScanRunning)
            return;
        poll->stop();
        poll->deleteLater();
        scan->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    poll->start();
    dialog.SendMessage(WM_COMMAND, ID_SCAN, 0);
}

// The scheduled start of a one-time FM entry for `frequencyHz`, through the window's own engines,
// while the command gate holds its record command back (as while a dialog is up), so what is
// tuned is the start's own doing; the recording starts with the entry started again.
void StartScheduledFmHeldBack(CTVApplicationDlg& dialog, unsigned frequencyHz)
{
    const std::int64_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    ScheduleRecord entry;
    entry.startTime = static_cast<std::int32_t>(now);
    entry.durationMinutes = 5;
    entry.sourceType = 2 + (g_bDualDvbBoard ? 1 : 0);
    entry.fmStation.frequencyHz = frequencyHz;
    entry.SetFileName("scheduled FM");
    g_ScheduleList.RemoveAll();
    g_ScheduleList.Add(entry);
    dialog.m_bUiBusy = true;
    dialog.StartSchedule(0);
    dialog.m_bUiBusy = false;
    EXPECT_FALSE(g_bRecording) << "the gate held the record command back";
}

// The entry started again records FM; the recording grows and is stopped.
void ExpectTheScheduledFmRecordingRuns(CTVApplicationDlg& dialog)
{
    dialog.StartSchedule(0);
    ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
    EXPECT_EQ(dialog.m_nRecordSource, SOURCE_FM);
    ASSERT_NE(dialog.m_pFmRadio, nullptr);
    EXPECT_TRUE(WaitFor([&] {
        LONGLONG bytes = 0;
        return SUCCEEDED(dialog.m_pFmRadio->GetRecordedBytes(&bytes)) && bytes > 192000;
    }));
    Command(dialog, TVCMD_STOP);
    EXPECT_FALSE(g_bRecording);
}

class FmWindow : public ::testing::Test {
protected:
    void Start(const std::string& board)
    {
        PrepareProgram();
        UseMachine(board);
        WriteDefaultList(DemoChannels());
        work_ = pravix::testing::TempDir("work");
        pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work_.string());
    }
    fs::path work_;
};

// The demo card: DVB, then FM with no station list, the scan from the menu, a station played
// by a click, a recording of its sound, and back to DVB with its picture.
TEST_F(FmWindow, DemoCardScansPlaysRecordsAndGoesBackToDvb)
{
    Start("demo");
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        ASSERT_FALSE(g_bNoFm);
        SwitchTo(dialog, SOURCE_FM);
        ASSERT_TRUE(dialog.m_bFmMode);
        EXPECT_FALSE(dialog.m_bDvbOn);
        ASSERT_NE(dialog.m_pFmRadio, nullptr);
        EXPECT_TRUE(dialog.m_pFmRadio->IsRunning());
        EXPECT_TRUE(RendererRunsOnTheTee(dialog.m_pFmRadio));
        EXPECT_EQ(dialog.m_CategoryCombo.GetCount(), 1);
        EXPECT_EQ(dialog.m_CategoryCombo.GetLBText(0), "Channel Name");
        EXPECT_TRUE(Rows(dialog).empty()) << "no station file yet";
        EXPECT_FALSE(dialog.m_bListFilled);

        {
            QuickSettle quick;  // the tuner's settling while the dialog scans the band
            ScanFromTheMenu(dialog);
        }
        const std::string ch = PanelText("IDC_CH", "Channel");
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{ch + " 1", ch + " 2", ch + " 3"}));
        EXPECT_EQ(dialog.m_nFmFrequency, 104'100'000) << "the last station the scan found";
        EXPECT_TRUE(fs::exists(dialog.DataFilePath(kFmChannelsFileName)));
        EXPECT_EQ(Reception().mode, machine::AnalogMode::FmRadio);
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Mono Talk");
        EXPECT_TRUE(dialog.m_pFmRadio->IsRunning()) << "the radio plays on after the scan";

        ClickRow(dialog, 1);
        EXPECT_EQ(dialog.m_nFmFrequency, int(kNorvalixRadio));
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Norvalix Radio");
        EXPECT_TRUE(RendererRunsOnTheTee(dialog.m_pFmRadio));

        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_nRecordSource, SOURCE_FM);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "01");
        ASSERT_TRUE(WaitFor([&] {
            LONGLONG bytes = 0;
            return SUCCEEDED(dialog.m_pFmRadio->GetRecordedBytes(&bytes)) && bytes > 3 * 192000;
        }));
        {
            // Scan retunes the card: while it records, the menu command (posted by any program)
            // opens no scan dialog.
            bool scanOpened = false;
            auto* watch = new QTimer;
            watch->setInterval(20);
            QObject::connect(watch, &QTimer::timeout, watch, [&scanOpened] {
                if (auto* scan = CWnd::FromHandlePermanent(platform::ui::FindWindow(nullptr, "Scan new Frequency..."));
                    scan && scan->IsWindowVisible()) {
                    scanOpened = true;
                    scan->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }
            });
            watch->start();
            dialog.SendMessage(WM_COMMAND, ID_SCAN, 0);
            delete watch;
            EXPECT_FALSE(scanOpened);
            EXPECT_TRUE(g_bRecording);
        }
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_TRUE(dialog.m_pFmRadio->IsRunning()) << "listening goes on";

        const auto bytes = ReadBytes(work_ / "01.wav");
        const Json probe = Probe(work_ / "01.wav");
        ASSERT_TRUE(probe.contains("streams"));
        EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "pcm_s16le");
        EXPECT_EQ(probe["streams"][0].value("channels", 0), 2);
        EXPECT_EQ(Dword(bytes, 42), bytes.size() - 46) << "the data chunk holds the whole audio";
        const std::vector<std::uint8_t> pcm(bytes.begin() + 46, bytes.end());
        EXPECT_NEAR(ToneHz(pcm, 0, 48000), 660.0, 5.0) << "the station's own sound";
        EXPECT_NEAR(ToneHz(pcm, 1, 48000), 825.0, 5.0) << "in stereo";

        // The input key goes from FM to DVB.
        Command(dialog, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_EQ(dialog.m_pFmRadio, nullptr);
        EXPECT_FALSE(dialog.m_bFmMode);
        EXPECT_TRUE(dialog.m_bDvbOn);
        EXPECT_TRUE(dialog.m_CategoryCombo.IsWindowEnabled());
        EXPECT_NE(Reception().mode, machine::AnalogMode::FmRadio);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "DVB plays again";
    });
}

// A saved FM source starts in FM on the station of the registry's "FM" value, with the list of
// the station file; a click changes the station; the shared tuner of the hybrid card makes a new
// DVB engine on the way back; scheduled FM entries tune the playing graph or switch to FM, and
// record.
TEST_F(FmWindow, TheHybridCardStartsInFmAndMakesItsDvbEngineAgain)
{
    Start("hybrid");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", SOURCE_FM);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kNorvalixRadio);
    FMChannelRecord stations[2];
    stations[0].SetName("Pravix FM");
    stations[0].frequencyHz = 88'600'000;
    stations[1].SetName("Norvalix Radio");
    stations[1].frequencyHz = kNorvalixRadio;
    stations[1].index = 1;
    ASSERT_TRUE(WriteFmChannelsFile(platform::paths::CurrentDirectory() / kFmChannelsFileName, stations));
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return dialog.m_bFmMode && !dialog.m_bUiBusy; }, 60000)) << pravix::testing::DebugLogText();
        ASSERT_NE(dialog.m_pFmRadio, nullptr);
        EXPECT_EQ(dialog.m_pPhilipsDVB, nullptr) << "the shared tuner plays FM alone";
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Pravix FM", "Norvalix Radio"}));
        EXPECT_EQ(SelectedRow(dialog), 1) << "the row of the saved frequency";
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Norvalix Radio");

        ClickRow(dialog, 0);
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Pravix FM");

        // A scheduled FM entry while FM plays: the running graph tunes the entry's station and
        // records it.
        StartScheduledFmHeldBack(dialog, kNorvalixRadio);
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Norvalix Radio");
        ExpectTheScheduledFmRecordingRuns(dialog);

        SwitchTo(dialog, SOURCE_DVB);
        ASSERT_NE(dialog.m_pPhilipsDVB, nullptr) << "made again for DVB";
        EXPECT_EQ(dialog.m_pFmRadio, nullptr);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));

        // A scheduled FM entry while DVB plays: the source switches to FM on the entry's station.
        StartScheduledFmHeldBack(dialog, 88'600'000);
        EXPECT_EQ(g_nSource, SOURCE_FM);
        ASSERT_TRUE(dialog.m_bFmMode);
        EXPECT_EQ(dialog.m_pPhilipsDVB, nullptr);
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Pravix FM");
        ExpectTheScheduledFmRecordingRuns(dialog);
    });
}

// The USB TV box tunes FM through its tuner filter and hands the way back to DVB to its start
// message.
TEST_F(FmWindow, TheUsbBoxPlaysFmThroughItsFiltersAndGoesBackToDvb)
{
    Start("usbbox");
    FMChannelRecord station;
    station.SetName("Norvalix Radio");
    station.frequencyHz = kNorvalixRadio;
    ASSERT_TRUE(WriteFmChannelsFile(platform::paths::CurrentDirectory() / kFmChannelsFileName, std::span(&station, 1)));
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        SwitchTo(dialog, SOURCE_FM);
        ASSERT_NE(dialog.m_pFmRadio, nullptr);
        EXPECT_FALSE(dialog.m_pFmRadio->HasDirectChipAccess());
        EXPECT_TRUE(RendererRunsOnTheTee(dialog.m_pFmRadio));
        ClickRow(dialog, 0);
        EXPECT_TRUE(pravix::testing::DebugLogged("FM frequency 98500000"));
        ASSERT_TRUE(Reception().station);
        EXPECT_EQ(Reception().station->name, "Norvalix Radio");
        EXPECT_EQ(dialog.m_pFmRadio->IsStationLocked(), 1);

        SwitchTo(dialog, SOURCE_DVB);
        EXPECT_EQ(dialog.m_pFmRadio, nullptr);
        ASSERT_TRUE(WaitFor([&] { return dialog.m_pPhilipsDVB != nullptr && dialog.m_bDvbOn; }, 60000));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

// Going back to DVB while FM records: the recording goes on muted until it is stopped, and the
// FM engine goes with the stop.
TEST_F(FmWindow, AnFmRecordingOutlivesTheSwitchToDvbUntilItStops)
{
    Start("demo");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kNorvalixRadio);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        SwitchTo(dialog, SOURCE_FM);
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        Command(dialog, TVCMD_SWITCH_INPUT);
        EXPECT_TRUE(dialog.m_bFmMode) << "the input key leaves a recorded FM source alone";
        EXPECT_EQ(g_nSource, SOURCE_FM);
        SwitchTo(dialog, SOURCE_DVB);
        ASSERT_NE(dialog.m_pFmRadio, nullptr) << "the recording keeps its engine";
        EXPECT_TRUE(dialog.m_pFmRadio->IsRunning());
        EXPECT_TRUE(dialog.m_bDvbOn);
        LONGLONG before = 0;
        dialog.m_pFmRadio->GetRecordedBytes(&before);
        ASSERT_TRUE(WaitFor([&] {
            LONGLONG bytes = 0;
            return SUCCEEDED(dialog.m_pFmRadio->GetRecordedBytes(&bytes)) && bytes > before + 192000;
        })) << "it goes on recording";
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_EQ(dialog.m_pFmRadio, nullptr) << "the engine goes once its recording stopped";
        const Json probe = Probe(work_ / "01.wav");
        ASSERT_TRUE(probe.contains("streams"));
        EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "pcm_s16le");
    });
}

// A sample counter that reports the recording past the split size from its second sample on.
class BigCounter final : public CTransformFilter, public platform::outside::ISampleCounter {
public:
    BigCounter() : CTransformFilter("big counter", platform::outside::kClsidSampleCounter) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == ISampleCounter::kIid)
            return GetInterface(static_cast<ISampleCounter*>(this), object);
        return CTransformFilter::NonDelegatingQueryInterface(iid, object);
    }
    CTransformInputPin* CreateInputPin(HRESULT* result) override { return new StreamPin(this, result); }
    HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override { return *in == *out ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = InputPin()->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        ALLOCATOR_PROPERTIES in{};
        InputPin()->PeekAllocator()->GetProperties(&in);
        request->cBuffers = 2;
        request->cbBuffer = in.cbBuffer;
        request->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* a = nullptr;
        BYTE* b = nullptr;
        in->GetPointer(&a);
        out->GetPointer(&b);
        std::memcpy(b, a, std::size_t(in->GetActualDataLength()));
        out->SetActualDataLength(in->GetActualDataLength());
        ++samples_;
        return S_OK;
    }
    HRESULT GetByteCount(LONGLONG* bytes) override
    {
        *bytes = samples_ > 1 ? 0xFFF00001LL : 0;
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT GetSampleCount(LONGLONG* samples) override
    {
        *samples = samples_;
        return S_OK;
    }
    HRESULT GetLastStopTime(REFERENCE_TIME* time) override
    {
        *time = 0;
        return S_FALSE;
    }
    HRESULT SetPassTimes(LONG) override { return S_OK; }

private:
    class StreamPin final : public CTransformInputPin {
    public:
        StreamPin(BigCounter* filter, HRESULT* result) : CTransformInputPin("in", filter, result, "In"), counter_(filter) {}
        HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
        {
            if (iid == IStream::kIid) {
                IPin* downstream = counter_->OutputPin()->GetConnected();
                return downstream ? downstream->QueryInterface(iid, object) : E_NOINTERFACE;
            }
            return CTransformInputPin::NonDelegatingQueryInterface(iid, object);
        }

    private:
        BigCounter* counter_;
    };
    std::atomic<int> samples_{0};
};

TEST_F(FmWindow, ARecordingPastTheSplitSizeGoesOnInTheNextFile)
{
    Start("demo");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kNorvalixRadio);
    const pravix::testing::ScopedBuiltinClass counter(platform::outside::kClsidSampleCounter,
                                                      &com::CreateComObject<BigCounter>, "big counter");
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        SwitchTo(dialog, SOURCE_FM);
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "01");
        ASSERT_TRUE(WaitFor([&] { return dialog.m_strRecordFile == work_ / "02"; }, 20000)) << "the clock split it";
        EXPECT_TRUE(g_bRecording);
        Command(dialog, TVCMD_STOP);
        for (const char* name : {"01.wav", "02.wav"}) {
            const Json probe = Probe(work_ / name);
            ASSERT_TRUE(probe.contains("streams")) << name;
            EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "pcm_s16le") << name;
        }
    });
}

// The disk fills while FM records: the recording ends with the free-space notice, and its file
// is a WAV of what reached the disk.
TEST_F(FmWindow, AFullDiskEndsTheFmRecordingWithTheNoticeAndAPlayableFile)
{
    Start("demo");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kNorvalixRadio);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        SwitchTo(dialog, SOURCE_FM);
        script::ClearMessageBoxLog();
        {
            const pravix::testing::ScopedFileSizeLimit disk(kFullDiskBytes);
            ASSERT_TRUE(disk.ok());
            Command(dialog, TVCMD_RECORD);
            ASSERT_TRUE(g_bRecording);
            ASSERT_TRUE(WaitFor([&] { return !g_bRecording; }, 30000)) << "the recording ends";
            ASSERT_TRUE(WaitFor([&] {
                for (const auto& box : script::ShownMessageBoxes())
                    if (box.text == "Need more free harddisk space!!!")
                        return true;
                return false;
            }));
        }
        const auto bytes = ReadBytes(work_ / "01.wav");
        ASSERT_GT(bytes.size(), 46u);
        EXPECT_LE(Dword(bytes, 42) + 46, bytes.size());
        const Json probe = Probe(work_ / "01.wav");
        ASSERT_TRUE(probe.contains("streams"));
        EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "pcm_s16le");
        EXPECT_TRUE(dialog.m_pFmRadio && dialog.m_pFmRadio->IsRunning()) << "the radio plays on";
    });
}

}  // namespace
