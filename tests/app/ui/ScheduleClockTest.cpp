// The schedule clock of the main window over the committed schedule list, driven tick by tick on
// a manual clock on a PC without a tuner: lead times by source type and board, the command gate
// holding a start back, moving on after a recording stopped by hand, finishing and cancelling
// entries in recsche.dat, the entry looked up again after the list changed, the power decision
// after the last recording, and what the scheduled start switches and tunes for each source
// (through stand-in engines).
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PowerOffDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/harness/LocalTime.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

ScheduleRecord Entry(std::int64_t start, std::int64_t end, int status = kScheduleReady, int sourceType = 0,
                     const char* name = "entry")
{
    ScheduleRecord r;
    r.startTime = static_cast<std::int32_t>(start);
    r.durationMinutes = static_cast<std::int32_t>((end - start) / 60);
    r.status = status;
    r.sourceType = sourceType;
    r.SetFileName(name);
    return r;
}

// Engines of the other sources that write down what the scheduled start asks of them.
class RecordingEngines final : public IScheduledSourceEngines {
public:
    std::vector<std::string> calls;
    bool analogShows = true;  // whether a switch to analog TV gets a picture
    void SwitchTo(unsigned source) override
    {
        calls.push_back("switch " + std::to_string(source));
        if (source == SOURCE_ANALOG_TV)
            g_bAnalogTvOn = analogShows;
    }
    void TuneAnalog(const ScheduleRecord& e) override
    {
        calls.push_back("analog country " + std::to_string(e.countryCode) + " standard " + std::to_string(e.tvStandard) +
                        " input " + std::to_string(e.inputType) + " channel " + std::to_string(e.analogChannel.channelNumber) +
                        " audio " + std::to_string(e.analogChannel.audioMode));
    }
    void TuneFm(int frequencyHz) override { calls.push_back("fm " + std::to_string(frequencyHz)); }
    void AnalogTeletextOff() override { calls.push_back("teletext off"); }
};

// A settings sheet that stays open when it is asked to close, as a modal sheet does until its
// nested loop gets control back.
class StubbornSheet final : public CDialog {
public:
    StubbornSheet() : CDialog(Template()) {}
    static const DialogTemplate& Template()
    {
        static const DialogTemplate t{"Setting", 200, 100, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, {}};
        return t;
    }

protected:
    void OnClose() override {}
    void OnCancel() override {}
};

int PowerOffRequests()
{
    const auto requests = platform::power::RecordedRequests();
    return int(std::count(requests.begin(), requests.end(), std::string("shutdown poweroff")));
}

class ScheduleClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::PrepareProgram();
        // A PC without a tuner: the main window exists without any engine, and the test
        // drives its timer without letting the loop run.
        mainwindowtest::UseMachine("notuner");
        ASSERT_TRUE(dialog_.Create(kMainDialogTemplate, nullptr));
        dialog_.m_bEnginesStarted = true;
        dialog_.m_bUiBusy = false;
        dialog_.m_pSourceEngines = &engines_;
        dialog_.m_ConfirmPowerOff = [this] {
            ++confirmations_;
            return confirmPowerOff_;
        };
        g_ScheduleList.RemoveAll();
        ASSERT_EQ(g_ScheduleList.Save(File()), S_OK);
        g_tLastStartedSchedule = 0;
        t0_ = std::chrono::system_clock::to_time_t(clock_.clock().Now());
    }
    void TearDown() override
    {
        dialog_.m_pSourceEngines = &dialog_.m_DefaultSourceEngines;
        if (dialog_.m_hWnd)
            dialog_.DestroyWindow();
    }
    static std::filesystem::path File() { return platform::paths::CurrentDirectory() / kScheduleFileName; }
    void Use(const std::vector<ScheduleRecord>& entries)
    {
        g_ScheduleList.RemoveAll();
        for (const auto& e : entries)
            g_ScheduleList.Add(e);
        ASSERT_EQ(g_ScheduleList.SaveToFile(), S_OK);
    }
    // The statuses recsche.dat holds now.
    static std::vector<int> StatusesOnDisk()
    {
        CScheduleList read;
        EXPECT_EQ(read.Load(File()), S_OK);
        std::vector<int> statuses;
        for (const auto& r : read.Records())
            statuses.push_back(r.status);
        return statuses;
    }
    // Moves the clock to t0 + seconds and lets the schedule timer tick.
    void TickAt(std::int64_t seconds)
    {
        const auto now = std::chrono::system_clock::to_time_t(clock_.clock().Now());
        clock_.Advance(std::chrono::seconds(t0_ + seconds - now));
        dialog_.SendMessage(WM_TIMER, TIMER_SCHEDULE, 0);
    }
    bool StartedEntry(const std::string& name) const
    {
        return pravix::testing::DebugLogged("StartSchedule(): " + name + ",");
    }

    pravix::testing::ScopedManualClock clock_;
    RecordingEngines engines_;
    CTVApplicationDlg dialog_;
    std::int64_t t0_ = 0;
    bool confirmPowerOff_ = true;
    int confirmations_ = 0;
};

}  // namespace

