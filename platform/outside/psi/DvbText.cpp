/*
 * Turns a DVB string into UTF-8 in three steps: DecodeDvbText measures the selector, maps it to a
 * decoding route and a character set name, and runs the rest of the bytes through that route.
 * Single-byte tables are cut into runs between control bytes, and the runs go through iconv;
 * two-byte tables go to iconv whole; UTF-8 is decoded by hand. Each route passes its code points
 * through Emit, so line breaks and dropped controls behave alike everywhere. The iconv converters
 * are cached per thread, so calls from several threads share no state.
 */
#include "platform/outside/psi/DvbText.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <iconv.h>

namespace platform::outside::psi {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;

// Selector bytes (annex A, table A.3).
constexpr std::uint8_t kSelectorFirstFixed8859 = 0x01;  // 0x01 = 8859-5 ... 0x0B = 8859-15
constexpr std::uint8_t kSelectorLastFixed8859 = 0x0B;
// Selector 0x01 gives part 5 and 0x0B gives part 15.
constexpr int kFixed8859PartOffset = 4;                   // selector + 4 = part number
constexpr std::uint8_t kSelectorDynamic8859 = 0x10;       // followed by 0x00 0x0N
constexpr std::uint8_t kSelectorUcs2 = 0x11;
constexpr std::uint8_t kSelectorKsx1001 = 0x12;
constexpr std::uint8_t kSelectorGb2312 = 0x13;
constexpr std::uint8_t kSelectorBig5 = 0x14;
constexpr std::uint8_t kSelectorUtf8 = 0x15;
constexpr std::uint8_t kSelectorEncodingTypeId = 0x1F;   // followed by an encoding_type_id
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr int kIso8859PartCount = 15;
// ISO/IEC 8859-12 was never published, so no converter can exist for it.
constexpr int kIso8859MissingPart = 12;

// Control codes of the single-byte tables, and their private-use forms in the
// two-byte tables and UTF-8.
constexpr std::uint8_t kFirstControl = 0x80;
constexpr std::uint8_t kLastControl = 0x9F;
constexpr char32_t kControlCrLf = 0x8A;
// Added to a control code to form its private-use twin: CR/LF, 0x8A, appears as U+E08A.
constexpr char32_t kPrivateControlBase = 0xE000;
// Default-table positions where the DVB table differs from ISO/IEC 6937 as iconv knows it.
constexpr std::uint8_t kDefaultEuroByte = 0xA4;
constexpr std::uint8_t kDefaultHashByte = 0xA6;

// Names the decoding route, not the character set, which travels beside it as an iconv name.
// Unknown yields an empty string.
enum class Table { Default, Iconv8Bit, IconvWide, Utf8, Unknown };

// Picks the length by range and writes six bits per continuation byte. The euro sign, U+20AC,
// takes the third branch and becomes E2 82 AC.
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

// Appends one decoded code point, applying the control-code rules.
void Emit(std::string& out, char32_t cp)
{
    // Must come before the tests below, so that U+E08A also becomes a line break and U+E086 is
    // dropped like 0x86.
    if (cp >= kPrivateControlBase + kFirstControl && cp <= kPrivateControlBase + kLastControl)
        cp -= kPrivateControlBase;
    if (cp == kControlCrLf) {
        out += "\r\n";
        return;
    }
    // Carriage return and line feed bytes in the text fall under this too; only code 0x8A makes a
    // line break.
    if (cp < kFirstPrintable || (cp >= kFirstControl && cp <= kLastControl))
        return;
    AppendUtf8(out, cp);
}

// One iconv converter per character set and thread (iconv_t is not thread-safe).
class Converters {
public:
    ~Converters()
    {
        // A set that iconv could not open is stored as -1, which must not be closed.
        for (auto& [name, cd] : open_)
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
    }
    iconv_t Get(const std::string& charset)
    {
        auto it = open_.find(charset);
        if (it == open_.end())
            it = open_.emplace(charset, iconv_open("WCHAR_T", charset.c_str())).first;
        else
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return it->second;
    }

private:
    std::unordered_map<std::string, iconv_t> open_;
};

Converters& ThreadConverters()
{
    // Built on a thread's first use and destroyed when that thread ends, so the reference must not
    // be passed to another thread.
    thread_local Converters converters;
    return converters;
}

static_assert(sizeof(wchar_t) == sizeof(char32_t), "iconv's WCHAR_T must be UCS-4 here");

// Converts `in` with iconv, emitting code points; a byte that does not convert emits
// U+FFFD and is skipped (wide tables skip `unit` bytes).
void ConvertRun(std::string& out, const std::string& charset, std::span<const std::uint8_t> in, std::size_t unit)
{
    if (in.empty())
        return;
    iconv_t cd = ThreadConverters().Get(charset);
    // Without a converter, single-byte text keeps its ASCII part and each other byte becomes
    // U+FFFD; with two-byte units, each unit becomes one U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < in.size(); i += unit)
            Emit(out, in[i] < kFirstControl && unit == 1 ? char32_t(in[i]) : kReplacement);
        return;
    }
    // Room for one character per input byte. Should a set produce more, the E2BIG branch empties
    // the buffer and goes round again.
    std::vector<wchar_t> wide(in.size() + 1);
    auto* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        auto* outPtr = reinterpret_cast<char*>(wide.data());
        std::size_t outLeft = wide.size() * sizeof(wchar_t);
        // iconv moves inPtr and inLeft past what it converted even when it fails, so the good
        // characters before a bad byte are emitted first and in order.
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const std::size_t produced = (wide.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t);
        for (std::size_t i = 0; i < produced; ++i)
            Emit(out, static_cast<char32_t>(wide[i]));
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // Illegal or incomplete sequence: replace one unit and go on from a clean state.
        Emit(out, kReplacement);
        // The last unit may be cut short: for UCS-2 bytes 00 41 00, "A" is followed by one U+FFFD
        // and a skip of 1, not 2, which would wrap inLeft.
        const std::size_t skip = std::min(unit, inLeft);
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Single-byte tables: control bytes are handled here so iconv sees only characters.
void DecodeSingleByte(std::string& out, const std::string& charset, std::span<const std::uint8_t> text, bool defaultTable)
{
    // Start of the run not yet converted. For 41 42 8A 43, the run 41 42 is flushed at index 2,
    // 0x8A becomes a line break, and the run restarts at 3.
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        ConvertRun(out, charset, text.subspan(runStart, end - runStart), 1);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t b = text[i];
        const bool control = b < kFirstPrintable || (b >= kFirstControl && b <= kLastControl);
        // In the default table these two bytes are translated here and kept from iconv, which
        // knows them differently.
        const bool special = defaultTable && (b == kDefaultEuroByte || b == kDefaultHashByte);
        if (!control && !special)
            continue;
        flush(i);
        runStart = i + 1;
        if (special)
            Emit(out, b == kDefaultEuroByte ? kEuro : char32_t('#'));
        else
            Emit(out, b);
    }
    flush(text.size());
}

