// The FM radio graph on the simulated boards: the build around each board's capture devices,
// tuning through the chip or through the tuner filter, the station and level tests, the chip's
// FM set-up, and recordings in the three formats checked with ffprobe, with the failures of the
// recording chain taken back cleanly.
#include "app/analog/FMRadioGraph.h"

#include "common/AppGlobals.h"
#include "filters/wavsink/Trellim.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Transform.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/analog/FmTestKit.h"

#include <algorithm>
#include <functional>

#include <dlfcn.h>

namespace {

using namespace fmtest;
using pravix::testing::ScopedManualClock;
using pravix::testing::TempDir;
using pravix::testing::WaitUntil;
namespace uitest = platform::ui::testing;

constexpr unsigned kPravixFm = 88'600'000;  // stereo, 440 Hz (left) and 550 Hz (right)
constexpr unsigned kNorvalixRadio = 98'500'000;
// Neither station is received here: it lies 8.4 MHz above the first and 1.5 MHz below the second.
constexpr unsigned kNothing = 97'000'000;
// Room left on the disk of the full-disk case: a second and a half of the graph's WAV sound.
constexpr std::uintmax_t kFullDiskBytes = 300'000;

// Sorted, so that the lists taken before and after a failed recording compare equal whatever order
// the graph enumerates in. A null graph gives an empty list.
std::vector<std::string> FilterNames(IGraphBuilder* graph)
{
    std::vector<std::string> names;
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(&filters)))
        return names;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            names.push_back(dshow::Utf8(std::u16string_view(info.achName)));
            // QueryFilterInfo adds a reference to the graph it reports; kept, it would hold the
            // graph alive after tear-down.
            if (info.pGraph)
                info.pGraph->Release();
        }
        // Given up before the next pass writes a new pointer into the same variable, which would
        // otherwise leak this reference.
        filter.Release();
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Caption and text are joined by a bar, so a box without a caption reads "|Cannot Create MP3
// Encoder Filter\n".
std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : uitest::ShownMessageBoxes())
        texts.push_back(box.caption + "|" + box.text);
    return texts;
}

// A line that begins with "C2 w" is a write to address 0xC2, where the tuner sits on these boards.
bool TunerTransfersIn(const std::vector<std::string>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("C2 w", 0) == 0; });
}

struct BoardCase {
    const char* what;
    const char* profile;
    bool noChipAccess;
    const char* audioFilter;  // the audio capture filter the graph adds, empty: the capture filter's pin
};

const BoardCase kBoards[] = {
    {"demo, chip access", "demo", false, ""},
    {"demo, no chip access", "demo", true, "713x BDA Analog Audio Capture"},
    {"hybrid card", "hybrid", false, ""},
    {"USB TV box", "usbbox", false, "ULI M9207"},
};

TEST(FmGraphBuild, EachBoardGetsItsSoundToTheRendererAndTearDownLeavesNothing)
{
    // Declared first and so destroyed last: the graph's interfaces have to be released while COM
    // is still up.
    ComScope com;
    for (const auto& c : kBoards) {
        SCOPED_TRACE(c.what);
        UseBoard(c.profile, c.noChipAccess);
        CFMRadioGraph graph;
        // Compared with the global and not with the case's field, which only says what the case
        // asks for. The USB box has false in that field and still has no chip access.
        EXPECT_EQ(graph.HasDirectChipAccess(), !g_bNoChipAccess);
        ASSERT_EQ(graph.BuildGraph(), 1);
        const auto names = FilterNames(graph.Graph());
        EXPECT_TRUE(Contains(names, "InfTeeAudio"));
        if (*c.audioFilter)
            EXPECT_TRUE(Contains(names, c.audioFilter));
        else
            EXPECT_FALSE(Contains(names, "713x BDA Analog Audio Capture"));
        EXPECT_EQ(tunertest::Analog()->Reading().mode, machine::AnalogMode::FmRadio) << "the tuner filter is in FM mode";
        EXPECT_EQ(graph.TearDown(), 1);
        EXPECT_EQ(graph.Graph(), nullptr);
        // Checked on the simulated hardware and not on the graph, which no longer has filters to
        // ask.
        EXPECT_NE(tunertest::Analog()->Reading().mode, machine::AnalogMode::FmRadio) << "the tuner has left FM";
    }
}