TEST_F(ScheduleClock, StoppedByHandMovesOnOnceTheEntrysTimeIsOver)
{
    Use({Entry(t0_ + 10, t0_ + 70, kScheduleReady, 0, "first"), Entry(t0_ + 200, t0_ + 260, kScheduleReady, 0, "second")});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    EXPECT_EQ(dialog_.m_nScheduleIndex, 0);

    TickAt(4);
    EXPECT_FALSE(dialog_.m_bScheduledRecording) << "6 s before the start is too early for a lead of 5";
    TickAt(5);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(StartedEntry("first"));

    // The user stops the recording.
    g_bRecording = true;
    dialog_.m_nRecordSource = SOURCE_DVB;
    dialog_.SendMessage(WM_TV_COMMAND, 0, TVCMD_STOP);
    EXPECT_FALSE(g_bRecording);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    EXPECT_EQ(StatusesOnDisk(), (std::vector<int>{kScheduleCancel, kScheduleReady}));

    // While the stopped entry's time runs the clock waits; no tick falls on its end second.
    for (std::int64_t t : {20, 45, 69}) {
        TickAt(t);
        EXPECT_FALSE(dialog_.m_bSchedulePending) << t;
        EXPECT_TRUE(dialog_.IsTimerArmed(TIMER_SCHEDULE)) << t;
    }
    TickAt(73);
    EXPECT_TRUE(dialog_.m_bSchedulePending) << "the next entry was found after the end had passed";
    EXPECT_EQ(dialog_.m_nScheduleIndex, 1);
    TickAt(196);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(StartedEntry("second"));
}

TEST_F(ScheduleClock, ACancelledEntryWhoseTimeRunsDoesNotHideTheEntriesAfterIt)
{
    Use({Entry(t0_ - 600, t0_ + 3000, kScheduleCancel, 0, "stopped"), Entry(t0_ + 300, t0_ + 360, kScheduleReady, 0, "later")});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    EXPECT_EQ(dialog_.m_nScheduleIndex, 1);
    TickAt(295);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(StartedEntry("later"));
}

