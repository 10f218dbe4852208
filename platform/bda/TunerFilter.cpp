/*
 * Simulates a tuner whose settings go to a front end of the machine. The filter hands out one
 * control node, and both work on one shared TunerState, the node writing the settings and the
 * filter starting and committing transactions. Between StartChanges and CommitChanges, settings
 * gather in a pending copy and reach the front end as a single tuning; outside a transaction each
 * setter tunes at once. No stream data is handled here: the output pin's connection tells the
 * receiver which front end to read.
 */
#include "platform/bda/TunerFilter.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/com/ComServer.h"
#include "platform/core/Debug.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/FixedTypePin.h"
#include "platform/dshow/Errors.h"
#include "platform/machine/Machine.h"

#include <mutex>

namespace bda {

namespace {

using machine::DvbTuning;

constexpr ULONG kDefaultFrequencyMultiplier = 1000;  // frequencies in kHz
constexpr ULONG kHzPerKHz = 1000;
constexpr ULONG kNodeCount = 1;
constexpr ULONG kPinCount = 2;
constexpr LONG kTunerBufferBytes = 188;  // the tuner hands its stream on through the front end

// A ULONG setting that may carry "not set" (-1).
long AsLong(ULONG v)
{
    // Going through 32 bits keeps the sign where long is wider: 0xFFFFFFFF becomes -1 and not
    // 4294967295.
    return static_cast<long>(static_cast<std::int32_t>(v));
}

// What the control node has been told; `frequency` counts in units of `multiplier` Hz.
struct NodeValues {
    // Its frequencyKHz is not set by the node's setters; TuneLocked works it out from the two
    // fields below.
    DvbTuning tuning;
    ULONG frequency = 0;
    // With the default of 1000, a frequency of 474000 means 474 MHz.
    ULONG multiplier = kDefaultFrequencyMultiplier;
    // Kept to be read back; it has no effect on the tuning.
    ULONG autotune = 0;
    long fecMethod = kNotSet;
};

// The state the filter and its control node share.
class TunerState {
public:
    TunerState(std::string frontEndId, machine::DvbSystem system) : frontEndId_(std::move(frontEndId)), system_(system) {}

    machine::DvbSystem System() const { return system_; }
    const std::string& FrontEndId() const { return frontEndId_; }

    // Applies a change to the pending values inside a transaction, else tunes at once.
    template <class Change>
    void Set(Change change)
    {
        // Setting five values outside a transaction tunes five times, each time with a mix of old
        // and new settings. Callers that change several values should therefore start a
        // transaction first.
        std::scoped_lock lock(mutex_);
        if (inTransaction_) {
            change(pending_);
            return;
        }
        change(committed_);
        TuneLocked();
    }
    template <class Read>
    auto Get(Read read) const
    {
        std::scoped_lock lock(mutex_);
        // Inside a transaction a reader sees the values set so far, though the front end has not
        // been given them yet.
        return read(inTransaction_ ? pending_ : committed_);
    }

    HRESULT Start()
    {
        std::scoped_lock lock(mutex_);
        // Begins from the committed values, so settings that the transaction does not touch carry
        // over. A second Start before a Commit drops what was pending.
        pending_ = committed_;
        inTransaction_ = true;
        return S_OK;
    }
    // Ends the transaction; a tuning the driver refuses leaves the committed values as they
    // were and fails.
    HRESULT Commit()
    {
        std::scoped_lock lock(mutex_);
        // A commit must follow a Start; the outcome of the commit before it does not matter.
        if (!inTransaction_)
            return E_UNEXPECTED;
        // Cleared before the driver is asked, so a refused commit ends the transaction too. To try
        // again, the caller must start anew and set its values again.
        inTransaction_ = false;
        const std::uint32_t frequencyKHz = FrequencyKHz(pending_);
        auto fe = machine::Machine::Instance().FrontEnd(frontEndId_);
        // The driver is asked just when the frequency changes, so a new modulation on the same
        // frequency goes through. The comparison is in kHz: 474000 with multiplier 1000 equals 474
        // with multiplier 1000000. With the front end gone there is nobody to refuse, and the
        // commit succeeds.
        if (fe && frequencyKHz != FrequencyKHz(committed_) && fe->RefusesFrequency(frequencyKHz)) {
            platform::DebugPrintf("BDA tuner: the driver refuses to tune to %u kHz", frequencyKHz);
            return E_FAIL;
        }
        committed_ = pending_;
        TuneLocked();
        return S_OK;
    }
    ULONG ChangeState() const
    {
        std::scoped_lock lock(mutex_);
        return inTransaction_ ? BDA_CHANGES_PENDING : BDA_CHANGES_COMPLETE;
    }