TEST(FmGraphBuild, WithoutTheBoardsCaptureOrSoundTheBuildFailsAndNothingStays)
{
    ComScope com;
    struct Case {
        const char* what;
        const char* profile;
        bool noChipAccess;
        std::function<void(Json&)> edit;
    };
    // An empty edit leaves the profile as it is; the 7130 card fails without one.
    const Case cases[] = {
        {"a capture device of another name", "demo", false,
         [](Json& p) {
             for (auto& f : p["devices"][0]["filters"])
                 if (f["category"] == "videoInput")
                     f["friendlyName"] = "Other Capture";
         }},
        {"the 7130 card: no audio pin of its own", "card7130", false, {}},
        {"no audio capture device", "demo", true,
         [](Json& p) {
             auto& filters = p["devices"][0]["filters"];
             filters.erase(std::remove_if(filters.begin(), filters.end(),
                                          [](const Json& f) { return f["category"] == "audioInput"; }),
                           filters.end());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard(c.profile, c.noChipAccess, c.edit);
        CFMRadioGraph graph;
        EXPECT_EQ(graph.BuildGraph(), 0);
        // No TearDown is called here, so a null graph shows that the failed build has cleaned up
        // after itself.
        EXPECT_EQ(graph.Graph(), nullptr);
    }
}

// Another audio input named "USB..." is taken only when the board's own audio device is not
// there; one that merely has "USB" in its name is not.
TEST(FmGraphBuild, TheBoardsOwnAudioDeviceComesBeforeAnyUsbAudioDevice)
{
    ComScope com;
    auto addAudio = [](const char* name, bool keepOwn) {
        // The inner function is returned and runs later, so it has to capture the name and the
        // flag by copy; references would point at a finished call.
        return [=](Json& p) {
            auto& filters = p["devices"][0]["filters"];
            if (!keepOwn)
                filters.erase(std::remove_if(filters.begin(), filters.end(),
                                             [](const Json& f) { return f["category"] == "audioInput"; }),
                              filters.end());
            Json device = p["devices"][0];
            device["id"] = "usbaudio";
            device["instanceId"] = "USB\\VID_0D8C&PID_000C\\5&1234&0&1";
            device["hardwareIds"] = Json::array({"USB\\VID_0D8C&PID_000C"});
            device["filters"] = Json::array({Json{{"category", "audioInput"}, {"friendlyName", name}, {"kind", "soundCapture"}}});
            // Put in front of the board's own device, so that a search taking the first match
            // would pick the wrong one. It comes last because inserting moves the elements that
            // the references above point to.
            p["devices"].insert(p["devices"].begin(), device);
        };
    };
    struct Case {
        const char* what;
        const char* usbName;
        bool keepOwn;
        bool builds;
    };
    // The name must begin with "USB": "Generic USB Audio" does not qualify, so with the board's
    // own device gone the build has no sound and fails.
    const Case cases[] = {
        {"own device listed after a USB one", "USB Audio Device", true, true},
        {"only a USB device", "USB Audio Device", false, true},
        {"only a device with USB inside its name", "Generic USB Audio", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Chip access is switched off because only then does the demo board use an audio capture
        // filter; otherwise its sound comes from the capture filter's pin.
        UseBoard("demo", true, addAudio(c.usbName, c.keepOwn));
        platform::ClearDebugLines();
        CFMRadioGraph graph;
        EXPECT_EQ(graph.BuildGraph(), c.builds ? 1 : 0);
        // The line may appear in the second case alone: in the first the own device wins, in the
        // third nothing is found.
        EXPECT_EQ(pravix::testing::DebugLogged("the sound comes from \"USB Audio Device\""), c.builds && !c.keepOwn);
    }
}

// The chip path tunes the card's tuner with TVSTD_B and the radio flag and never calls the
// filter's put_Channel; the filter path tunes through the filter and never touches the tuner.
TEST(FmGraphTune, ThroughTheChipOrThroughTheTunerFilter)
{
    ComScope com;
    ScopedManualClock clock;
    for (const auto& c : kBoards) {
        SCOPED_TRACE(c.what);
        UseBoard(c.profile, c.noChipAccess);
        CFMRadioGraph graph;
        ASSERT_EQ(graph.BuildGraph(), 1);
        ASSERT_EQ(graph.Run(), 1);
        // The traces of the build and of Run are dropped here, so what is found below stems from
        // Tune. A board without the simulated chip has no log to clear.
        platform::ClearDebugLines();
        if (tunertest::Chip())
            tunertest::Chip()->ClearLog();
        ASSERT_EQ(graph.Tune(kNorvalixRadio), 1);
        EXPECT_EQ(graph.CurrentFrequency(), kNorvalixRadio);
        // The tuner filter's debug line is the witness for the filter path, and the transfers to
        // the tuner are the one for the chip path. Exactly one of them has to show up.
        const bool filterTuned = pravix::testing::DebugLogged("FM frequency 98500000");
        EXPECT_EQ(filterTuned, g_bNoChipAccess);
        if (tunertest::Chip()) {
            EXPECT_EQ(TunerTransfersIn(tunertest::TransferLines()), !g_bNoChipAccess);
        }
        if (graph.TunerChip()) {
            EXPECT_EQ(graph.TunerChip()->Core().IfHz(), 5'500'000u);
        }
        auto r = tunertest::Analog()->Reading();
        EXPECT_EQ(r.mode, machine::AnalogMode::FmRadio);
        ASSERT_TRUE(r.station);
        EXPECT_EQ(r.station->name, "Norvalix Radio");
        EXPECT_EQ(graph.IsStationLocked(), 1);
        // Read while still on the station, because the next Tune replaces the state that it
        // measures.
        const unsigned atStation = graph.GetSignalLevel();
        ASSERT_EQ(graph.Tune(kNothing), 1);
        EXPECT_EQ(graph.IsStationLocked(), 0);
        if (g_bNoChipAccess) {
            EXPECT_EQ(atStation, 0u);
        } else {
            EXPECT_LT(atStation, graph.GetSignalLevel()) << "the level register is lower for a stronger field";
        }
        graph.Stop();
        graph.TearDown();
    }
}

// A clock whose n-th sleep moves the tuner onto a station, so that the lock shows at read n.
class StationAtSleep final : public platform::Clock {
public:
    explicit StationAtSleep(int n) : n_(n) {}
    std::chrono::system_clock::time_point Now() override { return manual_.Now(); }
    std::chrono::steady_clock::time_point Steady() override { return manual_.Steady(); }
    // Time passes on the inner manual clock, so the case does not really wait. The count is
    // compared for equality, so the tuner is moved once and stays there.
    void Sleep(std::chrono::milliseconds d) override
    {
        manual_.Sleep(d);
        if (++sleeps_ == n_)
            tunertest::Analog()->SetTuning(machine::AnalogMode::FmRadio, kNorvalixRadio);
    }

private:
    platform::ManualClock manual_;
    int n_;
    int sleeps_ = 0;
};

TEST(FmGraphLock, TheChipIsAskedUpToFourTimesAndTheFirstLockEndsTheTest)
{
    ComScope com;
    UseBoard("demo");
    // The lock test sleeps before each read, so a station arriving at sleep n shows at read n: 2
    // gives two reads and a lock. With 5 the test ends after its fourth read, the fifth sleep
    // never comes, and the answer is 0.
    for (int lockAt : {1, 2, 4, 5}) {
        SCOPED_TRACE(lockAt);
        CFMRadioGraph graph;
        ASSERT_EQ(graph.BuildGraph(), 1);
        // Set on the simulated tuner directly, so that no station is there before the clock brings
        // one.
        tunertest::Analog()->SetTuning(machine::AnalogMode::FmRadio, kNothing);
        tunertest::Chip()->ClearLog();
        StationAtSleep clock(lockAt);
        platform::SetClock(&clock);
        const int locked = graph.IsStationLocked();
        // Taken back at once: the clock is a local that is destroyed before the graph, whose
        // destructor must not meet a dangling clock.
        platform::SetClock(nullptr);
        const auto log = tunertest::LogLines();
        // One read of register 0x528 is one question to the chip.
        const auto reads = std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("R 528=", 0) == 0; });
        EXPECT_EQ(locked, lockAt <= 4 ? 1 : 0);
        EXPECT_EQ(reads, std::min(lockAt, 4));
    }
}

TEST(FmGraphChip, InitFmChipSetsUpTheSoundDecoderAndTheTuner)
{
    ComScope com;
    ScopedManualClock clock;
    // The preset value shows which bits survive. The upper part, 0x001234, must come back
    // unchanged, which a plain write of a constant would not do.
    UseBoard("demo", false, [](Json& p) { p["chip"]["registers"]["0x454"] = "0x00123456"; });
    CFMRadioGraph graph;
    tunertest::Chip()->ClearLog();
    ASSERT_EQ(graph.InitFmChip(), 1);
    std::vector<std::string> writes;
    for (const auto& line : tunertest::CallOrder())
        if (line.rfind("W ", 0) == 0)
            writes.push_back(line);
    // In 0x454 the low byte goes from 56 to 45, then bit 7 is raised (45 | 80 = C5) and lowered
    // again. The order matters, so the whole list is compared.
    EXPECT_EQ(writes, (std::vector<std::string>{"W 42C=00729555", "W 454=00123445", "W 454=001234C5", "W 454=00123445"}));
    EXPECT_TRUE(TunerTransfersIn(tunertest::TransferLines())) << "then the tuner's Init";

    UseBoard("demo", true);
    CFMRadioGraph filterGraph;
    tunertest::Chip()->ClearLog();
    // Without chip access the call succeeds and does nothing: the result is 1 and the chip's log
    // stays empty.
    EXPECT_EQ(filterGraph.InitFmChip(), 1);
    EXPECT_TRUE(tunertest::LogLines().empty());
}

// Without chip access the crossbar's video decoder follows the tuner input and the TV audio
// filter plays the mode asked for; the tuner filter's PLL offset and signal tell the lock.
TEST(FmGraphChip, WithoutChipAccessTheAudioInputIsSelectedThroughTheFilters)
{
    ComScope com;
    UseBoard("usbbox");
    CFMRadioGraph graph;
    ASSERT_EQ(graph.BuildGraph(), 1);
    EXPECT_EQ(graph.SelectAudioInput(AMTVAUDIO_MODE_STEREO), 1);
    EXPECT_EQ(tunertest::Analog()->Reading().videoInput, machine::AnalogVideoInput::Tuner);
    EXPECT_EQ(tunertest::Analog()->Reading().soundSelected, machine::AnalogSound::Stereo);
    EXPECT_EQ(graph.GetSignalLevel(), 0u);
}

TEST(FmGraphChip, TearDownSetsTheRadioSwitchBackToTv)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    CFMRadioGraph graph;
    ASSERT_EQ(graph.BuildGraph(), 1);
    ASSERT_EQ(graph.Run(), 1);
    ASSERT_EQ(graph.Tune(kPravixFm), 1);
    ASSERT_EQ(tunertest::Analog()->Reading().mode, machine::AnalogMode::FmRadio);
    graph.Stop();
    graph.TearDown();
    // Opened after the tear-down to read the lines as the graph left them. Bit 21 must be an
    // output and high, the opposite of the low level that an FM tune sets.
    CKSDeviceAccess device;
    DWORD mode = 0;
    DWORD levels = 0;
    ASSERT_TRUE(device.ReadGpioMode(&mode) && device.ReadGpioStatus(&levels));
    EXPECT_TRUE(mode & (1u << 21));
    EXPECT_TRUE(levels & (1u << 21));
    EXPECT_NE(tunertest::Analog()->Reading().mode, machine::AnalogMode::FmRadio);
}

