// Zapping on the demo board: quick channel changes across the three demo transponders, each
// change showing its own service's picture (told apart by the colour mkmux paints it on).
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Debug.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QColor>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace mainwindowtest;

namespace {

// The background colours of the demo services (data/demo/*.json).
struct ServicePicture {
    const char* name;
    int row;  // row in the free-TV category of the demo list
    QRgb colour;
};
constexpr ServicePicture kOne{"Pravix One", 0, qRgb(0x1F, 0x5F, 0xBF)};
constexpr ServicePicture kSport{"Pravix Sport", 2, qRgb(0x2F, 0x9F, 0x4F)};
constexpr ServicePicture kKids{"Pravix Kids", 4, qRgb(0xCF, 0x8F, 0x1F)};
constexpr ServicePicture kAll[] = {kOne, kSport, kKids};

// The hue distance of two colours, in degrees.
int HueDistance(const QColor& a, const QColor& b)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(d, 360 - d);
}

// The demo service whose colour the picture's background carries (mkmux paints it as a
// gradient with stripes, so the hue of most pixels tells it), or nullptr.
const ServicePicture* ServiceShown(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    int votes[std::size(kAll)] = {};
    int samples = 0;
    for (int y = 0; y < image.height(); y += 16)
        for (int x = 0; x < image.width(); x += 16) {
            const QColor pixel(image.pixel(x, y));
            ++samples;
            if (pixel.hsvSaturation() < 64)
                continue;
            for (std::size_t i = 0; i < std::size(kAll); ++i)
                if (HueDistance(pixel, QColor(kAll[i].colour)) < 15)
                    ++votes[i];
        }
    for (std::size_t i = 0; i < std::size(kAll); ++i)
        if (votes[i] * 2 > samples)
            return &kAll[i];
    return nullptr;
}

bool Shows(const ServicePicture& service)
{
    const ServicePicture* shown = ServiceShown(VideoPicture());
    return shown && std::string(shown->name) == service.name;
}

class ChannelZap : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
};

// Lets the window's loop run for a user's pause between two key presses.
void Pause(int ms)
{
    QElapsedTimer t;
    t.start();
    WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

}  // namespace

// A user zapping through the list: each change comes a second after the last one showed its
// picture, across all three transponders; each must show its own service, still moving.
TEST_F(ChannelZap, QuickChangesAcrossTranspondersEachShowTheirOwnMovingPicture)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kOne.name)) << pravix::testing::DebugLogText();
        ASSERT_TRUE(WaitFor([] { return Shows(kOne); }));
        for (const ServicePicture& next : {kSport, kKids, kOne}) {
            Pause(1000);
            ClickRow(dialog, next.row);
            ASSERT_TRUE(WaitUntilPlaying(dialog, next.name, 20000));
            EXPECT_TRUE(WaitFor([&] { return Shows(next); }, 20000))
                << next.name << " shows "
                << (ServiceShown(VideoPicture()) ? ServiceShown(VideoPicture())->name : "no demo picture");
            const QImage shown = VideoPicture();
            EXPECT_TRUE(WaitFor([&] { return Shows(next) && VideoPicture() != shown; }, 5000))
                << next.name << " does not move";
        }
    });
}
