// The device filters of the simulated boards in the system device enumerator.
//
// Kernel streaming lists every filter of the board profile (of devices that are plugged
// in and running, and the profile's software filters) in its category, as long as some
// library registered a factory for the filter's kind: this library makes the analog
// filters, platform_bda the BDA ones. A filter whose device "fails to open" cannot be
// bound (E_FAIL).
#pragma once

#include "platform/dshow/Interfaces.h"
#include "platform/machine/BoardProfile.h"

#include <functional>
#include <string>

namespace ks {

// Makes a new filter for `filter` of the device with `deviceInstanceId` ("" for software
// filters), with one reference in `*out`.
using DeviceFilterFactory =
    std::function<HRESULT(const machine::FilterSpec& filter, const std::string& deviceInstanceId, IBaseFilter** out)>;

// Safe at static-initialisation time; a later registration for a kind replaces the earlier.
void RegisterDeviceFilterFactory(machine::FilterKind kind, REFCLSID filterClass, DeviceFilterFactory factory);

}  // namespace ks
