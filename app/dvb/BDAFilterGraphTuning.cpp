// CBDAFilterGraph: tuning (tune requests with DVB-C, DVB-T and DVB-S locators, the tuner's
// control node), PID mapping on the demultiplexer's pins and the tuner's signal statistics.
#include "app/dvb/BDAFilterGraph_p.h"

#include "app/dvb/PhilipsDVB.h"
#include "common/AppGlobals.h"
#include "common/DvbTunerNames.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/ui/VideoOutput.h"

#include <cstdint>
#include <vector>

using namespace dvb_graph;

namespace {

// A bandwidth word above this is in kHz.
constexpr std::uint32_t kBandwidthKHzThreshold = 1000;
// Divides bandwidths and symbol rates by a thousand in integer arithmetic: a bandwidth of 8000
// becomes 8, a symbol rate of 6900000 becomes 6900.
constexpr std::int32_t kKiloFactor = 1000;
// The pause some tuners need between the frequency and the bandwidth of a DVB-T locator.
constexpr DWORD kTerrestrialSettleMs = 500;
// Highest satellite position; others select the first input.
constexpr int kMaxSatellitePosition = 3;
// PID map entries fetched per call while clearing a pin.
constexpr ULONG kPidMapBatch = 5;

// Writes a locator or tuning-space setting and reports a refused one: "-->Setter: Unable to
// set item.\n"; the result turns into E_FAIL and the next setting is still written.
class SetterRun {
public:
    // Only the pointer is kept, so the text must outlive the object; the callers pass string
    // literals.
    explicit SetterRun(const char* operation) : operation_(operation) {}
    // The setter itself runs while the argument is evaluated, so each Put line both writes a value
    // and checks it. One refusal fixes the result at E_FAIL, and later successes do not clear it.
    void Put(HRESULT result, const char* item)
    {
        if (FAILED(result)) {
            platform::DebugPrintf("-->%s: Unable to set %s.\n", operation_, item);
            result_ = E_FAIL;
        }
    }
    HRESULT Result() const { return result_; }

private:
    const char* operation_;
    HRESULT result_ = S_OK;
};

// What the debug output says when the tuner's control node cannot be had: no topology, no
// control node, or a node without the interface asked for.
struct TunerNodeLines {
    // The three texts are given in the order in which FindTunerNode can fail, and callers fill
    // them by position.
    const char* noTopology;
    const char* noNode;
    const char* noInterface;
};

// The control node of the tuner `device` (may be null) as `NodeInterface`, or null after
// telling which step failed.
template <class NodeInterface>
ComPtr<NodeInterface> FindTunerNode(const ComPtr<IBaseFilter>& device, const TunerNodeLines& lines)
{
    // A null device takes the same way out as a device without a topology, so callers need not
    // check it first.
    ComPtr<IBDA_Topology> topology = device ? device.As<IBDA_Topology>() : nullptr;
    if (!topology) {
        Debug(lines.noTopology);
        return nullptr;
    }
    ComPtr<IUnknown> node;
    // The node is looked up by the tuner's input pin, output pin and node type. A call that
    // succeeds but gives no node counts as a failure too.
    if (FAILED(topology->GetControlNode(bda::kTunerInputPinId, bda::kTunerOutputPinId, bda::kTunerControlNodeType,
                                        &node)) ||
        !node) {
        Debug(lines.noNode);
        return nullptr;
    }
    ComPtr<NodeInterface> nodeInterface = node.As<NodeInterface>();
    if (!nodeInterface)
        Debug(lines.noInterface);
    return nodeInterface;
}

// Creates a locator of class `clsid`, lets `fill` set it up and puts it to `request`. The
// failure to create it is told with `createFailedLine`, the failure to put it with a line of
// its own; a failure of `fill` (which tells its own) is returned as it is.
template <class Locator, class Fill>
HRESULT PutNewLocator(IDVBTuneRequest* request, const CLSID& clsid, const char* createFailedLine, Fill fill)
{
    // The locator is held here only for the length of the call. `fill` gets a plain pointer and
    // must not release it or keep it without a reference of its own.
    ComPtr<Locator> locator;
    HRESULT hr = locator.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        Debug(createFailedLine);
        return hr;
    }
    // Filling comes before put_Locator, so the request is handed a finished locator. If `fill`
    // fails, the request is left without the new one.
    hr = fill(locator.Get());
    if (FAILED(hr))
        return hr;
    hr = request->put_Locator(locator);
    if (FAILED(hr))
        Debug("Cannot put the locator to the new tune request.\n");
    return hr;
}