    // Asks the front end at the moment of the call. No lock is taken, since the id does not change
    // after construction. A front end that is gone gives a default reading.
    machine::SignalReading Signal() const
    {
        auto fe = machine::Machine::Instance().FrontEnd(frontEndId_);
        return fe ? fe->Signal() : machine::SignalReading{};
    }

private:
    static std::uint32_t FrequencyKHz(const NodeValues& values)
    {
        // The product needs 64 bits: 11778000 kHz times 1000 is 11778000000 Hz, more than a ULONG
        // holds. Dividing by 1000 afterwards drops any fraction of a kHz.
        const std::uint64_t hz = std::uint64_t(values.frequency) * values.multiplier;
        return static_cast<std::uint32_t>(hz / kHzPerKHz);
    }

    // The caller must hold mutex_, which is not recursive, so nothing called from here may lock it
    // again. Holding it across Tune hands tunings to the front end in the order in which the
    // values were set.
    void TuneLocked()
    {
        // A copy, so that the computed frequency does not end up in the stored values.
        DvbTuning t = committed_.tuning;
        t.frequencyKHz = FrequencyKHz(committed_);
        // Looked up by id each time instead of kept, so that a front end that has been removed is
        // noticed. The values stay committed in that case.
        if (auto fe = machine::Machine::Instance().FrontEnd(frontEndId_))
            fe->Tune(t);
        else
            platform::DebugPrintf("BDA tuner: the front end \"%s\" is gone", frontEndId_.c_str());
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::string frontEndId_;
    machine::DvbSystem system_;
    bool inTransaction_ = false;
    // Meaningful during a transaction; Start overwrites what an earlier one left.
    NodeValues pending_;
    NodeValues committed_;
};

// The tuner's control node.
class TunerNode final : public com::ComObject<TunerNode, IBDA_FrequencyFilter, IBDA_LNBInfo, IBDA_DigitalDemodulator,
                                              IBDA_SignalStatistics> {
public:
    // Shares ownership of the state, so a node that a client still holds keeps working after the
    // filter is destroyed.
    explicit TunerNode(std::shared_ptr<TunerState> state) : state_(std::move(state)) {}

    // IBDA_FrequencyFilter
    HRESULT put_Autotune(ULONG v) override { return Put("FrequencyFilter", "put_Autotune", v, [v](NodeValues& n) { n.autotune = v; }); }
    HRESULT get_Autotune(ULONG* v) override { return Get(v, [](const NodeValues& n) { return n.autotune; }); }
    // Stores the bare number. The multiplier is applied when tuning, so within a transaction the
    // two may be set in either order.
    HRESULT put_Frequency(ULONG v) override { return Put("FrequencyFilter", "put_Frequency", v, [v](NodeValues& n) { n.frequency = v; }); }
    HRESULT get_Frequency(ULONG* v) override { return Get(v, [](const NodeValues& n) { return n.frequency; }); }
    HRESULT put_Polarity(Polarisation v) override
    {
        return Put("FrequencyFilter", "put_Polarity", v, [v](NodeValues& n) { n.tuning.polarisation = v; });
    }
    HRESULT get_Polarity(Polarisation* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<Polarisation>(n.tuning.polarisation); });
    }
    HRESULT put_Range(ULONG v) override { return Put("FrequencyFilter", "put_Range", v, [v](NodeValues& n) { n.tuning.inputRange = v; }); }
    HRESULT get_Range(ULONG* v) override { return Get(v, [](const NodeValues& n) { return n.tuning.inputRange; }); }
    HRESULT put_Bandwidth(ULONG v) override
    {
        // Keeps "not set" as -1; the getter's cast turns it back into 0xFFFFFFFF.
        return Put("FrequencyFilter", "put_Bandwidth", v, [v](NodeValues& n) { n.tuning.bandwidthMHz = AsLong(v); });
    }
    HRESULT get_Bandwidth(ULONG* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<ULONG>(n.tuning.bandwidthMHz); });
    }
    HRESULT put_FrequencyMultiplier(ULONG v) override
    {
        // A multiplier of 0 would turn every frequency into 0. It is refused before Put, so
        // neither the log nor the state sees it.
        if (v == 0)
            return E_INVALIDARG;
        return Put("FrequencyFilter", "put_FrequencyMultiplier", v, [v](NodeValues& n) { n.multiplier = v; });
    }
    HRESULT get_FrequencyMultiplier(ULONG* v) override { return Get(v, [](const NodeValues& n) { return n.multiplier; }); }

    // IBDA_LNBInfo
    HRESULT put_LocalOscilatorFrequencyLowBand(ULONG v) override
    {
        // The three LNB values are stored as passed, in fields that count in kHz. The frequency
        // multiplier does not apply to them.
        return Put("LNBInfo", "put_LocalOscilatorFrequencyLowBand", v, [v](NodeValues& n) { n.tuning.lofLowKHz = v; });
    }
    HRESULT get_LocalOscilatorFrequencyLowBand(ULONG* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<ULONG>(n.tuning.lofLowKHz); });
    }
    HRESULT put_LocalOscilatorFrequencyHighBand(ULONG v) override
    {
        return Put("LNBInfo", "put_LocalOscilatorFrequencyHighBand", v, [v](NodeValues& n) { n.tuning.lofHighKHz = v; });
    }
    HRESULT get_LocalOscilatorFrequencyHighBand(ULONG* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<ULONG>(n.tuning.lofHighKHz); });
    }
    HRESULT put_HighLowSwitchFrequency(ULONG v) override
    {
        return Put("LNBInfo", "put_HighLowSwitchFrequency", v, [v](NodeValues& n) { n.tuning.lofSwitchKHz = v; });
    }
    HRESULT get_HighLowSwitchFrequency(ULONG* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<ULONG>(n.tuning.lofSwitchKHz); });
    }

    // IBDA_DigitalDemodulator
    HRESULT put_ModulationType(ModulationType v) override
    {
        return Put("Demodulator", "put_ModulationType", v, [v](NodeValues& n) { n.tuning.modulation = v; });
    }
    HRESULT get_ModulationType(ModulationType* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<ModulationType>(n.tuning.modulation); });
    }
    HRESULT put_InnerFECMethod(FECMethod v) override
    {
        // The method itself does not decide a lock; it is kept for the reader.
        return Put("Demodulator", "put_InnerFECMethod", v, [v](NodeValues& n) { n.fecMethod = v; });
    }
    HRESULT get_InnerFECMethod(FECMethod* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<FECMethod>(n.fecMethod); });
    }
    HRESULT put_InnerFECRate(BinaryConvolutionCodeRate v) override
    {
        // Unlike the method, the rate is part of the tuning that the front end receives.
        return Put("Demodulator", "put_InnerFECRate", v, [v](NodeValues& n) { n.tuning.fecRate = v; });
    }
    HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<BinaryConvolutionCodeRate>(n.tuning.fecRate); });
    }
    HRESULT put_SymbolRate(ULONG v) override
    {
        return Put("Demodulator", "put_SymbolRate", v, [v](NodeValues& n) {
            // "Not set" becomes 0, as does any value with the top bit set, while 27500 stays
            // 27500. The getter then returns 0 and not -1.
            n.tuning.symbolRateKsps = AsLong(v) < 0 ? 0 : static_cast<std::uint32_t>(v);
        });
    }
    HRESULT get_SymbolRate(ULONG* v) override { return Get(v, [](const NodeValues& n) { return static_cast<ULONG>(n.tuning.symbolRateKsps); }); }
    HRESULT put_SpectralInversion(SpectralInversion v) override
    {
        return Put("Demodulator", "put_SpectralInversion", v, [v](NodeValues& n) { n.tuning.spectralInversion = v; });
    }
    HRESULT get_SpectralInversion(SpectralInversion* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<SpectralInversion>(n.tuning.spectralInversion); });
    }
    HRESULT put_GuardInterval(GuardInterval v) override
    {
        return Put("Demodulator", "put_GuardInterval", v, [v](NodeValues& n) { n.tuning.guardInterval = v; });
    }
    HRESULT get_GuardInterval(GuardInterval* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<GuardInterval>(n.tuning.guardInterval); });
    }
    HRESULT put_TransmissionMode(TransmissionMode v) override
    {
        return Put("Demodulator", "put_TransmissionMode", v, [v](NodeValues& n) { n.tuning.transmissionMode = v; });
    }
    HRESULT get_TransmissionMode(TransmissionMode* v) override
    {
        return Get(v, [](const NodeValues& n) { return static_cast<TransmissionMode>(n.tuning.transmissionMode); });
    }

    // IBDA_SignalStatistics: readings of the hardware, not settings.
    HRESULT put_SignalStrength(LONG) override { return E_NOTIMPL; }
    // The four readings come from the front end on each call and pass by the pending and committed
    // values, so they describe the last real tuning even during a transaction.
    HRESULT get_SignalStrength(LONG* v) override { return Read(v, [](const machine::SignalReading& r) { return LONG(r.strength); }); }
    HRESULT put_SignalQuality(LONG) override { return E_NOTIMPL; }
    HRESULT get_SignalQuality(LONG* v) override { return Read(v, [](const machine::SignalReading& r) { return LONG(r.quality); }); }
    HRESULT put_SignalPresent(BOOLEAN) override { return E_NOTIMPL; }
    HRESULT get_SignalPresent(BOOLEAN* v) override { return Read(v, [](const machine::SignalReading& r) { return BOOLEAN(r.present); }); }
    HRESULT put_SignalLocked(BOOLEAN) override { return E_NOTIMPL; }
    HRESULT get_SignalLocked(BOOLEAN* v) override { return Read(v, [](const machine::SignalReading& r) { return BOOLEAN(r.locked); }); }
    HRESULT put_SampleTime(LONG v) override
    {
        // Kept for reading back; it does not change how or when the signal is read.
        sampleTimeMs_ = v;
        return S_OK;
    }
    HRESULT get_SampleTime(LONG* v) override
    {
        if (!v)
            return E_POINTER;
        *v = sampleTimeMs_;
        return S_OK;
    }

