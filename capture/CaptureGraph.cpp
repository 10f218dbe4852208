#include "capture/CaptureGraph.h"

#include "capture/GraphHelpers.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"
#include "platform/ks/DirectSound.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/FileWriterApi.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace nxcapture {

namespace {

constexpr SubtypeEntry kSubtypes[] = {
    {0, "UYVY", MEDIASUBTYPE_UYVY},
    {1, "YUY2", MEDIASUBTYPE_YUY2},
    {2, "Y41P", MEDIASUBTYPE_Y41P},
    {3, "YV12", MEDIASUBTYPE_YV12},
    {4, "YVU9", MEDIASUBTYPE_YVU9},
    {5, "RGB32", MEDIASUBTYPE_RGB32},
    {6, "RGB24", MEDIASUBTYPE_RGB24},
    {7, "RGB555", MEDIASUBTYPE_RGB555},
    {kSubtypeDivx, "DIVX", MEDIASUBTYPE_DX50},
    {kSubtypeMp4s, "MP4S", MEDIASUBTYPE_MP4S},
    {kSubtypeMpeg2, "MPEG2", MEDIASUBTYPE_MPEG2_VIDEO},
    {kSubtypeMpeg1, "MPEG1", MEDIASUBTYPE_MPEG1Payload},
};

constexpr CodecSet kCodecSets[] = {
    // The HT set.
    {MakeGuid("3B8154D8-16ED-40CF-96E3-F19747BEE88A"), MakeGuid("853A73B2-D030-42CA-90AC-0E8F708BE139"),
     MakeGuid("5A1D643A-E620-4ED8-B33F-45E52B89EF72"), MakeGuid("A1B8DD0B-1691-4426-B601-7B856636D0F2")},
    // The CyberLink set.
    {MakeGuid("E01731A1-6AA9-4898-8B12-D7A2D138E16A"), MakeGuid("5712AB80-2EE5-45B7-B7AD-D7BD5CFA595E"),
     MakeGuid("BC650178-0DE4-47DF-AF50-BBD9C7AEF5A9"), MakeGuid("3E8868CB-5FE8-402C-AA90-CB1AC6AE3240")},
};

constexpr const char* kCodecValue = "Codec";
constexpr const char* kUsbBoxAudioFilterName = "ULI M9207";
constexpr const char* kUsbAudioFallback = "USB";
constexpr const char16_t* kUsbBoxAudioPin = u"Capture";
constexpr const char* kSoundCardFilterName = "Audio_Cap";
constexpr const char* kPipRendererName = "VMR Render";
constexpr int kAudioInputMixerPin = 3;
constexpr std::size_t kTypeNameChars = 50;
// Buffers the USB box's audio capture pin is asked for.
constexpr ALLOCATOR_PROPERTIES kUsbBoxAudioBuffers{2, 8000, 1, 0};

}  // namespace

CodecSet CodecSetFilters(DWORD codec)
{
    if (codec < std::size(kCodecSets))
        return kCodecSets[codec];
    return {};
}