// ---- Recording -------------------------------------------------------------------------------

// The listening graph running on `frequency`, as the main window leaves it.
struct Listening {
    // The checks are EXPECT because ASSERT returns from the function, which a constructor does not
    // allow.
    explicit Listening(unsigned frequency = kPravixFm)
    {
        EXPECT_EQ(graph.BuildGraph(), 1);
        EXPECT_EQ(graph.Run(), 1);
        EXPECT_EQ(graph.Tune(frequency), 1);
    }
    // StartRecord, run and tune again, as the main window's StartRecording does.
    HRESULT Record(const fs::path& base, int type)
    {
        const HRESULT hr = graph.StartRecord(base.string().c_str(), type);
        // A failed start is followed by StopRecord and Run, so the graph is playing the radio
        // again when the case gets the error.
        if (FAILED(hr)) {
            graph.StopRecord();
            graph.Run();
            return hr;
        }
        EXPECT_EQ(graph.Run(), 1);
        graph.Tune(graph.CurrentFrequency());
        return hr;
    }
    // Polls the counter for at most 20 seconds, and gives false if the bytes do not arrive or
    // there is no counter to ask.
    bool WaitForBytes(LONGLONG bytes)
    {
        return WaitUntil([&] {
            LONGLONG have = 0;
            return SUCCEEDED(graph.GetRecordedBytes(&have)) && have >= bytes;
        }, 20000);
    }
    // The order matters: Stop ends the flow so that the count is final, the counter is read while
    // the recording chain still exists, and StopRecord then takes the chain down. The start value
    // -1 keeps a failed query from looking like an empty recording.
    LONGLONG Finish()
    {
        graph.Stop();
        LONGLONG bytes = -1;
        graph.GetRecordedBytes(&bytes);
        graph.StopRecord();
        return bytes;
    }
    CFMRadioGraph graph;
};