private:
    template <class Change>
    HRESULT Put(const char* object, const char* method, long value, Change change)
    {
        // Logged before the value is applied, so the entry precedes any tuning it causes. Settings
        // of a transaction that is refused later stay in the log.
        LogSetter(object, method, value);
        state_->Set(change);
        return S_OK;
    }
    // Picks one field through TunerState::Get, so the value is read under the state's lock.
    template <class T, class Read>
    HRESULT Get(T* out, Read read)
    {
        if (!out)
            return E_POINTER;
        *out = state_->Get(read);
        return S_OK;
    }
    template <class T, class Pick>
    HRESULT Read(T* out, Pick pick)
    {
        if (!out)
            return E_POINTER;
        *out = pick(state_->Signal());
        return S_OK;
    }

    // The same object as the filter holds, which is how the filter's transactions cover settings
    // made here.
    std::shared_ptr<TunerState> state_;
    // Atomic because it lies outside TunerState and its mutex.
    std::atomic<LONG> sampleTimeMs_{0};
};

class CBdaTunerFilter;

// Offers the antenna type with the network provider's CLSID as subtype. That ties the tuner to the
// provider of its own system: the DVB-T provider's type does not match a DVB-S tuner.
class CTunerInputPin final : public CBaseInputPin {
public:
    CTunerInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const CLSID& provider)
        : CBaseInputPin("BDA tuner input", filter, lock, hr, "Input0"), type_{MEDIATYPE_BdaAntenna, provider}
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return type_.Check(type); }
    HRESULT GetMediaType(int position, CMediaType* type) override { return type_.Get(position, type); }
    // The antenna link carries no data worth keeping; settings arrive through the control node.
    HRESULT Receive(IMediaSample*) override { return S_OK; }

