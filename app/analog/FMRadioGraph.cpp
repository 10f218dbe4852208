/*
 * Plays the card's FM radio through a DirectShow graph, tests for stations and records the sound
 * to a file. BuildGraph links the sound source to a tee and a renderer and collects the crossbar,
 * tuner and TV audio interfaces; Run and Stop drive that graph, and StartRecord hangs a second
 * branch on the tee. Two ways run through the code: with chip access, tuning and lock tests go to
 * the chips through m_pDevice and m_pTunerChip, otherwise through the tuner filter's interfaces.
 * Run, recording and volume need a built graph, while chip tuning works without one. TearDown
 * undoes a complete or half-made graph.
 */
#include "app/analog/FMRadioGraph.h"

#include "common/AppGlobals.h"
#include "filters/wavsink/Trellim.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/ks/KsDevices.h"
#include "platform/ui/MessageBox.h"

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace {

// Friendly names of the devices the graph is built around.
constexpr const char* kUsbBoxCaptureNames[] = {"ULi M9205 TV Box", "TVBOX Capture"};
constexpr const char* kCardCaptureName = "713x BDA Analog Capture";
constexpr const char* kUsbBoxAudioCaptureName = "ULI M9207 ";
constexpr const char* kCardAudioCaptureName = "713x BDA Analog Audio Capture";
// Any other audio input whose name begins with these letters (in capitals) stands in when the
// board's own audio device is not there, as the capture server's device search does.
constexpr const char* kUsbAudioFallbackPrefix = "USB";
constexpr char16_t kUsbBoxAudioGraphName[] = u"ULI M9207";
constexpr char16_t kCardAudioGraphName[] = u"713x BDA Analog Audio Capture";
constexpr char16_t kTeeName[] = u"InfTeeAudio";
constexpr char16_t kAudioCapturePinName[] = u"Capture";
constexpr char16_t kSampleCounterGraphName[] = u"NX Sample Counter";
constexpr char16_t kSinkGraphName[] = u"KS Data Transform filter";
constexpr char16_t kFileWriterGraphName[] = u"File Writer";
constexpr char16_t kCompressorGraphName[] = u"ACM Wrapper";

// The audio capture pin's buffers as the box's driver wants them.
constexpr LONG kAudioCaptureBuffers = 2;
constexpr LONG kAudioCaptureBufferBytes = 8000;

// Compressor names, as the audio compressor category lists them (upper-cased prefixes).
constexpr const char* kAdpcmPrefix = "MICROSOFT ADPCM";
constexpr const char* kPcmPrefix = "PCM";
constexpr const char* kMp3Prefix = "MPEG LAYER-3";
constexpr const char* kWmaPrefix = "WINDOWS MEDIA AUDIO V2";

// The recording format the compressor is set to.
constexpr WORD kRecordChannels = 2;
constexpr DWORD kRecordSampleRate = 32000;

// GPIO lines of the board's FM path: 21 is the radio switch (low: FM), 22 the tuner's aux line.
constexpr DWORD kRadioSwitchLine = 1u << 21;
constexpr DWORD kTunerAuxLine = 1u << 22;
// Bits 21 and 22 together, 0x00600000.
constexpr DWORD kFmGpioLines = kRadioSwitchLine | kTunerAuxLine;

// The FM set-up of the capture chip's sound decoder: the standard byte, strobed through bit 7.
constexpr DWORD kSoundStandardByteMask = 0xFF;
constexpr DWORD kFmSoundStandardByte = 0x45;
constexpr DWORD kSoundStandardStrobe = 0x80;
constexpr std::chrono::milliseconds kFmChipStepWait{30};
constexpr int kLockReads = 4;
constexpr std::chrono::milliseconds kLockReadWait{30};

// What the FM graph's message boxes say.
constexpr const char* kNoCaption = "";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kNoEnumerator = "Error Creating Device Enumerator";
constexpr const char* kNoCaptureHardware = "Sorry, you have no video capture hardware.\n\nVideo capture will not function properly.";
constexpr const char* kCannotEnumeratePins = "Cannot Enumerate Upstream Filter's Pins";


void Box(const char* text, const char* caption = kNoCaption)
{
    platform::DebugPrintf("CFMRadioGraph: %s", text);
    platform::ui::MessageBox(nullptr, text, caption, MB_OK);
}

void Wait(std::chrono::milliseconds d)
{
    platform::CurrentClock().Sleep(d);
}

// Must run before the first object is created or device category listed, so the constructor calls
// it. The once_flag keeps registration to one time per process, even when objects are made on
// different threads.
void EnsureSystemComponents()
{
    static std::once_flag once;
    std::call_once(once, [] {
        dshow::RegisterStandardFilters();
        ks::RegisterKsDevices();
    });
}

// Gives an empty string when the property bag or the name cannot be read; such a device stays in
// the list but matches none of the names searched for.
std::string FriendlyNameOf(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(&bag))) || !bag)
        return {};
    VARIANT value;
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
        name = BstrToUtf8(value.bstrVal);
    VariantClear(&value);
    return name;
}