struct FormatCase {
    const char* what;
    int type;
    const char* extension;
    const char* codec;
    std::uint32_t headerBytes;  // 0: no RIFF header
    LONGLONG bytesPerSecond;    // of what the counter counts
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.what;
}

// Ten seconds in each format, with its WAV header (PCM 46 bytes, ADPCM 78, MP3 none),
// ffprobe's reading of the file, and the counter's bytes equal to the audio the file holds.
class FmGraphFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FmGraphFormats, TenSecondsWithTheirHeaderAndTheCountedBytes)
{
    const FormatCase& c = GetParam();
    ComScope com;
    UseBoard("demo");
    const fs::path dir = TempDir("fm-record");
    Listening fm;
    const fs::path base = dir / (std::string("rec") + std::to_string(c.type));
    ASSERT_EQ(fm.Record(base, c.type), S_OK);
    EXPECT_EQ(fm.graph.RecordType(), c.type);
    // For WAV this means 10 * 192,000 = 1,920,000 bytes, for MP3 160,000.
    ASSERT_TRUE(fm.WaitForBytes(10 * c.bytesPerSecond));
    const LONGLONG recorded = fm.Finish();
    const fs::path file = base.string() + c.extension;
    const auto bytes = ReadFile(file);
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.channels, 2);
    EXPECT_GE(probe.duration, 9.9);
    if (c.headerBytes == 0) {
        EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // With no header the file is nothing but audio, so its size has to equal the count.
        EXPECT_EQ(LONGLONG(bytes.size()), recorded);
        EXPECT_EQ(probe.sampleRate, 32000);
        EXPECT_NEAR(probe.duration, double(recorded) / c.bytesPerSecond, 0.2);
        return;
    }
    const WaveHeader header = ReadWaveHeader(bytes);
    ASSERT_TRUE(header.ok);
    EXPECT_EQ(header.headerBytes, c.headerBytes);
    EXPECT_EQ(LONGLONG(header.dataBytes), recorded);
    // RIFF pads a chunk of odd length to an even one, and the pad byte is not part of the chunk's
    // size: 101 bytes of data take 102 in the file.
    EXPECT_EQ(bytes.size(), header.headerBytes + header.dataBytes + (header.dataBytes & 1));
    // ffprobe's own count of the blocks' samples may differ from the byte rate by a block or so.
    EXPECT_NEAR(probe.duration, double(recorded) / c.bytesPerSecond, 0.02 * probe.duration);
    if (c.type == FM_RECORD_WAV) {
        // The capture pin's format, and the station's sound in it: its tone left, and the
        // stereo partner a quarter higher on the right.
        EXPECT_EQ(probe.sampleRate, 48000);
        const std::vector<std::uint8_t> pcm(bytes.begin() + header.headerBytes, bytes.end());
        EXPECT_NEAR(ToneHz(pcm, 2, 0, 48000), 440.0, 5.0);
        EXPECT_NEAR(ToneHz(pcm, 2, 1, 48000), 550.0, 5.0);
    } else {
        EXPECT_EQ(probe.sampleRate, 32000);
        // 2 is the WAVE format tag of Microsoft ADPCM, which ffprobe calls adpcm_ms.
        EXPECT_EQ(header.formatTag, 0x0002);
    }
}

