// The tuner server: registration and creation by class id, the object before and after
// InitTuner on each path, the requests it sends to the card (call-order tables from the bus
// log), the board id → driver choice, the filter path's requests, and tuning an analog
// channel on the demo, hybrid and USB TV boards.
#include "tuner/FilterTvTuner.h"
#include "tuner/IKSDeviceTuner.h"
#include "tuner/KSDeviceTuner.h"

#include "platform/com/Installer.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiTesting.h"
#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"

#include <dlfcn.h>

namespace {

using namespace tunertest;
using Lines = std::vector<std::string>;
using machine::AnalogMode;
using pravix::testing::ScopedManualClock;

// These are rows of the country table, not dialling codes: Germany is row 82 here, while
// PutCountryCode takes 49 for it.
constexpr LONG kGermany = 82;
constexpr LONG kTaiwan = 209;
constexpr LONG kUkraine = 224;
constexpr LONG kArgentina = 8;
constexpr LONG kChina = 45;
// The input type for antenna; 0 selects cable, which a new object starts with. The channel plan
// depends on it as well as on the country.
constexpr LONG kAntenna = 1;

// Ties COM's lifetime to the object's, so each successful CoInitializeEx is matched by one
// CoUninitialize even when a test returns early from a failed assertion.
class ComApartment {
public:
    ComApartment() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~ComApartment() { CoUninitialize(); }
};

// Base of the server tests: it registers the server before each test and offers two ways to get a
// tuner. Create gives a bare object, and Ready one that is already initialised, with empty logs.
class TunerServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The installer step runs before each test, not once for the suite, because the
        // registration test removes the class and its ProgIDs again.
        const auto installed = platform::install::RunInstallerStep();
        ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
    }
    ComPtr<IKSDeviceTuner> Create()
    {
        // The object is made by class id, so it comes from the registered server library. If
        // creation fails the pointer stays empty and the caller gets a null tuner.
        ComPtr<IKSDeviceTuner> tuner;
        EXPECT_EQ(tuner.CoCreateInstance(CLSID_KSDeviceTuner), S_OK);
        return tuner;
    }
    // A tuner on `profile`, initialised on `path`, with the log cleared.
    ComPtr<IKSDeviceTuner> Ready(const char* profile, LONG path, const std::function<void(Json&)>& edit = {})
    {
        // The profile is chosen before the object exists, so InitTuner meets the board that the
        // test asked for.
        UseProfile(profile, edit);
        auto tuner = Create();
        if (tuner) {
            EXPECT_EQ(tuner->InitTuner(path), S_OK);
        }
        // Some profiles have no PCI chip, and Chip() can then be null.
        if (Chip())
            Chip()->ClearLog();
        platform::ClearDebugLines();
        return tuner;
    }
    // As a member of the fixture it outlives the tuner pointers local to a test body, so they are
    // released before COM is closed.
    ComApartment com;
    ScopedManualClock clock;
};

// Ready() clears the debug log, so InitTuner's own lines are read from a tuner made here.
void* QuadrelExport(const char* name)
{
    // The handle is not closed, so a function pointer taken from the library stays valid for the
    // rest of the process.
    void* library = dlopen((platform::paths::LibDir() / "libQuadrel.so").c_str(), RTLD_NOW);
    return library ? dlsym(library, name) : nullptr;
}

