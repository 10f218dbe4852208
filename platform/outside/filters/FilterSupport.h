// Small steps the outside filters share: making a filter of one of several classes, a
// getter's out value, reading a received sample, asking an allocator for output buffers,
// and handing bytes downstream in one sample.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/outside/OutsideClasses.h"

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace platform::outside {

// The class factory's creator of one class of a filter that serves several: the filter made
// from the class's identity and the further constructor arguments `Args` (its flavour).
template <class Filter, const OutsideClass& Identity, auto... Args>
HRESULT CreateClassOf(REFIID iid, void** object)
{
    return CreateComObject<Filter>(iid, object, Identity, Args...);
}

// Writes `value` through `out` for an interface's getter: E_POINTER for a null `out`.
template <class T>
HRESULT OutValue(T* out, std::type_identity_t<T> value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// The checks that open a pin's GetMediaType for a list of `count` types, with the types
// known only while `ready` (say, while the input is connected): E_POINTER, E_UNEXPECTED,
// E_INVALIDARG or VFW_S_NO_MORE_ITEMS, and S_OK when `position` names a type to fill in.
HRESULT CheckTypePosition(const CMediaType* type, int position, int count, bool ready = true);

// What a filter takes from a sample it receives: its bytes and its start time when it has
// one (a stop time alone does not count).
struct ReceivedSample {
    std::span<const std::uint8_t> bytes;
    std::optional<REFERENCE_TIME> start;
};
// nullopt when the sample has no buffer.
std::optional<ReceivedSample> ReadSample(IMediaSample* sample);

// Raises `request` to at least `buffers` buffers of `bytes` each (alignment 1 unless the
// peer set one) and sets it on `allocator`. S_OK when the buffers granted hold at least
// `neededBytes` (0: the size asked for), E_FAIL when they are smaller, or the allocator's
// failure.
HRESULT RequestOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG buffers, LONG bytes,
                             LONG neededBytes = 0);

// Hands `data` downstream in one sample of `pin` with the given times and flags. Returns
// the delivery's result, VFW_E_BUFFER_OVERFLOW when the data do not fit in a buffer, or why
// no buffer came. Streaming thread.
HRESULT DeliverInOneSample(CBaseOutputPin* pin, std::span<const std::uint8_t> data, REFERENCE_TIME start,
                           REFERENCE_TIME stop, bool syncPoint, bool discontinuity);

}  // namespace platform::outside
