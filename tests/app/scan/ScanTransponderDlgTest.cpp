// The DVB scan and edit dialog on the UI thread: its controls per DVB system, the transponder
// group it starts with, the list filling and service information, the LNB types and fields,
// the region combo, tuning a clicked row, and the signal bar. Offscreen, with a scripted
// engine (or none), on a manual clock.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/scan/TransponderListFile.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"

namespace {

using namespace scantest;

// True just for a control that exists, is visible and is enabled, so a greyed control counts as
// not shown and an unknown id gives false instead of a crash. Visibility depends on the dialog
// itself being on screen, so call it inside a RunModal body.
bool Shown(CWnd& dialog, int id)
{
    CWnd* control = dialog.GetDlgItem(id);
    return control && control->IsWindowVisible() && control->IsWindowEnabled();
}

// Reads the entries in index order, so comparing the result with a list checks texts, count and
// order together. An empty combo gives an empty vector, which is what the cable case expects of
// the region combo.
std::vector<std::string> ComboTexts(CComboBox& combo)
{
    std::vector<std::string> texts;
    for (int i = 0; i < combo.GetCount(); ++i)
        texts.push_back(combo.GetLBText(i));
    return texts;
}

class ScanDialog : public ::testing::Test {
protected:
    // The flag is a global that outlives a test, and a tuning made while it is false also halts
    // and restarts the graph. Clearing it gives each test the same start, whatever ran before.
    void SetUp() override { g_bScanTunedOnce = false; }
    // As a fixture member the clock is in place before SetUp and outlives the dialogs and engines,
    // which are locals of the test bodies.
    pravix::testing::ScopedManualClock clock;
};

TEST_F(ScanDialog, OpensWithTheControlsOfItsSystem)
{
    struct Case {
        DVBSystemType system;
        // An empty list also means that the combo itself must not be shown.
        std::vector<std::string> region;
        bool lnbShown;
        bool symbolRateShown;
        bool polarisationShown;
        std::string groupLabel;
        std::string signalLabel;
        std::string regionLabel;
        int modulation;
    };
    // The label texts are compared whether or not the label is visible, which is why the cable row
    // has a region label although its region combo is hidden.
    const Case cases[] = {
        {DVB_Terrestrial, {"Taiwan", "Australia", "Europe"}, false, false, false, "Location", "Signal Quality", "Bandwidth", 1},
        {DVB_Satellite, {"SAT A", "SAT B", "SAT C", "SAT D"}, true, true, true, "Satellite", "Signal Strength", "Satellite Position", 20},
        {DVB_Cable, {}, true, true, false, "Location", "Signal", "Satellite Position", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CTransponderListFile::FileName(c.system));
        // The main window has to exist before the dialog, which works with it through g_pMainDlg.
        // Locals are destroyed in reverse order, so the dialog goes first, then the engine it was
        // given, then the main window.
        MainWindow main(c.system);
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, c.system, engine);
        RunModal(dialog, [&] {
            EXPECT_EQ(dialog.GetWindowText(), "Scan new Frequency...");
            EXPECT_EQ(ComboTexts(dialog.m_RegionCombo), c.region);
            EXPECT_EQ(Shown(dialog, IDC_LNB_FRAME), c.lnbShown);
            EXPECT_EQ(Shown(dialog, IDC_LOF_LOW_LABEL), c.lnbShown);
            EXPECT_EQ(Shown(dialog, IDC_SYMBOL_RATE_EDIT), c.symbolRateShown);
            EXPECT_EQ(Shown(dialog, IDC_POLARISATION_COMBO), c.polarisationShown);
            EXPECT_EQ(Shown(dialog, IDC_REGION_COMBO), !c.region.empty());
            EXPECT_EQ(dialog.GetDlgItemText(IDC_GROUP_LABEL), c.groupLabel);
            EXPECT_EQ(dialog.GetDlgItemText(IDC_SIGNAL_LABEL), c.signalLabel);
            EXPECT_EQ(dialog.GetDlgItemText(IDC_REGION_LABEL), c.regionLabel);
            EXPECT_EQ(dialog.m_ModulationCombo.GetCurSel(), c.modulation);
            EXPECT_EQ(dialog.m_ModulationCombo.GetCount(), 23);
            // Modulation values in the case table are positions in this combo: the satellite
            // case's 20 is this QPSK entry, and valid positions run from 0 to 22.
            EXPECT_EQ(dialog.m_ModulationCombo.GetLBText(20), "QPSK");
            EXPECT_EQ(ComboTexts(dialog.m_FecCombo),
                      (std::vector<std::string>{"Not Defined", "1/2", "2/3", "3/4", "3/5", "4/5", "5/6", "5/11", "7/8"}));
            EXPECT_EQ(dialog.GetDlgItemText(IDC_FREQUENCY_EDIT), "0");
            EXPECT_TRUE(dialog.IsDlgButtonChecked(IDC_AUTO_SCAN_RADIO));
            EXPECT_EQ(dialog.m_GroupCombo.GetLBText(dialog.m_GroupCombo.GetCurSel()), "Demo");
            // The list: five columns of 100 pixels and the hidden index column.
            EXPECT_EQ(dialog.m_ChannelList.GetColumnCount(), 6);
            EXPECT_EQ(dialog.m_ChannelList.GetColumnWidth(4), 100);
            EXPECT_EQ(dialog.m_ChannelList.GetColumnWidth(5), 0);
            // Column 4 offers the audio choice, so it gets a combo. Column 0 holds the service
            // name and is the one that stays open for typing, while the remaining columns are
            // fixed.
            EXPECT_TRUE(dialog.m_ChannelList.IsComboColumn(4));
            for (const int column : {1, 2, 3, 5})
                EXPECT_TRUE(dialog.m_ChannelList.IsReadOnlyColumn(column));
            EXPECT_FALSE(dialog.m_ChannelList.IsReadOnlyColumn(0));
            EXPECT_TRUE(dialog.m_ChannelList.GetExtendedStyle() & LVS_EX_CHECKBOXES);
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanDialog, SatelliteFieldsShowTheLnbOfTheChosenSatellite)
{
    MainWindow main(DVB_Satellite);
    // Row 1 belongs to satellite B, the second region entry, and its values go in as high, low,
    // switch. Row 0 keeps its defaults, so the two satellites differ and a change of satellite is
    // visible in the fields.
    main.dialog.m_LofTable[1] = {kUniversalLnb.highKHz, kUniversalLnb.lowKHz, kUniversalLnb.switchKHz};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
    RunModal(dialog, [&] {
        EXPECT_EQ(ComboTexts(dialog.m_PolarisationCombo),
                  (std::vector<std::string>{"Not Defined", "Horizontal", "Vertical", "Left Circular", "Right Circular"}));
        EXPECT_EQ(dialog.m_PolarisationCombo.GetCurSel(), 0);
        EXPECT_EQ(ComboTexts(dialog.m_InversionCombo),
                  (std::vector<std::string>{"Not Defined", "Automatic", "Normal", "Inverted I/Q"}));
        EXPECT_EQ(dialog.m_InversionCombo.GetCurSel(), 1);
        EXPECT_EQ(dialog.m_LnbTypeCombo.GetLBText(0), "LNB-Type 1: (Universal-LNB)");
        // Satellite A holds the fresh registry's 5150000/10900000/10900000: a manual LNB.
        EXPECT_EQ(dialog.m_LnbTypeCombo.GetCurSel(), 4);
        // The same LNB appears as 10900000, 5150000, 10900000 in the next test, because a LofRow
        // lists the high frequency before the low one.
        EXPECT_EQ(dialog.GetDlgItemText(IDC_LOF_LOW_EDIT), "5150000");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_LOF_HIGH_EDIT), "10900000");
        EXPECT_TRUE(dialog.GetDlgItem(IDC_LOF_LOW_EDIT)->IsWindowEnabled());

        // Choose also sends the notice of the selection. Setting the selection alone would not run
        // the handler that reloads the LNB fields.
        Choose(dialog, IDC_REGION_COMBO, 1);
        // Nobody picked an LNB type here: the dialog derives entry 0 from the three frequencies
        // stored for the satellite.
        EXPECT_EQ(dialog.m_LnbTypeCombo.GetCurSel(), 0) << "satellite B is behind a universal LNB";
        EXPECT_EQ(dialog.GetDlgItemText(IDC_LOF_LOW_EDIT), "9750000");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_LOF_SWITCH_EDIT), "11700000");
        EXPECT_FALSE(dialog.GetDlgItem(IDC_LOF_LOW_EDIT)->IsWindowEnabled()) << "only a manual LNB is typed";
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanDialog, ChoosingAnLnbTypeStoresItForTheSatelliteAndTypedValuesAtOnce)
{
    struct Case {
        int type;
        LofRow expected;  // high, low, switch
        bool fieldsEnabled;
    };
    // Types 1 to 3 use one frequency for all three values. The manual type must stay last, because
    // the typing after the loop needs the fields it leaves enabled.
    const Case cases[] = {
        {0, {10600000, 9750000, 11700000}, false},
        {1, {5150000, 5150000, 5150000}, false},
        {2, {11300000, 11300000, 11300000}, false},
        {3, {10750000, 10750000, 10750000}, false},
        {4, {10900000, 5150000, 10900000}, true},
    };
    MainWindow main(DVB_Satellite);
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
    RunModal(dialog, [&] {
        // Region entry 2 is the third satellite, so the LNB choices below must land in row 2 of
        // the table.
        Choose(dialog, IDC_REGION_COMBO, 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            Choose(dialog, IDC_LNB_TYPE_COMBO, c.type);
            // This refers to the main window's own row, not a copy. Reading it right after the
            // choice shows that the type is stored without OK being pressed.
            const LofRow& row = main.dialog.m_LofTable[2];
            EXPECT_EQ(row.highKHz, c.expected.highKHz);
            EXPECT_EQ(row.lowKHz, c.expected.lowKHz);
            EXPECT_EQ(row.switchKHz, c.expected.switchKHz);
            // The FALSE asks for an unsigned number, hence the cast. A field that does not parse
            // yields 0, which no case expects, so a blank field fails too.
            EXPECT_EQ(dialog.GetDlgItemInt(IDC_LOF_HIGH_EDIT, nullptr, FALSE), UINT(c.expected.highKHz));
            EXPECT_EQ(dialog.GetDlgItem(IDC_LOF_SWITCH_EDIT)->IsWindowEnabled(), c.fieldsEnabled);
        }
        // Changing the text is enough to reach the table: the next check passes with no change of
        // focus and no button in between.
        dialog.SetDlgItemText(IDC_LOF_LOW_EDIT, "9750000");
        EXPECT_EQ(main.dialog.m_LofTable[2].lowKHz, 9750000) << "typed into the main window's table at once";
        EXPECT_EQ(main.dialog.m_LofTable[0].lowKHz, 5150000) << "other satellites keep theirs";
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(main.dialog.m_LofTable[2].lowKHz, 9750000) << "LNB changes stay on Cancel";
}

TEST_F(ScanDialog, TheTerrestrialRegionFollowsAndSetsTheBandwidth)
{
    struct Case {
        int saved;
        int region;
        int bandwidthAfterOpen;
    };
    // 6, 7 and 8 MHz select Taiwan, Australia and Europe. Other saved values, such as 5 or 8000,
    // fall back to Europe, and opening the dialog already writes 8 back to the main window.
    for (const Case c : {Case{6, 0, 6}, Case{7, 1, 7}, Case{8, 2, 8}, Case{5, 2, 8}, Case{8000, 2, 8}}) {
        SCOPED_TRACE(c.saved);
        MainWindow main(DVB_Terrestrial);
        main.dialog.m_nBandwidth = c.saved;
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
        RunModal(dialog, [&] {
            EXPECT_EQ(dialog.m_RegionCombo.GetCurSel(), c.region);
            EXPECT_EQ(main.dialog.m_nBandwidth, c.bandwidthAfterOpen);
            // Four of the cases change the bandwidth to 7 here. The one saved as 7 is already on
            // this entry and must keep its value.
            Choose(dialog, IDC_REGION_COMBO, 1);
            EXPECT_EQ(main.dialog.m_nBandwidth, 7);
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanDialog, TheGroupComboStartsOnTheSavedGroupWithinTheList)
{
    struct Case {
        const char* what;
        DVBSystemType system;
        std::vector<std::string> groups;  // empty: no list file
        int saved;
        int selected;
    };
    // A saved position of -1 means none yet. Terrestrial then starts on position 1 and satellite
    // on 0, and the result is limited to the last entry: 7 becomes 2 in a list of three, and the
    // default 1 becomes 0 in a list of one.
    const Case cases[] = {
        {"first terrestrial start", DVB_Terrestrial, {"Austria", "Demo", "Zurich"}, -1, 1},
        {"saved terrestrial group", DVB_Terrestrial, {"Austria", "Demo", "Zurich"}, 2, 2},
        {"saved group beyond the list", DVB_Terrestrial, {"Austria", "Demo", "Zurich"}, 7, 2},
        {"terrestrial default with one group", DVB_Terrestrial, {"Demo"}, -1, 0},
        {"first satellite start", DVB_Satellite, {"Demo", "Astra"}, -1, 0},
        {"saved satellite group", DVB_Satellite, {"Demo", "Astra"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow main(c.system);
        // Every group gets one terrestrial row, even in the satellite lists. That is enough
        // because this test never scans; only the names and their order matter.
        std::vector<std::pair<std::string, std::vector<TuningParams>>> list;
        for (const std::string& name : c.groups)
            list.emplace_back(name, std::vector<TuningParams>{TerrestrialTuning(474000)});
        // The list must be on disk before the dialog opens, since the group combo is filled from
        // it.
        WriteTransponderList(c.system, list);
        (c.system == DVB_Terrestrial ? main.dialog.m_nScanListPosT : main.dialog.m_nScanListPosS) = c.saved;
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, c.system, engine);
        RunModal(dialog, [&] {
            // The satellite lists put "Demo" before "Astra", so this would fail if the combo
            // sorted its entries instead of keeping the order of the file.
            EXPECT_EQ(ComboTexts(dialog.m_GroupCombo), c.groups);
            EXPECT_EQ(dialog.m_GroupCombo.GetCurSel(), c.selected);
            EXPECT_TRUE(dialog.GetDlgItem(IDC_AUTO_SCAN_RADIO)->IsWindowEnabled());
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanDialog, WithoutAListOfItsSystemOnlyTheTransponderScanRemains)
{
    // Both ways of having no usable list must look the same to the user: no file at all, and a
    // file under the right name whose content belongs to cable.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing list" : "list of another system");
        MainWindow main(DVB_Terrestrial);
        const auto file = CTransponderListFile::DefaultPath(DVB_Terrestrial);
        // Removing a file that is not there is no error, so this works from either state. The copy
        // below needs it as well, because copy_file fails when its target exists.
        std::filesystem::remove(file);
        if (!missing)
            std::filesystem::copy_file(CTransponderListFile::DefaultPath(DVB_Cable), file);
        FakeScanEngine engine;
        engine.transponders = DemoTransponders();
        CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
        RunModal(dialog, [&] {
            for (const int id : {IDC_AUTO_SCAN_RADIO, IDC_GROUP_LABEL, IDC_GROUP_COMBO})
                EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
            // The test has not touched the radio buttons, so the dialog itself must have moved to
            // the remaining kind of scan.
            EXPECT_TRUE(dialog.IsDlgButtonChecked(IDC_TRANSPONDER_SCAN_RADIO));
            // 474000 is the frequency of a demo transponder, so the typed scan can lock and list
            // services without any group.
            dialog.SetDlgItemText(IDC_FREQUENCY_EDIT, "474000");
            ASSERT_TRUE(ScanAndWait(dialog));
            EXPECT_EQ(dialog.m_ChannelArray.size(), 2u) << "Pravix One, with both its audio streams, and Pravix Two";
            Press(dialog, IDCANCEL);
        });
    }
}

TEST_F(ScanDialog, OpeningSelectsTheMainWindowsCurrentServiceAndShowsItsInformation)
{
    MainWindow main(DVB_Terrestrial);
    DVBChannelRecord one = Record("Das Erste", 474000, 1, 0x100, {0x101});
    DVBChannelRecord two = Record("ZDF", 522000, 2, 0x200, {0x201, 0x202, 0x203});
    // The index counts from 0: 2 selects the third PID, 0x203. The list therefore shows "3" as the
    // audio choice, and the information text shows 515, the same PID in decimal.
    two.audioIndex = 2;
    two.teletextPid = 0x204;
    two.dataPid = 0x205;
    two.freeCaMode = 1;
    DVBChannelRecord three = Record("arte", 522000, 3, 0x300, {0x301});
    three.ac3Pid = 0x304;
    // With AC-3 selected the audio column reads "AC-3" instead of a stream number.
    three.ac3Selected = 1;
    three.checked = 0;
    main.dialog.m_DVBChannelArray = {one, two, three};
    // "ZDF" and "arte" share the frequency 522000 and the TSID 0x1001, so those two values alone
    // could not tell which row is current.
    main.dialog.m_strCurrentName = "ZDF";
    main.dialog.m_nCurFrequency = 522000;
    main.dialog.m_nCurTsid = 0x1001;
    main.dialog.m_nCurSid = 2;
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    // Checked before the dialog runs: the constructor already takes over the last tuning, so the
    // main window's current service must be set before the dialog is constructed.
    EXPECT_EQ(dialog.m_nLastTunedFrequency, 522000);
    EXPECT_EQ(dialog.m_nLastTunedSid, 2);
    RunModal(dialog, [&] {
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"Das Erste", "ZDF", "arte"}));
        EXPECT_EQ(Column(dialog.m_ChannelList, 1), (std::vector<std::string>{"474000", "522000", "522000"}));
        EXPECT_EQ(Column(dialog.m_ChannelList, 2), (std::vector<std::string>{"Pravix Demo", "Pravix Demo", "Pravix Demo"}));
        // 4097 is the TSID 0x1001 in decimal.
        EXPECT_EQ(Column(dialog.m_ChannelList, 3), (std::vector<std::string>{"4097", "4097", "4097"}));
        EXPECT_EQ(Column(dialog.m_ChannelList, 4), (std::vector<std::string>{"1", "3", "AC-3"}));
        EXPECT_EQ(Column(dialog.m_ChannelList, 5), (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_TRUE(dialog.m_ChannelList.GetCheck(1));
        EXPECT_FALSE(dialog.m_ChannelList.GetCheck(2));
        EXPECT_EQ(dialog.m_nSelectedIndex, 1);
        // A search from -1 begins with the first row, so row 0 would be found if it were selected
        // by mistake.
        EXPECT_EQ(dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_SERVICE_INFO_EDIT),
                  "Service ID:\t2\r\nfree/CA:\t\tencrypted\r\nVideo PID:\t512\r\nAudio PID:\t515\r\n"
                  "Teletext PID:\t516\r\nData PID:\t\t517");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_CURRENT_FREQUENCY_TEXT), "522000");
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanDialog, ClickingARowTunesItsTransponderOrSwitchesItsPids)
{
    MainWindow main(DVB_Satellite);
    // Both satellites get the same LNB, so the later move to satellite B differs from the row
    // before it in position, not in LNB frequencies.
    main.dialog.m_LofTable[0] = {kUniversalLnb.highKHz, kUniversalLnb.lowKHz, kUniversalLnb.switchKHz};
    main.dialog.m_LofTable[1] = main.dialog.m_LofTable[0];
    auto satellite = [](std::string name, int frequency, int polarisation, int position, int sid, int video, int audio) {
        DVBChannelRecord r = Record(std::move(name), frequency, sid, video, {audio});
        r.symbolRate = 27500000;
        r.modulation = 20;
        r.fecRate = 3;
        // A record holds these three values twice, once under satellite names and once under
        // shared ones. Both sets must agree, so each pair is assigned together.
        r.satPolarisation = r.polarisationOrMode = polarisation;
        r.satInversion = r.inversionOrGuard = 1;
        r.satPosition = r.positionOrBandwidth = position;
        return r;
    };
    DVBChannelRecord radioOne = satellite("Radio One", 11953000, 1, 0, 11, 0, 0x111);
    DVBChannelRecord radioTwo = satellite("Radio Two", 11953000, 1, 0, 12, 0, 0x121);
    DVBChannelRecord vertical = satellite("Vertical", 11953000, 2, 0, 13, 0x130, 0x131);
    DVBChannelRecord otherSat = satellite("Other Sat", 11953000, 2, 1, 14, 0x140, 0x141);
    main.dialog.m_DVBChannelArray = {radioOne, radioTwo, vertical, otherSat};
    // From here the main window is set up as if "Radio One" were already playing: name, ids, PIDs
    // and tuning all match row 0. The first click can then count as a move within one transponder.
    main.dialog.m_strCurrentName = "Radio One";
    main.dialog.m_nCurFrequency = 11953000;
    main.dialog.m_nCurTsid = 0x1001;
    main.dialog.m_nCurSid = 11;
    main.dialog.m_nVideoPid = 0;
    main.dialog.m_nAudioPid = 0x111;
    main.dialog.m_TuningParams = SatelliteTuning(11953000, 1, 0);
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
    RunModal(dialog, [&] {
        // Between two radio services of one transponder only the audio PID changes.
        ClickCell(dialog.m_ChannelList, 1, 1);
        EXPECT_TRUE(engine.Tunes().empty());
        // ASSERT rather than EXPECT, because the next line reads element 0. The engine's logs are
        // never cleared, so the counts below include the earlier clicks.
        ASSERT_EQ(engine.PidChanges().size(), 1u);
        // The pair is video PID, then audio PID; a radio service has video PID 0.
        EXPECT_EQ(engine.PidChanges()[0], (std::pair<int, int>{0, 0x121}));
        EXPECT_EQ(main.dialog.m_strCurrentName, "Radio Two");
        EXPECT_EQ(main.dialog.m_nCurSid, 12);

        // Same frequency, other polarisation: another transponder, tuned.
        ClickCell(dialog.m_ChannelList, 2, 1);
        ASSERT_EQ(engine.Tunes().size(), 1u);
        EXPECT_EQ(engine.Tunes()[0].tuning.polarisationOrMode, 2);
        EXPECT_EQ(engine.Tunes()[0].videoPid, 0x130);
        // The records are given no LNB values in this test, so the expected frequency is that of
        // the table row of the record's satellite.
        EXPECT_EQ(engine.Tunes()[0].tuning.lofLowKHz, kUniversalLnb.lowKHz);

        // Same frequency and polarisation, other satellite: tuned as well.
        ClickCell(dialog.m_ChannelList, 3, 1);
        ASSERT_EQ(engine.Tunes().size(), 2u);
        EXPECT_EQ(engine.Tunes()[1].tuning.positionOrBandwidth, 1);
        EXPECT_EQ(main.dialog.m_nCurSatellite, 1);
        EXPECT_EQ(main.dialog.m_strCurrentName, "Other Sat");
        EXPECT_EQ(main.dialog.m_nVideoPid, 0x140);
        EXPECT_FALSE(main.dialog.m_bRetunePending);

        // Without a DVB facade nothing is tuned, but the main window takes the service.
        engine.facade = false;
        // Row 0 lies on another satellite than the current service, so with a facade this click
        // would need a third tuning.
        ClickCell(dialog.m_ChannelList, 0, 1);
        EXPECT_EQ(engine.Tunes().size(), 2u);
        EXPECT_EQ(engine.PidChanges().size(), 1u);
        EXPECT_EQ(main.dialog.m_strCurrentName, "Radio One");
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanDialog, TheSignalBarShowsStrengthOrQualityAndNothingWithoutAGraph)
{
    struct Case {
        DVBSystemType system;
        bool graph;
        int expected;
    };
    // Satellite shows the strength, 66, and terrestrial the quality, 83. The two readings differ
    // so that a mix-up shows.
    for (const Case c : {Case{DVB_Satellite, true, 66}, Case{DVB_Terrestrial, true, 83}, Case{DVB_Terrestrial, false, 0}}) {
        MainWindow main(c.system);
        FakeScanEngine engine;
        engine.graph = c.graph;
        FakeTransponder t;
        // Frequency 0 lets this transponder match the default tuning passed to SetChannel below.
        // That works for the satellite case too, because polarisation and position are compared
        // just for tunings with LNB frequencies.
        t.tuning = TerrestrialTuning(0);
        t.strength = 66;
        t.quality = 83;
        engine.transponders = {t};
        // The test tunes the engine itself, so there is a signal to read without a scan or a click
        // on a row.
        engine.SetChannel(TuningParams{}, 0, 0);
        CScanTransponderDlg dialog(nullptr, c.system, engine);
        RunModal(dialog, [&] {
            // SendMessage returns after the handler has run, so the bar can be read at once and
            // the test need not wait for the timer.
            dialog.SendMessage(WM_TIMER, kScanSignalTimer, 0);
            EXPECT_EQ(dialog.m_SignalProgress.GetPos(), c.expected);
            Press(dialog, IDCANCEL);
        });
    }
    // The program's own engine without a DVB facade: the timer reads nothing and shows nothing.
    MainWindow main(DVB_Terrestrial);
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial);
    RunModal(dialog, [&] {
        dialog.SendMessage(WM_TIMER, kScanSignalTimer, 0);
        EXPECT_EQ(dialog.m_SignalProgress.GetPos(), 0);
        Press(dialog, IDCANCEL);
    });
}

TEST_F(ScanDialog, ThePreviewShowsTheDvbVideoWhileTheDialogIsOpen)
{
    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    // Taken before the dialog exists. It may be null, which is why the window seen during the run
    // is compared both with null and with this one.
    const HWND before = CPhilipsDVB::m_pVideoWnd;
    HWND during = nullptr;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        // The window is only recorded here and checked after the dialog has closed, together with
        // its return to the earlier value.
        during = CPhilipsDVB::m_pVideoWnd;
        Press(dialog, IDCANCEL);
    });
    EXPECT_NE(during, nullptr);
    EXPECT_NE(during, before);
    EXPECT_EQ(CPhilipsDVB::m_pVideoWnd, before) << "the facade's video window is given back";
    EXPECT_EQ(engine.videoUpdates, 1);
}

}  // namespace
