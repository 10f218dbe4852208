/*
 * Stands in for a DVB scan engine and drives scan dialogs the way a user would. The engine half
 * answers from a list of scripted transponders: a tune call stores the tuning, a service scan arms
 * the tables, and later reads look up the transponder that matches the stored tuning. Calls are
 * recorded under one lock, so a test can read them while a scan thread is still calling. The
 * dialog half waits for a dialog to show, sends it commands or mouse clicks, and drains the event
 * queue afterwards so that their effects can be checked at once.
 */
#include "tests/app/scan/ScanTestKit.h"

#include "app/dvb/PhilipsDVB_SI.h"
#include "app/scan/TransponderListFile.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "tools/mkdvblists/TransponderList.h"

#include <QCoreApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace scantest {

// ---- FakeScanEngine ------------------------------------------------------------------------------

std::vector<FakeScanEngine::Tune> FakeScanEngine::Tunes()
{
    // The result is copied while the lock is held, so the caller's vector stays unchanged when
    // another thread tunes again.
    std::scoped_lock lock(lock_);
    return tunes_;
}

std::vector<std::pair<int, int>> FakeScanEngine::PidChanges()
{
    std::scoped_lock lock(lock_);
    return pids_;
}

std::vector<std::pair<bool, int>> FakeScanEngine::AudioSwitches()
{
    std::scoped_lock lock(lock_);
    return audio_;
}

bool FakeScanEngine::HasFacade()
{
    return facade;
}

int FakeScanEngine::SetChannel(const TuningParams& tuning, int videoPid, int audioPid)
{
    std::scoped_lock lock(lock_);
    // The calling thread is stored with the tuning, so a test can tell tunes made on the UI thread
    // from those of a worker.
    tunes_.push_back({tuning, videoPid, audioPid, platform::ui::IsUiThread()});
    current_ = tuning;
    tuned_ = true;
    // A new tuning ends the previous service scan: GetTableState reports pending until
    // StartServiceScan is called again.
    scanning_ = false;
    return 0;
}

int FakeScanEngine::SetPids(int videoPid, int audioPid)
{
    std::scoped_lock lock(lock_);
    pids_.emplace_back(videoPid, audioPid);
    return 0;
}

void FakeScanEngine::HaltGraph()
{
    std::scoped_lock lock(lock_);
    ++halts;
}

void FakeScanEngine::StartGraph()
{
    std::scoped_lock lock(lock_);
    ++starts;
}

bool FakeScanEngine::Matches(const TuningParams& tuning, const FakeTransponder& transponder)
{
    const TuningParams& want = transponder.tuning;
    if (tuning.frequencyKHz != want.frequencyKHz)
        return false;
    // A scripted transponder with a low LOF of 0 matches on frequency alone, so one at 474000 kHz
    // is found whatever bandwidth was tuned. With a LOF set, polarisation, position and low LOF
    // must agree too, which keeps apart satellite transponders that share a frequency.
    if (want.lofLowKHz == 0)
        return true;
    return tuning.polarisationOrMode == want.polarisationOrMode && tuning.positionOrBandwidth == want.positionOrBandwidth &&
           tuning.lofLowKHz == want.lofLowKHz;
}

// The caller must hold lock_, as this reads the stored tuning without locking. The first match in
// list order wins; null means nothing has been tuned or no transponder matches. The pointer goes
// into the transponders list, so changing that list can invalidate it.
const FakeTransponder* FakeScanEngine::Tuned() const
{
    if (!tuned_)
        return nullptr;
    for (const FakeTransponder& t : transponders)
        if (Matches(current_, t))
            return &t;
    return nullptr;
}

bool FakeScanEngine::GetSignalStatistics(DvbSignalStatistics& statistics)
{
    int reading = 0;
    {
        std::scoped_lock lock(lock_);
        statistics = DvbSignalStatistics{};
        // Without a graph the read fails with cleared statistics; it is not counted and the
        // callback does not run.
        if (!graph)
            return false;
        // Kept in a local so that the callback below gets this read's own number, starting at 1
        // from a zero count, even if another thread reads meanwhile.
        reading = ++statisticsReads;
        if (const FakeTransponder* t = Tuned()) {
            statistics.strength = t->strength;
            statistics.quality = t->quality;
            statistics.present = 1;
            statistics.locked = 1;
        }
    }
    // Called after the lock is released, so the callback can itself use the engine's locking
    // methods, for instance to tune or to fetch the records.
    if (onStatistics)
        onStatistics(reading);
    return true;
}

void FakeScanEngine::SwitchAudioDecoder(bool ac3, int ac3Pid)
{
    std::scoped_lock lock(lock_);
    audio_.emplace_back(ac3, ac3Pid);
}

