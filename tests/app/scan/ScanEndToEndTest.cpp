// The scan dialog on the simulated boards with the real engine: the main window runs on the
// demo board (and the satellite board), the dialog scans the Demo group of the installed
// transponder list, every service of the generated transport streams appears with its name
// and PIDs, OK saves the list and the main window lists the services. These run in real time
// (the scan's fixed waits and the SI acquisition's polling): about half a minute on the demo
// board, a minute and a half on the satellite board.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Paths.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace scantest;

constexpr int kScanTimeoutMs = 300000;
constexpr int kGraphTimeoutMs = 60000;

// A service as the generated stream's sidecar describes it.
struct ExpectedService {
    std::string name;
    int serviceId = 0;
    int videoPid = 0;
    std::set<int> audioPids;
    int ac3Pid = 0;
    int teletextPid = 0;
    int frequencyKHz = 0;
};

std::vector<ExpectedService> ServicesOf(const fs::path& sidecar)
{
    std::ifstream in(sidecar);
    const auto json = nlohmann::json::parse(in);
    std::vector<ExpectedService> services;
    for (const auto& s : json["services"]) {
        ExpectedService e;
        e.name = s["name"].get<std::string>();
        e.serviceId = s["serviceId"];
        e.videoPid = s.value("videoPid", 0);
        for (const auto& audio : s["audio"])
            if (audio.value("codec", "") != "ac3")
                e.audioPids.insert(audio["pid"].get<int>());
        e.ac3Pid = s.value("ac3Pid", 0);
        e.teletextPid = s.value("teletextPid", 0);
        e.frequencyKHz = json["delivery"]["frequencyKHz"];
        services.push_back(e);
    }
    return services;
}

// Every expected service is in the list once, with its name, its PIDs and all its audio
// streams (a service with a second language is one row with two audio PIDs).
void ExpectServicesListed(const std::vector<DVBChannelRecord>& list, const std::vector<ExpectedService>& expected)
{
    for (const ExpectedService& e : expected) {
        SCOPED_TRACE(e.name);
        int rows = 0;
        for (const DVBChannelRecord& r : list) {
            if (r.serviceId != e.serviceId || r.frequencyKHz != e.frequencyKHz)
                continue;
            ++rows;
            EXPECT_EQ(r.ServiceName(), e.name);
            EXPECT_EQ(r.videoPid, e.videoPid);
            EXPECT_EQ(r.ac3Pid, e.ac3Pid);
            EXPECT_EQ(r.teletextPid, e.teletextPid);
            ASSERT_GE(r.lastAudioIndex, 0);
            EXPECT_EQ(std::set<int>(r.audioPids, r.audioPids + r.lastAudioIndex + 1), e.audioPids);
            EXPECT_EQ(static_cast<std::size_t>(r.lastAudioIndex + 1), e.audioPids.size());
        }
        EXPECT_EQ(rows, 1);
    }
}

// The main window's current channel as its own thread sees it.
struct CurrentChannel {
    std::string name;
    int frequencyKHz = 0;
    int serviceId = 0;
    auto operator<=>(const CurrentChannel&) const = default;
};

CurrentChannel CurrentOf(const CTVApplicationDlg& main)
{
    return {main.m_strCurrentName, int(main.m_nCurFrequency), int(main.m_nCurSid)};
}

bool IsExpected(const CurrentChannel& c, const std::vector<ExpectedService>& expected)
{
    return std::any_of(expected.begin(), expected.end(), [&](const ExpectedService& e) {
        return e.name == c.name && e.frequencyKHz == c.frequencyKHz && e.serviceId == c.serviceId;
    });
}

bool GraphReady(CTVApplicationDlg& main)
{
    return main.m_pPhilipsDVB && main.m_pPhilipsDVB->IsGraphBuilt() && !main.m_bUiBusy;
}

TEST(ScanEndToEnd, TheDemoRegionListsEveryDemoServiceAndTheMainWindowShowsThem)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("demo");
    std::vector<ExpectedService> expected;
    for (const char* stream : {"demo-t474", "demo-t522", "demo-t618"}) {
        const auto services = ServicesOf(pravix::testing::DataDir() / "machine" / "demo" / (std::string(stream) + ".ts.json"));
        expected.insert(expected.end(), services.begin(), services.end());
    }
    ASSERT_FALSE(expected.empty());

    CTVApplicationDlg main;
    mainwindowtest::RunMainWindow(main, [&] {
        ASSERT_TRUE(mainwindowtest::WaitFor([&] { return GraphReady(main); }, kGraphTimeoutMs));
        CScanTransponderDlg scan(&main, main.m_nDvbSystem);
        const INT_PTR result = RunModal(scan, [&] {
            ASSERT_EQ(scan.m_GroupCombo.GetLBText(scan.m_GroupCombo.GetCurSel()), "Demo");
            Press(scan, IDC_DELETE_ALL_BUTTON);  // the scan alone fills the list
            // The main window's current channel follows the services the scan collects; its
            // window reads it on this thread meanwhile (the panel, the status line).
            const CurrentChannel before = CurrentOf(main);
            const int videoBefore = main.m_nVideoPid;
            std::set<CurrentChannel> seen;
            std::set<int> videoPids;
            auto look = [&] {
                seen.insert(CurrentOf(main));
                videoPids.insert(main.m_nVideoPid);
            };
            ASSERT_TRUE(ScanAndWait(scan, kScanTimeoutMs, look));
            look();
            seen.erase(before);
            videoPids.erase(videoBefore);
            EXPECT_FALSE(seen.empty()) << "the scan makes what it collects the current channel";
            for (const CurrentChannel& c : seen)
                EXPECT_TRUE(IsExpected(c, expected)) << c.name << " at " << c.frequencyKHz << " kHz, service " << c.serviceId;
            for (const int pid : videoPids)
                EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const ExpectedService& e) { return e.videoPid == pid; }))
                    << "video PID " << pid;
            ExpectServicesListed(scan.m_ChannelArray, expected);
            Press(scan, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        ExpectServicesListed(main.m_DVBChannelArray, expected);
        const auto saved = ReadChannelListFile(platform::paths::ExeDir() / "default.lst", DVB_Terrestrial);
        ASSERT_EQ(saved.status, ChannelListStatus::Ok);
        ExpectServicesListed(saved.records, expected);
        main.FillChannelList();
        EXPECT_GT(main.m_ChannelList.GetItemCount(), 0);
        const std::vector<std::string> rows = Column(main.m_ChannelList, 0);
        EXPECT_NE(std::find(rows.begin(), rows.end(), expected.front().name), rows.end());
    });
}

