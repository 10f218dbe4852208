/*
 * Chooses a board profile, builds the run-time objects from it and hands them out. Load, LoadFile,
 * LoadText and LoadEmpty end in Install, which swaps the profile, front ends, analog reception and
 * chip under one lock and then calls the listeners. The lookups first run EnsureLoaded and then
 * copy a shared pointer or value under that lock, so what a caller holds outlives a reload. Device
 * changes replace the profile by an altered copy instead of editing it.
 */
#include "platform/machine/Machine.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace machine {

namespace fs = std::filesystem;

struct Machine::State {
    std::recursive_mutex mutex;
    // Recursive because EnsureLoaded holds it while Install calls the listeners, and a listener
    // that queries the machine enters EnsureLoaded again on the same thread. Where both are held,
    // it is taken before `mutex`.
    std::recursive_mutex loadMutex;  // one first load at a time
    bool loaded = false;
    std::uint64_t homeGeneration = 0;  // of the home the machine was loaded for
    std::shared_ptr<const BoardProfile> profile;
    std::vector<ProfileError> errors;
    std::uint64_t generation = 0;
    // The transparent comparison lets FrontEnd look up a string_view without building a string.
    std::map<std::string, std::shared_ptr<DvbFrontEnd>, std::less<>> frontEnds;
    std::shared_ptr<AnalogFrontEnd> analog;
    std::shared_ptr<CaptureChip> chip;
    std::map<int, std::function<void()>> listeners;
    int nextToken = 1;
    std::map<GUID, DWORD> deviceClassFaults;
};

namespace {

// Separates names from paths: "demo" is a name, while "demo.json" or "boards/demo" is a path
// because of the dot or slash. Empty text is not a name.
bool IsPlainName(std::string_view s)
{
    if (s.empty())
        return false;
    // The cast matters: std::isalnum is undefined for negative values, which a plain char above
    // 127 may have.
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

fs::path ProfileFileFor(std::string_view nameOrPath)
{
    if (IsPlainName(nameOrPath))
        return platform::paths::DataDir() / "machine" / (std::string(nameOrPath) + ".json");
    return fs::path(std::string(nameOrPath));
}

ProfileSelection SelectProfile()
{
    ProfileSelection s;
    // A variable that is set but empty counts as not set. Unlike the registry value, its text is
    // used untrimmed.
    if (const char* env = std::getenv(kMachineEnvironmentVariable); env && *env) {
        s.source = "environment";
        s.value = env;
    } else {
        platform::RegKey key;
        std::optional<std::string> value;
        if (key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS)
            value = key.QueryString(kMachineRegistryValue);
        // A missing key, a missing value and a blank value alike fall through to the default.
        if (value && !platform::text::Trim(*value).empty()) {
            s.source = "registry";
            s.value = std::string(platform::text::Trim(*value));
        } else {
            s.source = "default";
            s.value = kDefaultProfileName;
        }
    }
    s.file = ProfileFileFor(s.value);
    return s;
}

Machine& Machine::Instance()
{
    static Machine machine;
    return machine;
}

Machine::State& Machine::TheState()
{
    static State state;
    return state;
}

// Does nothing while the loaded machine belongs to the current home. A profile put in through
// LoadText or LoadFile therefore stays until the home changes or another load replaces it.
void Machine::EnsureLoaded()
{
    auto& s = TheState();
    // A second thread waits here during the first load and then finds the machine loaded, instead
    // of loading it again.
    std::scoped_lock loading(s.loadMutex);
    {
        // The inner scope releases the state lock before Load, because Install must call the
        // listeners without it.
        std::scoped_lock lock(s.mutex);
        if (s.loaded && s.homeGeneration == platform::paths::HomeGeneration())
            return;
    }
    Load();
}

bool Machine::Load()
{
    const ProfileSelection sel = SelectProfile();
    platform::DebugPrintf("Machine: profile \"%s\" (%s) from %s", sel.value.c_str(), sel.source.c_str(), sel.file.c_str());
    return LoadFile(sel.file);
}

bool Machine::LoadFile(const fs::path& file)
{
    LoadResult r = LoadProfileFile(file);
    // Read before the parts of the result are moved out below.
    const bool ok = r.Ok();
    if (!ok) {
        platform::DebugPrintf("Machine: profile %s rejected:", file.c_str());
        Install(std::make_shared<BoardProfile>(EmptyProfile()), std::move(r.errors));
    } else {
        Install(std::make_shared<BoardProfile>(std::move(r.profile)), {});
    }
    return ok;
}

bool Machine::LoadText(std::string_view json, const fs::path& baseDir)
{
    LoadResult r = ParseProfile(json, baseDir);
    const bool ok = r.Ok();
    if (!ok) {
        platform::DebugPrintf("Machine: profile text rejected:");
        Install(std::make_shared<BoardProfile>(EmptyProfile()), std::move(r.errors));
    } else {
        Install(std::make_shared<BoardProfile>(std::move(r.profile)), {});
    }
    return ok;
}

void Machine::LoadEmpty()
{
    // Counts as a load without errors, so EnsureLoaded does not bring the selected profile back
    // afterwards.
    Install(std::make_shared<BoardProfile>(EmptyProfile()), {});
}

// The one place that replaces the machine's contents. The new state is complete before the lock is
// released, so a lookup cannot see a new profile with old front ends.
void Machine::Install(std::shared_ptr<const BoardProfile> profile, std::vector<ProfileError> errors)
{
    auto& s = TheState();
    for (const auto& e : errors)
        platform::OutputDebugString("Machine:   " + e.Text());
    if (!errors.empty())
        platform::OutputDebugString("Machine: running as a PC without tuner hardware");
    std::vector<std::function<void()>> listeners;
    {
        std::scoped_lock lock(s.mutex);
        s.loaded = true;
        s.homeGeneration = platform::paths::HomeGeneration();
        // Comes first among the contents, since the front ends, analog reception and chip below
        // are built from s.profile; the parameter is empty after the move.
        s.profile = std::move(profile);
        s.errors = std::move(errors);
        ++s.generation;
        s.deviceClassFaults.clear();
        // Releases only the machine's own references. Should two front ends share an id, emplace
        // keeps the first.
        s.frontEnds.clear();
        for (const auto& f : s.profile->frontEnds)
            s.frontEnds.emplace(f.id, std::make_shared<DvbFrontEnd>(f));
        // Must precede the chip, which is given this same analog front end.
        s.analog = std::make_shared<AnalogFrontEnd>(s.profile->analogChannels, s.profile->fmStations);
        s.chip = s.profile->chip ? std::make_shared<CaptureChip>(*s.profile->chip, s.analog) : nullptr;
        // Copied so the calls run after the lock is released and a listener may add or remove
        // listeners meanwhile. Such changes take effect with the next load. The map's order makes
        // them run in the order of their tokens.
        for (const auto& [token, l] : s.listeners)
            listeners.push_back(l);
    }
    for (auto& l : listeners)
        l();
}

std::shared_ptr<const BoardProfile> Machine::Profile()
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    return s.profile;
}

std::vector<ProfileError> Machine::LoadErrors()
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    return s.errors;
}

