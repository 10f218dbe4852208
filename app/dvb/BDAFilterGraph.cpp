// CBDAFilterGraph: construction of the BDA graph and its teardown, the device-category
// loaders, and the pin and filter helpers the other parts of the graph use.
#include "app/dvb/BDAFilterGraph_p.h"

#include "app/dvb/DVBTeletextWnd.h"

#include "common/AppGlobals.h"
#include "common/DvbTunerNames.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ks/KsDevices.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/MessageBox.h"

#include <mutex>
#include <vector>

using namespace dvb_graph;

namespace {

// The longest filter name FilterNameEquals compares.
constexpr std::size_t kFilterNameCompareChars = 50;
// How often the tuner probe is tried before the build gives up.
constexpr int kTunerProbeAttempts = 3;
// Sample sizes of the demultiplexer pins made on demand.
constexpr ULONG kAc3SampleSize = 1;
// Shared by the section pins and the untyped teletext pin that AddDemuxOutputPin() makes; both are
// marked variable-size, so this is no fixed sample length.
constexpr ULONG kSectionSampleSize = 2000;
// The AC-3 wave format of the "AC3" pin.
constexpr WORD kAc3Channels = 2;
constexpr DWORD kAc3SamplesPerSecond = 48000;
// 32000 bytes per second is a 256 kbit/s stream.
constexpr DWORD kAc3BytesPerSecond = 32000;
constexpr WORD kAc3BlockAlign = 1024;

// Default locators of the tuning spaces the program registers.
constexpr long kDefaultCableFrequencyKHz = 394000;
constexpr long kDefaultCableSymbolRate = 6900;
constexpr long kDefaultSatFrequencyKHz = 11953000;
constexpr long kDefaultSatSymbolRate = 27500000;
constexpr long kDefaultLofLowKHz = 9750000;
constexpr long kDefaultLofHighKHz = 10600000;
// By the usual rule for a two-band LNB, frequencies above the switch point use the high
// oscillator. The default transponder lies above it, which gives an intermediate frequency of
// 11953000 - 10600000 = 1353000 kHz.
constexpr long kDefaultLofSwitchKHz = 11700000;

// Module-wide results of the tuner probe and load.
std::mutex g_tunerLock;
// Guarded by g_tunerLock, like the name below. It is stored only when a probe has run through the
// whole device list; a probe that returns early leaves the former value.
int g_nTunerCount = 0;
std::string g_szSelectedTuner;

void SetSelectedTuner(const std::string& name)
{
    std::scoped_lock lock(g_tunerLock);
    g_szSelectedTuner = name;
}

// A device as enumerated but not yet opened: the moniker is kept so that the loaders can create
// the filter later, one candidate at a time.
struct CategoryDevice {
    std::string friendlyName;
    ComPtr<IMoniker> moniker;
};

// Reads the name from the property bag behind the moniker, so the device's filter need not be
// created for it. A missing bag, a missing property or one that is not a string gives an empty
// name, which EnumerateCategory() still lists.
std::string FriendlyNameOf(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) || !bag)
        return {};
    VARIANT value;
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
        name = BstrToUtf8(value.bstrVal);
    VariantClear(&value);
    return name;
}

std::string DisplayNameOf(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return {};
    std::string text = BstrToUtf8(name);
    // GetDisplayName() allocates the string with the COM task allocator and leaves it to the
    // caller to free, so it is copied first and then released here.
    CoTaskMemFree(name);
    return text;
}

// The devices of a category. E_FAIL when the enumerator or the category enumeration
// cannot be made, E_UNEXPECTED for an empty category; each with a line naming `loader`.
HRESULT EnumerateCategory(REFCLSID category, const char* loader, std::vector<CategoryDevice>& devices)
{
    ComPtr<ICreateDevEnum> deviceEnum;
    if (FAILED(deviceEnum.CoCreateInstance(CLSID_SystemDeviceEnum))) {
        platform::DebugPrintf("%s(): Cannot create the system device enumerator!", loader);
        return E_FAIL;
    }
    ComPtr<IEnumMoniker> monikers;
    const HRESULT hr = deviceEnum->CreateClassEnumerator(category, &monikers, 0);
    if (FAILED(hr)) {
        platform::DebugPrintf("%s(): Cannot enumerate the device category!", loader);
        return E_FAIL;
    }
    // For an empty category CreateClassEnumerator() returns S_FALSE, a success code, and no
    // enumerator. FAILED() alone would let that through to a null pointer in the loop below.
    if (hr != S_OK || !monikers) {
        platform::DebugPrintf("%s(): The device category is empty!", loader);
        return E_UNEXPECTED;
    }
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK)
        devices.push_back({FriendlyNameOf(moniker), moniker});
    return S_OK;
}

// Creating the filter opens the device, which can fail for a listed one. Null then stands for "not
// usable", and the loaders go on to the next device instead of ending their search.
ComPtr<IBaseFilter> BindDevice(IMoniker* moniker)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter))))
        return nullptr;
    return filter;
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------------

namespace dvb_graph {

void Debug(std::string_view line)
{
    platform::OutputDebugString(line);
}

int Box(const char* text, const char* caption, UINT type)
{
    return platform::ui::MessageBox(nullptr, text, caption, type);
}

std::u16string Wide(std::string_view utf8)
{
    return platform::text::Utf8ToUtf16(utf8);
}

// Callers test the result with FAILED() because AddFilter() also has success codes other than
// S_OK, such as the one for a name already taken in the graph. Null arguments give E_POINTER, so
// the result of a failed creation can be passed in without a test of its own.
HRESULT AddNamed(IGraphBuilder* graph, IBaseFilter* filter, std::string_view name)
{
    if (!graph || !filter)
        return E_POINTER;
    const std::u16string wide = Wide(name);
    return graph->AddFilter(filter, wide.c_str());
}

// QueryPinInfo() hands out a counted reference to the filter. Attach() takes that reference over;
// a plain assignment would add a second one and leak the first. The result is null for a null pin
// or a failed query.
ComPtr<IBaseFilter> FilterOfPin(IPin* pin)
{
    ComPtr<IBaseFilter> filter;
    PIN_INFO info;
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info)))
        filter.Attach(info.pFilter);
    return filter;
}

// ConnectedTo() fails on an unconnected pin, so failure here is the normal answer "no peer" and
// not an error to report.
ComPtr<IPin> PeerOf(IPin* pin)
{
    ComPtr<IPin> peer;
    if (pin && FAILED(pin->ConnectedTo(&peer)))
        return nullptr;
    return peer;
}

// A null pin counts as unconnected, so callers that must tell the two apart have to test the pin
// first, as JoinFilters() does.
bool IsConnected(IPin* pin)
{
    return PeerOf(pin) != nullptr;
}

// IGraphBuilder::Disconnect() breaks only the side it is given, so both pins need a call. The peer
// has to be fetched before the first call, since afterwards the pin no longer knows it. S_FALSE
// means there was no connection; if the first call fails, the peer's side is not touched.
HRESULT DisconnectBoth(IGraphBuilder* graph, IPin* pin)
{
    if (!graph || !pin)
        return E_POINTER;
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer)
        return S_FALSE;
    HRESULT hr = graph->Disconnect(pin);
    if (FAILED(hr))
        return hr;
    return graph->Disconnect(peer);
}

// Walks the whole list and overwrites the result each time, so a pin that offers type A and then
// type B reports B. With false the two outputs keep the caller's values, which is why
// RenderDemuxOutputs() presets them.
bool LastOfferedType(IPin* pin, GUID* major, GUID* subtype)
{
    ComPtr<IEnumMediaTypes> types;
    if (!pin || FAILED(pin->EnumMediaTypes(&types)) || !types)
        return false;
    bool found = false;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK && type) {
        *major = type->majortype;
        *subtype = type->subtype;
        found = true;
        // Each enumerated type is a separate allocation with its own format block and must be
        // freed on every pass; the two GUIDs have been copied out by then.
        DeleteMediaType(type);
        type = nullptr;
    }
    return found;
}