void FakeScanEngine::UpdateVideoWindow()
{
    std::scoped_lock lock(lock_);
    ++videoUpdates;
}

bool FakeScanEngine::StartServiceScan()
{
    std::scoped_lock lock(lock_);
    ++serviceScans;
    scanning_ = true;
    return true;
}

// The table type is ignored, so all tables turn from pending to done together. That takes a
// service scan started since the last tune and a matching transponder whose tables arrive.
int FakeScanEngine::GetTableState(int type)
{
    std::scoped_lock lock(lock_);
    const FakeTransponder* t = Tuned();
    if (!scanning_ || !t || !t->tablesArrive)
        return SI_STATE_PENDING;
    (void)type;
    return SI_STATE_DONE;
}

bool FakeScanEngine::ReadServiceTable(ScannedTransponder& transponder)
{
    std::scoped_lock lock(lock_);
    transponder = ScannedTransponder{};
    // With nothing matching, the caller gets an empty transponder and still a return of true.
    // Whether the tables have arrived is not checked here; that is GetTableState's part.
    if (const FakeTransponder* t = Tuned())
        transponder = t->found;
    return true;
}

// ---- Records and transponders ------------------------------------------------------------------------

ScannedService Service(std::int32_t sid, std::int32_t video, std::int32_t audio, std::string name)
{
    ScannedService s;
    s.name = std::move(name);
    s.serviceId = sid;
    s.videoPid = video;
    s.audioPid = audio;
    // Derived from the video PID, so 0x100 gives 0x102; a radio service, with video PID 0, gets 0
    // here as well.
    s.teletextPid = video ? video + 2 : 0;
    return s;
}

DVBChannelRecord Record(std::string name, std::int32_t frequencyKHz, std::int32_t sid, std::int32_t video,
                        std::vector<std::int32_t> audio, std::int32_t tsid)
{
    DVBChannelRecord r;
    r.SetServiceName(name);
    r.SetProviderName("Pravix Demo");
    r.frequencyKHz = frequencyKHz;
    r.serviceId = sid;
    r.videoPid = video;
    r.transportStreamId = tsid;
    // The list must not be longer than the record's audioPids array, as no bound is checked.
    for (std::size_t i = 0; i < audio.size(); ++i)
        r.audioPids[i] = audio[i];
    // The index of the last entry, not a count: two audio PIDs give 1, an empty list gives -1.
    r.lastAudioIndex = std::int32_t(audio.size()) - 1;
    r.checked = 1;
    r.modulation = 3;
    r.fecRate = 2;
    r.satPolarisation = r.polarisationOrMode = 2;
    r.satInversion = r.inversionOrGuard = 4;
    r.satPosition = r.positionOrBandwidth = 8;
    return r;
}

TuningParams TerrestrialTuning(std::int32_t frequencyKHz, std::int32_t bandwidth)
{
    TuningParams t;
    t.frequencyKHz = frequencyKHz;
    t.fecRate = 2;
    t.modulation = 3;
    t.polarisationOrMode = 2;
    t.inversionOrGuard = 4;
    t.positionOrBandwidth = bandwidth;
    return t;
}

TuningParams SatelliteTuning(std::int32_t frequencyKHz, std::int32_t polarisation, std::int32_t position)
{
    TuningParams t;
    t.frequencyKHz = frequencyKHz;
    t.symbolRate = 27500000;
    t.fecRate = 3;
    t.modulation = 20;
    t.polarisationOrMode = polarisation;
    t.inversionOrGuard = 1;
    t.positionOrBandwidth = position;
    t.lofHighKHz = kUniversalLnb.highKHz;
    t.lofLowKHz = kUniversalLnb.lowKHz;
    t.lofSwitchKHz = kUniversalLnb.switchKHz;
    return t;
}

std::vector<FakeTransponder> DemoTransponders()
{
    std::vector<FakeTransponder> demo(3);
    // Service 1 appears twice with audio PIDs 0x101 and 0x102, giving a scan one service with two
    // audio entries to deal with. The second transponder adds a radio service without video.
    demo[0].tuning = TerrestrialTuning(474000);
    demo[0].found = {"Pravix Demo", 0x1001, {Service(1, 0x100, 0x101, "Pravix One"), Service(1, 0x100, 0x102, "Pravix One"),
                                             Service(2, 0x200, 0x201, "Pravix Two")}};
    demo[1].tuning = TerrestrialTuning(522000);
    demo[1].found = {"Pravix Demo", 0x1002, {Service(3, 0x300, 0x301, "Pravix Three"), Service(4, 0, 0x401, "Pravix Radio")}};
    demo[2].tuning = TerrestrialTuning(618000);
    demo[2].found = {"Pravix Demo", 0x1003, {Service(5, 0x500, 0x501, "Pravix Five")}};
    return demo;
}

