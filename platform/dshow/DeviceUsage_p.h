// Which graph holds a device: the bookkeeping behind "in use" for device filters.
// Every filter bound for a device reports when it joins or leaves a graph; the filter of
// a device that joined a graph first (and is still in it) holds the device.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

#include <string>

namespace dshow::detail {

// `graph` null: the filter left its graph.
void NoteDeviceFilterGraph(const std::string& deviceKey, const void* filter, IFilterGraph* graph);
void ForgetDeviceFilter(const std::string& deviceKey, const void* filter);
// The graph of the filter holding the device when that filter is not `filter`, with a
// reference for the caller; null when `filter` holds it or nobody does.
IFilterGraph* DeviceHeldByOtherGraph(const std::string& deviceKey, const void* filter);

}  // namespace dshow::detail
