// The teletext page renderer: storing rows (erase flag, subpages, bounds), drawing into a DIB
// section through its device context, page lists, saving page files and reset.
#include "platform/outside/TeletextRendererApi.h"
#include "platform/outside/teletext/TeletextAttributes.h"
#include "platform/outside/teletext/TeletextCharset.h"
#include "platform/outside/teletext/TeletextPageFile.h"
#include "platform/outside/teletext/TeletextRenderer.h"
#include "platform/core/Text.h"
#include "tests/harness/Testing.h"

#include <QImage>

#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// A decoder's record with its own row buffer.
struct Record {
    std::array<BYTE, kTeletextRecordRows * kTeletextColumns> rows{};
    TeletextPageRecord record;
    // The record points into this object's own array, so a Record must not be copied: the copy
    // would still point at the first one's rows. By default the subcode holds just the erase flag,
    // so a plain Record starts its page afresh.
    Record(int page, int subcode = kTeletextEraseFlag, int national = 0)
    {
        record.rows = rows.data();
        record.pageId = static_cast<WORD>(page);
        record.subcode = static_cast<WORD>(subcode);
        record.nationalOption = static_cast<WORD>(national);
        record.valid = 1;
    }
    // Text beyond the row width is cut off, and a shorter text is filled up with spaces. The row
    // must lie within the buffer.
    void Set(int row, const std::string& text)
    {
        for (int c = 0; c < kTeletextColumns; ++c)
            rows[static_cast<std::size_t>(row * kTeletextColumns + c)] =
                c < static_cast<int>(text.size()) ? static_cast<BYTE>(text[static_cast<std::size_t>(c)]) : 0x20;
    }
};

ComPtr<teletext::CTeletextRenderer> NewRenderer()
{
    return ComPtr<teletext::CTeletextRenderer>(new teletext::CTeletextRenderer);
}

// A 400 x 300 RGB555 DIB section selected into a memory DC, as the decoder makes it.
struct PageImage {
    HBITMAP dib = nullptr;
    std::uint16_t* bits = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    PageImage()
    {
        BITMAPINFO info;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A negative height makes the bitmap top-down, so row y starts at y * kWidth. At two bytes
        // per pixel a row takes 800 bytes, a multiple of four, so there is no padding to skip.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 16;
        info.bmiHeader.biCompression = BI_RGB;
        void* p = nullptr;
        dib = platform::ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        // The pixels belong to the bitmap and are valid until it is deleted.
        bits = static_cast<std::uint16_t*>(p);
        dc = platform::ui::CreateCompatibleDC(nullptr);
        previous = platform::ui::SelectObject(dc, dib);
    }
    ~PageImage()
    {
        // The old object is selected back first, since a bitmap should not be deleted while a
        // context still holds it.
        platform::ui::SelectObject(dc, previous);
        platform::ui::DeleteDC(dc);
        platform::ui::DeleteObject(dib);
    }
    // The colour of a pixel, 5 bits per component.
    std::array<int, 3> At(int x, int y) const
    {
        // Red is in the top five bits used, then green, then blue: 0x7C00 gives 31, 0, 0.
        const std::uint16_t v = bits[y * kWidth + x];
        return {(v >> 10) & 0x1F, (v >> 5) & 0x1F, v & 0x1F};
    }
    // Pixels in a cell (column, row) that are not the cell's colour at its corner.
    int InkIn(int column, int row) const
    {
        const int x0 = column * kWidth / kTeletextColumns;
        const int y0 = row * kHeight / kTeletextShownRows;
        // The ground is read from the picture itself, so a cell of one colour counts 0 whatever
        // that colour is.
        const auto ground = At(x0, y0);
        int ink = 0;
        for (int y = y0; y < y0 + kHeight / kTeletextShownRows; ++y)
            for (int x = x0; x < x0 + kWidth / kTeletextColumns; ++x)
                ink += At(x, y) != ground;
        return ink;
    }
};

// A page that is not stored gives an empty list, so callers that index the result must have sent
// the page first.
std::vector<std::string> TextOf(const teletext::CTeletextRenderer& r, int page)
{
    const auto stored = r.Store().Latest(page);
    return stored ? teletext::PageText(*stored) : std::vector<std::string>{};
}

// Rows come back padded with spaces to their full width, which the expected texts leave out.
std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

}  // namespace

