// The analog boards' teletext feed for other programs, read by the viewer's analog mode as
// the installed viewer reads it: there once a capture device with a VBI output is made, the
// pages of the received channel, forgotten when the channel changes.
#include "tests/platform/ks/CaptureKit.h"

#include "platform/core/LocalFeed.h"
#include "platform/outside/lurano/ViewerWindow.h"
#include "platform/outside/teletext/TeletextFeed.h"

#include "tests/harness/Testing.h"

using namespace pravix::testing::capture;

namespace {

constexpr std::uint32_t kBarsHz = 175'250'000;  // "Norvalix Bars": teletext pages 100 and 101
constexpr std::uint32_t kGridHz = 615'250'000;  // "Norvalix Grid": no teletext

std::string Rows(lurano::ViewerWindow& viewer, int page)
{
    viewer.ReadFeed();
    const auto text = viewer.Pages().Text(page, -1);
    std::string all;
    if (text)
        for (const auto& row : *text)
            all += row + "\n";
    return all;
}

}  // namespace

TEST(AnalogTeletextFeed, TheViewerShowsTheReceivedChannelsPages)
{
    ComScope com;
    ASSERT_TRUE(UseProfile("card7130"));
    TuneTo(kBarsHz);
    platform::FeedClient probe(teletext::kAnalogFeedName);
    EXPECT_FALSE(probe.Connect()) << "no feed before a capture device is made";

    auto capture = FindDevice(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture").filter;
    ASSERT_TRUE(capture);
    lurano::ViewerWindow viewer(teletext::FeedKind::Analog);
    ASSERT_TRUE(viewer.CreateViewer(false));
    ASSERT_TRUE(pravix::testing::WaitUntil(
        [&] { return Rows(viewer, 0x100).find("NORVALIX TEXT          INDEX") != std::string::npos; }, 20000))
        << Rows(viewer, 0x100);
    EXPECT_NE(Rows(viewer, 0x100).find("Norvalix Bars"), std::string::npos) << "the header names the channel";
    EXPECT_EQ(viewer.Shown().page, 0x100);
    EXPECT_FALSE(viewer.Picture().isNull());

    viewer.GoToPage(0x101);
    ASSERT_TRUE(pravix::testing::WaitUntil(
        [&] { return Rows(viewer, 0x101).find("ANALOG TELETEXT FROM THE VBI LINES") != std::string::npos; }, 20000));
    EXPECT_EQ(viewer.Shown().page, 0x101);

    // A channel without teletext: the viewer forgets the pages; they come again with the channel.
    TuneTo(kGridHz);
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        viewer.ReadFeed();
        return viewer.Pages().Subpages(0x100).empty();
    }, 10000));
    TuneTo(kBarsHz);
    EXPECT_TRUE(pravix::testing::WaitUntil(
        [&] { return Rows(viewer, 0x101).find("ANALOG TELETEXT FROM THE VBI LINES") != std::string::npos; }, 20000));
    viewer.DestroyWindow();
}
