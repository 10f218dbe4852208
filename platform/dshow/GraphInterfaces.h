// The filter graph manager's interfaces: building the graph (IFilterGraph, IGraphBuilder),
// running it (IMediaControl, IMediaFilter), its events (IMediaEvent(Ex), and
// IMediaEventSink for filters), seeking (IMediaSeeking), and the audio and video
// controls it forwards to its renderers (IBasicAudio, IBasicVideo, IVideoWindow,
// IVideoFrameStep). Create the manager with CoCreateInstance(CLSID_FilterGraph).
#pragma once

#include "platform/dshow/Interfaces.h"

struct IEnumFilters;

using OAFilterState = LONG;  // a FILTER_STATE value
using OAHWND = LONG_PTR;     // a window handle carried as an integer
using OAEVENT = LONG_PTR;    // a platform::Event* carried as an integer
using REFTIME = double;      // seconds
constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

// ---- Events ---------------------------------------------------------------------------
// Parameters are integers unless said; none of these carries memory to free.
constexpr LONG EC_COMPLETE = 0x01;              // (HRESULT, 0): every renderer reached end of stream
constexpr LONG EC_USERABORT = 0x02;             // (0, 0): the user closed the video window
constexpr LONG EC_ERRORABORT = 0x03;            // (HRESULT, 0): streaming stopped on an error
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x04;  // (HRESULT, 0): one stream stopped on an error
constexpr LONG EC_REPAINT = 0x05;               // (IPin*, 0): a renderer needs a new frame
constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x06;    // (MAKELONG(width, height), 0)
constexpr LONG EC_CLOCK_CHANGED = 0x07;         // (0, 0): the graph's reference clock changed
constexpr LONG EC_PAUSED = 0x08;                // (HRESULT, 0): a pause requested earlier is complete
constexpr LONG EC_DEVICE_LOST = 0x09;           // (IUnknown*, 0 removed / 1 back)
constexpr LONG EC_STEP_COMPLETE = 0x0A;         // (FALSE, 0): a frame step finished
constexpr LONG EC_WINDOW_DESTROYED = 0x0B;      // (IBaseFilter*, 0): a renderer's window went away
constexpr LONG EC_USER = 0x8000;                // first code free for private events

// IMediaEventEx::SetNotifyFlags.
constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;  // no window messages, no event handle signals

// ---- Seeking ----------------------------------------------------------------------------
// Positioning flags for SetPositions (the low two bits say how; the rest modify).
constexpr DWORD AM_SEEKING_NoPositioning = 0x00;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x01;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x02;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x03;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x03;
constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x04;
constexpr DWORD AM_SEEKING_ReturnTime = 0x08;
constexpr DWORD AM_SEEKING_Segment = 0x10;
constexpr DWORD AM_SEEKING_NoFlush = 0x20;

// Capabilities.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x001;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x002;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x004;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x008;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x010;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x020;
constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x040;
constexpr DWORD AM_SEEKING_CanDoSegments = 0x080;
constexpr DWORD AM_SEEKING_Source = 0x100;

// ---- Building ----------------------------------------------------------------------------

struct IFilterGraph : IUnknown {
    COM_INTERFACE(IFilterGraph, IUnknown, "D8F08473-F8B4-4A8A-9E00-E7AC4569AF21");
    // Names are unique in a graph: a taken name gets " 0001" (and so on) appended and the
    // result is VFW_S_DUPLICATE_NAME. A null name takes a name of the graph's choosing.
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCOLESTR name) = 0;
    // Stops the filter, disconnects its pins (both sides) and lets it go. Meant for a
    // stopped graph: in a running one the neighbours keep their side of the connection
    // until they stop (their data then goes nowhere).
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // A snapshot of the filters in the order they were added.
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(LPCOLESTR name, IBaseFilter** filter) = 0;
    // Connects exactly these two pins, no filter in between; the graph must be stopped.
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
    // Breaks and makes again the connection of `pin`, negotiating the type anew.
    virtual HRESULT Reconnect(IPin* pin) = 0;
    // Breaks this side only; call it for both pins, or remove a filter.
    virtual HRESULT Disconnect(IPin* pin) = 0;
    // The audio renderer's clock when one offers a clock, else the system clock.
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IEnumFilters : IUnknown {
    COM_INTERFACE(IEnumFilters, IUnknown, "F5E260C4-3A1A-450E-AFE8-80A50381015B");
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** clone) = 0;
};