TEST(TeletextRenderer, TheEraseFlagDecidesWhetherEarlierRowsStay)
{
    auto r = NewRenderer();
    Record first(0x100);
    first.Set(0, "100     FIRST");
    first.Set(1, "ROW ONE");
    first.Set(2, "ROW TWO");
    for (int row : {0, 1, 2})
        ASSERT_EQ(r->PutRow(&first.record, row), S_OK);

    // Sent again without C4, with row 1 only: row 2 stays.
    Record update(0x100, 0);
    update.Set(0, "100     AGAIN");
    update.Set(1, "ROW ONE NEW");
    r->PutRow(&update.record, 0);
    r->PutRow(&update.record, 1);
    auto text = TextOf(*r, 0x100);
    // Fatal on purpose, because the lines below index into the list.
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(Trimmed(text[1]), "ROW ONE NEW");
    EXPECT_EQ(Trimmed(text[2]), "ROW TWO");

    // With C4 the page starts empty; until the new transmission ends (the magazine's next
    // header) the page reads as it was, so a page on show does not go blank.
    Record erase(0x100, kTeletextEraseFlag);
    erase.Set(0, "100     ERASED");
    r->PutRow(&erase.record, 0);
    text = TextOf(*r, 0x100);
    EXPECT_EQ(Trimmed(text[0]), "100     AGAIN");
    EXPECT_EQ(Trimmed(text[2]), "ROW TWO");
    // Page 101 is in the same magazine as page 100, so its header closes the erased transmission.
    Record another(0x101);
    another.Set(0, "101");
    r->PutRow(&another.record, 0);
    text = TextOf(*r, 0x100);
    EXPECT_EQ(Trimmed(text[0]), "100     ERASED");
    // Only the header was sent after the erase, so the earlier rows 1 and 2 are gone now.
    EXPECT_EQ(Trimmed(text[1]), "");
    EXPECT_EQ(Trimmed(text[2]), "");
}

TEST(TeletextRenderer, SubpagesAreKeptApartAndTheLatestIsShown)
{
    auto r = NewRenderer();
    for (int sub = 1; sub <= 3; ++sub) {
        // The subpage number shares the subcode word with the erase flag. Each subpage is erased
        // on its own, without touching the others.
        Record rec(0x104, kTeletextEraseFlag | sub);
        rec.Set(0, "104");
        rec.Set(1, "GUIDE " + std::to_string(sub) + "/3");
        r->PutRow(&rec.record, 0);
        r->PutRow(&rec.record, 1);
    }
    EXPECT_EQ(r->Store().Subcodes(0x104), (std::vector<int>{1, 2, 3}));
    // Subpage 3 was the last one received.
    EXPECT_EQ(Trimmed(TextOf(*r, 0x104)[1]), "GUIDE 3/3");
    const auto second = r->Store().Subpage(0x104, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(Trimmed(teletext::PageText(*second)[1]), "GUIDE 2/3");
    // Control bits do not make a new subpage.
    Record c5(0x104, kTeletextEraseFlag | 0x4000 | 2);
    c5.Set(1, "GUIDE 2/3 NEWS");
    // Subpage 2 is written again, without a header. It becomes the latest, which shows that the
    // latest is the one received last and not the one with the highest number.
    r->PutRow(&c5.record, 1);
    EXPECT_EQ(r->Store().Subcodes(0x104).size(), 3u);
    EXPECT_EQ(Trimmed(TextOf(*r, 0x104)[1]), "GUIDE 2/3 NEWS");
}

TEST(TeletextRenderer, StoresAtMostSixteenSubpagesOfAPage)
{
    auto r = NewRenderer();
    for (int sub = 0; sub < 40; ++sub) {
        // The decimal digits go into separate fields of the subcode, so all 40 values differ: 27
        // becomes 0x207.
        Record rec(0x300, kTeletextEraseFlag | (sub % 10) | (sub / 10) << 8);
        r->PutRow(&rec.record, 0);
    }
    // Only the number kept is checked, not which subpages had to give way.
    EXPECT_EQ(r->Store().Subcodes(0x300).size(), teletext::TeletextPageStore::kMaxSubpagesPerPage);
}

TEST(TeletextRenderer, RefusesRecordsItCannotStore)
{
    struct Case {
        const char* name;
        int page;
        DWORD valid;
        int row;
    };
    // Pages 0FF and 900 lie just outside the magazines 1 to 8. Each case has one bad value and is
    // otherwise acceptable, so the refusal can have only one cause.
    const Case cases[] = {
        {"not valid", 0x100, 0, 0}, {"page 0FF", 0x0FF, 1, 0}, {"page 900", 0x900, 1, 0},
        {"row 26", 0x100, 1, 26},   {"row -1", 0x100, 1, -1},
    };
    // One renderer serves all the cases, so a record stored by mistake would still show in the
    // page list at the end.
    auto r = NewRenderer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec(c.page);
        rec.record.valid = c.valid;
        EXPECT_EQ(r->PutRow(&rec.record, c.row), E_INVALIDARG);
    }
    EXPECT_EQ(r->PutRow(nullptr, 0), E_POINTER);
    // A missing row buffer is a bad argument, whereas a missing record is a null pointer error.
    Record noRows(0x100);
    noRows.record.rows = nullptr;
    EXPECT_EQ(r->PutRow(&noRows.record, 0), E_INVALIDARG);
    int* list = nullptr;
    ASSERT_EQ(r->GetPageList(&list), S_OK);
    // The first element holds the number of pages, so even an empty list can be read and must be
    // freed.
    EXPECT_EQ(list[0], 0);
    r->FreePageList(list);
}