// Compares without regard to case against two fixed rows of the tuner name table, so moving rows
// there means changing the row constants as well.
bool IsHybridTuner(const std::string& name)
{
    return platform::text::EqualsNoCase(name, kDvbTunerNames[kHybridTunerRowA]) ||
           platform::text::EqualsNoCase(name, kDvbTunerNames[kHybridTunerRowB]);
}

}  // namespace

// Turns a satellite position into the input word of the tuner. Positions 0 to 3 pick their own
// table entry; -1 or 4, for example, picks entry 0. SetDVBSSettings and TuneToChannel both use it,
// so the tuning space and the control node get the same input.
WORD CBDAFilterGraph::InputRangeForPosition(int position)
{
    if (position < 0 || position > kMaxSatellitePosition)
        return static_cast<WORD>(bda::kInputRangeForPosition[0]);
    return static_cast<WORD>(bda::kInputRangeForPosition[position]);
}

// ---- Locators ------------------------------------------------------------------------------------

HRESULT CBDAFilterGraph::SetDVBCSettings(DvbLocatorParams* params, IDVBCLocator* locator)
{
    if (!params)
        return E_FAIL;
    if (!locator) {
        Debug("-->SetDVBCSettings: Locator not valid.\n");
        return E_FAIL;
    }
    // All five settings are tried even if one is refused; the result then is E_FAIL, though the
    // others have been written.
    SetterRun run("SetDVBCSettings");
    run.Put(locator->put_CarrierFrequency(params->frequencyKHz), "frequency");
    // The locator gets the symbol rate divided by a thousand, so 6900000 is written as 6900; a
    // remainder is dropped.
    run.Put(locator->put_SymbolRate(params->symbolRate / kKiloFactor), "symbol rate");
    run.Put(locator->put_InnerFEC(static_cast<FECMethod>(params->innerFecMethod)), "innerFEC methode");
    run.Put(locator->put_InnerFECRate(static_cast<BinaryConvolutionCodeRate>(params->innerFecRate)), "viterbi rate");
    run.Put(locator->put_Modulation(static_cast<ModulationType>(params->modulation)), "modulation");
    return run.Result();
}

// Writes frequency and bandwidth in an order that depends on the tuner and the system, then the
// remaining settings. The pause between the two is part of every path, so a call blocks for at
// least half a second.
HRESULT CBDAFilterGraph::SetDVBTSettings(DvbLocatorParams* params, IDVBTLocator* locator)
{
    if (!params)
        return E_FAIL;
    if (!locator) {
        Debug("-->SetDVBTSettings: Locator not valid.\n");
        return E_FAIL;
    }
    SetterRun run("SetDVBTSettings");
    // The two writes are lambdas because their order varies and they may run twice; a refusal on
    // either run turns the result into E_FAIL.
    auto bandwidth = [&] { run.Put(locator->put_Bandwidth(params->bandwidthMHz), "bandwidth"); };
    auto frequency = [&] { run.Put(locator->put_CarrierFrequency(params->frequencyKHz), "frequency"); };

    // USB front ends and the hybrid tuners want the bandwidth before anything else.
    if (g_bUsbDvbFrontEnd || IsHybridTuner(GetSelectedTunerName())) {
        // This pair comes in addition to the one below, not instead of it. With g_bWow64 set, the
        // whole order is bandwidth, frequency, bandwidth, pause, frequency; otherwise it is
        // bandwidth, frequency, frequency, pause, bandwidth.
        bandwidth();
        frequency();
    }
    if (g_bWow64) {
        // Here the frequency is written last, after the pause; in the other branch it is the
        // bandwidth.
        bandwidth();
        platform::Sleep(kTerrestrialSettleMs);
        frequency();
    } else {
        frequency();
        platform::Sleep(kTerrestrialSettleMs);
        bandwidth();
    }
    run.Put(locator->put_Mode(static_cast<TransmissionMode>(params->transmissionMode)), "transmission mode");
    run.Put(locator->put_Guard(static_cast<GuardInterval>(params->guardInterval)), "Guard Interval");
    run.Put(locator->put_InnerFEC(static_cast<FECMethod>(params->innerFecMethod)), "innerFEC methode");
    run.Put(locator->put_InnerFECRate(static_cast<BinaryConvolutionCodeRate>(params->innerFecRate)), "viterbi rate");
    run.Put(locator->put_Modulation(static_cast<ModulationType>(params->modulation)), "modulation");
    return run.Result();
}

