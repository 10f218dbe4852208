// The analog TV scan dialog over the demo board's channel plan, opened by the main window's
// Scan command on analog TV: the country's channels rebuilt as rows, the scan keeping the
// channels with a picture and marking the stereo one, the first of them tuned; Cancel giving
// back the table the dialog found (whatever became of TV.dat meanwhile); the Stop button; a
// dialog closed while it scans ending after its worker; names the user types cut to their
// field; and the preview size that follows a change of standard within its table.
#include "app/analog/AnalogCapture.h"
#include "app/scan/ScanTVDlg.h"
#include "app/ui/AnalogTvGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Files.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace scantest;
using analogui::Scene;

constexpr int kScanTimeoutMs = 300000;
constexpr int kGermanyRow = 82;
constexpr int kUnitedKingdomRow = 226;
constexpr int kUnitedStatesRow = 228;

// Opens the analog scan dialog with the Scan command and runs `body` in it once it is on screen.
void WithAnalogScan(CTVApplicationDlg& main, const std::function<void(CScanTVDlg&)>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [&main, body, poll] {
        CWnd* popup = main.GetLastActivePopup();
        auto* scan = popup && popup != &main ? dynamic_cast<CScanTVDlg*>(popup) : nullptr;
        if (!scan || !scan->IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        body(*scan);
    });
    poll->start();
    main.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SCAN, 0), 0);
}

// The main window on analog TV, channel 5 of `country`.
void StartOnAnalogTv(CTVApplicationDlg& main, int country, const std::function<void()>& body)
{
    analogui::StartOn("demo");
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, "Software\\Norvalix Pravix", "Country Code", DWORD(country));
    analogui::RunFromTheFirstTv(main, [&] {
        analogui::SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(g_bAnalogTvOn);
        body();
    });
}

std::vector<int> EnabledChannels(const std::vector<AnalogChannelRecord>& table)
{
    std::vector<int> channels;
    for (const auto& row : table)
        if (row.enabled)
            channels.push_back(row.channelNumber);
    return channels;
}

std::vector<int> CheckedRows(CScanTVDlg& scan)
{
    std::vector<int> rows;
    for (int row = 0; row < scan.m_ChannelList.GetItemCount(); ++row)
        if (scan.m_ChannelList.GetCheck(row))
            rows.push_back(row);
    return rows;
}

Scene PreviewScene(CScanTVDlg& scan)
{
    CWnd* preview = scan.GetDlgItem(CScanTVDlg::kPreview);
    const auto output = preview ? platform::ui::VideoOutputForWindow(preview->m_hWnd) : nullptr;
    return analogui::SceneOf(output ? output->CurrentFrame() : QImage());
}

bool ScanRuns(CScanTVDlg& scan)
{
    return scan.IsScanRunning() || scan.IsWorkerRunning();
}

}  // namespace

