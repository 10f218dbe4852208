/*
 * Plays one media file through a DirectShow filter graph, either an ordinary file that RenderFile
 * connects or a time-shift file that is still growing, for which the source, splitter and decoders
 * are put together by hand. Open builds the graph and obtains its interfaces, SetNotifyWindow ties
 * it to a window, and Close stops it and lets everything go. In between, the methods share
 * m_nState, which decides whether a run, pause or stop is accepted, and m_bTimeShiftMode, which
 * together with the codec set decides how positions are handled. Graph events reach the window as
 * messages, which HandleGraphEvent then drains.
 */
#include "capture/PlayBackGraph.h"

#include "capture/CaptureGraph.h"
#include "capture/CaptureGraphBase.h"
#include "capture/GraphHelpers.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/outside/TimeShiftApi.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <iterator>

namespace nxcapture {

namespace {

// The codec set number is the index into this table, so the order of the rows must agree with
// kCodecSetHt and kCodecSetCyberLink. The fields are filled by position in the order
// PlaybackCodecSet declares them; swapping two GUIDs would still compile.
constexpr PlaybackCodecSet kPlaybackCodecSets[] = {
    // The HT set.
    {MakeGuid("527E1AD6-58AE-4382-AFAA-230EAAE87A46"), MakeGuid("F6B4FD69-2C89-4B23-BDE6-73E3726E543B"),
     MakeGuid("4A844AFA-33B8-4133-A3C9-4324B4B49B15"), MakeGuid("202822C5-2C23-4530-9A80-B64513158173"),
     "HT Audio Decoder", "HT Video Decoder"},
    // The CyberLink set.
    {MakeGuid("6FF56EA7-6FA8-4B01-BC50-628FFDA7AFB0"), MakeGuid("EA0FEB5F-856B-40E2-B6BE-7BE24D35CAB2"),
     MakeGuid("81A7C3CF-8911-41F5-A3B1-5AB6FAC13827"), MakeGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF"),
     "CyberLink Audio Decoder", "CyberLink Video Decoder"},
};

// DirectShow media time counts in units of 100 nanoseconds, so one second is 10,000,000 units.
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
// How far behind the end of a growing time-shift file a seek goes at most.
constexpr LONGLONG kLiveEdgeMarginSeconds = 1;
// The stop position that lets a time-shift graph play on into its growing file.
constexpr LONGLONG kNoStop = 0x7FFFFFFFFFFFFFFF;
// The stop flags the CyberLink set's time-shift seek passes with no stop position.
constexpr DWORD kCyberLinkStopFlags = 0x80000000;
// WS_CHILD makes the video window part of the owner's client area; the clip styles keep siblings
// and children from being painted over.
constexpr LONG kVideoWindowStyle = static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
// INFINITE has all bits set and becomes -1 as a LONG, the value WaitForCompletion takes as no time
// limit.
constexpr LONG kWaitForever = static_cast<LONG>(INFINITE);

// The automation interfaces carry window handles as integers, hence the cast.
OAHWND Oa(HWND hwnd)
{
    return reinterpret_cast<OAHWND>(hwnd);
}

// A null object or an interface that is not supported both give a null pointer, so callers need
// one test. The returned pointer holds its own reference.
template <class I>
ComPtr<I> Query(IUnknown* object)
{
    ComPtr<I> out;
    if (object)
        object->QueryInterface(I::kIid, reinterpret_cast<void**>(&out));
    return out;
}

}  // namespace

// A number past the table gives an empty set instead of a read beyond the array. With two rows, 0
// and 1 find a set and 2 does not. DWORD is unsigned, so no check for negative values is needed.
PlaybackCodecSet PlaybackCodecSetFilters(DWORD codec)
{
    if (codec < std::size(kPlaybackCodecSets))
        return kPlaybackCodecSets[codec];
    return {};
}

// The codec set is read once per object, so a changed setting takes effect with the next object.
// m_Codec is computed from m_dwCodec, which must therefore be declared before it in the class.
CPlayBackGraph::CPlayBackGraph() : m_dwCodec(ReadCodecSet()), m_Codec(PlaybackCodecSetFilters(m_dwCodec)) {}

CPlayBackGraph::~CPlayBackGraph()
{
    if (m_nState != kPlayStateClosed)
        Close();
    // A close whose stop failed leaves the filters held; they go with the object.
    ReleaseAll();
}

// The codec set matters in time-shift mode only. For an ordinary file both this test and
// IsCyberLinkTimeShift are false, and the position methods take their plain path.
bool CPlayBackGraph::IsHtTimeShift() const
{
    return m_bTimeShiftMode && m_dwCodec == kCodecSetHt;
}

bool CPlayBackGraph::IsCyberLinkTimeShift() const
{
    return m_bTimeShiftMode && m_dwCodec == kCodecSetCyberLink;
}

// ---- Open and close -----------------------------------------------------------------------------

HRESULT CPlayBackGraph::Open(const char* path, int timeShiftMode)
{
    if (!path)
        return E_POINTER;
    // The old graph goes first: closing it clears the mode it was opened in.
    if (m_nState != kPlayStateClosed)
        Close();
    // Any non-zero argument becomes 1.
    m_bTimeShiftMode = timeShiftMode ? 1 : 0;
    m_szFile = platform::text::Utf8ToUtf16(path);

    HRESULT hr = m_pGraph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    // Without the renderer RenderFile would take one that cannot mix the on-screen display.
    m_Vmr.Create(m_pGraph);

    // Shared exit for failures once the graph object exists.
    auto fail = [this](HRESULT failure) {
        // Nothing of a graph that did not open stays held: the next open starts clean.
        ReleaseAll();
        // Cleared after ReleaseAll, which still reads the mode to decide whether the time-shift
        // source must be told to stop following the file.
        m_bTimeShiftMode = 0;
        m_szFile.clear();
        return failure;
    };

    if (m_bTimeShiftMode) {
        // Letterboxing keeps the picture's proportions in a window of another shape. A renderer
        // without this control is logged and playback goes on.
        if (auto aspect = Query<IVMRAspectRatioControl>(m_Vmr.Filter()))
            aspect->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX);
        else
            platform::OutputDebugString("Query IVMRAspectRatioControl Fail!");
        EventLogPrintf("Open File For Time Shifting");
        hr = BuildTimeShiftGraph(path);
    } else {
        EventLogPrintf("Open File For Play Back");
        hr = m_pGraph->RenderFile(m_szFile.c_str(), nullptr);
    }
    if (FAILED(hr))
        return fail(hr);
    // Keeps the success code of the build, because hr is overwritten by the queries below.
    // RenderFile can succeed with a code other than S_OK, for instance when just some of the
    // streams could be rendered, and the caller gets to see it.
    const HRESULT opened = hr;

