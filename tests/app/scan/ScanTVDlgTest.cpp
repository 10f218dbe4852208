// The analog TV scan dialog's own handlers over the main window's analog capture wrapper on the
// stand-in capture and tuner servers (every call they take is logged): the input type, a click
// on a row, the sound formats offered and chosen in the list, the TV audio set by hand, and the
// standard change on the boards that handle it differently. The waits pass at once.
#include "app/scan/ScanTVDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/SettingSheetTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using scantest::Choose;
using scantest::ClickCell;
using scantest::Column;
using scantest::Press;
using scantest::RunModal;

constexpr long kFirstChannel = 2;
constexpr long kLastChannel = 7;
constexpr int kRows = int(kLastChannel - kFirstChannel + 1);
constexpr int kCurrentChannel = 3;  // row 1
constexpr int kStereoRow = 3;       // channel 5
constexpr int kStandardDkIndex = 4;
constexpr LONG kCaptureFormatPalB = 0x10;

// A program-wide value set for the scope and given back at its end.
template <class T>
class Scoped {
public:
    Scoped(T& value, T set) : value_(value), saved_(value) { value_ = set; }
    ~Scoped() { value_ = saved_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    T& value_;
    T saved_;
};

// The program's waits take their real time for the scope; then the manual clock is back.
class RealTimeWaits {
public:
    explicit RealTimeWaits(platform::Clock& manual) : manual_(manual) { platform::SetClock(nullptr); }
    ~RealTimeWaits() { platform::SetClock(&manual_); }
    RealTimeWaits(const RealTimeWaits&) = delete;
    RealTimeWaits& operator=(const RealTimeWaits&) = delete;

private:
    platform::Clock& manual_;
};

class AnalogScanDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::PrepareProgram();
        // The demo board's main window without its engines or start-up sequence.
        mainwindowtest::UseMachine("demo");
        rig_ = std::make_unique<sheettest::CaptureRig>();
        g_bDeferredStart = true;
        ASSERT_TRUE(main().Create(kMainDialogTemplate, nullptr));
        main().StopTimer(TIMER_STARTUP);
        main().m_bEnginesStarted = true;
        main().m_bUiBusy = false;
        scantest::Drain();

        tuner().firstChannel = kFirstChannel;
        tuner().lastChannel = kLastChannel;
        tuner().supportedFormats = {FORMAT_MONO, FORMAT_STEREO};
        main().m_AnalogChannels = DefaultAnalogChannelRows(kFirstChannel, kLastChannel, kDefaultChannelPrefix);
        main().m_AnalogChannels[kStereoRow].audioMode = FORMAT_STEREO;
        main().m_AnalogTableHeader.rowCount = kRows;
        g_nTvChannel = kCurrentChannel;
        g_nCountryCode = int(tuner().countryRow);
        g_nInputType = 1;
        g_nTvStandard = TVSTD_B;
    }
    void TearDown() override
    {
        if (main().m_hWnd)
            main().DestroyWindow();
        rig_.reset();
    }
    CTVApplicationDlg& main() { return rig_->main; }
    analogtest::FakeTuner& tuner() { return *rig_->tuner; }
    analogtest::FakeCapture& capture() { return *rig_->capture; }

    // Runs the dialog with `body` inside it; the body ends it (a body stopped by a failed
    // assertion leaves it open, and it is closed then).
    INT_PTR Run(const std::function<void(CScanTVDlg&)>& body)
    {
        CScanTVDlg dialog(&main());
        return RunModal(dialog, [&] {
            body(dialog);
            if (::testing::Test::HasFatalFailure())
                dialog.SendMessage(WM_CLOSE, 0, 0);
        });
    }

    // The tuner's calls since the last Clear that start with one of `prefixes`.
    std::vector<std::string> TunerCalls(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> calls;
        for (const auto& call : tuner().log.Calls())
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return call.rfind(p, 0) == 0; }))
                calls.push_back(call);
        return calls;
    }

    Scoped<int> audioAuto_{g_bTvAudioAuto, 1};
    Scoped<int> audioMode_{g_nTvAudioMode, FORMAT_MONO};
    Scoped<int> channel_{g_nTvChannel, 0};
    Scoped<int> country_{g_nCountryCode, 0};
    Scoped<int> inputType_{g_nInputType, 0};
    Scoped<int> standard_{g_nTvStandard, 0};
    Scoped<bool> deferred_{g_bDeferredStart, false};
    std::unique_ptr<sheettest::CaptureRig> rig_;
};

