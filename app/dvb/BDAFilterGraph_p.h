// Helpers shared by the source files of CBDAFilterGraph: debugger lines, message boxes,
// wide text for graph names, pin and filter plumbing, and the module-wide values.
#pragma once

#include "app/dvb/BdaPlatform_p.h"

#include "app/dvb/BDAFilterGraph.h"
#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/outside/FileWriterApi.h"

#include <string>
#include <string_view>

namespace dvb_graph {

// One line to the debugger output.
void Debug(std::string_view line);
// A message box raised by the calling thread (null caption: "Error").
int Box(const char* text, const char* caption, UINT type);
std::u16string Wide(std::string_view utf8);

// Adds a filter under a name; the name is a graph label only.
HRESULT AddNamed(IGraphBuilder* graph, IBaseFilter* filter, std::string_view name);
// The filter a pin belongs to (null when it cannot say).
ComPtr<IBaseFilter> FilterOfPin(IPin* pin);
// The pin at the other end of a connection (null when not connected).
ComPtr<IPin> PeerOf(IPin* pin);
bool IsConnected(IPin* pin);
// Breaks a connection on both sides through the graph; S_FALSE when the pin was free.
HRESULT DisconnectBoth(IGraphBuilder* graph, IPin* pin);
// The last media type a pin offers (false when it offers none).
bool LastOfferedType(IPin* pin, GUID* major, GUID* subtype);

// Module-wide: the graph's video-window interface, used where no windowless renderer exists.
ComPtr<IVideoWindow>& ModuleVideoWindow();

// Makes sure the platform's standard filters, BDA classes and device lists are present in
// the process (on Windows they are parts of the system).
void EnsureSystemComponents();

}  // namespace dvb_graph