TEST(ScanEndToEnd, TwoSatellitesBehindAUniversalLnbOnTheSatelliteBoard)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("dvbs");
    std::vector<ExpectedService> expected;
    for (const char* stream : {"sat-a-h11953", "sat-a-v10847", "sat-b-h12188", "sat-b-v11303"}) {
        const auto services = ServicesOf(pravix::testing::DataDir() / "machine" / "muxes" / (std::string(stream) + ".ts.json"));
        expected.insert(expected.end(), services.begin(), services.end());
    }
    ASSERT_FALSE(expected.empty());

    CTVApplicationDlg main;
    mainwindowtest::RunMainWindow(main, [&] {
        ASSERT_TRUE(mainwindowtest::WaitFor([&] { return GraphReady(main); }, kGraphTimeoutMs));
        ASSERT_EQ(main.m_nDvbSystem, DVB_Satellite);
        CScanTransponderDlg scan(&main, main.m_nDvbSystem);
        const INT_PTR result = RunModal(scan, [&] {
            Press(scan, IDC_DELETE_ALL_BUTTON);
            for (const int satellite : {0, 1}) {
                Choose(scan, IDC_REGION_COMBO, satellite);
                Choose(scan, IDC_LNB_TYPE_COMBO, 0);  // universal LNB
                ASSERT_TRUE(ScanAndWait(scan, kScanTimeoutMs));
            }
            ExpectServicesListed(scan.m_ChannelArray, expected);
            for (const DVBChannelRecord& r : scan.m_ChannelArray)
                EXPECT_EQ(r.satPosition, r.frequencyKHz == 12188000 || r.frequencyKHz == 11303000 ? 1 : 0) << r.ServiceName();
            Press(scan, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        ExpectServicesListed(main.m_DVBChannelArray, expected);
        EXPECT_EQ(main.m_LofTable[1].lowKHz, 9750000);
    });
}

// The cable card starts in DVB-C (its tuner is the last row of the program's tuner list), scans
// its transponders from the installed cable list and plays a cable service with its picture.
TEST(ScanEndToEnd, TheCableCardStartsInDvbCScansAndPlays)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine("dvbc");
    std::vector<ExpectedService> expected;
    for (const char* stream : {"cable-c394", "cable-c402"}) {
        const auto services = ServicesOf(pravix::testing::DataDir() / "machine" / "muxes" / (std::string(stream) + ".ts.json"));
        expected.insert(expected.end(), services.begin(), services.end());
    }
    ASSERT_FALSE(expected.empty());

    CTVApplicationDlg main;
    bool bodyRan = false;
    mainwindowtest::RunMainWindow(main, [&] {
        bodyRan = true;
        ASSERT_TRUE(mainwindowtest::WaitFor([&] { return GraphReady(main); }, kGraphTimeoutMs))
            << pravix::testing::DebugLogText();
        EXPECT_EQ(main.m_nDvbSystem, DVB_Cable);
        EXPECT_EQ(main.GetWindowText(), "Pravix (DVB-Cable)");
        CScanTransponderDlg scan(&main, main.m_nDvbSystem);
        const INT_PTR result = RunModal(scan, [&] {
            ASSERT_EQ(scan.m_GroupCombo.GetLBText(scan.m_GroupCombo.GetCurSel()), "Demo");
            ASSERT_TRUE(ScanAndWait(scan, kScanTimeoutMs));
            ExpectServicesListed(scan.m_ChannelArray, expected);
            Press(scan, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        const auto saved = ReadChannelListFile(platform::paths::ExeDir() / "default.lst", DVB_Cable);
        ASSERT_EQ(saved.status, ChannelListStatus::Ok);
        ExpectServicesListed(saved.records, expected);

        // The free-TV category lists the two TV services; the first one plays with its picture.
        main.m_CategoryCombo.SetCurSel(0);
        main.OnSelchangeCategory();
        EXPECT_EQ(Column(main.m_ChannelList, 0), (std::vector<std::string>{"Cable 394", "Cable 402"}));
        main.m_ChannelList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        main.m_nCurFrequency = 0;
        main.OnClickChannelList();
        EXPECT_TRUE(mainwindowtest::WaitFor([&] { return main.m_strCurrentName == "Cable 394"; }));
        EXPECT_EQ(main.m_nCurFrequency, 394000);
        EXPECT_TRUE(mainwindowtest::WaitFor([] { return mainwindowtest::HasPicture(mainwindowtest::VideoPicture()); }));
    });
    EXPECT_TRUE(bodyRan) << "the main window closed at start-up";
}

}  // namespace
