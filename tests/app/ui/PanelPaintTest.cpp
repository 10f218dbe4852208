// Painting the panel, pixel by pixel, with a synthetic skin whose every pixel tells the file
// and the place it comes from: the windowed strips with their tiles, the shaped-mode title, the
// column's sprites and labels, the control bar, the full-screen panel and its slides, the
// status texts, the transport faces; plain buttons where a skin file is missing, unreadable or
// too small; and the on-screen text's bitmap.
#include "app/ui/OsdBitmap.h"
#include "app/ui/PanelPainter.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "tests/harness/Testing.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace panel;
namespace fs = std::filesystem;

namespace {

// The default window size. Many probes are written as distances from the right and bottom edges,
// because the right-hand and bottom parts of the panel keep those distances when the window grows
// or shrinks.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The canvas the panel is painted on: no skin pixel has this colour.
constexpr COLORREF kCanvas = RGB(250, 250, 250);

// The sizes the synthetic skin is made at (the generator's sizes).
struct SkinSize {
    // Picks both the file name, through kSkinFileNames, and the number coded into the blue channel
    // of the image.
    SkinFile file;
    int width;
    int height;
};
// The expected coordinates in the tests are worked out from these sizes. A strip that repeats the
// last 50 columns of a 400-pixel bitmap starts each tile at 350, the last 60 of 680 start at 620,
// the last 60 rows of 160 at 100, and the last 10 rows of 560 at 550. Changing a size here means
// recalculating the probes that read that file.
constexpr SkinSize kSizes[] = {
    {SkinFile::Button, 360, 112},         {SkinFile::Icon, 290, 20},      {SkinFile::Background, 400, 560},
    {SkinFile::Bottom, 680, 98},          {SkinFile::Right, 300, 160},    {SkinFile::RightBottom, 62, 98},
    {SkinFile::RightChange, 300, 160},    {SkinFile::RightBottomChange, 62, 98},
    {SkinFile::FullScreenTop, 1280, 142},
};

// Pixel (x, y) of file f: red = x mod 256, green = y mod 256, blue = 16 f + x div 256 + 5 (y div 256)
// (files are at most 1280 wide and 560 high).
QImage CodedImage(SkinFile file, int width, int height)
{
    // RGB32 has no transparency and BMP is stored without loss, so the colour written here is the
    // colour the painter reads back. A lossy format would shift channels and make the decoded
    // place wrong.
    QImage image(width, height, QImage::Format_RGB32);
    // The low four bits of blue hold both overflow digits. x div 256 reaches 4 at x = 1279 and y
    // div 256 reaches 2 at y = 559, so the largest sum is 4 + 5 * 2 = 14, which stays below 16 and
    // never spills into the file number. A file wider than 1280 would make the digits ambiguous.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 16 * int(file) + (x >> 8) + 5 * (y >> 8)));
    return image;
}

// The file is a plain int because a decoded colour need not come from the skin at all: the canvas
// and the plain colours decode to some number too, and a failed comparison should still be able to
// print it.
struct Origin {
    int file;
    int x;
    int y;
    // Compares the file and both coordinates, so a probe fails on the right pixel of the wrong
    // file as well as on a shift by one pixel.
    bool operator==(const Origin&) const = default;
};

// The test framework uses this to print both sides of a failed EXPECT_EQ, which shows directly how
// far and from which file the painted pixel was taken.
std::ostream& operator<<(std::ostream& out, const Origin& o)
{
    return out << "file " << o.file << " (" << o.x << ", " << o.y << ")";
}

// Inverse of CodedImage. For pixel (300, 550) of file f the colour is red 44, green 38, blue 16 f
// + 11; 11 mod 5 = 1 gives x = 44 + 256 = 300, and 11 div 5 = 2 gives y = 38 + 512 = 550. An
// untouched canvas pixel decodes to file 15 (250, 762), a row that no generated image has, so it
// cannot pass for a skin pixel.
Origin Decode(COLORREF c)
{
    const int r = GetRValue(c);
    const int g = GetGValue(c);
    const int b = GetBValue(c);
    return Origin{b / 16, r + 256 * ((b % 16) % 5), g + 256 * ((b % 16) / 5)};
}

// Builds the expected side of a comparison in the same form that Decode returns.
Origin From(SkinFile file, int x, int y)
{
    return Origin{int(file), x, y};
}

// A test sets up a State, calls Paint or Slide, and then reads pixels back through At, OriginAt or
// HasColour; those read the last painted DC, so one of the two calls must come first. Members are
// public because some test cases hold lambdas that take a PanelPaint&, and a derived test class
// may not reach protected members through a reference to its base.
class PanelPaint : public ::testing::Test {
public:
    // Writes a complete, valid skin before the test body runs. One test also calls it by hand
    // between its cases, to undo the damage the previous case did to a file.
    void SetUp() override
    {
        folder_ = pravix::testing::TempDir("panelbmp");
        for (const SkinSize& s : kSizes)
            WriteSkin(s.file, CodedImage(s.file, s.width, s.height));
        // A bad file is expected to be named once across several paints, although each Paint
        // builds its own PanelSkin. What was already reported therefore outlives that object and
        // has to be cleared for a test to expect a message again.
        ResetSkinReports();
    }