TEST_F(AnalogScanDialog, AnotherInputTypeGoesToTheTunerAndRebuildsTheRows)
{
    main().m_AnalogChannels[0].SetChannelName("Mine");
    main().m_AnalogChannels[0].enabled = 0;
    Run([&](CScanTVDlg& scan) {
        EXPECT_EQ(scan.m_InputTypeCombo.GetCurSel(), 1) << "Air";
        EXPECT_EQ(scan.m_ChannelList.GetItemText(0, 0), "Mine");
        tuner().log.Clear();
        tuner().lastChannel = kLastChannel + 2;  // the cable plan has two channels more

        Choose(scan, CScanTVDlg::kInputTypeCombo, 0);
        EXPECT_EQ(TunerCalls({"put_InputType"}), std::vector<std::string>{"put_InputType 0"});
        EXPECT_EQ(scan.m_nInputType, 0);
        ASSERT_EQ(scan.m_ChannelList.GetItemCount(), kRows + 2);
        EXPECT_EQ(scan.m_ChannelList.GetItemText(0, 0), "CH_2");
        EXPECT_EQ(scan.m_ChannelList.GetItemText(kRows + 1, 0), "CH_9");
        for (int row = 0; row < kRows + 2; ++row)
            EXPECT_TRUE(scan.m_ChannelList.GetCheck(row)) << row;
        EXPECT_EQ(Column(scan.m_ChannelList, 1), std::vector<std::string>(kRows + 2, "MONO"));
        EXPECT_EQ(main().m_AnalogChannels.size(), std::size_t(kRows + 2));

        // The same type again changes nothing.
        tuner().log.Clear();
        Choose(scan, CScanTVDlg::kInputTypeCombo, 0);
        EXPECT_TRUE(TunerCalls({"put_InputType"}).empty());
        Press(scan, IDCANCEL);
    });
}

// A click on another row tunes its channel and then sets its sound, also while the TV audio is
// set by hand; a click on the current row does nothing.
TEST_F(AnalogScanDialog, AClickOnARowTunesItAndSetsItsSoundInEitherAudioSetting)
{
    for (const int automatic : {1, 0}) {
        SCOPED_TRACE(automatic ? "automatic" : "set by hand");
        g_bTvAudioAuto = automatic;
        g_nTvChannel = kCurrentChannel;
        tuner().audioFormat = FORMAT_STEREO;  // the tuner plays a stereo channel
        Run([&](CScanTVDlg& scan) {
            EXPECT_EQ(scan.m_nCurrentRow, 1);
            tuner().log.Clear();
            ClickCell(scan.m_ChannelList, kStereoRow, 0);
            EXPECT_EQ(scan.m_nCurrentRow, kStereoRow);
            EXPECT_EQ(g_nTvChannel, 5);
            // Set by hand the tuning starts in mono; the row's sound is set all the same.
            std::vector<std::string> expected{"put_Channel 5", "SetTVAudioFormat 2"};
            if (!automatic)
                expected.insert(expected.begin(), "SetTVAudioFormat 1");
            EXPECT_EQ(TunerCalls({"put_Channel", "SetTVAudioFormat"}), expected);
            EXPECT_EQ(g_bTvAudioAuto, automatic);

            tuner().log.Clear();
            ClickCell(scan.m_ChannelList, kStereoRow, 0);
            EXPECT_TRUE(TunerCalls({"put_Channel", "SetTVAudioFormat"}).empty());
            Press(scan, IDCANCEL);
        });
    }
}

