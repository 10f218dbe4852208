// The decoder of NXDVBTeletext on hand-made packets: the Hamming table, which packets and
// headers reach the renderer, magazines sent in parallel, the row buffer, damaged bytes, the
// payload framing and reset.
#include "filters/teletext/TeletextDecoder.h"
#include "tests/filters/teletext/TeletextFixture.h"

#include <bit>
#include <optional>

#include <gtest/gtest.h>

using namespace ttxtest;
using nxttx::CTeletextDecoder;

namespace {

class TeletextDecoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        renderer = UseRecordingRenderer();
        ASSERT_EQ(decoder.InitRenderer(), S_OK);
    }
    void Feed(const std::vector<Line>& lines, std::uint8_t dataIdentifier = 0x10)
    {
        const Bytes payload = Payload(lines, dataIdentifier);
        decoder.ParsePESData(payload.data(), static_cast<long>(payload.size()));
    }
    static std::vector<PutRowCall> Rows()
    {
        std::scoped_lock lock(Log().lock);
        return Log().rows;
    }
    // (page, row) of every PutRow call.
    static std::vector<std::pair<int, int>> Calls()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : Rows())
            out.emplace_back(c.page, c.row);
        return out;
    }
    RendererInUse renderer;
    // Declared after renderer, so it is destroyed before it.
    CTeletextDecoder decoder;
};

// A byte with two bits changed: no code word is within one bit of it.
std::uint8_t Damage(std::uint8_t b)
{
    // Holds for a b that is itself a code word: the words differ from one another in at least four
    // bits, so two flipped bits leave the byte at distance two or more from all of them, and the
    // decoder can see the error but not correct it.
    return b ^ 0x03;
}

std::string Cut(const std::string& s, std::size_t n)
{
    return s.substr(0, n);
}

}  // namespace

TEST(TeletextHamming84, EveryByteDecodesToTheNearestCodeWord)
{
    const auto& table = nxttx::Hamming84Table();
    for (unsigned byte = 0; byte < 256; ++byte) {
        // One more than the largest distance between two bytes, so the first word compared always
        // takes over.
        int best = 9;
        int value = -1;
        int ties = 0;
        for (unsigned v = 0; v < 16; ++v) {
            const int distance = std::popcount(byte ^ Hamming(v));
            if (distance < best) {
                best = distance;
                value = static_cast<int>(v);
                ties = 1;
            } else if (distance == best) {
                ++ties;
            }
        }
        // Three outcomes: an exact code word gives its value with the kHammingClean flag, a byte
        // one bit away gives the bare value, and anything else kHammingError. For v = 5,
        // Hamming(5) expects 5 | kHammingClean, the same byte with one bit flipped 5, and with two
        // bits flipped kHammingError.
        std::uint8_t expected = nxttx::kHammingError;
        if (best == 0)
            expected = static_cast<std::uint8_t>(value | nxttx::kHammingClean);
        else if (best == 1 && ties == 1)
            expected = static_cast<std::uint8_t>(value);
        EXPECT_EQ(table[byte], expected) << "byte 0x" << std::hex << byte;
    }
}