// One window reference shared by the whole module and created on the first call. It is returned by
// reference so that callers can replace it; the destructor of a CBDAFilterGraph clears it,
// whichever graph had set it.
ComPtr<IVideoWindow>& ModuleVideoWindow()
{
    static ComPtr<IVideoWindow> window;
    return window;
}

// Registers the program's filter and device classes once per process, even when several threads
// arrive together. Functions that may be the first to enumerate devices call it themselves, so
// they do not depend on a graph having been constructed.
void EnsureSystemComponents()
{
    static std::once_flag once;
    std::call_once(once, [] {
        dshow::RegisterStandardFilters();
        bda::RegisterBdaClasses();
        ks::RegisterKsDevices();
    });
}

}  // namespace dvb_graph

// ---- Construction and teardown -------------------------------------------------------------

CBDAFilterGraph::CBDAFilterGraph()
{
    EnsureSystemComponents();
    if (SUCCEEDED(CreateGraphBuilder())) {
        // Takes over the graph's present volume. Without IBasicAudio, or when the read fails,
        // m_nVolume keeps its initial value; that is not treated as a construction error.
        ComPtr<IBasicAudio> audio = m_pGraphBuilder.As<IBasicAudio>();
        LONG volume = 0;
        if (audio && SUCCEEDED(audio->get_Volume(&volume)))
            m_nVolume = volume;
    }
}

// The graph is halted before anything is taken out of it. A failed build goes through the teardown
// as well as a finished one, since either flag may stand for filters that were added. The shared
// window reference is dropped last, whatever state the graph was in.
CBDAFilterGraph::~CBDAFilterGraph()
{
    if (m_bRunning)
        HaltGraph();
    DestroyDvbTeletextWindow();
    if (m_bBuilt || m_bBuildFailed) {
        // The renderer's picture is taken off its window before the renderer leaves the graph:
        // a window whose DVB engine is gone shows no last frame of it.
        ShowVideoWindow(false);
        RemoveVideoDecoder();
        TearDownGraph();
    }
    ModuleVideoWindow() = nullptr;
}

// Runs from the constructor, which cannot return a result, so a failure is also recorded in
// m_nLastError and m_bBuildFailed. BuildDvbGraph() later finds the null m_pGraphBuilder and
// refuses to build.
HRESULT CBDAFilterGraph::CreateGraphBuilder()
{
    const HRESULT hr = m_pGraphBuilder.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pGraphBuilder) {
        Debug("Couldn't CoCreate IGraphBuilder\n");
        m_nLastError = DVBERR_GRAPH_MANAGER;
        m_bBuildFailed = true;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

// Has to run before the steps of a build that branch on these flags: RegisterTuningSpaces() picks
// its tuning space class by them, and BuildDvbGraph() decides by them whether to load the mixing
// renderer.
void CBDAFilterGraph::ComputePlatformFlags()
{
    m_bWin98SEOrMe = IsWindows98SEOrMe();
    m_bWin2000 = IsWindows2000();
    m_bWinXP = IsWindowsXP();
    m_bWinXPSP2 = IsWindowsXPSP2();
    m_bDirectX9 = HasDirectX9();
}

// The common exit of a build that stops halfway. The flag must be set before the teardown:
// m_bBuilt is still false then, and TearDownGraph() removes filters only when one of the two flags
// is set. A success code passed in becomes E_FAIL, so the caller never sees a failed build as
// success. m_nLastError is left as the failing step set it.
HRESULT CBDAFilterGraph::FailBuild(HRESULT result)
{
    m_bBuildFailed = true;
    TearDownGraph();
    return FAILED(result) ? result : E_FAIL;
}

// Builds the chain from source to screen: network provider, tuner, optional CA filter, receiver,
// demultiplexer, then decoders and renderers. Each loader joins its new filter to the one before
// it, so the order of the steps is the order of the stream. An existing graph is halted and
// emptied first, while the graph manager itself is reused. Failures after the graph-manager test
// leave through FailBuild().
HRESULT CBDAFilterGraph::BuildDvbGraph(DVBSystemType system)
{
    m_nSystem = system;
    if (m_bBuilt) {
        if (m_bRunning)
            HaltGraph();
        TearDownGraph();
    }
    // Without a graph manager there is nothing to build into.
    if (!m_pGraphBuilder) {
        m_nLastError = DVBERR_GRAPH_MANAGER;
        m_bBuildFailed = true;
        return E_FAIL;
    }

    ComputePlatformFlags();
    if (!m_bDirectX9) {
        // Both messages are posted, not sent, so the main window handles them from its queue, the
        // notice ahead of the close request, and the build does not wait for either.
        platform::ui::PostMessage(g_hMainWnd, WM_TV_NOTICE, 0, NOTICE_DIRECTX);
        platform::ui::PostMessage(g_hMainWnd, WM_CLOSE, 0, 0);
        return FailBuild(E_FAIL);
    }
    if (!m_bWinXP && !m_bWin98SEOrMe && !m_bWin2000) {
        Box("Wrong Operating System detected ! \n(Requires Win98SE, WindowsME, Windows2000 or WindowsXP) !", "Error",
            MB_OK | MB_ICONERROR);
        return FailBuild(E_FAIL);
    }

    HRESULT hr = LoadNetworkProvider();
    if (FAILED(hr))
        return FailBuild(hr);

    hr = m_pNetworkProvider->QueryInterface(IID_PPV_ARGS(&m_pITuner));
    if (FAILED(hr) || !m_pITuner) {
        Box("pNetworkProvider->QI: Can't QI for ITuner!", "Error", MB_OK | MB_ICONERROR);
        m_nLastError = DVBERR_NETWORK_PROVIDER;
        return FailBuild(E_FAIL);
    }
    // The provider gets its tuning space before the tune request, which is created from that same
    // space. Both come before the probe below, which connects tuners to the provider.
    hr = m_pITuner->put_TuningSpace(m_pTuningSpace);
    if (FAILED(hr)) {
        Box("pNetworkProvider->QI: Can't put tuning space!", "Error", MB_OK | MB_ICONERROR);
        m_nLastError = DVBERR_NETWORK_PROVIDER;
        return FailBuild(E_FAIL);
    }

    ComPtr<IDVBTuneRequest> request;
    hr = CreateDVBTuneRequest(&request);
    if (FAILED(hr)) {
        Box("Failed to create tune request.", nullptr, MB_OK);
        return FailBuild(hr);
    }
    // Only logged: a request that could not be created ends the build, but one that the provider
    // refuses does not.
    if (FAILED(m_pITuner->put_TuneRequest(request)))
        Debug("Tune Request failed\n");

    hr = E_FAIL;
    // hr starts as a failure so that the loop is entered, and the first successful probe ends it.
    // With three attempts, a probe that fails twice and then succeeds still lets the build go on.
    for (int attempt = 0; attempt < kTunerProbeAttempts && FAILED(hr); ++attempt)
        hr = GetTunerFilterList();
    if (FAILED(hr)) {
        platform::ui::PostMessage(g_hMainWnd, WM_TV_NOTICE, 0, NOTICE_NO_TUNER);
        return FailBuild(E_FAIL);
    }

    // The count covers only tuners that could be joined to the provider. With two listed devices
    // of which one connects it is 1, and LoadFilter() takes the working one without a question;
    // from 2 upwards LoadTunerFilter() asks the user.
    if (GetTunerCount() == 1)
        hr = LoadFilter(KSCATEGORY_BDA_NETWORK_TUNER, &m_pTunerDevice, m_pNetworkProvider, PINDIR_OUTPUT);
    else
        hr = LoadTunerFilter(KSCATEGORY_BDA_NETWORK_TUNER, &m_pTunerDevice, m_pNetworkProvider, PINDIR_OUTPUT);
    if (FAILED(hr)) {
        Debug("Cannot load tuner device and connect network provider\n");
        m_nLastError = DVBERR_TUNER;
        return FailBuild(E_FAIL);
    }

    // The CA filter is optional. With it the chain is tuner, CA filter, receiver; without it the
    // receiver hangs directly on the tuner. Only a missing receiver ends the build, so hr is taken
    // from the receiver's load in both branches.
    if (FAILED(LoadFilter(KSCATEGORY_BDA_CA, &m_pCAFilter, m_pTunerDevice, PINDIR_OUTPUT))) {
        Debug("Cannot load Philips BDA CA Filter! Build graph without CA support!\n");
        hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, &m_pCaptureDevice, m_pTunerDevice, PINDIR_OUTPUT);
    } else {
        hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, &m_pCaptureDevice, m_pCAFilter, PINDIR_OUTPUT);
    }
    if (FAILED(hr)) {
        Debug("Cannot load capture device and connect tuner\n");
        m_nLastError = DVBERR_RECEIVER;
        return FailBuild(E_FAIL);
    }

    if (FAILED(AddDemultiplexer())) {
        Debug("Cannot load demux\n");
        m_nLastError = DVBERR_DEMUX_OR_RENDERER;
        return FailBuild(E_FAIL);
    }
    // The renderer must be in the graph before RenderDemuxOutputs() runs, because Render() tries
    // filters already present before it adds others. On the older systems this step is left out
    // and Render() finds a video renderer itself.
    if ((m_bWin2000 || m_bWinXP) && FAILED(LoadVMR())) {
        Debug("Cannot load VMR\n");
        m_nLastError = DVBERR_DEMUX_OR_RENDERER;
        return FailBuild(E_FAIL);
    }
    // No error code is set here because RenderDemuxOutputs() has already stored a more exact one,
    // such as the one for a missing video decoder.
    hr = RenderDemuxOutputs();
    if (FAILED(hr)) {
        Debug("Cannot render demux\n");
        return FailBuild(E_FAIL);
    }
    // The parser's pin and the AC3 pin are made only after RenderDemuxOutputs(), which treats each
    // unconnected output it finds. An AC3 pin made earlier would be taken for the audio stream and
    // get a decoder chain of its own. Neither step can fail the build.
    if (FAILED(LoadPsiParser()))
        Debug("Cannot load NXPsiParser\n");
    AddDemuxOutputPin(&m_pAC3Pin, "AC3");

    m_bBuilt = true;
    return S_OK;
}