TEST(AnalogScanEndToEnd, ACountrysScanKeepsTheChannelsWithAPictureMarksStereoAndTunesTheFirst)
{
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kUnitedKingdomRow, [&] {
        WithAnalogScan(main, [&](CScanTVDlg& scan) {
            EXPECT_TRUE(main.m_bScanOpen);
            EXPECT_EQ(scan.m_CountryCombo.GetCurSel(), kUnitedKingdomRow);
            EXPECT_EQ(scan.m_CountryCombo.GetLBText(kGermanyRow), g_astrCountryNames[kGermanyRow]);
            EXPECT_EQ(scan.m_CountryCombo.GetLBText(kGermanyRow), "Germany");
            EXPECT_FALSE(scan.m_StandardCombo.IsWindowEnabled());

            // Germany's antenna range: channels 2 to 70, checked and mono before a scan.
            Choose(scan, CScanTVDlg::kCountryCombo, kGermanyRow);
            ASSERT_EQ(scan.m_ChannelList.GetItemCount(), 69);
            EXPECT_EQ(scan.m_ChannelList.GetItemText(0, 0), "CH_2");
            EXPECT_EQ(scan.m_ChannelList.GetItemText(68, 0), "CH_70");
            EXPECT_EQ(CheckedRows(scan).size(), 69u);
            EXPECT_EQ(Column(scan.m_ChannelList, 1), std::vector<std::string>(69, "MONO"));
            EXPECT_EQ(scan.m_StandardCombo.GetCurSel(), 1) << "Standard B";

            Press(scan, CScanTVDlg::kScanButton);
            EXPECT_TRUE(scan.IsScanRunning());
            EXPECT_EQ(scan.GetDlgItemText(CScanTVDlg::kScanButton), "Stop");
            EXPECT_FALSE(scan.GetDlgItem(IDOK)->IsWindowEnabled());
            EXPECT_FALSE(scan.m_CountryCombo.IsWindowEnabled());
            ASSERT_TRUE(Pump([&] { return !ScanRuns(scan); }, kScanTimeoutMs));
            EXPECT_EQ(scan.GetDlgItemText(CScanTVDlg::kScanButton), "Scan");
            EXPECT_TRUE(scan.GetDlgItem(IDOK)->IsWindowEnabled());

            // The stations of the board: bars on 5 (stereo), ramp on 25 (two languages), grid
            // on 39 (mono).
            EXPECT_EQ(CheckedRows(scan), (std::vector<int>{3, 23, 37}));
            const auto audio = Column(scan.m_ChannelList, 1);
            EXPECT_EQ(audio[3], "STEREO");
            EXPECT_EQ(audio[23], "MONO");
            EXPECT_EQ(audio[37], "MONO");
            EXPECT_EQ(std::count(audio.begin(), audio.end(), "STEREO"), 1);
            EXPECT_EQ(scan.m_nCurrentRow, 3) << "the first channel with a picture is tuned";
            EXPECT_EQ(g_nTvChannel, 5);
            // The picture shows in the dialog's preview while it is open.
            EXPECT_TRUE(Pump([&] { return PreviewScene(scan) == Scene::Bars; }))
                << analogui::SceneName(PreviewScene(scan));
            Press(scan, IDOK);
        });
        EXPECT_FALSE(main.m_bScanOpen);
        EXPECT_EQ(g_nCountryCode, kGermanyRow);
        EXPECT_EQ(EnabledChannels(main.m_AnalogChannels), (std::vector<int>{5, 25, 39}));
        EXPECT_EQ(main.m_AnalogChannels[3].audioMode, FORMAT_STEREO);
        EXPECT_EQ(Column(main.m_ChannelList, 0), (std::vector<std::string>{"CH_5", "CH_25", "CH_39"}));
        EXPECT_EQ(mainwindowtest::SelectedRow(main), 0);
        // The picture is back in the main window.
        EXPECT_TRUE(analogui::ShowsMovingScene(Scene::Bars)) << analogui::SceneName(analogui::SceneShown());
        ASSERT_TRUE(analogui::ClickChannel(main, 25));
        EXPECT_TRUE(analogui::ShowsMovingScene(Scene::Ramp)) << analogui::SceneName(analogui::SceneShown());
    });
    // The new table is TV.dat now.
    const auto bytes = platform::files::ReadAll(pravix::testing::Home() / "TV.dat");
    ASSERT_TRUE(bytes);
    const auto table = ReadAnalogChannelTable(*bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(EnabledChannels(table->rows), (std::vector<int>{5, 25, 39}));
}

