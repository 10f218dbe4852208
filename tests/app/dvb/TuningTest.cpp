// Tuning through the facade and the graph: the terrestrial bandwidth word, the order of the
// DVB-T locator's setters by board, the satellite input and LNB, cable, locking and the
// signal levels, and the PID maps of the demultiplexer's pins.
#include "tests/app/dvb/DvbTestKit.h"

#include "common/AppGlobals.h"
#include "platform/bda/SetterLog.h"
#include "platform/core/Debug.h"
#include "platform/dshow/filters/DemuxInterfaces.h"

#include <algorithm>
#include <memory>

using namespace dvbtest;

namespace {

// A facade with its graph built on the current profile.
struct Engine {
    TestWindow window;
    // Declared after the window, so it is destroyed first, while the window whose handle it was
    // given still exists.
    std::unique_ptr<CPhilipsDVB> dvb;

    explicit Engine(DVBSystemType system)
    {
        // The checks in this constructor are EXPECT and not ASSERT, because a fatal assertion
        // returns from its function and a constructor cannot use one. A failed build is therefore
        // recorded and the test body still runs.
        dvb = std::make_unique<CPhilipsDVB>(window.m_hWnd);
        EXPECT_EQ(Build(*dvb, system), 0);
        EXPECT_TRUE(SUCCEEDED(dvb->RunGraph(true)));
    }
    // The graph is a static of the facade and does not belong to this dvb. Two Engines alive at
    // once would read the same pointer, so the tests keep one at a time; in the loops each is
    // destroyed before the next case builds its own.
    CBDAFilterGraph* Graph() const { return CPhilipsDVB::m_pFilterGraph; }
    bool WaitForLock(int timeoutMs = 10000)
    {
        return pravix::testing::WaitUntil([&] { return dvb->IsSignalLocked(); }, timeoutMs);
    }
};

// Cuts the setter's name out of each log entry, from behind the first "::" up to the first "(". In
// "DVBTLocator::put_Bandwidth(8)" these stand at 11 and 26, so 13 characters from 13 on give
// "put_Bandwidth". An entry must contain both marks.
std::vector<std::string> Methods(const std::vector<std::string>& entries)
{
    std::vector<std::string> methods;
    for (const auto& e : entries)
        methods.push_back(e.substr(e.find("::") + 2, e.find('(') - e.find("::") - 2));
    return methods;
}

std::string LastValue(const std::vector<std::string>& entries)
{
    // No entry at all gives a marker of its own, because a setter called with empty text gives ""
    // and the satellite test has to tell the two apart.
    if (entries.empty())
        return "<none>";
    const std::string& e = entries.back();
    // Takes what lies between the first "(" and the last ")", so a value that has parentheses
    // itself stays whole.
    return e.substr(e.find('(') + 1, e.rfind(')') - e.find('(') - 1);
}

struct BandwidthCase {
    // Goes into the row as it stands, in megahertz or in kilohertz: both 8 and 8000 must reach the
    // locator as 8.
    int word;
    const char* servicePack;
    bool wow64;
    int locatorMHz;
    bool onTheNode;  // the bandwidth also goes straight to the tuner's node
};

TEST(DvbTuning, TheBandwidthWordIsMegahertzAndReachesTheTunerNodeWhereItMust)
{
    // The node gets its extra setting under Service Pack 1 only, and not even there under WoW64.
    // The rows with 8000 and 7000 show that the division by 1000 holds for the node as well as for
    // the locator.
    const BandwidthCase cases[] = {
        {8, "Service Pack 2", false, 8, false}, {8000, "Service Pack 2", false, 8, false},
        {8, "Service Pack 1", false, 8, true},  {8000, "Service Pack 1", false, 8, true},
        {7000, "Service Pack 1", false, 7, true}, {8, "Service Pack 1", true, 8, false},
    };
    PrepareProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.word) + " " + c.servicePack + (c.wow64 ? " WoW64" : ""));
        // Service pack and WoW64 flag are both set before the Engine, so the graph is built and
        // started under the platform of the case.
        UseProfile("demo", [&](Json& p) { p["platform"]["os"]["servicePack"] = c.servicePack; });
        g_bWow64 = c.wow64;
        Engine e(DVB_Terrestrial);
        // Building and running the graph may log setters too; clearing here leaves only those that
        // SetChannel causes.
        bda::ClearSetterLog();
        const TuningParams row = TerrestrialRow(474000, c.word);
        ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "DVBTLocator::put_Bandwidth")), std::to_string(c.locatorMHz));
        // Counting starts at the tune request, so a bandwidth set on the node before it would not
        // be taken for one of the expected calls.
        const auto nodeBandwidth = SetterEntriesAfter("NetworkProvider::put_TuneRequest", "FrequencyFilter::put_Bandwidth");
        // The network provider sets it in its own transaction; the engine's own setting follows.
        EXPECT_EQ(nodeBandwidth.size(), c.onTheNode ? 2u : 1u);
        EXPECT_EQ(LastValue(nodeBandwidth), std::to_string(c.locatorMHz));
        // The 7 MHz case is checked by its setter values alone; a lock is expected only where the
        // row carries the 8 MHz with which 474000 kHz locks.
        if (c.locatorMHz == 8) {
            EXPECT_TRUE(e.WaitForLock());
        }
    }
}