// Bytes per second: 48,000 frames of 4 bytes for WAV; for ADPCM, blocks of 1024 bytes that hold
// 1012 samples per channel, so 32,000 * 1024 / 1012 = 32,379 after integer division; 128,000 bits,
// or 16,000 bytes, for MP3.
INSTANTIATE_TEST_SUITE_P(Formats, FmGraphFormats,
                         ::testing::Values(FormatCase{"Wav", FM_RECORD_WAV, ".wav", "pcm_s16le", 46, 48000 * 4},
                                           FormatCase{"AdpcmWav", FM_RECORD_ADPCM, ".wav", "adpcm_ms", 78, 32000 * 1024 / 1012},
                                           FormatCase{"Mp3", FM_RECORD_MP3, ".mp3", "mp3", 0, 128000 / 8}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FmGraphRecord, ARecordTypeOtherThanTheThreeIsRefusedAndRecordsNothing)
{
    ComScope com;
    UseBoard("demo");
    Listening fm;
    const auto before = FilterNames(fm.graph.Graph());
    uitest::ClearMessageBoxLog();
    const fs::path base = TempDir("fm-wma") / "wma";
    // StartRecord is called directly and not through Record, whose StopRecord would hide anything
    // that a refused start leaves in the graph.
    EXPECT_TRUE(FAILED(fm.graph.StartRecord(base.string().c_str(), 3)));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"|Cannot Create WMA Encoder Filter\n"}));
    EXPECT_EQ(FilterNames(fm.graph.Graph()), before);
    LONGLONG bytes = 0;
    EXPECT_EQ(fm.graph.GetRecordedBytes(&bytes), E_FAIL);
    EXPECT_FALSE(fs::exists(base.string() + ".wav"));
}

