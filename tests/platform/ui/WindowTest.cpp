// Window geometry, showing and placement, re-parenting, z-order, painting through DCs,
// colours from the parent, the cursor counter and window shapes.
#include "platform/core/Paths.h"
#include "platform/core/Sync.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gdi.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace platform::ui;
using uitest::RecordingWindow;

namespace {

// Children are placed in their parent's client coordinates. The screen expectations are therefore
// built from the origin that top reports, not from the 100, 100 it was created at, because a frame
// may lie between the two.
TEST(Windows, ChildRectanglesAndCoordinateMapping)
{
    std::vector<std::string> journal;
    RecordingWindow top(&journal, "top");
    ASSERT_TRUE(top.CreateTopLevel("Geometry", RECT{100, 100, 500, 400}));
    top.ShowWindow(SW_SHOW);
    RecordingWindow child(&journal, "child");
    RecordingWindow sibling(&journal, "sibling");
    ASSERT_TRUE(child.CreateChild(&top, 1025, RECT{10, 20, 110, 70}));
    ASSERT_TRUE(sibling.CreateChild(&top, 1223, RECT{200, 20, 260, 80}));

    CRect client;
    child.GetClientRect(&client);
    // A client rectangle starts at 0, 0 whatever the position: 110 - 10 gives the width of 100 and
    // 70 - 20 the height of 50.
    EXPECT_EQ(client, CRect(0, 0, 100, 50));
    CPoint origin(0, 0);
    top.ClientToScreen(&origin);
    CRect window;
    child.GetWindowRect(&window);
    EXPECT_EQ(window, CRect(origin.x + 10, origin.y + 20, origin.x + 110, origin.y + 70));

    CPoint p(5, 5);
    child.ClientToScreen(&p);
    sibling.ScreenToClient(&p);
    // The point 5, 5 in the child is 15, 25 in the parent's client area. Less the sibling's corner
    // at 200, 20 that leaves -185, 5, and the negative x is right for a point to the left of the
    // sibling.
    EXPECT_EQ(p, CPoint(5 + 10 - 200, 5 + 20 - 20));
    EXPECT_TRUE(top.IsChild(&child));
    EXPECT_EQ(child.GetParent(), &top);
    EXPECT_EQ(top.GetDlgItem(1223), &sibling);

    // MoveWindow takes a position and a size, not two corners, so the right edge becomes 30 + 60 =
    // 90 and the bottom 40 + 30 = 70.
    child.MoveWindow(30, 40, 60, 30);
    CRect moved;
    child.GetWindowRect(&moved);
    EXPECT_EQ(moved, CRect(origin.x + 30, origin.y + 40, origin.x + 90, origin.y + 70));
    RECT shared;
    // This asks through the handle instead of the object, and must report the new 60 by 30
    // straight after the move, with no message pumped in between.
    ASSERT_TRUE(GetClientRect(child.m_hWnd, &shared));
    EXPECT_EQ(CRect(shared), CRect(0, 0, 60, 30)) << "the thread-safe copy follows";
}

// Logs every size message as type, width and height, and answers the query for size limits from
// minTrack. Both overrides replace the base handling without calling it.
class TrackedWindow : public CWnd {
public:
    std::vector<std::tuple<UINT, int, int>> sizes;
    // The limit already holds during CreateEx, so a test that needs a smaller window has to lower
    // it before creating one.
    POINT minTrack{500, 530};

protected:
    void OnSize(UINT type, int cx, int cy) override { sizes.emplace_back(type, cx, cy); }
    void OnGetMinMaxInfo(MINMAXINFO* info) override { info->ptMinTrackSize = minTrack; }
};

// The window is not shown at any point and no messages are pumped, so the size reports have to
// come out of the creation and the SetWindowPos call themselves.
TEST(Windows, SizesAreReportedEvenWhileHiddenAndTheMinimumTrackSizeHolds)
{
    TrackedWindow w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "Pravix", WS_OVERLAPPEDWINDOW, RECT{0, 0, 600, 600}, nullptr, 0));
    ASSERT_FALSE(w.sizes.empty()) << "WM_SIZE follows the creation";
    // Dropping the reports of the creation lets the count of one below belong to SetWindowPos
    // alone.
    w.sizes.clear();
    // SWP_NOMOVE makes the two position zeros meaningless, while the size of 0 by 386 is meant.
    // Both numbers lie under the 500 by 530 minimum, so both are raised to it.
    w.SetWindowPos(nullptr, 0, 0, 0, 386, SWP_NOMOVE | SWP_NOZORDER);
    CRect rect;
    w.GetWindowRect(&rect);
    EXPECT_EQ(rect.Width(), 500) << "a width of 0 is widened to the minimum track size";
    EXPECT_EQ(rect.Height(), 530);
    // A single report shows that the limit is applied before the size is announced; the raw 0 by
    // 386 does not appear as a report of its own.
    ASSERT_EQ(w.sizes.size(), 1u);
    EXPECT_EQ(std::get<0>(w.sizes[0]), SIZE_RESTORED);
    CRect client;
    w.GetClientRect(&client);
    // The reported width is that of the client area, so it is compared with the client rectangle
    // and not with the outer width of 500.
    EXPECT_EQ(std::get<1>(w.sizes[0]), client.Width());
    EXPECT_FALSE(w.IsWindowVisible());
}

