// Globally unique identifiers: class ids, interface ids, categories and formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Holds a 128-bit identifier in plain fields, with equality, an ordering and a hash so that it can
// key ordered and unordered standard containers. The guid_detail functions turn text into a value
// in constexpr code: Parse checks the layout, then fills the fields through Hex, which takes its
// digits from HexValue. MakeGuid runs that same parser during compilation.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace guid_detail {
constexpr int HexValue(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}
// Takes the most significant digit first, so "1A" gives 1 and then 0x1A. A bad or absent digit
// counts as zero and clears ok. Nothing here sets ok back to true, so one flag can gather the
// outcome of several calls.
constexpr std::uint64_t Hex(std::string_view s, std::size_t pos, std::size_t digits, bool& ok)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int h = pos + i < s.size() ? HexValue(s[pos + i]) : -1;
        if (h < 0)
            ok = false;
        v = (v << 4) | static_cast<std::uint64_t>(h < 0 ? 0 : h);
    }
    return v;
}
// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces.
constexpr std::optional<GUID> Parse(std::string_view s)
{
    // Braces come off only as a pair around 36 characters. With a single brace the length is 37,
    // which the next test refuses.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::nullopt;
    bool ok = true;
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(Hex(s, 0, 8, ok));
    g.Data2 = static_cast<std::uint16_t>(Hex(s, 9, 4, ok));
    g.Data3 = static_cast<std::uint16_t>(Hex(s, 14, 4, ok));
    g.Data4[0] = static_cast<std::uint8_t>(Hex(s, 19, 2, ok));
    g.Data4[1] = static_cast<std::uint8_t>(Hex(s, 21, 2, ok));
    // The last group starts at offset 24 with two digits to a byte, so i = 5 reads offsets 34 and
    // 35 into Data4[7].
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(Hex(s, 24 + 2 * static_cast<std::size_t>(i), 2, ok));
    if (!ok)
        return std::nullopt;
    return g;
}
}  // namespace guid_detail

// A GUID from its text form at compile time; an ill-formed literal does not compile.
consteval GUID MakeGuid(std::string_view text)
{
    auto g = guid_detail::Parse(text);
    // A throw cannot be part of a constant expression, so reaching it stops the build.
    if (!g)
        throw "ill-formed GUID literal";
    return *g;
}

std::optional<GUID> ParseGuid(std::string_view text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry keys are named.
std::string GuidToString(const GUID& g);

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept
    {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        // The fields fill 16 bytes without padding (4 + 2 + 2 + 8), so GUIDs that compare equal
        // also hash equal.
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