TEST(TeletextRenderer, PageListsAscendAndResetEmptiesThem)
{
    auto r = NewRenderer();
    // Sent out of order, so the ascending result must come from the list and not from the order of
    // arrival.
    for (int page : {0x300, 0x100, 0x1A5, 0x800}) {
        Record rec(page);
        r->PutRow(&rec.record, 0);
    }
    int* list = nullptr;
    ASSERT_EQ(r->GetPageList(&list), S_OK);
    ASSERT_NE(list, nullptr);
    // The count comes first and the pages follow: four pages make five integers, and list + 1 +
    // list[0] is the end.
    EXPECT_EQ(std::vector<int>(list, list + 1 + list[0]), (std::vector<int>{4, 0x100, 0x1A5, 0x300, 0x800}));
    EXPECT_EQ(r->FreePageList(list), S_OK);
    int foreign[2] = {0, 0};
    EXPECT_EQ(r->FreePageList(foreign), E_INVALIDARG);  // not one of its lists: left alone
    ASSERT_EQ(r->Reset(), S_OK);
    // The renderer stays usable after Reset and still returns a list, with a count of 0.
    ASSERT_EQ(r->GetPageList(&list), S_OK);
    EXPECT_EQ(list[0], 0);
    r->FreePageList(list);
}

TEST(TeletextRenderer, NationalOptionsReplaceTheirThirteenCharacters)
{
    // Positions 0x23 0x24 0x40 0x5B..0x60 0x7B..0x7E, per option (C12 in bit 0).
    struct Case {
        int option;
        const char* expected;
    };
    const Case cases[] = {
        {0, "£$@←½→↑#—¼‖¾÷"}, {1, "éïàëêùî#èâôûç"}, {2, "#¤ÉÄÖÅÜ_éäöåü"}, {3, "#ůčťžýířéáěúš"},
        {4, "#$§ÄÖÜ^_°äöüß"}, {5, "ç$¡áéíóú¿üñèà"}, {6, "£$é°ç→↑#ùàòèì"}, {7, "£$@←½→↑#—¼‖¾÷"},
    };
    // The thirteen positions in ascending order, matching the order of the expected strings; the
    // backslash is escaped.
    const std::string positions = "#$@[\\]^_`{|}~";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::string got;
        // The result is collected as UTF-8, where many of these characters take several bytes, so
        // whole strings are compared and not single positions.
        for (char p : positions)
            got += teletext::ToUtf8(teletext::G0Character(c.option, static_cast<std::uint8_t>(p)));
        EXPECT_EQ(got, c.expected);
        // A letter outside the thirteen positions is the same in every option.
        EXPECT_EQ(teletext::ToUtf8(teletext::G0Character(c.option, 'A')), "A");
    }
}