TEST(Windows, ShowMaximiseRestoreAndPlacement)
{
    TrackedWindow w;
    // With the default minimum, the 400 by 300 window created here and the 200 by 100 move further
    // down would both be enlarged.
    w.minTrack = POINT{1, 1};
    ASSERT_TRUE(w.CreateEx(0, nullptr, "Placement", WS_OVERLAPPEDWINDOW, RECT{50, 60, 450, 360}, nullptr, 0));
    // ShowWindow returns whether the window was visible before the call, hence false here and true
    // for the SW_HIDE at the end.
    EXPECT_FALSE(w.ShowWindow(SW_SHOW));
    EXPECT_TRUE(w.IsWindowVisible());
    WINDOWPLACEMENT before;
    ASSERT_TRUE(w.GetWindowPlacement(&before));
    // Three 4-byte fields, two points of 8 bytes and a rectangle of 16 bytes make 44.
    EXPECT_EQ(before.length, 44u);
    EXPECT_EQ(before.showCmd, UINT(SW_SHOWNORMAL));

    w.sizes.clear();
    w.ShowWindow(SW_MAXIMIZE);
    // The window system may maximise with a delay, so the state and the size report are each
    // waited for instead of being read at once.
    ASSERT_TRUE(uitest::Pump([&] { return w.IsZoomed(); }));
    ASSERT_TRUE(uitest::Pump([&] { return !w.sizes.empty() && std::get<0>(w.sizes.back()) == SIZE_MAXIMIZED; }));
    WINDOWPLACEMENT maximised;
    w.GetWindowPlacement(&maximised);
    EXPECT_EQ(maximised.showCmd, UINT(SW_SHOWMAXIMIZED));
    // While maximised, the placement still carries the rectangle the window will return to.
    EXPECT_EQ(CRect(maximised.rcNormalPosition), CRect(before.rcNormalPosition));

    w.ShowWindow(SW_RESTORE);
    ASSERT_TRUE(uitest::Pump([&] { return !w.IsZoomed(); }));
    // Calling back() needs a filled list: the wait for the maximised size left at least one entry,
    // and nothing clears the list after that.
    ASSERT_TRUE(uitest::Pump([&] { return std::get<0>(w.sizes.back()) == SIZE_RESTORED; }));
    // Moves the window off its old rectangle, so that the saved placement has something to undo.
    w.MoveWindow(0, 0, 200, 100);
    ASSERT_TRUE(w.SetWindowPlacement(&before));
    CRect back;
    w.GetWindowRect(&back);
    EXPECT_EQ(back, CRect(before.rcNormalPosition));
    EXPECT_TRUE(w.ShowWindow(SW_HIDE));
    EXPECT_FALSE(w.IsWindowVisible());
}