// Empties the graph but keeps the graph manager for the next build. The known filters are removed
// first, then whatever else is left, such as renderers and converters that the graph added during
// rendering. The member pointers are not cleared here, so the filters they refer to stay alive
// after leaving the graph. S_FALSE means that there was no graph manager.
HRESULT CBDAFilterGraph::TearDownGraph()
{
    DestroyDvbTeletextWindow();
    if (!m_pGraphBuilder) {
        m_bBuilt = false;
        return S_FALSE;
    }
    if (m_bBuilt || m_bBuildFailed) {
        for (IBaseFilter* filter : {m_pIPSink.Get(), m_pMPEFilter.Get(), m_pPsiParser.Get(), m_pDemux.Get(),
                                    m_pNetworkProvider.Get(), m_pTunerDevice.Get(), m_pCaptureDevice.Get(),
                                    m_pVideoDecoder.Get(), m_pAudioDecoder.Get()}) {
            if (filter)
                m_pGraphBuilder->RemoveFilter(filter);
        }
        ComPtr<IEnumFilters> filters;
        if (FAILED(m_pGraphBuilder->EnumFilters(&filters)) || !filters) {
            Debug("TearDownGraph: cannot EnumFilters\n");
        } else {
            // The filters are collected before the first one is removed, since a change to the
            // graph puts a running enumerator out of step and would end the walk early.
            std::vector<ComPtr<IBaseFilter>> remaining;
            ComPtr<IBaseFilter> filter;
            while (filters->Next(1, &filter, nullptr) == S_OK)
                remaining.push_back(filter);
            for (const auto& f : remaining)
                m_pGraphBuilder->RemoveFilter(f);
        }
    }
    m_bBuilt = false;
    return S_OK;
}

// ---- Tuning spaces and the network provider --------------------------------------------------