// Lead times: the board's two values for source types 0 and 1, one second for the others, on a
// board with one DVB system and on one with both.
TEST_F(ScheduleClock, EntriesStartTheirLeadTimeEarly)
{
    struct Case {
        int lead0, lead1;
        bool dual;
        int sourceType;
        int expectedLead;
    };
    const Case cases[] = {
        {5, 1, false, 0, 5},  {15, 1, false, 0, 15}, {5, 1, false, 1, 1},  {5, 1, false, 2, 1},
        {10, 10, false, 1, 10}, {10, 10, true, 1, 10}, {10, 10, true, 2, 1}, {10, 10, true, 3, 1},
    };
    std::int64_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "leads " << c.lead0 << "/" << c.lead1 << " dual " << c.dual << " type " << c.sourceType);
        g_bDualDvbBoard = c.dual;
        dialog_.m_nScheduleLead[0] = c.lead0;
        dialog_.m_nScheduleLead[1] = c.lead1;
        base += 100;
        dialog_.m_bScheduledRecording = false;
        Use({Entry(t0_ + base + 30, t0_ + base + 90, kScheduleReady, c.sourceType)});
        ASSERT_TRUE(dialog_.FindNextSchedule());
        TickAt(base + 30 - c.expectedLead - 1);
        EXPECT_FALSE(dialog_.m_bScheduledRecording);
        TickAt(base + 30 - c.expectedLead);
        EXPECT_TRUE(dialog_.m_bScheduledRecording);
    }
    g_bDualDvbBoard = false;
}

TEST_F(ScheduleClock, FinishesOneTimeEntriesThatRecordedAndPowersOffAfterTheLast)
{
    g_bRemotePowerBoard = true;
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "SchedulePower", 0x2);
    Use({Entry(t0_ + 3, t0_ + 63, kScheduleReady, 1)});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    TickAt(2);
    ASSERT_TRUE(dialog_.m_bScheduledRecording);
    // The recording runs (as the engine's start would have it).
    dialog_.m_bScheduleRecordAdmitted = dialog_.m_bScheduleRecordingRan = true;
    TickAt(62);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    TickAt(63);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    EXPECT_EQ(StatusesOnDisk(), std::vector<int>{kScheduleFinish});
    EXPECT_EQ(confirmations_, 1);
    EXPECT_EQ(PowerOffRequests(), 1);
    EXPECT_FALSE(dialog_.IsTimerArmed(TIMER_SCHEDULE)) << "the clock stops after the last entry";
}

// The power decision after a scheduled recording ended.
TEST_F(ScheduleClock, PowersOffOnlyWhenTheBoardTheSettingTheNextEntryAndTheUserAgree)
{
    struct Case {
        const char* what;
        bool powerBoard;
        DWORD schedulePower;
        std::int64_t nextStartAfterEnd;  // 0: no next entry
        bool userConfirms;
        int powerOffs;
        int confirmations;
    };
    const Case cases[] = {
        {"last entry", true, 0x2, 0, true, 1, 1},
        {"last entry, the user cancels", true, 0x2, 0, false, 0, 1},
        {"last entry, power-off not chosen", true, 0x1, 0, true, 0, 0},
        {"last entry, no power hardware", false, 0x2, 0, true, 0, 0},
        {"next entry 600 s on", true, 0x2, 600, true, 0, 0},
        {"next entry 630 s on", true, 0x2, 630, true, 0, 0},
        {"next entry 700 s on", true, 0x2, 700, true, 1, 1},
    };
    std::int64_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::power::ClearRecordedRequests();
        confirmations_ = 0;
        g_bRemotePowerBoard = c.powerBoard;
        confirmPowerOff_ = c.userConfirms;
        pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey),
                                     "SchedulePower", c.schedulePower);
        base += 2000;
        Use({Entry(t0_ + base, t0_ + base + 60)});
        ASSERT_TRUE(dialog_.FindNextSchedule());
        TickAt(base);
        ASSERT_TRUE(dialog_.m_bScheduledRecording);
        dialog_.m_bScheduleRecordAdmitted = dialog_.m_bScheduleRecordingRan = true;
        // The recording runs its whole length from its start; the next entry follows its end.
        const std::int64_t end = dialog_.m_tRunEnd;
        if (c.nextStartAfterEnd) {
            g_ScheduleList.Add(Entry(end + c.nextStartAfterEnd, end + c.nextStartAfterEnd + 60));
            ASSERT_EQ(g_ScheduleList.SaveToFile(), S_OK);
        }
        TickAt(end - t0_);
        EXPECT_FALSE(dialog_.m_bScheduledRecording);
        EXPECT_EQ(PowerOffRequests(), c.powerOffs);
        EXPECT_EQ(confirmations_, c.confirmations);
    }
}