TEST_F(TunerServer, RegistrationNamesTheClassAndItsProgIds)
{
    using platform::RegKey;
    using platform::RegRoot;
    const std::string clsid = GuidToString(CLSID_KSDeviceTuner);
    RegKey key;
    ASSERT_EQ(key.Open(RegRoot::ClassesRoot, "CLSID\\" + clsid), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryString(""), "KSDeviceTuner Class");
    RegKey sub;
    ASSERT_EQ(sub.Open(key, "InprocServer32"), ERROR_SUCCESS);
    EXPECT_EQ(sub.QueryString(""), (platform::paths::LibDir() / "libQuadrel.so").string());
    EXPECT_EQ(sub.QueryString("ThreadingModel"), "Apartment");
    ASSERT_EQ(sub.Open(key, "ProgID"), ERROR_SUCCESS);
    EXPECT_EQ(sub.QueryString(""), "Quadrel.KSDeviceTuner.1");
    ASSERT_EQ(sub.Open(key, "VersionIndependentProgID"), ERROR_SUCCESS);
    EXPECT_EQ(sub.QueryString(""), "Quadrel.KSDeviceTuner");
    EXPECT_EQ(sub.Open(key, "Programmable"), ERROR_SUCCESS);
    ASSERT_EQ(sub.Open(key, "TypeLib"), ERROR_SUCCESS);
    EXPECT_EQ(sub.QueryString(""), "{43512AE2-4F09-4EEC-80EC-C35170DC4B4F}");
    ASSERT_EQ(sub.Open(RegRoot::ClassesRoot, "Quadrel.KSDeviceTuner\\CurVer"), ERROR_SUCCESS);
    EXPECT_EQ(sub.QueryString(""), "Quadrel.KSDeviceTuner.1");
    // The versioned and the version-independent ProgID must both lead to the same class.
    for (const char* progId : {"Quadrel.KSDeviceTuner", "Quadrel.KSDeviceTuner.1"}) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK) << progId;
        EXPECT_EQ(found, CLSID_KSDeviceTuner) << progId;
    }

    // Unregistering comes last because it removes the keys read above. The class key and both
    // ProgIDs have to be gone afterwards.
    auto unregister = reinterpret_cast<HRESULT (*)()>(QuadrelExport("DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_NE(key.Open(RegRoot::ClassesRoot, "CLSID\\" + clsid), ERROR_SUCCESS);
    EXPECT_NE(key.Open(RegRoot::ClassesRoot, "Quadrel.KSDeviceTuner"), ERROR_SUCCESS);
    EXPECT_NE(key.Open(RegRoot::ClassesRoot, "Quadrel.KSDeviceTuner.1"), ERROR_SUCCESS);
}

TEST_F(TunerServer, TheObjectAnswersItsInterfacesAndItsDispatchNames)
{
    auto tuner = Create();
    ASSERT_TRUE(tuner);
    EXPECT_TRUE(tuner.As<IKSDeviceBDATuner>());
    auto dispatch = tuner.As<IDispatch>();
    ASSERT_TRUE(dispatch);
    // The names are arrays and not literals because LPOLESTR points to writable characters. The
    // second one is in lower case and still resolves to the Channel member, DISPID 4, so case does
    // not matter.
    OLECHAR name[] = u"GetChannelFrequency";
    OLECHAR other[] = u"channel";
    LPOLESTR names[] = {name, other};
    DISPID ids[2] = {};
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 23);
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names + 1, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 4);
    // Names after the first are the member's parameters, which have no DISPIDs here.
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    // The call failed as a whole, yet the member's own id was filled in. The unresolved name gets
    // DISPID_UNKNOWN.
    EXPECT_EQ(ids[0], 23);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    OLECHAR unknown[] = u"Tune";
    LPOLESTR unknownNames[] = {unknown};
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, unknownNames, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(TunerServer, AFreshObjectAndWhatItRefusesBeforeInitTuner)
{
    UseProfile("demo");
    auto tuner = Create();
    // A new object already has a country, a standard, an input type and a channel mode to report,
    // without having touched a chip: row 209, M/N, cable and 0.
    LONG v = -1;
    EXPECT_EQ(tuner->GetNoOfCountry(&v), S_OK);
    EXPECT_EQ(v, 244);
    EXPECT_EQ(tuner->get_NXCountryCode(&v), S_OK);
    EXPECT_EQ(v, kTaiwan);
    EXPECT_EQ(tuner->GetTVStandard(&v), S_OK);
    EXPECT_EQ(v, TVSTD_MN);
    EXPECT_EQ(tuner->get_InputType(&v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(tuner->get_Mode(&v), S_OK);
    EXPECT_EQ(v, 0);
    ComBstr name;
    // With 244 countries the rows run from 0 to 243, so 243 is the last valid one and 244 the
    // first refused.
    EXPECT_EQ(tuner->GetCountryName(&name, 243), S_OK);
    EXPECT_EQ(name.Utf8(), "Russia(PAL_B)");
    EXPECT_EQ(tuner->GetCountryName(&name, 244), E_FAIL);
    EXPECT_EQ(tuner->GetCountryName(&name, -1), E_FAIL);
    EXPECT_EQ(tuner->GetCountryName(nullptr, 1), E_POINTER);

    LONG first = 0, last = 0;
    ULONG hz = 7;
    EXPECT_EQ(tuner->put_Channel(2), E_FAIL);
    EXPECT_EQ(tuner->put_NXCountryCode(kGermany), E_FAIL);
    EXPECT_EQ(tuner->ChannelMinMax(&first, &last), E_FAIL);
    EXPECT_EQ(tuner->PutCountryCode(49, 0), E_FAIL);
    EXPECT_EQ(tuner->GetTVStandard2(&v), E_FAIL);
    EXPECT_EQ(tuner->GetChannelFrequency(2, &hz), E_FAIL);
    EXPECT_EQ(tuner->SetVideoStandard(TVSTD_B), E_FAIL);
    EXPECT_EQ(tuner->SetTVAudioFormat(FORMAT_MONO), E_FAIL);
    EXPECT_EQ(tuner->SetPowerOn(1), E_FAIL);
    EXPECT_EQ(tuner->SendFrequency(175'250'000), E_FAIL);
    EXPECT_EQ(tuner->IsVideoLock(&v), E_FAIL);
    // Unlike the calls above, SetTVAudioFormat2 succeeds before InitTuner.
    EXPECT_EQ(tuner->SetTVAudioFormat2(FORMAT_STEREO), S_OK);
    // The log was not cleared in this test, so creating the object is covered by this count too.
    EXPECT_EQ(Chip()->RequestCount(), 0u) << "no chip work before InitTuner";
}

TEST_F(TunerServer, InitTunerOnceAndPathThreeHasNoTuner)
{
    // The first InitTuner has already succeeded inside Ready. A second one fails for the same path
    // and for a different one, so an object keeps its path for life.
    auto tuner = Ready("demo", kTunerPathDirectChip);
    EXPECT_EQ(tuner->InitTuner(kTunerPathDirectChip), E_FAIL);
    EXPECT_EQ(tuner->InitTuner(kTunerPath713xBda), E_FAIL);
    EXPECT_TRUE(Chip()->Log().empty()) << "a second InitTuner does nothing";

    // InitTuner reports success for these three values, as Ready checks, but no tuner stands
    // behind the object. Calls that need one fail, while the country row and the channel limits
    // still work because they come from the tables.
    for (LONG path : {kTunerPathNone, LONG{0}, LONG{7}}) {
        auto none = Ready("demo", path);
        EXPECT_EQ(none->SetVideoStandard(TVSTD_B), E_FAIL) << path;
        EXPECT_EQ(none->put_Channel(5), E_FAIL) << path;
        EXPECT_EQ(none->SetTVAudioFormat(FORMAT_MONO), E_FAIL) << path;
        EXPECT_EQ(none->SetPowerOn(1), E_FAIL) << path;
        EXPECT_EQ(none->put_NXCountryCode(kGermany), E_FAIL) << path << ": no tuner to take the standard";
        LONG row = 0;
        none->get_NXCountryCode(&row);
        EXPECT_EQ(row, kGermany) << path << ": the row is still selected";
        LONG first = 0, last = 0;
        EXPECT_EQ(none->ChannelMinMax(&first, &last), S_OK) << path;
        EXPECT_TRUE(Chip()->Log().empty()) << path;
    }
}

// What InitTuner, a country and a channel send to the card, in order.
TEST_F(TunerServer, CallOrderOnTheDemoCard)
{
    // Ready is not used here, since it would clear the requests of InitTuner that this test is
    // about.
    UseProfile("demo");
    auto tuner = Create();
    ASSERT_EQ(tuner->InitTuner(kTunerPathDirectChip), S_OK);
    // The board id is stored low byte first, so 01 10 means 0x1001, which selects driver B. C2 and
    // 96 are the tuner and demodulator addresses read from the EEPROM. The write to the tuner at
    // C2 stands between "96 w 21 C0" and "96 w 21 00", the pair that opens and closes the way to
    // it through the demodulator.
    EXPECT_EQ(CallOrder(), (Lines{
                               "A0 r 41 = 01 10", "A0 r 43 = C2", "A0 r 44 = 96",                           // board id, addresses
                               "96 w 21 C0", "C2 w 00 00 00 00 DC 04 AB 38 0A 28 FF 40 00 39", "96 w 21 00",  // driver B's Init
                               "96 w 07 00", "96 w 30 2F", "96 w 20 0B", "96 w 00 03",
                               "96 w 07 00", "96 w 01 01",  // the object's standard (M/N) to the tuner
                           }));

    Chip()->ClearLog();
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
    // The two writes to 454 differ in bit 7 alone: CC has it set and 4C has it clear.
    EXPECT_EQ(CallOrder(), (Lines{"W 454=000000CC", "W 454=0000004C",  // the sound standard for B, strobed
                                  "96 w 07 00", "96 w 01 02",          // the tuner's standard
                                  "W 114=00000004"}));                 // the video decoder's country bit

    Chip()->ClearLog();
    ASSERT_EQ(tuner->SetPowerOn(1), S_OK);
    // The demodulator is switched on first, then the tuner is written between the same pair of
    // register 21 writes as during Init.
    EXPECT_EQ(CallOrder(), (Lines{"96 w 00 01", "96 w 21 C0", "C2 w 30 1C", "96 w 21 00"}));

    Chip()->ClearLog();
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    ASSERT_EQ(tuner->put_Channel(5), S_OK);
    const Lines order = CallOrder();
    // The next check copies the first six entries, so a shorter list has to stop the test before
    // it would read past the end.
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(Lines(order.begin(), order.begin() + 6),
              (Lines{"W 1B0=00600000", "W 1B0=00600000", "W 1B0=80600000", "W 1B4=00200000", "96 w 16 07", "96 w 01 82"}));
    EXPECT_EQ(order.back(), "96 w 0F 82");
}

TEST_F(TunerServer, ChannelsAboveThePlanAreRefusedWithoutChipWork)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    ASSERT_EQ(tuner->put_NXCountryCode(kTaiwan), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    Chip()->ClearLog();
    // Channel 70 is too high for Taiwan's antenna plan, -1 is below any plan and a million is far
    // outside the table. Each is refused before a request goes out, so the tuner stays where it
    // was.
    EXPECT_EQ(tuner->put_Channel(70), E_FAIL);
    EXPECT_EQ(tuner->put_Channel(-1), E_FAIL);
    EXPECT_EQ(tuner->put_Channel(1'000'000), E_FAIL);
    EXPECT_TRUE(Chip()->Log().empty());
    LONG channel = -1;
    tuner->get_Channel(&channel);
    EXPECT_EQ(channel, 0) << "the old channel stays";
    // The same channel for cable input is in Taiwan's plan.
    ASSERT_EQ(tuner->put_InputType(0), S_OK);
    // The same number is accepted once the input is cable, because the limits are looked up by
    // country and input type together; for cable they run from 1 to 137.
    EXPECT_EQ(tuner->put_Channel(70), S_OK);
    tuner->get_Channel(&channel);
    EXPECT_EQ(channel, 70);
    LONG first = 0, last = 0;
    ASSERT_EQ(tuner->ChannelMinMax(&first, &last), S_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 137);
}

TEST_F(TunerServer, CountriesByDiallingCodeAndByRow)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    LONG row = 0;
    LONG standard = 0;
    tuner->GetTVStandard(&standard);
    struct Case {
        // The variant picks one of several rows that share a dialling code: 39 with variant 1
        // gives row 232 and with variant 0 row 110. The cases depend on their order, because the
        // failing ones expect row 110 to be left over from the second.
        LONG code;
        int variant;
        HRESULT hr;
        LONG row;
    } cases[] = {{39, 1, S_OK, 232}, {39, 0, S_OK, 110}, {1, 1, E_FAIL, 110}, {999, 0, E_FAIL, 110}, {39, 5, E_FAIL, 110}};
    for (const auto& c : cases) {
        EXPECT_EQ(tuner->PutCountryCode(c.code, c.variant), c.hr) << c.code;
        tuner->get_NXCountryCode(&row);
        EXPECT_EQ(row, c.row) << c.code;
        LONG now = 0;
        tuner->GetTVStandard(&now);
        // PutCountryCode moves the row without taking over that row's standard, unlike
        // put_NXCountryCode further down, which changes both.
        EXPECT_EQ(now, standard) << "the standard stays";
    }
    EXPECT_TRUE(Chip()->Log().empty()) << "a dialling code selects a row and sends nothing";

    EXPECT_EQ(tuner->put_NXCountryCode(244), E_FAIL);
    EXPECT_EQ(tuner->put_NXCountryCode(-1), E_FAIL);
    tuner->get_NXCountryCode(&row);
    EXPECT_EQ(row, 110);
    // Selecting by row also sets the standard: row 226 brings standard I.
    ASSERT_EQ(tuner->put_NXCountryCode(226), S_OK);
    tuner->GetTVStandard(&standard);
    EXPECT_EQ(standard, TVSTD_I);
    tuner->GetTVStandard2(&standard);
    EXPECT_EQ(standard, 8);
}

TEST_F(TunerServer, FrequenciesLoseTheirMarkOnTheWayToTheTuner)
{
    auto tuner = Ready("hybrid", kTunerPath713xBda);
    ASSERT_EQ(tuner->put_NXCountryCode(kUkraine), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    // The plan's entries carry a small mark in their last digit. GetChannelFrequency hands it out
    // as stored, 49'750'001, while the tuning path removes it, so the tuner receives 49'750'000.
    ULONG hz = 0;
    ASSERT_EQ(tuner->GetChannelFrequency(1, &hz), S_OK);
    EXPECT_EQ(hz, 49'750'001u) << "the table's entry, mark included";
    ASSERT_EQ(tuner->put_Channel(1), S_OK);
    EXPECT_EQ(Analog()->Reading().frequencyHz, 49'750'000u);
    // A frequency given directly is treated the same way: 175'250'003 arrives as 175'250'000.
    ASSERT_EQ(tuner->SendFrequency(175'250'003), S_OK);
    EXPECT_EQ(Analog()->Reading().frequencyHz, 175'250'000u);
    LONG channel = 0;
    tuner->get_Channel(&channel);
    EXPECT_EQ(channel, 1) << "SendFrequency keeps the channel";
}

// A failed lookup is a failure, and the value is left alone.
TEST_F(TunerServer, GetChannelFrequencyReportsAFailedLookup)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    // The value 12345 is a marker that must survive both failed lookups. Germany's antenna plan
    // ends at 70, so 71 is the first channel above it, and 0xFFFFFFFF is what -1 becomes as an
    // unsigned number.
    ULONG hz = 12345;
    EXPECT_EQ(tuner->GetChannelFrequency(71, &hz), E_FAIL);
    EXPECT_EQ(hz, 12345u);
    EXPECT_EQ(tuner->GetChannelFrequency(0xFFFFFFFF, &hz), E_FAIL);
    EXPECT_EQ(tuner->GetChannelFrequency(13, &hz), S_OK);
    EXPECT_EQ(hz, 38'900'000u);
    EXPECT_EQ(tuner->GetChannelFrequency(13, nullptr), E_POINTER);
}

// A country whose standard did not reach the chips is reported; the row and the standard stay
// selected, so the next tune uses them.
TEST_F(TunerServer, ACountryThatDidNotReachTheChipsIsReported)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    // Refusing as many starts as there are attempts uses up the retries of a single transfer. With
    // one refusal fewer the last attempt would succeed and the call would not fail.
    Chip()->NakAddress(0x96, CKSDeviceAccess::kI2cAttempts);
    EXPECT_EQ(tuner->put_NXCountryCode(kGermany), E_FAIL);
    LONG row = 0;
    LONG standard = 0;
    tuner->get_NXCountryCode(&row);
    tuner->GetTVStandard(&standard);
    EXPECT_EQ(row, kGermany);
    EXPECT_EQ(standard, TVSTD_B);
    // The chip's sound standard register failed to read: also reported.
    Chip()->FailRequest(1);
    EXPECT_EQ(tuner->put_NXCountryCode(kTaiwan), E_FAIL);
    EXPECT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
}