    // Control, events and seeking are required, and lacking one of them undoes the open. The
    // video, audio and frame step interfaces further down are optional; methods that need them
    // check for null.
    if (FAILED(hr = m_pGraph.QueryInterface(&m_pMediaControl)) || FAILED(hr = m_pGraph.QueryInterface(&m_pMediaEvent)) ||
        FAILED(hr = m_pGraph.QueryInterface(&m_pMediaSeeking)))
        return fail(hr);
    // A failure here does not fail the open, as the duration can be asked for again later.
    m_pMediaSeeking->GetDuration(&m_llDuration);

    m_pVideoWindow = m_pGraph.As<IVideoWindow>();
    m_pBasicVideo = m_pGraph.As<IBasicVideo>();
    if (m_pBasicVideo)
        m_pBasicVideo->GetVideoSize(&m_lVideoWidth, &m_lVideoHeight);
    m_bAudioOnly = (m_pVideoWindow && m_pBasicVideo) ? 0 : 1;
    m_pBasicAudio = m_pGraph.As<IBasicAudio>();

    // CanStep says no with S_FALSE, which is a success code, so the test has to be for S_OK
    // itself. If it is not met m_pFrameStep stays null and both step methods return E_NOINTERFACE.
    if (auto step = m_pGraph.As<IVideoFrameStep>(); step && step->CanStep(0, nullptr) == S_OK)
        m_pFrameStep = step;