// The monikers of a category, in the enumerator's order; nullopt when the enumerator cannot
// be made (an empty category is an empty list).
std::optional<std::vector<std::pair<std::string, ComPtr<IMoniker>>>> DevicesOf(REFCLSID category, bool* enumeratorFailed)
{
    *enumeratorFailed = false;
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum))) {
        *enumeratorFailed = true;
        return std::nullopt;
    }
    ComPtr<IEnumMoniker> monikers;
    const HRESULT hr = devices->CreateClassEnumerator(category, &monikers, 0);
    if (FAILED(hr))
        return std::nullopt;
    std::vector<std::pair<std::string, ComPtr<IMoniker>>> list;
    ComPtr<IMoniker> moniker;
    // An empty category makes the enumerator call succeed with S_FALSE and a null pointer, hence
    // the test of monikers before Next.
    while (monikers && monikers->Next(1, &moniker, nullptr) == S_OK) {
        list.emplace_back(FriendlyNameOf(moniker), moniker);
        // The list holds its own reference; this one is dropped before Next writes a new pointer
        // into the variable.
        moniker.Release();
    }
    return list;
}

// Collects the pins before the caller acts on them, so a caller may connect pins while walking the
// result, even on a tee that grows new outputs. `result` receives the enumeration's own code,
// which tells a filter without such pins from one that could not be asked. A null filter gives
// E_POINTER and an empty list.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, HRESULT* result = nullptr)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    const HRESULT hr = filter ? filter->EnumPins(&list) : E_POINTER;
    if (result)
        *result = hr;
    if (FAILED(hr) || !list)
        return pins;
    ComPtr<IPin> pin;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction)
            pins.push_back(pin);
        pin.Release();
    }
    return pins;
}

bool IsConnected(IPin* pin)
{
    ComPtr<IPin> peer;
    // ConnectedTo fails on a free pin, so failure here means not connected.
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

bool HasCategory(IPin* pin, const GUID& category)
{
    ComPtr<IKsPropertySet> ks = ComPtr<IPin>(pin).As<IKsPropertySet>();
    GUID found{};
    DWORD returned = 0;
    // The returned size is compared as well, so a driver that answers with less than a whole GUID
    // does not count as a match.
    return ks && SUCCEEDED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof found, &returned)) &&
           returned == sizeof found && found == category;
}

bool OffersMajorType(IPin* pin, const GUID& major)
{
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types)
        return false;
    AM_MEDIA_TYPE* type = nullptr;
    bool found = false;
    while (!found && types->Next(1, &type, nullptr) == S_OK) {
        found = type->majortype == major;
        // The enumerator hands over ownership of the type, so it is freed in each round, the
        // matching one included.
        DeleteMediaType(type);
    }
    return found;
}

// The audio capture pin of a filter: an output of the capture category that carries audio.
ComPtr<IPin> AudioCapturePin(IBaseFilter* filter)
{
    for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT))
        if (HasCategory(pin, PIN_CATEGORY_CAPTURE) && OffersMajorType(pin, MEDIATYPE_Audio))
            return pin;
    return nullptr;
}

// True when at least one output pin lists a format to choose from; FindCompressors uses this to
// pass over an MP3 filter that offers none.
bool HasStreamCapabilities(IBaseFilter* filter)
{
    for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT)) {
        ComPtr<IAMStreamConfig> config = pin.As<IAMStreamConfig>();
        int count = 0;
        int size = 0;
        if (config && SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) && count > 0)
            return true;
    }
    return false;
}

std::string Upper(std::string s)
{
    // Changes ASCII letters alone and so does not depend on the locale; other bytes of a UTF-8
    // name pass through.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test without a scan of the string.
    return s.rfind(prefix, 0) == 0;
}

LONG PhysicalType(IAMCrossbar* crossbar, BOOL input, LONG index)
{
    LONG related = 0;
    LONG type = 0;
    // Connector types are positive numbers, so the -1 of a failed query matches none of them and
    // the search goes on to the next pin.
    return SUCCEEDED(crossbar->get_CrossbarPinInfo(input, index, &related, &type)) ? type : -1;
}

// The first pin of a direction and physical type, -1 when none.
LONG CrossbarPinOfType(IAMCrossbar* crossbar, BOOL input, LONG type)
{
    LONG outputs = 0;
    LONG inputs = 0;
    // get_PinCounts gives the outputs first, then the inputs; the two directions are numbered
    // separately, each from 0.
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs)))
        return -1;
    const LONG count = input ? inputs : outputs;
    for (LONG i = 0; i < count; ++i)
        if (PhysicalType(crossbar, input, i) == type)
            return i;
    return -1;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

CFMRadioGraph::CFMRadioGraph()
{
    // S_FALSE, for a thread already initialised the same way, is a success too and needs its own
    // CoUninitialize. A thread in another apartment mode fails here, and the flag then keeps the
    // destructor from undoing someone else's initialisation.
    m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EnsureSystemComponents();
    // Creating the tuner chip already talks to the hardware: it reads the EEPROM and loads the
    // chips' registers. Without chip access both pointers stay null, which later methods test to
    // choose their way.
    if (!g_bNoChipAccess) {
        m_pDevice = std::make_unique<CKSDeviceAccess>();
        m_pTunerChip = CreateFmTunerChip(m_pDevice.get());
    }
}

