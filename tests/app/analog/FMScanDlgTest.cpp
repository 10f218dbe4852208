// The FM scan dialog on the simulated boards: band scans and seeks over level profiles (no
// station, a field only from below the band, dips, stations at the band's edges) through the
// chip and through the tuner filter, the spin and typed frequencies kept in the band, clicks
// refused while the worker tunes, the worker waited for however the dialog ends, rows deleted
// and renamed, and the station file saved as it was loaded.
#include "app/analog/FMScanDlg.h"

#include "common/AppGlobals.h"
#include "platform/core/Files.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/analog/FmTestKit.h"

#include <QTest>

#include <cstring>

namespace {

using namespace fmtest;
using pravix::testing::ScopedManualClock;
using pravix::testing::TempDir;
using pravix::testing::WaitUntil;
namespace uitest = platform::ui::testing;
using Found = std::vector<unsigned>;

void UseStations(const std::vector<std::pair<std::string, unsigned>>& stations, bool noChipAccess = false)
{
    UseBoard("demo", noChipAccess, [&](Json& p) { p["analog"]["fm"] = Stations(stations); });
}

Found RowFrequencies(const CFMChannelScanDlg& dialog)
{
    Found hz;
    for (const auto& r : dialog.RowRecords())
        hz.push_back(r.frequencyHz);
    return hz;
}

bool TunerTouched()
{
    for (const auto& line : tunertest::TransferLines())
        if (line.rfind("C2 w", 0) == 0)
            return true;
    return false;
}

// A dialog on a board, its station file in a scratch folder, started at `start` Hz.
struct ScanRig {
    explicit ScanRig(unsigned start, CFMRadioGraph* listening = nullptr) : dialog(nullptr, listening)
    {
        g_nFmFrequency = int(start);
        dialog.m_strChannelFile = TempDir("fm-list") / kFmChannelsFileName;
    }
    CFMChannelScanDlg dialog;
};

// Runs the dialog, then `work`, and waits for the worker to finish before closing with OK.
INT_PTR RunWork(CFMChannelScanDlg& dialog, const std::function<void()>& work, const std::function<void()>& after = {})
{
    return RunModal(dialog, [&] {
        work();
        EXPECT_TRUE(WaitUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
        Drain();
        if (after)
            after();
        Press(dialog, IDOK);
    });
}

struct ProfileCase {
    const char* what;
    std::vector<std::pair<std::string, unsigned>> stations;
    Found chipFinds;
    Found filterFinds;
};

const ProfileCase kProfiles[] = {
    {"no station", {}, {}, {}},
    {"a field only from below the band: the level rises all the way", {{"Below", 86'800'000}}, {}, {}},
    {"a dip at 95.2 MHz between higher levels", {{"Dip", 95'200'000}}, {95'200'000}, {95'200'000}},
    {"two stations 300 kHz apart", {{"A", 98'500'000}, {"B", 98'800'000}}, {98'500'000, 98'800'000}, {98'500'000, 98'800'000}},
    {"the lower band edge", {{"Low", 87'000'000}}, {87'000'000}, {87'000'000}},
    {"the last frequency of the scan", {{"High", 107'900'000}}, {107'900'000}, {107'900'000}},
    {"the demo board's stations", {{"Pravix FM", 88'600'000}, {"Norvalix Radio", 98'500'000}, {"Mono Talk", 104'100'000}},
     {88'600'000, 98'500'000, 104'100'000}, {88'600'000, 98'500'000, 104'100'000}},
};

TEST(FmScan, TheChipScanFindsTheDipsOfTheLevelIncludingTheBandsEdges)
{
    ComScope com;
    ScopedManualClock clock;
    for (const auto& c : kProfiles) {
        SCOPED_TRACE(c.what);
        UseStations(c.stations);
        ScanRig rig(100'000'000);
        const unsigned last = c.chipFinds.empty() ? 100'000'000 : c.chipFinds.back();
        RunWork(rig.dialog, [&] { rig.dialog.OnScan(); }, [&] {
            EXPECT_EQ(RowFrequencies(rig.dialog), c.chipFinds);
            EXPECT_EQ(rig.dialog.GetDlgItemText(IDC_FM_FREQUENCY_EDIT), std::to_string(last));
        });
        EXPECT_EQ(unsigned(g_nFmFrequency), last) << "the last station found, else the start";
    }
}

TEST(FmScan, WithoutChipAccessEveryFrequencyOfTheBandIsTestedForTheLock)
{
    ComScope com;
    ScopedManualClock clock;
    for (const auto& c : kProfiles) {
        SCOPED_TRACE(c.what);
        UseStations(c.stations, true);
        CFMRadioGraph listening;
        ASSERT_EQ(listening.BuildGraph(), 1);
        ScanRig rig(100'000'000, &listening);
        RunWork(rig.dialog, [&] { rig.dialog.OnScan(); },
                [&] { EXPECT_EQ(RowFrequencies(rig.dialog), c.filterFinds); });
        listening.TearDown();
    }
}

TEST(FmScan, ScannedStationsAreNamedAndIndexedInTheirOrder)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ScanRig rig(100'000'000);
    RunWork(rig.dialog, [&] { rig.dialog.OnScan(); }, [&] {
        const auto records = rig.dialog.RowRecords();
        ASSERT_EQ(records.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[std::size_t(i)].Name(), "Channel " + std::to_string(i + 1));
            EXPECT_EQ(records[std::size_t(i)].index, i);
            EXPECT_EQ(rig.dialog.m_ChannelList.GetItemText(i, 1), std::to_string(records[std::size_t(i)].frequencyHz));
        }
        EXPECT_EQ(rig.dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 2) << "the last station found is selected";
    });
    // OK saved them.
    const auto saved = ReadFmChannelsFile(rig.dialog.m_strChannelFile);
    ASSERT_EQ(saved.records.size(), 3u);
    EXPECT_EQ(saved.records[1].Name(), "Channel 2");
}

