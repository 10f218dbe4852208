// The order of the SI acquisition's steps, on a graph whose PSI parser answers from a script:
// a channel change waits for the table requests before it tunes, the scan never finds every
// table done with an old transport stream id or with an SDT that the PAT thread is about to
// read again. Each case drives the threads to the moment that matters through the parser and
// the state words, not by chance.
#include "tests/app/dvb/ScriptedFilters.h"
#include "tests/app/dvb/SiTestKit.h"

#include "platform/core/Debug.h"

#include <algorithm>
#include <memory>
#include <mutex>

using namespace sitest;
using namespace dvbtest;

namespace {

constexpr LONG kTransportStreamId = 0x0ABC;
constexpr LONG kServiceId = 1;

bool AllTablesDone(const std::array<int, kSiStateWords>& states)
{
    return states[SI_REQ_PAT] == SI_STATE_DONE && states[SI_REQ_PMT] == SI_STATE_DONE &&
           states[SI_REQ_SDT] == SI_STATE_DONE;
}

// Timings that keep the requests waiting as long as a test holds a table back.
SiTimings Patient()
{
    SiTimings t;
    t.patPollMs = 5;
    t.patRetries = 100000;
    t.pmtPollMs = 5;
    t.pmtRetries = 100000;
    t.programsWaitMs = 10;
    t.programsWaits = 100000;
    return t;
}

class SiOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseProfile("demo");
        RegisterSystemClassesNow();
        parser_ = UseScriptedPsiParser();
        Psi().patReady = Psi().pmtReady = Psi().sdtReady = true;
        Psi().sdtReads = 0;
        Psi().onCall = nullptr;
        {
            std::scoped_lock lock(Psi().lock);
            Psi().transportStreamId = kTransportStreamId;
            Psi().programs = {{kServiceId, 0x100, {{0x02, 0x101}, {0x03, 0x102}}}};
            Psi().services = {{kServiceId, "Scripted One", "Scripted", 0}};
        }
        window_ = std::make_unique<TestWindow>();
        dvb_ = std::make_unique<CPhilipsDVB>(window_->m_hWnd);
        ASSERT_EQ(Build(*dvb_, DVB_Terrestrial), 0);
        ASSERT_NE(CPhilipsDVB::m_pFilterGraph->GetPsiParser(), nullptr);
    }
    void TearDown() override
    {
        dvb_.reset();
        window_.reset();
    }

    ClassStandIn parser_;
    std::unique_ptr<TestWindow> window_;
    std::unique_ptr<CPhilipsDVB> dvb_;
};

// What the state words looked like each time their lock was released.
class StateLog {
public:
    struct Entry {
        std::array<int, kSiStateWords> states;
        int sdtReads;
        int transportStreamId;
    };

    // Watches `si`; `withTransportStreamId` also reads the id the scan would read at that moment.
    void Watch(CPhilipsDVB_SI& si, bool withTransportStreamId)
    {
        si.SetStateObserver([this, &si, withTransportStreamId](const std::array<int, kSiStateWords>& states) {
            // Reading the id releases the lock again: that release is not one to note.
            thread_local bool inside = false;
            if (inside)
                return;
            inside = true;
            const int tsid = withTransportStreamId ? si.GetTransportStreamId() : 0;
            inside = false;
            std::scoped_lock lock(lock_);
            entries_.push_back({states, Psi().sdtReads.load(), tsid});
        });
    }
    // The moments at which the scan would find PAT, PMT and SDT done.
    std::vector<Entry> AllDone()
    {
        std::scoped_lock lock(lock_);
        std::vector<Entry> done;
        std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(done),
                     [](const Entry& e) { return AllTablesDone(e.states); });
        return done;
    }

private:
    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace

// The PMTs are held back until the SDT request has read its table, so that the PAT thread
// reads the SDT once more after them and the scan's tables become done on that thread.
void ScanWithTheSdtReadFirst(CPhilipsDVB_SI& si)
{
    Psi().pmtReady = false;
    si.StartScan();
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return si.GetTableState(SI_REQ_SDT) == SI_STATE_DONE; }));
    EXPECT_EQ(Psi().sdtReads.load(), 1);
    EXPECT_NE(si.GetTableState(SI_REQ_PMT), SI_STATE_DONE);
    Psi().pmtReady = true;
    ASSERT_EQ(WaitForPrograms(si), SI_STATE_DONE);
    EXPECT_EQ(Psi().sdtReads.load(), 2);
}

