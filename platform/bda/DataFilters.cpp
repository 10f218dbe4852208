/*
 * Builds the CA, MPE and IP sink filters, which join a graph and accept connections but pass no
 * samples on. They share a base that holds a lock and a vector of pins: each concrete constructor
 * fills the vector, and the base answers pin lookups from it. The decisions fall at connection
 * time, when an input pin checks the media type and the CA input also asks the filter upstream
 * which device its stream comes from. The CA filter answers that same question for its downstream
 * neighbour by forwarding it upstream.
 */
#include "platform/bda/DataFilters.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/TunerFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FixedTypePin.h"

#include <memory>
#include <vector>

namespace bda {

namespace {

constexpr LONG kPassBufferBytes = 188;

// An input pin that takes one kind of stream and drops what it receives.
class CSinkInputPin : public CBaseInputPin {
public:
    CSinkInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name, const GUID& major, const GUID& sub)
        : CBaseInputPin("BDA sink input", filter, lock, hr, name), type_{major, sub}
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return type_.Check(type); }
    // A pin that takes every subtype proposes none.
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        // The MPE input is built with GUID_NULL, so position 0 ends the enumeration at once and
        // the type must come from the other pin. The CA and IP sink inputs have a subtype and
        // answer from type_.
        return position == 0 && type_.sub == GUID_NULL ? VFW_S_NO_MORE_ITEMS : type_.Get(position, type);
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        // The base class's result goes back unchanged, and the sample is neither kept nor
        // delivered.
        HRESULT hr = CBaseInputPin::Receive(sample);
        return hr == S_OK ? S_OK : hr;
    }

private:
    dshow::FixedMediaType type_;
};

// An output pin of one type that never delivers.
class CQuietOutputPin final : public CFixedTypeOutputPin {
public:
    CQuietOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name, const GUID& major, const GUID& sub)
        : CFixedTypeOutputPin("BDA quiet output", filter, lock, hr, name, {major, sub}, kPassBufferBytes)
    {
    }
};

// A filter of an input and (optionally) an output pin.
class CPassFilter : public CBaseFilter {
public:
    CPassFilter(const char* name, REFCLSID clsid) : CBaseFilter(name, &lock_, clsid) {}
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int index) override
    {
        // An index outside the vector gives null instead of reading past it. The pointer is
        // borrowed: the filter goes on owning the pin.
        return index >= 0 && index < static_cast<int>(pins_.size()) ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

protected:
    // Stands before pins_ so that it outlives the pins, which were given its address: members are
    // destroyed in reverse order.
    CCritSec lock_;
    // The position is the pin index: input at 0, output, if there is one, at 1. GetStreamOrigin of
    // the CA filter relies on the input being first.
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

class CCaInputPin final : public CSinkInputPin {
public:
    CCaInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, std::string device)
        : CSinkInputPin(filter, lock, hr, "Input0", MEDIATYPE_Stream, MEDIASUBTYPE_BdaTunerTransport), device_(std::move(device))
    {
    }
    // Only a tuner of the same board feeds its CA filter.
    HRESULT CheckConnect(IPin* pin) override
    {
        // The ordinary checks come first, so the upstream filter is questioned only about a pin
        // that passes them.
        HRESULT hr = CSinkInputPin::CheckConnect(pin);
        if (FAILED(hr))
            return hr;
        PIN_INFO info;
        if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        ComPtr<IBaseFilter> upstream;
        // QueryPinInfo hands over a counted filter pointer; Attach takes that reference without
        // adding another, so each return below releases it.
        upstream.Attach(info.pFilter);
        ComPtr<IBdaStreamOrigin> origin = upstream.As<IBdaStreamOrigin>();
        std::string frontEnd, device;
        // Matching media types are not enough: a CA filter made for device "A" refuses a tuner
        // that reports "B". The front end id is fetched but not compared, so any tuner of the same
        // device will do.
        if (!origin || FAILED(origin->GetStreamOrigin(&frontEnd, &device)) || device != device_)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        return S_OK;
    }

private:
    std::string device_;
};