TEST(TeletextRenderer, AttributesTable)
{
    // One row per case; the cell to look at and what it must show.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> row;
        int column;
        teletext::Colour foreground;
        teletext::Colour background;
        bool mosaic;
        int cells;
    };
    // Colour codes act from the next cell, background codes in their own cell. In the held case,
    // column 0 selects yellow mosaics, column 1 turns hold on and column 2 draws 0x35. Column 3
    // holds the code for red but repeats that mosaic, still in yellow, as red starts at column 4.
    // Without hold the same place is a blank.
    const std::vector<Case> cases = {
        {"alpha red is set after", {0x01, 'A'}, 1, teletext::kRed, teletext::kBlack, false, 0},
        {"the attribute itself is a space in the old colour", {0x01, 'A'}, 0, teletext::kWhite, teletext::kBlack, false, 0},
        {"new background takes the foreground", {0x04, 0x1D, 'B'}, 2, teletext::kBlue, teletext::kBlue, false, 0},
        {"black background", {0x04, 0x1D, 0x1C, 'B'}, 3, teletext::kBlue, teletext::kBlack, false, 0},
        {"mosaic green", {0x12, 0x7F}, 1, teletext::kGreen, teletext::kBlack, true, 0x3F},
        {"capitals stay letters in mosaic mode", {0x12, 'H'}, 1, teletext::kGreen, teletext::kBlack, false, 0},
        {"held mosaic fills an attribute", {0x13, 0x1E, 0x35, 0x01, 'X'}, 3, teletext::kYellow, teletext::kBlack, true,
         teletext::MosaicCells(0x35)},
        {"no hold: attribute is a space", {0x13, 0x35, 0x01, 'X'}, 2, teletext::kYellow, teletext::kBlack, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, kTeletextColumns> row;
        // The rest of the row is spaces, so only the codes of the case can affect the cell.
        row.fill(0x20);
        std::copy(c.row.begin(), c.row.end(), row.begin());
        const auto cells = teletext::LayoutRow(row);
        const auto& cell = cells[static_cast<std::size_t>(c.column)];
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
        EXPECT_EQ(cell.mosaic, c.mosaic);
        // The pattern counts only for a mosaic cell, so the 0 in the other cases is a filler.
        if (c.mosaic) {
            EXPECT_EQ(cell.mosaicCells, c.cells);
        }
    }
}

TEST(TeletextRenderer, DrawsThePageIntoTheBitmapOfTheContext)
{
    auto r = NewRenderer();
    PageImage image;
    ASSERT_NE(image.bits, nullptr);
    Record rec(0x100);
    rec.Set(0, "100     HEADER");
    rec.rows[5 * kTeletextColumns + 0] = 0x01;  // alpha red
    rec.rows[5 * kTeletextColumns + 1] = 0x1D;  // new background: red from column 2
    rec.rows[5 * kTeletextColumns + 2] = 'W';
    for (int row : {0, 5})
        r->PutRow(&rec.record, row);
    // Attached ahead of drawing here; other tests draw into a context without this call.
    ASSERT_EQ(r->AttachDC(image.dc), S_OK);
    ASSERT_EQ(r->DrawPage(0x100, 0, image.dc, 0), S_OK);
    const int cellW = kWidth / kTeletextColumns;
    const int cellH = kHeight / kTeletextShownRows;
    // Column 0 comes before the new background code, so it is still black.
    EXPECT_EQ(image.At(0, 5 * cellH + 1), (std::array<int, 3>{0, 0, 0}));
    // The foreground is still red here, so the W is red on red and any pixel of its cell has the
    // same colour.
    EXPECT_EQ(image.At(2 * cellW + 1, 5 * cellH + 1), (std::array<int, 3>{31, 0, 0}));
    // The last column shows that the background runs on to the end of the row.
    EXPECT_EQ(image.At(39 * cellW + 5, 5 * cellH + 5), (std::array<int, 3>{31, 0, 0}));
    EXPECT_GT(image.InkIn(8, 0), 0);   // "H" of the header
    EXPECT_EQ(image.InkIn(20, 0), 0);  // a space
    // Row 10 was never sent, so it must be drawn blank.
    EXPECT_EQ(image.InkIn(0, 10), 0);
}

TEST(TeletextRenderer, APageNotReceivedShowsItsNumber)
{
    auto r = NewRenderer();
    PageImage image;
    // A missing page is no error: the call succeeds and draws a substitute.
    ASSERT_EQ(r->DrawPage(0x1A5, 0, image.dc, 0), S_OK);
    for (int column = 0; column < 4; ++column)
        EXPECT_GT(image.InkIn(column, 0), 0) << "P1A5, column " << column;
    // Beyond the four characters nothing is drawn, neither in the top row nor further down.
    EXPECT_EQ(image.InkIn(5, 0), 0);
    EXPECT_EQ(image.InkIn(5, 5), 0);
}

