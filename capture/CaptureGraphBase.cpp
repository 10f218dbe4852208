/*
 * Holds what a DirectShow capture graph needs whatever its card: finding devices, running and
 * stopping, placing the video window, picture controls and the crossbar, plus the event log.
 * MakeGraph comes first, since state changes and window calls go through m_pGraph and fail without
 * it. InitCapDevice then walks a device category through FindDevice and binds the capture filter,
 * which the colour, TV format and InitCrossBar calls query for their interfaces. Input selection
 * works only once InitCrossBar has made m_pCrossbar. m_nState records the last successful run or
 * stop request. The log is one process-wide object shared by all graphs and threads, made on first
 * use.
 */
#include "capture/CaptureGraphBase.h"

#include "capture/GraphHelpers.h"
#include "eventlog/NXMisc.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace nxcapture {

namespace {

// Counts the terminating zero, so a log line carries at most 1023 bytes of text.
constexpr std::size_t kEventLogLineBytes = 1024;
constexpr ULONG kEventLogLimitKb = 1000;
constexpr const char* kEventLogFileName = "NXEventLog.log";
// The longest time WaitState may block its caller, in milliseconds.
constexpr LONG kStateWaitMs = 1000;

constexpr std::string_view kSkippedNamePrefix = "Nero";
// Only the start of a device path; what follows the device number differs between machines and is
// not compared.
constexpr std::string_view kSaa7130DisplayName = "@device:pnp:\\\\?\\pci#ven_1131&dev_7130";
constexpr const char* kUsbAudioName = "USB";
constexpr std::size_t kUsbAudioPrefix = 3;
constexpr const char* kUsbBoxCrossbar = "M9205 Crossbar";
constexpr const char* kUsbBoxCrossbarOther = "TVBOX Crossbar";
constexpr std::size_t kVbiCodecPrefix = 3;
constexpr LONG kVideoWindowStyle = static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
// In box mode the picture overlaps its window by 1/128 of the width and 1/96 of the height.
constexpr LONG kBoxOverlapX = 128;
constexpr LONG kBoxOverlapY = 96;
constexpr LONG kBoxOverlapTopExtra = 2;

// The process-wide log object; deliberately never freed at exit (the library that made it
// may be gone by then). Lines come from the UI thread and from the analog scan's worker, and
// the UI thread lets the object go when a graph ends: the pointer is read and changed under
// g_eventLogLock, and each line is written through a reference of its own, so an object let
// go meanwhile lives until that line is written. The log object takes its calls one at a
// time: the lines are written under the lock too.
std::mutex g_eventLogLock;
IEventLog* g_pEventLog = nullptr;

// The log object to write through (a reference of the caller's); made and opened when there
// is none. The opening runs outside the lock: it may show a message box.
ComPtr<IEventLog> TakeEventLog()
{
    {
        // The lock covers only the look at the pointer. It is dropped before the object is made,
        // so two threads can both get past this block; the second check below settles which object
        // stays.
        std::scoped_lock lock(g_eventLogLock);
        if (g_pEventLog)
            return ComPtr<IEventLog>(g_pEventLog);
    }
    ComPtr<IEventLog> made;
    if (FAILED(CoCreateInstance(CLSID_EventLog, nullptr, CLSCTX_INPROC, IEventLog::kIid, reinterpret_cast<void**>(&made))) ||
        !made)
        return nullptr;
    // The result of opening is not looked at: an object whose file could not be opened is still
    // kept and used for later lines.
    const std::string path = (platform::paths::WindowsDir() / kEventLogFileName).string();
    ComBstr bstrPath(path);
    made->OpenEventLog(bstrPath.Get(), kEventLogLimitKb, 1);
    std::scoped_lock lock(g_eventLogLock);
    if (g_pEventLog)
        return ComPtr<IEventLog>(g_pEventLog);  // another thread's object came first
    g_pEventLog = made.Get();
    // The global is a raw pointer and needs a reference of its own, which ReleaseEventLog gives
    // back. The one in made goes to the caller.
    g_pEventLog->AddRef();
    return made;
}

// Gives an empty string when the property bag or the name cannot be read. FindDevice does not skip
// such a device, so it can enter the lists with an empty name.
std::string FriendlyName(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(&bag))) || !bag)
        return {};
    VARIANT value;
    VariantInit(&value);
    // Presetting the type asks the property bag for a string; the type is checked again after the
    // read before bstrVal is used.
    value.vt = VT_BSTR;
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
        name = BstrToUtf8(value.bstrVal);
    VariantClear(&value);
    return name;
}