CFMRadioGraph::~CFMRadioGraph()
{
    // A graph still built is taken down; an object that never built one (the FM scan dialog's)
    // leaves the board's radio switch alone.
    if (m_pGraph)
        TearDown();
    // The tuner chip goes first because its destructor may still send the standby sequence through
    // the device.
    m_pTunerChip.reset();
    m_pDevice.reset();
    // Released by hand because member destructors run after this body, which would be after
    // CoUninitialize.
    m_pPcmMoniker.Release();
    m_pAdpcmMoniker.Release();
    m_pMp3Moniker.Release();
    m_pWmaMoniker.Release();
    if (m_bComInitialized)
        CoUninitialize();
}

// ---- The listening graph ----------------------------------------------------------------------

HRESULT CFMRadioGraph::FindCaptureFilter()
{
    bool enumeratorFailed = false;
    const auto devices = DevicesOf(CLSID_VideoInputDeviceCategory, &enumeratorFailed);
    if (enumeratorFailed) {
        Box(kNoEnumerator);
        return E_FAIL;
    }
    if (!devices) {
        Box(kNoCaptureHardware);
        return E_FAIL;
    }
    for (const auto& [name, moniker] : *devices) {
        bool wanted = false;
        if (g_bUsbTvBox) {
            for (const char* box : kUsbBoxCaptureNames)
                wanted = wanted || platform::text::EqualsNoCase(name, box);
        } else {
            wanted = platform::text::EqualsNoCase(name, kCardCaptureName);
        }
        if (!wanted)
            continue;
        // The first device with a matching name decides: if it cannot be bound, the error is
        // returned and later devices are not tried.
        HRESULT hr = moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&m_pCapture));
        if (FAILED(hr))
            return hr;
        return m_pGraph->AddFilter(m_pCapture, dshow::Utf16(name).c_str());
    }
    platform::DebugPrintf("CFMRadioGraph::BuildGraph(): no capture device of the board");
    return E_FAIL;
}

HRESULT CFMRadioGraph::FindAudioCaptureFilter()
{
    bool enumeratorFailed = false;
    const auto devices = DevicesOf(CLSID_AudioInputDeviceCategory, &enumeratorFailed);
    if (enumeratorFailed) {
        Box(kNoEnumerator);
        return E_FAIL;
    }
    if (!devices) {
        Box(kNoCaptureHardware);
        return E_FAIL;
    }
    // The board's own audio device first; another USB audio device only when it is missing.
    const char* own = g_bUsbTvBox ? kUsbBoxAudioCaptureName : kCardAudioCaptureName;
    // A plain pointer is enough, as the list that holds the reference lives until the end of the
    // function.
    const IMoniker* chosen = nullptr;
    for (const auto& [name, moniker] : *devices)
        if (platform::text::EqualsNoCase(name, own)) {
            chosen = moniker.Get();
            break;
        }
    if (!chosen)
        for (const auto& [name, moniker] : *devices)
            if (StartsWith(name, kUsbAudioFallbackPrefix)) {
                platform::DebugPrintf("CFMRadioGraph::BuildGraph(): the sound comes from \"%s\"", name.c_str());
                chosen = moniker.Get();
                break;
            }
    if (!chosen) {
        platform::DebugPrintf("CFMRadioGraph::BuildGraph(): no audio capture device of the board");
        return E_FAIL;
    }
    HRESULT hr = const_cast<IMoniker*>(chosen)->BindToObject(nullptr, nullptr, IBaseFilter::kIid,
                                                             reinterpret_cast<void**>(&m_pAudioCapture));
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->AddFilter(m_pAudioCapture, g_bUsbTvBox ? kUsbBoxAudioGraphName : kCardAudioGraphName);
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> capture;
    // A suggestion that has to come before ConnectSoundToTee, because the buffers are agreed when
    // the pin is connected. A missing pin or interface, or a refusal, does not fail the build.
    if (SUCCEEDED(m_pAudioCapture->FindPin(kAudioCapturePinName, &capture)) && capture) {
        if (ComPtr<IAMBufferNegotiation> negotiation = capture.As<IAMBufferNegotiation>()) {
            ALLOCATOR_PROPERTIES props{};
            props.cBuffers = kAudioCaptureBuffers;
            props.cbBuffer = kAudioCaptureBufferBytes;
            props.cbAlign = 1;
            props.cbPrefix = 0;
            negotiation->SuggestAllocatorProperties(&props);
        }
    }
    return S_OK;
}

