// Where the pictures go: the video rectangle and the POP pair per window mode, the PIP window's
// rescale, the 4:3 rules of the PIP windows, the drag hold, the shaped window's outline; and the
// button table BTN.dat as the program reads it (bounded by the file) and as it is installed.
#include "app/ui/ButtonTable.h"
#include "app/ui/PanelGeometry.h"
#include "app/ui/PanelLayout.h"
#include "tests/harness/Testing.h"

#include <QPolygon>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace layout;

namespace {

// The tracking limits are the same for all windows made here, whatever their size. A test that
// wants full screen or a hidden panel changes the returned layout.
WindowLayout Window(int width, int height, bool listShown = true)
{
    WindowLayout l;
    l.width = width;
    l.height = height;
    l.channelListShown = listShown;
    l.maxTrackWidth = 1292;
    l.maxTrackHeight = 1036;
    return l;
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

}  // namespace

TEST(PanelLayout, VideoRectanglesPerMode)
{
    struct Case {
        const char* name;
        WindowLayout layout;
        RECT expected;
    };
    // Each variant copies the one before and changes one setting, so a differing rectangle can be
    // put down to that setting.
    WindowLayout fsShown = Window(1292, 1036);
    fsShown.fullScreen = true;
    WindowLayout fsHidden = fsShown;
    fsHidden.fsPanelShown = false;
    WindowLayout fsHiddenAr = fsHidden;
    fsHiddenAr.arMode = true;
    // A 4:3 picture is 4u wide and 3u high, so it reaches 2u to each side of its centre and 3u / 2
    // above and below. With u = 117 that is 234 and 351 / 2 = 175, rounded down. With the panel
    // hidden and 4:3 kept, u = min(1036 / 3 = 345, 1292 / 4 = 323) = 323, which gives 646 and 484.
    const Case cases[] = {
        // u = min((600 - 150) / 3, (800 - 90 - 200 - 40) / 4) = min(150, 117); centre 400 - 55.
        {"window, list shown", Window(800, 600), RECT{345 - 234, 225 - 175 + 45, 345 + 234, 225 + 175 + 45}},
        // The list hidden: u = min(150, (800 - 140) / 4 = 165) = 150; centre 400 + 40.
        {"window, list hidden", Window(800, 600, false), RECT{440 - 300, 225 - 225 + 45, 440 + 300, 225 + 225 + 45}},
        // Full screen with the panel: no column; u = min(886 / 3 = 295, (1292 - 200 - 40) / 4 = 263).
        {"full screen with the panel", fsShown, RECT{546 - 526, 443 - 394 + 45, 546 + 526, 443 + 394 + 45}},
        {"full screen, panel hidden, 4:3 kept", fsHiddenAr, RECT{646 - 646, 518 - 484, 646 + 646, 518 + 484}},
        {"full screen, panel hidden", fsHidden, RECT{-10, -30, 1292, 1036}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoRect(c.layout), c.expected) << c.name;
    // A window too small for a picture gives an empty one, never a negative size.
    const RECT tiny = VideoRect(Window(200, 100));
    EXPECT_GE(Width(tiny), 0);
    EXPECT_GE(Height(tiny), 0);
}

TEST(PanelLayout, PopPairsSitSideBySideAboveThePanel)
{
    RECT left;
    RECT right;
    PopRects(Window(800, 600), &left, &right);
    // W' = 800 - 320 = 480, h' = 450: u = min(60, 150) = 60; x = 220; cy = 270.
    EXPECT_EQ(left, (RECT{220 - 120, 270 - 90, 220 + 120, 270 + 90}));
    // The right picture begins where the left one ends, at 220 + 120 = 340, and has the same size,
    // 4 * 60 by 3 * 60.
    EXPECT_EQ(right, (RECT{340, 180, 580, 360}));
    PopRects(Window(800, 600, false), &left, &right);
    // Hiding the list gives back its 210 pixels: 690 / 8 = 86 in whole numbers, so the picture is
    // 344 wide instead of 240.
    EXPECT_EQ(Width(left), 4 * ((800 + 210 - 320) / 8));

    // Full screen with the panel on a screen that limits the height: the pair is no taller than
    // the space above the panel allows (u = (h - 120) / 3, not h / 3).
    WindowLayout wide = Window(1920, 600, false);
    wide.fullScreen = true;
    PopRects(wide, &left, &right);
    // The width would allow 1920 / 8 = 240, so the height decides: u = 160. The picture is 480
    // high and ends at 300 + 240 = 540, just at the limit of 600 - 60. With h / 3 = 200 it would
    // fill all 600.
    const int u = (600 - 120) / 3;
    EXPECT_EQ(Height(left), 3 * u);
    EXPECT_EQ(left.bottom, 300 + (3 * u) / 2);
    EXPECT_LE(left.bottom, 600 - 60) << "the pair ends above the full-screen panel's space";
    EXPECT_EQ(right.left, left.right);
    // Without the height limit the width decides.
    WindowLayout square = Window(1000, 1000, false);
    square.fullScreen = true;
    PopRects(square, &left, &right);
    // Here 1000 / 8 = 125 is below 880 / 3 = 293, so each picture is 500 wide.
    EXPECT_EQ(Width(left), 4 * (1000 / 8));
    // Panel hidden: u = min(w / 8, h / 3).
    square.fsPanelShown = false;
    PopRects(square, &left, &right);
    // The unit is still 125. The left picture is centred on a quarter of the width, 250, and
    // reaches 250 to each side, so it starts at the window's edge.
    EXPECT_EQ(left.left, 250 - 250);
}

TEST(PanelLayout, PipFollowsTheVideoInProportion)
{
    const RECT pip{300, 200, 400, 275};
    EXPECT_EQ(RescalePip(pip, SIZE{400, 300}, SIZE{800, 600}), (RECT{600, 400, 800, 550}));
    // Halving 275 gives 137.5, and the fraction is dropped.
    EXPECT_EQ(RescalePip(pip, SIZE{400, 300}, SIZE{200, 150}), (RECT{150, 100, 200, 137}));
    // An old size of zero has no proportion to scale by and would mean dividing by zero.
    EXPECT_EQ(RescalePip(pip, SIZE{0, 0}, SIZE{800, 600}), pip) << "no old video: left alone";
}

TEST(PanelLayout, PipWindowsSettleAtFourByThree)
{
    // One application shortens the longer side; the PIP rule repeats until nothing changes.
    EXPECT_EQ(FourByThree(RECT{0, 0, 400, 100}), (RECT{0, 0, 132, 100}));
    // The unit comes from the shorter side in whole numbers. For 400 by 100 it is 100 / 3 = 33, so
    // the width becomes 132; for 100 by 400 it is 100 / 4 = 25, so the height becomes 75.
    EXPECT_EQ(FourByThree(RECT{0, 0, 100, 400}), (RECT{0, 0, 100, 75}));
    const RECT video{0, 0, 640, 480};
    // Two passes are needed here: 400 by 100 becomes 132 by 100, and then 132 / 4 * 3 = 99 trims
    // the height. A further pass changes nothing, so the bottom edge is 10 + 99 = 109.
    EXPECT_EQ(SettlePipRect(RECT{10, 10, 410, 110}, video), (RECT{10, 10, 142, 109}));
    EXPECT_EQ(SettlePipRect(RECT{10, 10, 110, 410}, video), (RECT{10, 10, 110, 85}));
    EXPECT_EQ(SettleFloatRect(RECT{50, 50, 450, 150}), (RECT{50, 50, 182, 149}));
    // Clipped to the video first (screen coordinates in, relative to the video out).
    const RECT screenVideo{100, 100, 740, 580};
    // Relative to the video this is 500, 400 to 740, 580, which clips to 140 by 80 and settles at
    // 104 by 78. The input is already 4:3, so applying the ratio before the clip would leave a
    // wrong shape.
    const RECT settled = SettlePipRect(RECT{600, 500, 840, 680}, screenVideo);
    EXPECT_EQ(settled.left, 500);
    EXPECT_EQ(settled.top, 400);
    EXPECT_LE(settled.right, 640);
    EXPECT_LE(settled.bottom, 480);
    // Settling has to be stable, or a window would shrink a little each time the rule was applied
    // again. 333 by 77 goes to 100 by 77 and then to 100 by 75, where it stays.
    for (const RECT& r : {SettlePipRect(RECT{600, 500, 840, 680}, screenVideo), SettleFloatRect(RECT{0, 0, 333, 77})}) {
        EXPECT_EQ(FourByThree(r), r) << "a settled rectangle takes the rule without a change";
    }
}

// The rectangle is moved, not clipped, so its 160 by 120 size survives. In the second case the
// right edge is 720 - 640 = 80 too far, so left goes from 560 to 480, while top moves from -5 to
// 0.
TEST(PanelLayout, ADraggedPipSlidesAlongTheVideosEdges)
{
    const SIZE video{640, 480};
    EXPECT_EQ(HoldInside(RECT{-30, 100, 130, 220}, video), (RECT{0, 100, 160, 220}));
    EXPECT_EQ(HoldInside(RECT{560, -5, 720, 115}, video), (RECT{480, 0, 640, 120}));
    EXPECT_EQ(HoldInside(RECT{100, 400, 260, 520}, video), (RECT{100, 360, 260, 480}));
    EXPECT_EQ(HoldInside(RECT{100, 100, 260, 220}, video), (RECT{100, 100, 260, 220}));
}

// The first and last points and the count pin the list down; the probes then test the area it
// encloses, which is what decides where the window can be seen and clicked.
TEST(PanelLayout, ShapedOutlineCutsTheCornersAroundTheClientArea)
{
    const RECT client{0, 0, 800, 600};
    const auto points = ShapedOutline(client);
    ASSERT_EQ(points.size(), 38u);
    EXPECT_EQ(points.front(), (POINT{70, 15}));
    EXPECT_EQ(points.back(), (POINT{800 - 217, 15}));
    QPolygon polygon;
    for (const POINT& p : points)
        polygon << QPoint(p.x, p.y);
    // The region is built from the points as one polygon, so a point out of order would change
    // which probes lie inside.
    const QRegion mask(polygon, Qt::OddEvenFill);
    struct Probe {
        QPoint at;
        bool inside;
        const char* what;
    };
    // Probes near the right edge are written as 800 minus a distance, because those parts follow
    // the window's width. The pairs beside each other, such as x = 200 and x = 700 at y = 595,
    // show where the bottom edge steps.
    const Probe probes[] = {
        {{50, 300}, true, "the left column"},
        {{400, 300}, true, "the picture"},
        {{20, 40}, true, "the window icon"},
        {{800 - 10, 15}, true, "the close button on the raised tab"},
        {{800 - 45, 15}, true, "the minimise button"},
        {{300, 5}, false, "above the top strip beside the tab"},
        {{20, 5}, false, "the top-left corner"},
        {{40, 590}, false, "below the column"},
        {{200, 595}, true, "the transport buttons' tray"},
        {{700, 595}, false, "below the right part of the bar"},
        {{700, 575}, true, "the signal bars' row"},
        {{400, -10}, false, "the menu bar"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(mask.contains(p.at), p.inside) << p.what << " at " << p.at.x() << "," << p.at.y();
}

// ---- The button table -----------------------------------------------------------------------------

namespace {

// Writes a well-formed table and then overwrites bytes 4 to 7 with the count, lowest byte first.
// The declared count can thus disagree with the records that follow, which the writer alone would
// not produce.
std::vector<std::byte> Table(std::uint32_t count, const std::vector<PanelButton>& records)
{
    std::vector<std::byte> bytes = WriteButtonTable(records, {});
    bytes[4] = std::byte(count & 0xFF);
    bytes[5] = std::byte((count >> 8) & 0xFF);
    bytes[6] = std::byte((count >> 16) & 0xFF);
    bytes[7] = std::byte((count >> 24) & 0xFF);
    return bytes;
}

}  // namespace

TEST(ButtonTable, ReadingIsBoundedByTheFile)
{
    const std::vector<PanelButton> two = {
        PanelButton{BTN_TV, ANCHOR_LEFT_COLUMN, 20, 69, 83, 101, false},
        PanelButton{BTN_FULL_SCREEN, ANCHOR_BOTTOM_RIGHT, 28, 95, 10, 81, true},
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::size_t records;
        bool problem;
    };
    std::vector<std::byte> cut = Table(2, two);
    // One missing byte makes the second record incomplete, so a reader must stop after the first.
    cut.resize(cut.size() - 1);
    // The smaller of the declared count and the whole records present decides how many are read.
    // Too few records is a problem; extra bytes after the declared count are not, as the count of
    // one shows. Seven bytes end inside the count field itself, so that header cannot be used.
    const Case cases[] = {
        {"as written", Table(2, two), 2, false},
        {"count larger than the file", Table(0xFFFFFFFF, two), 2, true},
        {"count of one", Table(1, two), 1, false},
        {"last record cut short", cut, 1, true},
        {"header only", Table(0, {}), 0, false},
        {"header cut short", std::vector<std::byte>(7, std::byte{0x5A}), 0, true},
        {"empty", {}, 0, true},
    };
    for (const Case& c : cases) {
        const ButtonTableReadResult r = ParseButtonTable(c.bytes);
        // Opened and problem are separate answers: even empty bytes count as opened, and the
        // complaint goes into the problem text.
        EXPECT_TRUE(r.opened) << c.name;
        EXPECT_EQ(r.buttons.size(), c.records) << c.name;
        EXPECT_EQ(!r.problem.empty(), c.problem) << c.name << ": " << r.problem;
    }
    const ButtonTableReadResult r = ParseButtonTable(Table(2, two));
    // The second record is checked because a wrong record size would shift its fields while the
    // first still read correctly.
    EXPECT_EQ(r.buttons[1].id, BTN_FULL_SCREEN);
    EXPECT_EQ(r.buttons[1].anchor, ANCHOR_BOTTOM_RIGHT);
    EXPECT_EQ(r.buttons[1].left, 28);
    EXPECT_EQ(r.buttons[1].bottom, 81);
    EXPECT_TRUE(r.buttons[1].showInFullScreen);
    EXPECT_FALSE(r.buttons[0].showInFullScreen);
}

TEST(ButtonTable, TheTextFieldNeverReachesTheFullScreenField)
{
    // A text that fills the whole field and more is cut with its terminator kept.
    const std::string longText(300, 'x');
    const auto bytes = WriteButtonTable({PanelButton{12, ANCHOR_BOTTOM_LEFT, 1, 2, 3, 4, false}}, {longText});
    ASSERT_EQ(bytes.size(), kButtonTableHeaderBytes + kButtonTableRecordBytes);
    ButtonTableRecord record;
    // The record is copied out because its place in the byte vector carries no promise of the
    // alignment the struct needs.
    std::memcpy(&record, bytes.data() + kButtonTableHeaderBytes, sizeof record);
    // With 300 characters the text is longer than its field. The last byte must stay the
    // terminator, and the flag must still read 0: an 'x' spilling into it would turn full-screen
    // display on.
    EXPECT_EQ(record.text[sizeof record.text - 1], '\0');
    EXPECT_EQ(record.showInFullScreen, 0);
    EXPECT_FALSE(ParseButtonTable(bytes).buttons[0].showInFullScreen);
}

TEST(ButtonTable, TheInstalledTableHoldsThePanelsButtons)
{
    const auto path = pravix::testing::DataDir() / "seed" / panel::kButtonTableFile;
    const ButtonTableReadResult r = ReadButtonTable(path);
    ASSERT_TRUE(r.opened) << path;
    EXPECT_TRUE(r.problem.empty()) << r.problem;
    // Equal numbers mean that no declared record was lost while reading the installed file.
    EXPECT_EQ(r.declaredCount, r.buttons.size());
    std::vector<std::int32_t> ids;
    for (const PanelButton& b : r.buttons)
        ids.push_back(b.id);
    // Only presence is checked, so the installed table may hold further buttons and may list them
    // in another order.
    for (std::int32_t id : {BTN_TV, BTN_AV_IN, BTN_SVIDEO, BTN_FM, BTN_DVB, BTN_PIP, BTN_TWIN, BTN_PLAY, BTN_SWAP,
                            BTN_TELETEXT, BTN_EPG, BTN_PLAY_PAUSE, BTN_FREQUENCY_DOWN, BTN_FREQUENCY_UP, BTN_FULL_SCREEN,
                            BTN_FS_SHIFT_LEFT, BTN_KEEPS_PLACE})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "button " << id;
    // A file that does not exist differs from an empty one: it also reports a problem, but opened
    // is false.
    EXPECT_TRUE(ReadButtonTable(path.parent_path() / "no such table").problem.size() > 0);
    EXPECT_FALSE(ReadButtonTable(path.parent_path() / "no such table").opened);
}