// The same window goes from child to top-level and back. Style, parent links and message delivery
// are checked on the way, since code elsewhere may hold on to the handle.
TEST(Windows, ReparentingBetweenChildAndTopLevelKeepsTheWindow)
{
    std::vector<std::string> journal;
    RecordingWindow video(&journal, "video");
    ASSERT_TRUE(video.CreateTopLevel("Pravix", RECT{0, 0, 640, 480}));
    video.ShowWindow(SW_SHOW);
    RecordingWindow pip(&journal, "pip");
    ASSERT_TRUE(pip.CreateChild(&video, 1273, RECT{400, 300, 560, 420}));
    // The handler is mapped while pip is a child and has to be reached after it became top-level,
    // which shows that the message map stays with the window.
    pip.MapMessage(WM_USER, [&](WPARAM, LPARAM) -> LRESULT {
        pip.Note("user");
        return 0;
    });
    const HWND hwnd = pip.m_hWnd;

    // SetParent returns the previous parent. A null argument turns the child into a top-level
    // window, which also takes WS_CHILD out of its style.
    EXPECT_EQ(pip.SetParent(nullptr), &video);
    EXPECT_EQ(pip.GetParent(), nullptr);
    EXPECT_FALSE(video.IsChild(&pip));
    EXPECT_EQ(pip.GetStyle() & WS_CHILD, 0u);
    EXPECT_TRUE(pip.IsWindowVisible()) << "a visible child stays visible as a top-level window";
    pip.ModifyStyle(0, WS_THICKFRAME);
    // The first argument is the place in the z-order. As SWP_NOZORDER is not given, passing
    // wndTopMost is what sets the WS_EX_TOPMOST bit checked next.
    pip.SetWindowPos(&CWnd::wndTopMost, 300, 200, 160, 120, SWP_SHOWWINDOW);
    EXPECT_TRUE(pip.GetExStyle() & WS_EX_TOPMOST);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(uitest::Pump([&] { return !journal.empty(); }));
    EXPECT_EQ(pip.m_hWnd, hwnd) << "the handle survives re-parenting";

    pip.SetParent(&video);
    // Positions count from the parent's client area again, so this comes after SetParent. The
    // expected far corner is 20 + 160 = 180 and 30 + 120 = 150.
    pip.SetWindowPos(nullptr, 20, 30, 160, 120, SWP_NOZORDER);
    EXPECT_TRUE(video.IsChild(&pip));
    CRect rect;
    pip.GetWindowRect(&rect);
    // Converts both corners, which makes the result independent of where the desktop put the
    // parent.
    video.ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(20, 30, 180, 150));
}

TEST(Windows, ZOrderOfSiblings)
{
    std::vector<std::string> journal;
    RecordingWindow top(&journal);
    ASSERT_TRUE(top.CreateTopLevel());
    RecordingWindow a(&journal), b(&journal), c(&journal);
    ASSERT_TRUE(a.CreateChild(&top, 1));
    ASSERT_TRUE(b.CreateChild(&top, 2));
    ASSERT_TRUE(c.CreateChild(&top, 3));
    // Each new child goes on top of its siblings, so the order from top to bottom is now c, b, a.
    EXPECT_EQ(top.GetWindow(GW_CHILD), &c) << "the newest window is on top";
    // The zeros are ignored because of the two flags; only the order changes, to b, a, c.
    c.SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(top.GetWindow(GW_CHILD), &b);
    // This lifts a over b and gives a, b, c. GW_HWNDNEXT then walks downwards from a.
    a.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(top.GetWindow(GW_CHILD), &a);
    EXPECT_EQ(a.GetWindow(GW_HWNDNEXT), &b);
    EXPECT_EQ(b.GetWindow(GW_HWNDNEXT), &c);
}