HRESULT CFMRadioGraph::ConnectSoundToTee()
{
    // The separate audio filter exists when BuildGraph ran without chip access; otherwise the
    // sound comes from an audio pin on the capture filter itself.
    ComPtr<IPin> source = AudioCapturePin(m_pAudioCapture ? m_pAudioCapture.Get() : m_pCapture.Get());
    if (!source) {
        platform::DebugPrintf("CFMRadioGraph::BuildGraph(): no audio capture pin");
        return E_FAIL;
    }
    HRESULT hr = m_pTee.CoCreateInstance(CLSID_InfTee);
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->AddFilter(m_pTee, kTeeName);
    if (FAILED(hr))
        return hr;
    const auto inputs = PinsOf(m_pTee, PINDIR_INPUT, &hr);
    if (FAILED(hr) || inputs.empty()) {
        Box(kCannotEnumeratePins);
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (!IsConnected(inputs.front())) {
        hr = m_pGraph->Connect(source, inputs.front());
        if (FAILED(hr))
            return hr;
    }
    // Renders the first free output and stops there. The tee adds a fresh output once its last one
    // is connected, and that is the pin StartRecord later uses for the recording branch.
    for (const auto& output : PinsOf(m_pTee, PINDIR_OUTPUT, &hr))
        if (!IsConnected(output))
            return m_pGraph->Render(output);
    // Reached when the outputs could not be listed or none was free; in the second case hr is
    // still a success code, so E_FAIL is returned instead.
    Box(kCannotEnumeratePins);
    return FAILED(hr) ? hr : E_FAIL;
}

// Remembers the encoders for StartRecord without creating a lasting filter. A missing encoder is
// no error here; it shows when a recording of that type is asked for. If several names share a
// prefix, the last one that qualifies is kept.
void CFMRadioGraph::FindCompressors()
{
    bool enumeratorFailed = false;
    const auto compressors = DevicesOf(CLSID_AudioCompressorCategory, &enumeratorFailed);
    if (!compressors)
        return;
    for (const auto& [name, moniker] : *compressors) {
        const std::string upper = Upper(name);
        if (StartsWith(upper, kAdpcmPrefix)) {
            m_pAdpcmMoniker = moniker;
        } else if (StartsWith(upper, kPcmPrefix)) {
            m_pPcmMoniker = moniker;
        } else if (StartsWith(upper, kMp3Prefix)) {
            // The filter is created just for this test and is released at the end of the block.
            ComPtr<IBaseFilter> filter;
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&filter))) &&
                HasStreamCapabilities(filter))
                m_pMp3Moniker = moniker;
        } else if (StartsWith(upper, kWmaPrefix)) {
            m_pWmaMoniker = moniker;
        }
    }
}

int CFMRadioGraph::BuildGraph()
{
    // Later steps may fail with filters already in the graph, so each failure goes through
    // TearDown, which copes with members still null. The object is then back to unbuilt and
    // BuildGraph can be called again.
    auto fail = [this](const char* step) {
        platform::DebugPrintf("CFMRadioGraph::BuildGraph(): %s", step);
        TearDown();
        return 0;
    };
    if (m_pGraph)
        TearDown();
    if (FAILED(m_pGraph.CoCreateInstance(CLSID_FilterGraph)) || FAILED(m_pBuilder.CoCreateInstance(CLSID_CaptureGraphBuilder2)) ||
        FAILED(m_pBuilder->SetFiltergraph(m_pGraph)))
        return fail("no filter graph");
    // The capture filter comes first: the sound may be taken from it, and the interface searches
    // below start from it.
    if (FAILED(FindCaptureFilter()))
        return fail("no capture filter");
    if (g_bNoChipAccess && FAILED(FindAudioCaptureFilter()))
        return fail("no audio capture filter");
    if (FAILED(ConnectSoundToTee()))
        return fail("the sound does not reach the renderer");

    // Besides finding the interface, this search makes the capture builder add the device's
    // upstream filters, such as the crossbar, to the graph. They have no members of their own
    // here, so TearDown removes them by listing the graph.
    if (FAILED(m_pBuilder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, m_pCapture, IAMCrossbar::kIid,
                                         reinterpret_cast<void**>(&m_pCrossbar))) ||
        !m_pCrossbar)
        return fail("no crossbar");
    const LONG decoder = CrossbarPinOfType(m_pCrossbar, FALSE, PhysConn_Audio_AudioDecoder);
    const LONG tunerAudio = CrossbarPinOfType(m_pCrossbar, TRUE, PhysConn_Audio_Tuner);
    // Sends the tuner's sound to the audio decoder. A crossbar without one of these pins is
    // accepted and keeps its present routing.
    if (decoder >= 0 && tunerAudio >= 0)
        m_pCrossbar->Route(decoder, tunerAudio);

    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_pCapture, IAMTVTuner::kIid,
                                         reinterpret_cast<void**>(&m_pTvTuner))) ||
        !m_pTvTuner)
        return fail("no TV tuner");
    LONG modes = 0;
    // The modes are a bit mask; a tuner without the FM bit ends the build before a switch is
    // tried.
    if (FAILED(m_pTvTuner->GetAvailableModes(&modes)) || !(modes & AMTUNER_MODE_FM_RADIO))
        return fail("the tuner has no FM radio");
    if (FAILED(m_pTvTuner->put_Mode(AMTUNER_MODE_FM_RADIO)))
        return fail("the tuner does not switch to FM radio");

    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_pCapture, IAMTVAudio::kIid,
                                         reinterpret_cast<void**>(&m_pTvAudio))) ||
        !m_pTvAudio) {
        // With chip access the build goes on without TV audio, and SelectAudioInput then answers
        // 0.
        m_pTvAudio.Release();
        if (g_bNoChipAccess)
            return fail("no TV audio");
    }
    FindCompressors();
    return 1;
}

