// The scan worker of the DVB scan dialog against an engine that plays scripted transponders:
// automatic scans of a list group (terrestrial and satellite), the scan of a typed
// transponder, lock and SI waits, stopping, closing the dialog during a scan, and the final
// tuning handed to the main window. Time runs on a manual clock, so the fixed waits of a scan
// pass at once.
#include "app/dvb/PhilipsDVB_SI.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/MainGlobals.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"

#include <algorithm>

namespace {

using namespace scantest;
namespace script = platform::ui::testing;

struct Names {
    std::vector<std::string> names;
    std::vector<std::int32_t> frequencies;
};

Names Working(const CScanTransponderDlg& dialog)
{
    Names n;
    for (const DVBChannelRecord& r : dialog.m_ChannelArray) {
        n.names.push_back(r.ServiceName());
        n.frequencies.push_back(r.frequencyKHz);
    }
    return n;
}

class ScanWorker : public ::testing::Test {
protected:
    void SetUp() override { g_bScanTunedOnce = false; }
    pravix::testing::ScopedManualClock clock;
};

TEST_F(ScanWorker, AnAutomaticScanOfTheDemoRegionListsEveryServiceAndTunesTheLastOne)
{
    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    engine.transponders = DemoTransponders();
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        ASSERT_EQ(dialog.m_GroupCombo.GetLBText(dialog.m_GroupCombo.GetCurSel()), "Demo");
        ASSERT_TRUE(ScanAndWait(dialog));
        const Names n = Working(dialog);
        EXPECT_EQ(n.names, (std::vector<std::string>{"Pravix One", "Pravix Two", "Pravix Three", "Pravix Radio",
                                                     "Pravix Five"}));
        EXPECT_EQ(n.frequencies, (std::vector<std::int32_t>{474000, 474000, 522000, 522000, 618000}));
        // The two audio streams of Pravix One are one row with both PIDs, offered as "1" and "2".
        EXPECT_EQ(dialog.m_ChannelArray[0].lastAudioIndex, 1);
        EXPECT_EQ(dialog.m_ChannelArray[0].audioPids[0], 0x102);
        EXPECT_EQ(dialog.m_ChannelArray[0].audioPids[1], 0x101);
        EXPECT_EQ(dialog.m_ChannelArray[3].videoPid, 0);
        EXPECT_EQ(dialog.m_ChannelList.GetItemCount(), 5);
        EXPECT_EQ(main.dialog.m_nScanListPosT, 1) << "the scanned group is remembered";

        // Every transponder was tuned with the row's 8 MHz; the last tuning is the last
        // service found, with its PIDs.
        const auto tunes = engine.Tunes();
        ASSERT_FALSE(tunes.empty());
        for (const auto& tune : tunes)
            EXPECT_EQ(tune.tuning.positionOrBandwidth, 8);
        EXPECT_EQ(tunes.back().tuning.frequencyKHz, 618000);
        EXPECT_EQ(tunes.back().videoPid, 0x500);
        EXPECT_EQ(tunes.back().audioPid, 0x501);
        EXPECT_EQ(main.dialog.m_strCurrentName, "Pravix Five");
        EXPECT_EQ(main.dialog.m_nCurFrequency, 618000);
        EXPECT_EQ(main.dialog.m_nCurSid, 5);
        EXPECT_EQ(main.dialog.m_nCurTsid, 0x1003);
        EXPECT_EQ(main.dialog.m_nVideoPid, 0x500);
        EXPECT_EQ(main.dialog.m_nAudioPid, 0x501);
        EXPECT_EQ(main.dialog.m_TuningParams.frequencyKHz, 618000);
        EXPECT_FALSE(main.dialog.m_bRetunePending);
        EXPECT_EQ(dialog.m_nLastTunedFrequency, 618000);
        EXPECT_EQ(dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 4);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_SCAN_BUTTON), "Scan");
        EXPECT_TRUE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_TRUE(dialog.m_ChannelList.IsWindowEnabled());

        // A second scan of the same region finds the same services and changes nothing.
        ASSERT_TRUE(ScanAndWait(dialog));
        EXPECT_EQ(Working(dialog).names, n.names);
        Press(dialog, IDOK);
    });
    ASSERT_EQ(main.dialog.m_DVBChannelArray.size(), 5u) << "OK hands the list to the main window";
}