std::uint64_t Machine::Generation()
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    return s.generation;
}

bool Machine::SetDevicePresent(std::string_view deviceId, bool present)
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    // Snapshots handed out by Profile must not change, so a copy is altered and swapped in.
    // Neither the generation nor the listeners take part, and the front ends stay. With an unknown
    // id the copy is dropped.
    auto copy = std::make_shared<BoardProfile>(*s.profile);
    for (auto& d : copy->devices)
        if (d.id == deviceId) {
            d.present = present;
            s.profile = std::move(copy);
            platform::DebugPrintf("Machine: device \"%s\" %s", std::string(deviceId).c_str(), present ? "plugged in" : "removed");
            return true;
        }
    return false;
}

bool Machine::SetDeviceStatus(std::string_view deviceId, ULONG status, ULONG problem)
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    auto copy = std::make_shared<BoardProfile>(*s.profile);
    for (auto& d : copy->devices)
        if (d.id == deviceId) {
            // A nonzero problem forces the problem flag on; with 0 the status is stored exactly as
            // given.
            d.status = problem ? (status | DN_HAS_PROBLEM) : status;
            d.problem = problem;
            s.profile = std::move(copy);
            return true;
        }
    return false;
}

void Machine::SetDeviceClassFault(const GUID& deviceClass, DWORD error)
{
    // Loading has to come first, because Install clears the faults and a later first load would
    // wipe this one.
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    if (error == 0)
        s.deviceClassFaults.erase(deviceClass);
    else
        s.deviceClassFaults[deviceClass] = error;
}

DWORD Machine::DeviceClassFault(const GUID& deviceClass)
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    const auto it = s.deviceClassFaults.find(deviceClass);
    // Zero stands for "no fault", which is why setting 0 erases the entry.
    return it == s.deviceClassFaults.end() ? 0 : it->second;
}

std::shared_ptr<DvbFrontEnd> Machine::FrontEnd(std::string_view id)
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    auto it = s.frontEnds.find(id);
    return it == s.frontEnds.end() ? nullptr : it->second;
}

std::shared_ptr<AnalogFrontEnd> Machine::Analog()
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    return s.analog;
}

std::shared_ptr<CaptureChip> Machine::Chip()
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    return s.chip;
}

std::shared_ptr<CaptureChip> Machine::ChipOfDevice(std::string_view deviceId)
{
    EnsureLoaded();
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    // The chip is tested before its spec is read, as a profile without a chip leaves it null.
    return s.chip && s.chip->Spec().device == deviceId ? s.chip : nullptr;
}

// Does not trigger a load, so a listener added early is also called for the first one. If the
// machine is already loaded, the listener waits for the next load.
int Machine::AddLoadListener(std::function<void()> listener)
{
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    const int token = s.nextToken++;
    s.listeners.emplace(token, std::move(listener));
    return token;
}

void Machine::RemoveLoadListener(int token)
{
    auto& s = TheState();
    std::scoped_lock lock(s.mutex);
    // An unknown or already removed token has no effect.
    s.listeners.erase(token);
}

}  // namespace machine
