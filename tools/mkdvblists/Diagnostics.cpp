/*
 * Collects warnings in the order they come and counts skips by reason, and makes outside text
 * printable for such messages.
 */
#include "tools/mkdvblists/Diagnostics.h"

#include "platform/core/Text.h"

namespace dvblists {

namespace {
constexpr std::size_t kMaxQuotedChars = 60;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
}  // namespace

void Diagnostics::Warn(std::string_view where, std::string_view message)
{
    std::string line(where);
    line += ": ";
    line += message;
    warnings_.push_back(std::move(line));
}

void Diagnostics::CountSkip(std::string_view reason)
{
    ++skips_[std::string(reason)];
}

std::string QuoteForLog(std::string_view text)
{
    const std::string_view shown = platform::text::TruncateUtf8(text, kMaxQuotedChars);
    std::string out = "\"";
    for (const char ch : shown) {
        const auto c = static_cast<unsigned char>(ch);
        // The unsigned value matters: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and turn into '?'.
        out += (c < kFirstPrintable || c == kDelete) ? '?' : static_cast<char>(c);
    }
    if (shown.size() < text.size())
        out += "...";
    out += '"';
    return out;
}

}  // namespace dvblists
