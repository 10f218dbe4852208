// Editing the scan dialog's channel list (sorting, Add, Edit, Delete, Delete All, the in-cell
// name and audio edits) and its files (Save as, OK, Load, Import). Files written by the dialog
// are read back by a reader of this test of its own, independent of the program's.
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScanTransponderDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"

#include <QTest>

#include <cstring>
#include <fstream>

namespace {

using namespace scantest;
namespace script = platform::ui::testing;
namespace fs = std::filesystem;

// An independent reader of .lst files: 48-byte header, then 1116-byte records.
struct ListFileContents {
    // These defaults are what a caller sees when the file is missing or shorter than its 48-byte
    // header, because ReadListFile then returns without filling anything in.
    std::int32_t system = -1;
    std::int32_t version = 0;
    std::int32_t count = 0;
    std::int32_t recordSize = 0;
    // The three vectors run in parallel: entry i of each comes from record i of the file, so a
    // test can compare a name, a frequency and a check mark by position.
    std::vector<std::string> names;
    std::vector<std::int32_t> frequencies;
    std::vector<std::int32_t> checked;
};

// Puts four bytes together with the lowest byte first, whatever the byte order of the machine: 5C
// 04 00 00 gives 0x45C, which is 1116. The cast to unsigned char keeps a byte of 0x80 or more from
// being sign-extended over the bytes already read. The offset is not checked here, so the caller
// must have made sure that four bytes are there.
std::int32_t Word(const std::vector<char>& bytes, std::size_t offset)
{
    std::int32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::int32_t(static_cast<unsigned char>(bytes[offset + std::size_t(i)]));
    return v;
}

ListFileContents ReadListFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function. A file that does not open leaves the vector empty, which the size
    // check below catches.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ListFileContents c;
    if (bytes.size() < 48)
        return c;
    c.system = Word(bytes, 32);
    c.version = Word(bytes, 36);
    c.count = Word(bytes, 40);
    c.recordSize = Word(bytes, 44);
    // The loop goes by the size of the file and not by the count in the header, so a wrong count
    // shows up as a difference between count and names.size(). An incomplete record at the end is
    // left out.
    for (std::size_t at = 48; at + 1116 <= bytes.size(); at += 1116) {
        // The service name is the 50-byte field at offset 50 of the record. strnlen stops at the
        // terminator, or at the end of the field if there is none, so bytes left behind a
        // terminator do not get into the name.
        c.names.emplace_back(&bytes[at + 50], strnlen(&bytes[at + 50], 50));
        c.frequencies.push_back(Word(bytes, at + 1004));
        c.checked.push_back(Word(bytes, at + 924));
    }
    return c;
}

// Takes the record by value and returns the changed copy, so it can be wrapped around Record(...)
// inside an initializer list.
DVBChannelRecord Provider(DVBChannelRecord r, const std::string& provider)
{
    r.SetProviderName(provider);
    return r;
}

class ListEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a single test, and OkWritesTheListOfTheBoardsSystem leaves the
        // board flag as its last case set it. Resetting them here keeps the result of a test
        // independent of which test ran before it.
        g_bScanTunedOnce = false;
        g_bDualDvbBoard = false;
        script::ResetScripts();
    }
    // As a member it is built before SetUp runs and destroyed after the test body, so it covers
    // the whole life of the dialogs made in the body. Each test gets a new one, since googletest
    // builds a new fixture per test.
    pravix::testing::ScopedManualClock clock;
};