std::string DisplayName(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return {};
    std::string text = BstrToUtf8(name);
    // GetDisplayName allocates with the COM task allocator, so the string is freed here, after the
    // conversion has copied it.
    CoTaskMemFree(name);
    return text;
}

// Compares with case. A string shorter than the prefix simply compares unequal, because substr
// from 0 cuts at the end and does not throw.
bool StartsWithExactly(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsSkippedDeviceName(std::string_view name)
{
    return StartsWithExactly(name, kSkippedNamePrefix);
}

bool DeviceNameMatches(DeviceRule rule, std::string_view name, std::string_view wanted)
{
    using platform::text::EqualsNoCase;
    switch (rule) {
    case DeviceRule::VideoCapture:
    case DeviceRule::Compressor:
        return EqualsNoCase(name, wanted);
    case DeviceRule::AudioCapture:
        // Asking for "USB" accepts every name that begins with those three letters, such as "USB
        // Audio Device". The prefix is compared with case, unlike the whole-name comparison used
        // for other wanted names.
        if (EqualsNoCase(wanted, kUsbAudioName))
            return name.size() >= kUsbAudioPrefix && name.substr(0, kUsbAudioPrefix) == wanted.substr(0, kUsbAudioPrefix);
        return EqualsNoCase(name, wanted);
    case DeviceRule::Crossbar:
        // The box's crossbar goes by two names, and asking for the first accepts either. It does
        // not work the other way: asking for "TVBOX Crossbar" finds only that name.
        if (EqualsNoCase(wanted, kUsbBoxCrossbar))
            return EqualsNoCase(name, kUsbBoxCrossbar) || EqualsNoCase(name, kUsbBoxCrossbarOther);
        return EqualsNoCase(name, wanted);
    case DeviceRule::VbiCodec:
        // Three leading characters decide, with case: wanted "ABC one" matches "ABC two" but not
        // "abc one". The length checks keep two short names from matching on fewer than three.
        return name.size() >= kVbiCodecPrefix && wanted.size() >= kVbiCodecPrefix &&
               name.substr(0, kVbiCodecPrefix) == wanted.substr(0, kVbiCodecPrefix);
    // The collecting rules never match, which makes FindDevice go through the whole category
    // instead of stopping at a device.
    case DeviceRule::CollectAudioDevices:
    case DeviceRule::CollectCompressors:
        return false;
    }
    return false;
}

// ---- Event log ---------------------------------------------------------------------------

void EventLogPrintf(const char* format, ...)
{
    // This reference keeps the object alive until the line is written, even if ReleaseEventLog
    // runs in between.
    const ComPtr<IEventLog> log = TakeEventLog();
    if (!log)
        return;
    char line[kEventLogLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf cuts by bytes and can split a multi-byte character at the end of a long line, so
    // the text goes through TruncateUtf8 before it becomes a BSTR.
    ComBstr text(platform::text::TruncateUtf8(line, kEventLogLineBytes - 1));
    std::scoped_lock lock(g_eventLogLock);
    log->LogMessage(text.Get());
}

void ReleaseEventLog()
{
    IEventLog* log = nullptr;
    {
        std::scoped_lock lock(g_eventLogLock);
        // Emptying the pointer under the lock means one caller alone gets the reference to
        // release. A later EventLogPrintf finds null and makes a new log object.
        log = std::exchange(g_pEventLog, nullptr);
    }
    if (log)
        log->Release();
}

// ---- CCaptureGraphBase -------------------------------------------------------------------

CCaptureGraphBase::CCaptureGraphBase() = default;
CCaptureGraphBase::~CCaptureGraphBase() = default;

// Creates the graph and the capture graph builder but does not join them or change m_nState. If
// the builder fails, m_pGraph stays set.
HRESULT CCaptureGraphBase::MakeGraph()
{
    HRESULT hr = m_pGraph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL);
    if (FAILED(hr))
        return hr;
    return m_pCGBuilder2.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL);
}

HRESULT CCaptureGraphBase::GetMediaControl(ComPtr<IMediaControl>& control) const
{
    // Assigned before the checks, so the caller's pointer is null on both failures: E_FAIL without
    // a graph, E_NOINTERFACE when the graph lacks the interface.
    control = m_pGraph ? m_pGraph.As<IMediaControl>() : nullptr;
    if (!m_pGraph)
        return E_FAIL;
    return control ? S_OK : E_NOINTERFACE;
}