TEST_F(TeletextDecoding, PacketAddressesTable)
{
    struct Case {
        const char* name;
        Line row;
        std::vector<std::pair<int, int>> expected;  // after the header of page 0x100
    };
    // Page 700 is open beside page 100 (magazines in parallel): a damaged nibble read as 0xF
    // would put a row of magazine 1 into it.
    HeaderFields seven;
    seven.magazine = 7;
    // C11 clear means parallel transmission, so the header of magazine 1 that follows leaves page
    // 700 open.
    seven.c11to14 = 0;
    HeaderFields one;
    one.c11to14 = 0;
    Line oneBitWrong = Row(1, 1, "ONE");
    oneBitWrong[0] ^= 0x20;
    Line magazineDamaged = Row(1, 1, "ONE");
    // Byte 0 carries the magazine and the lowest packet-number bit, byte 1 the rest of the packet
    // number. If either cannot be corrected the row is dropped, since its page or its row is
    // unknown.
    magazineDamaged[0] = Damage(magazineDamaged[0]);
    Line packetDamaged = Row(1, 1, "ONE");
    packetDamaged[1] = Damage(packetDamaged[1]);
    // Row 25 still reaches the renderer, packets 26 and 31 do not, and the row of magazine 2 is
    // dropped because no header has opened a page there.
    const std::vector<Case> cases = {
        {"clean", Row(1, 1, "ONE"), {{0x100, 0}, {0x100, 1}}},
        {"one bit wrong is corrected", oneBitWrong, {{0x100, 0}, {0x100, 1}}},
        {"magazine and packet bits damaged", magazineDamaged, {{0x100, 0}}},
        {"packet number damaged", packetDamaged, {{0x100, 0}}},
        {"another magazine's row", Row(2, 1, "TWO"), {{0x100, 0}}},
        {"packet 26", Row(1, 26, "LINKS"), {{0x100, 0}}},
        {"packet 31", Row(1, 31, "DATA"), {{0x100, 0}}},
        {"row 25", Row(1, 25, "LAST"), {{0x100, 0}, {0x100, 25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().rows.clear();
        Feed({Header(seven), Header(one), c.row});
        auto expected = c.expected;
        expected.insert(expected.begin(), {0x700, 0});
        EXPECT_EQ(Calls(), expected);
    }
}

TEST_F(TeletextDecoding, MagazineZeroIsMagazineEight)
{
    Feed({Header(8, 0x00, "EIGHT"), Row(8, 3, "ROW")});
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].page, 0x800);
    // The header row's first eight columns hold the page number and five spaces, and the header's
    // own text starts at column 8: 3 + 5 + 5 = 13 characters.
    EXPECT_EQ(Cut(rows[0].text, 13), "800     EIGHT");
    EXPECT_EQ(rows[1].page, 0x800);
    EXPECT_EQ(Cut(rows[1].text, 3), "ROW");
}

TEST_F(TeletextDecoding, PageHeadersTable)
{
    struct Case {
        const char* name;
        HeaderFields header;
        std::optional<Line> damaged;  // replaces the header when set
        int storedPage;               // -1: the header is dropped and so is the row after it
        int national = 0;
    };
    // The defaults describe a header that is stored: 0x0080 is subcode 0 with C4 set, and c11to14
    // = 1 sets C11, serial transmission. The national option sits above that bit, so 1 | 4 << 1 =
    // 9 gives option 4.
    auto fields = [](int pageByte, unsigned subcode = 0x0080, unsigned c7to10 = 0, unsigned c11to14 = 1) {
        HeaderFields f;
        f.pageByte = pageByte;
        f.subcodeWord = subcode;
        f.c7to10 = c7to10;
        f.c11to14 = c11to14;
        return f;
    };
    auto damagedAt = [&](std::size_t index, int pageByte = 0x23) {
        // Indexes count from the two address bytes: 2 and 3 are the page units and tens, 4 to 7
        // the subcode digits with C4 to C6, 8 and 9 the bits C7 to C14.
        Line line = Header(fields(pageByte));
        line[index] = Damage(line[index]);
        return line;
    };
    Line unitsOneBit = Header(fields(0x23));
    unitsOneBit[2] ^= 0x80;
    // Page digits above 9 are accepted, as in 1A5, but subcode 0x008A is not, its units digit
    // being 0xA. In cases with a damaged line HeaderFields() only fills the place and is not sent.
    const Case cases[] = {
        {"page 123", fields(0x23), std::nullopt, 0x123},
        {"hexadecimal page 1A5", fields(0xA5), std::nullopt, 0x1A5},
        {"subcode 0002 and C5, C6", fields(0x23, 0xC082), std::nullopt, 0x123},
        {"German national option", fields(0x23, 0x0080, 0, 1 | 4 << 1), std::nullopt, 0x123, 4},
        {"one wrong bit in a page digit", HeaderFields(), unitsOneBit, 0x123},
        {"time filling: page FF", fields(0xFF), std::nullopt, -1},
        {"subcode 3F7F", fields(0x23, 0x3F7F), std::nullopt, -1},
        {"subcode units above 9", fields(0x23, 0x008A), std::nullopt, -1},
        {"inhibit display (C10)", fields(0x23, 0x0080, 0x8), std::nullopt, -1},
        {"page units damaged", HeaderFields(), damagedAt(2), -1},
        {"page tens damaged", HeaderFields(), damagedAt(3), -1},
        {"both page digits damaged", HeaderFields(), [&] { Line l = damagedAt(2); l[3] = Damage(l[3]); return l; }(), -1},
        {"subcode S1 damaged", HeaderFields(), damagedAt(4), -1},
        {"subcode S4 and C5, C6 damaged", HeaderFields(), damagedAt(7), -1},
        {"C7..C10 damaged", HeaderFields(), damagedAt(8), -1},
        {"C11..C14 damaged", HeaderFields(), damagedAt(9), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().rows.clear();
        // A good page first, so that a dropped header must also stop the rows after it.
        Feed({Header(1, 0x99), c.damaged ? *c.damaged : Header(c.header), Row(1, 1, "ROW ONE")});
        std::vector<std::pair<int, int>> expected = {{0x199, 0}};
        if (c.storedPage >= 0)
            expected.insert(expected.end(), {{c.storedPage, 0}, {c.storedPage, 1}});
        EXPECT_EQ(Calls(), expected);
        if (c.storedPage >= 0) {
            const auto header = Rows()[1];
            char address[4];
            std::snprintf(address, sizeof address, "%03x", c.storedPage);
            EXPECT_EQ(Cut(header.text, 14), std::string(address) + "     HEADER");
            EXPECT_EQ(header.nationalOption, c.national);
            EXPECT_EQ(Rows()[2].subcode, header.subcode);
        }
    }
}

TEST_F(TeletextDecoding, SubcodeWordKeepsTheControlBits)
{
    HeaderFields f;
    f.pageByte = 0x04;
    f.subcodeWord = 0xC0A3;  // S1 3, S2 2 with C4, S3 0, S4 0 with C5 and C6
    Feed({Header(f)});
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].subcode, 0xC0A3);
}