// Each heading click has to reorder the working records and not just the rows on screen, because
// OK writes the records in that order. The check boxes must travel with their records through the
// sort.
TEST_F(ListEditing, SortingReordersTheWorkingArrayAndOkWritesThatOrderWithTheCheckBoxes)
{
    MainWindow main(DVB_Terrestrial);
    // The mixed case is deliberate input: by byte value "C" would come before "a", and "ABD"
    // before "Abb", so a case-sensitive comparison would give a different order from the one
    // expected for both columns.
    main.dialog.m_DVBChannelArray = {Provider(Record("b", 522000, 1, 0x100, {0x101}), "abc"),
                                     Provider(Record("C", 474000, 2, 0x200, {0x201}), "ABD"),
                                     Provider(Record("a", 618000, 3, 0x300, {0x301}), "Abb")};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    const INT_PTR result = RunModal(dialog, [&] {
        // Sends the notification a list control gives its parent when a column heading is clicked.
        // SendMessage returns after the dialog has handled it, so the structure may live on the
        // stack and the new order can be checked on the next line.
        auto header = [&](int column) {
            NMLISTVIEW click;
            click.hdr.hwndFrom = dialog.m_ChannelList.m_hWnd;
            click.hdr.idFrom = IDC_SCAN_CHANNEL_LIST;
            click.hdr.code = LVN_COLUMNCLICK;
            click.iSubItem = column;
            dialog.SendMessage(WM_NOTIFY, IDC_SCAN_CHANNEL_LIST, reinterpret_cast<LPARAM>(&click));
        };
        header(SCAN_COLUMN_NAME);
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"a", "b", "C"})) << "names ignore case";
        header(SCAN_COLUMN_PROVIDER);
        EXPECT_EQ(Column(dialog.m_ChannelList, 2), (std::vector<std::string>{"Abb", "abc", "ABD"}));
        header(SCAN_COLUMN_FREQUENCY);
        EXPECT_EQ(Column(dialog.m_ChannelList, 1), (std::vector<std::string>{"474000", "522000", "618000"}));
        // The second click on the frequency heading turns 474000, 522000, 618000 round. This
        // descending order is the one the file is expected to have at the end, as the audio click
        // further down leaves equal rows where they are.
        header(SCAN_COLUMN_FREQUENCY);
        EXPECT_EQ(Column(dialog.m_ChannelList, 1), (std::vector<std::string>{"618000", "522000", "474000"}))
            << "the same column again sorts the other way";
        EXPECT_EQ(Column(dialog.m_ChannelList, 5), (std::vector<std::string>{"0", "1", "2"}))
            << "row i is working record i again";
        // The user unchecks the middle row; a later sort keeps that.
        dialog.m_ChannelList.SetCheck(1, FALSE);
        header(SCAN_COLUMN_AUDIO);  // all equal: the order stays
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"a", "b", "C"}));
        EXPECT_FALSE(dialog.m_ChannelList.GetCheck(1));
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    const ListFileContents file = ReadListFile(platform::paths::ExeDir() / "default.lst");
    EXPECT_EQ(file.system, DVB_Terrestrial);
    EXPECT_EQ(file.version, 18);
    EXPECT_EQ(file.count, 3);
    EXPECT_EQ(file.recordSize, 1116);
    // Both vectors are in file order, so the 0 in the middle of the check marks belongs to 522000,
    // the service "b" that was unchecked in row 1.
    EXPECT_EQ(file.frequencies, (std::vector<std::int32_t>{618000, 522000, 474000}));
    EXPECT_EQ(file.checked, (std::vector<std::int32_t>{1, 0, 1}));
    ASSERT_EQ(main.dialog.m_DVBChannelArray.size(), 3u);
    EXPECT_EQ(main.dialog.m_DVBChannelArray[1].checked, 0);
    EXPECT_EQ(main.dialog.m_DVBChannelArray[0].ServiceName(), "a");
}

// The second file name is used when both conditions hold, a dual board and the satellite system.
// The other two cases change one condition each and must end in default.lst.
TEST_F(ListEditing, OkWritesTheListOfTheBoardsSystem)
{
    struct Case {
        bool dualBoard;
        DVBSystemType system;
        const char* file;
    };
    for (const Case c : {Case{true, DVB_Satellite, "defaultDVB.lst"}, Case{true, DVB_Terrestrial, "default.lst"},
                         Case{false, DVB_Satellite, "default.lst"}}) {
        SCOPED_TRACE(c.file);
        MainWindow main(c.system);
        // Set before the dialog is opened, since the flag decides which file OK writes. SetUp
        // clears it again for the next test.
        g_bDualDvbBoard = c.dualBoard;
        // Both files are removed in every round. Otherwise a file left by the round before could
        // pass for one written now, and the check that the other file is absent would fail.
        for (const char* name : {"default.lst", "defaultDVB.lst"})
            fs::remove(platform::paths::ExeDir() / name);
        main.dialog.m_DVBChannelArray = {Record("One", 474000, 1, 0x100, {0x101})};
        FakeScanEngine engine;
        CScanTransponderDlg dialog(nullptr, c.system, engine);
        EXPECT_EQ(RunModal(dialog, [&] { Press(dialog, IDOK); }), IDOK);
        const ListFileContents file = ReadListFile(platform::paths::ExeDir() / c.file);
        EXPECT_EQ(file.system, c.system);
        EXPECT_EQ(file.names, std::vector<std::string>{"One"});
        // Writing the right file is not enough: a list put into the other file as well would
        // overwrite the channels kept there for the other system.
        EXPECT_EQ(fs::exists(platform::paths::ExeDir() / (std::string(c.file) == "default.lst" ? "defaultDVB.lst" : "default.lst")), false);
    }
}