// Fills the locator and, on some systems, the tuning space of the same request. Both must be given
// even where the space is not written, since a null one ends the call before any setting is made.
HRESULT CBDAFilterGraph::SetDVBSSettings(DvbLocatorParams* params, IDVBSLocator* locator, IDVBSTuningSpace* space)
{
    if (!params)
        return E_FAIL;
    if (!locator) {
        Debug("-->SetDVBSSettings: Locator not valid.\n");
        return E_FAIL;
    }
    if (!space) {
        Debug("-->GetDVBSSettings: Locator not valid.\n");
        return E_FAIL;
    }
    SetterRun run("SetDVBSSettings");
    run.Put(locator->put_CarrierFrequency(params->frequencyKHz), "frequency");
    run.Put(locator->put_SymbolRate(params->symbolRate / kKiloFactor), "symbol rate");
    run.Put(locator->put_InnerFEC(static_cast<FECMethod>(params->innerFecMethod)), "innerFEC methode");
    run.Put(locator->put_InnerFECRate(static_cast<BinaryConvolutionCodeRate>(params->innerFecRate)), "viterbi rate");
    run.Put(locator->put_Modulation(static_cast<ModulationType>(params->modulation)), "modulation");
    run.Put(locator->put_SignalPolarisation(static_cast<Polarisation>(params->polarisation)), "polarity");
    // On other systems the tuning space is left as it is, and input and oscillator values reach
    // the tuner only through its control node, which TuneToChannel sets for every satellite
    // channel.
    if (m_bWin2000 || m_bWinXP) {
        // The tuning space carries the input as the character whose code is the input word.
        const WORD word = InputRangeForPosition(params->satellitePosition);
        std::u16string range;
        // A word of 0 adds no character, so the string then has length zero instead of holding a
        // null character.
        if (word != 0)
            range.push_back(static_cast<char16_t>(word));
        // The string stays owned by this function, as is usual for a BSTR passed in to a COM
        // setter, and is therefore freed right after the call.
        BSTR text = SysAllocStringLen(range.data(), static_cast<UINT>(range.size()));
        run.Put(space->put_InputRange(text), "input range");
        SysFreeString(text);
        run.Put(space->put_SpectralInversion(static_cast<SpectralInversion>(params->spectralInversion)),
                "spectral inversion");
        // The oscillator and switch frequencies go in as they stand in the parameters, undivided;
        // TuneToChannel gives the same three values to SetLnbFrequencies.
        run.Put(space->put_LowOscillator(params->lofLowKHz), "LOF_LowBand");
        run.Put(space->put_HighOscillator(params->lofHighKHz), "LOF_HighBand");
        run.Put(space->put_LNBSwitch(params->lofSwitchKHz), "LOF_SwitchFrequency");
    }
    return run.Result();
}

// ---- Tune requests ---------------------------------------------------------------------------------

HRESULT CBDAFilterGraph::GetDVBTuneRequest(IDVBTuneRequest** request)
{
    if (!request || !m_pITuner)
        return E_POINTER;
    *request = nullptr;
    ComPtr<ITuneRequest> current;
    if (FAILED(m_pITuner->get_TuneRequest(&current)) || !current) {
        Debug("ChangeTransponder: Can't get TuneRequest from ITuner.\n");
        return E_NOINTERFACE;
    }
    if (FAILED(current->QueryInterface(IID_PPV_ARGS(request))) || !*request) {
        Debug("ChangeTransponder: Can't QI for DVBTuneRequest.\n");
        return E_NOINTERFACE;
    }
    return S_OK;
}