DWORD ReadCodecSet()
{
    platform::RegKey key;
    if (key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return kCodecSetHt;
    return key.QueryDword(kCodecValue).value_or(kCodecSetHt);
}

std::optional<int> SubtypeIndex(const GUID& subtype)
{
    for (const auto& s : kSubtypes)
        if (s.subtype == subtype)
            return s.index;
    return std::nullopt;
}

std::optional<GUID> SubtypeOfName(std::string_view name)
{
    for (const auto& s : kSubtypes)
        if (name == s.name)
            return s.subtype;
    return std::nullopt;
}

const char* SubtypeName(const GUID& subtype)
{
    for (const auto& s : kSubtypes)
        if (s.subtype == subtype)
            return s.name;
    return kUnknownVideoTypeName;
}

// ---- CCaptureGraph ---------------------------------------------------------------------------

CCaptureGraph::CCaptureGraph(LONG tvFormat, const TypeListing& types)
    : m_dwCodec(ReadCodecSet()), m_lTVFormat(tvFormat), m_Types(types)
{
    const CodecSet set = CodecSetFilters(m_dwCodec);
    m_clsidVideoEncoder = set.videoEncoder;
    m_clsidAudioEncoder = set.audioEncoder;
    m_clsidMux = set.multiplexer;
    m_clsidWriter = set.fileWriter;
}

CCaptureGraph::~CCaptureGraph()
{
    ReleaseEventLog();
}

HRESULT CCaptureGraph::InitPreview(const char* deviceName, const char* audioDeviceName)
{
    if (m_nState != kGraphInitial)
        return E_FAIL;
    const std::string device = deviceName ? deviceName : "";
    const std::string audio = audioDeviceName ? audioDeviceName : "";
    EventLogPrintf("Init Preview");
    HRESULT hr = MakeGraph();
    if (FAILED(hr))
        return hr;
    hr = InitCapDevice(device.c_str(), true);
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->AddFilter(m_pVideoCapture, Wide(device.c_str()).c_str());

    if (audio == device && !m_bSaa7130) {
        // The capture filter delivers the sound as well.
        m_pAudioCapture = m_pVideoCapture;
    } else if (audio == kNXCaptureUsbBoxAudioName) {
        SetTVFormat(m_lTVFormat);
        hr = InitCapDevice(kNXCaptureUsbBoxAudioName, false);
        if (FAILED(hr))
            hr = InitCapDevice(kUsbAudioFallback, false);
        if (FAILED(hr)) {
            ClearGraphs();
            return hr;
        }
        m_pGraph->AddFilter(m_pAudioCapture, Wide(kUsbBoxAudioFilterName).c_str());
        ComPtr<IPin> pin;
        hr = m_pAudioCapture->FindPin(kUsbBoxAudioPin, &pin);
        if (SUCCEEDED(hr)) {
            ComPtr<IAMBufferNegotiation> negotiation;
            hr = pin.QueryInterface(&negotiation);
            if (SUCCEEDED(hr))
                hr = negotiation->SuggestAllocatorProperties(&kUsbBoxAudioBuffers);
        }
    } else {
        // Cards without audio capture of their own: their sound reaches the sound card.
        std::string soundDevice;
        GetMainSoundDeviceName(&soundDevice);
        hr = InitCapDevice(soundDevice.c_str(), false);
        if (FAILED(hr)) {
            ClearGraphs();
            return hr;
        }
        hr = m_pGraph->AddFilter(m_pAudioCapture, Wide(kSoundCardFilterName).c_str());
    }
    m_nState = kGraphInitialised;
    return hr;
}

// ---- Controls a graph may not have --------------------------------------------------------------

HRESULT CCaptureGraph::SetFrameRate(int, int)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetFrameRate(int*, int)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetMuxMaxVolumeSize(LONG*)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetMuxTotalSize(LONGLONG*)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::PutMuxMaxVolumeSize(LONG)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetVideoEncoderConfig(_mpegvideoencoder*)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetAudioFrequency(int*)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetAudioChannel(int*)
{
    return E_FAIL;
}

HRESULT CCaptureGraph::GetAudioBitrate(int*)
{
    return E_FAIL;
}

// ---- Preview and teardown ----------------------------------------------------------------------

HRESULT CCaptureGraph::BuildPreview()
{
    if (m_nState != kGraphInitialised)
        return E_FAIL;
    EventLogPrintf("Build Preview In VMR9");
    HRESULT hr = m_pCGBuilder2->SetFiltergraph(m_pGraph);
    if (FAILED(hr))
        return hr;
    hr = BuildVideoPreview();
    if (FAILED(hr)) {
        platform::DebugPrintf("CCaptureGraph::BuildPreview(): the video preview failed (0x%08x)", static_cast<unsigned>(hr));
        ClearGraphs();
        return hr;
    }
    InitSound();
    hr = InitCrossBar();
    if (FAILED(hr))
        return hr;
    CompletePreview();
    EventLogPrintf("Build Preview In VMR9 Successful!");
    if (m_bDebug) {
        hr = AddGraphToRot(m_pGraph, &m_dwRotRegister);
        if (FAILED(hr))
            m_dwRotRegister = 0;
    }
    return hr;
}

HRESULT CCaptureGraph::ClearGraphs()
{
    EventLogPrintf("Entry ClearGraphs!");
    if (!m_pGraph || m_nState == kGraphInitial)
        return S_OK;
    StopGraph();
    HideVideoWindow();
    if (m_bDebug && m_dwRotRegister) {
        RemoveGraphFromRot(m_dwRotRegister);
        m_dwRotRegister = 0;
    }
    WaitState(nullptr);
    m_pVideoCapture = nullptr;
    m_pAudioCapture = nullptr;
    m_pCGBuilder2 = nullptr;
    ReleaseGraphFilters();
    if (FAILED(m_Vmr.Teardown(m_pGraph)) && m_pVideoRender)
        m_pGraph->RemoveFilter(m_pVideoRender);
    m_pVideoRender = nullptr;
    m_pSavedPin = nullptr;
    m_pBasicAudio = nullptr;
    m_pAudioEncoder = nullptr;
    m_pMux = nullptr;
    m_pGraph = nullptr;
    m_pCrossbar.reset();
    m_nVideoInputCount = 0;
    m_nState = kGraphInitial;
    m_AudioDeviceList.clear();
    EventLogPrintf("Clear Graphs Succeeded");
    return S_OK;
}

// ---- Time shift --------------------------------------------------------------------------------

HRESULT CCaptureGraph::StartTimeShift(const char* fileName)
{
    if (m_nState != kGraphStopped || !m_pGraph)
        return E_FAIL;
    EventLogPrintf("Start Time Shift");
    HideVideoWindow();
    const HRESULT hr = BuildTimeShiftChain(fileName);
    if (FAILED(hr)) {
        // The preview left the graph above: a time shift that cannot start gives it back.
        ClearCapture(0);
        RestorePreview();
        return hr;
    }
    EventLogPrintf("Start Time Shift Successful");
    return hr;
}

HRESULT CCaptureGraph::StopTimeShift()
{
    EventLogPrintf("Stop Time Shift Entry");
    OAFilterState state = State_Running;
    WaitState(&state);
    if (state != State_Stopped)
        return S_OK;
    ClearCapture(0);
    const HRESULT hr = RestorePreview();
    EventLogPrintf("Stop Time Shift OK");
    return hr;
}

HRESULT CCaptureGraph::RemoveDownstream(IBaseFilter* filter, int output, IBaseFilter* keep)
{
    if (!filter || !m_pGraph)
        return E_POINTER;
    if (ComPtr<IBaseFilter> next = ConnectedFilter(GetOutPin(filter, output)))
        RemoveDownstream(next, 0, keep);
    if (SameObject(filter, keep))
        return S_OK;
    return m_pGraph->RemoveFilter(filter);
}

HRESULT CCaptureGraph::BuildAudioEncoderChain(REFCLSID clsid, DWORD context, IPin* source,
                                              const std::function<void()>& configure)
{
    HRESULT hr = m_pAudioEncoder.CoCreateInstance(clsid, nullptr, context);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pAudioEncoder, Wide(kAudioEncoderFilterName).c_str());
    if (FAILED(hr))
        return hr;
    if (configure)
        configure();
    return m_pCGBuilder2->RenderStream(nullptr, nullptr, source, m_pAudioEncoder, m_pMux);
}