struct OrderCase {
    const char* name;
    bool usbFrontEnd;
    const char* tunerName;  // replaces the demo board's tuner name
    bool wow64;
    // The complete list of locator setters in call order, with a setter that runs twice listed
    // twice.
    std::vector<std::string> order;
};

TEST(DvbTuning, TheTerrestrialSettersRunInTheOrderTheBoardNeeds)
{
    // The tail that the boards have in common. The cases differ only in how often and in which
    // order frequency and bandwidth come before it.
    const std::vector<std::string> rest = {"put_Mode", "put_Guard", "put_InnerFEC", "put_InnerFECRate", "put_Modulation"};
    // Takes the head by value so that it can append the tail to its own copy. A head of two names
    // gives seven calls, a head of four gives nine.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // The platform decides the plain pair: frequency then bandwidth, or the reverse under WoW64. A
    // USB front end or a hybrid tuner gets one more pair in front, bandwidth then frequency, which
    // is why USB under WoW64 shows the same pair twice. The 7135 name is in lower case to show
    // that the match on the tuner's name ignores case.
    const OrderCase cases[] = {
        {"PCI card", false, "Norvalix 7134 BDA DVBT Tuner", false, with({"put_CarrierFrequency", "put_Bandwidth"})},
        {"WoW64", false, "Norvalix 7134 BDA DVBT Tuner", true, with({"put_Bandwidth", "put_CarrierFrequency"})},
        {"USB front end", true, "Norvalix 7134 BDA DVBT Tuner", false,
         with({"put_Bandwidth", "put_CarrierFrequency", "put_CarrierFrequency", "put_Bandwidth"})},
        {"hybrid 7131", false, "Norvalix 7131 Hybrid DVBT Tuner", false,
         with({"put_Bandwidth", "put_CarrierFrequency", "put_CarrierFrequency", "put_Bandwidth"})},
        {"hybrid 7135", false, "norvalix 7135 hybrid dvbt tuner", false,
         with({"put_Bandwidth", "put_CarrierFrequency", "put_CarrierFrequency", "put_Bandwidth"})},
        {"USB front end under WoW64", true, "Norvalix 7134 BDA DVBT Tuner", true,
         with({"put_Bandwidth", "put_CarrierFrequency", "put_Bandwidth", "put_CarrierFrequency"})},
    };
    PrepareProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has to be in the profile before the Engine is built, since the graph takes its
        // tuner from the profile's devices.
        UseProfile("demo", [&](Json& p) { p["devices"][0]["filters"][0]["friendlyName"] = c.tunerName; });
        g_bUsbDvbFrontEnd = c.usbFrontEnd;
        g_bWow64 = c.wow64;
        Engine e(DVB_Terrestrial);
        bda::ClearSetterLog();
        const TuningParams row = TerrestrialRow(474000);
        ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
        // Compares the whole sequence, so a setter that is left out, added or moved fails the case
        // even if the tuner would lock.
        EXPECT_EQ(Methods(SetterEntriesAfter("", "DVBTLocator::")), c.order);
        // A USB front end gets the request twice.
        EXPECT_EQ(SetterEntriesAfter("", "NetworkProvider::put_TuneRequest").size(), c.usbFrontEnd ? 2u : 1u);
        EXPECT_TRUE(e.WaitForLock());
        // Both flags are program globals that outlive the Engine. The last case sets both, and
        // without the reset they would carry over into whatever runs next in this process.
        g_bUsbDvbFrontEnd = false;
        g_bWow64 = false;
    }
}