TEST(AnalogScanEndToEnd, CancelGivesBackTheTableTheDialogFoundWhateverBecameOfTvDat)
{
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kGermanyRow, [&] {
        // A table of the user's own: a few channels off, one renamed with a Windows-1252 byte
        // that UTF-8 has no form for.
        main.m_AnalogChannels[1].enabled = 0;
        const char name[] = "Kanal \x81 f\xFCnf";
        std::memcpy(main.m_AnalogChannels[3].channelName, name, sizeof name);
        const std::vector<AnalogChannelRecord> before = main.m_AnalogChannels;
        WithAnalogScan(main, [&](CScanTVDlg& scan) {
            // The dialog wrote the table it found to TV.dat.
            const auto written = platform::files::ReadAll(pravix::testing::Home() / "TV.dat");
            ASSERT_TRUE(written);
            EXPECT_EQ(*written, AnalogChannelTableBytes(main.m_AnalogTableHeader, before));
            Choose(scan, CScanTVDlg::kCountryCombo, kUnitedStatesRow);
            EXPECT_NE(main.m_AnalogChannels.size(), before.size());
            // TV.dat goes away behind the dialog's back.
            std::filesystem::remove(pravix::testing::Home() / "TV.dat");
            Press(scan, IDCANCEL);
        });
        ASSERT_EQ(main.m_AnalogChannels.size(), before.size());
        EXPECT_EQ(std::memcmp(main.m_AnalogChannels.data(), before.data(), before.size() * sizeof(AnalogChannelRecord)), 0);
        EXPECT_EQ(g_nCountryCode, kGermanyRow);
        // The tuner is back on Germany's channel 5.
        EXPECT_TRUE(analogui::ShowsMovingScene(Scene::Bars)) << analogui::SceneName(analogui::SceneShown());
        EXPECT_EQ(main.m_ChannelList.GetItemText(2, 0), "Kanal \xC2\x81 f\xC3\xBCnf");
    });
}

TEST(AnalogScanEndToEnd, StopEndsTheScanAfterTheRowItIsOnAndClosingWaitsForTheWorker)
{
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kGermanyRow, [&] {
        WithAnalogScan(main, [&](CScanTVDlg& scan) {
            Press(scan, CScanTVDlg::kScanButton);
            // Let it scan into the rows: the fourth row (channel 5) is selected while it is read.
            ASSERT_TRUE(Pump([&] { return scan.m_ChannelList.GetNextItem(-1, LVNI_SELECTED) >= 4; }, 60000));
            Press(scan, CScanTVDlg::kScanButton);
            ASSERT_TRUE(Pump([&] { return !ScanRuns(scan); }, 60000));
            // The rows after the one the stop reached keep their state (checked, as built).
            for (int row = 7; row < scan.m_ChannelList.GetItemCount(); ++row)
                EXPECT_TRUE(scan.m_ChannelList.GetCheck(row)) << row;
            EXPECT_FALSE(scan.m_ChannelList.GetCheck(1)) << "channel 3 has no picture";
            EXPECT_TRUE(scan.m_ChannelList.GetCheck(3)) << "channel 5 has one";
            Press(scan, IDCANCEL);
        });
        EXPECT_FALSE(main.m_bScanOpen);
    });
}

TEST(AnalogScanEndToEnd, ADialogClosedWhileItScansEndsAfterItsWorkerAndKeepsNothingOfTheScan)
{
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kGermanyRow, [&] {
        const std::vector<AnalogChannelRecord> before = main.m_AnalogChannels;
        for (const bool byOk : {false, true}) {
            SCOPED_TRACE(byOk ? "OK" : "closed");
            CScanTVDlg scan(&main);
            bool ran = false;
            const INT_PTR result = RunModal(scan, [&] {
                ran = true;
                Press(scan, CScanTVDlg::kScanButton);
                ASSERT_TRUE(Pump([&] { return scan.m_ChannelList.GetNextItem(-1, LVNI_SELECTED) >= 1; }, 60000));
                // Enter or the window's close box while the worker tunes.
                if (byOk)
                    scan.SendMessage(WM_COMMAND, IDOK, 0);
                else
                    scan.SendMessage(WM_CLOSE, 0, 0);
            });
            EXPECT_TRUE(ran);
            EXPECT_EQ(result, byOk ? IDOK : IDCANCEL);
            EXPECT_FALSE(scan.IsWorkerRunning()) << "the dialog ended after its worker";
            EXPECT_FALSE(scan.IsScanRunning());
            if (!byOk) {
                ASSERT_EQ(main.m_AnalogChannels.size(), before.size());
                EXPECT_EQ(std::memcmp(main.m_AnalogChannels.data(), before.data(), before.size() * sizeof(AnalogChannelRecord)),
                          0);
            }
        }
        // The tuner is the main window's again, and the picture in its window.
        EXPECT_EQ(main.m_hScanPreview, nullptr);
        ASSERT_TRUE(analogui::ClickChannel(main, 39));
        EXPECT_TRUE(analogui::ShowsMovingScene(Scene::Grid)) << analogui::SceneName(analogui::SceneShown());
    });
}