struct SeekCase {
    const char* what;
    std::vector<std::pair<std::string, unsigned>> stations;
    bool noChipAccess;
    unsigned start;
    bool up;
    unsigned expected;
};

TEST(FmSeek, SeeksFindTheNextStationAndNeverALowerOneOnTheWayUp)
{
    ComScope com;
    ScopedManualClock clock;
    const std::vector<std::pair<std::string, unsigned>> demo = {{"A", 88'600'000}, {"B", 98'500'000}, {"C", 104'100'000}};
    const SeekCase cases[] = {
        {"chip, up", demo, false, 100'000'000, true, 104'100'000},
        {"chip, down", demo, false, 100'000'000, false, 98'500'000},
        {"chip, up from a station", demo, false, 98'500'000, true, 104'100'000},
        {"chip, nothing above: back to the start", demo, false, 105'000'000, true, 105'000'000},
        {"chip, the band's top", {{"Top", 108'000'000}}, false, 107'000'000, true, 108'000'000},
        {"chip, the band's bottom", {{"Bottom", 87'000'000}}, false, 88'000'000, false, 87'000'000},
        {"filter, up past a station at the band's bottom", {{"Bottom", 87'000'000}, {"C", 104'100'000}}, true, 100'000'000,
         true, 104'100'000},
        {"filter, down", demo, true, 100'000'000, false, 98'500'000},
        {"filter, the band's top", {{"Top", 108'000'000}}, true, 107'000'000, true, 108'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseStations(c.stations, c.noChipAccess);
        CFMRadioGraph listening;
        if (c.noChipAccess) {
            ASSERT_EQ(listening.BuildGraph(), 1);
        }
        ScanRig rig(c.start, c.noChipAccess ? &listening : nullptr);
        g_nFmFrequency = int(c.start);
        RunWork(rig.dialog, [&] { c.up ? rig.dialog.OnNext() : rig.dialog.OnPrevious(); },
                [&] { EXPECT_EQ(rig.dialog.GetDlgItemText(IDC_FM_FREQUENCY_EDIT), std::to_string(c.expected)); });
        EXPECT_EQ(rig.dialog.m_nFrequency, c.expected);
        // The chip's tuner comes as close as its PLL steps allow.
        EXPECT_NEAR(double(tunertest::Analog()->Reading().frequencyHz), double(c.expected), 40'000);
        if (c.noChipAccess)
            listening.TearDown();
    }
}

// Next while a seek down runs stops it and starts nothing; the scan button stops a seek too.
TEST(FmSeek, TheOtherSeekButtonAndTheScanButtonStopARunningSeek)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    for (int stopper : {IDC_FM_NEXT_BUTTON, IDC_FM_SCAN_BUTTON}) {
        SCOPED_TRACE(stopper);
        ScanRig rig(100'000'000);
        RunWork(
            rig.dialog,
            [&] {
                rig.dialog.OnPrevious();
                ASSERT_TRUE(rig.dialog.m_bSeekRunning);
                stopper == IDC_FM_NEXT_BUTTON ? rig.dialog.OnNext() : rig.dialog.OnScan();
                EXPECT_FALSE(rig.dialog.m_bSeekRunning);
                EXPECT_FALSE(rig.dialog.m_bScanRunning);
            },
            [&] { EXPECT_EQ(rig.dialog.GetDlgItemText(IDC_FM_SCAN_BUTTON), "Scan"); });
        EXPECT_EQ(rig.dialog.m_nFrequency, 100'000'000u) << "stopped before its first step";
    }
}

// While the worker tunes, a click on a row does not tune beside it.
TEST(FmSeek, AClickOnAStationIsRefusedWhileASeekRuns)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ScanRig rig(100'000'000);
    RunModal(rig.dialog, [&] {
        rig.dialog.SetDlgItemText(IDC_FM_FREQUENCY_EDIT, "98500000");
        rig.dialog.OnAdd();
        ASSERT_EQ(rig.dialog.RowRecords().size(), 1u);
        rig.dialog.SetDlgItemText(IDC_FM_FREQUENCY_EDIT, "100000000");
        rig.dialog.OnSet();
        rig.dialog.OnNext();
        tunertest::Chip()->ClearLog();
        NMITEMACTIVATE click;
        click.iItem = 0;
        LRESULT result = 0;
        rig.dialog.OnListClick(&click.hdr, &result);
        EXPECT_FALSE(TunerTouched()) << "the seek's worker is the only one to tune";
        EXPECT_EQ(rig.dialog.m_nFrequency, 100'000'000u);
        rig.dialog.OnNext();
        EXPECT_TRUE(WaitUntil([&] { return !rig.dialog.IsWorkerRunning(); }, 60000));
        Drain();
        rig.dialog.OnListClick(&click.hdr, &result);
        EXPECT_EQ(rig.dialog.m_nFrequency, 98'500'000u) << "once the seek is over the click tunes";
        Press(rig.dialog, IDCANCEL);
    });
}