// A window that paints its client area green and a white box with a null pen.
class PaintedWindow : public CWnd {
public:
    // The tests wait on this counter or compare it, to know that a paint has taken place.
    int paints = 0;
    int erases = 0;

protected:
    void OnPaint() override
    {
        ++paints;
        // In Win32 a paint DC clips to the invalid region and marks it valid. A paint handler that
        // made none would leave the window invalid and be called again and again.
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        // Fills the whole client area on every paint, so whatever a client DC drew before
        // disappears wherever the window was invalid.
        dc.FillSolidRect(&client, RGB(0, 160, 0));
        // Without this the default black pen would outline the box. The outline would run through
        // row and column 19, the ones that stay green here.
        dc.SelectStockObject(NULL_PEN);
        dc.SelectStockObject(WHITE_BRUSH);
        dc.Rectangle(10, 10, 20, 20);
    }
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        ++erases;
        return CWnd::OnEraseBkgnd(dc);
    }
};

// The widget is rendered anew on each call, so a wait can poll it. The coordinates index the
// grabbed image and match the widget's own only at a device pixel ratio of 1. Widgets may be
// grabbed on the GUI thread only.
QColor PixelOf(CWnd& w, int x, int y)
{
    return w.GetWidget()->grab().toImage().pixelColor(x, y);
}

TEST(Windows, PaintDcPaintsWhatIsInvalidAndClientDcsDrawFromAnyThread)
{
    PaintedWindow w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "Paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 150}, nullptr, 0));
    w.UpdateWindow();
    uitest::Drain();
    // The window system may ask for more than one paint, so only a lower bound can be tested.
    EXPECT_GE(w.paints, 1);
    EXPECT_EQ(PixelOf(w, 100, 100), QColor(0, 160, 0));
    // With a null pen the filled box ends one pixel before its right and bottom edges.
    EXPECT_EQ(PixelOf(w, 18, 18), QColor(255, 255, 255));
    EXPECT_EQ(PixelOf(w, 19, 19), QColor(0, 160, 0));

    const HWND hwnd = w.m_hWnd;
    platform::Thread worker;
    // The thread gets a copy of the handle and makes its DC from that, leaving the window object
    // alone. Its return value carries the result of the pixel check out to ExitCode.
    ASSERT_TRUE(worker.Start([hwnd] {
        CClientDC dc(hwnd);
        dc.FillSolidRect(40, 40, 30, 30, RGB(0, 0, 255));
        return DWORD(dc.GetPixel(50, 50) == RGB(0, 0, 255) ? 1 : 0);
    }));
    ASSERT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(worker.ExitCode(), 1u) << "GetPixel reads what the client DC drew";
    // What the worker drew may reach the widget later than the drawing call, hence the wait.
    ASSERT_TRUE(uitest::Pump([&] { return PixelOf(w, 50, 50) == QColor(0, 0, 255); }));
    {
        CClientDC dc(&w);
        EXPECT_EQ(dc.GetPixel(50, 50), RGB(0, 0, 255));
        // The point lies outside the 200 by 150 window, and GetPixel answers that with CLR_INVALID
        // instead of a colour.
        EXPECT_EQ(dc.GetPixel(500, 500), CLR_INVALID);
    }

    // How many erases have happened so far depends on the window system, so only the difference
    // from this number is compared.
    const int erases = w.erases;
    const CRect part(0, 0, 100, 100);
    // The rectangle contains the whole blue box, which spans 40 to 69 both ways. FALSE asks for a
    // repaint without an erase.
    w.InvalidateRect(&part, FALSE);
    w.UpdateWindow();
    EXPECT_EQ(w.erases, erases) << "no erase was asked for";
    EXPECT_EQ(PixelOf(w, 50, 50), QColor(0, 160, 0)) << "the next paint covers the client DC's drawing";
    w.Invalidate(TRUE);
    w.UpdateWindow();
    EXPECT_EQ(w.erases, erases + 1);
}