TEST(TeletextRenderer, AFailedDrawLeavesTheBitmapAlone)
{
    auto r = NewRenderer();
    PageImage image;
    // Filled with pure red beforehand, so a page background painted before a failure would show.
    std::fill_n(image.bits, kWidth * kHeight, std::uint16_t{0x7C00});
    EXPECT_EQ(r->DrawPage(0x0FF, 0, image.dc, 0), E_INVALIDARG);
    EXPECT_EQ(r->DrawPage(0x900, 0, image.dc, 0), E_INVALIDARG);
    EXPECT_EQ(r->DrawPage(0x100, 0, nullptr, 0), E_POINTER);
    HDC empty = platform::ui::CreateCompatibleDC(nullptr);
    EXPECT_TRUE(FAILED(r->DrawPage(0x100, 0, empty, 0)));  // no page bitmap in it
    platform::ui::DeleteDC(empty);
    // One pixel in the middle stands for the whole bitmap: it must have kept its red after all
    // four failed calls.
    EXPECT_EQ(image.At(200, 150), (std::array<int, 3>{31, 0, 0}));
}

TEST(TeletextRenderer, SavesThePageLastDrawnAsAPageFile)
{
    auto r = NewRenderer();
    PageImage image;
    // Subcode 2 and national option 4 are both different from the defaults, so they can be
    // recognised in the file's second line.
    Record rec(0x104, kTeletextEraseFlag | 2, 4);
    rec.Set(0, "104     GUIDE");
    rec.Set(1, "Gr[n");  // '[' is Ä in the German set
    r->PutRow(&rec.record, 0);
    r->PutRow(&rec.record, 1);
    const fs::path file = pravix::testing::TempDir() / "page 104.Lurano";
    const std::u16string wide = platform::text::Utf8ToUtf16(file.string());
    // SavePage takes no page number and depends on an earlier DrawPage. Storing the rows is not
    // enough.
    EXPECT_EQ(r->SavePage(wide.c_str()), E_FAIL);  // nothing drawn yet
    ASSERT_EQ(r->DrawPage(0x104, 0, image.dc, 0), S_OK);
    ASSERT_EQ(r->SavePage(wide.c_str()), S_OK);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // A signature, a description and 25 rows, so row n of the page is at lines[n + 2].
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0], teletext::kPageFileSignature);
    EXPECT_EQ(lines[1], "page 104 subcode 0002 national 4");
    EXPECT_EQ(Trimmed(lines[2]), "104     GUIDE");
    // The file holds the converted character and not the code that was received.
    EXPECT_EQ(Trimmed(lines[3]), "GrÄn");

    // A folder that does not exist: a failure, and nothing else changes.
    const std::u16string missing = platform::text::Utf8ToUtf16((pravix::testing::TempDir() / "none" / "x.Lurano").string());
    EXPECT_EQ(r->SavePage(missing.c_str()), E_FAIL);
    // A null path is told apart from a path that cannot be written.
    EXPECT_EQ(r->SavePage(nullptr), E_POINTER);
}

TEST(TeletextRenderer, TwoThreadsStoreAndDrawAtOnce)
{
    auto r = NewRenderer();
    PageImage image;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            // Runs through pages 100 to 107. Even rounds erase and odd ones update, so both ways
            // of storing meet the drawing thread.
            Record rec(0x100 + (i % 8), i % 2 ? 0 : kTeletextEraseFlag);
            rec.Set(1, "ROW " + std::to_string(i));
            r->PutRow(&rec.record, 0);
            r->PutRow(&rec.record, 1);
            // In rounds 0, 100 and 200 a list is also made and freed while the other thread draws.
            if (i % 100 == 0) {
                int* list = nullptr;
                r->GetPageList(&list);
                r->FreePageList(list);
            }
        }
        done = true;
    });
    int draws = 0;
    // The second condition guarantees five draws even if the writer finishes first.
    while (!done || draws < 5) {
        // A page the writer has not reached yet still draws successfully, so S_OK is expected in
        // any order of events.
        EXPECT_EQ(r->DrawPage(0x100 + draws % 8, 0, image.dc, 0), S_OK);
        ++draws;
    }
    // The writer has to be finished before the store is read; by then each of the eight pages has
    // been sent.
    writer.join();
    EXPECT_EQ(r->Store().Pages().size(), 8u);
}
