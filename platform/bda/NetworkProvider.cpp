/*
 * Provides the DVB-C, DVB-T and DVB-S network providers: one filter class, told apart by its class
 * id, that turns a tune request into settings on the connected tuner. The request and tuning space
 * are kept, and ApplyTuneRequest writes them to the tuner's control node as one group of changes.
 * It runs when a request is put, when the antenna pin connects and when the filter leaves the
 * stopped state, so request and connection may come in either order. The antenna pin carries no
 * samples here; it serves to find the tuner.
 */
#include "platform/bda/NetworkProvider.h"

#include "platform/bda/BdaDeviceInterfaces.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/Locators.h"
#include "platform/bda/SetterLog.h"
#include "platform/com/ComServer.h"
#include "platform/core/Debug.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FixedTypePin.h"

#include <memory>

namespace bda {

namespace {

// Carrier frequencies are given in kHz, and the tuner multiplies by this to get Hz: 474000 becomes
// 474000000.
constexpr ULONG kFrequencyMultiplierKHz = 1000;
constexpr LONG kAntennaBufferBytes = 1;

enum class NetworkSystem { Cable, Terrestrial, Satellite };

// Every id other than cable and satellite counts as terrestrial. That holds because providers are
// created for the three known ids alone.
NetworkSystem SystemOf(REFCLSID clsid)
{
    if (clsid == CLSID_DVBCNetworkProvider)
        return NetworkSystem::Cable;
    if (clsid == CLSID_DVBSNetworkProvider)
        return NetworkSystem::Satellite;
    return NetworkSystem::Terrestrial;
}

const char* NameOf(REFCLSID clsid)
{
    if (clsid == CLSID_DVBCNetworkProvider)
        return "DVB-C Network Provider";
    if (clsid == CLSID_DVBSNetworkProvider)
        return "DVB-S Network Provider";
    return "DVB-T Network Provider";
}

// Pin and provider refer to each other, so the pin's member functions are defined below, once the
// provider is complete.
class CNetworkProvider;

class CAntennaPin final : public CFixedTypeOutputPin {
public:
    CAntennaPin(CNetworkProvider* filter, CCritSec* lock, HRESULT* hr, REFCLSID provider);

    HRESULT CompleteConnect(IPin* receivePin) override;

private:
    // A plain back pointer: the provider owns the pin through output_, and a counted reference
    // would keep both alive for ever.
    CNetworkProvider* provider_filter_;
};

class CNetworkProvider final : public CBaseFilter, public ITuner {
public:
    explicit CNetworkProvider(REFCLSID clsid) : CBaseFilter(NameOf(clsid), &lock_, clsid), clsid_(clsid)
    {
        HRESULT hr = S_OK;
        // The class id becomes the subtype of the antenna connection, which limits it to tuners of
        // the same system.
        output_ = std::make_unique<CAntennaPin>(this, &lock_, &hr, clsid);
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == ITuner::kIid)
            return GetInterface(static_cast<ITuner*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? output_.get() : nullptr; }

    // Leaving the stopped state tunes the kept request again.
    HRESULT Pause() override
    {
        CAutoLock lock(&lock_);
        // Read before the base call, which changes the state. Going from running to paused
        // therefore does not tune again.
        const bool wasStopped = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        // The result is dropped, so a tuner that refuses the request does not stop the graph from
        // pausing.
        if (SUCCEEDED(hr) && wasStopped)
            ApplyTuneRequest(output_->GetConnected());
        return hr;
    }