TEST_F(ScanWorker, ListRowsAreAdjustedToTheDialogsChoicesBeforeTheyAreTuned)
{
    // Terrestrial: a row of 8 MHz below 300 MHz is tuned with 7 MHz.
    {
        MainWindow main(DVB_Terrestrial);
        WriteTransponderList(DVB_Terrestrial, {{"First", {}}, {"VHF and UHF", {TerrestrialTuning(177500), TerrestrialTuning(299999), TerrestrialTuning(300000)}}});
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
        RunModal(dialog, [&] {
            ASSERT_TRUE(ScanAndWait(dialog));
            std::vector<std::pair<int, int>> tuned;
            for (const auto& tune : engine.Tunes())
                if (tuned.empty() || tuned.back().first != tune.tuning.frequencyKHz)
                    tuned.emplace_back(tune.tuning.frequencyKHz, tune.tuning.positionOrBandwidth);
            EXPECT_EQ(tuned, (std::vector<std::pair<int, int>>{{177500, 7}, {299999, 7}, {300000, 8}}));
            EXPECT_TRUE(dialog.m_ChannelArray.empty()) << "nothing locks";
            Press(dialog, IDCANCEL);
        });
    }
    // Satellite: the chosen satellite and its LNB replace the row's position and LNB words.
    g_bScanTunedOnce = false;
    {
        MainWindow main(DVB_Satellite);
        main.dialog.m_LofTable[2] = {kUniversalLnb.highKHz, kUniversalLnb.lowKHz, kUniversalLnb.switchKHz};
        TuningParams row = SatelliteTuning(11953000, 1, 2);
        row.lofHighKHz = row.lofLowKHz = row.lofSwitchKHz = 0;
        row.positionOrBandwidth = 0;
        WriteTransponderList(DVB_Satellite, {{"Astra", {row}}});
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
        RunModal(dialog, [&] {
            Choose(dialog, IDC_REGION_COMBO, 2);
            ASSERT_TRUE(ScanAndWait(dialog));
            const auto tunes = engine.Tunes();
            ASSERT_FALSE(tunes.empty());
            EXPECT_EQ(tunes.front().tuning.positionOrBandwidth, 2);
            EXPECT_EQ(tunes.front().tuning.lofLowKHz, kUniversalLnb.lowKHz);
            EXPECT_EQ(tunes.front().tuning.lofHighKHz, kUniversalLnb.highKHz);
            EXPECT_EQ(tunes.front().tuning.lofSwitchKHz, kUniversalLnb.switchKHz);
            EXPECT_EQ(engine.halts, 1) << "the first tuning of the program's life halts and restarts the graph";
            EXPECT_EQ(engine.starts, 1);
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanWorker, TwoSatellitesBehindAUniversalLnbAreScannedOneAfterTheOther)
{
    MainWindow main(DVB_Satellite);
    FakeScanEngine engine;
    FakeTransponder a;
    a.tuning = SatelliteTuning(11953000, 1, 0);
    a.found = {"Sat A", 0x2001, {Service(101, 0x1100, 0x1101, "Alpha One"), Service(102, 0x1200, 0x1201, "Alpha Two")}};
    FakeTransponder b;
    b.tuning = SatelliteTuning(12188000, 1, 1);
    b.found = {"Sat B", 0x2002, {Service(201, 0x2100, 0x2101, "Beta One")}};
    engine.transponders = {a, b};
    CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
    RunModal(dialog, [&] {
        ASSERT_EQ(dialog.m_GroupCombo.GetLBText(dialog.m_GroupCombo.GetCurSel()), "Demo");
        for (const int satellite : {0, 1}) {
            Choose(dialog, IDC_REGION_COMBO, satellite);
            Choose(dialog, IDC_LNB_TYPE_COMBO, 0);  // universal LNB for this satellite
            EXPECT_EQ(main.dialog.m_LofTable[satellite].lowKHz, kUniversalLnb.lowKHz);
            ASSERT_TRUE(ScanAndWait(dialog));
        }
        ASSERT_EQ(dialog.m_ChannelArray.size(), 3u);
        EXPECT_EQ(dialog.m_ChannelArray[0].ServiceName(), "Alpha One");
        EXPECT_EQ(dialog.m_ChannelArray[2].ServiceName(), "Beta One");
        for (const DVBChannelRecord& r : dialog.m_ChannelArray) {
            EXPECT_EQ(r.satPosition, r.positionOrBandwidth) << "both triples agree";
            EXPECT_EQ(r.satPolarisation, 1);
            EXPECT_EQ(r.symbolRate, 27500000);
        }
        EXPECT_EQ(dialog.m_ChannelArray[0].satPosition, 0);
        EXPECT_EQ(dialog.m_ChannelArray[2].satPosition, 1);
        EXPECT_EQ(main.dialog.m_nCurSatellite, 1);
        EXPECT_EQ(main.dialog.m_strCurrentName, "Beta One");
        EXPECT_EQ(main.dialog.m_nScanListPosS, 0);
        // Found services on satellite are collected twice more.
        EXPECT_GE(engine.serviceScans, 6);
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanWorker, ATypedTransponderThatDoesNotLockIsReported)
{
    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    engine.transponders = DemoTransponders();
    script::ClearMessageBoxLog();
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        dialog.GetDlgItem(IDC_FREQUENCY_EDIT)->SetFocus();  // switches to the transponder scan
        Drain();
        EXPECT_TRUE(dialog.IsDlgButtonChecked(IDC_TRANSPONDER_SCAN_RADIO));
        dialog.SetDlgItemText(IDC_FREQUENCY_EDIT, "530000");
        ASSERT_TRUE(ScanAndWait(dialog));
        const auto boxes = script::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Signal is unlocked!!!");
        EXPECT_EQ(boxes[0].caption, platform::ui::ApplicationName());
        EXPECT_FALSE(boxes[0].raisedOnUiThread);
        EXPECT_EQ(dialog.m_nLastTunedFrequency, 0);
        // Europe's 8 MHz, the transmission mode and guard interval left to the tuner.
        const auto tunes = engine.Tunes();
        ASSERT_FALSE(tunes.empty());
        EXPECT_EQ(tunes.front().tuning.frequencyKHz, 530000);
        EXPECT_EQ(tunes.front().tuning.positionOrBandwidth, 8);
        EXPECT_EQ(tunes.front().tuning.polarisationOrMode, -1);
        EXPECT_EQ(tunes.front().tuning.inversionOrGuard, -1);

        // The same with a frequency that locks lists its services.
        dialog.SetDlgItemText(IDC_FREQUENCY_EDIT, "522000");
        ASSERT_TRUE(ScanAndWait(dialog));
        EXPECT_EQ(script::ShownMessageBoxes().size(), 1u);
        ASSERT_EQ(dialog.m_ChannelArray.size(), 2u);
        EXPECT_EQ(dialog.m_ChannelArray[0].ServiceName(), "Pravix Three");
        Press(dialog, IDCANCEL);
    });
}

// A scan that lists no service says so, naming what it scanned: the group of an automatic scan
// or the typed frequency, and on satellite the satellite and the LNB type (the satellite board
// with the LNB type the dialog starts with locks nothing). A scan that finds services says
// nothing more.
TEST_F(ScanWorker, AScanThatFindsNoServiceSaysWhatItScanned)
{
    auto noServiceBoxes = [] {
        std::vector<std::string> texts;
        for (const auto& box : script::ShownMessageBoxes())
            if (box.text.rfind("No service was found", 0) == 0)
                texts.push_back(box.text);
        return texts;
    };
    // Terrestrial, a group where nothing locks.
    {
        MainWindow main(DVB_Terrestrial);
        WriteTransponderList(DVB_Terrestrial, {{"Empty Region", {TerrestrialTuning(530000), TerrestrialTuning(538000)}}});
        FakeScanEngine engine;
        engine.transponders = DemoTransponders();
        script::ClearMessageBoxLog();
        CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
        RunModal(dialog, [&] {
            ASSERT_TRUE(ScanAndWait(dialog));
            EXPECT_EQ(noServiceBoxes(), std::vector<std::string>{"No service was found on Empty Region."});
            const auto boxes = script::ShownMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, platform::ui::ApplicationName());
            EXPECT_EQ(boxes[0].icon, UINT(MB_ICONASTERISK));
            Press(dialog, IDCANCEL);
        });
    }
    // Terrestrial, a typed transponder that locks but whose tables never arrive.
    g_bScanTunedOnce = false;
    {
        MainWindow main(DVB_Terrestrial);
        FakeScanEngine engine;
        engine.transponders = DemoTransponders();
        for (FakeTransponder& t : engine.transponders)
            t.tablesArrive = false;
        script::ClearMessageBoxLog();
        CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
        RunModal(dialog, [&] {
            dialog.GetDlgItem(IDC_FREQUENCY_EDIT)->SetFocus();
            Drain();
            dialog.SetDlgItemText(IDC_FREQUENCY_EDIT, "522000");
            ASSERT_TRUE(ScanAndWait(dialog));
            EXPECT_EQ(noServiceBoxes(), std::vector<std::string>{"No service was found on 522000 kHz."});
            Press(dialog, IDCANCEL);
        });
    }
    // Satellite: nothing with the LNB type the dialog starts with, the services with the
    // universal LNB of the dish.
    g_bScanTunedOnce = false;
    {
        MainWindow main(DVB_Satellite);
        TuningParams row = SatelliteTuning(11953000, 1, 0);
        row.lofHighKHz = row.lofLowKHz = row.lofSwitchKHz = 0;
        WriteTransponderList(DVB_Satellite, {{"Astra", {row}}});
        FakeScanEngine engine;
        FakeTransponder transponder;
        transponder.tuning = SatelliteTuning(11953000, 1, 0);
        transponder.found.services = {Service(1, 0x100, 0x101, "Alpha One")};
        engine.transponders = {transponder};
        script::ClearMessageBoxLog();
        CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
        RunModal(dialog, [&] {
            ASSERT_TRUE(ScanAndWait(dialog));
            EXPECT_EQ(noServiceBoxes(), std::vector<std::string>{"No service was found on Astra, SAT A, LNB-Type 5: (Manual)."});
            EXPECT_TRUE(dialog.m_ChannelArray.empty());
            Choose(dialog, IDC_LNB_TYPE_COMBO, 0);
            ASSERT_TRUE(ScanAndWait(dialog));
            ASSERT_EQ(dialog.m_ChannelArray.size(), 1u);
            EXPECT_EQ(noServiceBoxes().size(), 1u) << "the scan that found a service says nothing";
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanWorker, StopDuringTheLockWaitEndsTheScanAndStillTunesARecord)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("Kept", 474000, 9, 0x900, {0x901})};
    FakeScanEngine engine;  // nothing locks
    script::ClearMessageBoxLog();
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        // The user presses Stop while the worker polls for the lock.
        int workerReadings = 0;
        engine.onStatistics = [&](int) {
            if (platform::ui::IsUiThread() || ++workerReadings != 3)
                return;
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SCAN_BUTTON, BN_CLICKED), 0);
        };
        ASSERT_TRUE(ScanAndWait(dialog));
        EXPECT_EQ(workerReadings, 3) << "no further transponder was tried";
        EXPECT_TRUE(script::ShownMessageBoxes().empty()) << "a scan the user stopped reports nothing";
        const auto tunes = engine.Tunes();
        ASSERT_FALSE(tunes.empty());
        EXPECT_EQ(tunes.back().tuning.frequencyKHz, 474000) << "the list's first record is tuned";
        EXPECT_EQ(tunes.back().videoPid, 0x900);
        EXPECT_EQ(main.dialog.m_strCurrentName, "Kept");
        EXPECT_TRUE(dialog.GetDlgItem(IDC_SCAN_BUTTON)->IsWindowEnabled());
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanWorker, TablesThatNeverArriveMergeNothing)
{
    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    engine.transponders = DemoTransponders();
    for (FakeTransponder& t : engine.transponders)
        t.tablesArrive = false;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        ASSERT_TRUE(ScanAndWait(dialog));
        EXPECT_TRUE(dialog.m_ChannelArray.empty());
        EXPECT_EQ(dialog.m_nLastTunedFrequency, 0);
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanWorker, ClosingTheDialogDuringAScanStopsTheWorkerFirst)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_strCurrentName = "Before";
    FakeScanEngine engine;
    engine.transponders = DemoTransponders();
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    bool closedWhileRunning = false;
    const INT_PTR result = RunModal(dialog, [&] {
        engine.onStatistics = [&](int) {
            if (!platform::ui::IsUiThread() && !closedWhileRunning) {
                // The window's close box while the worker waits for the first lock.
                dialog.SendMessage(WM_CLOSE);
                closedWhileRunning = true;
            }
        };
        Press(dialog, IDC_SCAN_BUTTON);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(closedWhileRunning);
    EXPECT_FALSE(dialog.IsScanThreadRunning()) << "the worker ended before the dialog did";
    EXPECT_EQ(main.dialog.m_strCurrentName, "Before") << "a cancelled scan hands nothing to the main window";
    EXPECT_TRUE(main.dialog.m_DVBChannelArray.empty());
    EXPECT_EQ(engine.videoUpdates, 1) << "the video window was given back";
}

TEST_F(ScanWorker, TheScanTunesFromItsWorkerThread)
{
    // The worker tunes (the engine's calls may wait for the SI requests to drain); the UI
    // thread stays free to serve the worker's hand-overs.
    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    engine.transponders = DemoTransponders();
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        ASSERT_TRUE(ScanAndWait(dialog));
        for (const auto& tune : engine.Tunes())
            EXPECT_FALSE(tune.onUiThread);
        Press(dialog, IDCANCEL);
    });
}

}  // namespace