HRESULT CCaptureGraph::ChangeClAudioSettings(const std::function<void(ClAudioSettings&)>& change, const char* trace)
{
    auto encoder = m_pAudioEncoder ? m_pAudioEncoder.As<IClAudioEncoder>() : nullptr;
    if (!encoder)
        return E_FAIL;
    if (trace)
        EventLogPrintf("%s", trace);
    ClAudioSettings record;
    record.version = kClAudioSettingsVersion;
    HRESULT hr = encoder->GetSettings(&record);
    if (FAILED(hr))
        return hr;
    change(record);
    hr = encoder->SetSettings(&record);
    if (FAILED(hr))
        platform::OutputDebugString("CCaptureGraph: the audio encoder refused its settings");
    return hr;
}

// ---- Formats of the capture outputs ------------------------------------------------------------

ComPtr<IAMStreamConfig> CCaptureGraph::StreamConfig(int pin) const
{
    ComPtr<IPin> out = GetOutPin(m_pVideoCapture, pin == 0 ? 0 : 1);
    return out ? out.As<IAMStreamConfig>() : nullptr;
}

HRESULT CCaptureGraph::CurrentFormat(int pin, AM_MEDIA_TYPE** type) const
{
    *type = nullptr;
    auto config = StreamConfig(pin);
    if (!config)
        return E_FAIL;
    const HRESULT hr = config->GetFormat(type);
    if (FAILED(hr) || !*type)
        return FAILED(hr) ? hr : E_FAIL;
    return hr;
}

HRESULT CCaptureGraph::GetCurMediaType(int* index)
{
    if (!index)
        return E_POINTER;
    AM_MEDIA_TYPE* type = nullptr;
    const HRESULT hr = CurrentFormat(m_Types.typeOutput, &type);
    if (FAILED(hr))
        return hr;
    const auto found = SubtypeIndex(type->subtype);
    DeleteMediaType(type);
    if (!found)
        return E_FAIL;
    *index = *found - m_Types.firstType;
    return S_OK;
}