TEST(Windows, BitmapsLoadByProgramPathAndBlitThroughMemoryDcs)
{
    namespace fs = std::filesystem;
    // The folder is made in lower case, while the load below spells it with capitals and a
    // backslash. It can succeed only if the name is mapped to the real path.
    const fs::path folder = platform::paths::CurrentDirectory() / "panelbmp";
    fs::create_directories(folder);
    // The left half is red and the right half blue, so the colour that arrives tells which half
    // was copied.
    QImage sprite(64, 32, QImage::Format_RGB32);
    sprite.fill(QColor(200, 10, 10));
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            sprite.setPixelColor(x, y, QColor(10, 10, 200));
    ASSERT_TRUE(sprite.save(QString::fromStdString((folder / "button.bmp").string()), "BMP"));

    HANDLE loaded = LoadImage(nullptr, "PanelBmp\\BUTTON.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_NE(loaded, nullptr) << "backslashes and letter case follow the path map";
    EXPECT_EQ(LoadImage(nullptr, "panelbmp\\missing.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    CBitmap bitmap;
    // From here on the CBitmap owns the handle and deletes it, so the handle must not be deleted
    // separately.
    bitmap.Attach(static_cast<HBITMAP>(loaded));
    BITMAP info;
    ASSERT_EQ(bitmap.GetBitmap(&info), int(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 64);
    EXPECT_EQ(info.bmHeight, 32);

    PaintedWindow w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "Blit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 150}, nullptr, 0));
    // The first paint must be done, or it would cover what the client DC draws.
    ASSERT_TRUE(uitest::Pump([&] { return w.paints > 0; }));
    {
        CClientDC dc(&w);
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&dc));
        // The bitmap selected before is kept, because it has to go back into the DC before the DC
        // and our bitmap can be released properly.
        CBitmap* old = memory.SelectObject(&bitmap);
        EXPECT_FALSE(bitmap.DeleteObject()) << "a selected bitmap cannot be deleted";
        // Copies from source column 32, the blue half, to columns 100 to 131 and rows 50 to 81 of
        // the window. Pixel 110, 60 therefore turns blue, while 140, 60 stays green.
        dc.BitBlt(100, 50, 32, 32, &memory, 32, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    ASSERT_TRUE(uitest::Pump([&] { return PixelOf(w, 110, 60) == QColor(10, 10, 200); }));
    EXPECT_EQ(PixelOf(w, 140, 60), QColor(0, 160, 0)) << "only 32 columns were copied";
}

TEST(Windows, ABitmapFileCutShortIsNotLoaded)
{
    namespace fs = std::filesystem;
    const fs::path folder = platform::paths::CurrentDirectory();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 220));
    const fs::path whole = folder / "whole.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(whole.string()), "BMP"));
    // Loading the intact file first shows that path and format are accepted, so the nulls further
    // down can only come from the cut.
    HANDLE loaded = LoadImage(nullptr, "whole.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(loaded, nullptr);
    // No wrapper has taken this handle over, so it is deleted by hand.
    DeleteObject(static_cast<HGDIOBJ>(loaded));
    // Every pixel row but the last: the image reader alone would make up the rest.
    fs::copy_file(whole, folder / "cut.bmp");
    // A row of 40 pixels at 3 bytes is 120 bytes. That is a multiple of four and needs no padding,
    // so exactly one row is cut off.
    fs::resize_file(folder / "cut.bmp", fs::file_size(whole) - 40 * 3);
    EXPECT_EQ(LoadImage(nullptr, "cut.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // The file header of a BMP takes 14 bytes, so 20 bytes end inside the header that follows it.
    fs::resize_file(folder / "cut.bmp", 20);
    EXPECT_EQ(LoadImage(nullptr, "cut.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << "a header cut short";
}

// A dialog-like parent that colours its statics as the main window does: white on black.
class ColouringParent : public CWnd {
public:
    // The controls paint with this brush but do not own it, so it has to outlive their use of it.
    // It is public so that a test can swap it.
    CBrush black{RGB(0, 0, 0)};

protected:
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override
    {
        // A read-only edit asks with the static kind as well, which is why the ES_READONLY edit in
        // the test below gets white text.
        if (kind == CTLCOLOR_STATIC) {
            dc->SetTextColor(RGB(255, 255, 255));
            // Lets the returned brush show behind the letters instead of the DC's own background
            // colour.
            dc->SetBkMode(TRANSPARENT);
            return black;
        }
        return CWnd::OnCtlColor(dc, control, kind);
    }
};

TEST(Windows, StaticsTakeTheirColoursFromTheParent)
{
    ColouringParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CStatic label;
    ASSERT_TRUE(label.Create("&Volume", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{10, 10, 210, 40}, &parent, 1271));
    label.UpdateWindow();
    const QImage shot = label.GetWidget()->grab().toImage();
    // The label is 200 pixels wide and its text left-aligned and short, so a point near the right
    // end shows background only.
    EXPECT_EQ(shot.pixelColor(195, 25), QColor(0, 0, 0)) << "the background brush";
    // Letters are smoothed at their edges, so a light pixel anywhere is enough and pure white is
    // not required.
    bool anyWhite = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            anyWhite = anyWhite || shot.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(anyWhite) << "the text colour";
    // The ampersand marks the access key when drawn, but it has to stay in the stored text.
    EXPECT_EQ(label.GetWindowText(), "&Volume");

    // An edit is asked again when it is repainted.
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_READONLY, RECT{10, 50, 210, 74}, &parent, 1206));
    EXPECT_EQ(edit.GetWidget()->palette().color(QPalette::Text), QColor(255, 255, 255));
    parent.black.DeleteObject();
    parent.black.CreateSolidBrush(RGB(0, 0, 128));
    edit.Invalidate();
    // The palette is read right after Invalidate without pumping, so the new brush must have been
    // asked for by then.
    EXPECT_EQ(edit.GetWidget()->palette().color(QPalette::Window), QColor(0, 0, 128));
}

// The main window's colours for every control: white text on a black brush.
class WhiteOnBlackParent : public CWnd {
public:
    CBrush black{RGB(0, 0, 0)};

protected:
    // Every kind of control gets the same brush and text colour, without the base class being
    // asked. Only the list part also gets a background colour for its text.
    HBRUSH OnCtlColor(CDC* dc, CWnd*, UINT kind) override
    {
        dc->SetTextColor(RGB(255, 255, 255));
        if (kind == CTLCOLOR_LISTBOX)
            dc->SetBkColor(RGB(0, 0, 0));
        return black;
    }
};

// Text is legible in `area` of `image` when its most common colour (the background) and some
// of its pixels (the letters) lie far apart in lightness.
bool Legible(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    // The right and bottom of a QRect are inclusive, hence <=. The area must lie within the image,
    // since pixels outside it cannot be read.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Without a pixel there is no most common colour, and max_element would return an end iterator
    // that must not be dereferenced.
    if (counts.empty())
        return false;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int farPixels = 0;
    // The distance counts in both directions, so dark text on a light ground passes as well. White
    // on black is 255 apart, far over the limit of 110.
    for (const auto& [rgb, n] : counts)
        if (std::abs(QColor(rgb).lightness() - QColor(background).lightness()) > 110)
            farPixels += n;
    return farPixels > 8;
}

TEST(Windows, ADropDownListIsLegibleClosedOpenAndOnItsSelection)
{
    WhiteOnBlackParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 210, 140}, &parent, 1179));
    for (const char* text : {"Pravix", "Pravix CA", "Radio", "Pravix Data"})
        combo.AddString(text);
    // The list is not sorted, so index 2 is "Radio", the row checked as the selection below.
    combo.SetCurSel(2);
    auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
    ASSERT_NE(box, nullptr);
    box->setStyle(QStyleFactory::create("Fusion"));

    const QImage closed = box->grab().toImage();
    // Cuts off the border and, on the right, a strip as wide as the box is high. Otherwise the
    // arrow there could pass for letters.
    EXPECT_TRUE(Legible(closed, closed.rect().adjusted(2, 2, -box->height(), -2))) << "closed";

    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(uitest::Pump([&] { return view->isVisible(); }));
    const QImage open = view->viewport()->grab().toImage();
    for (int row = 0; row < box->count(); ++row) {
        // Item rectangles are in viewport coordinates, the same as the grabbed image. Clipping
        // keeps Legible inside the image, and a row scrolled out of view comes out empty and stops
        // the test.
        const QRect item = view->visualRect(box->model()->index(row, 0)).intersected(open.rect());
        ASSERT_FALSE(item.isEmpty()) << row;
        EXPECT_TRUE(Legible(open, item)) << "row " << row << (row == 2 ? " (the selection)" : "");
    }
    box->hidePopup();
}

TEST(Windows, CursorDisplayCounterAndShapedFramelessWindows)
{
    // ShowCursor returns the counter after the change, and the cursor is displayed while it is 0
    // or more. The two TRUE calls bring it back to 0, so the state is left as it was found.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel("Shaped", RECT{0, 0, 400, 300}));
    w.ShowWindow(SW_SHOW);
    w.ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0);
    // Flags and mask belong to the top-level widget, which need not be the one that GetWidget
    // returns.
    QWidget* frame = w.GetWidget()->window();
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frame->isVisible()) << "changing the frame keeps the window shown";
    // The slanted side runs from 300, 0 to 0, 200. For 20, 20 the sum x/300 + y/200 is about 0.17,
    // which is inside. For 290, 190 it is about 1.92: outside, though still within the bounding
    // box.
    const POINT triangle[] = {{0, 0}, {300, 0}, {0, 200}};
    CRgn region;
    ASSERT_TRUE(region.CreatePolygonRgn(triangle, 3, ALTERNATE));
    EXPECT_TRUE(w.SetWindowRgn(region, TRUE));
    EXPECT_TRUE(frame->mask().contains(QPoint(20, 20)));
    EXPECT_FALSE(frame->mask().contains(QPoint(290, 190)));
    w.SetWindowRgn(nullptr, TRUE);
    EXPECT_TRUE(frame->mask().isEmpty());

    // A region on a window with a frame: the desktop's frame cannot be clipped, so the window
    // goes without it while shaped and gets it back once a region holds the whole window.
    RecordingWindow framed(&journal, "framed");
    ASSERT_TRUE(framed.CreateTopLevel("Framed", RECT{0, 0, 400, 300}));
    framed.ModifyStyle(0, WS_CAPTION | WS_THICKFRAME);
    framed.ShowWindow(SW_SHOW);
    QWidget* framedFrame = framed.GetWidget()->window();
    // Without a frame at the start, the later check that the shape removes it would prove nothing.
    ASSERT_FALSE(framedFrame->windowFlags() & Qt::FramelessWindowHint);
    CRgn shape;
    ASSERT_TRUE(shape.CreatePolygonRgn(triangle, 3, ALTERNATE));
    EXPECT_TRUE(framed.SetWindowRgn(shape, TRUE));
    EXPECT_TRUE(framedFrame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(framedFrame->mask().isEmpty());
    CRgn whole;
    // The rectangle is larger than the 400 by 300 window and clips nothing, so it has to count as
    // no shape: frame back, mask empty.
    ASSERT_TRUE(whole.CreateRectRgn(0, 0, 5000, 5000));
    EXPECT_TRUE(framed.SetWindowRgn(whole, TRUE));
    EXPECT_FALSE(framedFrame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(framedFrame->mask().isEmpty());
    // Qt hides a widget when its window flags change, so it has to be shown again after each
    // switch of the frame.
    EXPECT_TRUE(framedFrame->isVisible());
    // The system's move loop is a request to the window system; it must not disturb anything.
    w.SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    EXPECT_TRUE(IsWindow(w.m_hWnd));
}

}  // namespace
