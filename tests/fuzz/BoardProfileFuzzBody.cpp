/*
 * Runs arbitrary text through the board profile parser and then through the machine that loads
 * profiles, and demands the same verdict from both. A refused text must come with non-empty
 * messages and leave the machine without devices. An accepted one must have unique device and
 * front end ids, and the devices are then listed through the setup API. The machine is one shared
 * instance that outlives each input, so the text has to be loaded before the listing.
 */
#include "platform/core/Paths.h"
#include "platform/ks/SetupApi.h"
#include "platform/machine/Machine.h"
#include "platform/machine/ProfileLoader.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <set>
#include <string>
#include <vector>

namespace pravix::fuzz {

namespace {

namespace fs = std::filesystem;

// The transport streams the installed profiles name, as empty files beside the profile.
constexpr const char* kStreamFiles[] = {
    "demo/demo-t474.ts",      "demo/demo-t522.ts",      "demo/demo-t618.ts",
    "muxes/cable-c394.ts",    "muxes/cable-c402.ts",    "muxes/sat-a-h11953.ts",
    "muxes/sat-a-v10847.ts",  "muxes/sat-b-h12188.ts",  "muxes/sat-b-v11303.ts",
};
constexpr DWORD kProperties[] = {platform::SPDRP_DEVICEDESC, platform::SPDRP_HARDWAREID, platform::SPDRP_CLASSGUID,
                                 platform::SPDRP_DRIVER, platform::SPDRP_MFG};
// Devices read per profile, at most.
constexpr DWORD kDevicesRead = 64;

// The static initialiser runs once per process, so the stream files are written and the home
// directory is set for the first input only. Callers need this path before they parse, because the
// profile's stream names are resolved beside it.
const fs::path& ProfileDir()
{
    static const fs::path dir = [] {
        const fs::path d = ScratchDir() / "profiles";
        for (const char* name : kStreamFiles)
            WriteScratchFile(d / name, {});
        platform::paths::SetHome(ScratchDir() / "machine-home");
        return d;
    }();
    return dir;
}

// A property or id read with the size rules: a size query, then a buffer of exactly that size.
template <class Read>
bool ReadSized(Read read, const char* what)
{
    // The size query has to fail with ERROR_INSUFFICIENT_BUFFER and give the size. Any other
    // outcome counts as an absent property and must leave the size at 0. The second read gets
    // exactly that many bytes and must report the same number.
    DWORD required = 0;
    if (read(nullptr, 0, &required) || platform::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        // No such property for this device: nothing to read.
        return required == 0 || Broken(what);
    }
    std::vector<BYTE> buffer(required);
    DWORD again = 0;
    if (!read(buffer.data(), required, &again) || again != required)
        return Broken(what);
    return true;
}

bool ListDevices()
{
    using namespace platform;
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE_DEVINFO)
        return Broken("the devices of an accepted profile cannot be listed");
    // Failures are collected in ok instead of returned, so the loop ends early and the device list
    // is still destroyed below.
    bool ok = true;
    for (DWORD i = 0; ok && i < kDevicesRead; ++i) {
        SP_DEVINFO_DATA device;
        // The setup API expects the caller to fill in the structure's size before the call.
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, i, &device))
            break;
        for (DWORD property : kProperties) {
            ok = ok && ReadSized(
                           [&](BYTE* buffer, DWORD size, DWORD* required) {
                               DWORD type = 0;
                               return SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, buffer, size,
                                                                        required) != FALSE;
                           },
                           "a device property does not fit the size it asked for");
        }
        ok = ok && ReadSized(
                       [&](BYTE* buffer, DWORD size, DWORD* required) {
                           return SetupDiGetDeviceInstanceIdA(set, &device, reinterpret_cast<char*>(buffer), size,
                                                              required) != FALSE;
                       },
                       "an instance id does not fit the size it asked for");
        // The status is requested only to exercise the call with this device; no result is
        // required of it.
        ULONG status = 0, problem = 0;
        (void)CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

}  // namespace

bool FuzzBoardProfile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path& dir = ProfileDir();
    const machine::LoadResult result = machine::ParseProfile(text, dir);
    if (!result.Ok()) {
        for (const auto& e : result.errors)
            if (e.message.empty())
                return Broken("an error that does not say what is wrong");
        // The machine may still hold the profile of an earlier input. After a refusal its device
        // list must be empty, so nothing from that earlier load may remain either.
        if (machine::Machine::Instance().LoadText(text, dir))
            return Broken("the machine took a profile the loader refused");
        return machine::Machine::Instance().Profile()->devices.empty() ||
               Broken("a refused profile left devices behind");
    }

    const machine::BoardProfile& p = result.profile;
    std::set<std::string> ids;
    for (const auto& d : p.devices)
        if (!ids.insert(d.id).second)
            return Broken("two devices with one id");
    std::set<std::string> frontEnds;
    for (const auto& f : p.frontEnds)
        if (!frontEnds.insert(f.id).second)
            return Broken("two front ends with one id");

    if (!machine::Machine::Instance().LoadText(text, dir))
        return Broken("the machine refused a profile the loader took");
    return ListDevices();
}

}  // namespace pravix::fuzz