    m_bFullScreen = 0;
    m_dRate = 1.0;
    m_nState = kPlayStateStopped;
    // In IBasicAudio's scale 0 is full volume and lower levels are negative.
    m_lVolume = 0;
    EventLogPrintf("Open File Successful");
    // The entry in the running object table is an extra, so a failure to register does not fail
    // the open. Zero means not registered, which is what Close tests for.
    if (FAILED(AddGraphToRot(m_pGraph, &m_dwRotRegister)))
        m_dwRotRegister = 0;
    return opened;
}

// Builds the chain source, splitter, decoders, renderer, with the renderer already added by Open.
// On a failure it returns at once and leaves what it has created in the members; the caller's
// ReleaseAll cleans up.
HRESULT CPlayBackGraph::BuildTimeShiftGraph(const char* path)
{
    EventLogPrintf("Load Time Shifting Source");
    HRESULT hr = m_pTimeShiftSource.CoCreateInstance(m_Codec.timeShiftSource, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        EventLogPrintf("Load AsyncReader Error!");
        return hr;
    }
    m_pGraph->AddFilter(m_pTimeShiftSource, platform::text::Utf8ToUtf16(kTimeShiftSourceName).c_str());
    auto fileSource = m_pTimeShiftSource.As<IFileSourceFilter>();
    if (!fileSource)
        return E_NOINTERFACE;
    // A file that cannot be opened says why: the source has no pin to connect then.
    hr = fileSource->Load(platform::text::Utf8ToUtf16(path).c_str(), nullptr);
    if (FAILED(hr)) {
        EventLogPrintf("Load Time Shifting File Error!");
        return hr;
    }

    hr = m_pSplitter.CoCreateInstance(m_Codec.splitter, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        EventLogPrintf("Load MPEGSplitter Filter Error!");
        return hr;
    }
    m_pGraph->AddFilter(m_pSplitter, platform::text::Utf8ToUtf16(kTimeShiftSplitterName).c_str());
    // Connect works between filters of the same graph, so both have to be added before this call.
    hr = m_pGraph->Connect(GetOutPin(m_pTimeShiftSource, 0), GetInPin(m_pSplitter, 0));
    if (FAILED(hr)) {
        EventLogPrintf("Connect Source To Split Error");
        return hr;
    }

    // The graph keeps the decoders; Render connects the splitter's outputs to them.
    ComPtr<IBaseFilter> audio;
    // The decoders are added before anything is rendered because Render tries filters already in
    // the graph before it searches the registered ones. Without this it could pick other decoders.
    hr = audio.CoCreateInstance(m_Codec.audioDecoder, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(audio, platform::text::Utf8ToUtf16(m_Codec.audioDecoderName).c_str());
    if (FAILED(hr)) {
        EventLogPrintf("Load Audio Decoder Error");
        return hr;
    }
    ComPtr<IBaseFilter> video;
    hr = video.CoCreateInstance(m_Codec.videoDecoder, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(video, platform::text::Utf8ToUtf16(m_Codec.videoDecoderName).c_str());
    if (FAILED(hr)) {
        EventLogPrintf("Load Video Decoder Error");
        return hr;
    }

    // The second output is optional: it may be missing or fail to render without failing the open.
    // The result comes from output 0 alone.
    if (auto second = GetOutPin(m_pSplitter, 1))
        m_pGraph->Render(second);
    hr = m_pGraph->Render(GetOutPin(m_pSplitter, 0));
    if (FAILED(hr))
        EventLogPrintf("Render Pin Error");
    EventLogPrintf("Load Time Shifting Successful");
    return hr;
}

// Needs an open graph; without one there is no event interface and the result is E_POINTER. From
// here on the graph posts WM_PLAYBACK_GRAPHNOTIFY to hwnd when events are waiting, and the window
// is expected to answer by calling HandleGraphEvent.
HRESULT CPlayBackGraph::SetNotifyWindow(HWND hwnd)
{
    if (!hwnd)
        return E_FAIL;
    if (!m_pMediaEvent)
        return E_POINTER;
    HRESULT hr = m_pMediaEvent->SetNotifyWindow(Oa(hwnd), WM_PLAYBACK_GRAPHNOTIFY, 0);
    if (FAILED(hr))
        return hr;
    // A graph without video needs no more than the event window. m_hNotifyWnd is not set in this
    // case.
    if (!m_pVideoWindow || !m_pBasicVideo)
        return S_OK;
    // The owner is set first because the child style needs a parent window.
    if (FAILED(hr = m_pVideoWindow->put_Owner(Oa(hwnd))))
        return hr;
    if (FAILED(hr = m_pVideoWindow->put_WindowStyle(kVideoWindowStyle)))
        return hr;
    // Passes mouse and keyboard messages of the video window to hwnd, which would not see them
    // otherwise.
    m_pVideoWindow->put_MessageDrain(Oa(hwnd));
    RECT client{};
    platform::ui::GetClientRect(hwnd, &client);
    // SetWindowPosition takes a width and a height, not the right and bottom edges.
    m_pVideoWindow->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
    m_hNotifyWnd = hwnd;
    EventLogPrintf("Set Video Window!");
    return S_OK;
}

// Stops the graph, detaches it from its window and releases it, in that order. The return value is
// that of the last step that ran, so E_FAIL comes back when there was nothing to close.
HRESULT CPlayBackGraph::Close()
{
    HRESULT hr = E_FAIL;
    if (m_pMediaControl) {
        // A graph that does not stop is left as it is, with its state and interfaces kept, so that
        // Close can be called again.
        hr = m_pMediaControl->Stop();
        if (FAILED(hr))
            return hr;
        hr = E_FAIL;
    }
    m_nState = kPlayStateStopped;
    m_bFullScreen = 0;
    // The video window is hidden and given up by its owner before it is released; otherwise it
    // could stay on screen or go on sending messages to the old owner.
    if (m_pVideoWindow) {
        hr = m_pVideoWindow->put_Visible(OAFALSE);
        hr = m_pVideoWindow->put_Owner(0);
    }
    if (m_pMediaEvent) {
        LONG code = 0;
        // Returns at once: the graph is stopped.
        hr = m_pMediaEvent->WaitForCompletion(kWaitForever, &code);
        // Ends the notifications before the event interface is released, so no new ones are posted
        // to a window that may go away.
        hr = m_pMediaEvent->SetNotifyWindow(0, 0, 0);
    }
    // The registration belongs to this graph and is taken back while the graph is still held.
    if (m_dwRotRegister) {
        RemoveGraphFromRot(m_dwRotRegister);
        m_dwRotRegister = 0;
    }
    ReleaseAll();
    m_nState = kPlayStateClosed;
    // Reset after ReleaseAll, which needs the mode.
    m_bTimeShiftMode = 0;
    m_hNotifyWnd = nullptr;
    EventLogPrintf("Close File");
    return hr;
}

// Drops the filters and interfaces first and the graph last. It changes neither m_nState nor the
// mode; Open and Close see to those.
void CPlayBackGraph::ReleaseAll()
{
    if (m_pTimeShiftSource) {
        // The file is taken as complete, so that no reader waits for it to grow.
        if (m_bTimeShiftMode)
            if (auto timeShift = Query<ITimeShiftSource>(m_pTimeShiftSource))
                timeShift->FollowFile(0, 0);
        m_pTimeShiftSource = nullptr;
    }
    m_pSplitter = nullptr;
    m_pMediaEvent = nullptr;
    m_pMediaSeeking = nullptr;
    m_pMediaControl = nullptr;
    m_pBasicAudio = nullptr;
    m_pBasicVideo = nullptr;
    m_pVideoWindow = nullptr;
    m_pFrameStep = nullptr;
    // Teardown is given the graph, so it has to come before m_pGraph is cleared.
    m_Vmr.Teardown(m_pGraph);
    if (m_pGraph) {
        m_pGraph = nullptr;
        EventLogPrintf("Release All Interface");
    }
}

// ---- Window ----------------------------------------------------------------------------------------

HRESULT CPlayBackGraph::MoveVideoWindow(LONG left, LONG top, LONG right, LONG bottom)
{
    if (!m_pVideoWindow)
        return E_NOINTERFACE;
    if (!m_hNotifyWnd)
        return E_FAIL;
    // The edges become a size: left 10, top 20, right 330, bottom 260 gives a window 320 wide and
    // 240 high.
    return m_pVideoWindow->SetWindowPosition(left, top, right - left, bottom - top);
}

HRESULT CPlayBackGraph::GetVideoSize(LONG* width, LONG* height)
{
    if (!m_pBasicVideo)
        return E_NOINTERFACE;
    return m_pBasicVideo->GetVideoSize(width, height);
}

HRESULT CPlayBackGraph::SetMessageDrain(HWND hwnd)
{
    if (!m_pVideoWindow)
        return E_NOINTERFACE;
    return m_pVideoWindow->put_MessageDrain(Oa(hwnd));
}

HRESULT CPlayBackGraph::GetMessageDrain(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    if (!m_pVideoWindow)
        return E_FAIL;
    OAHWND drain = 0;
    const HRESULT hr = m_pVideoWindow->get_MessageDrain(&drain);
    // The caller's handle is written on success only.
    if (SUCCEEDED(hr))
        *hwnd = reinterpret_cast<HWND>(drain);
    return hr;
}

HRESULT CPlayBackGraph::ToggleFullScreen()
{
    if (!m_pBasicVideo || !m_pVideoWindow)
        return E_NOINTERFACE;
    // The window is asked for its mode instead of relying on m_bFullScreen, which follows only
    // after a successful switch.
    LONG on = OAFALSE;
    HRESULT hr = m_pVideoWindow->get_FullScreenMode(&on);
    if (FAILED(hr))
        return hr;
    // OATRUE is -1, so the test is against OAFALSE instead of for the value 1.
    if (on != OAFALSE) {
        hr = m_pVideoWindow->put_FullScreenMode(OAFALSE);
        if (SUCCEEDED(hr))
            m_bFullScreen = 0;
    } else {
        hr = m_pVideoWindow->put_FullScreenMode(OATRUE);
        if (SUCCEEDED(hr))
            m_bFullScreen = 1;
    }
    return hr;
}

HRESULT CPlayBackGraph::SetWindowForeground(LONG focus)
{
    if (!m_pVideoWindow)
        return E_NOINTERFACE;
    return m_pVideoWindow->SetWindowForeground(focus);
}

HRESULT CPlayBackGraph::put_Top(LONG top)
{
    if (!m_pVideoWindow)
        return E_NOINTERFACE;
    return m_pVideoWindow->put_Top(top);
}

// ---- Events ----------------------------------------------------------------------------------------

HRESULT CPlayBackGraph::HandleGraphEvent()
{
    // A notification can still be in the window's message queue after Close; it then counts as
    // handled.
    if (!m_pMediaEvent)
        return S_OK;
    HRESULT result = S_OK;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // The timeout of 0 makes GetEvent fail as soon as the queue is empty, which ends the loop. One
    // message can stand for several events, so the whole queue is drained.
    while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &param1, &param2, 0))) {
        // Parameters may own memory, so they are freed for every event. They are not used
        // afterwards, and code is a plain number that stays valid.
        m_pMediaEvent->FreeEventParams(code, param1, param2);
        if (code != EC_COMPLETE)
            continue;
        // A file that ends starts again from the beginning.
        LONGLONG start = 0;
        result = m_pMediaSeeking ? m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                                 AM_SEEKING_NoPositioning)
                                 : E_NOINTERFACE;
        // If the jump to the start is refused, the graph is stopped instead, and the result of
        // that stop replaces the error.
        if (FAILED(result)) {
            result = m_pMediaControl ? m_pMediaControl->Stop() : E_NOINTERFACE;
            if (FAILED(result))
                break;
        }
    }
    return result;
}

