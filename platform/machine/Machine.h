// The simulated PC: the board profile in use, its devices' run-time state (present,
// status), its DVB front ends, its analog reception and its platform facts. One per process.
//
// Which profile: the environment variable PRAVIX_MACHINE, else the value "Machine"
// (REG_SZ) of the program key HKLM\Software\Norvalix Pravix, else "demo". A value is a
// profile name (a file <installed data>/machine/<name>.json) or a path to a profile file.
// The machine loads on first use, and again on the first use after the home changed (its
// registry may choose another board). A profile that cannot be read or fails its checks is
// not used: the errors go to the debug output ("Machine: ...") and stay readable through
// LoadErrors(), and the machine is a PC without tuner hardware.
//
// Thread-safe. Profile() hands out a snapshot that stays valid however the machine
// changes later.
#pragma once

#include "platform/machine/AnalogFrontEnd.h"
#include "platform/machine/BoardProfile.h"
#include "platform/machine/CaptureChip.h"
#include "platform/machine/DvbFrontEnd.h"
#include "platform/machine/ProfileLoader.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace machine {

inline constexpr const char* kMachineEnvironmentVariable = "PRAVIX_MACHINE";
inline constexpr const char* kMachineRegistryValue = "Machine";
inline constexpr const char* kDefaultProfileName = "demo";

// Where the profile comes from.
struct ProfileSelection {
    std::string source;  // "environment", "registry" or "default"
    std::string value;   // the name or path as given
    std::filesystem::path file;
};
ProfileSelection SelectProfile();
// <installed data>/machine/<name>.json for a plain name, the path itself otherwise.
std::filesystem::path ProfileFileFor(std::string_view nameOrPath);

class Machine {
public:
    static Machine& Instance();

    // (Re)loads from the selection, a file, or profile text. Returns true when the profile
    // was used; false leaves the machine without tuner hardware and the errors readable.
    bool Load();
    bool LoadFile(const std::filesystem::path& file);
    bool LoadText(std::string_view json, const std::filesystem::path& baseDir);
    // Makes the machine a PC without tuner hardware.
    void LoadEmpty();

    std::shared_ptr<const BoardProfile> Profile();
    std::vector<ProfileError> LoadErrors();
    // Counts loads; a view that caches what it read from the profile compares it.
    std::uint64_t Generation();

    // Hot plug and device trouble, as a test causes it.
    bool SetDevicePresent(std::string_view deviceId, bool present);
    bool SetDeviceStatus(std::string_view deviceId, ULONG status, ULONG problem);
    // Trouble with a whole device class: device sets of that class cannot be made and fail
    // with `error` until it is set back to 0 or a profile loads.
    void SetDeviceClassFault(const GUID& deviceClass, DWORD error);
    DWORD DeviceClassFault(const GUID& deviceClass);

    // The front end with that profile id; nullptr when none. Stays valid while held, also
    // across a reload (the reloaded machine has new front ends).
    std::shared_ptr<DvbFrontEnd> FrontEnd(std::string_view id);

    // The analog reception of the board (AnalogFrontEnd.h): never null. Stays valid while
    // held; a reload makes a new one for the new profile, in standby.
    std::shared_ptr<AnalogFrontEnd> Analog();
    // The capture chip of the profile (CaptureChip.h), on the device that `deviceId` names;
    // nullptr when the profile has no chip or puts it on another device. Stays valid while
    // held; a reload makes a new one in its power-on state.
    std::shared_ptr<CaptureChip> Chip();
    std::shared_ptr<CaptureChip> ChipOfDevice(std::string_view deviceId);

    // Called after every load (on the loading thread, without the machine's lock held).
    // Returns a token for RemoveLoadListener.
    int AddLoadListener(std::function<void()> listener);
    void RemoveLoadListener(int token);

private:
    Machine() = default;
    struct State;
    static State& TheState();
    void EnsureLoaded();
    void Install(std::shared_ptr<const BoardProfile> profile, std::vector<ProfileError> errors);
};

}  // namespace machine