TEST_F(ScheduleClock, TheSameOccurrenceStartsOnce)
{
    Use({Entry(t0_ + 5, t0_ + 65), Entry(t0_ + 300, t0_ + 360)});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    TickAt(0);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    // Searching again while it runs finds the running entry, which is not started again.
    dialog_.m_bScheduledRecording = false;
    ASSERT_TRUE(dialog_.FindNextSchedule());
    EXPECT_EQ(dialog_.m_nScheduleIndex, 0);
    TickAt(10);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
}

// While a dialog is up the entry waits; a record command the gate drops is sent again each
// tick; an entry whose recording never ran is not marked finished.
TEST_F(ScheduleClock, TheStartWaitsForTheCommandGateAndOnlyARecordingThatRanIsFinished)
{
    Use({Entry(t0_ + 10, t0_ + 130, kScheduleReady, 0, "news")});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    dialog_.m_bScanOpen = true;
    TickAt(5);
    EXPECT_FALSE(dialog_.m_bScheduledRecording) << "nothing starts under the scan dialog";
    EXPECT_FALSE(StartedEntry("news"));
    dialog_.m_bScanOpen = false;

    // A settings sheet that does not close at once: the start goes ahead, the record command is
    // dropped by the gate and sent again at each tick until the sheet is gone.
    StubbornSheet sheet;
    ASSERT_TRUE(sheet.CreateIndirect(StubbornSheet::Template(), &dialog_));
    ASSERT_EQ(dialog_.GetLastActivePopup(), &sheet);
    dialog_.m_pSettingSheet = &sheet;
    TickAt(6);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(StartedEntry("news"));
    EXPECT_FALSE(dialog_.m_bScheduleRecordAdmitted);
    TickAt(7);
    EXPECT_FALSE(dialog_.m_bScheduleRecordAdmitted);
    dialog_.m_pSettingSheet = nullptr;
    sheet.DestroyWindow();
    platform::ui::testing::ClearMessageBoxLog();
    TickAt(8);
    EXPECT_TRUE(dialog_.m_bScheduleRecordAdmitted) << "the record command got through";
    // This PC has no DVB engine: the recording could not start.
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                            [](const auto& box) { return box.text == "StartRecording: DVB engine not available!"; }));
    EXPECT_FALSE(g_bRecording);

    TickAt(dialog_.m_tRunEnd - t0_);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    EXPECT_EQ(StatusesOnDisk(), std::vector<int>{kScheduleReady}) << "nothing was recorded: not finished";
}

// The schedule page replaces the committed list while an entry is current: its status goes to
// that entry wherever it now is, and to none when it was deleted.
TEST_F(ScheduleClock, TheCurrentEntryIsLookedUpAgainAfterTheListChanged)
{
    const ScheduleRecord news = Entry(t0_ + 10, t0_ + 70, kScheduleReady, 0, "news");
    const ScheduleRecord film = Entry(t0_ + 1000, t0_ + 2000, kScheduleReady, 0, "film");
    Use({news});
    ASSERT_TRUE(dialog_.FindNextSchedule());
    ASSERT_EQ(dialog_.m_nScheduleIndex, 0);

    CScheduleList applied;
    applied.Add(film);
    applied.Add(news);
    g_ScheduleList.Copy(applied);
    dialog_.SetScheduleStatus(kScheduleCancel);
    EXPECT_EQ(StatusesOnDisk(), (std::vector<int>{kScheduleReady, kScheduleCancel}));
    EXPECT_EQ(dialog_.CurrentScheduleIndex(), 1);

    CScheduleList withoutNews;
    withoutNews.Add(film);
    g_ScheduleList.Copy(withoutNews);
    dialog_.SetScheduleStatus(kScheduleFinish);
    EXPECT_EQ(g_ScheduleList.GetAt(0).status, kScheduleReady);
    EXPECT_EQ(dialog_.CurrentScheduleIndex(), -1);
}

