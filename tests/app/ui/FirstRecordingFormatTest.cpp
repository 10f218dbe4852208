// The format of the first analog recordings: before any profile was applied on the record page,
// a recording is made with what that page shows, the quality "Better" for the channel's
// standard (a 625-line channel 640x576 at 25 pictures a second, a 525-line one 640x480 at
// 29.97, both with 48 kHz sound), not with the 640x480 at 29.97 and 44.1 kHz the capture
// wrapper starts from; a profile applied on the page records as applied. Judged with ffprobe.
#include "app/analog/AnalogCapture.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "propsheet/RecordPage.h"
#include "propsheet/VideoPropertySheet.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr int kRecordSeconds = 3;
const std::string kKey(platform::paths::kProgramKey);
// The country table's rows and antenna channels of the card7130 board's test channels of the
// two standards (all cases run on that board: the device manager of a test program keeps the
// first board it reads).
constexpr DWORD kGermanyRow = 82;
constexpr int kGermanChannel5 = 5;  // 175.25 MHz: a PAL-BG channel with the colour bars
constexpr DWORD kUnitedStatesRow = 228;
constexpr int kUsChannel2 = 2;  // 55.25 MHz: the NTSC-M channel

class FakeVolume final : public recording::VolumeFacts {
public:
    std::optional<std::uint64_t> FreeBytes(const fs::path&) override { return 1ull << 40; }
    std::string FileSystemName(const fs::path&) override { return "NTFS"; }
};

struct Format {
    int width = 0;
    int height = 0;
    std::string frameRate;
    std::string sampleRate;
    friend bool operator==(const Format&, const Format&) = default;
};

void PrintTo(const Format& f, std::ostream* out)
{
    *out << f.width << "x" << f.height << " at " << f.frameRate << " with " << f.sampleRate << " Hz";
}

Format ProbeFormat(const fs::path& file)
{
    const auto r = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height,r_frame_rate,sample_rate", "-of", "json",
                    file.string()});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    Format f;
    if (r.exitCode != 0)
        return f;
    for (const auto& s : Json::parse(r.out).value("streams", Json::array())) {
        if (s.value("codec_type", "") == "video") {
            f.width = s.value("width", 0);
            f.height = s.value("height", 0);
            f.frameRate = s.value("r_frame_rate", "");
        } else if (s.value("codec_type", "") == "audio") {
            f.sampleRate = s.value("sample_rate", "");
        }
    }
    return f;
}

std::uintmax_t SizeOf(const fs::path& file)
{
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    return ec ? 0 : bytes;
}

struct FirstRecording {
    const char* name;
    const char* board;
    DWORD countryRow;
    int channel;
    const char* appliedQuality;  // a fixed quality applied on the record page first; null: none
    Format expected;
};

void PrintTo(const FirstRecording& c, std::ostream* out)
{
    *out << c.name;
}

class FirstAnalogRecording : public ::testing::TestWithParam<FirstRecording> {
protected:
    void SetUp() override { recording::SetVolumeFacts(&volume_); }
    void TearDown() override { recording::SetVolumeFacts(nullptr); }
    FakeVolume volume_;
    ScopedBoardFlags boardFlags_;
};

}  // namespace

TEST_P(FirstAnalogRecording, HasTheFormatTheRecordPageShows)
{
    const FirstRecording& c = GetParam();
    PrepareProgram();
    UseMachine(c.board);
    WriteDefaultList(DemoChannels());
    UseGermanAntennaChannels(c.channel);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Country Code", c.countryRow);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", SOURCE_DVB);
    const fs::path work = pravix::testing::TempDir("work");
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work.string());
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, "Pravix One", kStartTimeoutMs));
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        ASSERT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning);
        if (c.appliedQuality) {
            // The record page applied with that quality, as its OK does.
            CRecordPage page;
            page.m_bInitialized = 1;
            page.m_nEncoderType = 0;
            page.m_nQuality = 0;
            page.m_Profile.ReadQualityProfile(c.appliedQuality);
            main.SendMessage(WM_TV_APPLY_PAGE, kApplyRecordPage, reinterpret_cast<LPARAM>(&page));
        }
        Command(main, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        const fs::path file = work / "01.mpg";
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitFor([&] {
            return std::chrono::steady_clock::now() - started >= std::chrono::seconds(kRecordSeconds) && SizeOf(file) > 0;
        }, (kRecordSeconds + 30) * 1000));
        Command(main, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_EQ(ProbeFormat(file), c.expected);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FirstAnalogRecording,
    ::testing::Values(FirstRecording{"Pal", "card7130", kGermanyRow, kGermanChannel5, nullptr, {640, 576, "25/1", "48000"}},
                      FirstRecording{"Ntsc", "card7130", kUnitedStatesRow, kUsChannel2, nullptr, {640, 480, "30000/1001", "48000"}},
                      FirstRecording{"PalGoodApplied", "card7130", kGermanyRow, kGermanChannel5, "GOOD_PAL", {352, 288, "25/1", "44100"}}),
    [](const auto& info) { return std::string(info.param.name); });