    // ITuner
    HRESULT get_TuningSpace(ITuningSpace** space) override
    {
        if (!space)
            return E_POINTER;
        std::scoped_lock lock(state_);
        space_.CopyTo(space);
        // Having no space is S_FALSE, a success code, whereas a missing request in get_TuneRequest
        // is E_FAIL.
        return space_ ? S_OK : S_FALSE;
    }
    HRESULT put_TuningSpace(ITuningSpace* space) override
    {
        // Null clears the space. Any other space must name this provider's class id as its network
        // type, or the one already kept stays. Nothing is tuned here; the new space counts from
        // the next ApplyTuneRequest.
        if (space) {
            GUID network = GUID_NULL;
            if (FAILED(space->get__NetworkType(&network)) || network != clsid_)
                return E_INVALIDARG;
        }
        std::scoped_lock lock(state_);
        space_ = space;
        return S_OK;
    }
    HRESULT EnumTuningSpaces(IEnumTuningSpaces** spaces) override
    {
        if (spaces)
            *spaces = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_TuneRequest(ITuneRequest** request) override
    {
        if (!request)
            return E_POINTER;
        std::scoped_lock lock(state_);
        request_.CopyTo(request);
        return request_ ? S_OK : E_FAIL;
    }
    HRESULT put_TuneRequest(ITuneRequest* request) override
    {
        if (!request)
            return E_POINTER;
        // Stays -1 in the log when the request has no locator.
        long frequency = kNotSet;
        ComPtr<ILocator> locator;
        if (request->get_Locator(&locator) == S_OK && locator)
            locator->get_CarrierFrequency(&frequency);
        // Logged before tuning, so a request the tuner refuses appears in the log as well.
        LogSetter("NetworkProvider", "put_TuneRequest", frequency);
        {
            // The inner scope frees the mutex before ApplyTuneRequest, which locks it again;
            // std::mutex is not recursive, so holding it would deadlock.
            std::scoped_lock lock(state_);
            request_ = request;
        }
        // A tuner that refuses the change makes the request fail; the request is kept.
        const HRESULT applied = ApplyTuneRequest(output_->GetConnected());
        // S_FALSE, meaning no tuner is connected yet, is reported as S_OK: the request waits for
        // the pin to connect.
        return FAILED(applied) ? applied : S_OK;
    }
    HRESULT Validate(ITuneRequest* request) override { return request ? S_OK : E_POINTER; }
    // Without a tuner, a control node or statistics the strength reads 0 and the call still
    // succeeds, so 0 does not prove that a tuner is present.
    HRESULT get_SignalStrength(long* strength) override
    {
        if (!strength)
            return E_POINTER;
        *strength = 0;
        ComPtr<IUnknown> node = ControlNode(output_->GetConnected());
        ComPtr<IBDA_SignalStatistics> stats = node ? node.As<IBDA_SignalStatistics>() : nullptr;
        LONG value = 0;
        if (stats && SUCCEEDED(stats->get_SignalStrength(&value)))
            *strength = value;
        return S_OK;
    }

    // Tunes the kept request on the tuner behind `peer` (the antenna pin's connection).
    HRESULT ApplyTuneRequest(IPin* peer)
    {
        // Both pointers are copied under the lock, and the calls into request and tuner then run
        // without it.
        ComPtr<ITuneRequest> request;
        ComPtr<ITuningSpace> space;
        {
            std::scoped_lock lock(state_);
            request = request_;
            space = space_;
        }
        if (!request || !peer)
            return S_FALSE;
        ComPtr<ITuningSpace> requestSpace;
        // The request's own space takes precedence; the one from put_TuningSpace is the fallback.
        if (SUCCEEDED(request->get_TuningSpace(&requestSpace)) && requestSpace)
            space = requestSpace;
        ComPtr<IBaseFilter> tuner = FilterOf(peer);
        ComPtr<IBDA_DeviceControl> control = tuner ? tuner.As<IBDA_DeviceControl>() : nullptr;
        ComPtr<IUnknown> node = ControlNode(peer);
        ComPtr<IBDA_FrequencyFilter> frequency = node ? node.As<IBDA_FrequencyFilter>() : nullptr;
        ComPtr<IBDA_DigitalDemodulator> demodulator = node ? node.As<IBDA_DigitalDemodulator>() : nullptr;
        // All three interfaces are checked before StartChanges, so an unsuitable tuner is not left
        // with a group of changes open.
        if (!control || !frequency || !demodulator) {
            platform::DebugPrintf("%s: the connected tuner has no control node", NameOf(clsid_));
            return E_NOINTERFACE;
        }
        ComPtr<ILocator> locator;
        // Starts with everything "not set", which is what the tuner gets if the request has no
        // locator.
        LocatorValues v;
        if (request->get_Locator(&locator) == S_OK && locator)
            ReadLocator(locator, nullptr, &v);
        const NetworkSystem system = SystemOf(clsid_);

        // Settings from here on are pending until CommitChanges, so the tuner does not act on a
        // half-written mixture of old and new values.
        control->StartChanges();
        frequency->put_FrequencyMultiplier(kFrequencyMultiplierKHz);
        // A "not set" -1 cast to ULONG would be an enormous frequency, so anything not above zero
        // goes out as 0.
        frequency->put_Frequency(v.carrierFrequency > 0 ? static_cast<ULONG>(v.carrierFrequency) : 0);
        if (system == NetworkSystem::Terrestrial) {
            frequency->put_Bandwidth(static_cast<ULONG>(v.bandwidth));
            demodulator->put_GuardInterval(static_cast<GuardInterval>(v.guard));
            demodulator->put_TransmissionMode(static_cast<TransmissionMode>(v.mode));
        }
        demodulator->put_ModulationType(static_cast<ModulationType>(v.modulation));
        demodulator->put_InnerFECMethod(static_cast<FECMethod>(v.innerFec));
        demodulator->put_InnerFECRate(static_cast<BinaryConvolutionCodeRate>(v.innerFecRate));
        // DVB-T has no symbol rate; cable and satellite do.
        if (system != NetworkSystem::Terrestrial)
            demodulator->put_SymbolRate(static_cast<ULONG>(v.symbolRate));
        if (system == NetworkSystem::Satellite) {
            frequency->put_Polarity(static_cast<Polarisation>(v.polarisation));
            ApplySatelliteSpace(space, frequency, demodulator, node);
        }
        // Results of the single settings are ignored, and the commit decides. Its code is what
        // put_TuneRequest hands to its caller.
        return control->CommitChanges();
    }

private:
    // The LNB, the satellite input and the inversion travel with a satellite tuning space;
    // values it leaves "not set" leave the tuner as it is.
    static void ApplySatelliteSpace(ITuningSpace* space, IBDA_FrequencyFilter* frequency,
                                    IBDA_DigitalDemodulator* demodulator, IUnknown* node)
    {
        // With no space, or one of another system, the remaining settings are still committed.
        ComPtr<IDVBSTuningSpace> s;
        if (!space || FAILED(space->QueryInterface(IID_PPV_ARGS(&s))))
            return;
        // The range word is the code of the string's first character: position 2 is the one
        // character 0x100. A missing or empty string sends 0, the same word as position 0.
        ComBstr range;
        ULONG word = 0;
        if (SUCCEEDED(s->get_InputRange(&range)) && range.Length() > 0)
            word = range.Get()[0];
        frequency->put_Range(word);
        // Sent whenever the space answers, even if the answer is "not set"; only a failing getter
        // skips it.
        SpectralInversion inversion = BDA_SPECTRAL_INVERSION_NOT_SET;
        if (SUCCEEDED(s->get_SpectralInversion(&inversion)))
            demodulator->put_SpectralInversion(inversion);
        ComPtr<IBDA_LNBInfo> lnb;
        if (FAILED(node->QueryInterface(IID_PPV_ARGS(&lnb))))
            return;
        long low = kNotSet, high = kNotSet, lnbSwitch = kNotSet;
        s->get_LowOscillator(&low);
        s->get_HighOscillator(&high);
        s->get_LNBSwitch(&lnbSwitch);
        // The low oscillator must be above 0 to be sent, but 0 passes for the high one and the
        // switch. A space holding 0 for those two thus overwrites values an earlier request left
        // in the tuner.
        if (low > 0)
            lnb->put_LocalOscilatorFrequencyLowBand(static_cast<ULONG>(low));
        if (high >= 0)
            lnb->put_LocalOscilatorFrequencyHighBand(static_cast<ULONG>(high));
        if (lnbSwitch >= 0)
            lnb->put_HighLowSwitchFrequency(static_cast<ULONG>(lnbSwitch));
    }

    // Attach adopts the reference that QueryPinInfo added. A null or failing pin gives a null
    // filter, which callers test.
    static ComPtr<IBaseFilter> FilterOf(IPin* pin)
    {
        ComPtr<IBaseFilter> filter;
        PIN_INFO info;
        if (pin && SUCCEEDED(pin->QueryPinInfo(&info)))
            filter.Attach(info.pFilter);
        return filter;
    }

    // Asks the tuner for the node between its input pin 0 and output pin 1 on each call. Null
    // means that some step on the way was missing.
    static ComPtr<IUnknown> ControlNode(IPin* peer)
    {
        ComPtr<IBaseFilter> tuner = FilterOf(peer);
        ComPtr<IBDA_Topology> topology = tuner ? tuner.As<IBDA_Topology>() : nullptr;
        ComPtr<IUnknown> node;
        if (topology)
            topology->GetControlNode(kTunerInputPinId, kTunerOutputPinId, kTunerControlNodeType, &node);
        return node;
    }

    CCritSec lock_;
    CLSID clsid_;
    std::unique_ptr<CAntennaPin> output_;
    // Guards space_ and request_ alone, while lock_ belongs to the filter and its pin. Pause takes
    // lock_ first and this one inside it; keep that order.
    std::mutex state_;
    ComPtr<ITuningSpace> space_;
    ComPtr<ITuneRequest> request_;
};

CAntennaPin::CAntennaPin(CNetworkProvider* filter, CCritSec* lock, HRESULT* hr, REFCLSID provider)
    : CFixedTypeOutputPin("Antenna", filter, lock, hr, "Antenna Out", {MEDIATYPE_BdaAntenna, provider}, kAntennaBufferBytes),
      provider_filter_(filter)
{
}

HRESULT CAntennaPin::CompleteConnect(IPin* receivePin)
{
    // The base must complete the connection first. The tuning result is then ignored, so a refused
    // request does not undo the connection.
    HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        provider_filter_->ApplyTuneRequest(receivePin);
    return hr;
}

// The registered function receives no class id, so the template makes one plain function for each
// provider.
template <const CLSID& Clsid>
HRESULT CreateProvider(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* p = new (std::nothrow) CNetworkProvider(Clsid);
    if (!p)
        return E_OUTOFMEMORY;
    // This temporary reference keeps the object alive during the query. If the interface is not
    // supported, the release destroys the object; if it is, the caller's reference remains.
    p->NonDelegatingAddRef();
    HRESULT hr = p->NonDelegatingQueryInterface(iid, object);
    p->NonDelegatingRelease();
    return hr;
}

struct Registration {
    Registration()
    {
        RegisterBuiltinClass(CLSID_DVBCNetworkProvider, &CreateProvider<CLSID_DVBCNetworkProvider>, "DVB-C Network Provider");
        RegisterBuiltinClass(CLSID_DVBTNetworkProvider, &CreateProvider<CLSID_DVBTNetworkProvider>, "DVB-T Network Provider");
        RegisterBuiltinClass(CLSID_DVBSNetworkProvider, &CreateProvider<CLSID_DVBSNetworkProvider>, "DVB-S Network Provider");
    }
} g_registration;

}  // namespace

// Checks the id, then creates through COM, so the object comes from the same registered
// CreateProvider as one made directly by class id.
HRESULT CreateNetworkProvider(REFCLSID clsid, IBaseFilter** filter)
{
    if (clsid != CLSID_DVBCNetworkProvider && clsid != CLSID_DVBTNetworkProvider && clsid != CLSID_DVBSNetworkProvider)
        return REGDB_E_CLASSNOTREG;
    if (!filter)
        return E_POINTER;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid, reinterpret_cast<void**>(filter));
}

}  // namespace bda