// OK has to write the file before it hands the working list to the main window and closes. If the
// order were the other way round, a failed write would leave the main window with a list that is
// not on disk.
TEST_F(ListEditing, AnOkThatCannotWriteKeepsTheDialogAndTheMainWindowsList)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("Old", 474000, 1, 0x100, {0x101})};
    // A directory under the list's name makes the file impossible to open for writing. A regular
    // file of that name has to go first, because create_directories reports an error when one is
    // in the way.
    fs::remove(platform::paths::ExeDir() / "default.lst");
    fs::create_directories(platform::paths::ExeDir() / "default.lst");  // not a file
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    const INT_PTR result = RunModal(dialog, [&] {
        // Emptying the working list makes it differ from the main window's, so the check at the
        // end can tell whether the failed OK copied it over.
        Press(dialog, IDC_DELETE_ALL_BUTTON);
        // Clears the log so that the single box counted below must come from OK.
        script::ClearMessageBoxLog();
        Press(dialog, IDOK);
        const auto boxes = script::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Error open file for reading...");
        EXPECT_EQ(boxes[0].caption, "File I/O Error");
        EXPECT_TRUE(dialog.IsWindowVisible()) << "the dialog stays open";
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(main.dialog.m_DVBChannelArray.size(), 1u);
    EXPECT_EQ(main.dialog.m_DVBChannelArray[0].ServiceName(), "Old");
}

// Walks through the editing buttons in one dialog session. The steps build on each other: the rows
// go from three to four with Add, then to three, two and none with the deletions, and the row
// numbers used later depend on that.
TEST_F(ListEditing, AddEditDeleteAndDeleteAll)
{
    MainWindow main(DVB_Terrestrial);
    DVBChannelRecord scrambled = Record("Scrambled", 474000, 1, 0x100, {0x101});
    // The source record is marked as scrambled so that the copy's freeCaMode of 0 can be seen to
    // be set by Add and not merely carried over.
    scrambled.freeCaMode = 1;
    main.dialog.m_DVBChannelArray = {scrambled, Record("Two", 522000, 2, 0x200, {0x201}), Record("Three", 618000, 3, 0x300, {0x301})};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        // Add with the first row selected starts from its record; the new one is free and last.
        ClickCell(dialog.m_ChannelList, 0, 1);
        // The handler has to be in place before the button is pressed: the press returns after the
        // inner dialog has closed, so nothing after it could operate that dialog. The results can
        // therefore be checked right after the press.
        WhenShown(dialog.m_AddChannelDlg, [&] {
            EXPECT_EQ(dialog.m_AddChannelDlg.GetDlgItemText(IDOK), "Add");
            EXPECT_EQ(dialog.m_AddChannelDlg.GetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT), "Scrambled");
            EXPECT_EQ(dialog.m_AddChannelDlg.GetDlgItemText(IDC_ADD_FREQUENCY_EDIT), "474000");
            dialog.m_AddChannelDlg.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Copy");
            Press(dialog.m_AddChannelDlg, IDOK);
        });
        Press(dialog, IDC_ADD_BUTTON);
        ASSERT_EQ(dialog.m_ChannelArray.size(), 4u);
        EXPECT_EQ(dialog.m_ChannelArray[3].ServiceName(), "Copy");
        EXPECT_EQ(dialog.m_ChannelArray[3].freeCaMode, 0);
        EXPECT_EQ(dialog.m_ChannelArray[3].frequencyKHz, 474000);
        // The selected record serves as a template and must stay as it was; a change here would
        // mean that Add edited it in place.
        EXPECT_EQ(dialog.m_ChannelArray[0].freeCaMode, 1);

        // Edit replaces the record of the row; Cancel leaves it.
        ClickCell(dialog.m_ChannelList, 1, 1);
        WhenShown(dialog.m_AddChannelDlg, [&] {
            EXPECT_EQ(dialog.m_AddChannelDlg.GetDlgItemText(IDOK), "Edit");
            dialog.m_AddChannelDlg.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Renamed");
            Press(dialog.m_AddChannelDlg, IDCANCEL);
        });
        Press(dialog, IDC_EDIT_BUTTON);
        EXPECT_EQ(dialog.m_ChannelArray[1].ServiceName(), "Two");
        ClickCell(dialog.m_ChannelList, 1, 1);
        WhenShown(dialog.m_AddChannelDlg, [&] {
            dialog.m_AddChannelDlg.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Renamed");
            Press(dialog.m_AddChannelDlg, IDOK);
        });
        Press(dialog, IDC_EDIT_BUTTON);
        EXPECT_EQ(dialog.m_ChannelArray[1].ServiceName(), "Renamed");
        EXPECT_EQ(dialog.m_ChannelArray.size(), 4u);

        // Deleting the last row selects the new last row.
        ClickCell(dialog.m_ChannelList, 3, 1);
        Press(dialog, IDC_DELETE_BUTTON);
        EXPECT_EQ(dialog.m_ChannelArray.size(), 3u);
        EXPECT_EQ(dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 2);
        // The selection mark is kept by the list control apart from the selected state of the
        // rows, so both have to be moved to the new row.
        EXPECT_EQ(dialog.m_ChannelList.GetSelectionMark(), 2);
        // Deleting a middle row keeps the row number.
        ClickCell(dialog.m_ChannelList, 1, 1);
        Press(dialog, IDC_DELETE_BUTTON);
        // "Renamed" was row 1; after its removal "Three" moves up from row 2 to row 1 and takes
        // over the selection.
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"Scrambled", "Three"}));
        EXPECT_EQ(dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 1);

        Press(dialog, IDC_DELETE_ALL_BUTTON);
        EXPECT_TRUE(dialog.m_ChannelArray.empty());
        EXPECT_EQ(dialog.m_ChannelList.GetItemCount(), 0);
        // With an empty list there is no selected row to use as an index into the records. No
        // handler is registered for the edit dialog either, since the press must not open one.
        Press(dialog, IDC_DELETE_BUTTON);  // nothing left: nothing happens
        Press(dialog, IDC_EDIT_BUTTON);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(main.dialog.m_DVBChannelArray.size(), 3u) << "Cancel drops the working array";
}

