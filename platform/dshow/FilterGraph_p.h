// The filter graph manager (CLSID_FilterGraph). Private to the layer: callers use the
// interfaces of GraphInterfaces.h.
//
// Locks: `lock_` (recursive) guards the filter list, connections, state, clock and
// positions; it is held while building and during state changes. `eventLock_` guards the
// event queue and end-of-stream bookkeeping and is all that IMediaEventSink::Notify takes,
// so filters may report from their streaming threads at any time. Waits (GetState,
// GetEvent, WaitForCompletion) hold neither lock while they wait.
#pragma once

#include "platform/com/ComServer.h"
#include "platform/core/Sync.h"
#include "platform/dshow/GraphInterfaces.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace dshow::detail {

class FilterGraph;

// The renderer controls, handed out by the graph only while a filter in it offers them.
class BasicAudioControl final : public IBasicAudio {
public:
    explicit BasicAudioControl(FilterGraph* graph) : graph_(graph) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;

private:
    FilterGraph* graph_;
};

class BasicVideoControl final : public IBasicVideo {
public:
    explicit BasicVideoControl(FilterGraph* graph) : graph_(graph) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT get_AvgTimePerFrame(REFTIME* time) override;
    HRESULT GetVideoSize(LONG* width, LONG* height) override;
    HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT SetDefaultSourcePosition() override;
    HRESULT IsUsingDefaultSource() override;
    HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT SetDefaultDestinationPosition() override;
    HRESULT IsUsingDefaultDestination() override;
    HRESULT GetCurrentImage(LONG* bufferSize, void* image) override;

private:
    FilterGraph* graph_;
};

class VideoWindowControl final : public IVideoWindow {
public:
    explicit VideoWindowControl(FilterGraph* graph) : graph_(graph) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT put_Caption(BSTR caption) override;
    HRESULT get_Caption(BSTR* caption) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT get_WindowStyle(LONG* style) override;
    HRESULT put_WindowStyleEx(LONG style) override;
    HRESULT get_WindowStyleEx(LONG* style) override;
    HRESULT put_AutoShow(LONG autoShow) override;
    HRESULT get_AutoShow(LONG* autoShow) override;
    HRESULT put_WindowState(LONG state) override;
    HRESULT get_WindowState(LONG* state) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG* visible) override;
    HRESULT put_Left(LONG left) override;
    HRESULT get_Left(LONG* left) override;
    HRESULT put_Width(LONG width) override;
    HRESULT get_Width(LONG* width) override;
    HRESULT put_Top(LONG top) override;
    HRESULT get_Top(LONG* top) override;
    HRESULT put_Height(LONG height) override;
    HRESULT get_Height(LONG* height) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT put_FullScreenMode(LONG fullScreen) override;
    HRESULT get_FullScreenMode(LONG* fullScreen) override;
    HRESULT SetWindowForeground(LONG focus) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;

private:
    FilterGraph* graph_;
};

class FrameStepControl final : public IVideoFrameStep {
public:
    explicit FrameStepControl(FilterGraph* graph) : graph_(graph) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Step(DWORD frames, IUnknown* stepObject) override;
    HRESULT CanStep(LONG multiple, IUnknown* stepObject) override;
    HRESULT CancelStep() override;

private:
    FilterGraph* graph_;
};

class FilterGraph final : public com::ComObject<FilterGraph, IGraphBuilder, IMediaControl, IMediaEventEx,
                                                IMediaEventSink, IMediaFilter, IMediaSeeking> {
public:
    FilterGraph();
    ~FilterGraph() override;
    static HRESULT CreateInstance(REFIID iid, void** object);

    // IBasicAudio, IBasicVideo, IVideoWindow and IVideoFrameStep while a filter offers them.
    HRESULT QueryOther(REFIID iid, void** object);

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCOLESTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCOLESTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* output, IPin* input) override;
    HRESULT Render(IPin* output) override;
    HRESULT RenderFile(LPCOLESTR file, LPCOLESTR playList) override;
    HRESULT AddSourceFilter(LPCOLESTR file, LPCOLESTR filterName, IBaseFilter** filter) override;
    HRESULT SetLogFile(DWORD_PTR file) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // IMediaControl (Pause and Stop serve IMediaFilter too)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;
    HRESULT RenderFile(BSTR file) override;
    HRESULT StopWhenReady() override;

    // IMediaEvent(Ex)
    HRESULT GetEventHandle(OAEVENT* event) override;
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override;
    HRESULT CancelDefaultHandling(LONG code) override;
    HRESULT RestoreDefaultHandling(LONG code) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG* flags) override;
    // IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // IMediaFilter (with IPersist)
    HRESULT GetClassID(CLSID* classId) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // For the renderer controls: the filters in the graph that offer `iid`, renderers with
    // a connected input first (references taken).
    std::vector<ComPtr<IUnknown>> FiltersOffering(REFIID iid);
    // Pauses the graph when it is not paused and waits (bounded) for the pause to
    // complete, so that frame steps count from the still picture.
    HRESULT PauseForStep();