// The sound column's combo offers the formats the tuner supports, in the order of the texts; a
// choice is the row's and goes to the tuner at once, also while the TV audio is set by hand.
TEST_F(AnalogScanDialog, TheSoundListOffersWhatTheTunerSupportsAndAChoiceIsSetAtOnce)
{
    tuner().supportedFormats = {FORMAT_CHANNEL_B, FORMAT_MONO, FORMAT_STEREO};
    for (const int automatic : {1, 0}) {
        SCOPED_TRACE(automatic ? "automatic" : "set by hand");
        g_bTvAudioAuto = automatic;
        main().m_AnalogChannels[kStereoRow].audioMode = FORMAT_STEREO;
        Run([&](CScanTVDlg& scan) {
            ClickCell(scan.m_ChannelList, kStereoRow, 0);
            tuner().log.Clear();
            ClickCell(scan.m_ChannelList, kStereoRow, CScanTVDlg::kAudioColumn);
            CCellComboBox* combo = CCellComboBox::GetInstance();
            ASSERT_TRUE(platform::ui::IsWindow(combo->m_hWnd));
            std::vector<std::string> items;
            for (int i = 0; i < combo->GetCount(); ++i)
                items.push_back(combo->GetLBText(i));
            EXPECT_EQ(items, (std::vector<std::string>{"MONO", "STEREO", "Language B"}));

            combo->SetCurSel(combo->FindStringExact(-1, "Language B"));
            scan.m_ChannelList.SetFocus();  // the edit ends
            scantest::Drain();
            EXPECT_EQ(main().m_AnalogChannels[kStereoRow].audioMode, FORMAT_CHANNEL_B);
            EXPECT_EQ(scan.m_ChannelList.GetItemText(kStereoRow, CScanTVDlg::kAudioColumn), "Language B");
            EXPECT_EQ(TunerCalls({"SetTVAudioFormat"}), std::vector<std::string>{"SetTVAudioFormat 32"});
            EXPECT_EQ(g_bTvAudioAuto, automatic);
            Press(scan, IDCANCEL);
        });
    }
}

// Set by hand every row shows MONO whatever its sound: a new name typed for a stereo row keeps
// the row's sound and sets none.
TEST_F(AnalogScanDialog, SetByHandANewNameKeepsTheRowsSound)
{
    g_bTvAudioAuto = 0;
    Run([&](CScanTVDlg& scan) {
        ClickCell(scan.m_ChannelList, kStereoRow, 0);  // tunes the row and opens its name
        CCellEdit* edit = CCellEdit::GetInstance();
        ASSERT_TRUE(platform::ui::IsWindow(edit->m_hWnd));
        tuner().log.Clear();
        edit->SetWindowText("Stereo Five");
        scan.m_ChannelList.SetFocus();  // the edit ends
        scantest::Drain();
        EXPECT_EQ(main().m_AnalogChannels[kStereoRow].ChannelName(), "Stereo Five");
        EXPECT_EQ(main().m_AnalogChannels[kStereoRow].audioMode, FORMAT_STEREO);
        EXPECT_EQ(scan.m_ChannelList.GetItemText(kStereoRow, CScanTVDlg::kAudioColumn), "MONO");
        EXPECT_TRUE(TunerCalls({"SetTVAudioFormat"}).empty());
        Press(scan, IDOK);
    });
    EXPECT_EQ(main().m_AnalogChannels[kStereoRow].audioMode, FORMAT_STEREO);
}