// ---- Frame steps and rate -----------------------------------------------------------------------

HRESULT CPlayBackGraph::StepFrames(int frames)
{
    if (!m_pFrameStep)
        return E_NOINTERFACE;
    // S_FALSE means the step is not possible; it is returned as it is, so a caller has to compare
    // with S_OK to notice.
    const HRESULT can = m_pFrameStep->CanStep(frames, nullptr);
    if (can != S_OK)
        return can;
    if (m_nState != kPlayStatePaused)
        Pause();
    return m_pFrameStep->Step(static_cast<DWORD>(frames), nullptr);
}

HRESULT CPlayBackGraph::StepOneFrame()
{
    if (!m_pFrameStep)
        return E_NOINTERFACE;
    if (m_nState != kPlayStatePaused)
        Pause();
    return m_pFrameStep->Step(1, nullptr);
}

HRESULT CPlayBackGraph::AdjustRate(double adjust)
{
    if (adjust == 0.0 || !m_pMediaSeeking)
        return E_NOINTERFACE;
    // The change is added to the rate the graph reports, not to m_dRate: a graph at 1.0 adjusted
    // by 0.25 goes to 1.25. m_dRate follows only if the graph accepts the new rate.
    double rate = 1.0;
    HRESULT hr = m_pMediaSeeking->GetRate(&rate);
    if (FAILED(hr))
        return hr;
    hr = m_pMediaSeeking->SetRate(rate + adjust);
    if (SUCCEEDED(hr))
        m_dRate = rate + adjust;
    return hr;
}