TEST(FmDialog, TheSpinAndTypedFrequenciesStayInTheBand)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ScanRig rig(108'000'000);
    RunModal(rig.dialog, [&] {
        NMUPDOWN spin;
        LRESULT result = 0;
        tunertest::Chip()->ClearLog();
        spin.iDelta = 1;
        rig.dialog.OnSpinDeltaPos(&spin.hdr, &result);
        EXPECT_EQ(rig.dialog.m_nFrequency, 108'000'000u);
        EXPECT_FALSE(TunerTouched());
        spin.iDelta = -2;
        rig.dialog.OnSpinDeltaPos(&spin.hdr, &result);
        EXPECT_EQ(rig.dialog.m_nFrequency, 107'900'000u);
        EXPECT_EQ(unsigned(g_nFmFrequency), 107'900'000u);
        EXPECT_NEAR(double(tunertest::Analog()->Reading().frequencyHz), 107'900'000.0, 40'000);

        struct Typed {
            const char* text;
            unsigned frequency;  // afterwards
            std::size_t rows;    // after Add
        };
        const Typed typed[] = {
            {"150000000", 107'900'000, 0},
            {"86999999", 107'900'000, 0},
            {"95200000", 95'200'000, 1},
            {"87000000", 87'000'000, 2},
        };
        for (const auto& t : typed) {
            SCOPED_TRACE(t.text);
            rig.dialog.SetDlgItemText(IDC_FM_FREQUENCY_EDIT, t.text);
            tunertest::Chip()->ClearLog();
            rig.dialog.OnSet();
            EXPECT_EQ(rig.dialog.m_nFrequency, t.frequency);
            EXPECT_EQ(rig.dialog.GetDlgItemText(IDC_FM_FREQUENCY_EDIT), std::to_string(t.frequency));
            EXPECT_EQ(TunerTouched(), t.frequency != 107'900'000);
            rig.dialog.SetDlgItemText(IDC_FM_FREQUENCY_EDIT, t.text);
            rig.dialog.OnAdd();
            EXPECT_EQ(rig.dialog.RowRecords().size(), t.rows);
        }
        const auto records = rig.dialog.RowRecords();
        EXPECT_EQ(records[0].Name(), "New Channel");
        EXPECT_EQ(records[0].frequencyHz, 95'200'000u);
        EXPECT_EQ(records[1].frequencyHz, 87'000'000u) << "inserted after the selected row";
        EXPECT_EQ(records[1].index, 1);
        Press(rig.dialog, IDCANCEL);
    });
}