private:
    struct Entry {
        ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct QueuedEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    struct Seeker {
        ComPtr<IMediaSeeking> seeking;
        IBaseFilter* owner;
    };

    // ---- graph lock held ----
    bool ContainsLocked(IBaseFilter* filter) const;
    std::u16string UniqueNameLocked(std::u16string wanted) const;
    HRESULT RemoveFilterLocked(IBaseFilter* filter);
    // Filters ordered so that every filter comes before the filters upstream of it.
    std::vector<ComPtr<IBaseFilter>> DownstreamFirstLocked();
    HRESULT PauseLocked();
    HRESULT RunLocked();
    HRESULT StopLocked();
    void ChooseDefaultClockLocked();
    void DistributeClockLocked();
    REFERENCE_TIME NowLocked();
    REFERENCE_TIME StreamTimeLocked();
    REFERENCE_TIME CurrentPositionLocked();
    std::vector<Seeker> SeekersLocked();
    void ResetCompletionLocked();

    // Building (GraphBuild.cpp).
    HRESULT CheckPinsLocked(IPin* output, IPin* input);
    HRESULT ConnectDirectLocked(IPin* output, IPin* input, const AM_MEDIA_TYPE* type);
    HRESULT ConnectThroughLocked(IPin* output, IPin* input, int depth);
    HRESULT RenderLocked(IPin* output, int depth);
    HRESULT RenderOutputsLocked(IBaseFilter* filter, int depth);
    HRESULT AddSourceFilterLocked(LPCOLESTR file, LPCOLESTR filterName, IBaseFilter** filter);
    // A filter made from a registration and added under its registered name.
    HRESULT AddRegisteredLocked(const CLSID& clsid, const std::string& name, ComPtr<IBaseFilter>& filter);
    bool IsUpstreamOfLocked(IBaseFilter* candidate, IBaseFilter* of);

    // Events (GraphEvents.cpp); eventLock_ taken inside.
    void QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    std::recursive_mutex lock_;
    std::list<Entry> filters_;  // a list: ComPtr elements are never move-assigned
    std::atomic<FILTER_STATE> state_{State_Stopped};
    ComPtr<IReferenceClock> clock_;
    IBaseFilter* clockProvider_ = nullptr;  // the filter in the graph whose clock it is, if any
    bool clockChosen_ = false;              // SetSyncSource or a default was set
    REFERENCE_TIME runStart_ = 0;           // clock time of stream time 0 while running
    REFERENCE_TIME pausedStreamTime_ = 0;   // stream time where the graph paused
    REFERENCE_TIME segmentStart_ = 0;       // position at stream time 0
    double rate_ = 1.0;
    GUID timeFormat_;

    std::mutex eventLock_;
    std::condition_variable eventsChanged_;
    std::deque<QueuedEvent> events_;
    platform::Event eventHandle_{platform::EventReset::Manual};
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    LONG_PTR notifyData_ = 0;
    LONG notifyFlags_ = 0;
    std::set<LONG> cancelledDefaults_;
    std::set<const void*> renderersToComplete_;  // renderers whose EC_COMPLETE is awaited
    bool completeSent_ = false;
    bool completed_ = false;  // EC_COMPLETE / EC_ERRORABORT / EC_USERABORT in this run
    LONG completionCode_ = 0;

    BasicAudioControl basicAudio_{this};
    BasicVideoControl basicVideo_{this};
    VideoWindowControl videoWindow_{this};
    FrameStepControl frameStep_{this};
};

}  // namespace dshow::detail
