/*
 * Hands one text to six checks, each of which parses it in its own way and tests the result
 * against the input. For instance ids, GUIDs and driver key names a refusal counts as a pass,
 * since only accepted results carry a promise. The checks are chained, so the first broken one
 * ends the run, and the GUID check is repeated at each position where a full GUID text fits.
 */
#include "tests/fuzz/DeviceStringsFuzzBody.h"

#include "devman/DeviceStrings.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace pravix::fuzz {

namespace {

using namespace nxdm;

// An empty inner text is found in anything, so callers that need a real part must test for
// emptiness themselves.
bool Contains(std::string_view outer, std::string_view inner)
{
    return outer.find(inner) != std::string_view::npos;
}

// Compares addresses, not contents: the part must be a view into the outer text itself. An empty
// part passes wherever it points.
bool Inside(std::string_view outer, std::string_view part)
{
    return part.empty() || (part.data() >= outer.data() && part.data() + part.size() <= outer.data() + outer.size());
}

std::string GuidText(const GUID& g)
{
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3, g.Data4[0],
                  g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidReadsBack(std::string_view text)
{
    // Accepted text must be the bare form in either letter case, because it is uppercased before
    // it is compared with the uppercase text built from the value. That text must then parse to
    // the same GUID.
    const auto guid = ParseGuidString(text);
    if (!guid)
        return true;
    if (text.size() != kGuidTextLength || ToUpperAscii(text) != GuidText(*guid))
        return false;
    const auto again = ParseGuidString(GuidText(*guid));
    return again && *again == *guid;
}

bool CheckInstanceId(std::string_view id)
{
    const auto parts = SplitInstanceId(id);
    if (!parts)
        return true;
    if (parts->parent.empty() || parts->device.empty() || parts->parent.size() > kParentPartMax ||
        parts->device.size() > kDevicePartMax)
        return false;
    // The device part may not keep a separator, while the parent part is not held to that.
    if (!Contains(id, parts->parent) || !Contains(id, parts->device) || Contains(parts->device, "\\"))
        return false;
    // An id may be split only if it names an interface with &MI_, in either letter case.
    return Contains(ToUpperAscii(id), "&MI_");
}

bool CheckDriverKeyName(std::string_view name)
{
    const auto key = SplitDriverKeyName(name);
    if (!key)
        return true;
    // The sum is an opening brace, the GUID, a closing brace with a backslash, and the key. A key
    // of 0003 needs 1 + 36 + 2 + 4 = 43 characters, which leaves no room for extra text.
    return !key->instanceKey.empty() && name.size() == 1 + kGuidTextLength + 2 + key->instanceKey.size() &&
           name.substr(name.size() - key->instanceKey.size()) == key->instanceKey;
}

bool CheckVersion(std::string_view text)
{
    // Only text that does not begin with a digit has a fixed result here, the default parts. The
    // emptiness test must come before the first character is read.
    const DriverVersionParts parts = SplitDriverVersion(text);
    // A version that was read stops at its first part that is 0 only when that part said so.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return parts == DriverVersionParts{};
    return true;
}

bool CheckHardwareIds(std::string_view bytes)
{
    const auto ids = SplitHardwareIds(std::span<const char>(bytes.data(), bytes.size()));
    if (ids.size() > kMaxHardwareIds)
        return false;
    // The zero is given with its length, because a plain literal would make an empty view, which
    // is found in every id.
    for (std::string_view id : ids)
        if (id.empty() || !Inside(bytes, id) || Contains(id, std::string_view("\0", 1)))
            return false;
    return true;
}

bool CheckDeviceKey(std::string_view id)
{
    const std::string key = DeviceKey(id);
    // Length is kept up to the limit although no backslash may remain, so in an id within the
    // limit a backslash has to be replaced and not dropped.
    return key.size() <= kDeviceKeyMax && key.size() == std::min(id.size(), kDeviceKeyMax) && !Contains(key, "\\");
}

}  // namespace

bool FuzzDeviceStrings(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool ok = CheckInstanceId(text) && GuidReadsBack(text) && CheckDriverKeyName(text) && CheckVersion(text) &&
              CheckHardwareIds(text) && CheckDeviceKey(text);
    // Written as a sum because size minus the GUID length would wrap for short inputs. A text of
    // 38 characters gives windows at 0, 1 and 2.
    for (std::size_t at = 0; ok && at + kGuidTextLength <= size; ++at)
        ok = GuidReadsBack(text.substr(at, kGuidTextLength));
    return ok;
}

}  // namespace pravix::fuzz