// A clock that notes when a worker thread still waits after the dialog's window has gone.
class OutlivingWorkerClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point Now() override { return manual_.Now(); }
    std::chrono::steady_clock::time_point Steady() override { return manual_.Steady(); }
    void Sleep(std::chrono::milliseconds d) override
    {
        const HWND dialog = dialog_.load();
        if (!platform::ui::IsUiThread() && dialog && !platform::ui::IsWindow(dialog))
            ++outliving_;
        manual_.Sleep(d);
    }
    void Watch(HWND dialog) { dialog_ = dialog; }
    int Outliving() const { return outliving_; }

private:
    platform::ManualClock manual_;
    std::atomic<HWND> dialog_{nullptr};
    std::atomic<int> outliving_{0};
};

// However the dialog ends while a scan runs, its worker has finished when the dialog has ended,
// and the worker's last messages are handled on the way. Ended by its buttons or WM_CLOSE, the
// window stays until the worker is done; destroyed directly, the window goes first (the worker
// may be sending to it) and the worker is waited for before DestroyWindow returns.
TEST(FmDialog, TheWorkerIsWaitedForHoweverTheDialogEnds)
{
    ComScope com;
    UseBoard("demo");
    OutlivingWorkerClock clock;
    platform::SetClock(&clock);
    for (int ending : {IDCANCEL, IDOK, int(WM_CLOSE), 0}) {
        SCOPED_TRACE(ending);
        auto rig = std::make_unique<ScanRig>(100'000'000);
        const INT_PTR result = RunModal(rig->dialog, [&] {
            clock.Watch(ending != 0 ? rig->dialog.m_hWnd : nullptr);
            rig->dialog.OnScan();
            ASSERT_TRUE(rig->dialog.IsWorkerRunning());
            if (ending == int(WM_CLOSE)) {
                rig->dialog.SendMessage(WM_CLOSE, 0, 0);
            } else if (ending == 0) {
                rig->dialog.DestroyWindow();
                EXPECT_FALSE(rig->dialog.IsWorkerRunning()) << "DestroyWindow waited for the worker";
            } else {
                Press(rig->dialog, ending);
            }
        });
        if (ending != 0) {
            EXPECT_EQ(result, ending == IDOK ? IDOK : IDCANCEL);
        }
        EXPECT_FALSE(rig->dialog.IsWorkerRunning());
        EXPECT_TRUE(WaitUntil([&] { return !rig->dialog.IsWorkerRunning(); }, 60000));
        EXPECT_EQ(clock.Outliving(), 0) << "the worker went on after the dialog's window was gone";
        rig.reset();
    }
    platform::SetClock(nullptr);
}

// A station file read and saved unchanged is written byte for byte: Windows-1252 names with
// whatever follows their terminator, and indexes that are not row numbers.
TEST(FmDialog, TheStationFileIsSavedAsItWasLoaded)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    FMChannelRecord a;
    std::memcpy(a.name, "Radio \xE9t\xE9", 10);
    std::memcpy(a.name + 40, "left-over", 9);
    a.frequencyHz = 98'500'000;
    a.index = 7;
    FMChannelRecord b;
    b.SetName("Pravix FM");
    b.frequencyHz = 88'600'000;
    b.index = 0;
    ScanRig rig(98'500'000);
    const FMChannelRecord stations[] = {a, b};
    ASSERT_TRUE(WriteFmChannelsFile(rig.dialog.m_strChannelFile, stations));
    const auto before = *platform::files::ReadAll(rig.dialog.m_strChannelFile);
    const INT_PTR result = RunModal(rig.dialog, [&] {
        EXPECT_EQ(rig.dialog.m_ChannelList.GetItemText(0, 0), "Radio \u00e9t\u00e9");
        EXPECT_EQ(rig.dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED), 0) << "the current frequency's row";
        Press(rig.dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(*platform::files::ReadAll(rig.dialog.m_strChannelFile), before);
}

// A list that cannot be written is reported; OK then keeps the dialog open and the old file
// stays as it was.
TEST(FmDialog, ASaveThatFailsIsReportedAndOkKeepsTheDialogOpen)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ScanRig rig(98'500'000);
    rig.dialog.m_strChannelFile = TempDir("fm-missing") / "no" / "such" / kFmChannelsFileName;
    bool stillOpen = false;
    RunModal(rig.dialog, [&] {
        rig.dialog.OnAdd();
        uitest::ClearMessageBoxLog();
        Press(rig.dialog, IDOK);
        stillOpen = rig.dialog.m_hWnd && rig.dialog.IsWindowVisible();
        const auto boxes = uitest::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("could not be saved"), std::string::npos);
        Press(rig.dialog, IDCANCEL);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(std::filesystem::exists(rig.dialog.m_strChannelFile));
}

// Stations A, B and C in the station file, the dialog started on B's frequency.
struct ListRig : ScanRig {
    ListRig() : ScanRig(kB)
    {
        std::vector<FMChannelRecord> stations(3);
        const char* names[] = {"A", "B", "C"};
        const unsigned frequencies[] = {kA, kB, kC};
        for (int i = 0; i < 3; ++i) {
            stations[std::size_t(i)].SetName(names[i]);
            stations[std::size_t(i)].frequencyHz = frequencies[i];
            stations[std::size_t(i)].index = i;
        }
        EXPECT_TRUE(WriteFmChannelsFile(dialog.m_strChannelFile, stations));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& r : dialog.RowRecords())
            names.push_back(r.Name());
        return names;
    }
    std::vector<std::string> SavedNames() const
    {
        std::vector<std::string> names;
        for (const auto& r : ReadFmChannelsFile(dialog.m_strChannelFile).records)
            names.push_back(r.Name());
        return names;
    }
    int Selected() const { return dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED); }
    static constexpr unsigned kA = 88'600'000;
    static constexpr unsigned kB = 98'500'000;
    static constexpr unsigned kC = 104'100'000;
};