// With no row to copy from, Add fills its form with defaults that belong to the system and to the
// satellite chosen in the scan dialog. The test types just a frequency and a name; every other
// value checked at the end has to come from that starting record.
TEST_F(ListEditing, AddWithNothingSelectedStartsFromARecordThatCanBeTuned)
{
    MainWindow main(DVB_Satellite);
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Satellite, engine);
    RunModal(dialog, [&] {
        // The second entry of the combo is chosen because index 1 can be told from a default of 0.
        // It has to reappear in the add dialog's satellite combo and in the satPosition of the new
        // record.
        Choose(dialog, IDC_REGION_COMBO, 1);
        WhenShown(dialog.m_AddChannelDlg, [&] {
            EXPECT_EQ(dialog.m_AddChannelDlg.m_SatelliteCombo.GetCurSel(), 1);
            EXPECT_EQ(dialog.m_AddChannelDlg.m_ModulationCombo.GetCurSel(), 20);
            dialog.m_AddChannelDlg.SetDlgItemText(IDC_ADD_FREQUENCY_EDIT, "11953000");
            dialog.m_AddChannelDlg.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Typed");
            Press(dialog.m_AddChannelDlg, IDOK);
        });
        Press(dialog, IDC_ADD_BUTTON);
        ASSERT_EQ(dialog.m_ChannelArray.size(), 1u);
        const DVBChannelRecord& r = dialog.m_ChannelArray[0];
        EXPECT_EQ(r.frequencyKHz, 11953000);
        EXPECT_EQ(r.symbolRate, 27500000);
        EXPECT_EQ(r.satPosition, 1);
        EXPECT_EQ(r.positionOrBandwidth, 1);
        EXPECT_EQ(r.satPolarisation, 1);
        EXPECT_EQ(r.frequencyMultiplier, 1000);
        EXPECT_EQ(r.checked, 1);
        Press(dialog, IDCANCEL);
    });
}