TEST_F(ScheduleClock, TheScheduledStartClosesOnlyTheProgramsOwnSettingSheet)
{
    // Another program's window with the sheet's title.
    CWnd foreign;
    ASSERT_TRUE(foreign.CreateEx(0, nullptr, "Setting", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    EXPECT_EQ(dialog_.CloseSettingSheet(), 0);
    EXPECT_TRUE(platform::ui::IsWindow(foreign.m_hWnd));

    // The program's own sheet (owned by the main window).
    CWnd sheet;
    ASSERT_TRUE(sheet.CreateEx(0, nullptr, "Setting", WS_POPUP | WS_CAPTION, RECT{0, 0, 200, 100}, &dialog_, 0));
    dialog_.m_pSettingSheet = &sheet;
    const HWND sheetHandle = sheet.m_hWnd;
    dialog_.CloseSettingSheet();
    EXPECT_FALSE(platform::ui::IsWindow(sheetHandle));
    EXPECT_TRUE(platform::ui::IsWindow(foreign.m_hWnd));
    dialog_.m_pSettingSheet = nullptr;
    foreign.DestroyWindow();
}

// What the scheduled start switches and tunes, source by source.
TEST_F(ScheduleClock, TheStartSwitchesToTheEntrysSourceAndTunesItsChannel)
{
    // Analog TV: the source switches unless analog TV is on; the tuner takes the entry's settings.
    ScheduleRecord analog = Entry(t0_ + 60, t0_ + 120, kScheduleReady, 1);
    analog.countryCode = 80;
    analog.tvStandard = 0x10;
    analog.inputType = 1;
    analog.analogChannel.channelNumber = 21;
    analog.analogChannel.audioMode = 2;
    g_ScheduleList.Add(analog);
    g_bAnalogTvOn = false;
    dialog_.StartSchedule(0);
    EXPECT_EQ(engines_.calls, (std::vector<std::string>{"switch 4", "analog country 80 standard 16 input 1 channel 21 audio 2"}));
    engines_.calls.clear();
    g_bAnalogTvOn = true;
    dialog_.StartSchedule(0);
    EXPECT_EQ(engines_.calls, (std::vector<std::string>{"analog country 80 standard 16 input 1 channel 21 audio 2"}));
    // A switch that falls back to DVB tunes nothing.
    engines_.calls.clear();
    engines_.analogShows = false;
    g_bAnalogTvOn = false;
    dialog_.StartSchedule(0);
    EXPECT_EQ(engines_.calls, std::vector<std::string>{"switch 4"});
    engines_.analogShows = true;

    // FM: the station is tuned also when FM already plays.
    ScheduleRecord fm = Entry(t0_ + 60, t0_ + 120, kScheduleReady, 2);
    fm.fmStation.frequencyHz = 99'300'000;
    g_ScheduleList.Add(fm);
    engines_.calls.clear();
    dialog_.m_bFmMode = false;
    dialog_.StartSchedule(1);
    EXPECT_EQ(engines_.calls, std::vector<std::string>{"switch 5"});
    EXPECT_EQ(dialog_.m_nFmFrequency, 99'300'000);
    EXPECT_FALSE(dialog_.m_CategoryCombo.IsWindowEnabled());
    engines_.calls.clear();
    dialog_.m_bFmMode = true;
    fm.fmStation.frequencyHz = 101'700'000;
    g_ScheduleList.SetAt(1, fm);
    dialog_.StartSchedule(1);
    EXPECT_EQ(engines_.calls, std::vector<std::string>{"fm 101700000"});
    EXPECT_EQ(dialog_.m_nFmFrequency, 101'700'000);
    dialog_.m_bFmMode = false;

    // DVB on a board with one system: switched to unless DVB is on; the tuning comes from the
    // entry's record (terrestrial: the second triple, no LNB).
    ScheduleRecord dvb = Entry(t0_ + 60, t0_ + 120, kScheduleReady, 0);
    dvb.dvbChannel.SetServiceName("Pravix Sport");
    dvb.dvbChannel.frequencyKHz = 522000;
    dvb.dvbChannel.transportStreamId = 2;
    dvb.dvbChannel.serviceId = 0x201;
    dvb.dvbChannel.videoPid = 0x201;
    dvb.dvbChannel.audioPids[0] = 0x280;
    dvb.dvbChannel.audioPids[1] = 0x290;
    dvb.dvbChannel.lastAudioIndex = 1;
    dvb.dvbChannel.audioIndex = 1;
    dvb.dvbChannel.polarisationOrMode = 2;
    dvb.dvbChannel.inversionOrGuard = 4;
    dvb.dvbChannel.positionOrBandwidth = 8;
    g_ScheduleList.Add(dvb);
    engines_.calls.clear();
    dialog_.m_bDvbOn = false;
    dialog_.m_nDvbSystem = DVB_Terrestrial;
    dialog_.StartSchedule(2);
    EXPECT_EQ(engines_.calls, std::vector<std::string>{"switch 0"});
    EXPECT_EQ(dialog_.m_TuningParams.frequencyKHz, 522000);
    EXPECT_EQ(dialog_.m_TuningParams.polarisationOrMode, 2);
    EXPECT_EQ(dialog_.m_TuningParams.inversionOrGuard, 4);
    EXPECT_EQ(dialog_.m_TuningParams.positionOrBandwidth, 8);
    EXPECT_EQ(dialog_.m_TuningParams.lofHighKHz, 0);
    EXPECT_EQ(dialog_.m_nVideoPid, 0x201);
    EXPECT_EQ(dialog_.m_nAudioPid, 0x290);
    EXPECT_EQ(dialog_.m_nCurSid, 0x201);
    EXPECT_EQ(dialog_.m_nCurTsid, 2);
    EXPECT_EQ(dialog_.m_strCurrentName, "Pravix Sport");
    engines_.calls.clear();
    dialog_.m_bDvbOn = true;
    dialog_.StartSchedule(2);
    EXPECT_TRUE(engines_.calls.empty());

    // A board with both DVB tuners: a DVB-S entry makes the window satellite, with defaultDVB.lst
    // as its list, and takes the first triple with that satellite's LNB frequencies.
    g_bDualDvbBoard = true;
    mainwindowtest::WriteDefaultList(mainwindowtest::DemoChannels(), DVB_Terrestrial);
    std::vector<DVBChannelRecord> satellites(3);
    satellites[0].SetServiceName("Sat One");
    ASSERT_TRUE(WriteChannelListFile(platform::paths::ExeDir() / "defaultDVB.lst", DVB_Satellite, satellites));
    dialog_.m_LofTable[2] = LofRow{10600000, 9750000, 11700000};
    ScheduleRecord sat = dvb;
    sat.sourceType = kScheduleSourceDvbS;
    sat.dvbChannel.satPolarisation = 1;
    sat.dvbChannel.satInversion = 1;
    sat.dvbChannel.satPosition = 2;
    sat.dvbChannel.frequencyKHz = 11953000;
    g_ScheduleList.Add(sat);
    engines_.calls.clear();
    dialog_.StartSchedule(3);
    EXPECT_EQ(dialog_.m_nDvbSystem, DVB_Satellite);
    EXPECT_EQ(g_nDvbSystem, DVB_Satellite);
    EXPECT_EQ(dialog_.m_DVBChannelArray.size(), 3u);
    EXPECT_EQ(engines_.calls, std::vector<std::string>{"switch 0"});
    EXPECT_EQ(dialog_.m_TuningParams.frequencyKHz, 11953000);
    EXPECT_EQ(dialog_.m_TuningParams.polarisationOrMode, 1);
    EXPECT_EQ(dialog_.m_TuningParams.positionOrBandwidth, 2);
    EXPECT_EQ(dialog_.m_TuningParams.lofLowKHz, 9750000);
    EXPECT_EQ(dialog_.m_TuningParams.lofHighKHz, 10600000);
    // And a DVB-T entry makes it terrestrial again with default.lst.
    dvb.sourceType = kScheduleSourceDvbT;
    g_ScheduleList.SetAt(2, dvb);
    dialog_.StartSchedule(2);
    EXPECT_EQ(dialog_.m_nDvbSystem, DVB_Terrestrial);
    EXPECT_EQ(dialog_.m_DVBChannelArray.size(), mainwindowtest::DemoChannels().size());
    g_bDualDvbBoard = false;
}

// The confirmation before a power-off: it powers off when its time runs out, and not when the
// user cancels.
TEST(PowerOffConfirmation, TheCountdownEndsInAPowerOffUnlessCancelled)
{
    mainwindowtest::PrepareProgram();
    EXPECT_TRUE(ConfirmScheduledPowerOff(nullptr, 1));

    CPowerOffDlg dialog(nullptr, 30);
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &dialog] {
        if (!dialog.m_hWnd || !dialog.IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        EXPECT_EQ(dialog.GetDlgItemText(1001), CPowerOffDlg::CountdownText(30));
        CWnd* cancel = dialog.GetDlgItem(IDCANCEL);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel->m_hWnd));
    });
    poll->start();
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// A weekly entry starts at the same local time on both sides of a daylight-saving change
// (Berlin, 31 March 2024), on the clock of the main window.
TEST(ScheduleClockAcrossDaylightSaving, AWeeklyEntryStartsAtItsLocalTimeEachWeek)
{
    const std::string zone = "Europe/Berlin";
    pravix::testing::ScopedTimeZone tz(zone);
    const auto t = pravix::testing::ZoneinfoEpochs(
        zone, {"2024-03-24 20:00:00", "2024-03-24 21:30:00", "2024-03-31 20:00:00", "2024-04-07 20:00:00"});
    pravix::testing::ScopedManualClock clock(std::chrono::system_clock::from_time_t(t[1]));
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("notuner");
    CTVApplicationDlg dialog;
    ASSERT_TRUE(dialog.Create(kMainDialogTemplate, nullptr));
    RecordingEngines engines;
    dialog.m_pSourceEngines = &engines;
    dialog.m_bEnginesStarted = true;
    dialog.m_bUiBusy = false;
    g_tLastStartedSchedule = 0;
    ScheduleRecord weekly = Entry(t[0], t[0] + 3600, kScheduleReady, 1, "weekly");
    weekly.weekdayMask = 1 << 1;  // Sunday
    g_ScheduleList.RemoveAll();
    g_ScheduleList.Add(weekly);
    ASSERT_EQ(g_ScheduleList.Save(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);

    auto tickAt = [&](std::int64_t when) {
        const auto now = std::chrono::system_clock::to_time_t(clock.clock().Now());
        clock.Advance(std::chrono::seconds(when - now));
        dialog.SendMessage(WM_TIMER, TIMER_SCHEDULE, 0);
    };
    for (int week = 0; week < 2; ++week) {
        const std::int64_t start = t[std::size_t(2 + week)];
        ASSERT_TRUE(dialog.FindNextSchedule());
        EXPECT_EQ(dialog.m_tNextStart, start) << pravix::testing::ZoneinfoLocalTime(zone, dialog.m_tNextStart);
        tickAt(start - 2);
        EXPECT_FALSE(dialog.m_bScheduledRecording) << "a lead of one second";
        tickAt(start - 1);
        EXPECT_TRUE(dialog.m_bScheduledRecording);
        tickAt(dialog.m_tRunEnd);
        EXPECT_FALSE(dialog.m_bScheduledRecording);
    }
    dialog.m_pSourceEngines = &dialog.m_DefaultSourceEngines;
    dialog.DestroyWindow();
}