    // Overwrites the file if it is already there, which lets a test replace one bitmap by a
    // smaller one.
    void WriteSkin(SkinFile file, const QImage& image)
    {
        // A failed ASSERT leaves just this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(image.save(QString::fromStdString(Path(file).string()), "BMP"));
    }

    // The enum value is the index into the name table, so the two must keep the same order.
    fs::path Path(SkinFile file) const { return folder_ / kSkinFileNames[int(file)]; }

    // A windowed panel with live DVB and nothing else going on; tests change single fields from
    // here. The channel list and the full-screen panel are not set, so the tests rely on State
    // having both shown by default.
    static State Watching(int width = kWidth, int height = kHeight)
    {
        State s;
        s.width = width;
        s.height = height;
        // With all optional rows present and a single DVB row the column has 12 rows and ends at
        // 69 + 11 * 36 + 32 = 497, the height that the tiling probes count from.
        s.board.analogTv = s.board.composite = s.board.sVideo = s.board.fm = s.board.pipRows = true;
        s.source = SOURCE_DVB;
        s.dvbOn = true;
        // Disabled looks then appear just where a test clears a flag itself.
        s.enabled.fill(true);
        s.signalLevel = 3;
        s.language = 1;
        return s;
    }

    // 1292 is 12 pixels wider than the 1280-pixel FullScreenTop bitmap, so the bar has a stretch
    // at its right end that the bitmap cannot cover; a probe at x = 1285 looks there.
    static State FullScreen()
    {
        State s = Watching(1292, 1036);
        s.fullScreen = true;
        return s;
    }

    // Paints state `s` on a canvas of its size; labels are empty unless `texts` says otherwise.
    void Paint(const State& s, const Texts& texts = Texts{})
    {
        // The old DC still has the previous bitmap and font selected, so it goes before they are
        // replaced below.
        dc_.reset();
        dc_ = std::make_unique<CDC>();
        dc_->CreateCompatibleDC(nullptr);
        canvas_ = std::make_unique<CBitmap>();
        canvas_->CreateCompatibleBitmap(dc_.get(), s.width, s.height);
        dc_->SelectObject(canvas_.get());
        // Whatever still has this colour after the paint was not touched by the painter. That is
        // how tests prove that a region is left alone.
        dc_->FillSolidRect(0, 0, s.width, s.height, kCanvas);
        // A heavy font, so that the texts have strokes of their full colour to look for.
        LOGFONT lf{};
        lf.lfHeight = 24;
        lf.lfWeight = FW_BOLD;
        font_ = std::make_unique<CFont>();
        font_->CreateFontIndirect(&lf);
        dc_->SelectObject(font_.get());
        // A new skin object for each paint, so a file removed, cut or rewritten since the last
        // call is noticed.
        PanelSkin skin(folder_);
        // Kept for the tests that ask whether the full-screen panel was painted; the pixels stay
        // in dc_.
        result_ = PaintPanel(*dc_, s, skin, texts);
    }

    // Paints a single step of the slide on a fresh canvas. Steps do not build on each other here,
    // so a black pixel after the call was painted by that very step and not left over from an
    // earlier one.
    void Slide(int width, int height, bool in, int step)
    {
        dc_ = std::make_unique<CDC>();
        dc_->CreateCompatibleDC(nullptr);
        canvas_ = std::make_unique<CBitmap>();
        canvas_->CreateCompatibleBitmap(dc_.get(), width, height);
        dc_->SelectObject(canvas_.get());
        dc_->FillSolidRect(0, 0, width, height, kCanvas);
        PanelSkin skin(folder_);
        PaintSlideStep(*dc_, width, height, in, step, true, skin);
    }

    // Reads from the DC of the last Paint or Slide; before the first of them dc_ is null.
    COLORREF At(int x, int y) const { return dc_->GetPixel(x, y); }
    Origin OriginAt(int x, int y) const { return Decode(At(x, y)); }

    // Whether some pixel of the rectangle has colour `c`, within what the text's edge smoothing
    // leaves of it.
    bool HasColour(const RECT& r, COLORREF c) const
    {
        // The limit applies to the three channel differences added together: 10 off in each
        // channel still matches, 11 off in each (33) does not.
        constexpr int kTolerance = 30;
        // Right and bottom are exclusive, as usual for a RECT. The scan stops at the first match,
        // while a negative answer needs the whole rectangle.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF p = At(x, y);
                const int d = std::abs(GetRValue(p) - GetRValue(c)) + std::abs(GetGValue(p) - GetGValue(c)) +
                              std::abs(GetBValue(p) - GetBValue(c));
                if (d <= kTolerance)
                    return true;
            }
        return false;
    }

    fs::path folder_;
    std::unique_ptr<CDC> dc_;
    std::unique_ptr<CBitmap> canvas_;
    std::unique_ptr<CFont> font_;
    // Set by Paint; Slide leaves it as it was.
    PaintResult result_;
};

// Labels for the tests that look at text colours. The vertical stems of the letter H give pixels
// of the full text colour, and the fixed x of 30 puts the text where those tests search, whatever
// the width of the font. Other tests leave the labels empty so that no text covers a sprite they
// probe.
Texts Labelled()
{
    Texts t;
    for (int i = 0; i < kRowKinds; ++i) {
        t.rowLabel[std::size_t(i)] = "HHH";
        t.rowLabelX[std::size_t(i)] = 30;
    }
    return t;
}

}  // namespace