// ---- Running ---------------------------------------------------------------------------------

int CFMRadioGraph::Run()
{
    if (!m_pGraph || !m_pTvTuner)
        return 0;
    if (m_pDevice) {
        DWORD mode = 0;
        DWORD levels = 0;
        // Each register is written back only after a successful read, so a failed read cannot put
        // zeros on the other GPIO lines. The lines become outputs and are then pulled low: levels
        // 0x00700000 become 0x00100000.
        if (m_pDevice->ReadGpioMode(&mode))
            m_pDevice->WriteGpioMode(mode | kFmGpioLines);
        if (m_pDevice->ReadGpioStatus(&levels))
            m_pDevice->WriteGpioStatus(levels & ~kFmGpioLines);
    }
    // With chip access the tuner filter stays in TV mode while listening, because m_pTunerChip
    // does the FM tuning.
    if (FAILED(m_pTvTuner->put_Mode(AMTUNER_MODE_TV)))
        return 0;
    ComPtr<IMediaControl> control = m_pGraph.As<IMediaControl>();
    OAFilterState state = State_Stopped;
    // The timeout of 0 asks for the present state without waiting for a transition to finish. A
    // graph already running is left as it is and counts as success.
    if (control && SUCCEEDED(control->GetState(0, &state)) && state == State_Running) {
        m_bRunning = true;
        return 1;
    }
    if (g_bNoChipAccess) {
        // Here the tuner filter itself has to receive FM, so it goes back to radio mode before the
        // graph starts.
        m_pTvTuner->put_Mode(AMTUNER_MODE_FM_RADIO);
        SelectAudioInput(AMTVAUDIO_MODE_MONO);
    }
    if (!control || FAILED(control->Run())) {
        // A failed Run can leave some filters started, so the graph is brought back to rest.
        Stop();
        return 0;
    }
    m_bRunning = true;
    return 1;
}

int CFMRadioGraph::Stop()
{
    if (!m_pGraph)
        return 0;
    ComPtr<IMediaControl> control = m_pGraph.As<IMediaControl>();
    if (!control)
        return 0;
    OAFilterState state = State_Stopped;
    control->GetState(0, &state);
    HRESULT hr = S_OK;
    // A running graph is paused first, and StopWhenReady lets the filters settle before they stop;
    // a paused one is stopped directly. A graph already stopped keeps S_OK and gives 1.
    if (state == State_Running) {
        control->Pause();
        hr = control->StopWhenReady();
    } else if (state == State_Paused) {
        hr = control->Stop();
    }
    m_bRunning = false;
    return SUCCEEDED(hr) ? 1 : 0;
}

void CFMRadioGraph::RemoveFilter(ComPtr<IBaseFilter>& filter)
{
    // Taking a filter out of the graph also disconnects its pins. A null filter is passed over,
    // which lets StopRecord work on a chain that was only partly made.
    if (filter && m_pGraph)
        m_pGraph->RemoveFilter(filter);
    filter.Release();
}

void CFMRadioGraph::SetTvGpio()
{
    if (!m_pDevice)
        return;
    DWORD mode = 0;
    DWORD levels = 0;
    if (m_pDevice->ReadGpioMode(&mode))
        m_pDevice->WriteGpioMode(mode | kRadioSwitchLine);
    if (m_pDevice->ReadGpioStatus(&levels))
        m_pDevice->WriteGpioStatus(levels | kRadioSwitchLine);
}

// Works from the outside in: stop the graph, put the tuner back to TV, drop the recording branch,
// then the interfaces, the filters and last the graph. It accepts members that are still null, so
// BuildGraph can call it after a failure at whatever step.
int CFMRadioGraph::TearDown()
{
    if (m_pGraph && m_bRunning)
        Stop();
    if (m_pTvTuner)
        m_pTvTuner->put_Mode(AMTUNER_MODE_TV);
    // Has to run while m_pGraph is still held, because RemoveFilter needs it to take the filters
    // out.
    StopRecord();
    m_pCrossbar.Release();
    m_pTvTuner.Release();
    m_pTvAudio.Release();
    if (m_pGraph) {
        // Every filter goes, the device filters the builder brought in included.
        ComPtr<IEnumFilters> filters;
        // The filters are gathered first and removed afterwards, since removing one while listing
        // puts the enumerator out of step with the graph.
        std::vector<ComPtr<IBaseFilter>> all;
        if (SUCCEEDED(m_pGraph->EnumFilters(&filters)) && filters) {
            ComPtr<IBaseFilter> filter;
            while (filters->Next(1, &filter, nullptr) == S_OK) {
                all.push_back(filter);
                filter.Release();
            }
        }
        for (auto& filter : all)
            m_pGraph->RemoveFilter(filter);
    }
    m_pTee.Release();
    m_pAudioCapture.Release();
    m_pCapture.Release();
    m_pBuilder.Release();
    m_pGraph.Release();
    m_bRunning = false;
    // Runs even when no graph was built, which is why the destructor tests m_pGraph before calling
    // TearDown.
    SetTvGpio();
    return 1;
}