TEST_F(TeletextDecoding, MagazinesSentInParallelKeepTheirRows)
{
    HeaderFields one;
    one.magazine = 1;
    one.pageByte = 0x00;
    one.c11to14 = 0;  // parallel
    HeaderFields two = one;
    two.magazine = 2;
    // Rows alternate between the magazines; with C11 clear the second header does not end the
    // first page, and each row goes to the page open in its own magazine.
    Feed({Header(one), Header(two), Row(1, 1, "ONE A"), Row(2, 1, "TWO A"), Row(1, 2, "ONE B"), Row(2, 2, "TWO B")});
    std::vector<std::tuple<int, int, std::string>> got;
    for (const auto& c : Rows())
        if (c.row > 0)
            got.emplace_back(c.page, c.row, Cut(c.text, 5));
    const std::vector<std::tuple<int, int, std::string>> expected = {
        {0x100, 1, "ONE A"}, {0x200, 1, "TWO A"}, {0x100, 2, "ONE B"}, {0x200, 2, "TWO B"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(decoder.OpenPage(1), 0x100);
    EXPECT_EQ(decoder.OpenPage(2), 0x200);
}

TEST_F(TeletextDecoding, InSerialModeAnyHeaderEndsEveryPage)
{
    struct Case {
        const char* name;
        Line endingHeader;
    };
    HeaderFields filling;
    filling.magazine = 3;
    // A time-filling header opens no page, yet in serial mode it ends the open page of another
    // magazine just as a real one does.
    filling.pageByte = 0xFF;
    const std::vector<Case> cases = {
        {"a page of another magazine", Header(2, 0x00)},
        {"a time-filling header of another magazine", Header(filling)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().rows.clear();
        Feed({Header(1, 0x00), Row(1, 1, "KEPT"), c.endingHeader, Row(1, 2, "LATE")});
        for (const auto& call : Rows())
            EXPECT_FALSE(call.page == 0x100 && call.row == 2) << "a row after the page ended";
        EXPECT_EQ(decoder.OpenPage(1), -1);
    }
}

TEST_F(TeletextDecoding, AHeaderClearsItsMagazinesRowBuffer)
{
    Feed({Header(1, 0x00), Row(1, 1, "FIRST PAGE"), Row(1, 2, "SECOND ROW"), Header(1, 0x01), Row(1, 1, "NEXT")});
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    const PutRowCall& header = rows[3];
    ASSERT_EQ(header.page, 0x101);
    ASSERT_EQ(header.row, 0);
    // Starts at 1 because row 0 holds the new header itself. Calls 0 to 2 belong to page 100, so
    // rows[3] is the header of page 101.
    for (int r = 1; r < kTeletextRecordRows; ++r)
        for (std::uint8_t b : header.record[static_cast<std::size_t>(r)])
            ASSERT_EQ(b, 0) << "row " << r << " of page 100 handed over with page 101";
    EXPECT_EQ(Cut(rows[4].text, 4), "NEXT");
    // Row 2 held "SECOND ROW" in page 100 and is not sent for 101, so it must still be empty.
    for (std::uint8_t b : rows[4].record[2])
        EXPECT_EQ(b, 0);
}

TEST_F(TeletextDecoding, CharactersThatFailParityShowAsBlocks)
{
    Line row = Row(1, 1, "ABCDE");
    // The two address bytes come before the text, so index 3 is column 1. Parity shows that a bit
    // is wrong but not which, so the character becomes 0x7F instead of being corrected.
    row[2 + 1] ^= 0x01;  // 'B' loses its parity
    Feed({Header(1, 0x00), row});
    ASSERT_EQ(Rows().size(), 2u);
    // The literal is split because \x takes every hex digit after it, and "\x7FCDE" would be one
    // escape.
    EXPECT_EQ(Cut(Rows()[1].text, 5), "A\x7F" "CDE");
}

TEST_F(TeletextDecoding, PayloadFramingTable)
{
    struct Case {
        const char* name;
        Bytes payload;
        std::size_t expectedCalls;
    };
    const Bytes two = Payload({Header(1, 0x00), Row(1, 1, "ROW")});
    Bytes withTail = two;
    // After the identifier byte come units of 46 bytes: an id, a length and 44 bytes of data. 45
    // bytes are one short of a unit and are left alone.
    withTail.insert(withTail.end(), 45, 0x55);
    Bytes subtitle = two;
    subtitle[1 + 46] = 0x03;  // the row's unit is subtitle data
    Bytes stuffing = two;
    stuffing[1 + 46] = 0xFF;
    Bytes shortUnit = two;
    shortUnit[1 + 46 + 1] = 0x2B;
    Bytes cut = two;
    cut.resize(1 + 46 + 40);
    const std::vector<Case> cases = {
        {"EBU data 0x10", two, 2},
        {"EBU data 0x1F", [&] { Bytes b = two; b[0] = 0x1F; return b; }(), 2},
        {"data identifier 0x0F", [&] { Bytes b = two; b[0] = 0x0F; return b; }(), 0},
        {"data identifier 0x20", [&] { Bytes b = two; b[0] = 0x20; return b; }(), 0},
        {"a tail shorter than a unit", withTail, 2},
        {"subtitle unit", subtitle, 1},
        {"stuffing unit", stuffing, 1},
        {"unit length 0x2B", shortUnit, 1},
        {"payload cut inside the second unit", cut, 1},
        {"data identifier alone", Bytes{0x10}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().rows.clear();
        // A decoder of its own for each case, so a page opened by one payload cannot let through a
        // row of the next.
        CTeletextDecoder fresh;
        ASSERT_EQ(fresh.InitRenderer(), S_OK);
        fresh.ParsePESData(c.payload.data(), static_cast<long>(c.payload.size()));
        EXPECT_EQ(Rows().size(), c.expectedCalls);
    }
    // Null data and sizes of zero or less must simply return; nothing is checked after these
    // calls, so only a crash would show a failure.
    decoder.ParsePESData(nullptr, 100);
    decoder.ParsePESData(two.data(), 0);
    decoder.ParsePESData(two.data(), -5);
}

TEST_F(TeletextDecoding, ResetForgetsPagesAndTheOpenPages)
{
    Feed({Header(1, 0x04), Row(1, 1, "OLD CHANNEL")});
    decoder.SetPage(0x104);
    ASSERT_EQ(decoder.Reset(), S_OK);
    EXPECT_EQ(decoder.GetPage(), 0x100);
    EXPECT_EQ(Log().resets, 1);
    Log().rows.clear();
    // Rows of the new channel before its first header belong to no page.
    Feed({Row(1, 2, "NEW CHANNEL")});
    // Had Reset left magazine 1's page open, this row would have been stored as row 2 of page
    // 0x104.
    EXPECT_TRUE(Rows().empty());
    Feed({Header(1, 0x00), Row(1, 2, "NEW CHANNEL")});
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{0x100, 0}, {0x100, 2}}));
}