// What the simulated front end said about the last tuning that reached it.
std::string LastFrontEndLine()
{
    // Walks the log from its end, so the newest matching line wins. The rfind with position 0 is a
    // "starts with" test: it looks at the start of the line and nowhere else.
    const auto lines = platform::DebugLines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind("Machine: ", 0) == 0 && it->find(" front end ") != std::string::npos)
            return *it;
    // With no such line the result is empty, and a caller searching it for a phrase fails instead
    // of passing by accident.
    return {};
}

struct PositionCase {
    int position;
    int frequencyKHz;
    int polarisation;
    // The input word expected for the position: bit 0 of the position becomes bit 0 of the word
    // and bit 1 becomes bit 8. Position 3 is binary 11 and gives 0x101; positions outside 0 to 3
    // give 0.
    unsigned word;
    bool locks;
};

TEST(DvbTuning, TheSatellitePositionSelectsTheInputAndIsAppliedAgainOnEveryRun)
{
    // The transponders are told apart by input, frequency and polarisation together: 12188000
    // locks on input 1 and not on 0, and 10847000 locks vertically but not horizontally. Positions
    // 4 and -1 fall back to the word 0 and so lock on 11953000 just as position 0 does.
    const PositionCase cases[] = {
        {0, 11953000, BDA_POLARISATION_LINEAR_H, 0x000, true},
        {1, 12188000, BDA_POLARISATION_LINEAR_H, 0x001, true},
        {0, 12188000, BDA_POLARISATION_LINEAR_H, 0x000, false},
        {1, 11953000, BDA_POLARISATION_LINEAR_H, 0x001, false},
        {0, 10847000, BDA_POLARISATION_LINEAR_V, 0x000, true},
        {0, 10847000, BDA_POLARISATION_LINEAR_H, 0x000, false},
        {2, 11953000, BDA_POLARISATION_LINEAR_H, 0x100, false},
        {3, 11953000, BDA_POLARISATION_LINEAR_H, 0x101, false},
        {4, 11953000, BDA_POLARISATION_LINEAR_H, 0x000, true},
        {-1, 11953000, BDA_POLARISATION_LINEAR_H, 0x000, true},
    };
    PrepareProgram();
    UseProfile("dvbs");
    // One Engine serves all the cases, so each tuning starts from what the one before left, and a
    // change of input has to take effect on a running graph.
    Engine e(DVB_Satellite);
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " at " + std::to_string(c.frequencyKHz));
        bda::ClearSetterLog();
        // Without this, a case that logged nothing would find the previous case's front end line
        // and be judged by it.
        platform::ClearDebugLines();
        const TuningParams row = SatelliteRow(c.frequencyKHz, c.polarisation, c.position);
        ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
        EXPECT_EQ(e.Graph()->GetInputRange(), c.word);
        // The tuning space carries it as text, and the engine puts it on the tuner node.
        const std::string spaceValue = c.word == 0 ? "" : std::to_string(c.word);
        // The text is decimal: 0x100 is expected as "256" and 0x101 as "257". The word 0 is
        // written as empty text here, while the tuner node gets a plain 0.
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "DVBSTuningSpace::put_InputRange")), spaceValue);
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "FrequencyFilter::put_Range")), std::to_string(c.word));
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "LNBInfo::put_LocalOscilatorFrequencyLowBand")), "9750000");
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "LNBInfo::put_HighLowSwitchFrequency")), "11700000");
        EXPECT_EQ(LastValue(SetterEntriesAfter("", "DVBSLocator::put_SymbolRate")), "27500");
        if (c.locks) {
            EXPECT_TRUE(e.WaitForLock());
        } else {
            // The front end's last tuning found no transponder, so nothing locks later either.
            const std::string last = LastFrontEndLine();
            EXPECT_NE(last.find("finds no signal"), std::string::npos) << last;
            // Needs no wait, because the log line just checked already tells how the last tuning
            // ended.
            EXPECT_FALSE(e.dvb->IsSignalLocked());
        }
    }
    // Position 2 stays selected across a halt and a run.
    const TuningParams row = SatelliteRow(11953000, BDA_POLARISATION_LINEAR_H, 2);
    ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
    ASSERT_EQ(e.dvb->RunGraph(false), S_OK);
    // Cleared between the halt and the run, so the range found below can only have been set by
    // RunGraph(true) itself and not by the SetChannel before it. 256 is position 2's word, 0x100.
    bda::ClearSetterLog();
    ASSERT_TRUE(SUCCEEDED(e.dvb->RunGraph(true)));
    EXPECT_EQ(LastValue(SetterEntriesAfter("", "FrequencyFilter::put_Range")), "256");
}