TEST_F(TunerServer, VideoStandardChangesOnlyWhenItChangesAndReachesTheTuner)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    // Asking for the standard that is already set counts as a failure and sends nothing, so E_FAIL
    // from this call does not always mean that the chip refused.
    EXPECT_EQ(tuner->SetVideoStandard(TVSTD_MN), E_FAIL) << "the current standard";
    EXPECT_TRUE(Chip()->Log().empty());
    // When the transfer fails the old standard is kept, unlike in put_NXCountryCode. This is why
    // the same request can be repeated below: D/K is not yet the current standard, so it is sent
    // again and succeeds.
    Chip()->NakAddress(0x96, CKSDeviceAccess::kI2cAttempts);
    EXPECT_EQ(tuner->SetVideoStandard(TVSTD_DK), E_FAIL);
    LONG standard = 0;
    tuner->GetTVStandard(&standard);
    EXPECT_EQ(standard, TVSTD_MN);
    EXPECT_EQ(tuner->SetVideoStandard(TVSTD_DK), S_OK);
    tuner->GetTVStandard(&standard);
    EXPECT_EQ(standard, TVSTD_DK);
}

// The tuner server's driver and addresses by board id, blank and failing EEPROMs included.
TEST_F(TunerServer, BoardIdChoosesTheDriverAndTheAddresses)
{
    // The id decides between the drivers and also where the addresses are read: 0x43 and 0x44 for
    // ids 1000 to 1002, 0x48 and 0x49 for id 25. A byte of 0x00 or 0xFF counts as blank, and one
    // blank byte discards the pair: C4 with 00 gives the defaults C2 and 96.
    struct Case {
        const char* what;
        const char* eeprom;  // the EEPROM device as JSON, or "" for none
        const char* tunerModel;
        bool driverB;
        BYTE tuner;
        BYTE demodulator;
        int nak;  // starts refused at 0xA0
    } cases[] = {
        {"1001, addresses given", R"({"boardId": "0x1001", "bytes": {"0x43": "0xC4", "0x44": "0x98"}})", "TDA8275A", true, 0xC4, 0x98, 0},
        {"1002, blank", R"({"boardId": "0x1002"})", "TDA8275A", true, 0xC2, 0x96, 0},
        {"1002, FF", R"({"boardId": "0x1002", "bytes": {"0x43": "0xFF", "0x44": "0xFF"}})", "TDA8275A", true, 0xC2, 0x96, 0},
        {"1001, one byte blank", R"({"boardId": "0x1001", "bytes": {"0x43": "0xC4", "0x44": "0x00"}})", "TDA8275A", true, 0xC2, 0x96, 0},
        {"25, addresses at 48", R"({"boardId": "0x25", "bytes": {"0x48": "0xC4", "0x49": "0x98"}})", "TDA8275A", true, 0xC4, 0x98, 0},
        {"1000, blank", R"({"boardId": "0x1000"})", "TDA8275A", true, 0xC2, 0x96, 0},
        {"21: driver A here", R"({"boardId": "0x21"})", "TDA8275", false, 0xC2, 0x96, 0},
        {"22: driver A here", R"({"boardId": "0x22"})", "TDA8275", false, 0xC2, 0x96, 0},
        {"no id", R"({})", "TDA8275", false, 0xC2, 0x96, 0},
        {"no EEPROM", "", "TDA8275", false, 0xC2, 0x96, 0},
        {"EEPROM not answering", R"({"boardId": "0x1001"})", "TDA8275A", false, 0xC2, 0x96, 15},
    };
    for (const auto& c : cases) {
        // The chip's I2C devices are replaced as a whole for each case, so the demo board's own
        // EEPROM does not answer in the case that has none.
        UseProfile("demo", [&](Json& p) {
            Json i2c = Json::array();
            if (*c.eeprom) {
                Json e = Json::parse(c.eeprom);
                e["address"] = "0xA0";
                e["kind"] = "eeprom";
                i2c.push_back(e);
            }
            // The simulated tuner and demodulator are placed at the addresses that the case
            // expects to be chosen, C4 and 98 or C2 and 96.
            const bool moved = c.tuner != 0xC2;
            i2c.push_back({{"address", moved ? "0xC4" : "0xC2"}, {"kind", "tuner"}, {"model", c.tunerModel}});
            i2c.push_back({{"address", moved ? "0x98" : "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
            p["chip"]["i2c"] = i2c;
        });
        CKSDeviceAccess device;
        // Fifteen refusals use up the attempts of the id read. The EEPROM does hold id 1001, but
        // as it cannot be read the choice falls back to driver A and the default addresses.
        if (c.nak)
            Chip()->NakAddress(0xA0, c.nak);
        const auto choice = CKSDeviceTuner::ChooseChipDriver(device);
        EXPECT_EQ(choice.driverB, c.driverB) << c.what;
        EXPECT_EQ(choice.tunerAddress, c.tuner) << c.what;
        EXPECT_EQ(choice.demodulatorAddress, c.demodulator) << c.what;
    }
}

// ---- The filter path ---------------------------------------------------------------------------

TEST_F(TunerServer, ThePathFiveFiltersTakeTheCountryAndItsStandard)
{
    auto tuner = Ready("hybrid", kTunerPath713xBda);
    ASSERT_EQ(tuner->put_NXCountryCode(kArgentina), S_OK);
    const std::string log = pravix::testing::DebugLogText();
    // Each search starts at the previous hit, so this checks the order as well: the standard, then
    // country code 54, then 591. If an earlier text is missing, the later searches start from npos
    // and fail too.
    const auto standard = log.find("KS TV tuner \"713x BDA Analog TV Tuner\": standard 1");
    const auto first = log.find("country code 54", standard);
    const auto second = log.find("country code 591", first);
    EXPECT_NE(standard, std::string::npos);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos) << "country 54 gets 591 as well";
    ASSERT_EQ(tuner->put_NXCountryCode(kChina), S_OK);
    // The search begins after the lines for the first country, so an earlier match cannot satisfy
    // it.
    EXPECT_NE(pravix::testing::DebugLogText().find("standard 5", second), std::string::npos) << "D/K is standard number 5";
    EXPECT_EQ(Analog()->Reading().standard, machine::AnalogTvStandard::DK);
    EXPECT_EQ(tuner->SetPowerOn(1), E_FAIL) << "the filters have no power control";
    LONG lock = 0;
    EXPECT_EQ(tuner->IsVideoLock(&lock), E_FAIL) << "path 1 only";
}

TEST_F(TunerServer, InitTunerOnPathFiveSelectsTheCountryOnPathFourNot)
{
    // The objects are made with Create because Ready clears the debug lines, and the lines written
    // by InitTuner are the subject here.
    UseProfile("hybrid");
    platform::ClearDebugLines();
    ASSERT_EQ(Create()->InitTuner(kTunerPath713xBda), S_OK);
    // 886 is the dialling code of Taiwan, the country that a new object starts with.
    EXPECT_TRUE(pravix::testing::DebugLogged("country code 886"));
    UseProfile("usbbox");
    platform::ClearDebugLines();
    auto tuner = Create();
    ASSERT_EQ(tuner->InitTuner(kTunerPathUsbTvBox), S_OK);
    EXPECT_FALSE(pravix::testing::DebugLogged("country code"));
}

TEST_F(TunerServer, MissingFiltersLeaveAnInitialisedObjectWhoseCallsFail)
{
    // InitTuner reports success even though the filters are not found, and the object counts as
    // initialised from then on. That is why the second call below is refused instead of searching
    // again.
    auto tuner = Ready("demo", kTunerPathUsbTvBox);  // the demo board has no box filters
    EXPECT_EQ(tuner->InitTuner(kTunerPathUsbTvBox), E_FAIL);
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), E_FAIL);
    EXPECT_EQ(tuner->put_Channel(5), E_FAIL);
    EXPECT_EQ(tuner->SetTVAudioFormat(FORMAT_MONO), E_FAIL);
    LONG format = 0;
    // The getter reports a format even with no filter to ask, so its S_OK does not prove that
    // sound is being controlled.
    EXPECT_EQ(tuner->GetTVAudioFormat(&format), S_OK);
    EXPECT_EQ(format, FORMAT_MONO);
}