// A filter named like the MP3 compressor whose pins report no stream capability.
class CapabilitylessCompressor final : public CTransformFilter {
public:
    CapabilitylessCompressor() : CTransformFilter("fake MP3", kClsid) {}
    DECLARE_IUNKNOWN
    HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
    // The transform accepts whatever it is offered, so the refusal in the case can come only from
    // the missing stream capability.
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
    static constexpr CLSID kClsid = MakeGuid("0C3D8E21-7A44-4B19-9D52-6E1F0A7B3C91");
};

TEST(FmGraphRecord, AnMp3CompressorWithoutStreamCapabilitiesIsNotUsed)
{
    ComScope com;
    UseBoard("demo");
    // The real compressor has to go first, or a search by name could still find it beside the
    // fake.
    ASSERT_EQ(dshow::UnregisterFilter(platform::outside::kMp3Compressor.clsid, &CLSID_AudioCompressorCategory), S_OK);
    // Registered as the outside compressor is, in the case's registry; its class while the case runs.
    const dshow::FilterSetup fake{&CapabilitylessCompressor::kClsid, "MPEG Layer-3 Codec", MERIT_DO_NOT_USE, 0, nullptr,
                                  &CLSID_AudioCompressorCategory};
    ASSERT_EQ(dshow::RegisterFilter(fake), S_OK);
    // Registration only lists the filter; this makes its class id creatable while the case runs.
    const pravix::testing::ScopedBuiltinClass fakeClass(CapabilitylessCompressor::kClsid,
                                                        &com::CreateComObject<CapabilitylessCompressor>, "fake MP3");
    Listening fm;
    uitest::ClearMessageBoxLog();
    EXPECT_TRUE(FAILED(fm.Record(TempDir("fm-mp3") / "mp3", FM_RECORD_MP3)));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"|Cannot Create MP3 Encoder Filter\n"}));
}

