// Filter, pin and running-object-table functions that the capture server's graphs share.
//
// Pins are counted from 0 among the pins of one direction, in the filter's pin enumeration
// order. Every function returns interfaces with a reference the caller owns.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"

#include <string>

namespace nxcapture {

// The n-th pin of that direction; E_FAIL when there is none.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin);
ComPtr<IPin> GetInPin(IBaseFilter* filter, int n);
ComPtr<IPin> GetOutPin(IBaseFilter* filter, int n);
void CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs);

// Capability `index` of a capture output (its media type, which the caller frees): E_FAIL
// for an index outside the output's capabilities, else the first failing call's result.
HRESULT GetCapability(IAMStreamConfig* config, int index, AM_MEDIA_TYPE** type);

// The filter connected to `pin`, or null.
ComPtr<IBaseFilter> ConnectedFilter(IPin* pin);
// The filter's name in its graph ("" when it has none).
std::string FilterName(IBaseFilter* filter);
// True when both lead to the same object.
bool SameObject(IUnknown* a, IUnknown* b);

// The first filter of the graph with exactly one input pin, no output pin, and its input
// connected with a type of `majorType`; E_FAIL when none.
HRESULT FindRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** found);
HRESULT FindAudioRenderer(IGraphBuilder* graph, IBaseFilter** found);

// UTF-16 for the graph's filter names and file names (an empty string for null).
std::u16string Wide(const char* text);
// `text` as a new BSTR in *out (the caller frees it): E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT NewBstr(const std::string& text, BSTR* out);

// Registers the graph in the running object table under "!FilterGraph %08x pid %08x".
HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration);
void RemoveGraphFromRot(DWORD registration);
// The name AddGraphToRot registers `graph` under (without the delimiter).
std::string RotItemName(IUnknown* graph);

}  // namespace nxcapture