TEST_F(TunerServer, TheSecondBoxsNamesAreFoundForTheFirstsOnPathFour)
{
    // Both filters are renamed, the audio one in lower case, so this covers the second set of
    // names and a comparison that ignores case. The picture lock at the end shows that the filters
    // found are usable ones.
    auto tuner = Ready("usbbox", kTunerPathUsbTvBox, [](Json& p) {
        for (auto& f : p["devices"][0]["filters"]) {
            if (f["friendlyName"] == "M9205 TvTuner")
                f["friendlyName"] = "TVBOX TvTuner";
            if (f["friendlyName"] == "M9205 TvAudio")
                f["friendlyName"] = "tvbox tvaudio";
        }
    });
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    EXPECT_EQ(tuner->put_Channel(5), S_OK);
    EXPECT_TRUE(Analog()->Reading().pictureLocked);
}

// ---- Tuning an analog channel on each kind of board --------------------------------------------

struct BoardCase {
    // The simulated board, and below it the InitTuner path that belongs to it.
    const char* profile;
    LONG path;
};

// Combines the registration and helpers of TunerServer with a board as the test parameter, so the
// same test body runs on each kind of board.
class TuningOnABoard : public TunerServer, public ::testing::WithParamInterface<BoardCase> {};

// Tunes three channels in turn: one with stereo sound, one with two sound channels, and one with
// no station. The expectations are the same for each board, except where power control and the
// lock query exist on the direct chip path alone.
TEST_P(TuningOnABoard, AChannelLocksWithItsSound)
{
    const auto& c = GetParam();
    auto tuner = Ready(c.profile, c.path);
    ASSERT_TRUE(tuner);
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    if (c.path == kTunerPathDirectChip) {
        ASSERT_EQ(tuner->SetPowerOn(1), S_OK);
    }
    LONG first = 0, last = 0;
    // These are the limits of Germany's antenna plan, the same on each path because they do not
    // come from the hardware.
    ASSERT_EQ(tuner->ChannelMinMax(&first, &last), S_OK);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 70);

    ASSERT_EQ(tuner->put_Channel(5), S_OK);  // E5, 175.25 MHz
    // The reading is taken from the simulated receiver, not from values stored in the tuner
    // object, so it proves that the tuning reached the hardware. It is a snapshot and has to be
    // taken again after each change.
    auto r = Analog()->Reading();
    EXPECT_EQ(r.mode, AnalogMode::Tv);
    EXPECT_EQ(r.frequencyHz, 175'250'000u);
    ASSERT_TRUE(r.channel);
    EXPECT_EQ(r.channel->name, "Norvalix Bars");
    EXPECT_TRUE(r.pictureLocked);
    // The start value -1 is neither of the two answers, so the check shows that the call wrote
    // one.
    LONG supported = -1;
    ASSERT_EQ(tuner->IsSupportAudioFormat(FORMAT_STEREO, &supported), S_OK);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(tuner->SetTVAudioFormat(FORMAT_STEREO), S_OK);
    EXPECT_EQ(Analog()->Reading().soundPlaying, machine::AnalogSound::Stereo);
    LONG lock = 0;
    if (c.path == kTunerPathDirectChip) {
        ASSERT_EQ(tuner->IsVideoLock(&lock), S_OK);
        EXPECT_EQ(lock, 1);
    }

    ASSERT_EQ(tuner->put_Channel(25), S_OK);  // E25, 503.25 MHz, two sound channels
    r = Analog()->Reading();
    ASSERT_TRUE(r.channel);
    EXPECT_EQ(r.channel->name, "Norvalix Ramp");
    EXPECT_EQ(tuner->SetTVAudioFormat(FORMAT_CHANNEL_B), S_OK);
    EXPECT_EQ(Analog()->Reading().soundPlaying, machine::AnalogSound::ChannelB);
    LONG format = 0;
    ASSERT_EQ(tuner->GetTVAudioFormat(&format), S_OK);
    EXPECT_EQ(format, FORMAT_CHANNEL_B);
    // A station with two sound channels offers channel B but no stereo. The call still returns
    // S_OK and gives its answer in the output value.
    ASSERT_EQ(tuner->IsSupportAudioFormat(FORMAT_STEREO, &supported), S_OK);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(tuner->RestartAudio(), S_OK);

    // Tuning to an empty frequency succeeds, because put_Channel reports whether the tuner was set
    // and not whether a picture was found. The missing station shows in the lock alone, where
    // IsVideoLock returns S_OK with 0.
    ASSERT_EQ(tuner->put_Channel(30), S_OK);  // 535.25 MHz: nothing there
    EXPECT_FALSE(Analog()->Reading().pictureLocked);
    if (c.path == kTunerPathDirectChip) {
        ASSERT_EQ(tuner->IsVideoLock(&lock), S_OK);
        EXPECT_EQ(lock, 0);
    }
}