private:
    dshow::FixedMediaType type_;
};

class CBdaTunerFilter final : public CBaseFilter, public IBDA_DeviceControl, public IBDA_Topology, public IBdaStreamOrigin {
public:
    CBdaTunerFilter(const std::string& frontEndId, machine::DvbSystem system, std::string deviceInstanceId)
        : CBaseFilter("BDA tuner", &lock_, CLSID_BdaTunerFilter),
          state_(std::make_shared<TunerState>(frontEndId, system)),
          deviceInstanceId_(std::move(deviceInstanceId))
    {
        HRESULT hr = S_OK;
        input_ = std::make_unique<CTunerInputPin>(this, &lock_, &hr, NetworkProviderFor(system));
        output_ = std::make_unique<CFixedTypeOutputPin>("BDA tuner output", this, &lock_, &hr, "MPEG2 Transport",
                                                        dshow::FixedMediaType{MEDIATYPE_Stream, MEDIASUBTYPE_BdaTunerTransport},
                                                        kTunerBufferBytes);
        // One node is made for the life of the filter, so settings made through any pointer to it
        // end up in the same place.
        node_ = (new TunerNode(state_))->Unknown();
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The filter inherits IUnknown along several paths, so each interface needs a cast to its
        // own base to give the right pointer. Anything not listed here goes to the base class.
        if (iid == IBDA_DeviceControl::kIid)
            return GetInterface(static_cast<IBDA_DeviceControl*>(this), object);
        if (iid == IBDA_Topology::kIid)
            return GetInterface(static_cast<IBDA_Topology*>(this), object);
        if (iid == IBdaStreamOrigin::kIid)
            return GetInterface(static_cast<IBdaStreamOrigin*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int index) override
    {
        if (index == 0)
            return input_.get();
        if (index == 1)
            return output_.get();
        return nullptr;
    }

    // IBDA_DeviceControl
    HRESULT StartChanges() override { return state_->Start(); }
    // Checks nothing in advance; a frequency that the driver refuses comes to light in
    // CommitChanges.
    HRESULT CheckChanges() override { return S_OK; }
    HRESULT CommitChanges() override { return state_->Commit(); }
    HRESULT GetChangeState(ULONG* state) override
    {
        if (!state)
            return E_POINTER;
        *state = state_->ChangeState();
        return S_OK;
    }

    // IBDA_Topology
    HRESULT GetNodeTypes(ULONG* count, ULONG maxCount, ULONG* types) override
    {
        if (!count)
            return E_POINTER;
        *count = kNodeCount;
        // The count has been written by now, so a caller may pass room for 0 entries, get
        // E_INVALIDARG and still learn how many to allocate.
        if (maxCount < kNodeCount || !types)
            return E_INVALIDARG;
        types[0] = kTunerControlNodeType;
        return S_OK;
    }
    HRESULT GetPinTypes(ULONG* count, ULONG maxCount, ULONG* types) override
    {
        if (!count)
            return E_POINTER;
        *count = kPinCount;
        // As with the node types, the count of 2 is given even when the call fails for lack of
        // room.
        if (maxCount < kPinCount || !types)
            return E_INVALIDARG;
        types[0] = kTunerInputPinId;
        types[1] = kTunerOutputPinId;
        return S_OK;
    }
    HRESULT GetControlNode(ULONG inputPinId, ULONG outputPinId, ULONG nodeType, IUnknown** node) override
    {
        if (!node)
            return E_POINTER;
        *node = nullptr;
        // The one node lies between the one input and the one output, so a single combination of
        // ids is valid. The output pointer is already null when another is refused.
        if (inputPinId != kTunerInputPinId || outputPinId != kTunerOutputPinId || nodeType != kTunerControlNodeType)
            return E_INVALIDARG;
        return node_->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(node));
    }