// With the TV audio set by hand every row shows MONO, the scan marks no row stereo and sets no
// row's sound; its tunings start in mono, and the program's TV audio mode follows. Meanwhile the
// UI thread reads the program's TV audio mode, as its handlers may.
TEST_F(AnalogScanDialog, SetByHandTheRowsShowMonoAndTheScanNeitherMarksNorSetsStereo)
{
    struct Case {
        const char* what;
        int automatic;
        std::vector<std::string> shownBefore;
        const char* markedByScan;
        std::vector<int> modesAfterScan;
        int audioModeAfter;
    };
    std::vector<std::string> automaticRows(kRows, "MONO");
    automaticRows[kStereoRow] = "STEREO";
    std::vector<int> modesBefore(kRows, FORMAT_MONO);
    modesBefore[kStereoRow] = FORMAT_STEREO;
    const Case cases[] = {
        {"automatic", 1, automaticRows, "STEREO", std::vector<int>(kRows, FORMAT_STEREO), FORMAT_STEREO},
        {"set by hand", 0, std::vector<std::string>(kRows, "MONO"), "MONO", modesBefore, FORMAT_MONO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_bTvAudioAuto = c.automatic;
        g_nTvAudioMode = FORMAT_STEREO;
        tuner().audioFormat = FORMAT_STEREO;  // the tuner plays a stereo channel
        Run([&](CScanTVDlg& scan) {
            EXPECT_EQ(Column(scan.m_ChannelList, 1), c.shownBefore);
            tuner().log.Clear();
            {
                // The worker waits after each tuning while the UI thread goes on.
                const RealTimeWaits realTime(rig_->clock.clock());
                Press(scan, CScanTVDlg::kScanButton);
                std::vector<int> seenModes{g_nTvAudioMode};
                ASSERT_TRUE(scantest::Pump([&] {
                    seenModes.push_back(g_nTvAudioMode);
                    return !scan.IsScanRunning() && !scan.IsWorkerRunning();
                }, 60000));
                for (const int mode : seenModes)
                    EXPECT_TRUE(mode == FORMAT_STEREO || mode == FORMAT_MONO) << mode;
            }
            EXPECT_EQ(Column(scan.m_ChannelList, 1), std::vector<std::string>(kRows, c.markedByScan));
            std::vector<int> modes;
            for (const auto& row : main().m_AnalogChannels)
                modes.push_back(row.audioMode);
            EXPECT_EQ(modes, c.modesAfterScan);
            // Set by hand the first tuning starts in mono and nothing sets a row's sound;
            // otherwise the tuned row's sound is set at the end.
            EXPECT_EQ(TunerCalls({"SetTVAudioFormat"}),
                      std::vector<std::string>{c.automatic ? "SetTVAudioFormat 2" : "SetTVAudioFormat 1"});
            Press(scan, IDCANCEL);
        });
        EXPECT_EQ(g_nTvAudioMode, c.audioModeAfter);
        if (!c.automatic) {
            EXPECT_EQ(TunerCalls({"SetTVAudioFormat"}), std::vector<std::string>{"SetTVAudioFormat 1"})
                << "Cancel sets no row's sound";
        }
    }
}

// The standard goes to the tuner; with a BDA analog tuner the capture takes its TV format again
// and the current row's sound is set again; the mini USB box rebuilds its capture for a format
// of the other line count.
TEST_F(AnalogScanDialog, AStandardChangeGoesToTheTunerAndToTheCaptureWhereTheBoardNeedsIt)
{
    main().m_AnalogChannels[1].audioMode = FORMAT_STEREO;  // the current row
    struct Case {
        const char* what;
        bool bdaAnalogTuner;
        bool miniUsbBox;
        int standardIndex;
        std::vector<std::string> captureCalls;
        std::vector<std::string> tunerCalls;
    };
    const Case cases[] = {
        {"a card", false, false, kStandardDkIndex, {}, {"SetVideoStandard 16"}},
        {"a BDA analog tuner", true, false, kStandardDkIndex, {"SetTVFormat 16"},
         {"SetVideoStandard 16", "SetTVAudioFormat 2"}},
        {"the mini USB box, same line count", false, true, kStandardDkIndex, {}, {"SetVideoStandard 16"}},
        {"the mini USB box, another line count", false, true, 0,
         {"StopPreview", "put_TVFormat 1", "StartPreview", "RunPreview"},
         {"SetVideoStandard 1", "SetVideoStandard 1", "put_Channel 0", "put_Channel 3", "SetTVAudioFormat 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scoped<bool> bda(g_bBdaAnalogTuner, c.bdaAnalogTuner);
        const Scoped<bool> mini(g_bMiniUsbBox, c.miniUsbBox);
        rig_->wrapper().m_nTvFormatMask = kCaptureFormatPalB;
        capture().tvFormat = kCaptureFormatPalB;
        tuner().standardCode = c.standardIndex == 0 ? 1 : 4;
        Run([&](CScanTVDlg& scan) {
            tuner().log.Clear();
            capture().log.Clear();
            Choose(scan, CScanTVDlg::kStandardCombo, c.standardIndex);
            std::vector<std::string> captureCalls;
            for (const auto& call : capture().log.Calls()) {
                if (call.rfind("StartPreview", 0) == 0)
                    captureCalls.push_back("StartPreview");
                else if (call.rfind("SetTVFormat", 0) == 0 || call.rfind("StopPreview", 0) == 0 ||
                         call.rfind("put_TVFormat", 0) == 0 || call.rfind("RunPreview", 0) == 0)
                    captureCalls.push_back(call);
            }
            EXPECT_EQ(captureCalls, c.captureCalls);
            EXPECT_EQ(TunerCalls({"SetVideoStandard", "put_Channel", "SetTVAudioFormat"}), c.tunerCalls);
            Press(scan, IDCANCEL);
        });
    }
}

}  // namespace