// The profile name becomes part of the test name, so it must be unique in this list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Boards, TuningOnABoard,
                         ::testing::Values(BoardCase{"demo", kTunerPathDirectChip}, BoardCase{"hybrid", kTunerPath713xBda},
                                           BoardCase{"usbbox", kTunerPathUsbTvBox},
                                           BoardCase{"minibox", kTunerPathMiniUsbBox}),
                         [](const auto& info) { return std::string(info.param.profile); });

// Releasing the object switches a powered tuner to standby.
TEST_F(TunerServer, ReleaseSwitchesThePoweredTunerOff)
{
    auto tuner = Ready("demo", kTunerPathDirectChip);
    ASSERT_EQ(tuner->put_NXCountryCode(kGermany), S_OK);
    ASSERT_EQ(tuner->put_InputType(kAntenna), S_OK);
    ASSERT_EQ(tuner->SetPowerOn(1), S_OK);
    ASSERT_EQ(tuner->put_Channel(5), S_OK);
    ASSERT_TRUE(Analog()->Reading().pictureLocked);
    // Clearing the log here leaves the requests of the release as its whole content.
    Chip()->ClearLog();
    // This drops the last reference, so the object is destroyed at once and its shutdown requests
    // are in the log on the next line. The tuner is written first, while the demodulator is still
    // on, and "96 w 00 03" then undoes the "96 w 00 01" of switching on.
    tuner = nullptr;
    EXPECT_EQ(CallOrder(), (Lines{"96 w 21 C0", "C2 w 30 D0", "96 w 21 00", "96 w 00 03"}));
    EXPECT_EQ(Analog()->Reading().mode, AnalogMode::Standby);
}

