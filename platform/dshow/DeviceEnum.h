// The system device enumerator (CoCreateInstance(CLSID_SystemDeviceEnum) for
// ICreateDevEnum) and the providers that fill its categories.
//
// Hardware categories (capture, BDA tuners and receivers, TV tuner, crossbar, audio input,
// ...) are filled by device providers: the simulated machine registers one that lists
// the devices of each category. Software categories (audio renderers, compressors,
// DirectShow filters) list the filters registered in them (FilterRegistration.h).
//
// Each device comes back as a moniker: GetDisplayName gives its stable display name,
// BindToStorage a property bag ("FriendlyName", "CLSID", "DevicePath" and the provider's
// extra properties), BindToObject a new filter for the device. Filters of one device
// share its device key; see IBaseFilter::QueryFilterInfo for how "in use" shows.
#pragma once

#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/FilterRegistration.h"

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dshow {

// A property in a device's bag: text (VT_BSTR), a number (VT_I4) or bytes (VT_UI1 array).
using DevicePropertyValue = std::variant<std::string, LONG, std::vector<BYTE>>;

struct DeviceEntry {
    std::string friendlyName;
    // The moniker's display name, as DevicePath() and PnpDisplayName() make it.
    std::string displayName;
    // The same for every filter of one device function; empty: no in-use tracking.
    std::string deviceKey;
    // Further properties: "CLSID" of the filter class, "Description", "WaveInID", ...
    // ("DevicePath" is added from a "@device:pnp:" display name when not given.)
    std::vector<std::pair<std::string, DevicePropertyValue>> properties;
    // Makes a new filter for the device, with one reference in `*filter`.
    std::function<HRESULT(IBaseFilter** filter)> createFilter;
};

// Called on every enumeration of a category (on the enumerating thread); returns the
// devices of that category in a stable order (none for categories it does not know).
using DeviceProvider = std::function<std::vector<DeviceEntry>(REFGUID category)>;

// Returns a cookie for UnregisterDeviceProvider. Providers are asked in the order they
// were registered. Safe from any thread.
int RegisterDeviceProvider(DeviceProvider provider);
void UnregisterDeviceProvider(int cookie);

// The device interface path of a device function, as the kernel names it:
// "\\?\" + the instance id in lower case with '\' as '#' + "#{category}" + "\" + reference,
// e.g. "\\?\pci#ven_1131&dev_7133&subsys_...#4&1f7dbc9&0&0008#{65e8773d-...}\capture".
std::string DevicePath(std::string_view instanceId, REFGUID category, std::string_view reference);
// "@device:pnp:" + DevicePath(...).
std::string PnpDisplayName(std::string_view instanceId, REFGUID category, std::string_view reference);
// "@device:sw:{category}\{clsid}", the display name of a registered filter.
std::string SoftwareDisplayName(REFGUID category, REFCLSID clsid);

// A moniker for a registered filter (binds with CoCreateInstance of its class id).
HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** moniker);
// A moniker for a device entry.
HRESULT CreateDeviceMoniker(const DeviceEntry& device, IMoniker** moniker);
// An enumerator over the given monikers (each gets a reference).
HRESULT CreateMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers, IEnumMoniker** enumerator);

}  // namespace dshow