HRESULT CCaptureGraph::GetVideoType(int index, BSTR* name, int pin)
{
    if (!name)
        return E_POINTER;
    auto config = StreamConfig(pin);
    if (!config)
        return E_FAIL;
    const long capability = static_cast<long>(index) * m_Types.capabilitiesPerType;
    if (index < 0 || capability > std::numeric_limits<int>::max())
        return E_FAIL;
    AM_MEDIA_TYPE* type = nullptr;
    const HRESULT hr = GetCapability(config, static_cast<int>(capability), &type);
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    GUID subtype = type->subtype;
    DeleteMediaType(type);
    // The USB box's driver reports its pictures as UYVY whatever it says per capability.
    if (m_nCaptureBoxMode == kCaptureBoxModeUsbBox)
        subtype = MEDIASUBTYPE_UYVY;
    std::string text = SubtypeName(subtype);
    text.resize(std::min(text.size(), kTypeNameChars));
    return NewBstr(text, name);
}

HRESULT CCaptureGraph::GetNumberOfcapabilitied(int* count, int* size, int pin)
{
    auto config = StreamConfig(pin);
    if (!config)
        return E_FAIL;
    int capabilities = 0;
    const HRESULT hr = config->GetNumberOfCapabilities(count ? &capabilities : nullptr, size);
    if (SUCCEEDED(hr) && count)
        *count = capabilities / m_Types.capabilitiesPerType;
    return hr;
}

// ---- Audio -----------------------------------------------------------------------------------

HRESULT CCaptureGraph::get_Volume(LONG* volume)
{
    if (!m_pBasicAudio)
        return E_FAIL;
    const HRESULT hr = m_pBasicAudio->get_Volume(volume);
    if (SUCCEEDED(hr) && volume)
        m_lVolume = *volume;
    return hr;
}

HRESULT CCaptureGraph::put_Volume(LONG volume)
{
    if (!m_pBasicAudio)
        return E_FAIL;
    const HRESULT hr = m_pBasicAudio->put_Volume(volume);
    if (SUCCEEDED(hr))
        m_lVolume = volume;
    return hr;
}

HRESULT CCaptureGraph::ToggleMute()
{
    if (!m_pBasicAudio)
        return E_NOINTERFACE;
    if (m_bMuted) {
        m_bMuted = 0;
        return m_pBasicAudio->put_Volume(m_lVolume);
    }
    m_bMuted = 1;
    return m_pBasicAudio->put_Volume(kVolumeSilent);
}

HRESULT CCaptureGraph::get_Balance(LONG* balance)
{
    return m_pBasicAudio ? m_pBasicAudio->get_Balance(balance) : E_FAIL;
}

HRESULT CCaptureGraph::put_Balance(LONG balance)
{
    return m_pBasicAudio ? m_pBasicAudio->put_Balance(balance) : E_FAIL;
}

HRESULT CCaptureGraph::get_VolumeRange(LONG* min, LONG* max)
{
    if (!min || !max)
        return E_POINTER;
    *min = kVolumeSilent;
    *max = kVolumeFull;
    return S_OK;
}

HRESULT CCaptureGraph::EnableAudioInputMixer(bool on)
{
    ComPtr<IPin> pin = GetInPin(m_pAudioCapture, kAudioInputMixerPin);
    if (!pin)
        return S_OK;
    auto mixer = pin.As<IAMAudioInputMixer>();
    if (!mixer)
        return S_OK;
    return mixer->put_Enable(on ? TRUE : FALSE);
}

HRESULT CCaptureGraph::UseAudioRendererClock()
{
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = FindAudioRenderer(m_pGraph, &renderer);
    if (FAILED(hr))
        return hr;
    auto clock = renderer.As<IReferenceClock>();
    auto graphFilter = m_pGraph.As<IMediaFilter>();
    if (!clock || !graphFilter)
        return E_NOINTERFACE;
    return graphFilter->SetSyncSource(clock);
}

void CCaptureGraph::TakeBasicAudio()
{
    m_pBasicAudio = m_pGraph ? m_pGraph.As<IBasicAudio>() : nullptr;
}

// ---- Lists -----------------------------------------------------------------------------------

HRESULT CCaptureGraph::GetCompressName(int index, BSTR* name, int* hasDialog)
{
    if (index < 0 || index >= static_cast<int>(m_CompressorList.size()))
        return E_FAIL;
    const auto& entry = m_CompressorList[static_cast<std::size_t>(index)];
    if (hasDialog)
        *hasDialog = entry.hasConfigDialog;
    return NewBstr(entry.name, name);
}