HRESULT CBDAFilterGraph::FindSystemTuningSpace()
{
    // Looks in the system's container for a tuning space that fits m_nSystem and keeps the first
    // match in m_pTuningSpace. E_NOINTERFACE means that none was found, which
    // LoadNetworkProvider() answers by registering one.
    ComPtr<ITuningSpaceContainer> container;
    HRESULT hr = container.CoCreateInstance(CLSID_SystemTuningSpaces, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !container) {
        Box("Failed to open tuning space container", "Error", MB_OK | MB_ICONERROR);
        return FAILED(hr) ? hr : E_FAIL;
    }
    CLSID spaceClass;
    // Cable and terrestrial spaces share one class, so the class query can return both kinds. The
    // loop below therefore also compares each space's system type.
    switch (m_nSystem) {
    case DVB_Cable:
    case DVB_Terrestrial:
        spaceClass = CLSID_DVBTuningSpace;
        break;
    case DVB_Satellite:
        spaceClass = CLSID_DVBSTuningSpace;
        break;
    default:
        Box("Unknown DVB_System Type", "Error", MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    ComPtr<ITuningSpaces> spaces;
    hr = container->_TuningSpacesForCLSID(spaceClass, &spaces);
    if (FAILED(hr) || !spaces) {
        Box("Unable to retrieve tuning spaces.", "Error", MB_OK | MB_ICONERROR);
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IEnumTuningSpaces> enumerator;
    hr = spaces->get_EnumTuningSpaces(&enumerator);
    if (FAILED(hr) || !enumerator) {
        Box("Unable to retrieve tuning spaces enumerator.", "Error", MB_OK | MB_ICONERROR);
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = enumerator->Reset();
    if (FAILED(hr)) {
        Box("Unable to Reset() tuning spaces enumerator.", "Error", MB_OK | MB_ICONERROR);
        return hr;
    }
    for (;;) {
        ComPtr<ITuningSpace> space;
        ULONG fetched = 0;
        hr = enumerator->Next(1, &space, &fetched);
        if (FAILED(hr)) {
            Box("Unable to get the next tuning space from the enumerator.", "Error", MB_OK | MB_ICONERROR);
            break;
        }
        if (hr != S_OK || fetched == 0 || !space)
            break;
        ComPtr<IDVBTuningSpace> dvbSpace = space.As<IDVBTuningSpace>();
        BdaDVBSystemType spaceSystem = DVB_Terrestrial;
        // The space reports the system in the BDA enumeration, while m_nSystem uses the program's
        // own; AppSystemOf() converts before the comparison. Spaces without IDVBTuningSpace are
        // passed over.
        if (dvbSpace && SUCCEEDED(dvbSpace->get_SystemType(&spaceSystem)) && AppSystemOf(spaceSystem) == m_nSystem) {
            m_pTuningSpace = space;
            return S_OK;
        }
    }
    // Reached at the end of the list and also after a failed Next(), so callers cannot tell the
    // two cases apart by the code.
    return E_NOINTERFACE;
}

// Creates a tuning space for m_nSystem with a default locator and adds it to the system's
// container. The new space is not stored in m_pTuningSpace: the caller has to run
// FindSystemTuningSpace() again, which then finds it by the system type set here.
HRESULT CBDAFilterGraph::RegisterTuningSpaces()
{
    ComPtr<ITuningSpaceContainer> container;
    if (FAILED(container.CoCreateInstance(CLSID_SystemTuningSpaces, nullptr, CLSCTX_INPROC_SERVER)) || !container) {
        Debug("Could not CoCreate SystemTuningSpaces\n");
        return E_FAIL;
    }
    const bool satellite = m_nSystem == DVB_Satellite;
    const CLSID spaceClass = satellite && (m_bWin2000 || m_bWinXP) ? CLSID_DVBSTuningSpace : CLSID_DVBTuningSpace;
    ComPtr<IDVBTuningSpace> space;
    if (FAILED(space.CoCreateInstance(spaceClass, nullptr, CLSCTX_INPROC_SERVER)) || !space) {
        Debug("Could not CoCreate TuningSpaces\n");
        return E_FAIL;
    }

    struct SpaceNames {
        const char* friendly;
        const char* unique;
        const CLSID* networkType;
    };
    SpaceNames names;
    switch (m_nSystem) {
    case DVB_Cable:
        names = {"DVB-C Tuning-Space", "DVB-C", &CLSID_DVBCNetworkProvider};
        break;
    case DVB_Satellite:
        names = {"DVB-S Tuning-Space", "DVB-S", &CLSID_DVBSNetworkProvider};
        break;
    default:
        names = {"DVB-T Tuning-Space", "DVB-T", &CLSID_DVBTNetworkProvider};
        break;
    }
    space->put_SystemType(BdaSystemOf(m_nSystem));
    space->put_FriendlyName(ComBstr(names.friendly).Get());
    space->put_UniqueName(ComBstr(names.unique).Get());
    // This GUID decides which provider is used: LoadNetworkProvider() reads it back from the space
    // as text and creates the class it names.
    space->put__NetworkType(*names.networkType);

    DvbLocatorParams defaults;
    switch (m_nSystem) {
    case DVB_Cable: {
        ComPtr<IDVBCLocator> locator;
        if (FAILED(locator.CoCreateInstance(CLSID_DVBCLocator, nullptr, CLSCTX_INPROC_SERVER)) || !locator) {
            Debug("Unable to create DVB Locator\n");
            return E_FAIL;
        }
        defaults.frequencyKHz = kDefaultCableFrequencyKHz;
        defaults.symbolRate = kDefaultCableSymbolRate;
        defaults.modulation = BDA_MOD_64QAM;
        defaults.innerFecMethod = BDA_FEC_METHOD_NOT_SET;
        defaults.innerFecRate = BDA_BCC_RATE_NOT_SET;
        SetDVBCSettings(&defaults, locator);
        if (FAILED(space->put_DefaultLocator(locator))) {
            Debug("Unable to attach DVB Locator\n");
            return E_FAIL;
        }
        break;
    }
    case DVB_Satellite: {
        ComPtr<IDVBSLocator> locator;
        if (FAILED(locator.CoCreateInstance(CLSID_DVBSLocator, nullptr, CLSCTX_INPROC_SERVER)) || !locator) {
            Debug("Failed to create DVB-S Locator\n");
            m_nLastError = DVBERR_GENERAL;
            return E_FAIL;
        }
        defaults.frequencyKHz = kDefaultSatFrequencyKHz;
        defaults.symbolRate = kDefaultSatSymbolRate;
        defaults.modulation = BDA_MOD_QPSK;
        defaults.innerFecMethod = BDA_FEC_VITERBI;
        defaults.innerFecRate = BDA_BCC_RATE_3_4;
        defaults.polarisation = BDA_POLARISATION_LINEAR_H;
        defaults.spectralInversion = BDA_SPECTRAL_INVERSION_AUTOMATIC;
        defaults.satellitePosition = 0;
        defaults.lofLowKHz = kDefaultLofLowKHz;
        defaults.lofHighKHz = kDefaultLofHighKHz;
        defaults.lofSwitchKHz = kDefaultLofSwitchKHz;
        ComPtr<IDVBSTuningSpace> satelliteSpace = space.As<IDVBSTuningSpace>();
        // The oscillator and switch frequencies and the spectral inversion are properties of the
        // satellite tuning space, not of the locator, so the helper is given both objects to
        // spread the settings over.
        SetDVBSSettings(&defaults, locator, satelliteSpace);
        if (FAILED(space->put_DefaultLocator(locator))) {
            Debug("Unable to attach DVB-S Locator\n");
            return E_FAIL;
        }
        break;
    }
    default: {
        ComPtr<IDVBTLocator> locator;
        if (FAILED(locator.CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_INPROC_SERVER)) || !locator) {
            Debug("Unable to create DVB Locator\n");
            return E_FAIL;
        }
        // Unlike the cable and satellite defaults, the terrestrial one names no frequency, so a
        // real one must come with a later tune request.
        defaults.frequencyKHz = bda::kNotSet;
        defaults.innerFecMethod = BDA_FEC_VITERBI;
        defaults.innerFecRate = BDA_BCC_RATE_2_3;
        defaults.modulation = BDA_MOD_16QAM;
        defaults.guardInterval = BDA_GUARD_1_32;
        defaults.transmissionMode = BDA_XMIT_MODE_2K;
        defaults.bandwidthMHz = 0;
        SetDVBTSettings(&defaults, locator);
        if (FAILED(space->put_DefaultLocator(locator))) {
            Debug("Unable to attach DVB Locator\n");
            return E_FAIL;
        }
        break;
    }
    }

    VARIANT index;
    if (FAILED(container->Add(space, &index))) {
        Debug("Unable to add Tuning Space\n");
        return E_FAIL;
    }
    // Add() returns the index of the new entry in this variant. It is not needed, since the space
    // is looked up by class and system type, so it is only cleared.
    VariantClear(&index);
    return S_OK;
}

// A tuning space already held is used as it is. Otherwise the sequence is find, register, find
// again, and the second search must succeed. The provider class is taken from the space and not
// from m_nSystem, so the space decides which provider is created. The provider is then added to
// the graph under its fixed name.
HRESULT CBDAFilterGraph::LoadNetworkProvider()
{
    if (!m_pTuningSpace && FAILED(FindSystemTuningSpace())) {
        if (FAILED(RegisterTuningSpaces()) || FAILED(FindSystemTuningSpace())) {
            m_nLastError = DVBERR_NETWORK_PROVIDER;
            return E_FAIL;
        }
    }
    ComBstr networkType;
    HRESULT hr = m_pTuningSpace->get_NetworkType(&networkType);
    if (FAILED(hr) || !networkType.Get()) {
        Box("LoadNetworkProvider(): Fail to get NetworkType!", "Info", MB_OK | MB_ICONINFORMATION);
        m_nLastError = DVBERR_NETWORK_PROVIDER;
        return FAILED(hr) ? hr : E_FAIL;
    }
    CLSID providerClass;
    hr = CLSIDFromString(networkType.Utf8(), &providerClass);
    if (FAILED(hr)) {
        Box("LoadNetworkProvider(): Fail to et CLSIDFROMString!", "Info", MB_OK | MB_ICONINFORMATION);
        m_nLastError = DVBERR_NETWORK_PROVIDER;
        return hr;
    }
    hr = m_pNetworkProvider.CoCreateInstance(providerClass, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pNetworkProvider) {
        Box("LoadNetworkProvider(): Fail to CoCreateInstance!", "Info", MB_OK | MB_ICONINFORMATION);
        m_nLastError = DVBERR_NETWORK_PROVIDER;
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = AddNamed(m_pGraphBuilder, m_pNetworkProvider, "Network Provider");
    if (FAILED(hr))
        m_nLastError = DVBERR_NETWORK_PROVIDER;
    return hr;
}

// Builds a request from the tuning space and gives it a new locator of the matching kind, into
// which no tuning values are written here. On success the caller owns the reference in *request;
// it is null after every failure before the locator is attached.
HRESULT CBDAFilterGraph::CreateDVBTuneRequest(IDVBTuneRequest** request)
{
    if (!request)
        return E_POINTER;
    *request = nullptr;
    HRESULT hr;
    if (!m_pTuningSpace) {
        Debug("Tuning Space is NULL\n");
        hr = FindSystemTuningSpace();
        if (FAILED(hr))
            return hr;
    }
    ComPtr<ITuneRequest> tuneRequest;
    // Satellite spaces are asked through their own interface, the others through the general one.
    // Both calls yield a plain ITuneRequest, which is why the DVB interface is queried from it
    // afterwards.
    if (m_nSystem == DVB_Satellite) {
        ComPtr<IDVBSTuningSpace> space;
        hr = m_pTuningSpace.QueryInterface(&space);
        if (FAILED(hr)) {
            Debug("Cannot QI for an IDVBSTuningSpace\n");
            return hr;
        }
        hr = space->CreateTuneRequest(&tuneRequest);
    } else {
        ComPtr<IDVBTuningSpace> space;
        hr = m_pTuningSpace.QueryInterface(&space);
        if (FAILED(hr)) {
            Debug("Cannot QI for an IDVBTuningSpace\n");
            return hr;
        }
        hr = space->CreateTuneRequest(&tuneRequest);
    }
    if (FAILED(hr) || !tuneRequest) {
        Debug("CreateTuneRequest: Can't create tune request.\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IDVBTuneRequest> dvbRequest = tuneRequest.As<IDVBTuneRequest>();
    if (!dvbRequest) {
        Debug("CreateDVBTuneRequest: Can't QI for IDVBTuneRequest.\n");
        return E_FAIL;
    }
    ComPtr<ILocator> locator;
    switch (m_nSystem) {
    case DVB_Cable:
        hr = ::CoCreateInstance(CLSID_DVBCLocator, nullptr, CLSCTX_INPROC_SERVER, IID_ILocator,
                                reinterpret_cast<void**>(&locator));
        if (FAILED(hr)) {
            Debug("Cannot create the DVB-C locator.\n");
            return hr;
        }
        break;
    case DVB_Terrestrial:
        hr = ::CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_INPROC_SERVER, IID_ILocator,
                                reinterpret_cast<void**>(&locator));
        if (FAILED(hr)) {
            Debug("Cannot create the DVB-T locator.\n");
            return hr;
        }
        break;
    case DVB_Satellite:
        hr = ::CoCreateInstance(CLSID_DVBSLocator, nullptr, CLSCTX_INPROC_SERVER, IID_ILocator,
                                reinterpret_cast<void**>(&locator));
        if (FAILED(hr)) {
            Debug("Cannot create the DVB-S locator.\n");
            return hr;
        }
        break;
    default:
        return E_NOINTERFACE;
    }
    // The request is handed out whatever this call returns. After a failure at this point the
    // caller still receives a reference and has to release it, as the ComPtr in BuildDvbGraph()
    // does.
    hr = dvbRequest->put_Locator(locator);
    *request = dvbRequest.Detach();
    return hr;
}

// ---- Device-category loaders -------------------------------------------------------------------

HRESULT CBDAFilterGraph::GetTunerFilterList()
{
    // Counts the usable tuners by trying them: each device is opened, added, joined to the network
    // provider and taken out again. No tuner stays loaded, and the final choice is left to
    // LoadFilter() or LoadTunerFilter(). The provider must already be in the graph. The error code
    // is set up front so that an early return leaves a reason behind.
    m_nLastError = DVBERR_GENERAL;
    std::vector<CategoryDevice> devices;
    HRESULT hr = EnumerateCategory(KSCATEGORY_BDA_NETWORK_TUNER, "GetTunerFilterList", devices);
    if (FAILED(hr))
        return hr;
    int count = 0;
    for (const auto& device : devices) {
        ComPtr<IBaseFilter> tuner = BindDevice(device.moniker);
        if (!tuner)
            continue;
        if (FAILED(AddNamed(m_pGraphBuilder, tuner, device.friendlyName)))
            return E_FAIL;
        m_nLastError = DVBERR_FILTER_NOT_CONNECTED;
        if (SUCCEEDED(JoinFilters(m_pNetworkProvider, tuner)))
            ++count;
        // Removing the filter also breaks its connection. That frees the provider's output pin for
        // the next candidate; JoinFilters() looks for an unconnected output and would otherwise
        // not find this one.
        m_pGraphBuilder->RemoveFilter(tuner);
    }
    {
        std::scoped_lock lock(g_tunerLock);
        g_nTunerCount = count;
    }
    return count >= 1 ? S_OK : E_FAIL;
}

// Example: with the tuner as `other` and PINDIR_OUTPUT, the tuner's output is joined to an input
// of the new filter. The calls in BuildDvbGraph() all pass PINDIR_OUTPUT, as the chain grows
// downstream.
HRESULT CBDAFilterGraph::ConnectLoadedFilter(IBaseFilter* filter, IBaseFilter* other, PIN_DIRECTION direction)
{
    // `direction` names the side of `other` that the new filter hangs on.
    return direction == PINDIR_OUTPUT ? JoinFilters(other, filter) : JoinFilters(filter, other);
}

// The search shared by both loaders. Each device is opened and added to the graph, then `choose`
// decides what happens to it. The first candidate that connects stays in the graph, and its
// reference passes to *filter; on failure *filter is not written. m_nLastError tells how far the
// search came: DVBERR_GENERAL before a filter was added, DVBERR_FILTER_NOT_CONNECTED afterwards,
// DVBERR_NONE on success.
HRESULT CBDAFilterGraph::LoadFromCategory(REFCLSID category, const char* loader, IBaseFilter** filter,
                                          IBaseFilter* other, PIN_DIRECTION direction, const ChooseCandidate& choose)
{
    m_nLastError = DVBERR_GENERAL;
    if (!filter)
        return E_POINTER;
    std::vector<CategoryDevice> devices;
    HRESULT hr = EnumerateCategory(category, loader, devices);
    if (FAILED(hr))
        return hr;
    for (const auto& device : devices) {
        ComPtr<IBaseFilter> candidate = BindDevice(device.moniker);
        if (!candidate)
            continue;
        // A filter that cannot be added ends the whole search, whereas a device that cannot be
        // opened is merely passed over.
        if (FAILED(AddNamed(m_pGraphBuilder, candidate, device.friendlyName)))
            return E_FAIL;
        m_nLastError = DVBERR_FILTER_NOT_CONNECTED;
        switch (choose(candidate, device.friendlyName)) {
        case Candidate::Abort:
            return E_FAIL;
        case Candidate::Skip:
            // Goes to the next device past the RemoveFilter() below, so a chooser may return Skip
            // only when it has already taken the candidate out of the graph, as LoadFilter()'s
            // does.
            continue;
        case Candidate::Connect:
            if (SUCCEEDED(ConnectLoadedFilter(candidate, other, direction))) {
                *filter = candidate.Detach();
                m_nLastError = DVBERR_NONE;
                return S_OK;
            }
            // A candidate that was accepted but could not be joined leaves the switch here and is
            // removed like a declined one, before the next device is tried.
            break;
        case Candidate::Decline:
            break;
        }
        if (FAILED(m_pGraphBuilder->RemoveFilter(candidate)))
            Debug("Failed unloading Filter\n");
    }
    return E_FAIL;
}

// Takes the first device that is free and can be joined. Its chooser puts the candidate back into
// the graph before it answers Connect, because the join needs both filters there. If that fails it
// answers Abort, which ends the search.
HRESULT CBDAFilterGraph::LoadFilter(REFCLSID category, IBaseFilter** filter, IBaseFilter* other,
                                    PIN_DIRECTION direction)
{
    return LoadFromCategory(category, "LoadFilter", filter, other, direction,
                            [&](IBaseFilter* candidate, const std::string& friendlyName) {
                                // Taken out again to see whether another graph holds the device.
                                m_pGraphBuilder->RemoveFilter(candidate);
                                FILTER_INFO info;
                                // With the candidate out of this graph, a graph pointer here can
                                // only belong to another one. QueryFilterInfo() adds a reference
                                // to that graph, which has to be released even though only its
                                // presence matters.
                                if (SUCCEEDED(candidate->QueryFilterInfo(&info)) && info.pGraph) {
                                    info.pGraph->Release();
                                    Box("Filter already in use...\nTrying next one...", "Info...", MB_OK);
                                    return Candidate::Skip;
                                }
                                if (FAILED(AddNamed(m_pGraphBuilder, candidate, friendlyName)))
                                    return Candidate::Abort;
                                // Stored before the join is tried, so after a failed join a later
                                // candidate overwrites it. Once the load has succeeded, it names
                                // the tuner that was loaded. Other categories must not touch it.
                                if (category == KSCATEGORY_BDA_NETWORK_TUNER)
                                    SetSelectedTuner(friendlyName);
                                return Candidate::Connect;
                            });
}

// Asks the user about each tuner in turn. No removes the candidate and leads to the question for
// the next device; when all are declined the load fails with E_FAIL, and the build reports a tuner
// error.
HRESULT CBDAFilterGraph::LoadTunerFilter(REFCLSID category, IBaseFilter** filter, IBaseFilter* other,
                                         PIN_DIRECTION direction)
{
    return LoadFromCategory(category, "LoadTunerFilter", filter, other, direction,
                            [](IBaseFilter* candidate, const std::string& friendlyName) {
                                std::string name = friendlyName;
                                FILTER_INFO info;
                                if (SUCCEEDED(candidate->QueryFilterInfo(&info))) {
                                    // The question shows the name the filter bears in the graph,
                                    // with the device's friendly name as the fallback. What is
                                    // stored as the selected tuner is the friendly name in either
                                    // case.
                                    name = BstrToUtf8(info.achName);
                                    if (info.pGraph)
                                        info.pGraph->Release();
                                }
                                const std::string question =
                                    platform::text::Format("Select the Tuner to be used.\n\nUse \"%s\" ?", name.c_str());
                                const int answer = Box(question.c_str(), "Multi-Board Environment ...",
                                                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
                                if (answer != IDYES)
                                    return Candidate::Decline;
                                SetSelectedTuner(friendlyName);
                                return Candidate::Connect;
                            });
}

// The result is 0 until a probe has finished, so it means something only after
// GetTunerFilterList().
int CBDAFilterGraph::GetTunerCount()
{
    std::scoped_lock lock(g_tunerLock);
    return g_nTunerCount;
}

// Returns a copy made under the lock, so the caller's string does not change when another load
// selects a different tuner.
std::string CBDAFilterGraph::GetSelectedTunerName()
{
    std::scoped_lock lock(g_tunerLock);
    return g_szSelectedTuner;
}

// Tells whether a device is present by its name alone; the device is not opened. The name is
// compared without regard to case, and the first match ends the search. An unknown category
// number, a null name and an empty category all give E_FAIL.
HRESULT CBDAFilterGraph::CheckDeviceFromCategory(const char* friendlyName, int category)
{
    EnsureSystemComponents();
    GUID categoryId;
    switch (category) {
    case DEVICE_CATEGORY_BDA_TUNER:
        categoryId = KSCATEGORY_BDA_NETWORK_TUNER;
        break;
    case DEVICE_CATEGORY_TV_TUNER:
        categoryId = AM_KSCATEGORY_TVTUNER;
        break;
    case DEVICE_CATEGORY_VIDEO_INPUT:
        categoryId = CLSID_VideoInputDeviceCategory;
        break;
    default:
        Debug("CBDAFilterGraph::CheckDeviceFromCategory(): Unknown Category");
        return E_FAIL;
    }
    if (!friendlyName)
        return E_FAIL;
    ComPtr<ICreateDevEnum> deviceEnum;
    HRESULT hr = deviceEnum.CoCreateInstance(CLSID_SystemDeviceEnum);
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumMoniker> monikers;
    if (deviceEnum->CreateClassEnumerator(categoryId, &monikers, 0) != S_OK || !monikers)
        return E_FAIL;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        const std::string name = FriendlyNameOf(moniker);
        if (!platform::text::EqualsNoCase(name, friendlyName))
            continue;
        // A side effect for these two names only: g_bNoFm is set or cleared according to the
        // device found. For other devices it keeps its former value.
        if (platform::text::EqualsNoCase(name, kUsbBoxTunerNameM9205) ||
            platform::text::EqualsNoCase(name, kUsbBoxTunerNameTvBox)) {
            // The friendly name does not tell the variants apart, so the device path is searched
            // for the product id. The path is turned to lower case first, so the fragment must be
            // lower case too.
            const std::string path = platform::text::ToLowerAscii(DisplayNameOf(moniker));
            g_bNoFm = path.find(kMiniUsbBoxProductIdFragment) != std::string::npos;
        }
        return S_OK;
    }
    return E_FAIL;
}

// Opens a device by its exact name; unlike in CheckDeviceFromCategory(), case matters. The first
// match is final: if it cannot be opened, its error is returned and no later device of the same
// name is tried. The filter belongs to the caller and is not yet in a graph.
HRESULT CBDAFilterGraph::CreateFilterByName(REFCLSID category, const char* friendlyName, IBaseFilter** filter)
{
    if (!friendlyName || !filter)
        return E_POINTER;
    *filter = nullptr;
    EnsureSystemComponents();
    ComPtr<ICreateDevEnum> deviceEnum;
    HRESULT hr = deviceEnum.CoCreateInstance(CLSID_SystemDeviceEnum);
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumMoniker> monikers;
    if (deviceEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers)
        return E_FAIL;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        if (FriendlyNameOf(moniker) != friendlyName)
            continue;
        return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    }
    return E_FAIL;
}

// ---- Pins and filters ----------------------------------------------------------------------------

ComPtr<IPin> CBDAFilterGraph::GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n)
{
    // `n` counts from 0 among the pins of the wanted direction only. Null is also the answer for
    // an index past the last pin, and that is what ends the search loops in JoinFilters().
    if (!filter || n < 0)
        return nullptr;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        // The order of the tests matters: n is decremented only when the direction fits. With the
        // pins in, out, out and a request for output 1, the input leaves n at 1, the first output
        // lowers it to 0, and the second output is returned.
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction && n-- == 0)
            return pin;
    }
    return nullptr;
}

// Takes the first unconnected output of `upstream` and offers it to each unconnected input of
// `downstream` until one connection succeeds. Further outputs are not tried when all inputs
// refuse. Connect() may put converting filters in between, so the two need not end up as direct
// neighbours.
HRESULT CBDAFilterGraph::JoinFilters(IBaseFilter* upstream, IBaseFilter* downstream)
{
    if (!upstream || !downstream || !m_pGraphBuilder)
        return E_POINTER;
    ComPtr<IPin> output;
    for (int i = 0;; ++i) {
        ComPtr<IPin> pin = GetOutPin(upstream, i);
        if (!pin)
            return E_FAIL;
        if (!IsConnected(pin)) {
            output = pin;
            break;
        }
    }
    for (int i = 0;; ++i) {
        ComPtr<IPin> input = GetInPin(downstream, i);
        if (!input)
            return E_FAIL;
        if (IsConnected(input))
            continue;
        if (SUCCEEDED(m_pGraphBuilder->Connect(output, input)))
            return S_OK;
    }
}

// Either result pointer may be null when only one count is wanted. A null filter or a failed
// enumeration gives 0, and pins that do not tell their direction are left out.
void CBDAFilterGraph::CountPins(IBaseFilter* filter, ULONG* inputs, ULONG* outputs)
{
    ULONG in = 0, out = 0;
    ComPtr<IEnumPins> pins;
    if (filter && SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        ComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction)))
                ++(direction == PINDIR_INPUT ? in : out);
        }
    }
    if (inputs)
        *inputs = in;
    if (outputs)
        *outputs = out;
}