TEST(DvbTuning, CableTunesFrequencySymbolRateAndModulation)
{
    PrepareProgram();
    UseProfile("dvbc");
    Engine e(DVB_Cable);
    bda::ClearSetterLog();
    const TuningParams row = CableRow(402000, 6900000, BDA_MOD_256QAM);
    ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
    // The full sequence for cable: unlike the terrestrial locator it has no bandwidth setter, and
    // the symbol rate stands in that place.
    EXPECT_EQ(Methods(SetterEntriesAfter("", "DVBCLocator::")),
              (std::vector<std::string>{"put_CarrierFrequency", "put_SymbolRate", "put_InnerFEC", "put_InnerFECRate",
                                        "put_Modulation"}));
    // The row gives symbols per second and the locator takes thousands: 6900000 / 1000 = 6900.
    EXPECT_EQ(LastValue(SetterEntriesAfter("", "DVBCLocator::put_SymbolRate")), "6900");
    EXPECT_TRUE(e.WaitForLock());
    // The readings settle after the lock: quality 90 and strength 80.
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return e.dvb->GetQualityLevel() == 6; }));
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return e.dvb->GetStrengthLevel() == 5; }));

    // Same frequency and symbol rate as before, so the modulation alone has to make the lock go
    // away.
    const TuningParams wrong = CableRow(402000, 6900000, BDA_MOD_64QAM);
    ASSERT_EQ(e.dvb->SetChannel(&wrong, 513, 640), 0);
    // The lock of the previous tuning may last a moment, so the test gives it up to three seconds
    // to drop. The result is ignored because the next line checks the state itself.
    pravix::testing::WaitUntil([&] { return !e.dvb->IsSignalLocked(); }, 3000);
    EXPECT_FALSE(e.dvb->IsSignalLocked());
    EXPECT_LE(e.dvb->GetQualityLevel(), 2);
}