// Takes effect on the tuner filter alone, and gives E_NOINTERFACE until BuildGraph has found one.
HRESULT CFMRadioGraph::SetTunerMode(long mode)
{
    if (!m_pTvTuner)
        return E_NOINTERFACE;
    return m_pTvTuner->put_Mode(static_cast<AMTunerModeType>(mode));
}

HRESULT CFMRadioGraph::SetVolume(long level)
{
    ComPtr<IBasicAudio> audio = m_pGraph ? m_pGraph.As<IBasicAudio>() : ComPtr<IBasicAudio>();
    if (!audio)
        return E_NOINTERFACE;
    // The level is in hundredths of a decibel, from -10000 for silence to 0 for full volume.
    // m_nVolume changes after a success and so holds the last level accepted.
    const HRESULT hr = audio->put_Volume(level);
    if (SUCCEEDED(hr))
        m_nVolume = level;
    return hr;
}

// ---- Tuning and the station tests ----------------------------------------------------------

int CFMRadioGraph::Tune(unsigned frequencyHz)
{
    int ok = 0;
    // A held device decides the way: if it is there, a missing or failing tuner chip gives 0 and
    // the tuner filter is not tried instead. Both ways take the frequency in Hz.
    if (m_pDevice)
        ok = m_pTunerChip && m_pTunerChip->Tune(TVSTD_B, frequencyHz, true);
    else
        ok = m_pTvTuner && SUCCEEDED(m_pTvTuner->put_Channel(static_cast<LONG>(frequencyHz), 0, 0));
    // A failed tune leaves the last frequency that worked in m_nFrequency.
    if (ok)
        m_nFrequency = frequencyHz;
    return ok ? 1 : 0;
}

int CFMRadioGraph::InitFmChip()
{
    // Without chip access there is nothing to set up here, so this counts as success.
    if (g_bNoChipAccess)
        return 1;
    if (!m_pDevice || !m_pTunerChip)
        return 0;
    m_pDevice->WriteRegister(kFmChipSetupRegister, kFmChipSetupValue);
    DWORD standard = 0;
    m_pDevice->ReadRegister(kFmSoundStandardRegister, &standard);
    // Replaces the low byte and keeps the rest: 0x00001280 becomes 0x00001245.
    const DWORD fm = (standard & ~kSoundStandardByteMask) | kFmSoundStandardByte;
    // The strobe bit is clear in 0x45, so the three writes make one pulse: low byte 0x45, 0xC5,
    // 0x45. With 30 ms after each write this blocks the caller for about 90 ms.
    for (DWORD value : {fm, fm | kSoundStandardStrobe, fm}) {
        m_pDevice->WriteRegister(kFmSoundStandardRegister, value);
        Wait(kFmChipStepWait);
    }
    return m_pTunerChip->Init();
}

// With a device, polls the chip's lock bit; otherwise asks the tuner filter. The chip way takes 30
// ms when the lock is there at once and about 120 ms when it never comes, so a scan pays the full
// wait on empty frequencies.
int CFMRadioGraph::IsStationLocked()
{
    if (m_pDevice) {
        DWORD status = 0;
        for (int i = 0; i < kLockReads; ++i) {
            Wait(kLockReadWait);
            // Cleared before each read so that a read that fails does not repeat the previous
            // round's value.
            status = 0;
            m_pDevice->ReadRegister(kFmStatusRegister, &status);
            if (status & kFmLockBit)
                break;
        }
        return (status & kFmLockBit) ? 1 : 0;
    }
    if (!m_pTvTuner)
        return 0;
    ComPtr<IKsPropertySet> properties = m_pTvTuner.As<IKsPropertySet>();
    std::array<BYTE, kTunerStatusBlockBytes> instance{};
    std::array<BYTE, kTunerStatusBlockBytes> status{};
    DWORD returned = 0;
    // The filter keeps its status in a property block; a driver without this property set is
    // reported as not locked.
    if (!properties || FAILED(properties->Get(PROPSETID_TUNER, KSPROPERTY_TUNER_STATUS, instance.data(),
                                              kTunerStatusBlockBytes, status.data(), kTunerStatusBlockBytes, &returned)))
        return 0;
    LONG strength = 0;
    if (FAILED(m_pTvTuner->SignalPresent(&strength)))
        return 0;
    DWORD pllOffset = 0;
    // Copied bytewise because the block is a plain byte array with no alignment promised for a
    // DWORD.
    std::memcpy(&pllOffset, status.data() + kTunerStatusPllOffset, sizeof pllOffset);
    // Both must hold: a signal is present and the tuning loop reports no offset from the wanted
    // frequency.
    return strength > 0 && pllOffset == 0 ? 1 : 0;
}

unsigned CFMRadioGraph::GetSignalLevel()
{
    // Without a device the level stays 0, so 0 can also mean that nothing was measured.
    DWORD level = 0;
    if (m_pDevice)
        m_pDevice->ReadRegister(kFmLevelRegister, &level);
    return level;
}