// Finds the renderer of a stream kind, not a pin: the first filter with exactly one input, no
// output and a connection whose major type matches. The caller owns the reference placed in
// *filter, which is null when nothing fits.
HRESULT CBDAFilterGraph::FindPinByMajorType(IFilterGraph* graph, REFGUID majorType, IBaseFilter** filter)
{
    if (!graph || !filter)
        return E_POINTER;
    *filter = nullptr;
    ComPtr<IEnumFilters> filters;
    HRESULT hr = graph->EnumFilters(&filters);
    if (FAILED(hr) || !filters)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IBaseFilter> candidate;
    while (filters->Next(1, &candidate, nullptr) == S_OK) {
        ULONG inputs = 0, outputs = 0;
        CountPins(candidate, &inputs, &outputs);
        if (inputs != 1 || outputs != 0)
            continue;
        ComPtr<IPin> input = GetInPin(candidate, 0);
        AM_MEDIA_TYPE type{};
        // ConnectionMediaType() fails on an unconnected pin, so a renderer that is in the graph
        // but not in use is passed over here.
        if (!input || FAILED(input->ConnectionMediaType(&type)))
            continue;
        const bool match = type.majortype == majorType;
        // The type owns an allocated format block that must be freed on a mismatch too, so the
        // comparison result is saved first.
        FreeMediaType(type);
        if (match) {
            *filter = candidate.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CBDAFilterGraph::FindAudioPin(IFilterGraph* graph, IBaseFilter** filter)
{
    return FindPinByMajorType(graph, MEDIATYPE_Audio, filter);
}

// Compares at most the first 50 characters, with case: two names that differ only from the 51st
// character on count as equal. A null argument or a failed query gives false.
bool CBDAFilterGraph::FilterNameEquals(IBaseFilter* filter, const char16_t* name)
{
    FILTER_INFO info;
    if (!filter || !name || FAILED(filter->QueryFilterInfo(&info)))
        return false;
    if (info.pGraph)
        info.pGraph->Release();
    const std::u16string_view have(info.achName);
    const std::u16string_view want(name);
    return have.substr(0, kFilterNameCompareChars) == want.substr(0, kFilterNameCompareChars);
}

// The tee is only created and added here; RenderDemuxOutputs() places it between the demultiplexer
// pin and the decoder. An infinite tee offers a further output each time one is connected, so
// other branches can take the same stream later.
HRESULT CBDAFilterGraph::AddInfTee(bool video)
{
    ComPtr<IBaseFilter>& tee = video ? m_pInfTeeVideo : m_pInfTeeAudio;
    HRESULT hr = tee.CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !tee) {
        Debug(video ? "m_pInfTeeVideo.CoCreateInstance Fail" : "m_pInfTeeAudio.CoCreateInstance Fail");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = AddNamed(m_pGraphBuilder, tee, video ? "InfTeeVideo" : "InfTeeAudio");
    if (FAILED(hr))
        Debug("Could not add m_pInfTeeVideo to the filter graph!");
    return hr;
}

// The name selects the media type. "AC3" gives an audio pin, "teletext" gives an untyped pin while
// g_bExternalDvbTeletext is set, and any other name gives a DVB section pin, which includes
// "teletext" without that flag. The comparison is exact. The pin is only created, with no PID
// mapped to it, and the caller owns the reference.
HRESULT CBDAFilterGraph::AddDemuxOutputPin(IPin** pin, const char* name)
{
    if (!pin || !name)
        return E_POINTER;
    *pin = nullptr;
    ComPtr<IMpeg2Demultiplexer> demux = m_pDemux ? m_pDemux.As<IMpeg2Demultiplexer>() : nullptr;
    if (!demux) {
        Debug("Could not CoCreateInstance CLSID_MPEG2Demultiplexer\n");
        return E_FAIL;
    }
    const std::string_view pinName(name);
    CMediaType type;
    if (pinName == "AC3") {
        WAVEFORMATEX format;
        format.wFormatTag = WAVE_FORMAT_DOLBY_AC3;
        format.nChannels = kAc3Channels;
        format.nSamplesPerSec = kAc3SamplesPerSecond;
        format.nAvgBytesPerSec = kAc3BytesPerSecond;
        format.nBlockAlign = kAc3BlockAlign;
        format.wBitsPerSample = 0;
        format.cbSize = 0;
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        type.SetFormat(&format, sizeof format);
        type.SetSampleSize(kAc3SampleSize);
    } else if (pinName == "teletext" && g_bExternalDvbTeletext) {
        type.SetType(&GUID_NULL);
        type.SetSubtype(&GUID_NULL);
        type.SetFormatType(&FORMAT_None);
        type.SetVariableSize();
        // Written straight to the field: SetSampleSize() with a nonzero size would mark the
        // samples as fixed-size again and undo the line above.
        type.lSampleSize = kSectionSampleSize;
    } else {
        type.SetType(&MEDIATYPE_MPEG2_SECTIONS);
        type.SetSubtype(&MEDIASUBTYPE_DVB_SI);
        type.SetFormatType(&FORMAT_None);
        type.SetVariableSize();
        type.lSampleSize = kSectionSampleSize;
    }
    // CreateOutputPin() takes a pointer to writable characters, so the name needs a modifiable
    // string of its own that lives through the call.
    std::u16string wide = Wide(name);
    HRESULT hr = demux->CreateOutputPin(&type, wide.data(), pin);
    if (FAILED(hr) || !*pin) {
        Debug("Unable to create new pin on the Demux\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

HRESULT CBDAFilterGraph::AddDemultiplexer()
{
    HRESULT hr = m_pDemux.CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pDemux)
        return FAILED(hr) ? hr : E_FAIL;
    return AddNamed(m_pGraphBuilder, m_pDemux, "Demux");
}

// Creates the mixing renderer and sets it up while it is still unconnected. The windowless control
// is required; the mixer bitmap and the mixer control may be missing, and without the latter only
// the filtering preference is skipped. Users of those two pointers therefore have to test them.
HRESULT CBDAFilterGraph::LoadVMR()
{
    HRESULT hr = m_pVideoRenderer.CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pVideoRenderer)
        return FAILED(hr) ? hr : E_FAIL;
    hr = AddNamed(m_pGraphBuilder, m_pVideoRenderer, "Video Mixing Renderer");
    if (FAILED(hr))
        return hr;
    ComPtr<IVMRFilterConfig> config = m_pVideoRenderer.As<IVMRFilterConfig>();
    if (!config)
        return E_NOINTERFACE;
    // These settings have to be made before an input pin is connected. Setting the stream count
    // loads the mixer, even for one stream, and the mixer interfaces queried below depend on it.
    // The windowless control likewise needs the windowless mode to be set first.
    config->SetNumberOfStreams(1);
    config->SetRenderingMode(VMRMode_Windowless);
    config->SetRenderingPrefs(0);
    m_pMixerBitmap = m_pVideoRenderer.As<IVMRMixerBitmap>();
    m_pWindowlessControl = m_pVideoRenderer.As<IVMRWindowlessControl>();
    if (!m_pWindowlessControl)
        return E_NOINTERFACE;
    m_pMixerControl = m_pVideoRenderer.As<IVMRMixerControl>();
    if (!m_pMixerControl) {
        Debug("CBDAFilterGraph::LoadVMR(): Cannot query IID_IVMRMixerControl!");
        return S_OK;
    }
    DWORD prefs = 0;
    if (SUCCEEDED(m_pMixerControl->GetMixingPrefs(&prefs)) && (prefs & MixerPref_BiLinearFiltering)) {
        // The filtering choice is a field of several bits, so the field is cleared before the new
        // value goes in and the other preferences are kept. For example, 0x11 (bilinear, no
        // decimation) becomes 0x01 and then 0x21 (point filtering, no decimation).
        prefs = (prefs & ~MixerPref_FilteringMask) | MixerPref_PointFiltering;
        m_pMixerControl->SetMixingPrefs(prefs);
    }
    return S_OK;
}

// Connects the receiver to the demultiplexer and then gives each free output pin a branch that
// fits its type. Video and audio pins get a tee, a decoder and a renderer; the plain section pin
// gets the IP data filters; other pins are left to the graph. Both a video and an audio branch
// must be complete for success, while faults in the other branches are only logged or passed over.
HRESULT CBDAFilterGraph::RenderDemuxOutputs()
{
    m_nLastError = DVBERR_NONE;
    HRESULT hr = JoinFilters(m_pCaptureDevice, m_pDemux);
    if (FAILED(hr)) {
        Debug("Cannot connect demux to capture filter\n");
        m_nLastError = DVBERR_DEMUX_CONNECT;
        return hr;
    }
    ComPtr<IMpeg2Demultiplexer> demux = m_pDemux.As<IMpeg2Demultiplexer>();
    if (!demux) {
        Debug("Cannot query for demux IInterface on the demux filter\n");
        Box("Could not get demux interfaces.", "Error", MB_OK);
        m_nLastError = DVBERR_GENERAL;
        return E_NOINTERFACE;
    }
    ComPtr<IEnumPins> enumPins;
    if (FAILED(m_pDemux->EnumPins(&enumPins)) || !enumPins) {
        Debug("EnumPins Fail");
        m_nLastError = DVBERR_GENERAL;
        return E_FAIL;
    }
    // The pins are gathered before any is connected, since connecting can change the pin list and
    // put the enumerator out of step.
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IPin> next;
    while (enumPins->Next(1, &next, nullptr) == S_OK)
        pins.push_back(next);

    bool videoConnected = false;
    bool audioConnected = false;
    for (const auto& pin : pins) {
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction))) {
            Debug("QueryDirection Fail");
            m_nLastError = DVBERR_GENERAL;
            return E_FAIL;
        }
        if (direction != PINDIR_OUTPUT || IsConnected(pin))
            continue;
        PIN_INFO info;
        if (FAILED(pin->QueryPinInfo(&info))) {
            Debug("QueryPinInfo Fail");
            m_nLastError = DVBERR_GENERAL;
            return E_FAIL;
        }
        // QueryPinInfo() adds a reference to the owning filter. Without this release the
        // demultiplexer would never be freed.
        if (info.pFilter)
            info.pFilter->Release();
        GUID major = GUID_NULL, subtype = GUID_NULL;
        if (!LastOfferedType(pin, &major, &subtype))
            continue;

        if (major == MEDIATYPE_Video || major == MEDIATYPE_Audio) {
            const bool video = major == MEDIATYPE_Video;
            if (FAILED(AddInfTee(video))) {
                Box("LoadInfinite Video Error", "Error", MB_OK);
                // Does not end the loop: the connected flag for this stream stays false, and the
                // check after the loop turns that into the error unless another pin of the same
                // kind succeeds.
                continue;
            }
            ComPtr<IBaseFilter>& decoder = video ? m_pVideoDecoder : m_pAudioDecoder;
            const CLSID& decoderClass =
                video ? platform::outside::kClsidDtvVideoDecoder : platform::outside::kClsidDtvAudioDecoder;
            if (FAILED(decoder.CoCreateInstance(decoderClass, nullptr, CLSCTX_INPROC_SERVER)) || !decoder)
                continue;
            if (FAILED(AddNamed(m_pGraphBuilder, decoder,
                                video ? "CyberLink DTV Video Decoder" : "CyberLink DTV Audio Decoder"))) {
                Box(video ? "Could not find video decoder!" : "Could not find Audio decoder!", "Info",
                    MB_OK | MB_ICONWARNING);
                decoder = nullptr;
                continue;
            }
            IBaseFilter* tee = video ? m_pInfTeeVideo.Get() : m_pInfTeeAudio.Get();
            // The steps run from left to right and stop at the first failure: demultiplexer to
            // tee, tee to decoder, then the decoder's output is rendered. GetInPin() and
            // GetOutPin() are evaluated only when their step is reached.
            const bool chained = SUCCEEDED(m_pGraphBuilder->Connect(pin, GetInPin(tee, 0))) &&
                                 SUCCEEDED(m_pGraphBuilder->Connect(GetOutPin(tee, 0), GetInPin(decoder, 0))) &&
                                 SUCCEEDED(m_pGraphBuilder->Render(GetOutPin(decoder, 0)));
            if (video) {
                m_pVideoPin = pin;
                // One complete chain is enough: with two video pins of which the second fails, the
                // flag stays true. The pin member, however, is set to the last video pin seen,
                // whether or not its chain was completed.
                videoConnected = videoConnected || chained;
            } else {
                m_pAudioPin = pin;
                m_pMpegAudioPin = pin;
                audioConnected = audioConnected || chained;
            }
        } else if (major == MEDIATYPE_MPEG2_SECTIONS && subtype == MEDIASUBTYPE_None) {
            // The branch for IP data carried in sections: the MPE filter feeds the IP sink. Its
            // failures are logged and do not affect the result, as picture and sound do not depend
            // on it.
            m_pSectionsPin = pin;
            if (FAILED(CreateFilterByName(KSCATEGORY_BDA_RECEIVER_COMPONENT, "BDA MPE Filter", &m_pMPEFilter))) {
                Debug("Create MPE filter fail!");
                continue;
            }
            if (FAILED(AddNamed(m_pGraphBuilder, m_pMPEFilter, "BDA MPE Filter")))
                Debug("Add MPE filter fail!");
            if (FAILED(CreateFilterByName(KSCATEGORY_IP_SINK, "BDA IP Sink", &m_pIPSink)))
                Debug("Create IP Sink filter fail!");
            else if (FAILED(AddNamed(m_pGraphBuilder, m_pIPSink, "BDA IP Sink")))
                Debug("Add IP Sink filter fail!");
            if (FAILED(m_pGraphBuilder->Connect(pin, GetInPin(m_pMPEFilter, 0))))
                Debug("Can not connect Demux to MPE filter!");
            if (!m_pIPSink || FAILED(JoinFilters(m_pMPEFilter, m_pIPSink)))
                Debug("Can not connect MPE filter to IP Sink filter!");
        } else {
            // The graph picks the filters for this pin itself. The result is not used, so an
            // output that cannot be rendered simply stays unconnected.
            m_pGraphBuilder->Render(pin);
        }
    }

    // The video branch is checked first, so when both are missing the user sees only the video
    // message, and m_nLastError names the video decoder.
    if (!videoConnected) {
        Box("Could not render Video Demultilexer Pin.\n Probably MPEG2 S/W Decoder not installed!", "Error",
            MB_OK | MB_ICONERROR);
        m_nLastError = DVBERR_NO_VIDEO_DECODER;
        return E_FAIL;
    }
    if (!audioConnected) {
        Box("Could not render Audio Demultilexer Pin.\n Probably MPEG2 S/W Decoder not installed!", "Error",
            MB_OK | MB_ICONERROR);
        m_nLastError = DVBERR_NO_AUDIO_DECODER;
        return E_FAIL;
    }
    // Comes last because the audio renderer exists only once the audio chain has been rendered.
    UseAudioRendererClock();
    return S_OK;
}

// Adds the table parser and feeds it from a new demultiplexer pin; the demultiplexer must
// therefore exist already. m_pPsiParser is null when the class cannot be created. After a failure
// in a later step it stays set though the parser gets no data, so a non-null pointer alone does
// not prove a working branch.
HRESULT CBDAFilterGraph::LoadPsiParser()
{
    m_pPsiParser = nullptr;
    HRESULT hr = m_pPsiParser.CoCreateInstance(platform::outside::kClsidPsiParser, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pPsiParser) {
        Box("Filter No found", nullptr, MB_OK);
        m_pPsiParser = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = AddNamed(m_pGraphBuilder, m_pPsiParser, "NX_PSIPaser");
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> psiPin;
    // This name matches none of the special ones in AddDemuxOutputPin(), so the pin is created
    // with the DVB section type that the parser is fed with.
    hr = AddDemuxOutputPin(&psiPin, "NX Psi");
    if (FAILED(hr))
        return hr;
    return m_pGraphBuilder->Connect(psiPin, GetInPin(m_pPsiParser, 0));
}