// The choice in the audio cell has two effects that must be kept apart: it is stored in the record
// of any row, but it reaches the engine and the main window's current audio for the tuned service
// alone.
TEST_F(ListEditing, TheAudioColumnOffersTheServicesAudioAndSwitchesItForTheTunedService)
{
    MainWindow main(DVB_Terrestrial);
    DVBChannelRecord tuned = Record("Tuned", 474000, 1, 0x100, {0x101, 0x102, 0x103});
    // An AC-3 PID adds the entry "AC-3" after the numbered ones. The record "Plain" has none and
    // so offers just "1" to "3".
    tuned.ac3Pid = 0x104;
    DVBChannelRecord other = Record("Other", 522000, 2, 0x200, {0x201, 0x202, 0x203});
    other.ac3Pid = 0x204;
    DVBChannelRecord plain = Record("Plain", 618000, 3, 0x300, {0x301, 0x302, 0x303});
    main.dialog.m_DVBChannelArray = {tuned, other, plain};
    // The main window is made to look tuned to the first record, with the same name, frequency,
    // service id, video PID and first audio PID. That makes row 0 the tuned service and the other
    // two rows untuned.
    main.dialog.m_strCurrentName = "Tuned";
    main.dialog.m_nCurFrequency = 474000;
    main.dialog.m_nCurTsid = 0x1001;
    main.dialog.m_nCurSid = 1;
    main.dialog.m_nVideoPid = 0x100;
    main.dialog.m_nAudioPid = 0x101;
    main.dialog.m_TuningParams = TerrestrialTuning(474000);
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        // A click on the cell opens the combo; a click by message on a row that only has the
        // focus edits a row that is not the tuned (selected) one.
        auto chooseAudio = [&](int row, const std::string& text, bool focusOnly) -> std::vector<std::string> {
            if (focusOnly) {
                dialog.m_ChannelList.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
                CRect cell;
                dialog.m_ChannelList.GetSubItemRect(row, SCAN_COLUMN_AUDIO, LVIR_LABEL, &cell);
                const CPoint point = cell.CenterPoint();
                // The point is in the list's client coordinates, x in the low word and y in the
                // high word. Drain then lets the pending events run so that the combo is open when
                // it is looked up.
                dialog.m_ChannelList.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(point.x), WORD(point.y)));
                Drain();
            } else {
                ClickCell(dialog.m_ChannelList, row, SCAN_COLUMN_AUDIO);
            }
            // One combo object is shared by the cells, so the pointer alone says nothing about
            // whether it is open; the window handle does. The entries are read before the focus
            // changes, as that ends the edit.
            CCellComboBox* combo = CCellComboBox::GetInstance();
            EXPECT_TRUE(platform::ui::IsWindow(combo->m_hWnd));
            std::vector<std::string> items;
            for (int i = 0; i < combo->GetCount(); ++i)
                items.push_back(combo->GetLBText(i));
            // The search covers the whole list and needs an exact match. An entry that is not
            // there gives -1, which clears the selection.
            combo->SetCurSel(combo->FindStringExact(-1, text.c_str()));
            dialog.m_ChannelList.SetFocus();  // the edit ends
            Drain();
            return items;
        };
        // A row without an AC-3 PID offers its three audio PIDs.
        EXPECT_EQ(chooseAudio(2, "3", true), (std::vector<std::string>{"1", "2", "3"}));
        // The entries count from 1 and the stored index from 0, so "3" is stored as 2.
        EXPECT_EQ(dialog.m_ChannelArray[2].audioIndex, 2);
        EXPECT_TRUE(engine.AudioSwitches().empty()) << "a row that is not tuned reaches no engine";
        EXPECT_TRUE(engine.PidChanges().empty());
        EXPECT_EQ(main.dialog.m_nAudioPid, 0x101);

        // The tuned service switches to AC-3 and back.
        EXPECT_EQ(chooseAudio(0, "AC-3", false), (std::vector<std::string>{"1", "2", "3", "AC-3"}));
        EXPECT_EQ(dialog.m_ChannelArray[0].ac3Selected, 1);
        ASSERT_EQ(engine.AudioSwitches().size(), 1u);
        EXPECT_EQ(engine.AudioSwitches()[0], (std::pair<bool, int>{true, 0x104}));
        EXPECT_EQ(main.dialog.m_bAc3Active, 1);
        EXPECT_EQ(dialog.m_ChannelList.GetItemText(0, SCAN_COLUMN_AUDIO), "AC-3");
        chooseAudio(0, "2", false);
        ASSERT_EQ(engine.AudioSwitches().size(), 2u);
        // Leaving AC-3 is reported with the flag off and still with the AC-3 PID 0x104. The MPEG
        // audio stream arrives separately as a PID change: "2" is index 1, which is PID 0x102,
        // together with the unchanged video PID 0x100.
        EXPECT_EQ(engine.AudioSwitches()[1], (std::pair<bool, int>{false, 0x104}));
        EXPECT_EQ(dialog.m_ChannelArray[0].ac3Selected, 0);
        EXPECT_EQ(dialog.m_ChannelArray[0].audioIndex, 1);
        EXPECT_EQ(main.dialog.m_nAudioPid, 0x102);
        EXPECT_EQ(main.dialog.m_bAc3Active, 0);
        ASSERT_FALSE(engine.PidChanges().empty());
        EXPECT_EQ(engine.PidChanges().back(), (std::pair<int, int>{0x100, 0x102}));

        // AC-3 on a row that is not tuned is remembered, and the decoder stays as it is.
        chooseAudio(1, "AC-3", true);
        EXPECT_EQ(dialog.m_ChannelArray[1].ac3Selected, 1);
        EXPECT_EQ(engine.AudioSwitches().size(), 2u);
        EXPECT_EQ(main.dialog.m_bAc3Active, 0);
        Press(dialog, IDCANCEL);
    });
}

// The audio indexes come straight from a file and may lie far outside the 200 PIDs a record has
// room for. The entries offered and the PID shown must stay within that room, while the cell still
// prints the stored index plus one, 5000 as "5001".
TEST_F(ListEditing, ADamagedRecordOffersNoMoreThanItsTwoHundredAudioPids)
{
    MainWindow main(DVB_Terrestrial);
    DVBChannelRecord damaged = Record("Damaged", 474000, 1, 0x100, {0x101});
    damaged.lastAudioIndex = 1'000'000;  // as a foreign list file may carry it
    damaged.audioIndex = 5000;
    main.dialog.m_DVBChannelArray = {damaged};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.m_ChannelList.GetItemText(0, SCAN_COLUMN_AUDIO), "5001");
        std::vector<std::string> items;
        dialog.m_ChannelList.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Asks the dialog directly for the entries of the cell, without opening the combo; it
        // fills the vector whose address is passed. The row is selected and focused first so that
        // the request has a row to refer to.
        dialog.SendMessage(WM_LISTCELL_GETITEMS, SCAN_COLUMN_AUDIO, reinterpret_cast<LPARAM>(&items));
        // Must stop here on a wrong count, because back() on an empty vector is undefined.
        ASSERT_EQ(items.size(), 200u);
        EXPECT_EQ(items.back(), "200");
        // The service information reads no audio PID beyond the list.
        EXPECT_NE(dialog.GetDlgItemText(IDC_SERVICE_INFO_EDIT).find("Audio PID:\t0"), std::string::npos);
        Press(dialog, IDCANCEL);
    });
}

