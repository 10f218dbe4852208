/*
 * Records under each device key the filters that reported a graph, and finds the holder on demand
 * as the filter with the lowest join number among those still in a graph. One mutex guards the
 * table and the counter.
 */
#include "platform/dshow/DeviceUsage_p.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace dshow::detail {

namespace {
struct Holder {
    const void* filter;
    IFilterGraph* graph;  // null while out of a graph
    std::uint64_t joined;  // order of joining
};

std::mutex g_lock;
std::map<std::string, std::vector<Holder>>& Devices()
{
    static std::map<std::string, std::vector<Holder>> devices;
    return devices;
}
std::uint64_t g_sequence = 0;
}  // namespace

void NoteDeviceFilterGraph(const std::string& deviceKey, const void* filter, IFilterGraph* graph)
{
    if (deviceKey.empty())
        return;
    std::scoped_lock lock(g_lock);
    auto& holders = Devices()[deviceKey];
    for (auto& h : holders) {
        if (h.filter == filter) {
            h.graph = graph;
            // Renewed on every report, so a filter that rejoins queues behind those that stayed: A
            // joins (1), B joins (2), A leaves (3) and rejoins (4), and B holds the device.
            h.joined = ++g_sequence;
            return;
        }
    }
    holders.push_back({filter, graph, ++g_sequence});
}

void ForgetDeviceFilter(const std::string& deviceKey, const void* filter)
{
    if (deviceKey.empty())
        return;
    std::scoped_lock lock(g_lock);
    auto it = Devices().find(deviceKey);
    if (it == Devices().end())
        return;
    std::erase_if(it->second, [filter](const Holder& h) { return h.filter == filter; });
    if (it->second.empty())
        Devices().erase(it);
}

IFilterGraph* DeviceHeldByOtherGraph(const std::string& deviceKey, const void* filter)
{
    if (deviceKey.empty())
        return nullptr;
    std::scoped_lock lock(g_lock);
    auto it = Devices().find(deviceKey);
    if (it == Devices().end())
        return nullptr;
    const Holder* first = nullptr;
    for (const auto& h : it->second)
        if (h.graph && (!first || h.joined < first->joined))
            first = &h;
    if (!first || first->filter == filter)
        return nullptr;
    // Taken while the lock still keeps the entry from changing.
    first->graph->AddRef();
    return first->graph;
}

}  // namespace dshow::detail