// Empties the component list of the tuner's current request, not of the new one that TuneToChannel
// builds. One refused removal makes the result E_FAIL but does not stop the loop.
HRESULT CBDAFilterGraph::RemoveComponents()
{
    ComPtr<IDVBTuneRequest> request;
    if (FAILED(GetDVBTuneRequest(&request))) {
        Debug("RemoveComponents: GetDVBTuneRequest failed.\n");
        return E_NOINTERFACE;
    }
    ComPtr<IComponents> components;
    long count = 0;
    if (FAILED(request->get_Components(&components)) || !components || FAILED(components->get_Count(&count))) {
        Debug("GetComponentsData: Unable get components pool.\n");
        return E_FAIL;
    }
    HRESULT result = S_OK;
    // Removing from the end keeps the positions of the ones still to go.
    for (long i = count - 1; i >= 0; --i) {
        // Remove takes the position as a VARIANT, so both its type and its value have to be filled
        // in.
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        if (FAILED(components->Remove(index)))
            result = E_FAIL;
    }
    return result;
}

// Builds a new tune request with a locator for the current system, gives it to the tuner, sets the
// control node directly and last maps the PIDs. Failures up to the finished locator end the call;
// from then on only the result of the PID mapping is returned.
HRESULT CBDAFilterGraph::TuneToChannel(DvbLocatorParams* params, int videoPid, int audioPid)
{
    if (!params)
        return E_POINTER;
    // The result is not used: at this point the tuner may have no request yet, and the new one is
    // built regardless.
    RemoveComponents();
    // Bandwidths may come in MHz or kHz. 8000 is above the threshold and becomes 8, while 8 stays
    // as it is. The caller's structure is changed, and both the locator and PutTunerBandwidth
    // below rely on the smaller unit.
    if (static_cast<std::uint32_t>(params->bandwidthMHz) > kBandwidthKHzThreshold)
        params->bandwidthMHz = static_cast<std::int32_t>(static_cast<std::uint32_t>(params->bandwidthMHz) / kKiloFactor);
    if (!m_pNetworkProvider || !m_pITuner)
        return E_FAIL;
    HRESULT hr;
    if (!m_pTuningSpace) {
        Debug("Tuning Space is NULL\n");
        // On success this has to leave m_pTuningSpace set, because the request is created from it
        // right below.
        hr = FindSystemTuningSpace();
        if (FAILED(hr))
            return hr;
    }
    ComPtr<ITuneRequest> tuneRequest;
    hr = m_pTuningSpace->CreateTuneRequest(&tuneRequest);
    if (FAILED(hr) || !tuneRequest) {
        Debug("CreateTuneRequest: Can't create tune request.\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IDVBTuneRequest> request = tuneRequest.As<IDVBTuneRequest>();
    if (!request) {
        Debug("CreateDVBTuneRequest: Can't QI for IDVBTuneRequest.\n");
        return E_FAIL;
    }

    // Each case pairs the locator's interface with its class and its settings method; a new system
    // needs all three, and possibly node settings further down.
    switch (m_nSystem) {
    case DVB_Cable:
        hr = PutNewLocator<IDVBCLocator>(request, CLSID_DVBCLocator, "Cannot create the DVB-C locator.\n",
                                         [&](IDVBCLocator* locator) {
                                             // The result is dropped on purpose of going on: a
                                             // refused setting has been logged by SetterRun, and
                                             // the locator is still put to the request with the
                                             // settings that were taken.
                                             SetDVBCSettings(params, locator);
                                             return S_OK;
                                         });
        break;
    case DVB_Terrestrial:
        hr = PutNewLocator<IDVBTLocator>(request, CLSID_DVBTLocator, "Cannot create the DVB-T locator.\n",
                                         [&](IDVBTLocator* locator) {
                                             SetDVBTSettings(params, locator);
                                             return S_OK;
                                         });
        break;
    case DVB_Satellite:
        hr = PutNewLocator<IDVBSLocator>(request, CLSID_DVBSLocator, "Cannot create the DVB-S locator.\n",
                                         [&](IDVBSLocator* locator) -> HRESULT {
                                             ComPtr<ITuningSpace> requestSpace;
                                             // The space is taken from the request, so the input
                                             // and oscillator values are written to the one this
                                             // request goes out with.
                                             const HRESULT got = request->get_TuningSpace(&requestSpace);
                                             if (FAILED(got) || !requestSpace) {
                                                 Debug("Unable to retrieve Tuning Space\n");
                                                 // Unlike a refused setting, a missing satellite
                                                 // tuning space ends the tuning: PutNewLocator passes
                                                 // the failure on without putting the locator.
                                                 return FAILED(got) ? got : E_FAIL;
                                             }
                                             ComPtr<IDVBSTuningSpace> satelliteSpace = requestSpace.As<IDVBSTuningSpace>();
                                             if (!satelliteSpace) {
                                                 Debug("Unable to retrieve DVB-S Tuning Space\n");
                                                 return E_FAIL;
                                             }
                                             SetDVBSSettings(params, locator, satelliteSpace);
                                             return S_OK;
                                         });
        break;
    default:
        return E_FAIL;
    }
    if (FAILED(hr))
        return hr;

    // No network, stream or service is named in the request; the channel within the transponder is
    // picked by the PIDs that MapAVPids puts on the pins.
    request->put_ONID(0);
    request->put_TSID(0);
    request->put_SID(0);
    // A tuner that refuses the request does not end the tuning: the direct node settings
    // and the PID maps below still apply, and the signal monitor reports a channel that
    // does not lock.
    m_pITuner->put_TuneRequest(request);
    if (g_bUsbTvBox || g_bUsbDvbFrontEnd)
        m_pITuner->put_TuneRequest(request);

    if (m_nSystem == DVB_Satellite) {
        // The input word is also kept in a member, and the node receives the same value. The
        // results of the node settings are not looked at, so a tuner without these interfaces
        // still gets its PIDs mapped.
        m_wInputRange = InputRangeForPosition(params->satellitePosition);
        PutTunerInputRange(m_wInputRange);
        SetLnbFrequencies(static_cast<ULONG>(params->lofLowKHz), static_cast<ULONG>(params->lofHighKHz),
                          static_cast<ULONG>(params->lofSwitchKHz));
    } else if (m_nSystem == DVB_Terrestrial && !m_bWinXPSP2 && !g_bWow64) {
        // By now the value has been brought to MHz at the top of the method, which is the unit
        // this call expects.
        PutTunerBandwidth(static_cast<ULONG>(params->bandwidthMHz));
    }
    // Whatever the PIDs, the video of another transponder is a new stream.
    m_nMappedVideoPid = -1;
    // Because of the reset just above, MapAVPids flushes the decoder even when old and new channel
    // share a PID. Going from PID 512 on one transponder to 512 on another, the comparison would
    // otherwise find no change and leave old pictures in the decoder.
    return MapAVPids(videoPid, audioPid);
}

// ---- The tuner's control node ----------------------------------------------------------------------

template <class NodeInterface, class Apply>
HRESULT CBDAFilterGraph::ChangeTunerNode(const char* missingNodeLine, Apply apply)
{
    ComPtr<IBDA_DeviceControl> control = m_pTunerDevice ? m_pTunerDevice.As<IBDA_DeviceControl>() : nullptr;
    if (!control) {
        Debug("m_pTunerDevice->QI: Can't QI for IBDA_DeviceControl.\n");
        m_nLastError = DVBERR_GENERAL;
        return E_NOINTERFACE;
    }
    ComPtr<NodeInterface> nodeInterface = FindTunerNode<NodeInterface>(
        m_pTunerDevice, {"m_pTunerDevice->QI: Can't QI for IBDA_Topology.\n",
                         "pBDA_Topology->QI: Can't query for tuner control node.\n", missingNodeLine});
    if (!nodeInterface) {
        m_nLastError = DVBERR_GENERAL;
        return E_NOINTERFACE;
    }
    // Writes made by `apply` belong between these two calls: the driver collects them and takes
    // them over together at the commit.
    control->StartChanges();
    apply(nodeInterface.Get());
    return control->CommitChanges();
}

// A success here means that the commit went through; a refused put_Range is only seen in the debug
// output.
HRESULT CBDAFilterGraph::PutTunerInputRange(ULONG range)
{
    return ChangeTunerNode<IBDA_FrequencyFilter>("pIUnknown->QI: Can't QI for IBDA_FrequencyFilter.\n",
                                                 [range](IBDA_FrequencyFilter* filter) {
                                                     if (FAILED(filter->put_Range(range)))
                                                         Debug("CBDAFilterGraph::PutTunerInputRange(): Failed to put_Range!");
                                                 });
}

// All three values are set in one bracket of changes, so they take effect with a single commit.
// Each is tried even if the one before was refused.
HRESULT CBDAFilterGraph::SetLnbFrequencies(ULONG lowKHz, ULONG highKHz, ULONG switchKHz)
{
    return ChangeTunerNode<IBDA_LNBInfo>("pIUnknown->QI: Can't QI for IBDA_LNBInfo.\n", [&](IBDA_LNBInfo* lnb) {
        if (FAILED(lnb->put_LocalOscilatorFrequencyLowBand(lowKHz)))
            Debug("Failed to ocalOscilatorFrequencyLowBand!");
        if (FAILED(lnb->put_LocalOscilatorFrequencyHighBand(highKHz)))
            Debug("Failed to LocalOscilatorFrequencyHighBand.");
        if (FAILED(lnb->put_HighLowSwitchFrequency(switchKHz)))
            Debug("Failed to HighLowSwitchFrequency.");
    });
}

// Takes MHz, as the locator does; a refused value leaves no line in the debug output.
HRESULT CBDAFilterGraph::PutTunerBandwidth(ULONG mhz)
{
    return ChangeTunerNode<IBDA_FrequencyFilter>("pIUnknown->QI: Can't QI for IBDA_FrequencyFilter.\n",
                                                 [mhz](IBDA_FrequencyFilter* filter) { filter->put_Bandwidth(mhz); });
}

// Reads the four values from the tuner's control node one by one. A value that cannot be read
// keeps its default from the reset above, and the result tells only whether the lock state could
// be read.
HRESULT CBDAFilterGraph::GetSignalStatistics(DvbSignalStatistics* statistics)
{
    if (!statistics)
        return E_POINTER;
    *statistics = DvbSignalStatistics{};
    ComPtr<IBDA_SignalStatistics> signal = FindTunerNode<IBDA_SignalStatistics>(
        m_pTunerDevice, {"pNetworkProvider->QI: Can't QI for IBDA_Topology.\n",
                         "pNetworkProvider->QI: Can't query for tuner control node.\n",
                         "pNetworkProvider->QI: Can't QI for IBDA_SignalStatistics.\n"});
    // The structure has already been reset here, so the caller finds default values in it and not
    // those of an earlier reading.
    if (!signal) {
        m_nLastError = DVBERR_GENERAL;
        return E_NOINTERFACE;
    }
    LONG strength = 0, quality = 0;
    BOOLEAN present = 0, locked = 0;
    if (SUCCEEDED(signal->get_SignalStrength(&strength)))
        statistics->strength = strength;
    if (SUCCEEDED(signal->get_SignalPresent(&present)))
        statistics->present = present;
    if (SUCCEEDED(signal->get_SignalQuality(&quality)))
        statistics->quality = quality;
    // The lock state is read last and its result is returned, so success does not prove that
    // strength, quality and presence were read too.
    const HRESULT hr = signal->get_SignalLocked(&locked);
    if (SUCCEEDED(hr))
        statistics->locked = locked;
    return hr;
}

// ---- PID mapping ---------------------------------------------------------------------------------------

HRESULT CBDAFilterGraph::MapPid(IPin* pin, ULONG* pids, ULONG count, int content)
{
    if (!pin || !pids || count == 0)
        return E_INVALIDARG;
    ComPtr<IMPEG2PIDMap> map;
    HRESULT hr = pin->QueryInterface(IID_PPV_ARGS(&map));
    if (FAILED(hr) || !map) {
        Debug("MapPid: Unable get IID_IMPEG2PID from IPin*.\n");
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    if (content == MEDIA_ELEMENTARY_STREAM || content == MEDIA_TRANSPORT_PAYLOAD) {
        // The pin carries exactly the new PIDs afterwards, however many it had.
        ComPtr<IEnumPIDMap> mappings;
        hr = map->EnumPIDMap(&mappings);
        if (FAILED(hr) || !mappings)
            return FAILED(hr) ? hr : E_FAIL;
        // The PIDs are gathered first and unmapped in one call afterwards, so the map does not
        // change while it is being enumerated.
        std::vector<ULONG> mapped;
        for (;;) {
            PID_MAP batch[kPidMapBatch];
            ULONG fetched = 0;
            // With seven PIDs mapped, the first call brings five and the second two, which ends
            // the loop. With exactly five, a second call that brings none is needed to find the
            // end.
            hr = mappings->Next(kPidMapBatch, batch, &fetched);
            if (FAILED(hr))
                return hr;
            for (ULONG i = 0; i < fetched && i < kPidMapBatch; ++i)
                mapped.push_back(batch[i].ulPID);
            if (hr != S_OK || fetched < kPidMapBatch)
                break;
        }
        // A pin that carries nothing yet, such as one just created, skips the unmapping.
        if (!mapped.empty()) {
            hr = map->UnmapPID(static_cast<ULONG>(mapped.size()), mapped.data());
            // If the old PIDs cannot be taken off, the new ones are not mapped either, so the pin
            // does not end up carrying a mixture.
            if (FAILED(hr))
                return hr;
        }
    }
    hr = map->MapPID(count, pids, static_cast<MEDIA_SAMPLE_CONTENT>(content));
    if (FAILED(hr))
        Debug("MapPid: Unable get map PID(s).\n");
    return hr;
}

// Maps one PID each to the video and audio pin and starts the picture afresh when the video PID
// has changed. Both pins must exist before either is touched.
HRESULT CBDAFilterGraph::MapAVPids(int videoPid, int audioPid)
{
    if (!m_pVideoPin || !m_pAudioPin)
        return E_INVALIDARG;
    ULONG video = static_cast<ULONG>(videoPid);
    ULONG audio = static_cast<ULONG>(audioPid);
    const HRESULT videoResult = MapPid(m_pVideoPin, &video, 1, MEDIA_ELEMENTARY_STREAM);
    // Audio is mapped even if video failed, so a channel can still have sound; the video failure
    // takes precedence in the result.
    const HRESULT audioResult = MapPid(m_pAudioPin, &audio, 1, MEDIA_ELEMENTARY_STREAM);
    // With an unchanged PID the decoder is left alone, so changing just the audio PID does not
    // interrupt the picture. TuneToChannel sets the member to -1 to force the restart.
    if (videoPid != m_nMappedVideoPid) {
        StartNewVideoStream();
        m_nMappedVideoPid = videoPid;
    }
    return FAILED(videoResult) ? videoResult : audioResult;
}

// Clears out what is left of the old stream in two places: the data waiting in the decoder and the
// frame on the screen.
void CBDAFilterGraph::StartNewVideoStream()
{
    ComPtr<IPin> decoderInput;
    if (m_pVideoPin && SUCCEEDED(m_pVideoPin->ConnectedTo(&decoderInput)) && decoderInput) {
        // The two calls form a pair: the first makes the decoder discard what it holds and refuse
        // data, the second lets it accept data again. Without the second it would stay blocked.
        decoderInput->BeginFlush();
        decoderInput->EndFlush();
    }
    // Done after the flush and also when the pin is not connected, so the old channel's last frame
    // does not stay visible; without an output for the window there is nothing to drop.
    if (const auto output = platform::ui::VideoOutputForWindow(CPhilipsDVB::m_pVideoWnd))
        output->DropFrameUntilNew();
}

// Adds a PID to the sections pin. The PSI content type makes MapPid skip its clearing step, so
// PIDs mapped by earlier calls stay: after calls with 0 and 17 the pin carries both.
HRESULT CBDAFilterGraph::MapPsiPid(int pid)
{
    if (!m_pSectionsPin)
        return E_FAIL;
    ULONG sectionPid = static_cast<ULONG>(pid);
    return MapPid(m_pSectionsPin, &sectionPid, 1, MEDIA_MPEG2_PSI);
}