// The name field has 50 bytes including its terminator, so 49 are left for the text. The first
// name has 27 characters and is kept whole, the second is too long and gets cut.
TEST_F(ListEditing, AServiceIsRenamedInItsCellAndCutToItsField)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("One", 474000, 1, 0x100, {0x101}), Record("Two", 522000, 2, 0x200, {0x201})};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        ClickCell(dialog.m_ChannelList, 1, 1);
        ClickCell(dialog.m_ChannelList, 1, 0);
        CCellEdit* edit = CCellEdit::GetInstance();
        ASSERT_TRUE(platform::ui::IsWindow(edit->m_hWnd));
        edit->SetWindowText("Zweites Deutsches Fernsehen");
        QTest::keyClick(edit->GetWidget(), Qt::Key_Return);
        Drain();
        EXPECT_EQ(dialog.m_ChannelArray[1].ServiceName(), "Zweites Deutsches Fernsehen");

        ClickCell(dialog.m_ChannelList, 0, 0);
        ASSERT_TRUE(platform::ui::IsWindow(edit->m_hWnd));
        // In UTF-8 this is 62 bytes, 60 of them "x". The cut after 49 falls within these, so the
        // accented letter is dropped entirely.
        edit->SetWindowText(std::string(60, 'x') + "é");
        QTest::keyClick(edit->GetWidget(), Qt::Key_Return);
        Drain();
        EXPECT_EQ(dialog.m_ChannelArray[0].ServiceName(), std::string(49, 'x'));
        EXPECT_EQ(dialog.m_ChannelList.GetItemText(0, 0), std::string(49, 'x')) << "the list shows the name kept";
        Press(dialog, IDCANCEL);
    });
}