// ---- CFilterTvTuner on its own ------------------------------------------------------------------

TEST_F(TunerServer, FindFilterByNameFailsWheneverNoFilterComesOut)
{
    UseProfile("hybrid");
    ComPtr<IBaseFilter> filter;
    // The name asked for is in lower case and the filter's own is not, so the comparison ignores
    // case.
    EXPECT_EQ(CFilterTvTuner::FindFilterByName(AM_KSCATEGORY_TVTUNER, "713x bda analog tv tuner", &filter), S_OK);
    EXPECT_TRUE(filter);
    // The pointer is emptied before the next search, so finding it empty afterwards shows that
    // nothing was handed out.
    filter = nullptr;
    EXPECT_EQ(CFilterTvTuner::FindFilterByName(AM_KSCATEGORY_TVTUNER, "No Such Tuner", &filter), E_FAIL);
    EXPECT_FALSE(filter);
    // DirectShow reports an empty category with S_FALSE, which passes a SUCCEEDED test although
    // there is no enumerator. The function must turn this into a failure, or the caller would go
    // on to use a null filter.
    UseProfile("notuner");
    EXPECT_EQ(CFilterTvTuner::FindFilterByName(AM_KSCATEGORY_TVTUNER, "713x BDA Analog TV Tuner", &filter), E_FAIL)
        << "an empty category";
    EXPECT_FALSE(filter);

    // A device whose driver refuses to open: the bind fails, with its box.
    UseProfile("hybrid", [](Json& p) {
        for (auto& f : p["devices"][0]["filters"])
            if (f["category"] == "tvTuner")
                f["failsToOpen"] = true;
    });
    // The box log is cleared so that the count of one belongs to the lookup that follows.
    platform::ui::testing::ClearMessageBoxLog();
    EXPECT_TRUE(FAILED(CFilterTvTuner::FindFilterByName(AM_KSCATEGORY_TVTUNER, "713x BDA Analog TV Tuner", &filter)));
    EXPECT_FALSE(filter);
    const auto boxes = platform::ui::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error BindToObject");
}

