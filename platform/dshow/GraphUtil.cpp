/*
 * Stateless helpers that question filters and pins through their COM interfaces and return
 * ComPtrs, optionals and vectors, so callers release nothing by hand. A failed query shows as an
 * empty, short or null result or as false, not as an HRESULT. The filter queries build on PinsOf
 * and PeerOf; DisconnectBoth is the one that changes connections.
 */
#include "platform/dshow/GraphUtil_p.h"

namespace dshow::detail {

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> direction)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e)
        return pins;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        HRESULT hr = e->Next(1, &pin, &fetched);
        // The pins changed under the enumerator, so what was gathered is stale and the listing
        // starts over.
        if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
            pins.clear();
            e->Reset();
            continue;
        }
        if (hr != S_OK || fetched != 1 || !pin)
            break;
        if (!direction || DirectionOf(pin) == direction)
            pins.push_back(pin);
    }
    return pins;
}

std::optional<PIN_DIRECTION> DirectionOf(IPin* pin)
{
    PIN_DIRECTION d = PINDIR_INPUT;
    if (!pin || FAILED(pin->QueryDirection(&d)))
        return std::nullopt;
    return d;
}

ComPtr<IPin> PeerOf(IPin* pin)
{
    ComPtr<IPin> peer;
    if (pin && SUCCEEDED(pin->ConnectedTo(&peer)))
        return peer;
    return nullptr;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin)
{
    PIN_INFO info;
    if (!pin || FAILED(pin->QueryPinInfo(&info)))
        return nullptr;
    ComPtr<IBaseFilter> owner;
    // QueryPinInfo hands over pFilter with a reference already added. Attach takes that one over,
    // where an assignment would add a second and leak the filter.
    owner.Attach(info.pFilter);
    return owner;
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // COM gives an object one IUnknown identity, so different interface pointers to the same
    // object compare equal here.
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    a->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ub));
    return ua && ua == ub;
}

bool IsRenderer(IBaseFilter* filter)
{
    ComPtr<IAMFilterMiscFlags> flags;
    if (!filter || FAILED(filter->QueryInterface(IAMFilterMiscFlags::kIid, reinterpret_cast<void**>(&flags))) || !flags)
        return false;
    return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
}

bool HasConnectedInput(IBaseFilter* filter)
{
    for (const auto& pin : PinsOf(filter, PINDIR_INPUT))
        if (PeerOf(pin))
            return true;
    return false;
}

bool HasOutputPins(IBaseFilter* filter)
{
    return !PinsOf(filter, PINDIR_OUTPUT).empty();
}

std::vector<CMediaType> ProposedTypes(IPin* pin)
{
    std::vector<CMediaType> types;
    ComPtr<IEnumMediaTypes> e;
    if (!pin || FAILED(pin->EnumMediaTypes(&e)) || !e)
        return types;
    for (;;) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (e->Next(1, &mt, &fetched) != S_OK || fetched != 1 || !mt)
            break;
        // The list keeps its own copy, so the enumerator's block can be freed at once.
        types.emplace_back(*mt);
        DeleteMediaType(mt);
    }
    return types;
}

void DisconnectBoth(IPin* pin)
{
    if (!pin)
        return;
    // The peer is looked up first, because once this pin is disconnected it can no longer name the
    // other side.
    if (ComPtr<IPin> peer = PeerOf(pin))
        peer->Disconnect();
    pin->Disconnect();
}

}  // namespace dshow::detail