// Probes each strip once inside the part copied straight from its bitmap and, where it repeats,
// again in the tiled part.
TEST_F(PanelPaint, WindowedStripsCopyTheirOwnPartThenTileFromTheFarEnd)
{
    const State s = Watching();
    Paint(s);
    const int B = kHeight;
    const int R = kWidth;
    const int H = ColumnHeight(s.board);  // 497: the column's own part
    struct Probe {
        const char* what;
        POINT at;
        Origin expected;
    };
    // How the numbers come about: the top strip's bitmap ends at x = 400 and repeats its last 50
    // columns, so 420 reads 350 + 20 and 450 starts the next tile at 350. The right border at y =
    // 300 is 140 rows past its bitmap, and 140 mod 60 = 20 gives row 120. The strips at the right
    // edge start at R - 300, the bottom ones at B - 98 and the corner at R - 62.
    const Probe probes[] = {
        {"column, own part", {50, 300}, From(SkinFile::Background, 50, 300)},
        {"column, tiled below H from row Hg - 10", {50, H + 2}, From(SkinFile::Background, 50, 550 + 2)},
        {"top strip, own part", {150, 20}, From(SkinFile::Background, 150, 20)},
        {"top strip, tiled from Wg - 50", {420, 20}, From(SkinFile::Background, 370, 20)},
        {"top strip, second tile", {450, 20}, From(SkinFile::Background, 350, 20)},
        {"top-right corner", {R - 295, 5}, From(SkinFile::Right, 5, 5)},
        {"right border, own part", {R - 5, 100}, From(SkinFile::Right, 295, 100)},
        {"right border, tiled from Hr - 60", {R - 5, 300}, From(SkinFile::Right, 295, 100 + (300 - 160) % 60)},
        {"bottom strip, own part", {10, B - 90}, From(SkinFile::Bottom, 10, 8)},
        {"bottom strip, tiled from Wb - 60", {700, B - 90}, From(SkinFile::Bottom, 620 + 20, 8)},
        {"bottom-right corner", {R - 10, B - 8}, From(SkinFile::RightBottom, 52, 90)},
        {"the window icon's key (not shaped: no icon)", {12, 35}, From(SkinFile::Background, 12, 35)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(OriginAt(p.at.x, p.at.y), p.expected) << p.what;
    EXPECT_EQ(At(400, 300), kCanvas) << "the picture's area is not painted";
}

// The strips are cut or repeated depending on the room between the corners, so three sizes cover a
// bitmap that is longer than its strip as well as one that is shorter.
TEST_F(PanelPaint, StripsFitEveryWindowSize)
{
    struct Probe {
        POINT at;
        Origin expected;
    };
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<Probe> probes;
    };
    // 700x500: the column is taller than the room (copied, no tiles), the top strip's bitmap
    // reaches R - 300 (no tiles), the bottom strip's reaches R - 62 (no tiles).
    // 1100x700: every strip tiled. 800x250: the right border's bitmap reaches below B - 98.
    const Case cases[] = {
        {"700x500", 700, 500,
         {{{50, 401}, From(SkinFile::Background, 50, 401)},
          {{399, 20}, From(SkinFile::Background, 399, 20)},
          {{637, 500 - 90}, From(SkinFile::Bottom, 637, 8)},
          {{700 - 5, 300}, From(SkinFile::Right, 295, 100 + (300 - 160) % 60)}}},
        {"1100x700", 1100, 700,
         {{{50, 600}, From(SkinFile::Background, 50, 550 + (600 - 497) % 10)},
          {{790, 20}, From(SkinFile::Background, 350 + (790 - 400) % 50, 20)},
          {{1000, 700 - 90}, From(SkinFile::Bottom, 620 + (1000 - 680) % 60, 8)},
          {{1100 - 5, 500}, From(SkinFile::Right, 295, 100 + (500 - 160) % 60)}}},
        {"800x250", 800, 250,
         {{{800 - 5, 100}, From(SkinFile::Right, 295, 100)},
          {{50, 140}, From(SkinFile::Background, 50, 140)},
          {{10, 250 - 90}, From(SkinFile::Bottom, 10, 8)}}},
    };
    for (const Case& c : cases) {
        Paint(Watching(c.width, c.height));
        for (const Probe& p : c.probes)
            EXPECT_EQ(OriginAt(p.at.x, p.at.y), p.expected) << c.name << " at " << p.at.x << "," << p.at.y;
        // The corner is placed from the right and bottom edges, so the same source pixel is
        // expected at all three sizes.
        EXPECT_EQ(OriginAt(c.width - 10, c.height - 8), From(SkinFile::RightBottom, 52, 90)) << c.name;
    }
}

// The same points as in the unshaped test now have to come from the two Change bitmaps, and the
// title buttons and the window icon appear, which an unshaped window does not paint.
TEST_F(PanelPaint, ShapedModeTakesTheChangeBitmapsAndTheTitleButtons)
{
    State s = Watching();
    s.shaped = true;
    s.hover[std::size_t(Hover::Close)] = true;
    // Maximise is not hovered yet, so the first paint shows the resting face of a maximised
    // window, from sheet column 55.
    s.maximized = true;
    Paint(s);
    const int R = kWidth;
    EXPECT_EQ(OriginAt(R - 295, 5), From(SkinFile::RightChange, 5, 5));
    EXPECT_EQ(OriginAt(R - 5, 100), From(SkinFile::RightChange, 295, 100));
    EXPECT_EQ(OriginAt(R - 10, kHeight - 8), From(SkinFile::RightBottomChange, 52, 90));
    EXPECT_EQ(OriginAt(12, 34), From(SkinFile::Icon, 267, 2)) << "the window icon";
    EXPECT_EQ(OriginAt(R - 18, 12), From(SkinFile::Button, 37, 6)) << "close under the cursor";
    EXPECT_EQ(OriginAt(R - 34, 12), From(SkinFile::Button, 55, 6)) << "the maximised face";
    // Same point, but the lit face lies 17 columns further right in the sheet, at 72 instead of
    // 55.
    s.hover[std::size_t(Hover::Maximise)] = true;
    Paint(s);
    EXPECT_EQ(OriginAt(R - 34, 12), From(SkinFile::Button, 72, 6)) << "restore under the cursor";
}

// Covers four looks in one paint: DVB runs, Scan is under the cursor, TV is disabled and AV in is
// merely enabled. Active and hovered rows get a sprite, 65 columns apart in the sheet; for the
// others the column's background must show through and the label colour alone tells the state.
TEST_F(PanelPaint, ColumnRowsShowTheirStateAndLabelColours)
{
    State s = Watching();
    s.hover[std::size_t(Hover::Scan)] = true;
    s.enabled[BUTTON_TV] = false;
    Paint(s, Labelled());
    const int dvb = RowTop(s.board, Row::DVB);
    const int scan = RowTop(s.board, Row::Scan);
    const int tv = RowTop(s.board, Row::TV);
    const int avIn = RowTop(s.board, Row::AvIn);
    EXPECT_EQ(OriginAt(21, dvb + 1), From(SkinFile::Button, 193, 2)) << "the running DVB row";
    EXPECT_EQ(OriginAt(21, scan + 1), From(SkinFile::Button, 128, 2)) << "Scan under the cursor";
    EXPECT_EQ(OriginAt(21, tv + 1), From(SkinFile::Background, 21, tv + 1)) << "no sprite for a plain row";
    // Starts at x = 30, where Labelled puts the text, and ends 34 below the row's top, short of
    // the next row 36 below it.
    auto label = [](int top) { return RECT{30, top + 8, 90, top + 34}; };
    EXPECT_TRUE(HasColour(label(dvb), kLabelActive));
    EXPECT_TRUE(HasColour(label(scan), kLabelHover));
    EXPECT_TRUE(HasColour(label(tv), kLabelDisabled));
    EXPECT_TRUE(HasColour(label(avIn), kLabelEnabled));
    // Guards the check above it: the enabled and disabled colours must differ by more than the
    // tolerance, or either would pass for the other.
    EXPECT_FALSE(HasColour(label(avIn), kLabelDisabled));
}

// Two paints with nearly opposite states. Where an overlay must be absent, the probe expects the
// Bottom bitmap at the same x, with B - 20 reading its row 98 - 20 = 78.
TEST_F(PanelPaint, ControlBarOverlaysFollowTheState)
{
    const int B = kHeight;
    State s = Watching();
    s.seekPos = 100;
    s.volume = 0;
    s.mute = true;
    s.signalLevel = 3;
    Paint(s);
    // The seek bar starts at x = 116 and the thumb's left edge lies at 116 + seekPos, here 216, so
    // the probe two pixels in reads column 2 of the thumb.
    EXPECT_EQ(OriginAt(116 + 100 + 2, B - 57), From(SkinFile::Button, 2, 86)) << "the thumb";
    // The bar starts at 327 and is 102 wide at volume 0, so 428 is its last column and 429 is
    // background again. The signal bars are checked at their edge in the same way: 484 + 41 is
    // inside, 484 + 42 is not.
    EXPECT_EQ(OriginAt(327 + 101, B - 20), From(SkinFile::Button, 101, 101)) << "a full volume bar is 102 wide";
    EXPECT_EQ(OriginAt(327 + 102, B - 20), From(SkinFile::Bottom, 429, 78));
    EXPECT_EQ(OriginAt(292 + 5, B - 34), From(SkinFile::Button, 34, 31)) << "the mute mark";
    EXPECT_EQ(OriginAt(484 + 41, B - 35), From(SkinFile::Button, 214 + 41, 96)) << "two bars at level 3";
    EXPECT_EQ(OriginAt(484 + 42, B - 35), From(SkinFile::Bottom, 484 + 42, 63));
    EXPECT_EQ(OriginAt(455, B - 40), From(SkinFile::Bottom, 455, 58)) << "snapshots available: no mark";
    EXPECT_EQ(OriginAt(kWidth - 255, B - 92), From(SkinFile::Icon, 5, 5)) << "list shown: the shown pair";
    // Live DVB: the time-shift face and the pair's 'not available' face.
    EXPECT_EQ(OriginAt(100 + 14, B - 25), From(SkinFile::Button, 239 + 14, 69));
    EXPECT_EQ(OriginAt(214 + 28, B - 25), From(SkinFile::Button, 328, 69));

    // -10000 is the silent end of the volume scale and gives a bar of width 0, whereas 0 is full
    // volume.
    s.volume = -10000;
    s.mute = false;
    s.signalLevel = 0;
    s.enabled[BUTTON_SNAPSHOT] = false;
    s.channelListShown = false;
    s.recording = true;
    Paint(s);
    EXPECT_EQ(OriginAt(330, B - 20), From(SkinFile::Bottom, 330, 78)) << "silent: no bar";
    EXPECT_EQ(OriginAt(292 + 5, B - 34), From(SkinFile::Bottom, 297, 64));
    EXPECT_EQ(OriginAt(484 + 10, B - 35), From(SkinFile::Bottom, 494, 63)) << "no signal bars at level 0";
    EXPECT_EQ(OriginAt(455, B - 40), From(SkinFile::Button, 188, 90)) << "snapshots unavailable: the mark";
    EXPECT_EQ(OriginAt(kWidth - 52, B - 92), From(SkinFile::Icon, 94, 5)) << "list hidden: the hidden pair";
    // Recording: record lit, stop lit, time shift not available.
    EXPECT_EQ(OriginAt(133 + 14, B - 25), From(SkinFile::Button, 29 + 14, 69));
    EXPECT_EQ(OriginAt(166 + 14, B - 25), From(SkinFile::Button, 60 + 14, 69));
    EXPECT_EQ(OriginAt(100 + 14, B - 25), From(SkinFile::Button, 117 + 14, 69));
}

// The transport circles share one row of the bar, so a case names just an x and the face expected
// there.
TEST_F(PanelPaint, TransportFacesByMode)
{
    const int B = kHeight;
    // All faces are read 25 pixels above the bottom edge, which is row 98 - 25 = 73 of the Bottom
    // bitmap; an expected origin there means that no face is drawn.
    const int y = B - 25;
    struct Case {
        const char* name;
        // Applied to a fresh Watching state, so a case lists its differences from live DVB and
        // nothing carries over to the next one.
        std::function<void(State&)> change;
        std::vector<std::pair<int, Origin>> faces;  // x -> origin at row y
    };
    // The face at x = 100 shows best how the mode decides: 239 in the sheet is the time-shift
    // face, also used while time shift is paused; 117 is its 'not available' face, seen with PIP
    // or FM; a playing file has a different face, one pixel further right, from 147; a stopped
    // file shows the bare bar.
    const Case cases[] = {
        {"PIP on", [](State& s) { s.pipOn = true; },
         {{133 + 14, From(SkinFile::Button, 270 + 14, 69)}, {100 + 14, From(SkinFile::Button, 117 + 14, 69)},
          {214 + 28, From(SkinFile::Button, 328, 69)}}},
        {"file playing", [](State& s) {
             s.fileMode = true;
             s.dvbOn = false;
             s.source = SOURCE_FILE;
             s.playState = 1;
         },
         {{101 + 5, From(SkinFile::Button, 147 + 5, 69)}, {166 + 14, From(SkinFile::Button, 60 + 14, 69)},
          {133 + 14, From(SkinFile::Button, 270 + 14, 69)}, {214 + 28, From(SkinFile::Bottom, 242, 73)}}},
        {"file stopped", [](State& s) {
             s.fileMode = true;
             s.dvbOn = false;
             s.source = SOURCE_FILE;
         },
         {{100 + 14, From(SkinFile::Bottom, 114, 73)}, {166 + 14, From(SkinFile::Bottom, 180, 73)}}},
        {"time shift paused", [](State& s) {
             s.timeShift = true;
             s.playState = 2;
         },
         {{100 + 14, From(SkinFile::Button, 239 + 14, 69)}, {166 + 14, From(SkinFile::Button, 60 + 14, 69)}}},
        {"FM without recording has no 'not available' pair", [](State& s) {
             s.fmMode = true;
             s.dvbOn = false;
             s.source = SOURCE_FM;
         },
         {{214 + 28, From(SkinFile::Bottom, 242, 73)}, {100 + 14, From(SkinFile::Button, 117 + 14, 69)}}},
    };
    for (const Case& c : cases) {
        State s = Watching();
        c.change(s);
        Paint(s);
        for (const auto& [x, origin] : c.faces)
            EXPECT_EQ(OriginAt(x, y), origin) << c.name << " at x " << x;
    }
}

// During time shift seekLength is the width of the recorded part and seekPos the place within it.
TEST_F(PanelPaint, TimeShiftFillAndThumb)
{
    State s = Watching();
    s.timeShift = true;
    s.seekLength = 200;
    s.seekPos = 150;
    Paint(s);
    const int B = kHeight;
    // 150 - 116 = 34, so the fill is copied from the first column of its source row on.
    EXPECT_EQ(OriginAt(150, B - 55), From(SkinFile::FullScreenTop, 34, 134)) << "the recorded part";
    EXPECT_EQ(OriginAt(116 + 200 + 30, B - 55), From(SkinFile::Bottom, 346, 43)) << "beyond it, the bar";
    // seekPos is 150, but in time shift the thumb is drawn 10 pixels to the left, at 116 + 140.
    // Live, as in the control bar test, it sits exactly at 116 + seekPos.
    EXPECT_EQ(OriginAt(116 + 140 + 2, B - 57), From(SkinFile::Button, 2, 86)) << "the thumb 10 left of its position";
}

// Texts are checked by colour within the area where they belong, not by their letters.
TEST_F(PanelPaint, StatusTexts)
{
    const int B = kHeight;
    const RECT label{100, B - 77, 260, B - 53};
    const RECT clock{kWidth - 140, B - 77, kWidth, B - 53};
    State rec = Watching();
    rec.recording = true;
    rec.timeText = "01:02";
    Paint(rec);
    EXPECT_TRUE(HasColour(label, kStatusRed));
    EXPECT_TRUE(HasColour(RECT{kWidth - 60, B - 77, kWidth, B - 53}, kStatusRed));
    State file = Watching();
    file.fileMode = true;
    file.dvbOn = false;
    file.source = SOURCE_FILE;
    file.playState = 1;
    file.timeText = "00:10 / 01:00";
    Paint(file);
    EXPECT_TRUE(HasColour(label, kStatusGrey));
    // timeText is already set here, so it is the missing duration alone that keeps the text away.
    EXPECT_FALSE(HasColour(clock, kPlayingTime)) << "no playing time until the duration is known";
    // One minute in units of 100 ns.
    file.duration = 600'000'000;
    Paint(file);
    EXPECT_TRUE(HasColour(clock, kPlayingTime));
    State fm = Watching();
    // The source is still DVB, so the FM line has to follow from fmMode and the frequency.
    fm.fmMode = true;
    fm.fmFrequency = 98'500'000;
    Paint(fm);
    EXPECT_TRUE(HasColour(RECT{250, B - 77, 500, B - 53}, kStatusGrey)) << "the FM line";
}

// Paints the panel shown, then hidden, and looks at the same points both times.
TEST_F(PanelPaint, FullScreenPanelAndNothingWhileItIsHidden)
{
    State s = FullScreen();
    s.seekPos = 40;
    s.enabled[BUTTON_SNAPSHOT] = false;
    const int R = s.width;
    const int B = s.height;
    Paint(s);
    EXPECT_TRUE(result_.fsPanelPainted);
    struct Probe {
        const char* what;
        POINT at;
        Origin expected;
    };
    // Volume, signal bars and transport faces lie 71 pixels further left than in the window: 327
    // becomes 256, 484 becomes 413 and 100 becomes 29. The seek thumb moves by 87 instead, from
    // 116 to 29. At x = 1285 the 1280-pixel bitmap has ended and its last column, 1279, is
    // repeated.
    const Probe probes[] = {
        {"control bar at B - 77", {10, B - 67}, From(SkinFile::FullScreenTop, 10, 57)},
        {"control bar past the bitmap's width: its last column", {1285, B - 67}, From(SkinFile::FullScreenTop, 1279, 57)},
        {"right part", {R - 52, B - 54}, From(SkinFile::RightBottom, 5, 42)},
        {"top strip at (3, 3)", {13, 13}, From(SkinFile::FullScreenTop, 10, 10)},
        {"list icon", {R - 55, B - 95}, From(SkinFile::Icon, 3, 2)},
        {"leave icon", {R - 34, B - 95}, From(SkinFile::Icon, 197, 2)},
        {"volume bar at 256", {300, B - 20}, From(SkinFile::Button, 44, 101)},
        {"thumb at 29 + position", {29 + 40 + 2, B - 57}, From(SkinFile::Button, 2, 86)},
        {"signal bars at 413", {413 + 10, B - 35}, From(SkinFile::Button, 224, 96)},
        {"snapshot mark while unavailable", {384, B - 39}, From(SkinFile::Button, 188, 90)},
        {"time-shift face at 15 + 14", {29 + 14, B - 25}, From(SkinFile::Button, 239 + 14, 69)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(OriginAt(p.at.x, p.at.y), p.expected) << p.what;
    EXPECT_EQ(At(50, 300), kCanvas) << "the column is not painted in full screen";

    // With the panel hidden the painter must leave the canvas alone at all these points and report
    // that it painted nothing.
    s.fsPanelShown = false;
    Paint(s);
    EXPECT_FALSE(result_.fsPanelPainted);
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.at.x, p.at.y), kCanvas) << p.what << " while the panel is hidden";
}

// The bar is copied from one column further right than the place it lands on, hence x = 10 reading
// column 11 throughout.
TEST_F(PanelPaint, SlideStepsMoveThePanelInAndOut)
{
    const int width = 1292;
    const int height = 1036;
    // In: the last step puts the bar where the panel paints it (a pixel higher).
    Slide(width, height, true, kSlideSteps);
    EXPECT_EQ(OriginAt(10, height - 78 + 5), From(SkinFile::FullScreenTop, 11, kFsBarSourceY + 5));
    EXPECT_EQ(OriginAt(10, 5), From(SkinFile::FullScreenTop, 11, 6));
    // The first step: the bar is still below the window, the top strip above it.
    Slide(width, height, true, 1);
    // A single step is painted on a clean canvas, so the strip's lowest rows are already visible
    // at y = 1, from row 40, while the bar has not come up yet.
    EXPECT_EQ(At(10, height - 5), kCanvas);
    EXPECT_EQ(OriginAt(10, 1), From(SkinFile::FullScreenTop, 11, 40));
    // Out: the bar goes down five pixels a step, what it uncovers turns black.
    Slide(width, height, false, 1);
    EXPECT_EQ(OriginAt(10, height - 73 + 5), From(SkinFile::FullScreenTop, 11, kFsBarSourceY + 5));
    EXPECT_EQ(At(10, height - 99), RGB(0, 0, 0));
    EXPECT_EQ(At(10, 40), RGB(0, 0, 0)) << "below the rising top strip";
    EXPECT_EQ(OriginAt(10, 5), From(SkinFile::FullScreenTop, 11, 10));
}

// ---- Plain buttons where the skin fails ---------------------------------------------------------

TEST_F(PanelPaint, AMissingUnreadableOrSmallFileGivesPlainButtonsAndIsNamed)
{
    struct Case {
        const char* name;
        // Damages one file of the skin that SetUp has just written.
        std::function<void(PanelPaint&)> spoil;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", [](PanelPaint& t) { fs::remove(t.Path(SkinFile::Background)); }, "UIbackground1.bmp is missing"},
        {"cut short",
         [](PanelPaint& t) {
             const auto path = t.Path(SkinFile::Background);
             // What remains after the usual 54-byte header is less than one row of 400 pixels, so
             // the file looks like a bitmap at its start but has no complete row.
             fs::resize_file(path, 100);
         },
         "UIbackground1.bmp cannot be read as a bitmap"},
        {"not a bitmap",
         [](PanelPaint& t) { std::ofstream(t.Path(SkinFile::Background), std::ios::trunc) << "this is no picture"; },
         "UIbackground1.bmp cannot be read as a bitmap"},
        {"too small", [](PanelPaint& t) { t.WriteSkin(SkinFile::Background, CodedImage(SkinFile::Background, 99, 40)); },
         "UIbackground1.bmp is 99x40, smaller than the 150x50 the panel needs"},
    };
    for (const Case& c : cases) {
        // Restores all files and clears what was reported, so each case has exactly one bad file
        // and may log again.
        SetUp();
        // Drops the lines of the previous case; two cases expect the same text, and an old line
        // would satisfy the second.
        platform::ClearDebugLines();
        c.spoil(*this);
        const State s = Watching();
        Paint(s);
        EXPECT_EQ(At(50, 10), kPlainPanel) << c.name;
        const int tv = RowTop(s.board, Row::TV);
        EXPECT_EQ(At(25, tv + 5), RGB(196, 202, 214)) << c.name << ": a plain key where the row is";
        // One bad file must not take the rest of the skin with it.
        EXPECT_EQ(OriginAt(10, kHeight - 90), From(SkinFile::Bottom, 10, 8)) << c.name << ": the other files still show";
        EXPECT_TRUE(pravix::testing::DebugLogged(c.logged)) << c.name << "\n" << pravix::testing::DebugLogText();
        // Named once, not at every paint.
        platform::ClearDebugLines();
        // This paint builds a new PanelSkin and meets the same bad file again, yet no line may
        // mention it.
        Paint(s);
        EXPECT_FALSE(pravix::testing::DebugLogged("UIbackground1.bmp")) << c.name;
    }
}

// 150x50 is just the smallest background accepted. Tiles are counted from the end of the bitmap,
// whatever its size: the column's from row 50 - 10 = 40, the top strip's from column 150 - 50 =
// 100, so x = 160 reads 110.
TEST_F(PanelPaint, ABitmapSmallerThanItsRegionShowsWhatItHasAndPlainBeyond)
{
    // Large enough to be used, too short for a column of 497 rows.
    WriteSkin(SkinFile::Background, CodedImage(SkinFile::Background, 150, 50));
    const State s = Watching();
    Paint(s);
    EXPECT_EQ(OriginAt(50, 10), From(SkinFile::Background, 50, 10));
    EXPECT_EQ(At(50, 300), kPlainPanel);
    EXPECT_EQ(OriginAt(50, ColumnHeight(s.board) + 2), From(SkinFile::Background, 50, 42)) << "tiles from its last rows";
    EXPECT_EQ(OriginAt(140, 20), From(SkinFile::Background, 140, 20));
    EXPECT_EQ(OriginAt(160, 20), From(SkinFile::Background, 110, 20)) << "the top strip tiles from its last 50 columns";
}

// Without the sheet the states still have to be visible: frame, filling and volume bar appear in
// fixed colours at the places the sprites would take, while the bar behind them still comes from
// its own bitmap.
TEST_F(PanelPaint, WithoutTheSpriteSheetStatesAreDrawnPlainly)
{
    fs::remove(Path(SkinFile::Button));
    State s = Watching();
    s.mute = true;
    Paint(s);
    const int dvb = RowTop(s.board, Row::DVB);
    EXPECT_EQ(At(20, dvb), RGB(220, 50, 60)) << "the running row's plain frame";
    EXPECT_EQ(At(25, dvb + 5), RGB(70, 30, 44));
    EXPECT_EQ(At(327 + 50, kHeight - 20), RGB(60, 200, 110)) << "the volume bar";
    EXPECT_EQ(OriginAt(10, kHeight - 90), From(SkinFile::Bottom, 10, 8));
}

// ---- Text width and the on-screen text's bitmap ----------------------------------------------

TEST_F(PanelPaint, TextWidthMeasuresCharactersNotBytes)
{
    // Needed just for its DC, which now has the test font selected; both sides of the comparisons
    // below measure with that font.
    Paint(Watching());
    CDC& dc = *dc_;
    auto width = [&](UINT code) {
        int w = 0;
        dc.GetCharWidth(code, code, &w);
        return w;
    };
    // The expected width is the plain sum of the character widths, with no kerning between A and
    // V.
    EXPECT_EQ(TextWidth(dc, "AV in"), width('A') + width('V') + width(' ') + width('i') + width('n'));
    // Six bytes but four characters: C3 A9 decodes to 0xE9. Counting bytes would add the widths of
    // 0xC3 and 0xA9 instead.
    EXPECT_EQ(TextWidth(dc, "T\xC3\xA9l\xC3\xA9"), width('T') + 2 * width(0xE9) + width('l')) << "UTF-8 characters";
    EXPECT_EQ(TextWidth(dc, "\xC3"), width(0xC3)) << "a lone lead byte counts as itself";
    EXPECT_EQ(TextWidth(dc, ""), 0);
}

// The bitmap holds the text, a gap of 10 pixels and then the volume bar, 290 pixels long at full
// volume; the left, top, right and bottom values place it in the picture as fractions.
TEST(OsdBitmap, TextWithTheVolumeBar)
{
    OsdBitmap osd(nullptr, "Volume", true, false, 1.0);
    const int tw = osd.TextWidth();
    const int th = osd.Height();
    ASSERT_GT(tw, 0);
    // The probes 5 pixels from the top and 3 from the bottom need enough height to lie clearly
    // outside the bar in the middle.
    ASSERT_GT(th, 16);
    EXPECT_EQ(osd.Width(), 290 + tw + 10);
    EXPECT_EQ(osd.PixelRect(), (RECT{0, 0, osd.Width(), th}));
    CDC& dc = osd.Dc();
    EXPECT_EQ(dc.GetPixel(tw + 20, th / 2), kOsdGreen) << "the bar";
    EXPECT_EQ(dc.GetPixel(osd.Width() - 2, th / 2), kOsdGreen);
    EXPECT_EQ(dc.GetPixel(tw + 20, 5), kOsdBackground) << "white above the bar";
    EXPECT_EQ(dc.GetPixel(tw + 20, th - 3), kOsdBackground) << "white below it";
    EXPECT_EQ(dc.GetPixel(tw + 5, th / 2), kOsdBackground) << "the gap after the text";
    EXPECT_FLOAT_EQ(osd.Left(), 0.02f);
    EXPECT_FLOAT_EQ(osd.Top(), 0.8f);
    EXPECT_FLOAT_EQ(osd.Bottom(), 0.95f);
    // At full volume the width is tw + 300, so the quotient is 1 and the right edge is 0.9 + 0.02
    // = 0.92. A shorter bar shrinks the rectangle in proportion, so the text is not stretched.
    EXPECT_FLOAT_EQ(osd.Right(), float(double(osd.Width()) / (tw + 300) * 0.9 + 0.02));
    // Looks for the exact colour, with no tolerance, left of where the bar begins, so the bar
    // itself cannot satisfy it.
    bool greenText = false;
    for (int x = 0; x < tw; ++x)
        for (int y = 0; y < th; ++y)
            greenText = greenText || dc.GetPixel(x, y) == kOsdGreen;
    EXPECT_TRUE(greenText);

    OsdBitmap half(nullptr, "Volume", true, false, 0.5);
    // 290 * 0.5 = 145. In the next case both the text and the bar are empty and just the gap of 10
    // remains, so the bitmap never gets a width of zero.
    EXPECT_EQ(half.Width(), 145 + half.TextWidth() + 10);
    OsdBitmap empty(nullptr, "", true, false, 0.0);
    EXPECT_EQ(empty.Width(), 10) << "an empty text with a silent bar";
}

// Without the bar there is no gap either, and the text sits at the top of the picture instead of
// near its bottom.
TEST(OsdBitmap, TextAloneInRedOrGreenAndNeverPastThePicture)
{
    OsdBitmap red(nullptr, "12", false, true, 1.0);
    EXPECT_EQ(red.Width(), red.TextWidth());
    EXPECT_FLOAT_EQ(red.Top(), 0.0f);
    EXPECT_FLOAT_EQ(red.Bottom(), 0.15f);
    // The right edge grows in steps of 0.025 for each 11 pixels begun, by integer division: a text
    // 30 pixels wide gives 30 / 11 + 1 = 3 steps and ends at 0.095.
    EXPECT_FLOAT_EQ(red.Right(), float((red.TextWidth() / 11 + 1) * 0.025 + 0.02));
    bool redText = false;
    bool greenText = false;
    for (int x = 0; x < red.Width(); ++x)
        for (int y = 0; y < red.Height(); ++y) {
            redText = redText || red.Dc().GetPixel(x, y) == kOsdRed;
            greenText = greenText || red.Dc().GetPixel(x, y) == kOsdGreen;
        }
    EXPECT_TRUE(redText);
    EXPECT_FALSE(greenText);
    // A long channel name would end past the picture's right edge; it is kept inside.
    OsdBitmap long_(nullptr, std::string(80, 'W'), false, false, 1.0);
    // Checks the premise first: the unlimited edge passes 1.0 from a width of 429 pixels on, and
    // with a narrower font the next line would prove nothing.
    ASSERT_GT((long_.TextWidth() / 11 + 1) * 0.025 + 0.02, 1.0);
    EXPECT_FLOAT_EQ(long_.Right(), 1.0f);
}
