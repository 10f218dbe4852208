// The DVB facade and its worker: the signal-level table, calls that need a graph before
// one exists, Init while a build runs, and the end of a facade (idle, or while its worker
// builds and waits for the user).
#include "tests/app/dvb/DvbTestKit.h"

#include "app/dvb/PhilipsDVB_SI.h"
#include "common/AppGlobals.h"
#include "platform/bda/SetterLog.h"
#include "platform/ui/UiTesting.h"

#include <memory>

using namespace dvbtest;
namespace uit = platform::ui::testing;

namespace {

struct LevelCase {
    bool locked;
    int value;
    int level;
};

TEST(DvbFacade, SignalLevelsFollowTheTable)
{
    const LevelCase cases[] = {
        {false, 0, 0}, {false, 20, 0}, {false, 21, 1},  {false, 40, 1},  {false, 41, 2},  {false, 100, 2},
        {true, 0, 3},  {true, 40, 3},  {true, 41, 4},   {true, 70, 4},   {true, 71, 5},   {true, 80, 5},
        {true, 81, 6}, {true, 95, 6},  {true, 96, 7},   {true, 100, 7},
        // Values are compared unsigned: a negative reading is above every bound.
        {true, -1, 7}, {false, -1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPhilipsDVB::SignalLevel(c.locked, c.value), c.level) << "locked " << c.locked << " value " << c.value;
}

TEST(DvbFacade, CallsThatNeedAGraphAnswerWithoutOne)
{
    PrepareProgram();
    UseProfile("demo");
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    const TuningParams row = TerrestrialRow(474000);

    EXPECT_EQ(dvb.SetChannel(&row, 513, 640), DVBERR_NO_GRAPH);
    EXPECT_EQ(dvb.SetChannel(nullptr, 513, 640), DVBERR_NO_GRAPH);
    EXPECT_EQ(dvb.SetPids(513, 640), DVBERR_NO_GRAPH);
    EXPECT_EQ(dvb.UpdateVideoWindow(), DVBERR_VIDEO_WINDOW);
    EXPECT_FALSE(dvb.IsGraphBuilt());
    EXPECT_FALSE(dvb.IsSignalLocked());
    EXPECT_EQ(dvb.GetQualityLevel(), 0);
    EXPECT_EQ(dvb.GetStrengthLevel(), 0);
    EXPECT_EQ(dvb.RunGraph(true), E_FAIL);
    EXPECT_EQ(dvb.StartCapture("x.mpg", false), E_FAIL);
    EXPECT_EQ(dvb.CaptureImage("x.bmp"), E_FAIL);
    EXPECT_EQ(dvb.Close(), 0);
    EXPECT_TRUE(pravix::testing::DebugLogged("CPhilipsDVB::Close(): m_pFilterGraph does not exist!"));

    // Every call above gave the mutex back: a build still runs and the calls then work.
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    EXPECT_EQ(dvb.SetChannel(nullptr, 513, 640), DVBERR_NO_GRAPH);
    EXPECT_EQ(dvb.SetChannel(&row, 513, 640), 0);
}

TEST(DvbFacade, AnIdleFacadeEndsItsWorkerAndClearsTheClassWideValues)
{
    PrepareProgram();
    UseProfile("demo");
    TestWindow window;
    {
        CPhilipsDVB dvb(window.m_hWnd);
        EXPECT_EQ(CPhilipsDVB::m_pVideoWnd, window.m_hWnd);
        EXPECT_NE(CPhilipsDVB::m_pSI, nullptr);
        ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
        EXPECT_NE(CPhilipsDVB::m_pFilterGraph, nullptr);
    }
    EXPECT_EQ(CPhilipsDVB::m_pFilterGraph, nullptr);
    EXPECT_EQ(CPhilipsDVB::m_pSI, nullptr);
}

// A first build in a fresh home registers the DVB-T tuning space, whose default locator
// goes through the terrestrial setters with their 500 ms pause: the worker holds the
// mutex then. With two tuners the build then asks which one to use; the UI thread can only
// answer from inside a wait.
bool WaitUntilABuildRuns()
{
    return pravix::testing::WaitUntil(
        [] { return !SetterEntriesAfter("", "DVBTLocator::put_CarrierFrequency").empty(); }, 20000);
}

TEST(DvbFacade, InitWhileABuildRunsWaitsForItAndTheSecondBuildReplacesTheGraph)
{
    PrepareProgram();
    UseProfileJson(TwoTunerProfile());
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    uit::ClearMessageBoxLog();
    uit::QueueMessageBoxAnswer(IDYES);
    uit::QueueMessageBoxAnswer(IDYES);

    ASSERT_EQ(dvb.Init(DVB_Terrestrial), 0);
    ASSERT_TRUE(WaitUntilABuildRuns());
    ASSERT_EQ(dvb.Init(DVB_Terrestrial), 0);
    // The second Init could only take the mutex once the first build had asked and finished.
    auto boxes = uit::ShownMessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Multi-Board Environment ...");
    EXPECT_TRUE(boxes[0].shownWhileUiThreadWaited);
    EXPECT_FALSE(boxes[0].raisedOnUiThread);

    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return uit::ShownMessageBoxes().size() == 2 && dvb.IsGraphBuilt(); },
                                           60000));
    EXPECT_EQ(CPhilipsDVB::m_nBuildResult.load(), 0);
    EXPECT_EQ(CBDAFilterGraph::GetSelectedTunerName(), "Norvalix 7134 BDA DVBT Tuner");
}