// TearDown releases the filters it took out of the graph, and the destruction after it does
// not release them again.
TEST_F(TunerServer, TearDownAndDestructionReleaseEachFilterOnce)
{
    UseProfile("hybrid");
    // The wrapper receives a pointer to this table, so the table is declared first and outlives
    // it.
    CCountryTable countries;
    countries.SetRow(kGermany);
    auto wrapper = std::make_unique<CFilterTvTuner>(&countries);
    ASSERT_EQ(wrapper->BuildTunerGraph(kTunerPath713xBda), S_OK);
    ASSERT_EQ(wrapper->Init(), 1);
    // The test holds its own reference to the graph, so it can still be searched after TearDown,
    // when the wrapper returns null for it.
    ComPtr<IGraphBuilder> graph = wrapper->Graph();
    ComPtr<IBaseFilter> tunerFilter;
    ComPtr<IBaseFilter> audioFilter;
    ASSERT_EQ(graph->FindFilterByName(u"TVTuner", &tunerFilter), S_OK);
    ASSERT_EQ(graph->FindFilterByName(u"TVAudio", &audioFilter), S_OK);
    wrapper->TearDown();
    EXPECT_EQ(wrapper->Graph(), nullptr);
    ComPtr<IBaseFilter> gone;
    EXPECT_NE(graph->FindFilterByName(u"TVTuner", &gone), S_OK) << "taken out of the graph";
    // The wrapper is destroyed before the counts are read, so that releases made by its destructor
    // are included in them.
    wrapper.reset();
    // Only this test's references are left.
    EXPECT_EQ(tunerFilter->AddRef(), 2u);
    EXPECT_EQ(tunerFilter->Release(), 1u);
    EXPECT_EQ(audioFilter->AddRef(), 2u);
    EXPECT_EQ(audioFilter->Release(), 1u);
}

}  // namespace