int CFMRadioGraph::SelectAudioInput(long mode)
{
    if (g_bNoChipAccess && m_pCrossbar) {
        const LONG decoder = CrossbarPinOfType(m_pCrossbar, FALSE, PhysConn_Video_VideoDecoder);
        LONG tuner = CrossbarPinOfType(m_pCrossbar, TRUE, PhysConn_Video_Tuner);
        if (tuner < 0)
            tuner = mode;
        if (decoder >= 0)
            m_pCrossbar->Route(decoder, tuner);
    }
    // The result speaks for the audio mode alone; a crossbar route that fails above does not
    // change it. Success codes other than S_OK also count as 0.
    if (!m_pTvAudio)
        return 0;
    return m_pTvAudio->put_TVAudioMode(mode) == S_OK ? 1 : 0;
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT CFMRadioGraph::CreateSink(IBaseFilter** sink)
{
    // First try, for a filter that is already registered; the library is loaded only when this
    // fails.
    HRESULT hr = CoCreateInstance(CLSID_KSDataTransformFilter, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                                  reinterpret_cast<void**>(sink));
    if (SUCCEEDED(hr))
        return hr;
    // Not registered: the library registers itself and the filter is made again. It is loaded
    // from the program's library folder, never from a search path.
    const std::string library = (platform::paths::LibDir() / kTrellimLibraryName).string();
    // The handle is not closed, since the filter's code lives in the library and must stay loaded
    // while the filter is in use.
    void* module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        Box("Cannot Load Library Trellim.ax\n");
        return E_FAIL;
    }
    using RegisterServer = HRESULT (*)();
    // A library without this entry point is not an error in itself; the second creation attempt
    // below decides.
    if (auto registerServer = reinterpret_cast<RegisterServer>(::dlsym(module, "DllRegisterServer")))
        registerServer();
    hr = CoCreateInstance(CLSID_KSDataTransformFilter, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                          reinterpret_cast<void**>(sink));
    if (FAILED(hr))
        Box("Cannot Create File Writer Filter\n");
    return hr;
}

// Connects the first free output of one filter to the first input of the next that accepts it. If
// none does, the box shows `failure` and the last connection error is returned.
HRESULT CFMRadioGraph::LinkRecordChain(IBaseFilter* upstream, IBaseFilter* downstream, const char* failure)
{
    ComPtr<IPin> output;
    for (const auto& pin : PinsOf(upstream, PINDIR_OUTPUT))
        if (!IsConnected(pin)) {
            output = pin;
            break;
        }
    // Stays E_FAIL when there is no free output or no input to try.
    HRESULT hr = E_FAIL;
    if (output)
        for (const auto& input : PinsOf(downstream, PINDIR_INPUT))
            if (SUCCEEDED(hr = m_pGraph->Connect(output, input)))
                return hr;
    Box(failure, kErrorCaption);
    return FAILED(hr) ? hr : E_FAIL;
}

// Looks through each output's formats for 32000 Hz stereo and sets the first match. If there is
// none, or the filter refuses it, the encoder keeps its own format and the recording goes on.
void CFMRadioGraph::SelectCompressorFormat()
{
    for (const auto& pin : PinsOf(m_pCompressor, PINDIR_OUTPUT)) {
        ComPtr<IAMStreamConfig> config = pin.As<IAMStreamConfig>();
        int count = 0;
        int size = 0;
        if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size)) || size <= 0)
            continue;
        // The filter states how large its capability record is, so the buffer is sized from that
        // answer.
        std::vector<BYTE> caps(static_cast<std::size_t>(size));
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            if (config->GetStreamCaps(i, &type, caps.data()) != S_OK || !type)
                continue;
            // The format kind, pointer and size are tested before the casts, so the wave fields
            // are not read from a shorter or different block.
            const bool wanted = type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
                                type->cbFormat >= sizeof(WAVEFORMATEX) &&
                                reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nChannels == kRecordChannels &&
                                reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec == kRecordSampleRate;
            if (wanted)
                config->SetFormat(type);
            DeleteMediaType(type);
            if (wanted)
                break;
        }
    }
}

