/*
 * Lists the profile's sound cards through a callback. SoundDevices collects them, each with a GUID
 * that DeviceGuid derives from its instance id, and DirectSoundEnumerateA reports the primary
 * driver and then that list.
 */
#include "platform/ks/DirectSound.h"

#include "platform/machine/Machine.h"

#include <string>
#include <vector>

namespace platform {

namespace {

constexpr const char* kSoundModule = "WDMAUD.DRV";

struct SoundDevice {
    GUID guid;
    std::string description;
};

// A stable id per device: the instance id folded into the GUID's fields.
GUID DeviceGuid(const std::string& instanceId)
{
    GUID g = MakeGuid("BF1F7D4E-2B5C-4C0A-8E3B-6A9F0D2C5E71");
    std::uint64_t h = 1469598103934665603ull;
    for (char c : instanceId) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // Bits 0-31 of the hash go into Data1, 32-47 into Data2 and 48-63 into Data3; Data4 stays the
    // same for every device. The id is hashed as written, so a change of case gives another GUID.
    g.Data1 ^= static_cast<std::uint32_t>(h);
    g.Data2 ^= static_cast<std::uint16_t>(h >> 32);
    g.Data3 ^= static_cast<std::uint16_t>(h >> 48);
    return g;
}

std::vector<SoundDevice> SoundDevices()
{
    std::vector<SoundDevice> out;
    auto profile = machine::Machine::Instance().Profile();
    for (const auto& device : profile->devices) {
        if (!device.present)
            continue;
        for (const auto& filter : device.filters)
            if (filter.kind == machine::FilterKind::SoundCapture)
                out.push_back({DeviceGuid(device.instanceId), filter.friendlyName});
    }
    return out;
}

}  // namespace

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    // A callback that stops the enumeration is no error: the result is DS_OK here and in the loop
    // below.
    if (!callback(nullptr, kPrimarySoundDriver, "", context))
        return DS_OK;
    // The GUID and description pointers refer to a temporary list that ends with this loop, so a
    // callback must copy what it wants to keep.
    for (auto& d : SoundDevices())
        if (!callback(&d.guid, d.description.c_str(), kSoundModule, context))
            break;
    return DS_OK;
}

}  // namespace platform
