/*
 * Turns the filters of the machine's profile into entries for the device enumerator. Libraries
 * register a factory per filter kind; when a category is enumerated, BoardDevices walks the
 * running devices and then the software filters, and Add makes an entry for each filter whose kind
 * has a factory. The filter itself is created only when the entry's createFilter is called.
 */
#include "platform/ks/DeviceFilterFactory.h"

#include "platform/core/Debug.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/machine/Machine.h"

#include <map>
#include <mutex>

namespace ks {

namespace {

struct Factory {
    CLSID filterClass;
    DeviceFilterFactory make;
};

struct FactoryTable {
    std::mutex lock;
    std::map<machine::FilterKind, Factory> factories;
};

// A static inside the function is built on first use, so factories can be registered from static
// initialisers in other source files whatever order those run in.
FactoryTable& Factories()
{
    static FactoryTable table;
    return table;
}

bool Running(const machine::DeviceSpec& d)
{
    return d.present && (d.status & machine::DN_STARTED) && !(d.status & machine::DN_HAS_PROBLEM);
}

// A kind not listed here counts as non-analog, and Add then gives its entry the device path as its
// key.
bool AnalogKind(machine::FilterKind kind)
{
    using machine::FilterKind;
    switch (kind) {
    case FilterKind::AnalogTvTuner:
    case FilterKind::TvAudio:
    case FilterKind::Crossbar:
    case FilterKind::VideoCapture:
    case FilterKind::MpegCapture:
    case FilterKind::AudioCapture:
    case FilterKind::SoundCapture:
        return true;
    default:
        return false;
    }
}

// Returns a copy, so the lock is released before the factory is called and a factory may itself
// use the table.
std::optional<Factory> FactoryFor(machine::FilterKind kind)
{
    auto& table = Factories();
    std::scoped_lock lock(table.lock);
    auto it = table.factories.find(kind);
    if (it == table.factories.end())
        return std::nullopt;
    return it->second;
}

void Add(std::vector<dshow::DeviceEntry>& out, const machine::FilterSpec& filter, const std::string& deviceInstanceId)
{
    // A kind without a factory is left out without an error. The table is read at each
    // enumeration, so a factory registered later takes effect at the next one.
    auto factory = FactoryFor(filter.kind);
    if (!factory)
        return;
    dshow::DeviceEntry e;
    e.friendlyName = filter.friendlyName;
    e.displayName = filter.displayName;
    // The analog devices' filters may stand in several graphs at once (the tuner server's,
    // the capture graph, the teletext graph): no "in use" for them.
    e.deviceKey = AnalogKind(filter.kind) ? std::string() : filter.devicePath;
    e.properties.emplace_back("CLSID", GuidToString(factory->filterClass));
    // The entry can outlive this enumeration, so the lambda captures the filter, the id and the
    // factory by value. Replacing a factory later does not change entries already handed out.
    e.createFilter = [filter, deviceInstanceId, make = factory->make](IBaseFilter** f) -> HRESULT {
        if (!f)
            return E_POINTER;
        *f = nullptr;
        // Such a filter is still listed; only creating it fails.
        if (filter.failsToOpen) {
            platform::DebugPrintf("KS: the device of \"%s\" cannot be opened", filter.friendlyName.c_str());
            return E_FAIL;
        }
        return make(filter, deviceInstanceId, f);
    };
    out.push_back(std::move(e));
}

std::vector<dshow::DeviceEntry> BoardDevices(REFGUID category)
{
    std::vector<dshow::DeviceEntry> out;
    auto profile = machine::Machine::Instance().Profile();
    for (const auto& device : profile->devices) {
        if (!Running(device))
            continue;
        for (const auto& filter : device.filters)
            if (filter.category == category)
                Add(out, filter, device.instanceId);
    }
    // Software filters belong to no device, so there is no running state to check and their
    // instance id is empty.
    for (const auto& filter : profile->softwareFilters)
        if (filter.category == category)
            Add(out, filter, std::string());
    return out;
}

// Its initialiser is what registers BoardDevices; the value is not read, hence maybe_unused.
[[maybe_unused]] const int g_provider = dshow::RegisterDeviceProvider(&BoardDevices);

}  // namespace

void RegisterDeviceFilterFactory(machine::FilterKind kind, REFCLSID filterClass, DeviceFilterFactory factory)
{
    auto& table = Factories();
    std::scoped_lock lock(table.lock);
    table.factories[kind] = Factory{filterClass, std::move(factory)};
}

}  // namespace ks

#include "platform/ks/KsDevices.h"

// Must stay in the same source file as g_provider: a call to it makes the linker take this object
// file from a static library, and with it the initialiser that registers the provider.
void ks::RegisterKsDevices() {}