// Builds the branch tee, optional encoder, sink, counter, file writer. It needs a built graph and
// stops a running one, because pins are connected while the graph is stopped. It does not start
// the graph again: the caller does that with Run. A failure while the branch is being built
// removes it, and the listening graph stays built.
HRESULT CFMRadioGraph::StartRecord(const char* baseName, int type)
{
    if (!m_pGraph || !m_pTee || !baseName)
        return E_UNEXPECTED;
    if (m_bRunning)
        Stop();
    // Clears an earlier branch, so there is one recording at a time and m_pCompressor is null for
    // the WAV case below.
    StopRecord();
    auto undo = [this](HRESULT hr) {
        StopRecord();
        return hr;
    };

    HRESULT hr = S_OK;
    if (type == FM_RECORD_ADPCM || type == FM_RECORD_MP3) {
        IMoniker* moniker = type == FM_RECORD_ADPCM ? m_pAdpcmMoniker.Get() : m_pMp3Moniker.Get();
        hr = moniker ? moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&m_pCompressor))
                     : E_FAIL;
        if (FAILED(hr) || !m_pCompressor) {
            Box(type == FM_RECORD_ADPCM ? "Cannot Create ADPCM Encoder Filter\n" : "Cannot Create MP3 Encoder Filter\n");
            return undo(FAILED(hr) ? hr : E_FAIL);
        }
    } else if (type != FM_RECORD_WAV) {
        Box("Cannot Create WMA Encoder Filter\n");
        return E_INVALIDARG;
    }
    m_nRecordType = type;
    if (m_pCompressor && FAILED(hr = m_pGraph->AddFilter(m_pCompressor, kCompressorGraphName))) {
        Box("Cannot Add ACM Filter to Graph\n");
        return undo(hr);
    }

    // ADPCM shares the .wav ending with plain WAV: a base name of "radio" gives "radio.mp3" for
    // MP3 and "radio.wav" for the other two.
    const std::string file = std::string(baseName) + (type == FM_RECORD_MP3 ? ".mp3" : ".wav");
    const std::u16string wideFile = dshow::Utf16(file);

    if (FAILED(hr = CreateSink(&m_pSink)) || !m_pSink)
        return undo(FAILED(hr) ? hr : E_FAIL);
    if (FAILED(hr = m_pGraph->AddFilter(m_pSink, kSinkGraphName)))
        return undo(hr);

    if (FAILED(hr = m_pFileWriter.CoCreateInstance(CLSID_FileWriter))) {
        Box("Cannot Create File Writer Filter\n");
        return undo(hr);
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pFileWriter, kFileWriterGraphName)))
        return undo(hr);
    ComPtr<IFileSinkFilter2> fileSink = m_pFileWriter.As<IFileSinkFilter2>();
    // Overwrite mode replaces an existing file of that name instead of writing into it. If the
    // interface is missing, hr still holds the success of the step before, so E_NOINTERFACE is
    // returned.
    if (!fileSink || FAILED(hr = fileSink->SetFileName(wideFile.c_str(), nullptr)) ||
        FAILED(hr = fileSink->SetMode(AM_FILE_OVERWRITE)))
        return undo(FAILED(hr) ? hr : E_NOINTERFACE);

    if (FAILED(hr = m_pSampleCounter.CoCreateInstance(platform::outside::kClsidSampleCounter))) {
        Box("Cannot Create Sample Counter Filter\n");
        return undo(hr);
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pSampleCounter, kSampleCounterGraphName)))
        return undo(hr);
    // Starts the count at zero for this recording; a counter without the interface does not stop
    // the recording, but GetRecordedBytes then fails.
    if (ComPtr<platform::outside::ISampleCounter> counter = m_pSampleCounter.As<platform::outside::ISampleCounter>()) {
        counter->Reset();
        counter->SetPassTimes(1);
    }

    // Plain WAV has no encoder, so the tee feeds the sink directly and the second link is skipped.
    // The counter sits just before the file writer and so sees the data on its way to the file.
    IBaseFilter* first = m_pCompressor ? m_pCompressor.Get() : m_pSink.Get();
    if (FAILED(hr = LinkRecordChain(m_pTee, first, "Connect to ACM Faild!")) ||
        (m_pCompressor && FAILED(hr = LinkRecordChain(m_pCompressor, m_pSink, "Connect to WD Faild!"))) ||
        FAILED(hr = LinkRecordChain(m_pSink, m_pSampleCounter, "Connect to FW Faild!")) ||
        FAILED(hr = LinkRecordChain(m_pSampleCounter, m_pFileWriter, "Connect to FW Faild!"))) {
        Box("Cannot Render Record Filter Graph\n");
        return undo(hr);
    }
    if (m_pCompressor)
        SelectCompressorFormat();
    platform::DebugPrintf("CFMRadioGraph::StartRecord(): recording to %s", file.c_str());
    return S_OK;
}

// Takes the four recording filters out and leaves the listening part in place. It does not stop
// the graph itself; StartRecord and TearDown stop a running one before they call it.
void CFMRadioGraph::StopRecord()
{
    RemoveFilter(m_pCompressor);
    RemoveFilter(m_pSink);
    RemoveFilter(m_pFileWriter);
    RemoveFilter(m_pSampleCounter);
}

HRESULT CFMRadioGraph::GetRecordedBytes(LONGLONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    ComPtr<platform::outside::ISampleCounter> counter =
        m_pSampleCounter ? m_pSampleCounter.As<platform::outside::ISampleCounter>() : nullptr;
    // No recording branch, or a counter without the interface, gives E_FAIL and leaves *bytes
    // untouched.
    if (!counter)
        return E_FAIL;
    return counter->GetByteCount(bytes);
}

// Reads the waiting events without blocking and returns true at the first abort. Events before it
// are consumed and lost to other readers; those after it stay queued for the next call.
bool CFMRadioGraph::TakeAbortEvent(HRESULT* error)
{
    ComPtr<IMediaEvent> events = m_pGraph ? m_pGraph.As<IMediaEvent>() : nullptr;
    if (!events)
        return false;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        // Freed before the code is looked at so that no path can miss it. For EC_ERRORABORT param1
        // is the error code itself, not a pointer, so it is still good afterwards.
        events->FreeEventParams(code, param1, param2);
        if (code == EC_ERRORABORT) {
            if (error)
                *error = static_cast<HRESULT>(param1);
            return true;
        }
    }
    return false;
}
