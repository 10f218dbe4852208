/*
 * Takes device texts apart by position and keeps nothing between calls. The splitters test sizes
 * and separators before they cut, so a malformed text gives nullopt, zeros or a shorter list.
 * SplitDriverKeyName hands the text between the braces to ParseGuidString, and SplitInstanceId
 * uses ToUpperAscii to accept the interface mark in either case.
 */
#include "devman/DeviceStrings.h"

#include <algorithm>

namespace nxdm {

namespace {

constexpr char kInterfaceMark[] = "MI_";
constexpr std::size_t kInterfaceMarkLength = sizeof kInterfaceMark - 1;
constexpr std::size_t kShortestInstanceId = 3;

// Positions inside a driver key name "{...36...}\NNNN".
constexpr std::size_t kGuidOpen = 0;
// The braces stand at 0 and 37, the '\' at 38, and the subkey starts at 39.
constexpr std::size_t kGuidClose = 1 + kGuidTextLength;
constexpr std::size_t kKeySeparator = kGuidClose + 1;
constexpr std::size_t kInstanceKeyStart = kKeySeparator + 1;

std::string LastChars(std::string_view text, std::size_t max)
{
    return std::string(text.size() > max ? text.substr(text.size() - max) : text);
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<InstanceIdParts> SplitInstanceId(std::string_view id)
{
    if (id.size() < kShortestInstanceId)
        return std::nullopt;
    const std::size_t amp = id.rfind('&');
    // An '&' at 0 would make the amp - 1 below wrap round, and one at the end would have nothing
    // after it.
    if (amp == std::string_view::npos || amp == 0 || amp == id.size() - 1)
        return std::nullopt;
    const std::size_t slash = id.rfind('\\', amp - 1);
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == amp)
        return std::nullopt;
    // The interface mark must lie wholly before the '\' and leave a parent in front of it.
    const std::size_t mark = id.rfind('&', slash - 1);
    // With the '\' at 10 and the mark at 6, 6 + 1 + 3 is 10 and MI_ just fits; a later mark would
    // pull the '\' into the comparison.
    if (mark == std::string_view::npos || mark == 0 || mark + 1 + kInterfaceMarkLength > slash)
        return std::nullopt;
    const std::string_view interfaceMark = id.substr(mark + 1, kInterfaceMarkLength);
    if (ToUpperAscii(interfaceMark) != kInterfaceMark)
        return std::nullopt;
    InstanceIdParts parts;
    parts.device = LastChars(id.substr(slash + 1, amp - slash - 1), kDevicePartMax);
    parts.parent = LastChars(id.substr(0, mark), kParentPartMax);
    return parts;
}

std::optional<GUID> ParseGuidString(std::string_view text)
{
    if (text.size() != kGuidTextLength)
        return std::nullopt;
    return guid_detail::Parse(text);
}

std::optional<DriverKeyName> SplitDriverKeyName(std::string_view name)
{
    // The size test must come first, since the fixed positions are then read directly; it also
    // ensures a subkey of at least one character.
    if (name.size() <= kInstanceKeyStart || name[kGuidOpen] != '{' || name[kGuidClose] != '}' || name[kKeySeparator] != '\\')
        return std::nullopt;
    const auto guid = ParseGuidString(name.substr(kGuidOpen + 1, kGuidTextLength));
    if (!guid)
        return std::nullopt;
    return DriverKeyName{*guid, std::string(name.substr(kInstanceKeyStart))};
}

DriverVersionParts SplitDriverVersion(std::string_view text)
{
    constexpr std::uint32_t kPartMax = 0xFFFF;
    DriverVersionParts parts{};
    std::size_t at = 0;
    for (auto& part : parts) {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            ++digits;
            // Testing after each digit keeps value from overflowing: "5.70000.1" stops here at
            // 70000 and gives 5, 0, 0, 0.
            if (value > kPartMax)
                return parts;  // this part stays 0
        }
        if (digits == 0)
            return parts;
        part = static_cast<std::uint16_t>(value);
        if (at >= text.size())
            break;
        // Whatever character stands here is skipped; in "5..3" the second dot then yields no
        // digits and the result is 5, 0, 0, 0.
        ++at;  // the separator
    }
    return parts;
}

std::vector<std::string_view> SplitHardwareIds(std::span<const char> multiSz)
{
    std::vector<std::string_view> ids;
    const std::string_view all(multiSz.data(), multiSz.size());
    std::size_t at = 0;
    while (at < all.size() && ids.size() < kMaxHardwareIds) {
        std::size_t end = all.find('\0', at);
        if (end == std::string_view::npos)
            end = all.size();
        if (end == at)
            break;  // the empty string that ends the list
        // The views point into the caller's bytes, which must outlive them.
        ids.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

std::string DeviceKey(std::string_view instanceId)
{
    std::string key(instanceId.substr(0, std::min(instanceId.size(), kDeviceKeyMax)));
    std::replace(key.begin(), key.end(), '\\', '#');
    return key;
}

std::string ToUpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = UpperAscii(c);
    return out;
}

}  // namespace nxdm