TEST(FmGraphRecord, AnUnregisteredSinkIsRegisteredFromTheLibraryFolderAndMadeAgain)
{
    ComScope com;
    UseBoard("demo");
    void* trellim = dlopen((platform::paths::LibDir() / kTrellimLibraryName).c_str(), RTLD_NOW);
    ASSERT_NE(trellim, nullptr);
    // The library's own unregister function is fetched by name and called, so the entries that
    // disappear are the ones it would register.
    auto unregister = reinterpret_cast<HRESULT (*)()>(dlsym(trellim, "DllUnregisterServer"));
    ASSERT_EQ(unregister(), S_OK);
    ComPtr<IBaseFilter> probe;
    // Makes sure of the starting point: if the sink could still be created, the rest would pass
    // without any registration taking place.
    ASSERT_FALSE(SUCCEEDED(probe.CoCreateInstance(CLSID_KSDataTransformFilter)));
    Listening fm;
    uitest::ClearMessageBoxLog();
    ASSERT_EQ(fm.Record(TempDir("fm-register") / "reg", FM_RECORD_WAV), S_OK);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(Contains(FilterNames(fm.graph.Graph()), "KS Data Transform filter"));
    // The same creation that failed before now works, so the recording has registered the class
    // again.
    EXPECT_TRUE(SUCCEEDED(probe.CoCreateInstance(CLSID_KSDataTransformFilter)));
    fm.Finish();
}

// The sink's library is looked for in the program's library folder only: a folder without it
// gives the box, whatever else the process could load by that name.
TEST(FmGraphRecord, ASinkLibraryMissingFromTheLibraryFolderIsReported)
{
    ComScope com;
    UseBoard("demo");
    void* trellim = dlopen((platform::paths::LibDir() / kTrellimLibraryName).c_str(), RTLD_NOW);
    ASSERT_NE(trellim, nullptr);
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(trellim, "DllUnregisterServer"))(), S_OK);
    // Built before the variable below is changed, so that the listening graph still sees the usual
    // library folder.
    Listening fm;
    const fs::path elsewhere = TempDir("no-libraries");
    // The folder exists but is empty. The library is already loaded in this process through
    // dlopen, so the box shows that the search does not fall back on its bare name.
    fs::create_directories(elsewhere / "lib");
    const pravix::testing::ScopedEnvironmentVariable build("PRAVIX_BUILD", elsewhere.string());
    uitest::ClearMessageBoxLog();
    const fs::path base = TempDir("fm-nolib") / "nolib";
    EXPECT_EQ(fm.graph.StartRecord(base.string().c_str(), FM_RECORD_WAV), E_FAIL);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"|Cannot Load Library Trellim.ax\n"}));
    EXPECT_FALSE(Contains(FilterNames(fm.graph.Graph()), "KS Data Transform filter"));
}

