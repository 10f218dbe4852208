// Small pin and filter queries the graph manager uses everywhere.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

#include <optional>
#include <vector>

namespace dshow::detail {

// The filter's pins in enumeration order, of one direction or all.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> direction = std::nullopt);
std::optional<PIN_DIRECTION> DirectionOf(IPin* pin);
// The connected pin, or null.
ComPtr<IPin> PeerOf(IPin* pin);
ComPtr<IBaseFilter> OwnerOf(IPin* pin);
bool SameObject(IUnknown* a, IUnknown* b);
// A renderer by its own word (IAMFilterMiscFlags).
bool IsRenderer(IBaseFilter* filter);
bool HasConnectedInput(IBaseFilter* filter);
bool HasOutputPins(IBaseFilter* filter);
// The types a pin proposes, in its order.
std::vector<CMediaType> ProposedTypes(IPin* pin);
// Both sides of a connection.
void DisconnectBoth(IPin* pin);

}  // namespace dshow::detail