// Closing the window while a cell is being edited may end the edit, but the text must go no
// further than the dialog's own working copy, which is dropped as with Cancel.
TEST_F(ListEditing, ClosingWithAnOpenCellEditorKeepsTheMainWindowsList)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("One", 474000, 1, 0x100, {0x101})};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    const INT_PTR result = RunModal(dialog, [&] {
        ClickCell(dialog.m_ChannelList, 0, 1);
        ClickCell(dialog.m_ChannelList, 0, 0);
        ASSERT_TRUE(platform::ui::IsWindow(CCellEdit::GetInstance()->m_hWnd));
        CCellEdit::GetInstance()->SetWindowText("Typed, then closed");
        // Posted and not sent, so that the dialog closes from its message loop after this function
        // has returned, with the cell editor still open at that point.
        dialog.PostMessage(WM_CLOSE);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(main.dialog.m_DVBChannelArray.size(), 1u);
    EXPECT_EQ(main.dialog.m_DVBChannelArray[0].ServiceName(), "One");
}

TEST_F(ListEditing, SaveAsWritesTheRowsInListOrderAndKeepsTheCurrentDirectory)
{
    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("One", 474000, 1, 0x100, {0x101}), Record("Two", 522000, 2, 0x200, {0x201})};
    const fs::path target = pravix::testing::TempDir("lists") / "Saved.lst";
    // Remembered because choosing a file in another folder must not move the program's current
    // directory, against which relative file names are resolved.
    const fs::path before = platform::paths::CurrentDirectory();
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        // Unchecking the first row gives the two records different marks, so the saved 0 and 1
        // show that the state on screen was written and in which order.
        dialog.m_ChannelList.SetCheck(0, FALSE);
        // Queued answers are used up in order, one per file dialog. An empty answer stands for
        // Cancel, the path after it for a file the user chose.
        script::QueueFileDialogAnswer(std::nullopt);
        Press(dialog, IDC_SAVE_AS_BUTTON);
        EXPECT_FALSE(fs::exists(target)) << "a cancelled dialog writes nothing";
        script::QueueFileDialogAnswer(target.string());
        Press(dialog, IDC_SAVE_AS_BUTTON);
        Press(dialog, IDCANCEL);
    });
    const auto shown = script::ShownFileDialogs();
    // The cancelled dialog is logged too, so the one that saved is entry 1.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].open);
    EXPECT_EQ(shown[1].initialName, "ChannelList.lst");
    const ListFileContents file = ReadListFile(target);
    EXPECT_EQ(file.names, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(file.checked, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(platform::paths::CurrentDirectory(), before);
}

// A file is checked before the working list is touched: any refusal must leave the old rows in
// place, and a good file replaces them instead of adding to them.
TEST_F(ListEditing, LoadChecksTheHeaderAndReplacesTheList)
{
    const fs::path folder = pravix::testing::TempDir("lists");
    const std::vector<DVBChannelRecord> loaded = {Record("Loaded", 666000, 7, 0x700, {0x701})};
    ASSERT_TRUE(WriteChannelListFile(folder / "terr.lst", DVB_Terrestrial, loaded));
    ASSERT_TRUE(WriteChannelListFile(folder / "sat.lst", DVB_Satellite, loaded));
    ASSERT_TRUE(WriteChannelListFile(folder / "empty.lst", DVB_Terrestrial, {}));
    auto bytes = ChannelListFileBytes(DVB_Terrestrial, loaded);
    bytes[36] = 17;  // version 17
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the dialog loads the file. Changing byte 36 turns the version from 18 into 17, since
    // the lowest byte comes first.
    std::ofstream(folder / "old.lst", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("Mine", 474000, 1, 0x100, {0x101})};
    // A main window with a window of its own, so that its notices are shown.
    ASSERT_TRUE(main.dialog.CreateEx(0, nullptr, "Pravix", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        struct Step {
            const char* what;
            std::optional<std::string> file;
            std::vector<std::string> namesAfter;
            std::string box;
            bool notice;  // the box is the main window's notice, posted: it comes from the loop
        };
        // The order of the steps matters. The four that must change nothing run while the list
        // still holds "Mine"; after the good file that name is gone. The file with no records
        // comes last and shows that an empty list is valid and clears the rows.
        const Step steps[] = {
            {"cancelled", std::nullopt, {"Mine"}, "", false},
            {"list of another system", (folder / "sat.lst").string(), {"Mine"}, "This channel list file is not for DVB-T!",
             false},
            {"version 17", (folder / "old.lst").string(), {"Mine"}, "Please update your channel list!!!", true},
            {"missing file", (folder / "none.lst").string(), {"Mine"}, "Error open file for reading...", false},
            {"good list", (folder / "terr.lst").string(), {"Loaded"}, "", false},
            {"header only", (folder / "empty.lst").string(), {}, "", false},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            // Each step has to see its own boxes, so the log is emptied before the file is chosen.
            script::ClearMessageBoxLog();
            script::QueueFileDialogAnswer(s.file);
            Press(dialog, IDC_LOAD_BUTTON);
            std::vector<std::string> names;
            for (const DVBChannelRecord& r : dialog.m_ChannelArray)
                names.push_back(r.ServiceName());
            EXPECT_EQ(names, s.namesAfter);
            EXPECT_EQ(Column(dialog.m_ChannelList, 0), s.namesAfter);
            // A posted notice appears some time after the button press has returned, so the loop
            // runs until the box is both shown and answered. In the other steps the pending events
            // are run once, which gives an unexpected box the chance to turn up before the log is
            // read.
            if (s.notice) {
                EXPECT_TRUE(Pump([] {
                    const auto boxes = script::ShownMessageBoxes();
                    return !boxes.empty() && boxes[0].answer != 0;
                }));
            } else {
                Drain();
            }
            const auto boxes = script::ShownMessageBoxes();
            if (s.box.empty()) {
                EXPECT_TRUE(boxes.empty());
            } else {
                EXPECT_EQ(boxes.size(), 1u);
                // The size is tested again because the expectation above does not stop the test,
                // and boxes[0] must not be read when there is none.
                if (boxes.size() == 1) {
                    EXPECT_EQ(boxes[0].text, s.box);
                    if (s.notice) {
                        EXPECT_EQ(boxes[0].owner, main.dialog.m_hWnd);
                        EXPECT_EQ(boxes[0].caption, "Warnning...");
                    }
                }
            }
        }
        Press(dialog, IDCANCEL);
    });
    // Takes down the window made by CreateEx above while the main window object still exists.
    main.dialog.DestroyWindow();
}

// A valid list as another copy of the program may have written it: Windows-1252 names of
// accented letters (40 characters, and 49, the most a field holds), leftovers behind the
// names' terminators and in the reserved stretches. Load and then Save as, or OK, write every
// byte of it back; the list shows the names whole.
TEST_F(ListEditing, LoadThenSaveKeepsEveryByteOfAValidList)
{
    // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
    // and the "a" of "aise" is one.
    const std::string name40 = "\xC9l\xE9gance T\xE9l\xE9vision Fran\xE7" "aise Z\xFCrich \xD8st";  // 40 bytes
    // 49 bytes fill the field up to its terminator in Windows-1252, but the same name takes 98
    // bytes in UTF-8. A cut made on the UTF-8 text at the field's size would lose half of it.
    const std::string name49(49, '\xE9');
    std::string e49;  // the same in UTF-8
    for (int i = 0; i < 49; ++i)
        e49 += "é";
    ASSERT_EQ(name40.size(), 40u);
    // The header and two records make 2280 bytes, all zero at first.
    std::vector<std::uint8_t> file(48 + 2 * 1116);
    auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&file[at], &v, 4); };
    put32(32, DVB_Terrestrial);
    put32(36, 18);
    put32(40, 2);
    put32(44, 1116);
    for (int i = 0; i < 2; ++i) {
        const std::size_t r = 48 + std::size_t(i) * 1116;
        // The values run from 0x40 to 0x7E and so are never zero; byte 10 of the first record, for
        // example, gets 0x40 + 70 % 63 = 0x47. Any stretch the program clears or fills anew on its
        // way through would therefore differ from the input. The fields that need a meaningful
        // value are overwritten below.
        for (std::size_t b = 0; b < 1116; ++b)  // every byte set, reserved stretches included
            file[r + b] = std::uint8_t(0x40 + (b * 7 + std::size_t(i)) % 0x3F);
        const std::string& service = i == 0 ? name40 : name49;
        std::memcpy(&file[r + 50], service.data(), service.size());
        // For the 49-byte name this is offset 99, the last byte of the field; the transport stream
        // id begins right behind it at 100.
        file[r + 50 + service.size()] = 0;
        // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
        // name tells the two encodings apart.
        const std::string provider = i == 0 ? std::string("Soci\xE9t\xE9 \xA9 \x80") : name49;
        std::memcpy(&file[r], provider.data(), provider.size());
        file[r + provider.size()] = 0;
        put32(r + 100, 0x1001 + i);                     // transport stream id
        put32(r + 104, 1 + i);                          // service id
        file[r + 108] = 0;                              // free
        put32(r + 112, 0x100 * (i + 1));                // video PID
        put32(r + 916, 1);                              // two audio PIDs
        put32(r + 920, i);                              // the one in use
        put32(r + 924, i);                              // check box
        put32(r + 1000, 0);                             // MPEG audio
        put32(r + 1004, i == 0 ? 474000 : 522000);
    }
    const fs::path folder = pravix::testing::TempDir("lists");
    std::ofstream(folder / "latin.lst", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    MainWindow main(DVB_Terrestrial);
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        script::QueueFileDialogAnswer((folder / "latin.lst").string());
        Press(dialog, IDC_LOAD_BUTTON);
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"Élégance Télévision Française Zürich Øst", e49}));
        EXPECT_EQ(Column(dialog.m_ChannelList, 2)[0], "Société © €");
        script::QueueFileDialogAnswer((folder / "saved.lst").string());
        Press(dialog, IDC_SAVE_AS_BUTTON);
        Press(dialog, IDOK);
    });
    std::ifstream saved(folder / "saved.lst", std::ios::binary);
    const std::vector<std::uint8_t> savedBytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // Comparing whole vectors covers the length as well, so a missing or surplus byte at the end
    // counts as a difference.
    EXPECT_TRUE(savedBytes == file) << "Save as";
    std::ifstream ok(platform::paths::ExeDir() / "default.lst", std::ios::binary);
    const std::vector<std::uint8_t> okBytes((std::istreambuf_iterator<char>(ok)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(okBytes == file) << "OK";
    ASSERT_EQ(main.dialog.m_DVBChannelArray.size(), 2u);
    EXPECT_EQ(main.dialog.m_DVBChannelArray[0].ServiceName(), "Élégance Télévision Française Zürich Øst");
}

// A service that matches an existing row replaces it where it stands, and one without a match is
// added at the end. The name and the audio PIDs take no part in the match, a different data PID
// makes a separate service.
TEST_F(ListEditing, ImportMergesTheServicesOfAListFile)
{
    const fs::path folder = pravix::testing::TempDir("lists");
    DVBChannelRecord sameKeyNewName = Record("One renamed", 474000, 1, 0x100, {0x111, 0x112});
    DVBChannelRecord otherData = Record("One data", 474000, 1, 0x100, {0x101});
    otherData.dataPid = 0x1FF;
    // These two differ in name and audio PID alone, so the second replaces the first during the
    // same import and one row is left, "New later".
    DVBChannelRecord twiceFirst = Record("New first", 700000, 9, 0x900, {0x901});
    DVBChannelRecord twiceLater = Record("New later", 700000, 9, 0x900, {0x902});
    ASSERT_TRUE(WriteChannelListFile(folder / "import.lst", DVB_Terrestrial, std::vector{sameKeyNewName, otherData, twiceFirst, twiceLater}));
    // Holds a valid list, so its refusal can be put down to the extension and not to the contents.
    ASSERT_TRUE(WriteChannelListFile(folder / "import.sdx", DVB_Terrestrial, std::vector{twiceFirst}));

    MainWindow main(DVB_Terrestrial);
    main.dialog.m_DVBChannelArray = {Record("One", 474000, 1, 0x100, {0x101}), Record("Two", 522000, 2, 0x200, {0x201})};
    FakeScanEngine engine;
    CScanTransponderDlg dialog(nullptr, DVB_Terrestrial, engine);
    RunModal(dialog, [&] {
        script::QueueFileDialogAnswer((folder / "import.sdx").string());
        Press(dialog, IDC_IMPORT_BUTTON);
        EXPECT_EQ(dialog.m_ChannelArray.size(), 2u) << "only .lst files are read";
        // Where file names are case-sensitive this path does not exist, as the file was written in
        // lower case.
        script::QueueFileDialogAnswer((folder / "IMPORT.LST").string());
        Press(dialog, IDC_IMPORT_BUTTON);
        EXPECT_EQ(dialog.m_ChannelArray.size(), 2u) << "a file that cannot be opened changes nothing";
        script::QueueFileDialogAnswer((folder / "import.lst").string());
        Press(dialog, IDC_IMPORT_BUTTON);
        // Row 0 was replaced in place, "Two" had no counterpart in the file and stayed, and the
        // two new services follow in the order of the file.
        EXPECT_EQ(Column(dialog.m_ChannelList, 0), (std::vector<std::string>{"One renamed", "Two", "One data", "New later"}));
        Press(dialog, IDCANCEL);
    });
}

}  // namespace