struct IGraphBuilder : IFilterGraph {
    COM_INTERFACE(IGraphBuilder, IFilterGraph, "76F0D140-7FB9-449D-B347-C99E80D527FA");
    // Directly, else through registered filters (highest merit first) placed between.
    // VFW_E_CANNOT_CONNECT when nothing works; the graph is left as it was.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
    // Completes the stream from `output` to renderers: filters already in the graph are
    // tried first, then registered ones. VFW_E_CANNOT_RENDER when nothing works.
    virtual HRESULT Render(IPin* output) = 0;
    // Adds the registered source for the file and renders its outputs.
    virtual HRESULT RenderFile(LPCOLESTR file, LPCOLESTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCOLESTR file, LPCOLESTR filterName, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

// ---- Running -------------------------------------------------------------------------------

struct IMediaControl : IUnknown {
    COM_INTERFACE(IMediaControl, IUnknown, "88DD21C7-F769-494E-BBB3-9FAA90B38504");
    // S_FALSE when some filter finishes the change later.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // The state the graph is going to; VFW_S_STATE_INTERMEDIATE while a filter has not
    // finished within `timeoutMs`, VFW_S_CANT_CUE when a live source is paused.
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(BSTR file) = 0;
    // Pauses, waits until the pause is complete (every renderer has its first sample),
    // then stops.
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
    COM_INTERFACE(IMediaEvent, IUnknown, "F2C31D8F-0380-4EB2-A9BE-4EAD0170058B");
    // A manual-reset platform::Event*, set while events are waiting.
    virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
    // Takes the next event; E_ABORT when none came within `timeoutMs`.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT of this run; returns at once
    // (VFW_E_WRONG_STATE) when the graph is stopped; E_ABORT on time-out.
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
    COM_INTERFACE(IMediaEventEx, IMediaEvent, "A479CFA6-DA88-4316-B372-8C9763BD40BA");
    // Posts `message` (wParam 0, lParam `instanceData`) to the window for every event
    // queued; a null window stops the messages.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// How filters report events to their graph; callable from any thread.
struct IMediaEventSink : IUnknown {
    COM_INTERFACE(IMediaEventSink, IUnknown, "094475CA-42DF-4FB2-B0C2-C09263CED123");
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaSeeking : IUnknown {
    COM_INTERFACE(IMediaSeeking, IUnknown, "DA995A60-8C9D-441C-81FF-7E9DF8A1696D");
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    // Keeps in `capabilities` the ones supported; S_FALSE when some were dropped.
    virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    // Null pointers or AM_SEEKING_NoPositioning leave that position alone.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

// ---- Renderer controls ---------------------------------------------------------------------

struct IBasicAudio : IUnknown {
    COM_INTERFACE(IBasicAudio, IUnknown, "9E20A105-CAB9-4CED-B89D-FDAEB0636740");
    // Hundredths of a decibel: -10000 (silent) to 0 (full).
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    // -10000 (left only) to 10000 (right only), 0 centred.
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;
};

constexpr LONG kVolumeSilent = -10000;
constexpr LONG kVolumeFull = 0;
constexpr LONG kBalanceLeft = -10000;
constexpr LONG kBalanceRight = 10000;

struct IBasicVideo : IUnknown {
    COM_INTERFACE(IBasicVideo, IUnknown, "A59DAF67-3297-430A-86D3-E387453D2912");
    virtual HRESULT get_AvgTimePerFrame(REFTIME* time) = 0;
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;
    // The current picture as a packed bitmap: a BITMAPINFOHEADER, its colour table, the
    // pixels. With a null `image`, `*bufferSize` receives the size needed.
    virtual HRESULT GetCurrentImage(LONG* bufferSize, void* image) = 0;
};

struct IVideoWindow : IUnknown {
    COM_INTERFACE(IVideoWindow, IUnknown, "6D6F15E4-420C-4C89-B1BD-CA905D4DE309");
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_WindowStyleEx(LONG style) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* autoShow) = 0;
    virtual HRESULT put_WindowState(LONG state) = 0;
    virtual HRESULT get_WindowState(LONG* state) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT get_Left(LONG* left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT get_Top(LONG* top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
    virtual HRESULT put_FullScreenMode(LONG fullScreen) = 0;
    virtual HRESULT get_FullScreenMode(LONG* fullScreen) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
};

struct IVideoFrameStep : IUnknown {
    COM_INTERFACE(IVideoFrameStep, IUnknown, "F4E9471E-B699-45B1-8B87-EA119A2A43A6");
    // Runs the paused graph for `frames` frames and pauses it again; EC_STEP_COMPLETE follows.
    virtual HRESULT Step(DWORD frames, IUnknown* stepObject) = 0;
    // S_OK when `multiple` frames (0 or 1: one frame) can be stepped, else S_FALSE.
    virtual HRESULT CanStep(LONG multiple, IUnknown* stepObject) = 0;
    virtual HRESULT CancelStep() = 0;
};

// ---- Interface ids by name -------------------------------------------------------------------
inline constexpr const IID& IID_IFilterGraph = IFilterGraph::kIid;
inline constexpr const IID& IID_IEnumFilters = IEnumFilters::kIid;
inline constexpr const IID& IID_IGraphBuilder = IGraphBuilder::kIid;
inline constexpr const IID& IID_IMediaControl = IMediaControl::kIid;
inline constexpr const IID& IID_IMediaEvent = IMediaEvent::kIid;
inline constexpr const IID& IID_IMediaEventEx = IMediaEventEx::kIid;
inline constexpr const IID& IID_IMediaEventSink = IMediaEventSink::kIid;
inline constexpr const IID& IID_IMediaSeeking = IMediaSeeking::kIid;
inline constexpr const IID& IID_IBasicAudio = IBasicAudio::kIid;
inline constexpr const IID& IID_IBasicVideo = IBasicVideo::kIid;
inline constexpr const IID& IID_IVideoWindow = IVideoWindow::kIid;
inline constexpr const IID& IID_IVideoFrameStep = IVideoFrameStep::kIid;
