/*
 * Converts text, times and section headers between their plain form and the bytes used in MPEG-2
 * and DVB tables. Text passes from UTF-8 through code points to Latin-1, and DVB coding then adds
 * a prefix if a character lies outside ASCII. Times are split into a day number and a second of
 * the day, rounding towards the past. A long section is made in a fixed order: the constructor
 * writes eight header bytes with a zero length, the caller appends through Body(), and Finish
 * patches the length, adds the CRC and gives the buffer away, so it must be the last call.
 */
#include "tools/mkmux/SiEncoding.h"

#include <chrono>
#include <cstdio>

namespace muxgen {

namespace {
constexpr std::uint8_t kCrcCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
// Evaluated at compile time, so a mistake in the table or the shift direction stops the build.
static_assert(Crc32Mpeg(kCrcCheckInput, sizeof kCrcCheckInput) == 0x0376E6E7u, "CRC-32/MPEG-2 check value");
}  // namespace

namespace {

constexpr unsigned kLatin1Max = 0xFF;
constexpr unsigned kAsciiMax = 0x7F;

// Decodes UTF-8 into code points; nullopt on malformed input.
std::optional<std::vector<std::uint32_t>> DecodeUtf8(const std::string& s)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        // The lead byte's high bits give the number of continuation bytes and its low bits start
        // the code point. For 0xC3 0xA9, cp starts as 3 with one extra byte and becomes (3 << 6) |
        // 0x29 = 0xE9.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // i + extra is the index of the sequence's last byte; checking it here keeps the loop
        // below from reading past a truncated string.
        if (i + extra >= s.size() && extra > 0)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> Utf8ToLatin1(const std::string& utf8)
{
    auto cps = DecodeUtf8(utf8);
    if (!cps)
        return std::nullopt;
    std::string out;
    for (std::uint32_t cp : *cps) {
        // Latin-1 matches the first 256 Unicode code points, so a range check replaces a mapping
        // table.
        if (cp > kLatin1Max)
            return std::nullopt;
        out.push_back(static_cast<char>(cp));
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& latin1)
{
    std::string out;
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // Two bytes are enough for values up to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> EncodeDvbText(const std::string& utf8)
{
    auto latin1 = Utf8ToLatin1(utf8);
    if (!latin1)
        return std::nullopt;
    bool plainAscii = true;
    for (char ch : *latin1) {
        const auto c = static_cast<unsigned char>(ch);
        // Control codes below 0x20 would be read as a table prefix or a control character.
        if (c < 0x20)
            return std::nullopt;
        if (c > kAsciiMax)
            plainAscii = false;
    }
    std::vector<std::uint8_t> out;
    // The prefix selects the table for the whole string, so it goes in once, at the front: "é"
    // gives 10 00 01 E9. An empty string stays empty.
    if (!plainAscii)
        out.assign(kLatin1Prefix.begin(), kLatin1Prefix.end());
    out.insert(out.end(), latin1->begin(), latin1->end());
    return out;
}

std::uint8_t ToBcd(int value)
{
    // One decimal digit per nibble, so 59 becomes 0x59; above 99 the tens digit would no longer
    // fit its nibble.
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

std::uint64_t EncodeMjdUtc(std::int64_t unixSeconds)
{
    std::int64_t days = unixSeconds / kSecondsPerDay;
    std::int64_t rest = unixSeconds % kSecondsPerDay;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest. For -1 this
    // gives day -1 and second 86399.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    // The field has 16 bits for the day. 1709294400 is day 19783 plus 43200 s, so mjd is 60370
    // (0xEBD2) and the result is 0xEBD2120000.
    const auto mjd = static_cast<std::uint64_t>(days + kMjdOfUnixEpoch) & 0xFFFF;
    const int h = static_cast<int>(rest / 3600);
    const int m = static_cast<int>(rest / 60 % 60);
    const int s = static_cast<int>(rest % 60);
    return (mjd << 24) | (std::uint64_t{ToBcd(h)} << 16) | (std::uint64_t{ToBcd(m)} << 8) | ToBcd(s);
}

std::uint32_t EncodeBcdDuration(int seconds)
{
    // 5400 seconds give 0x013000. Hours have two digits, so the duration must stay below 100
    // hours.
    const int h = seconds / 3600;
    const int m = seconds / 60 % 60;
    const int s = seconds % 60;
    return (std::uint32_t{ToBcd(h)} << 16) | (std::uint32_t{ToBcd(m)} << 8) | ToBcd(s);
}

std::optional<std::int64_t> ParseUtc(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    int consumed = 0;
    // %n is not counted in the return value; comparing its position with the text's size rejects
    // trailing characters after the Z.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &consumed) != 7 ||
        z != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    const auto days = sys_days{ymd}.time_since_epoch().count();
    return static_cast<std::int64_t>(days) * kSecondsPerDay + h * 3600 + mi * 60 + s;
}

std::string FormatUtc(std::int64_t unixSeconds)
{
    using namespace std::chrono;
    std::int64_t days = unixSeconds / kSecondsPerDay;
    std::int64_t rest = unixSeconds % kSecondsPerDay;
    // Same rounding as in EncodeMjdUtc, which keeps the clock fields non-negative: -1 formats as
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return buf;
}

LongSection::LongSection(std::uint8_t tableId, std::uint16_t tableIdExtension, std::uint8_t version,
                         std::uint8_t sectionNumber, std::uint8_t lastSectionNumber)
{
    constexpr unsigned kSyntaxAndReserved = 0xB000;  // section_syntax_indicator 1, '0', reserved '11'
    constexpr unsigned kCurrentNext = 0x01;
    constexpr unsigned kVersionReserved = 0xC0;
    w_.U8(tableId);
    w_.U16(kSyntaxAndReserved);  // length patched by Finish
    w_.U16(tableIdExtension);
    w_.U8(kVersionReserved | ((version & 0x1F) << 1) | kCurrentNext);
    w_.U8(sectionNumber);
    w_.U8(lastSectionNumber);
}

std::vector<std::uint8_t> LongSection::Finish()
{
    constexpr std::size_t kHeaderBeforeLength = 3;
    auto& bytes = w_.Data();
    // section_length counts what follows the length field, including the CRC that is not written
    // yet. A PAT with two entries has 16 bytes here, so the length is 16 - 3 + 4 = 17.
    const std::size_t length = bytes.size() - kHeaderBeforeLength + kCrcBytes;
    bytes[1] = static_cast<std::uint8_t>((bytes[1] & 0xF0) | ((length >> 8) & 0x0F));
    bytes[2] = static_cast<std::uint8_t>(length);
    // The CRC covers the patched length, so it has to be computed after both length bytes are set.
    w_.U32(Crc32Mpeg(bytes.data(), bytes.size()));
    return w_.Take();
}

}  // namespace muxgen
