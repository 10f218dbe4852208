// Text helpers: UTF-8 in memory, Windows-1252 in fixed-size record fields on disk,
// UTF-16 for COM strings, case-insensitive comparison and bounded formatting.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

std::string Cp1252ToUtf8(std::string_view cp1252);
// Characters without a Windows-1252 form become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Writes `utf8` into a fixed record field as Windows-1252, always NUL-terminated and
// cut to fit (the rest of the field is zero-filled).
void CopyToField(char* field, size_t fieldSize, std::string_view utf8);
// Reads a Windows-1252 field up to its first NUL or its end.
std::string FieldToUtf8(const char* field, size_t fieldSize);

// Cuts a UTF-8 string to at most `maxBytes` without splitting a character.
std::string_view TruncateUtf8(std::string_view s, size_t maxBytes);
// Copies into a C buffer with the Win32 rules: at most size-1 bytes, cut on a character
// boundary, always terminated when size > 0. Returns the bytes copied.
size_t CopyToBuffer(char* buffer, size_t size, std::string_view s);
bool IsValidUtf8(std::string_view s);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// ASCII case folding, as file names and registry names compare.
bool EqualsNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
std::string ToLowerAscii(std::string_view s);
// Hash and equality of names that compare without regard to ASCII case, for unordered
// containers keyed by such names (looked up with any string type, without a copy).
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};
std::string_view Trim(std::string_view s);

// A text with named places, such as a translated message: each "{name}" of `values` is replaced
// by its value, taken as it is (a value is never read as a place itself); other braces stay.
struct Placeholder {
    std::string_view name;
    std::string_view value;
};
std::string FillPlaceholders(std::string_view text, std::span<const Placeholder> values);
inline std::string FillPlaceholders(std::string_view text, std::initializer_list<Placeholder> values)
{
    return FillPlaceholders(text, std::span<const Placeholder>(values.begin(), values.size()));
}

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::text