void DecodeUtf8(std::string& out, std::span<const std::uint8_t> text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t b0 = text[i];
        // Continuation bytes promised by the lead byte: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3.
        // A stray continuation byte or 0xF8 and above gives -1.
        const int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
        // Also catches a sequence cut off by the end of the text. Only one byte is consumed, so a
        // final E2 82 yields two U+FFFD.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            Emit(out, kReplacement);
            ++i;
            continue;
        }
        // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one,
        // two or three continuation bytes.
        char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const std::uint8_t b = text[i + static_cast<std::size_t>(k)];
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Only the lead byte is given up, since the byte that broke the sequence may begin a
        // character: E2 41 42 gives U+FFFD, "A", "B".
        if (!ok) {
            Emit(out, kReplacement);
            ++i;
            continue;
        }
        Emit(out, cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
}

std::string Iso8859(int part)
{
    return "ISO-8859-" + std::to_string(part);
}

}  // namespace

std::size_t DvbTextSelectorLength(std::span<const std::uint8_t> bytes)
{
    // A first byte of 0x20 or more is already text. Below that, a byte counts as a selector even
    // if no table is assigned to it, so it never shows up as a character.
    if (bytes.empty() || bytes[0] >= kFirstPrintable)
        return 0;
    if (bytes[0] == kSelectorDynamic8859)
        return std::min<std::size_t>(3, bytes.size());
    if (bytes[0] == kSelectorEncodingTypeId)
        return std::min<std::size_t>(2, bytes.size());
    return 1;
}

std::string DecodeDvbText(std::span<const std::uint8_t> bytes)
{
    std::string out;
    if (bytes.empty())
        return out;
    const std::size_t selector = DvbTextSelectorLength(bytes);
    const auto text = bytes.subspan(selector);
    // Stays in force for selectors that match no branch or name an impossible part; their text is
    // read with the default table, without the selector.
    Table table = Table::Default;
    std::string charset = "ISO_6937";
    if (selector > 0) {
        const std::uint8_t first = bytes[0];
        if (first >= kSelectorFirstFixed8859 && first <= kSelectorLastFixed8859) {
            // Selector 0x08 leads to the missing part 12 and so keeps the default table.
            const int part = first + kFixed8859PartOffset;
            if (part != kIso8859MissingPart) {
                table = Table::Iconv8Bit;
                charset = Iso8859(part);
            }
        } else if (first == kSelectorDynamic8859) {
            // Bytes 10 00 02 give part 2. A truncated selector or a nonzero middle byte gives 0,
            // which the range test refuses.
            const int part = selector == 3 && bytes[1] == 0 ? bytes[2] : 0;
            if (part >= 1 && part <= kIso8859PartCount && part != kIso8859MissingPart) {
                table = Table::Iconv8Bit;
                charset = Iso8859(part);
            }
        } else if (first == kSelectorUcs2) {
            table = Table::IconvWide;
            charset = "UCS-2BE";
        } else if (first == kSelectorKsx1001) {
            table = Table::IconvWide;
            charset = "EUC-KR";
        } else if (first == kSelectorGb2312) {
            table = Table::IconvWide;
            charset = "GB2312";
        } else if (first == kSelectorBig5) {
            table = Table::IconvWide;
            charset = "BIG5";
        } else if (first == kSelectorUtf8) {
            table = Table::Utf8;
        } else if (first == kSelectorEncodingTypeId) {
            table = Table::Unknown;  // a compressed or private coding we cannot read
        }
    }
    switch (table) {
    case Table::Default: DecodeSingleByte(out, charset, text, true); break;
    case Table::Iconv8Bit: DecodeSingleByte(out, charset, text, false); break;
    // The unit is how far to skip after a bad sequence. The East Asian sets mix one-byte ASCII
    // with two-byte characters, so they resume at the next byte; UCS-2 must stay on even offsets.
    case Table::IconvWide: ConvertRun(out, charset, text, charset == "UCS-2BE" ? 2 : 1); break;
    case Table::Utf8: DecodeUtf8(out, text); break;
    case Table::Unknown: break;
    }
    return out;
}

}  // namespace platform::outside::psi