HRESULT CCaptureGraph::GetCompressor(const char* name, IBaseFilter** filter, bool video)
{
    const HRESULT hr = FindDevice(video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory,
                                  DeviceRule::Compressor, name, filter);
    if (FAILED(hr) || !filter || !*filter)
        return FAILED(hr) ? hr : E_FAIL;
    return hr;
}

HRESULT CCaptureGraph::SetCompressorConfig(HWND hwnd, const char* name)
{
    ComPtr<IBaseFilter> compressor;
    HRESULT hr = GetCompressor(name, &compressor, true);
    if (FAILED(hr))
        return hr;
    ComPtr<IAMVfwCompressDialogs> dialogs;
    hr = compressor.QueryInterface(&dialogs);
    if (FAILED(hr))
        return hr;
    return dialogs->ShowDialog(VfwCompressDialog_Config, hwnd);
}

HRESULT CCaptureGraph::GetAudioDevCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    if (m_AudioDeviceList.empty())
        FindDevice(CLSID_AudioInputDeviceCategory, DeviceRule::CollectAudioDevices, "", nullptr);
    *count = static_cast<LONG>(m_AudioDeviceList.size());
    return *count > 0 ? S_OK : E_FAIL;
}

HRESULT CCaptureGraph::GetAudioDevice(int index, BSTR* name)
{
    if (index < 0 || index >= static_cast<int>(m_AudioDeviceList.size()))
        return E_FAIL;
    const auto& entry = m_AudioDeviceList[static_cast<std::size_t>(index)];
    if (entry.name.empty())
        return E_FAIL;
    return NewBstr(entry.name, name);
}

HRESULT CCaptureGraph::GetAudioPinCount(LONG* count, const char* deviceName)
{
    if (!count)
        return E_POINTER;
    const std::string device = deviceName ? deviceName : "";
    if (device != m_strPinListDevice || m_AudioPinList.empty()) {
        m_AudioPinList.clear();
        m_strPinListDevice.clear();
        for (const auto& entry : m_AudioDeviceList) {
            if (!platform::text::EqualsNoCase(entry.name, device) || !entry.moniker)
                continue;
            ComPtr<IBaseFilter> filter;
            if (FAILED(entry.moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&filter))) ||
                !filter)
                break;
            for (int n = 0;; ++n) {
                ComPtr<IPin> pin = GetInPin(filter, n);
                if (!pin)
                    break;
                PIN_INFO info;
                if (FAILED(pin->QueryPinInfo(&info)))
                    continue;
                if (info.pFilter)
                    info.pFilter->Release();
                m_AudioPinList.push_back(BstrToUtf8(info.achName));
            }
            break;
        }
        // An empty list is not kept for the name: the device may be listed by the next call.
        if (!m_AudioPinList.empty())
            m_strPinListDevice = device;
    }
    *count = static_cast<LONG>(m_AudioPinList.size());
    return *count > 0 ? S_OK : E_FAIL;
}

HRESULT CCaptureGraph::GetAudioPinName(int index, BSTR* name)
{
    if (index < 0 || index >= static_cast<int>(m_AudioPinList.size()))
        return E_FAIL;
    const std::string& entry = m_AudioPinList[static_cast<std::size_t>(index)];
    if (entry.empty())
        return E_FAIL;
    return NewBstr(entry, name);
}

// ---- Recording support -----------------------------------------------------------------------

