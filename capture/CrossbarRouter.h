// The crossbars in front of a video capture filter as a list of selectable inputs.
//
// A route is one way from a physical video input to the capture filter: one element per
// crossbar, starting with the crossbar farthest from the capture filter (whose input is the
// route's physical source) and ending with the crossbar next to it. Selecting a route
// routes every crossbar of it, video and (where the crossbar relates one) audio.
//
// Not thread-safe: used from the apartment of the graph that owns it.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"

#include <vector>

namespace nxcapture {

// The name of a physical connector type ("Video Tuner", "Audio Line", ... "Unknown").
const char* PhysicalConnectorName(LONG physicalType);

class CCrossbarRouter {
public:
    // One crossbar hop of a route.
    struct RouteElement {
        LONG videoInputIndex = 0;
        LONG videoOutputIndex = 0;
        LONG audioInputIndex = -1;   // related audio input of the video input; -1: none
        LONG audioOutputIndex = -1;  // related audio output of the video output; -1: none
        ComPtr<IAMCrossbar> crossbar;
        LONG inputPhysicalType = 0;
        LONG outputPhysicalType = 0;
        int depth = 0;  // 0 next to the capture filter, +1 per hop upstream
    };
    using Route = std::vector<RouteElement>;

    // The crossbar audio input that carries the external sound of the composite and
    // S-Video inputs on the boards whose driver relates those inputs to another one.
    static constexpr LONG kExternalAudioInput = 5;
    // Crossbars cascade a few deep on real boards; a deeper walk means a loop.
    static constexpr int kMaxDepth = 8;

    // Builds the routes that end at `startPin` (the capture filter's analog video input).
    // `result` receives S_OK, or E_FAIL when no crossbar feeds the pin.
    CCrossbarRouter(IPin* startPin, HRESULT* result);
    ~CCrossbarRouter();
    CCrossbarRouter(const CCrossbarRouter&) = delete;
    CCrossbarRouter& operator=(const CCrossbarRouter&) = delete;

    HRESULT GetInputCount(long* count) const;
    // The name of the route's physical source, cut to `size` characters with its zero.
    HRESULT GetInputName(long index, char* buf, long size) const;
    // Routes every crossbar of route `index`; the result of the last IAMCrossbar::Route.
    HRESULT SetInputIndex(long index);
    HRESULT GetInputIndex(long* index) const;

    const std::vector<Route>& Routes() const { return RoutingList; }

private:
    HRESULT BuildRoutingList(IPin* inputPin, int depth);

    IPin* m_pStartPin;  // not owned
    std::vector<RouteElement> m_Chain;  // the walk's elements, depth 0 first
    std::vector<Route> RoutingList;
    long m_nCurrentIndex = 0;
};

}  // namespace nxcapture