HRESULT CPlayBackGraph::SetRate(double rate)
{
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pMediaSeeking->SetRate(rate);
    if (SUCCEEDED(hr))
        m_dRate = rate;
    return hr;
}

HRESULT CPlayBackGraph::GetRate(double* rate)
{
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    // The stored rate is refreshed even if the caller passes null.
    const HRESULT hr = m_pMediaSeeking->GetRate(&m_dRate);
    if (SUCCEEDED(hr) && rate)
        *rate = m_dRate;
    return hr;
}

// ---- Positions -------------------------------------------------------------------------------------

HRESULT CPlayBackGraph::AvailableSeconds(int which, int* seconds)
{
    // Without a time-shift source, or with one that lacks this interface, the query gives null and
    // the call fails.
    auto timeShift = Query<ITimeShiftSource>(m_pTimeShiftSource);
    if (!timeShift)
        return E_NOINTERFACE;
    return timeShift->GetAvailableSeconds(which, seconds);
}

// Seeks in one of three ways: clamped with special stop flags, clamped between two changes of the
// stop position, or directly for an ordinary file. In time-shift mode the clamped value is written
// back through position, so the caller sees where the seek really went.
HRESULT CPlayBackGraph::SetPositions(LONGLONG* position, LONGLONG*)
{
    EventLogPrintf("Set File Position");
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    if (!position)
        return E_POINTER;
    if (IsCyberLinkTimeShift()) {
        // Only what has been written can be played: a position past it would leave the
        // player's clock ahead of its pictures; right at the written end the pictures starve.
        LONGLONG earliest = 0;
        LONGLONG latest = 0;
        if (SUCCEEDED(m_pMediaSeeking->GetAvailable(&earliest, &latest))) {
            // With 60 seconds written, latest is 600,000,000 and a request for 700,000,000 becomes
            // 590,000,000. With half a second written the margin would give -5,000,000; the inner
            // max lifts that to earliest, since std::clamp needs a lower bound that is not above
            // the upper one.
            earliest = std::max<LONGLONG>(earliest, 0);
            *position = std::clamp(*position, earliest, std::max(latest - kLiveEdgeMarginSeconds * kUnitsPerSecond, earliest));
        }
        const HRESULT hr = m_pMediaSeeking->SetPositions(position, AM_SEEKING_AbsolutePositioning, nullptr, kCyberLinkStopFlags);
        if (SUCCEEDED(hr))
            m_llPosition = *position;
        return hr;
    }

    const bool htTimeShift = IsHtTimeShift();
    if (htTimeShift) {
        // Only what has been written can be played: the position is kept inside it, a second
        // short of its end (right at the written end the pictures starve), and the stop at
        // that second keeps the seek there.
        int earliest = 0;
        int latest = 0;
        HRESULT hr = AvailableSeconds(kTimeShiftEarliest, &earliest);
        if (SUCCEEDED(hr))
            hr = AvailableSeconds(kTimeShiftLatest, &latest);
        if (FAILED(hr))
            return hr;
        // The source reports whole seconds. With 5 to 65 available, latest becomes 64 and a
        // request for 70 seconds is set to 640,000,000 units. The second max keeps the range valid
        // when less than a second is there.
        earliest = std::max(earliest, 0);
        latest = std::max(latest - int(kLiveEdgeMarginSeconds), earliest);
        *position = std::clamp<LONGLONG>(*position, earliest * kUnitsPerSecond, latest * kUnitsPerSecond);
        // The values below are in 100-nanosecond units, so the graph must be set to that format
        // before it gets them.
        m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
        LONGLONG stop = latest * kUnitsPerSecond;
        hr = m_pMediaSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
        if (FAILED(hr))
            return hr;
    }
    // Seeking to a key frame lets the decoder start with a complete picture, at the price of
    // landing near the position instead of exactly on it.
    const HRESULT seek = m_pMediaSeeking->SetPositions(position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                                       nullptr, AM_SEEKING_NoPositioning);
    if (SUCCEEDED(seek))
        m_llPosition = *position;
    if (!htTimeShift)
        return seek;
    // The graph plays on into the growing file.
    LONGLONG noStop = kNoStop;
    // The stop is lifted even if the seek failed, since otherwise playback would end at the
    // temporary stop. An error from the seek is reported before one from this call.
    const HRESULT lift = m_pMediaSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &noStop, AM_SEEKING_AbsolutePositioning);
    return FAILED(seek) ? seek : lift;
}

