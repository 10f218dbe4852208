/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, compares names without regard to ASCII
 * case, and cuts, trims and formats strings. The conversions go through code points: those reading
 * UTF-8 share DecodeUtf8 and those producing it share AppendUtf8. Malformed input does not stop a
 * conversion; it turns into U+FFFD, or '?' in Windows-1252. Comparison and hashing share
 * FoldAscii. No state is kept between calls, and a returned string_view points into the caller's
 * text.
 */
#include "platform/core/Text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform::text {

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The lead byte carries a length mark and the top bits, and each following byte carries six more:
// U+20AC becomes E2 82 AC. The code point is not checked here.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as U+FFFD, one byte each.
char32_t DecodeUtf8(std::string_view s, size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
    // Also catches a sequence cut off by the end of the text, before the loop below could read
    // past it.
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return extra == 0 ? b0 : 0xFFFD;
    }
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three continuation bytes.
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh: E2 41 42 gives U+FFFD, A, B.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        if (b >= 0x80 && b <= 0x9F)
            cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, i);
        // The five bytes Windows-1252 leaves unassigned read as the C1 code points of the
        // same value (Cp1252ToUtf8), and those code points write back as those bytes.
        const bool unassigned = cp >= 0x80 && cp <= 0x9F && kCp1252High[cp - 0x80] == 0;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || unassigned) {
            out += static_cast<char>(cp);
            continue;
        }
        // A slot's position is its byte minus 0x80: U+20AC in slot 0 becomes 0x80, U+201C in slot
        // 19 becomes 0x93.
        auto it = std::find(kCp1252High.begin(), kCp1252High.end(), cp);
        out += it != kCp1252High.end() && cp != 0 ? static_cast<char>(0x80 + (it - kCp1252High.begin())) : '?';
    }
    return out;
}

void CopyToField(char* field, size_t fieldSize, std::string_view utf8)
{
    if (fieldSize == 0)
        return;
    std::memset(field, 0, fieldSize);
    const std::string encoded = Utf8ToCp1252(utf8);
    // The field was zeroed first, so its last byte remains the terminator; a 4-byte field given
    // ABCDE holds ABC.
    std::memcpy(field, encoded.data(), std::min(encoded.size(), fieldSize - 1));
}

std::string FieldToUtf8(const char* field, size_t fieldSize)
{
    // A field filled to its last byte has no NUL and is then taken whole.
    const char* end = static_cast<const char*>(std::memchr(field, 0, fieldSize));
    return Cp1252ToUtf8(std::string_view(field, end ? static_cast<size_t>(end - field) : fieldSize));
}

std::string_view TruncateUtf8(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    size_t cut = maxBytes;
    // s[cut] is the first byte to be dropped; while it is a continuation byte, the cut lies inside
    // a character. For 61 E2 82 AC and a limit of 3, cut goes 3, 2, 1 and only the 61 is kept.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return s.substr(0, cut);
}

size_t CopyToBuffer(char* buffer, size_t size, std::string_view s)
{
    if (!buffer || size == 0)
        return 0;
    std::string_view cut = TruncateUtf8(s, size - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return cut.size();
}

bool IsValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        const char32_t cp = DecodeUtf8(s, i);
        // U+FFFD may also be real text, spelled EF BF BD; only then does decoding it consume three
        // bytes.
        if (cp == 0xFFFD && !(i - before == 3 && static_cast<unsigned char>(s[before]) == 0xEF))
            return false;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // Beyond 16 bits the code point is split into two halves of ten bits: U+1F600 becomes
            // D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

namespace {
// Leaves bytes from 0x80 up alone, so multi-byte characters stay intact and accented letters keep
// their case.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so non-ASCII bytes sort after ASCII whether or not char is signed.
        const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), FoldAscii);
    return out;
}

// Folds exactly as EqualsNoCase does; a hash container needs names that compare equal to hash
// equal, so the two must change together.
std::size_t NoCaseHash::operator()(std::string_view s) const
{
    // FNV-1a over the folded bytes.
    constexpr std::size_t kOffsetBasis = 14695981039346656037ull;
    constexpr std::size_t kPrime = 1099511628211ull;
    std::size_t h = kOffsetBasis;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * kPrime;
    return h;
}

std::string_view Trim(std::string_view s)
{
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos)
        return {};
    const size_t e = s.find_last_not_of(kSpace);
    return s.substr(b, e - b + 1);
}

std::string FillPlaceholders(std::string_view text, std::span<const Placeholder> values)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos)
            break;
        out.append(text.substr(at, open - at));
        const std::size_t close = text.find('}', open + 1);
        const std::string_view name =
            close == std::string_view::npos ? std::string_view() : text.substr(open + 1, close - open - 1);
        const Placeholder* match = nullptr;
        // When a name occurs twice in values, the last one wins.
        for (const Placeholder& p : values)
            if (close != std::string_view::npos && p.name == name)
                match = &p;
        if (match) {
            out.append(match->value);
            at = close + 1;
        } else {
            // Only the brace itself is copied and the search resumes right after it, so with n set
            // to 5, {{n} gives {5.
            out += '{';
            at = open + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass the
    // original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        // The extra byte is the string's own terminator position, where vsnprintf writes its NUL.
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

}  // namespace platform::text