TEST(DvbTuning, TheDemoTransponderLocksWithItsReadings)
{
    PrepareProgram();
    UseProfile("demo");
    Engine e(DVB_Terrestrial);
    const TuningParams row = TerrestrialRow(474000);
    ASSERT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
    ASSERT_TRUE(e.WaitForLock());
    DvbSignalStatistics s;
    // The readings settle after the lock.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        // Every poll writes into s, so when the wait succeeds s holds the settled reading and the
        // checks below need no further call.
        return e.Graph()->GetSignalStatistics(&s) == S_OK && s.strength == 82 && s.quality == 94;
    }));
    EXPECT_EQ(s.strength, 82);
    EXPECT_EQ(s.quality, 94);
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(e.dvb->GetQualityLevel(), 6);
    // Strength 82 reads as level 6 here while the cable board's 80 reads as 5, so the two tests
    // together hold the step between these levels in place.
    EXPECT_EQ(e.dvb->GetStrengthLevel(), 6);

    // The demo board has no transponder at this frequency, so the lock on 474000 kHz must go and
    // not be reported on.
    const TuningParams nothing = TerrestrialRow(490000);
    ASSERT_EQ(e.dvb->SetChannel(&nothing, 513, 640), 0);
    pravix::testing::WaitUntil([&] { return !e.dvb->IsSignalLocked(); }, 3000);
    EXPECT_FALSE(e.dvb->IsSignalLocked());
}

// ---- PID maps -----------------------------------------------------------------------------

std::vector<ULONG> MappedPids(IPin* pin);

// A tuner whose driver refuses the tune request: the tuning still goes on with the tuner-node
// settings (satellite input and LNB; terrestrial bandwidth where the platform wants it) and
// the PID maps, and reports success; the tuner keeps the frequency it had.
TEST(DvbTuning, ATunerThatRefusesTheRequestStillGetsItsNodeSettingsAndThePids)
{
    struct Case {
        const char* profile;
        DVBSystemType system;
        TuningParams first;    // a transponder the tuner takes
        TuningParams refused;  // one its driver refuses
        // Log text with its value, matched as part of a line, so a setter called with a different
        // value does not count.
        std::vector<std::string> nodeSettings;  // what the engine puts on the tuner's node itself
        bool staysLocked;  // the node settings leave the old transponder receivable
    };
    // The terrestrial refusal leaves frequency and bandwidth as they were, so the old lock
    // survives. The satellite one moves the input from 0 to 1 while the tuner stays on 11953000,
    // which input 1 does not carry.
    const Case cases[] = {
        {"demo", DVB_Terrestrial, TerrestrialRow(474000), TerrestrialRow(522000), {"FrequencyFilter::put_Bandwidth(8)"}, true},
        {"dvbs", DVB_Satellite, SatelliteRow(11953000, BDA_POLARISATION_LINEAR_H, 0),
         SatelliteRow(12188000, BDA_POLARISATION_LINEAR_H, 1),
         {"FrequencyFilter::put_Range(1)", "LNBInfo::put_LocalOscilatorFrequencyLowBand(9750000)"},
         false},  // the old frequency on the new satellite input
    };
    PrepareProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        UseProfile(c.profile, [&](Json& p) {
            p["platform"]["os"]["servicePack"] = "Service Pack 1";  // the bandwidth goes to the node too
            // Only the second frequency is refused. The first must be accepted and locked, or
            // there would be no earlier state for the tuner to keep.
            p["frontEnds"][0]["faults"]["refusedFrequenciesKHz"] = Json::array({c.refused.frequencyKHz});
        });
        Engine e(c.system);
        ASSERT_EQ(e.dvb->SetChannel(&c.first, 513, 640), 0);
        ASSERT_TRUE(e.WaitForLock());

        bda::ClearSetterLog();
        platform::ClearDebugLines();
        // PIDs 514 and 656 differ from the 513 and 640 of the first tuning, so the pins can only
        // show them if the mapping ran after the refusal.
        EXPECT_EQ(e.dvb->SetChannel(&c.refused, 514, 656), 0) << "the refusal is not the tuning's end";
        EXPECT_TRUE(pravix::testing::DebugLogged("refuses to tune to " + std::to_string(c.refused.frequencyKHz)));
        // A copy of the log, so the iterator into it stays valid while the checks below run.
        const auto afterRequest = bda::SetterLog();
        const auto request = std::find_if(afterRequest.begin(), afterRequest.end(), [](const std::string& line) {
            return line.find("NetworkProvider::put_TuneRequest") != std::string::npos;
        });
        // Has to hold before the counting, because the iterator is the start of the counted range;
        // at the end of the log every count would be 0.
        ASSERT_NE(request, afterRequest.end());
        // Each setting comes once in the network provider's own (refused) transaction and
        // once more from the engine.
        for (const std::string& setting : c.nodeSettings)
            EXPECT_EQ(std::count_if(request, afterRequest.end(),
                                    [&](const std::string& line) { return line.find(setting) != std::string::npos; }),
                      2)
                << setting;
        ComPtr<IBaseFilter> demux = FilterNamed(e.Graph(), "Demux");
        EXPECT_EQ(MappedPids(PinNamed(demux, "Video")), (std::vector<ULONG>{514}));
        EXPECT_EQ(MappedPids(PinNamed(demux, "Audio")), (std::vector<ULONG>{656}));
        if (c.staysLocked) {
            EXPECT_TRUE(e.dvb->IsSignalLocked()) << "the tuner stays where it was";
        }
    }
}

