/*
 * Passes the bytes of incoming samples, undecoded, to the feed the filter owns. The pin sends them
 * as kPes messages from Receive, and ResetDecoder puts a kReset message without data on the same
 * feed, so viewers get both through one channel.
 */
#include "platform/outside/teletext/DvbTxtFilter.h"

#include <new>

namespace teletext {

CDvbTxtInputPin::CDvbTxtInputPin(CDvbTxtFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("DVB teletext input", filter, lock, result, "Input"), filter_(filter)
{
}

HRESULT CDvbTxtInputPin::CheckMediaType(const CMediaType* type)
{
    // Any media type connects; only a null pointer is refused.
    return type ? S_OK : E_POINTER;
}

HRESULT CDvbTxtInputPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    // Just one type, at position 0, is offered.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType();
    type->SetVariableSize();
    return S_OK;
}

HRESULT CDvbTxtInputPin::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Compared with S_OK rather than tested with FAILED, because S_FALSE is a success code yet
    // must also stop the sample from being forwarded.
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    // An empty sample sends no message but still counts as received.
    if (length > 0)
        filter_->Feed().Send(static_cast<std::uint8_t>(FeedMessage::kPes), std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
    return S_OK;
}

HRESULT CDvbTxtFilter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CDvbTxtFilter>(iid, object);
}

CDvbTxtFilter::CDvbTxtFilter() : CBaseFilter(platform::outside::kNamePhilipsDvbTxt, &lock_, platform::outside::kClsidPhilipsDvbTxt)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<CDvbTxtInputPin>(this, &lock_, &hr);
}

// Members go in reverse order of declaration, so the pin is destroyed before the feed and the lock
// it uses.
CDvbTxtFilter::~CDvbTxtFilter() = default;

HRESULT CDvbTxtFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The cast selects the control interface's own base subobject, whose address may differ from
    // that of the filter.
    if (iid == IDvbTxtDecoderControl::kIid)
        return GetInterface(static_cast<IDvbTxtDecoderControl*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDvbTxtFilter::ResetDecoder()
{
    feed_.Send(static_cast<std::uint8_t>(FeedMessage::kReset), {});
    return S_OK;
}

}  // namespace teletext