// Delete takes the selected row and selects the row that takes its place, or the last one;
// without a selected row it does nothing. The list is saved without the deleted rows.
TEST(FmDialog, DeleteTakesTheSelectedRowAndSelectsTheOneInItsPlace)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ListRig rig;
    const INT_PTR result = RunModal(rig.dialog, [&] {
        ASSERT_EQ(rig.Selected(), 1) << "the current frequency's row";
        Press(rig.dialog, IDC_FM_DELETE_BUTTON);
        EXPECT_EQ(rig.Names(), (std::vector<std::string>{"A", "C"}));
        EXPECT_EQ(rig.Selected(), 1);
        Press(rig.dialog, IDC_FM_DELETE_BUTTON);
        EXPECT_EQ(rig.Names(), std::vector<std::string>{"A"});
        EXPECT_EQ(rig.Selected(), 0) << "the last row";
        Press(rig.dialog, IDC_FM_SAVE_BUTTON);
        EXPECT_EQ(rig.SavedNames(), std::vector<std::string>{"A"});

        rig.dialog.m_ChannelList.SetItemState(-1, 0, LVIS_SELECTED);
        Press(rig.dialog, IDC_FM_DELETE_BUTTON);
        EXPECT_EQ(rig.Names(), std::vector<std::string>{"A"}) << "nothing selected, nothing deleted";
        Press(rig.dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rig.SavedNames(), std::vector<std::string>{"A"});
}

// A name typed over a row's label becomes the station's name (cut to its field) and the row's
// text; a cancelled edit keeps the name.
TEST(FmDialog, ANameTypedOverARowBecomesTheStationsName)
{
    ComScope com;
    ScopedManualClock clock;
    UseBoard("demo");
    ListRig rig;
    auto type = [&](int row, const std::string& text, Qt::Key end) {
        CEdit* edit = rig.dialog.m_ChannelList.EditLabel(row);
        ASSERT_NE(edit, nullptr);
        edit->SetWindowText(text.c_str());
        QTest::keyClick(edit->GetWidget(), end);
        Drain();
    };
    const INT_PTR result = RunModal(rig.dialog, [&] {
        type(2, "Radio C\u00e9", Qt::Key_Return);
        EXPECT_EQ(rig.Names(), (std::vector<std::string>{"A", "B", "Radio C\u00e9"}));
        EXPECT_EQ(rig.dialog.m_ChannelList.GetItemText(2, 0), "Radio C\u00e9");
        type(0, "Not taken", Qt::Key_Escape);
        EXPECT_EQ(rig.Names(), (std::vector<std::string>{"A", "B", "Radio C\u00e9"}));
        EXPECT_EQ(rig.dialog.m_ChannelList.GetItemText(0, 0), "A");
        type(1, std::string(300, 'x'), Qt::Key_Return);
        EXPECT_EQ(rig.Names()[1], std::string(255, 'x'));
        EXPECT_EQ(rig.dialog.m_ChannelList.GetItemText(1, 0), std::string(255, 'x'));
        Press(rig.dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rig.SavedNames(), (std::vector<std::string>{"A", std::string(255, 'x'), "Radio C\u00e9"}));
    // The file holds the name in its code page: é is one byte.
    EXPECT_EQ(std::string(ReadFmChannelsFile(rig.dialog.m_strChannelFile).records[2].name), "Radio C\xE9");
}

}  // namespace