    // IBdaStreamOrigin
    HRESULT GetStreamOrigin(std::string* frontEndId, std::string* deviceInstanceId) override
    {
        // The receiver asks this while it connects. It needs both ids, because it may be bound to
        // a front end or just to a device.
        if (!frontEndId || !deviceInstanceId)
            return E_POINTER;
        *frontEndId = state_->FrontEndId();
        *deviceInstanceId = deviceInstanceId_;
        return S_OK;
    }

private:
    // Declared before the pins and so destroyed after them, since they keep its address.
    CCritSec lock_;
    std::shared_ptr<TunerState> state_;
    std::string deviceInstanceId_;
    std::unique_ptr<CTunerInputPin> input_;
    std::unique_ptr<CFixedTypeOutputPin> output_;
    ComPtr<IUnknown> node_;
};

}  // namespace

const CLSID& NetworkProviderFor(machine::DvbSystem system)
{
    switch (system) {
    case machine::DvbSystem::Cable:
        return CLSID_DVBCNetworkProvider;
    case machine::DvbSystem::Satellite:
        return CLSID_DVBSNetworkProvider;
    // Leaves the switch for the common return, so a value outside the enumeration also gives the
    // DVB-T provider.
    case machine::DvbSystem::Terrestrial:
        break;
    }
    return CLSID_DVBTNetworkProvider;
}

HRESULT CreateTunerFilter(const std::string& frontEndId, machine::DvbSystem system, const std::string& deviceInstanceId,
                          IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    auto* f = new (std::nothrow) CBdaTunerFilter(frontEndId, system, deviceInstanceId);
    if (!f)
        return E_OUTOFMEMORY;
    // Returns the filter with the caller's reference added; the caller's pointer stays null if the
    // allocation above failed.
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

}  // namespace bda