HRESULT CCaptureGraphBase::ChangeState(int state)
{
    ComPtr<IMediaControl> control;
    HRESULT hr = GetMediaControl(control);
    if (FAILED(hr))
        return hr;
    hr = state == kGraphRunning ? control->Run() : control->Stop();
    // Run may return S_FALSE while filters are still changing state, which counts as success.
    // m_nState is therefore the state asked for, not proof that it was reached; WaitState asks the
    // graph itself. After a failure the old value stands.
    if (SUCCEEDED(hr))
        m_nState = state;
    return hr;
}

// Does the same as RunGraph without a line in the event log.
HRESULT CCaptureGraphBase::RunQuiet()
{
    return ChangeState(kGraphRunning);
}

HRESULT CCaptureGraphBase::StopQuiet()
{
    return ChangeState(kGraphStopped);
}

HRESULT CCaptureGraphBase::RunGraph()
{
    const HRESULT hr = RunQuiet();
    if (SUCCEEDED(hr))
        EventLogPrintf("Run Graph Succeeded");
    return hr;
}

HRESULT CCaptureGraphBase::StopGraph()
{
    const HRESULT hr = StopQuiet();
    if (SUCCEEDED(hr))
        EventLogPrintf("Stop Graph Succeeded");
    return hr;
}

HRESULT CCaptureGraphBase::WaitState(OAFilterState* state)
{
    ComPtr<IMediaControl> control;
    HRESULT hr = GetMediaControl(control);
    if (FAILED(hr))
        return hr;
    OAFilterState now = State_Stopped;
    // If the change is still going on after the wait, GetState returns VFW_S_STATE_INTERMEDIATE, a
    // success code, so a caller that needs a settled state must compare with S_OK. The state
    // pointer may be null.
    hr = control->GetState(kStateWaitMs, &now);
    if (state)
        *state = now;
    return hr;
}

HRESULT CCaptureGraphBase::InitCapDevice(const char* name, bool video)
{
    if (video)
        return FindDevice(CLSID_VideoInputDeviceCategory, DeviceRule::VideoCapture, name, &m_pVideoCapture);
    return FindDevice(CLSID_AudioInputDeviceCategory, DeviceRule::AudioCapture, name, &m_pAudioCapture);
}

// Walks one device category. The matching rules bind the first device that fits into out; the
// collecting rules fill m_AudioDeviceList or m_CompressorList and may pass a null out.
HRESULT CCaptureGraphBase::FindDevice(REFGUID category, DeviceRule rule, const char* wanted, IBaseFilter** out)
{
    if (out)
        *out = nullptr;
    const std::string_view want = wanted ? wanted : "";
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(category, &monikers, 0);
    // An empty category gives S_FALSE and no enumerator. That would pass a SUCCEEDED test, so it
    // is turned into E_FAIL here.
    if (hr != S_OK || !monikers)
        return FAILED(hr) ? hr : E_FAIL;

    // The result when the walk ends without a match. The collecting rules always end that way, so
    // their callers must judge by the list and not by this value.
    hr = E_FAIL;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, &moniker, &fetched) != S_OK || !moniker)
            break;
        const std::string name = FriendlyName(moniker);
        // Applies under every rule, so a device with the skipped prefix can be neither listed nor
        // found by its exact name.
        if (IsSkippedDeviceName(name))
            continue;
        bool match = false;
        if (rule == DeviceRule::CollectAudioDevices) {
            // The lists are only appended to here; a second walk without clearing them first would
            // enter each device twice.
            m_AudioDeviceList.push_back({name, moniker});
        } else if (rule == DeviceRule::CollectCompressors) {
            CompressorEntry entry{name, 0, moniker};
            ComPtr<IBaseFilter> filter;
            // The filter is made only to ask about its dialog and is let go at the end of this
            // pass. A compressor that cannot be made is still listed, with no dialog; the entry
            // keeps the moniker.
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&filter))) &&
                filter) {
                // A query only, no dialog opens. S_FALSE means there is none, hence the comparison
                // with S_OK rather than SUCCEEDED.
                if (auto dialogs = filter.As<IAMVfwCompressDialogs>())
                    entry.hasConfigDialog = dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) == S_OK ? 1 : 0;
            }
            m_CompressorList.push_back(std::move(entry));
        } else {
            match = DeviceNameMatches(rule, name, want);
            // Set before the filter is bound and not cleared anywhere in this walk.
            if (match && rule == DeviceRule::VideoCapture && StartsWithExactly(DisplayName(moniker), kSaa7130DisplayName))
                m_bSaa7130 = 1;
        }
        if (match) {
            if (!out)
                return E_POINTER;
            // The first match decides: if it cannot be bound, its error is returned and later
            // devices of the same name are not tried.
            return moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(out));
        }
    }
    return hr;
}