HRESULT CCaptureGraph::CreateMuxAndWriter(const char* fileName)
{
    if (!m_pGraph)
        return E_FAIL;
    ComPtr<IBaseFilter> mux;
    HRESULT hr = mux.CoCreateInstance(m_clsidMux, nullptr, CLSCTX_ALL);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(mux, Wide(kMuxFilterName).c_str());
    if (FAILED(hr))
        return hr;
    m_pMux = mux;

    ComPtr<IBaseFilter> writer;
    hr = writer.CoCreateInstance(m_clsidWriter, nullptr, CLSCTX_ALL);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(writer, Wide(kWriterFilterName).c_str());
    if (FAILED(hr)) {
        // Without a writer the multiplexer is of no use: it leaves the graph, so that the
        // next attempt starts clean.
        m_pGraph->RemoveFilter(m_pMux);
        m_pMux = nullptr;
        return hr;
    }
    ComPtr<IFileSinkFilter> sink;
    hr = writer.QueryInterface(&sink);
    if (SUCCEEDED(hr))
        hr = sink->SetFileName(Wide(fileName).c_str(), nullptr);
    const HRESULT result = hr;

    if (auto autoSwitch = writer.As<IFileAutoSwitch>())
        autoSwitch->SetAutoSwitch(static_cast<DWORD>(m_llSwitchSize), static_cast<DWORD>(std::uint64_t(m_llSwitchSize) >> 32),
                                  m_hSwitchWnd, m_uSwitchMsg);
    if (auto sizeNotify = writer.As<IFileSizeNotify>())
        sizeNotify->SetSizeNotify(m_hNotifyWnd, m_uNotifyMsg, static_cast<DWORD>(m_llNotifySize),
                                  static_cast<DWORD>(std::uint64_t(m_llNotifySize) >> 32));

    ComPtr<IPin> muxOut = GetOutPin(m_pMux, 0);
    const HRESULT rendered = muxOut ? m_pGraph->Render(muxOut) : E_FAIL;
    if (FAILED(rendered))
        platform::OutputDebugString("CCaptureGraph::CreateMuxAndWriter(): the multiplexer does not reach the writer");
    if (FAILED(result) || FAILED(rendered)) {
        // A writer without its file, or one the multiplexer cannot reach, would keep the
        // whole graph from running: both leave the graph.
        m_pGraph->RemoveFilter(writer);
        m_pGraph->RemoveFilter(m_pMux);
        m_pMux = nullptr;
    }
    return FAILED(result) ? result : rendered;
}

HRESULT CCaptureGraph::SetAutoFileSwitch(LONGLONG size, HWND window, UINT message)
{
    m_llSwitchSize = size;
    m_hSwitchWnd = window;
    m_uSwitchMsg = message;
    return S_OK;
}

HRESULT CCaptureGraph::SetSizeNotify(HWND window, UINT message, LONGLONG size)
{
    m_hNotifyWnd = window;
    m_uNotifyMsg = message;
    m_llNotifySize = size;
    m_llSwitchSize = size;
    return S_OK;
}

void CCaptureGraph::ResetWriterNotifications()
{
    m_llSwitchSize = 0;
    m_hSwitchWnd = nullptr;
    m_uSwitchMsg = 0;
    m_hNotifyWnd = nullptr;
    m_uNotifyMsg = 0;
    m_llNotifySize = 0;
}

HRESULT CCaptureGraph::GetCurPos(LONGLONG* position)
{
    auto seeking = m_pGraph ? m_pGraph.As<IMediaSeeking>() : nullptr;
    if (!seeking)
        return E_FAIL;
    return seeking->GetCurrentPosition(position);
}

// ---- Renderer detach and re-attach -----------------------------------------------------------

HRESULT CCaptureGraph::PipStop()
{
    StopGraph();
    if (!m_pSavedPin && m_pVideoRender && m_pGraph) {
        ComPtr<IPin> in = GetInPin(m_pVideoRender, 0);
        if (in)
            in->ConnectedTo(&m_pSavedPin);
        m_pGraph->RemoveFilter(m_pVideoRender);
    }
    return E_FAIL;
}

HRESULT CCaptureGraph::PipStart()
{
    if (m_pSavedPin && m_pVideoRender && m_pGraph) {
        m_pGraph->AddFilter(m_pVideoRender, Wide(kPipRendererName).c_str());
        m_pGraph->Render(m_pSavedPin);
        SetVideoWindow(m_hOwnerWnd);
        m_pSavedPin = nullptr;
    }
    return RunGraph();
}

// ---- Module operations -----------------------------------------------------------------------

int CCaptureGraph::ReadDebugFlag(const char* valueName)
{
    platform::RegKey key;
    if (key.Open(platform::RegRoot::CurrentUser, kDebugKey) != ERROR_SUCCESS)
        return 0;
    auto value = key.QueryDword(valueName);
    if (!value)
        return 0;
    m_bDebug = static_cast<int>(*value);
    return 1;
}

HRESULT CCaptureGraph::GetMainSoundDeviceName(std::string* name)
{
    if (!name)
        return E_POINTER;
    name->clear();
    // The first device after the primary driver's entry (which has no GUID) is the main one.
    auto callback = [](GUID* guid, const char* description, const char*, void* context) -> BOOL {
        if (!guid)
            return TRUE;
        *static_cast<std::string*>(context) = description ? description : "";
        return FALSE;
    };
    return platform::DirectSoundEnumerateA(callback, name);
}

}  // namespace nxcapture