std::vector<ULONG> MappedPids(IPin* pin)
{
    // A null pin, or one without a PID map interface, yields the empty list, so comparisons with
    // expected PIDs fail there instead of crashing.
    std::vector<ULONG> pids;
    ComPtr<IMPEG2PIDMap> map;
    if (!pin || FAILED(pin->QueryInterface(IID_PPV_ARGS(&map))))
        return pids;
    ComPtr<IEnumPIDMap> e;
    map->EnumPIDMap(&e);
    PID_MAP entry;
    // Fetches one entry per call, the case in which COM enumerators accept a null pointer for the
    // fetched count. Anything but S_OK ends the loop, and a null enumerator never enters it.
    while (e && e->Next(1, &entry, nullptr) == S_OK)
        pids.push_back(entry.ulPID);
    return pids;
}

TEST(DvbPidMap, AnElementaryStreamPinCarriesOnlyTheNewPidHoweverManyItHad)
{
    PrepareProgram();
    UseProfile("demo");
    Engine e(DVB_Terrestrial);
    ComPtr<IBaseFilter> demux = FilterNamed(e.Graph(), "Demux");
    ComPtr<IPin> video = PinNamed(demux, "Video");
    ASSERT_TRUE(video);
    ComPtr<IMPEG2PIDMap> map;
    ASSERT_EQ(video->QueryInterface(IID_PPV_ARGS(&map)), S_OK);
    for (ULONG count : {1u, 5u, 6u, 12u}) {
        std::vector<ULONG> old;
        for (ULONG i = 0; i < count; ++i)
            old.push_back(0x100 + i);
        // Maps straight on the pin's own interface, which adds, to give the pin a known load
        // before the graph's method has to replace it. Twelve PIDs run from 0x100 to 0x10B, so the
        // 513 (0x201) mapped next is never among them.
        ASSERT_EQ(map->MapPID(count, old.data(), MEDIA_ELEMENTARY_STREAM), S_OK);
        // At least, not exactly: from the second round on the pin also still carries the 513 of
        // the round before.
        ASSERT_GE(MappedPids(video).size(), count);
        ASSERT_EQ(e.Graph()->MapAVPids(513, 640), S_OK);
        EXPECT_EQ(MappedPids(video), std::vector<ULONG>{513}) << count << " PIDs before";
    }
    ComPtr<IPin> audio = PinNamed(demux, "Audio");
    EXPECT_EQ(MappedPids(audio), std::vector<ULONG>{640});

    // Transport payload replaces as well; PSI sections add to what is there.
    ULONG payload[] = {0x300, 0x301, 0x302, 0x303, 0x304, 0x305};
    // Six payload PIDs go in first, then one. Only 0x310 may be left, without the other payload
    // PIDs or the elementary 513.
    ASSERT_EQ(e.Graph()->MapPid(video, payload, 6, MEDIA_TRANSPORT_PAYLOAD), S_OK);
    ULONG one[] = {0x310};
    ASSERT_EQ(e.Graph()->MapPid(video, one, 1, MEDIA_TRANSPORT_PAYLOAD), S_OK);
    EXPECT_EQ(MappedPids(video), std::vector<ULONG>{0x310});
    ASSERT_EQ(e.dvb->MapPsiPid(0x12), S_OK);
    ASSERT_EQ(e.dvb->MapPsiPid(0x14), S_OK);
    EXPECT_EQ(MappedPids(PinNamed(demux, "Sections")), (std::vector<ULONG>{0x12, 0x14}));

    // Each of the three calls has just one bad argument: the pin, the array or the count.
    EXPECT_EQ(e.Graph()->MapPid(nullptr, one, 1, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_EQ(e.Graph()->MapPid(video, nullptr, 1, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_EQ(e.Graph()->MapPid(video, one, 0, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
}

TEST(DvbPidMap, AFailedVideoOrAudioMappingIsReported)
{
    PrepareProgram();
    UseProfile("demo");
    Engine e(DVB_Terrestrial);
    // The largest PID is 0x1FFF, so 0x2000 is the first value that does not fit.
    constexpr int kNoSuchPid = 0x2000;  // PIDs are 13 bits
    EXPECT_TRUE(FAILED(e.Graph()->MapAVPids(kNoSuchPid, 640)));
    EXPECT_TRUE(FAILED(e.Graph()->MapAVPids(513, kNoSuchPid)));
    // A valid pair right after the two failures shows that a failed mapping does not block the
    // next one.
    EXPECT_EQ(e.Graph()->MapAVPids(513, 640), S_OK);

    // The facade turns it into a DvbError even though no build step recorded one.
    EXPECT_NE(e.dvb->SetPids(kNoSuchPid, 640), 0);
    EXPECT_NE(e.dvb->SetPids(513, kNoSuchPid), 0);
    EXPECT_EQ(e.dvb->SetPids(513, 640), 0);
    const TuningParams row = TerrestrialRow(474000);
    EXPECT_NE(e.dvb->SetChannel(&row, kNoSuchPid, 640), 0);
    EXPECT_EQ(e.dvb->SetChannel(&row, 513, 640), 0);
}

TEST(DvbPidMap, WithoutAGraphThePinsAndTheTunerAreMissing)
{
    PrepareProgram();
    UseProfile("demo");
    // Never built, so it has neither pins nor a tuner. Each call has to report that with its own
    // error code and must not dereference what is not there.
    CBDAFilterGraph graph;
    EXPECT_EQ(graph.MapAVPids(513, 640), E_INVALIDARG);
    EXPECT_EQ(graph.MapPsiPid(0x12), E_FAIL);
    // Starts with values other than 0, so the zeros checked below prove that the failing call
    // clears the structure and does not leave old readings in it.
    DvbSignalStatistics s{1, 2, 3, 4};
    EXPECT_EQ(graph.GetSignalStatistics(&s), E_NOINTERFACE);
    EXPECT_EQ(s.strength, 0);
    EXPECT_EQ(s.quality, 0);
    EXPECT_EQ(s.present, 0);
    EXPECT_EQ(s.locked, 0);
    EXPECT_EQ(graph.GetLastDvbError(), DVBERR_GENERAL);
    EXPECT_TRUE(pravix::testing::DebugLogged("pNetworkProvider->QI: Can't QI for IBDA_Topology."));
    EXPECT_EQ(graph.PutTunerBandwidth(8), E_NOINTERFACE);
    DvbLocatorParams params;
    EXPECT_EQ(graph.TuneToChannel(&params, 513, 640), E_FAIL);
}

}  // namespace