TEST(AnalogScanEndToEnd, ANameTheUserTypesIsCutToItsFieldAndAnUntouchedOneKeepsItsBytes)
{
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kGermanyRow, [&] {
        const char kept[] = "Kan\x81l";
        std::memcpy(main.m_AnalogChannels[5].channelName, kept, sizeof kept);
        WithAnalogScan(main, [&](CScanTVDlg& scan) {
            struct Case {
                std::size_t length;
                std::string stored;
            };
            int row = 0;
            for (const Case& c : {Case{0, ""}, Case{254, std::string(31, 'n')}, Case{255, std::string(31, 'n')},
                                  Case{300, std::string(31, 'n')}, Case{12, std::string(12, 'n')}}) {
                scan.m_ChannelList.SetItemText(row, 0, std::string(c.length, 'n').c_str());
                NMLVDISPINFO info{};
                info.item.iItem = row;
                scan.SendMessage(WM_LISTCELL_CHANGED, CScanTVDlg::kChannelList, reinterpret_cast<LPARAM>(&info));
                const auto& record = main.m_AnalogChannels[std::size_t(row)];
                EXPECT_EQ(std::string(record.channelName, ::strnlen(record.channelName, 32)), c.stored) << c.length;
                EXPECT_EQ(record.channelName[31], 0);
                EXPECT_EQ(scan.m_ChannelList.GetItemText(row, 0), c.stored) << "the list shows what was kept";
                ++row;
            }
            // A sound change on a row whose name holds a byte without a UTF-8 form.
            scan.m_ChannelList.SetItemText(5, 1, "STEREO");
            NMLVDISPINFO info{};
            info.item.iItem = 5;
            scan.SendMessage(WM_LISTCELL_CHANGED, CScanTVDlg::kChannelList, reinterpret_cast<LPARAM>(&info));
            EXPECT_EQ(main.m_AnalogChannels[5].audioMode, FORMAT_STEREO);
            EXPECT_STREQ(main.m_AnalogChannels[5].channelName, kept);
            Press(scan, IDOK);
        });
        EXPECT_STREQ(main.m_AnalogChannels[5].channelName, kept);
    });
}

struct SizeCase {
    int country;    // the dialog's new country (from Germany: B/G, 625 lines)
    int sizeIndex;  // the preview's index before
    int expected;   // and after OK
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << "country " << c.country << " index " << c.sizeIndex;
}

class AnalogScanPreviewSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AnalogScanPreviewSize, FollowsTheLineCountOfANewStandardWithinItsTable)
{
    const SizeCase c = GetParam();
    CTVApplicationDlg main;
    StartOnAnalogTv(main, kGermanyRow, [&] {
        main.m_pAnalogCapture->m_nVideoSizeIndex = c.sizeIndex;
        WithAnalogScan(main, [&](CScanTVDlg& scan) {
            Choose(scan, CScanTVDlg::kCountryCombo, c.country);
            Press(scan, IDOK);
        });
        EXPECT_EQ(main.m_pAnalogCapture->m_nVideoSizeIndex, c.expected);
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning);
    });
}

// The United States (M, 525 lines) takes 640x480 for 640x576; the United Kingdom (I, 625) keeps
// a 625-line size as it is, 720x576 included (no index beyond the table).
INSTANTIATE_TEST_SUITE_P(Standards, AnalogScanPreviewSize,
                         ::testing::Values(SizeCase{kUnitedStatesRow, 6, 2}, SizeCase{kUnitedKingdomRow, 6, 6},
                                           SizeCase{kUnitedKingdomRow, 7, 7}),
                         [](const auto& info) {
                             return "country" + std::to_string(info.param.country) + "_index" +
                                    std::to_string(info.param.sizeIndex);
                         });