HRESULT CPlayBackGraph::GetPositions(LONGLONG* position, LONGLONG* duration)
{
    EventLogPrintf("Get File Position");
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    LONGLONG current = 0;
    LONGLONG stop = 0;
    // What goes out as the duration is the graph's stop position. Both results are stored first,
    // so either pointer may be null.
    const HRESULT hr = m_pMediaSeeking->GetPositions(&current, &stop);
    if (FAILED(hr))
        return hr;
    m_llPosition = current;
    m_llDuration = stop;
    if (position)
        *position = current;
    if (duration)
        *duration = stop;
    return hr;
}

HRESULT CPlayBackGraph::GetDuration(LONGLONG* duration)
{
    EventLogPrintf("Get File Duration");
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    if (IsCyberLinkTimeShift()) {
        LONGLONG value = 0;
        const HRESULT hr = m_pMediaSeeking->GetDuration(&value);
        if (SUCCEEDED(hr) && duration)
            *duration = value;
        return hr;
    }
    // The length of a growing file is what has been written so far: 90 available seconds give
    // 900,000,000 units. It is asked for afresh on each call and not kept in m_llDuration.
    if (IsHtTimeShift()) {
        int latest = 0;
        const HRESULT hr = AvailableSeconds(kTimeShiftLatest, &latest);
        if (SUCCEEDED(hr) && duration)
            *duration = latest * kUnitsPerSecond;
        return hr;
    }
    const HRESULT hr = m_pMediaSeeking->GetDuration(&m_llDuration);
    if (SUCCEEDED(hr) && duration)
        *duration = m_llDuration;
    return hr;
}