TEST_F(SiOrder, TheScanFindsEveryTableDoneOnlyWithThisPatsTransportStreamId)
{
    StateLog log;
    CPhilipsDVB_SI si(nullptr, Patient());
    log.Watch(si, true);
    EXPECT_EQ(si.GetTransportStreamId(), 0) << "nothing read yet";
    ScanWithTheSdtReadFirst(si);
    EXPECT_EQ(si.GetTransportStreamId(), kTransportStreamId);
    si.StopAll();
    si.SetStateObserver(nullptr);

    const auto done = log.AllDone();
    ASSERT_FALSE(done.empty());
    for (const auto& e : done)
        EXPECT_EQ(e.transportStreamId, kTransportStreamId) << "a scan polling now reads the id before the PAT's";
}

TEST_F(SiOrder, TheServicesComeFromTheSdtThePatThreadReadsAfterThePmts)
{
    StateLog log;
    CPhilipsDVB_SI si(nullptr, Patient());
    log.Watch(si, false);
    ScanWithTheSdtReadFirst(si);
    si.StopAll();
    si.SetStateObserver(nullptr);

    // Between the PMTs' end and that second reading, the tables never all read done: the
    // programs thread would have built the services from the first reading.
    const auto done = log.AllDone();
    ASSERT_FALSE(done.empty());
    for (const auto& e : done)
        EXPECT_EQ(e.sdtReads, 2) << "all tables done while an SDT reading was outstanding";
    const auto entries = si.GetServiceEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries[0].name), "Scripted One");
    EXPECT_EQ(entries[0].videoPid, 0x101);
    EXPECT_EQ(entries[0].audioPid, 0x102);
}

TEST_F(SiOrder, AChannelChangeTunesOnlyOnceTheTableRequestsHaveEnded)
{
    // The PAT request stops inside the parser until the test lets it go on.
    platform::Event inParser(platform::EventReset::Manual);
    platform::Event goOn(platform::EventReset::Manual);
    Psi().onCall = [&](const std::string& operation) {
        platform::OutputDebugString("scripted parser: " + operation);
        if (operation == "IsPatReady") {
            inParser.Set();
            platform::WaitForSingleObject(goOn, INFINITE);
        }
    };
    CPhilipsDVB_SI& si = *CPhilipsDVB::m_pSI;
    si.StartScan();
    ASSERT_EQ(platform::WaitForSingleObject(inParser, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return ThreadAlive("SI programs"); }));

    // The scan worker's way in: SetChannel from a thread of its own, with COM as the worker has.
    std::atomic<bool> returned{false};
    std::atomic<int> result{-1};
    platform::Thread changer;
    ASSERT_TRUE(changer.Start([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const TuningParams row = TerrestrialRow(522000);
        result = dvb_->SetChannel(&row, 0, 0);
        returned = true;
        CoUninitialize();
        return DWORD(0);
    }));
    // The change raises the abort, which ends the programs thread; the PAT request runs on.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return returned || !ThreadAlive("SI programs"); }));
    EXPECT_FALSE(returned.load()) << "the channel change went on while the PAT request ran";
    EXPECT_FALSE(pravix::testing::DebugLogged("tuned to 522000 kHz"));

    goOn.Set();
    ASSERT_EQ(changer.Wait(60000), WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), 0);
    for (int type = 0; type < kSiStateWords; ++type)
        EXPECT_EQ(si.GetTableState(type), SI_STATE_PENDING) << type;
    // The tune came after the last call of every request.
    const auto lines = platform::DebugLines();
    const auto tuned = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("tuned to 522000 kHz") != std::string::npos; });
    ASSERT_NE(tuned, lines.end());
    EXPECT_TRUE(std::none_of(tuned, lines.end(),
                             [](const std::string& l) { return l.rfind("scripted parser: ", 0) == 0; }));
    Psi().onCall = nullptr;
}