class CBdaCaFilter final : public CPassFilter, public IBdaStreamOrigin {
public:
    explicit CBdaCaFilter(const std::string& device) : CPassFilter("BDA CA", CLSID_BdaCaFilter)
    {
        HRESULT hr = S_OK;
        pins_.push_back(std::make_unique<CCaInputPin>(this, &lock_, &hr, device));
        pins_.push_back(std::make_unique<CQuietOutputPin>(this, &lock_, &hr, "MPEG2 Transport", MEDIATYPE_Stream,
                                                          MEDIASUBTYPE_BdaTunerTransport));
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // IBdaStreamOrigin has to be answered here, because a filter downstream finds the origin
        // only by querying for it.
        if (iid == IBdaStreamOrigin::kIid)
            return GetInterface(static_cast<IBdaStreamOrigin*>(this), object);
        return CPassFilter::NonDelegatingQueryInterface(iid, object);
    }
    // The stream passes through: its origin is that of the filter upstream.
    HRESULT GetStreamOrigin(std::string* frontEndId, std::string* deviceInstanceId) override
    {
        // The connection is looked up on each call and nothing is cached, so the answer follows a
        // reconnection. With CA filters in a row the call climbs from one to the next until a
        // filter answers for itself.
        IPin* upstreamPin = pins_[0]->GetConnected();
        PIN_INFO info;
        if (!upstreamPin || FAILED(upstreamPin->QueryPinInfo(&info)) || !info.pFilter)
            return VFW_E_NOT_CONNECTED;
        ComPtr<IBaseFilter> upstream;
        upstream.Attach(info.pFilter);
        ComPtr<IBdaStreamOrigin> origin = upstream.As<IBdaStreamOrigin>();
        return origin ? origin->GetStreamOrigin(frontEndId, deviceInstanceId) : E_NOINTERFACE;
    }
};

class CBdaMpeFilter final : public CPassFilter {
public:
    CBdaMpeFilter() : CPassFilter("BDA MPE", CLSID_BdaMpeFilter)
    {
        HRESULT hr = S_OK;
        pins_.push_back(std::make_unique<CSinkInputPin>(this, &lock_, &hr, "Input0", MEDIATYPE_MPEG2_SECTIONS, GUID_NULL));
        pins_.push_back(std::make_unique<CQuietOutputPin>(this, &lock_, &hr, "IP Output", MEDIATYPE_Stream,
                                                          MEDIASUBTYPE_BdaIpDatagrams));
    }
};

class CBdaIpSinkFilter final : public CPassFilter {
public:
    CBdaIpSinkFilter() : CPassFilter("BDA IP Sink", CLSID_BdaIpSinkFilter)
    {
        HRESULT hr = S_OK;
        // There is no output pin, so the chain ends here. The type equals that of the MPE filter's
        // output, which lets the two connect.
        pins_.push_back(
            std::make_unique<CSinkInputPin>(this, &lock_, &hr, "Input0", MEDIATYPE_Stream, MEDIASUBTYPE_BdaIpDatagrams));
    }
};

// Turns a failed nothrow allocation into E_OUTOFMEMORY. Otherwise GetInterface adds the reference
// the caller will own; the cast to IBaseFilter comes first because the pointer is stored through
// void** without further adjustment.
template <class T>
HRESULT Hand(T* f, IBaseFilter** filter)
{
    if (!f)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

}  // namespace

HRESULT CreateCaFilter(const std::string& deviceInstanceId, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    return Hand(new (std::nothrow) CBdaCaFilter(deviceInstanceId), filter);
}

HRESULT CreateMpeFilter(IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    return Hand(new (std::nothrow) CBdaMpeFilter(), filter);
}

HRESULT CreateIpSinkFilter(IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    return Hand(new (std::nothrow) CBdaIpSinkFilter(), filter);
}

}  // namespace bda
