// Video frames handed to a window from other threads: the newest frame wins, the picture is
// placed by source and destination rectangles with or without letterboxing, and an overlay is
// mixed over it with its colour key and alpha.
#include "platform/core/Sync.h"
#include "platform/ui/Controls.h"
#include "platform/ui/VideoOutput.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QPainter>
#include <QWidget>

using namespace platform::ui;
using uitest::RecordingWindow;

namespace {

QImage Solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct VideoFixture {
    std::vector<std::string> journal;
    RecordingWindow main{&journal, "main"};
    RecordingWindow video{&journal, "video"};
    std::shared_ptr<VideoOutput> output;

    VideoFixture()
    {
        EXPECT_TRUE(main.CreateTopLevel("Pravix", RECT{0, 0, 500, 400}));
        main.ShowWindow(SW_SHOW);
        EXPECT_TRUE(video.CreateChild(&main, 1025, RECT{10, 10, 330, 250}));
        output = VideoOutputForWindow(video.m_hWnd);
    }
    QImage Shot() { return video.GetWidget()->grab().toImage(); }
};

TEST(VideoOutput, TheNewestFrameWinsWhileTheUiThreadIsBusy)
{
    VideoFixture f;
    ASSERT_NE(f.output, nullptr);
    EXPECT_EQ(VideoOutputForWindow(f.video.m_hWnd), f.output) << "one output per window";
    const QColor colours[] = {Qt::red, Qt::yellow, Qt::cyan, Qt::magenta, Qt::green};
    platform::Thread renderer;
    ASSERT_TRUE(renderer.Start([&] {
        for (const QColor& c : colours)
            f.output->PresentFrame(Solid(QSize(320, 240), c));
        return DWORD(0);
    }));
    // The UI thread paints nothing while it waits.
    ASSERT_EQ(renderer.Wait(INFINITE), WAIT_OBJECT_0);
    auto stats = f.output->GetStatistics();
    EXPECT_EQ(stats.presented, 5u);
    EXPECT_EQ(stats.dropped, 4u);
    EXPECT_EQ(stats.painted, 0u);
    EXPECT_EQ(f.output->NativeSize(), QSize(320, 240));

    ASSERT_TRUE(uitest::Pump([&] { return f.output->GetStatistics().painted == 1; }));
    EXPECT_EQ(f.Shot().pixelColor(160, 120), QColor(Qt::green));
    EXPECT_EQ(f.output->CurrentFrame().pixelColor(0, 0), QColor(Qt::green));
}

TEST(VideoOutput, LetterboxingKeepsTheAspectBetweenBlackBars)
{
    VideoFixture f;
    f.video.MoveWindow(10, 10, 200, 200);
    f.output->SetLetterbox(true);
    f.output->PresentFrame(Solid(QSize(400, 100), QColor(0, 0, 255)));
    EXPECT_EQ(f.output->PictureRect(QSize(200, 200)), QRect(0, 75, 200, 50));
    uitest::Drain();
    const QImage shot = f.Shot();
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(100, 20), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(100, 180), QColor(Qt::black));

    // A source rectangle crops, a destination rectangle places.
    QImage halves = Solid(QSize(100, 100), QColor(255, 0, 0));
    QPainter(&halves).fillRect(QRect(50, 0, 50, 100), QColor(0, 255, 0));
    f.output->SetLetterbox(false);
    f.output->SetSourceRect(QRect(50, 0, 50, 100));
    f.output->SetDestinationRect(QRect(20, 20, 100, 100));
    f.output->PresentFrame(halves);
    uitest::Drain();
    const QImage cropped = f.Shot();
    EXPECT_EQ(cropped.pixelColor(30, 30), QColor(0, 255, 0)) << "only the right half is shown";
    EXPECT_EQ(cropped.pixelColor(150, 150), QColor(Qt::black)) << "outside the destination";
}

TEST(VideoOutput, OverlayTakesItsColourKeyAndAlpha)
{
    VideoFixture f;
    f.output->PresentFrame(Solid(QSize(320, 240), QColor(0, 0, 255)));
    QImage osd = Solid(QSize(100, 50), QColor(255, 255, 255));
    QPainter(&osd).fillRect(QRect(0, 0, 50, 50), QColor(0, 255, 0));
    // White is the key: only the green half shows; placed on the top-left quarter.
    f.output->SetOverlay(osd, qRgb(255, 255, 255), QRectF(0.0, 0.0, 0.5, 0.5), 1.0f);
    uitest::Drain();
    QImage shot = f.Shot();
    EXPECT_EQ(shot.pixelColor(40, 60), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(120, 60), QColor(0, 0, 255)) << "the keyed part lets the video through";
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(0, 0, 255));

    f.output->SetOverlay(osd, qRgb(255, 255, 255), QRectF(0.0, 0.0, 0.5, 0.5), 0.5f);
    uitest::Drain();
    shot = f.Shot();
    const QColor mixed = shot.pixelColor(40, 60);
    EXPECT_NEAR(mixed.green(), 128, 3);
    EXPECT_NEAR(mixed.blue(), 128, 3);

    f.output->ClearOverlay();
    uitest::Drain();
    EXPECT_EQ(f.Shot().pixelColor(40, 60), QColor(0, 0, 255));
}

TEST(VideoOutput, OutlivesItsWindowAndIsRefusedForNativeControls)
{
    VideoFixture f;
    std::shared_ptr<VideoOutput> output = f.output;
    const HWND hwnd = f.video.m_hWnd;
    EXPECT_TRUE(output->WindowAlive());
    f.video.DestroyWindow();
    EXPECT_FALSE(output->WindowAlive());
    output->PresentFrame(Solid(QSize(16, 16), Qt::red));  // accepted, does nothing
    output->Repaint();
    EXPECT_EQ(VideoOutputForWindow(hwnd), nullptr);

    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, &f.main, 1));
    EXPECT_EQ(VideoOutputForWindow(edit.m_hWnd), nullptr);
    CStatic preview;
    ASSERT_TRUE(preview.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 30, 100, 100}, &f.main, 1188));
    EXPECT_NE(VideoOutputForWindow(preview.m_hWnd), nullptr) << "a static can show the preview";
}

}  // namespace

// A picture dropped as stale stays off when the same picture is handed in again (a renderer
// that is shown again or re-pointed at the window presents the frame it kept); the next new
// picture shows. A plain ClearFrame lets the same picture come back.
TEST(VideoOutput, AStalePictureStaysOffUntilANewOneComes)
{
    VideoFixture f;
    ASSERT_NE(f.output, nullptr);
    const QImage kept = Solid(QSize(320, 240), Qt::red);
    f.output->PresentFrame(kept);
    f.output->DropFrameUntilNew();
    EXPECT_TRUE(f.output->CurrentFrame().isNull());
    f.output->PresentFrame(kept);
    EXPECT_TRUE(f.output->CurrentFrame().isNull()) << "the kept frame presented again";
    EXPECT_EQ(f.output->GetStatistics().presented, 1u);
    const QImage next = Solid(QSize(320, 240), Qt::green);
    f.output->PresentFrame(next);
    EXPECT_EQ(f.output->CurrentFrame(), next);
    f.output->PresentFrame(kept);
    EXPECT_EQ(f.output->CurrentFrame(), kept) << "once a new picture came, nothing is held back";

    f.output->ClearFrame();
    f.output->PresentFrame(kept);
    EXPECT_EQ(f.output->CurrentFrame(), kept);
}