// ---- Video window --------------------------------------------------------------------------

ComPtr<IVideoWindow> CCaptureGraphBase::VideoWindow() const
{
    return m_pGraph ? m_pGraph.As<IVideoWindow>() : nullptr;
}

HRESULT CCaptureGraphBase::AttachVideoWindow(HWND hwnd, bool onePositionCall)
{
    // Remembers the first window only; a later call with another window moves the picture there
    // but leaves m_hOwnerWnd as it was.
    if (!m_hOwnerWnd)
        m_hOwnerWnd = hwnd;
    auto window = VideoWindow();
    if (!window)
        return E_FAIL;
    RECT client;
    platform::ui::GetClientRect(hwnd, &client);
    const auto owner = reinterpret_cast<OAHWND>(hwnd);
    // Every step is tried even if an earlier one failed, and the caller gets the result of the
    // last, put_Visible.
    HRESULT hr = window->put_Owner(owner);
    hr = window->put_MessageDrain(owner);
    if (onePositionCall) {
        hr = window->SetWindowPosition(client.left, client.top, client.Width(), client.Height());
    } else {
        hr = window->put_Left(client.left);
        hr = window->put_Top(client.top);
        hr = window->put_Width(client.Width());
        hr = window->put_Height(client.Height());
    }
    hr = window->put_WindowStyle(kVideoWindowStyle);
    // Shown last, once owner, position and child style have been set.
    hr = window->put_Visible(OATRUE);
    return hr;
}

HRESULT CCaptureGraphBase::SetVideoWindow(HWND hwnd)
{
    return AttachVideoWindow(hwnd, false);
}

HRESULT CCaptureGraphBase::SetVideoWindowPos(HWND hwnd)
{
    return AttachVideoWindow(hwnd, true);
}

void CCaptureGraphBase::HideVideoWindow()
{
    if (auto window = VideoWindow()) {
        // Hidden before the owner is taken away; a visible video window without an owner would
        // appear as a window of its own on the desktop.
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
    }
}

HRESULT CCaptureGraphBase::SetWindowPosition(LONG left, LONG top, LONG right, LONG bottom)
{
    auto window = VideoWindow();
    if (!window)
        return E_FAIL;
    // Takes edges and converts them to a size: 10, 20, 330, 260 becomes 320 by 240 at 10, 20.
    return window->SetWindowPosition(left, top, right - left, bottom - top);
}

HRESULT CCaptureGraphBase::SetVideoWinSize(LONG left, LONG top, LONG width, LONG height)
{
    if (m_nState == kGraphInitial)
        return E_FAIL;
    auto window = VideoWindow();
    if (!window)
        return E_FAIL;
    if (m_nCaptureBoxMode == kCaptureBoxModeUsbBox) {
        // Only the picture grows; the window keeps the size asked for and clips the overlap. For
        // 720 by 576 the integer divisions give 5 and 6, so the picture goes to -5, -8 with a size
        // of 725 by 582.
        if (auto video = m_pGraph.As<IBasicVideo>())
            video->SetDestinationPosition(-(width / kBoxOverlapX), -(height / kBoxOverlapY) - kBoxOverlapTopExtra,
                                          width + width / kBoxOverlapX, height + height / kBoxOverlapY);
    }
    return window->SetWindowPosition(left, top, width, height);
}

HRESULT CCaptureGraphBase::put_Owner(HWND owner)
{
    auto window = VideoWindow();
    return window ? window->put_Owner(reinterpret_cast<OAHWND>(owner)) : E_FAIL;
}

HRESULT CCaptureGraphBase::put_MessageDrain(HWND drain)
{
    auto window = VideoWindow();
    return window ? window->put_MessageDrain(reinterpret_cast<OAHWND>(drain)) : E_FAIL;
}

HRESULT CCaptureGraphBase::SetWindowForeground(LONG focus)
{
    auto window = VideoWindow();
    return window ? window->SetWindowForeground(focus) : E_FAIL;
}

// ---- Picture and signal ------------------------------------------------------------------