// Deleting the facade while its worker is in the middle of a build must not free the graph
// (or anything else) under the worker: the facade waits for the build to end first.
TEST(DvbFacade, DeletingAFacadeWhileItsWorkerBuildsWaitsForTheBuild)
{
    PrepareProgram();
    UseProfileJson(TwoTunerProfile());
    TestWindow window;
    auto dvb = std::make_unique<CPhilipsDVB>(window.m_hWnd);
    uit::ClearMessageBoxLog();
    uit::QueueMessageBoxAnswer(IDYES);
    ASSERT_EQ(dvb->Init(DVB_Terrestrial), 0);
    ASSERT_TRUE(WaitUntilABuildRuns());
    dvb.reset();

    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].shownWhileUiThreadWaited) << "the build ran while the facade was being deleted";
    EXPECT_EQ(CPhilipsDVB::m_nBuildResult.load(), 0) << "the build finished before the graph went";
    EXPECT_EQ(CPhilipsDVB::m_pFilterGraph, nullptr);
    EXPECT_EQ(CPhilipsDVB::m_pSI, nullptr);
}

TEST(DvbFacade, ANewFacadeStartsWithoutTheLastBuildResult)
{
    PrepareProgram();
    UseProfile("notuner");
    TestWindow window;
    {
        CPhilipsDVB dvb(window.m_hWnd);
        EXPECT_NE(Build(dvb, DVB_Terrestrial), 0);
    }
    UseProfile("demo");
    CPhilipsDVB dvb(window.m_hWnd);
    EXPECT_EQ(CPhilipsDVB::m_nBuildResult.load(), 0);
    EXPECT_EQ(Build(dvb, DVB_Terrestrial), 0);
}

TEST(DvbFacade, CheckDeviceFromCategoryFindsDevicesByNameAndSpotsTheMiniUsbBox)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    UseProfile("demo");
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("Norvalix 7134 BDA DVBT Tuner", DEVICE_CATEGORY_BDA_TUNER), S_OK);
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("norvalix 7134 bda dvbt tuner", DEVICE_CATEGORY_BDA_TUNER), S_OK);
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("Norvalix BDA DVBS Tuner", DEVICE_CATEGORY_BDA_TUNER), E_FAIL);
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("713x BDA Analog TV Tuner", DEVICE_CATEGORY_TV_TUNER), S_OK);
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("713x BDA Analog Capture", DEVICE_CATEGORY_VIDEO_INPUT), S_OK);
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("713x BDA Analog TV Tuner", 3), E_FAIL);
    EXPECT_TRUE(pravix::testing::DebugLogged("CBDAFilterGraph::CheckDeviceFromCategory(): Unknown Category"));

    // The USB TV box's tuner: FM is there unless the device path is the mini box's.
    UseProfile("usbbox");
    g_bNoFm = true;
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("M9205 TvTuner", DEVICE_CATEGORY_TV_TUNER), S_OK);
    EXPECT_FALSE(g_bNoFm);
    UseProfile("usbbox", [](Json& p) {
        for (auto& device : p["devices"]) {
            std::string id = device["instanceId"];
            id.replace(id.find("VID_10B9&PID_9205"), 17, "VID_1F4D&PID_B803");
            device["instanceId"] = id;
        }
    });
    EXPECT_EQ(CPhilipsDVB::CheckDeviceFromCategory("M9205 TvTuner", DEVICE_CATEGORY_TV_TUNER), S_OK);
    EXPECT_TRUE(g_bNoFm);
}

}  // namespace
