// Helpers of the scan dialog's tests: an engine that plays scripted transponders, a main
// window object holding the state the dialog reads and changes, running a dialog modally with
// a test body inside its loop, clicking rows and buttons, and records and transponder lists.
#pragma once

#include "app/scan/ScanEngine.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/ChannelRecord.h"
#include "tests/harness/Testing.h"

#include <qnamespace.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scantest {

// A transponder the fake engine locks on, and the services its tables list.
struct FakeTransponder {
    TuningParams tuning;          // what a tuning must carry to lock (see Matches)
    int strength = 80;
    int quality = 90;
    bool tablesArrive = true;     // the SI tables complete; otherwise they never do
    ScannedTransponder found;
};

class FakeScanEngine final : public IScanEngine {
public:
    struct Tune {
        TuningParams tuning;
        int videoPid = 0;
        int audioPid = 0;
        bool onUiThread = false;
    };

    // Scripted hardware.
    std::vector<FakeTransponder> transponders;
    bool facade = true;
    bool graph = true;
    // Runs on the calling thread at each signal reading (the count so far).
    std::function<void(int reading)> onStatistics;

    // What the dialog and its worker did.
    std::vector<Tune> Tunes();
    std::vector<std::pair<int, int>> PidChanges();
    std::vector<std::pair<bool, int>> AudioSwitches();
    int halts = 0;
    int starts = 0;
    int videoUpdates = 0;
    int statisticsReads = 0;
    int serviceScans = 0;

    bool HasFacade() override;
    int SetChannel(const TuningParams& tuning, int videoPid, int audioPid) override;
    int SetPids(int videoPid, int audioPid) override;
    void HaltGraph() override;
    void StartGraph() override;
    bool GetSignalStatistics(DvbSignalStatistics& statistics) override;
    void SwitchAudioDecoder(bool ac3, int ac3Pid) override;
    void UpdateVideoWindow() override;
    bool StartServiceScan() override;
    int GetTableState(int type) override;
    bool ReadServiceTable(ScannedTransponder& transponder) override;

    // Whether `tuning` reaches `transponder`: the frequency, and on satellite (a tuning with
    // LNB frequencies) also the polarisation, the satellite and the low LNB frequency.
    static bool Matches(const TuningParams& tuning, const FakeTransponder& transponder);

private:
    const FakeTransponder* Tuned() const;

    std::mutex lock_;
    std::vector<Tune> tunes_;
    std::vector<std::pair<int, int>> pids_;
    std::vector<std::pair<bool, int>> audio_;
    TuningParams current_;
    bool tuned_ = false;
    bool scanning_ = false;
};

// ---- Records and transponders ----

ScannedService Service(std::int32_t sid, std::int32_t video, std::int32_t audio, std::string name);
DVBChannelRecord Record(std::string name, std::int32_t frequencyKHz, std::int32_t sid, std::int32_t video,
                        std::vector<std::int32_t> audio, std::int32_t tsid = 0x1001);
TuningParams TerrestrialTuning(std::int32_t frequencyKHz, std::int32_t bandwidth = 8);
// A satellite tuning behind the universal LNB of the satellite test board.
TuningParams SatelliteTuning(std::int32_t frequencyKHz, std::int32_t polarisation, std::int32_t position);
inline constexpr LnbFrequencies kUniversalLnb{10600000, 9750000, 11700000};

// The three transponders of the demo board with a few services each.
std::vector<FakeTransponder> DemoTransponders();

// Writes a transponder list into the folder of the executable (the case's home).
void WriteTransponderList(DVBSystemType system, const std::vector<std::pair<std::string, std::vector<TuningParams>>>& groups);

// ---- Running dialogs ----

// The main window the dialog works with (constructed, not shown): it becomes g_pMainDlg.
struct MainWindow {
    CTVApplicationDlg dialog;
    explicit MainWindow(DVBSystemType system = DVB_Terrestrial);
};

// Runs `dialog` modally and `body` inside its loop once it is on screen; the body ends the
// dialog (Close or a button). Returns the DoModal result.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& body);
// Runs `body` from the loop once `dialog` is on screen (for a dialog some handler runs modally).
void WhenShown(CDialog& dialog, const std::function<void()>& body);
// Presses a button of a dialog as a click does.
void Press(CWnd& dialog, int id);
// Chooses an entry of a combo box as the user does (the selection and its notice).
void Choose(CWnd& dialog, int comboId, int index);
// Clicks a cell of a list with the mouse.
void ClickCell(CListCtrl& list, int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Runs the loop until `done` (or the time-out); false on time-out.
bool Pump(const std::function<bool()>& done, int timeoutMs = 20000);
void Drain();
// Starts the scan and waits until its worker has ended; `meanwhile` runs on this (the UI)
// thread each time the wait looks.
bool ScanAndWait(CScanTransponderDlg& dialog, int timeoutMs = 60000, const std::function<void()>& meanwhile = {});

// The list's rows: column texts.
std::vector<std::string> Column(CListCtrl& list, int column);

}  // namespace scantest