void WriteTransponderList(DVBSystemType system, const std::vector<std::pair<std::string, std::vector<TuningParams>>>& groups)
{
    std::vector<dvblists::TransponderGroup> list;
    for (const auto& [name, rows] : groups) {
        dvblists::TransponderGroup g;
        g.name = name;
        g.rows = rows;
        list.push_back(g);
    }
    std::string error;
    // Serialized before the file is opened, so a failure leaves an existing list untouched. The
    // assertion then returns from this helper only; the calling test goes on unless it checks for
    // the failure.
    const auto bytes = dvblists::SerializeTransponderList(system, list, &error);
    ASSERT_TRUE(bytes) << error;
    std::ofstream out(CTransponderListFile::DefaultPath(system), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

// ---- Running dialogs ------------------------------------------------------------------------------

MainWindow::MainWindow(DVBSystemType system)
{
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    pravix::testing::SeedHome();
    dialog.m_nDvbSystem = system;
    // "SAT Custom LOF" as a fresh registry has it.
    dialog.m_LofTable[0] = {10900000, 5150000, 10900000};
    dialog.m_LofTable[1] = {11300000, 11300000, 10900000};
    dialog.m_LofTable[2] = {5150000, 5150000, 12500000};
    dialog.m_LofTable[3] = {0, 0, 0};
}

void Drain()
{
    // Handling one event can post others, so several passes are made, each limited to 20 ms.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Pump(const std::function<bool()>& done, int timeoutMs)
{
    return pravix::testing::WaitUntil(done, timeoutMs);
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& body)
{
    // Must be set up before DoModal, which does not return until the dialog ends. The body
    // therefore has to end the dialog, or this call blocks.
    WhenShown(dialog, body);
    return dialog.DoModal();
}

// Returns at once and runs the body later from the event loop. The body is copied, but the dialog
// is held by reference and must outlive the polling.
void WhenShown(CDialog& dialog, const std::function<void()>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &dialog, body] {
        if (!dialog.m_hWnd || !dialog.IsWindowVisible())
            return;
        // Stopped before the body runs, because the body usually pumps events itself and a live
        // timer would then start it a second time.
        poll->stop();
        poll->deleteLater();
        body();
    });
    poll->start();
}

void Press(CWnd& dialog, int id)
{
    CWnd* button = dialog.GetDlgItem(id);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(BN_CLICKED)), reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
    Drain();
}

void Choose(CWnd& dialog, int comboId, int index)
{
    auto* combo = static_cast<CComboBox*>(dialog.GetDlgItem(comboId));
    ASSERT_NE(combo, nullptr);
    combo->SetCurSel(index);
    // SetCurSel sends no selection notification, so the message a user's choice would cause is
    // sent by hand.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(comboId), WORD(CBN_SELCHANGE)), reinterpret_cast<LPARAM>(combo->m_hWnd));
    Drain();
}

void ClickCell(CListCtrl& list, int row, int column, Qt::KeyboardModifiers modifiers)
{
    auto* table = qobject_cast<QTableWidget*>(list.GetWidget());
    ASSERT_NE(table, nullptr);
    // Scrolling moves the cells, so the row is brought into view before its rectangle is read.
    list.EnsureVisible(row, FALSE);
    Drain();
    CRect cell;
    ASSERT_TRUE(list.GetSubItemRect(row, column, LVIR_LABEL, &cell));
    const QPoint client((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    // Shifts the point from the list's client area to the viewport, which starts below the header.
    // With contents at (1, 1) and the viewport at (1, 25), client point (40, 30) becomes (40, 6).
    const QPoint point = client + table->contentsRect().topLeft() - table->viewport()->pos();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, point);
    Drain();
}

bool ScanAndWait(CScanTransponderDlg& dialog, int timeoutMs, const std::function<void()>& meanwhile)
{
    Press(dialog, IDC_SCAN_BUTTON);
    return Pump(
        [&] {
            if (meanwhile)
                meanwhile();
            // Both the dialog's flag and its thread must be finished, whichever ends last; on a
            // timeout the wait's result tells the caller. The optional callback runs before each
            // check.
            return !dialog.m_bScanRunning && !dialog.IsScanThreadRunning();
        },
        timeoutMs);
}

std::vector<std::string> Column(CListCtrl& list, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, column));
    return texts;
}

}  // namespace scantest
