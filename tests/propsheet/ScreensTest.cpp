// Pictures of every page and dialog of the property sheet as a user sees them, for a person to
// look at: written as PNG files into PRAVIX_SCREENSHOT_DIR (skipped when it is not set). The
// ctest entry runs it on an X display under xvfb-run.
#include "propsheet/AdvVideoDialog.h"
#include "propsheet/ProfileDialog.h"
#include "propsheet/VideoPropertySheet.h"
#include "propsheet/VideoSheet.h"

#include "tests/propsheet/PropsheetTestKit.h"

#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace {

using namespace pravix::testing;
using namespace proptest;

// An unset variable comes back as an empty path, and so does one set to nothing. The test takes
// either as the sign to skip, before a file name is built from it.
fs::path ShotDir()
{
    const char* dir = std::getenv("PRAVIX_SCREENSHOT_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// The top-level window of `hwnd` with its children, as drawn.
void Shoot(HWND hwnd, const std::string& name)
{
    Drain();
    CWnd* window = CWnd::FromHandle(hwnd);
    ASSERT_NE(window, nullptr);
    QWidget* widget = window->GetWidget();
    ASSERT_NE(widget, nullptr);
    // grab() has Qt render the window into a pixmap instead of copying the screen, so another
    // window lying on top does not appear in the picture.
    const QPixmap picture = widget->window()->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString((ShotDir() / (name + ".png")).string())));
}

// Null when the handle has no object or its object is of another class, so the type asked for must
// match the window the handle came from.
template <class T>
T* ObjectOf(HWND hwnd)
{
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd));
}

TEST(Screens, EveryPageAndDialogOfTheSheet)
{
    if (ShotDir().empty())
        GTEST_SKIP() << "PRAVIX_SCREENSHOT_DIR is not set";
    fs::create_directories(ShotDir());
    SeedHome();
    WriteBytes(UserProfileFile(), FileBytes(1, {RecordBytes{"My evening news", 1, {2, 720, 576, 2, 5000000, 1, 0, 1, 8, 0, 48000, 2, 192000}}}));

    FakeVideoSet source;
    // The fake source answers the sharpness range query with "not supported", so the pages are
    // drawn for a source that lacks one property.
    source.properties[kColorSharpness].rangeResult = kVideoSetNotSupported;
    ApplyRecorder owner;
    CVideoPropertySheet sheet("Setting", &owner, 0, &source);
    sheet.m_DisplayPage.m_nOutputSize = 2;
    sheet.m_DisplayPage.m_nDataFormat = 0;
    sheet.m_RecordPage.m_nQuality = 3;
    sheet.m_RecordPage.m_nProfileIndex = 6;
    RunModal(sheet, [&] { return sheet.DoModal(); }, [&] {
        Shoot(sheet.m_hWnd, "1-display-page");
        ASSERT_TRUE(sheet.SetActivePage(1));
        Shoot(sheet.m_hWnd, "2-record-page-customized");
        // Each handler is registered before the click that opens its window, and the handlers nest
        // as the dialogs do: Profile opens Video Setting, which opens VIDEO. The picture numbers
        // are not the order of shooting: 8 is taken from the video page before 7, the audio page.
        WhenWindowShown("Profile", [&](HWND manager) {
            Shoot(manager, "3-profile-manager");
            auto* dialog = ObjectOf<CProfileDialog>(manager);
            WhenWindowShown("Video Setting", [&](HWND videoSheet) {
                auto* edit = ObjectOf<CVideoSheet>(videoSheet);
                Shoot(videoSheet, "4-video-sheet-general");
                edit->SetActivePage(1);
                Shoot(videoSheet, "5-video-sheet-system");
                edit->SetActivePage(2);
                Shoot(videoSheet, "6-video-sheet-video");
                WhenWindowShown("VIDEO", [&](HWND advanced) {
                    Shoot(advanced, "8-advanced-video");
                    // Closing is asked for from inside the handler, innermost dialog first, so
                    // that control gets back to the window beneath and the remaining pictures can
                    // be taken.
                    PressLater(*CWnd::FromHandle(advanced), IDCANCEL);
                });
                Click(edit->m_VideoPage, 4031);
                edit->SetActivePage(3);
                Shoot(videoSheet, "7-video-sheet-audio");
                CancelLater(*edit);
            });
            Click(*dialog, 4010);  // Modify the user's profile
            PressLater(*dialog, IDOK);
        });
        Click(sheet.m_RecordPage, 4006);
        Click(sheet.m_RecordPage, 4085);  // SYSTEM
        Shoot(sheet.m_hWnd, "9-record-page-system");
        CancelLater(sheet);
    });
}

}  // namespace