// A sample counter that cannot be made, and one that takes no input: the boxes say which step
// failed, StartRecord reports the failure and the graph is the listening graph again.
class RefusingCounter final : public CTransformFilter {
public:
    // Carries the real counter's class id, so the graph cannot tell it from the real one until it
    // tries to connect it.
    RefusingCounter() : CTransformFilter("refusing counter", platform::outside::kClsidSampleCounter) {}
    DECLARE_IUNKNOWN
    HRESULT CheckInputType(const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_FAIL; }
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
};

HRESULT FailToCreate(REFIID, void** object)
{
    // COM expects a failing creation to null the out pointer, so that the caller does not release
    // garbage.
    if (object)
        *object = nullptr;
    return E_OUTOFMEMORY;
}

TEST(FmGraphRecord, AFailedStepOrLinkEndsWithTheFailureAndTakesTheChainDown)
{
    ComScope com;
    struct Case {
        const char* what;
        ClassFactoryCreator counter;
        std::vector<std::string> boxes;
    };
    // In the first case the counter is never made and one box appears. In the second it is made
    // but the link to it fails, so the box about the connection comes first and the one about the
    // whole chain follows.
    const Case cases[] = {
        {"no sample counter", &FailToCreate, {"|Cannot Create Sample Counter Filter\n"}},
        {"a counter that takes nothing", &com::CreateComObject<RefusingCounter>,
         {"Error|Connect to FW Faild!", "|Cannot Render Record Filter Graph\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("demo");
        // Made before the listening graph so that it outlives it: the replacement has to be in
        // place whenever the graph creates a counter.
        const pravix::testing::ScopedBuiltinClass counter(platform::outside::kClsidSampleCounter, c.counter, "test counter");
        Listening fm;
        const auto before = FilterNames(fm.graph.Graph());
        uitest::ClearMessageBoxLog();
        const fs::path base = TempDir("fm-fail") / "fail";
        EXPECT_TRUE(FAILED(fm.graph.StartRecord(base.string().c_str(), FM_RECORD_ADPCM)));
        EXPECT_EQ(BoxTexts(), c.boxes);
        // StartRecord alone must have removed the filters it had added, as no StopRecord was
        // called.
        EXPECT_EQ(FilterNames(fm.graph.Graph()), before);
        EXPECT_EQ(fm.graph.Run(), 1) << "the radio plays on";
        fm.graph.Stop();
    }
}

// The disk fills while recording: the writer gives up, the graph reports it, and what was
// written is a WAV file whose header counts exactly the audio that reached the disk.
TEST(FmGraphRecord, AFullDiskLeavesAPlayableFileAndIsReported)
{
    ComScope com;
    UseBoard("demo");
    Listening fm;
    const fs::path base = TempDir("fm-full") / "full";
    LONGLONG recorded = 0;
    {
        // 300,000 bytes last about 1.56 seconds at 192,000 a second. The limit still holds during
        // Finish, so the header has to get its final sizes with no room left for the file to grow.
        const pravix::testing::ScopedFileSizeLimit disk(kFullDiskBytes);
        ASSERT_TRUE(disk.ok());
        ASSERT_EQ(fm.Record(base, FM_RECORD_WAV), S_OK);
        HRESULT error = S_OK;
        // The failure happens on the streaming side after StartRecord has succeeded, so it has to
        // be polled for as an event of the graph.
        ASSERT_TRUE(WaitUntil([&] { return fm.graph.TakeAbortEvent(&error); }, 20000));
        EXPECT_TRUE(FAILED(error));
        recorded = fm.Finish();
    }
    const auto bytes = ReadFile(base.string() + ".wav");
    const WaveHeader header = ReadWaveHeader(bytes);
    ASSERT_TRUE(header.ok);
    EXPECT_EQ(LONGLONG(header.dataBytes), recorded);
    // Not an equality: a write that was cut off may leave bytes behind the audio that the header
    // counts.
    EXPECT_LE(header.headerBytes + header.dataBytes, bytes.size());
    const Probe probe = ProbeFile(base.string() + ".wav");
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NEAR(probe.duration, double(recorded) / (48000 * 4), 0.05);
}

}  // namespace