HRESULT CPlayBackGraph::GetAvailableSeek(LONGLONG* earliest, LONGLONG* latest)
{
    EventLogPrintf("Get Available Seek");
    if (!earliest || !latest)
        return E_POINTER;
    *earliest = 0;
    *latest = 0;
    // This range is the full one; the one-second margin is applied by SetPositions, so a seek to
    // the reported latest position lands a second before it.
    if (IsHtTimeShift()) {
        int first = 0;
        int last = 0;
        HRESULT hr = AvailableSeconds(kTimeShiftEarliest, &first);
        if (SUCCEEDED(hr))
            hr = AvailableSeconds(kTimeShiftLatest, &last);
        if (SUCCEEDED(hr)) {
            *earliest = first * kUnitsPerSecond;
            *latest = last * kUnitsPerSecond;
        }
        return hr;
    }
    if (!m_pMediaSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pMediaSeeking->GetAvailable(earliest, latest);
    if (FAILED(hr) && !m_bTimeShiftMode) {
        *earliest = 0;
        *latest = 0;
    }
    return hr;
}

// ---- Run, pause, stop ------------------------------------------------------------------------------

HRESULT CPlayBackGraph::Stop()
{
    if (!m_pMediaControl || !m_pMediaSeeking)
        return E_FAIL;
    // Accepted only while running or paused, so a second Stop in a row returns E_FAIL.
    if (m_nState != kPlayStatePaused && m_nState != kPlayStateRunning)
        return E_FAIL;
    HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
        return hr;
    m_nState = kPlayStateStopped;
    LONGLONG start = 0;
    // Rewinds before the pause below, so that the picture shown is the first one. m_nState stays
    // at stopped although the graph itself is paused, and Play or Pause will then run it.
    m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // Paused, so that the first picture stays visible.
    return m_pMediaControl->Pause();
}

// Works as a toggle: a running graph is paused, a paused or stopped one is set running. The state
// changes only when the graph accepts the call, and a closed graph gives E_FAIL.
HRESULT CPlayBackGraph::Pause()
{
    if (!m_pMediaControl)
        return E_FAIL;
    if (m_nState == kPlayStateRunning) {
        const HRESULT hr = m_pMediaControl->Pause();
        if (SUCCEEDED(hr))
            m_nState = kPlayStatePaused;
        return hr;
    }
    if (m_nState == kPlayStateStopped || m_nState == kPlayStatePaused) {
        const HRESULT hr = m_pMediaControl->Run();
        if (SUCCEEDED(hr))
            m_nState = kPlayStateRunning;
        return hr;
    }
    return E_FAIL;
}

// Unlike Pause this never pauses: called on a running graph it returns E_FAIL and leaves it
// playing.
HRESULT CPlayBackGraph::Play()
{
    if (!m_pMediaControl)
        return E_FAIL;
    if (m_nState != kPlayStateStopped && m_nState != kPlayStatePaused)
        return E_FAIL;
    const HRESULT hr = m_pMediaControl->Run();
    if (SUCCEEDED(hr))
        m_nState = kPlayStateRunning;
    return hr;
}

// ---- Sound -----------------------------------------------------------------------------------------

HRESULT CPlayBackGraph::SetVolume(LONG volume)
{
    if (!m_pGraph || !m_pBasicAudio)
        return E_NOINTERFACE;
    // The level is remembered only once the graph has taken it, as ToggleMute goes back to it.
    const HRESULT hr = m_pBasicAudio->put_Volume(volume);
    if (SUCCEEDED(hr))
        m_lVolume = volume;
    return hr;
}

HRESULT CPlayBackGraph::GetVolume(LONG* volume)
{
    if (!m_pGraph || !m_pBasicAudio)
        return E_NOINTERFACE;
    if (!volume)
        return E_POINTER;
    const HRESULT hr = m_pBasicAudio->get_Volume(volume);
    // While muted the level read is the silence; the level to go back to stays.
    if (SUCCEEDED(hr) && !m_bMuted)
        m_lVolume = *volume;
    return hr;
}

// Mutes by setting the silent level and unmutes by setting m_lVolume again. With a remembered
// level of -1000, the first call silences the sound and the second restores -1000.
HRESULT CPlayBackGraph::ToggleMute()
{
    if (!m_pGraph || !m_pBasicAudio)
        return E_NOINTERFACE;
    if (m_bMuted) {
        const HRESULT hr = m_pBasicAudio->put_Volume(m_lVolume);
        m_bMuted = 0;
        return hr;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(kVolumeSilent);
    m_bMuted = 1;
    return hr;
}

}  // namespace nxcapture
