// DVB text decoding (character tables of EN 300 468 annex A) and its conversion to the
// 8-bit text of the parser's records.
#include "platform/core/Text.h"
#include "platform/outside/psi/DvbText.h"

#include <gtest/gtest.h>

using platform::outside::psi::DecodeDvbText;

namespace {
// Taking ints lets a test mix letters and values above 0x7F in one list. Each value is cut to its
// low eight bits, and an empty list gives an empty input.
std::string Decode(std::initializer_list<int> bytes)
{
    std::vector<std::uint8_t> b;
    for (int v : bytes)
        b.push_back(static_cast<std::uint8_t>(v));
    return DecodeDvbText(b);
}
}  // namespace

TEST(DvbText, DecodesEveryCharacterTable)
{
    // A first byte below 0x20 selects the table; without one the default table applies. There an
    // accent precedes its letter, so 0xC2 'e' gives one composed character. After 0x11 each
    // character is two bytes, high byte first: 0x03 0xA9 is U+03A9. In UTF-8 the controls sit in
    // the private-use area: EE 82 8A is U+E08A, the counterpart of 0x8A. Unfinished input yields
    // U+FFFD, while an unreadable encoding yields nothing.
    struct Case {
        const char* what;
        std::string decoded;
        std::string expectedUtf8;
    } cases[] = {
        {"default table, ASCII", Decode({'N', 'e', 'w', 's', ' ', '2', '4'}), "News 24"},
        {"default table, non-spacing accent before its letter", Decode({'C', 'a', 'f', 0xC2, 'e'}), "Caf\u00e9"},
        {"default table, umlaut", Decode({'M', 0xC8, 'u', 'n', 'c', 'h', 'e', 'n'}), "M\u00fcnchen"},
        {"default table, euro sign", Decode({'5', 0xA4}), "5\u20ac"},
        {"default table, sharp s", Decode({'S', 't', 'r', 'a', 0xFB, 'e'}), "Stra\u00dfe"},
        {"ISO 8859-1 via 0x10 0x00 0x01", Decode({0x10, 0x00, 0x01, 'C', 'a', 'f', 0xE9}), "Caf\u00e9"},
        {"ISO 8859-2 via 0x10 0x00 0x02", Decode({0x10, 0x00, 0x02, 0xA3, 0xF3, 'd', 0xBC}), "\u0141\u00f3d\u017a"},
        {"ISO 8859-15 via 0x10 0x00 0x0F", Decode({0x10, 0x00, 0x0F, 0xA4}), "\u20ac"},
        {"ISO 8859-5 via 0x01", Decode({0x01, 0xBC, 0xD8, 0xE0}), "\u041c\u0438\u0440"},
        {"ISO 8859-7 via 0x03", Decode({0x03, 0xC1, 0xE8, 0xDE, 0xED, 0xE1}), "\u0391\u03b8\u03ae\u03bd\u03b1"},
        {"ISO 8859-9 via 0x05", Decode({0x05, 0xDD, 's', 't', 'a', 'n', 'b', 'u', 'l'}), "\u0130stanbul"},
        {"ISO 8859-15 via 0x0B", Decode({0x0B, 0xA4, 0xBD}), "\u20ac\u0153"},
        {"UTF-8 via 0x15", Decode({0x15, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}), "\u00e9\u20ac"},
        {"UCS-2 via 0x11", Decode({0x11, 0x00, 'A', 0x03, 0xA9}), "A\u03a9"},
        {"CR/LF control becomes a line break", Decode({'a', 0x8A, 'b'}), "a\r\nb"},
        {"emphasis codes are dropped", Decode({0x86, 'b', 'o', 'l', 'd', 0x87}), "bold"},
        {"UTF-8 private-use controls", Decode({0x15, 'a', 0xEE, 0x82, 0x8A, 'b', 0xEE, 0x82, 0x86}), "a\r\nb"},
        {"NUL bytes are dropped", Decode({'a', 0x00, 'b'}), "ab"},
        {"an accent with no letter after it", Decode({'x', 0xC2}), "x\ufffd"},
        {"broken UTF-8", Decode({0x15, 'a', 0xC3}), "a\ufffd"},
        {"a private encoding cannot be read", Decode({0x1F, 0x01, 0x12, 0x34}), ""},
        {"empty", Decode({}), ""},
        {"only a selector", Decode({0x10, 0x00, 0x01}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoded, c.expectedUtf8) << c.what;
}

TEST(DvbText, RecordTextIsWindows1252WithReplacements)
{
    // One character without a place in the code page becomes one question mark, however many bytes
    // it had: the six UTF-8 bytes of the Cyrillic word give three. The euro sign has a place, at
    // 0x80. The split literal in the third row is needed because a hex escape takes in every hex
    // digit after it, so the d would become part of the number.
    struct Case {
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"Caf\u00e9", "Caf\xE9"},
        {"\u20ac 5", "\x80 5"},
        {"\u0141\u00f3d\u017a", "?\xF3" "d?"},
        {"\u041c\u0438\u0440", "???"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::text::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}