HRESULT CCaptureGraphBase::GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags)
{
    ComPtr<IAMVideoProcAmp> procAmp;
    // E_FAIL means there is no capture device yet; a device without this control gives the query's
    // own error. Either way the caller's values are left untouched.
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&procAmp) : E_FAIL;
    if (FAILED(hr))
        return hr;
    return procAmp->GetRange(property, min, max, step, defaultValue, flags);
}

HRESULT CCaptureGraphBase::SetColor(LONG property, LONG value, LONG flags)
{
    ComPtr<IAMVideoProcAmp> procAmp;
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&procAmp) : E_FAIL;
    if (FAILED(hr))
        return hr;
    return procAmp->Set(property, value, flags);
}

HRESULT CCaptureGraphBase::GetColor(LONG property, LONG* value, LONG* flags)
{
    ComPtr<IAMVideoProcAmp> procAmp;
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&procAmp) : E_FAIL;
    if (FAILED(hr))
        return hr;
    return procAmp->Get(property, value, flags);
}

HRESULT CCaptureGraphBase::SetTVFormat(LONG format)
{
    ComPtr<IAMAnalogVideoDecoder> decoder;
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&decoder) : E_FAIL;
    if (FAILED(hr))
        return hr;
    return decoder->put_TVFormat(format);
}

HRESULT CCaptureGraphBase::GetTVFormat(LONG* format)
{
    ComPtr<IAMAnalogVideoDecoder> decoder;
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&decoder) : E_FAIL;
    if (FAILED(hr))
        return hr;
    return decoder->get_TVFormat(format);
}

HRESULT CCaptureGraphBase::IsSignalLocked(LONG* locked)
{
    EventLogPrintf("IsSignalLocked");
    ComPtr<IAMAnalogVideoDecoder> decoder;
    HRESULT hr = m_pVideoCapture ? m_pVideoCapture.QueryInterface(&decoder) : E_FAIL;
    if (FAILED(hr))
        return hr;
    // Reports the lock on horizontal sync only, non-zero when locked.
    return decoder->get_HorizontalLocked(locked);
}

// ---- Crossbar ------------------------------------------------------------------------------

HRESULT CCaptureGraphBase::InitCrossBar()
{
    // A second call keeps the existing router and the input chosen through it.
    if (m_pCrossbar)
        return S_OK;
    if (!m_pVideoCapture)
        return E_FAIL;
    // Stays E_FAIL when no input pin has the analog video category; otherwise the router's
    // constructor sets it.
    HRESULT hr = E_FAIL;
    for (int n = 0;; ++n) {
        ComPtr<IPin> pin = GetInPin(m_pVideoCapture, n);
        if (!pin)
            break;
        auto properties = pin.As<IKsPropertySet>();
        GUID category{};
        DWORD returned = 0;
        // Pins that offer no property set or no category are passed over, not treated as errors.
        // The first analog video input ends the search.
        if (!properties ||
            FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned)) ||
            category != PIN_CATEGORY_ANALOGVIDEOIN)
            continue;
        m_pCrossbar = std::make_unique<CCrossbarRouter>(pin, &hr);
        long count = 0;
        m_pCrossbar->GetInputCount(&count);
        m_nVideoInputCount = static_cast<int>(count);
        break;
    }
    return hr;
}

HRESULT CCaptureGraphBase::GetVideoInputCount(LONG* count)
{
    if (!m_pCrossbar)
        return E_FAIL;
    if (!count)
        return E_POINTER;
    // The router counts in long and this interface in LONG, which need not be the same type, so a
    // local takes the value. It starts at 0, so the caller gets a defined count even if the router
    // fails without writing one.
    long n = 0;
    const HRESULT hr = m_pCrossbar->GetInputCount(&n);
    *count = static_cast<LONG>(n);
    return hr;
}

HRESULT CCaptureGraphBase::GetVideoInputName(LONG index, char* buf, long size)
{
    return m_pCrossbar ? m_pCrossbar->GetInputName(index, buf, size) : E_FAIL;
}

HRESULT CCaptureGraphBase::SetVideoCurSource(LONG index)
{
    // The index is passed on without a range check here.
    return m_pCrossbar ? m_pCrossbar->SetInputIndex(index) : E_FAIL;
}

HRESULT CCaptureGraphBase::GetVideoCurSource(LONG* index)
{
    if (!m_pCrossbar)
        return E_FAIL;
    if (!index)
        return E_POINTER;
    long n = 0;
    const HRESULT hr = m_pCrossbar->GetInputIndex(&n);
    *index = static_cast<LONG>(n);
    return hr;
}

}  // namespace nxcapture
