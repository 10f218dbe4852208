// The interfaces of filters, pins, samples, allocators and clocks: what flows through a
// graph and how filters talk to each other. The graph manager's own interfaces are in
// GraphInterfaces.h, registration and devices in DeviceInterfaces.h.
//
// Method order is slot order. Out-parameters that are interfaces come back with a
// reference the caller releases; media types from enumerators are freed with
// DeleteMediaType; strings returned as LPOLESTR are freed with CoTaskMemFree.
#pragma once

#include "platform/com/Com.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaType.h"

namespace platform {
class Event;
class Semaphore;
}  // namespace platform

struct IBaseFilter;
struct IFilterGraph;
struct IPin;

// ---- Plain records ------------------------------------------------------------------

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;  // owning filter, with a reference the caller releases
    PIN_DIRECTION dir = PINDIR_INPUT;
    OLECHAR achName[MAX_PIN_NAME] = {};
};

struct FILTER_INFO {
    OLECHAR achName[MAX_FILTER_NAME] = {};
    IFilterGraph* pGraph = nullptr;  // the graph the filter belongs to (see IBaseFilter), with a reference
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

// A waitable object for clock advises: an event for one-shot, a semaphore for periodic.
using HEVENT = platform::Event*;
using HSEMAPHORE = platform::Semaphore*;

// IMemAllocator::GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 0x1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 0x2;
constexpr DWORD AM_GBF_NOWAIT = 0x4;  // VFW_E_TIMEOUT instead of waiting for a free sample

// IAMFilterMiscFlags.
constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

// IMediaSampleEx flags (besides the ones IMediaSample has accessors for).
constexpr DWORD AM_SAMPLE_DATACORRUPT = 0x1;

// IStream seek origins.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// IFileSinkFilter2 modes.
constexpr DWORD AM_FILE_OVERWRITE = 0x1;

// ---- Enumerators ---------------------------------------------------------------------

struct IEnumPins : IUnknown {
    COM_INTERFACE(IEnumPins, IUnknown, "CE9E1B7E-22E7-4C91-B18F-68FC08C4CF0C");
    // S_OK when `count` pins came back, S_FALSE when fewer; VFW_E_ENUM_OUT_OF_SYNC when the
    // filter's pins changed since the enumerator was made (Reset and go again).
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** clone) = 0;
};

struct IEnumMediaTypes : IUnknown {
    COM_INTERFACE(IEnumMediaTypes, IUnknown, "275D8F90-9AC9-4675-9AD4-C31E4D149BB7");
    // Each type is a CreateMediaType copy the caller frees with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};

// ---- Pins -----------------------------------------------------------------------------

struct IPin : IUnknown {
    COM_INTERFACE(IPin, IUnknown, "3E023503-5714-4080-A170-1DFF112F812A");
    // Called on an output pin: connect to `receivePin`, with `type` (complete or a pattern)
    // or any type both accept when null. The graph calls this; applications use the graph.
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    // Called on an input pin by the connecting output pin.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // Breaks this side of the connection only; S_FALSE when not connected.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPOLESTR* id) = 0;
    // S_OK when the pin would accept the type now, S_FALSE otherwise.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    // The pin's preferred types, best first.
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    // Stream control, sent downstream from output pin to input pin.
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

// ---- Clocks ---------------------------------------------------------------------------

struct IReferenceClock : IUnknown {
    COM_INTERFACE(IReferenceClock, IUnknown, "039336D0-3055-465F-94E7-B29D7CE44FC2");
    // Monotonic time in 100 ns units.
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Sets `event` once the clock reaches baseTime + streamTime.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) = 0;
    // Releases `semaphore` once at startTime and every `period` after it.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                   DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

// ---- Filters ----------------------------------------------------------------------------

struct IMediaFilter : IPersist {
    COM_INTERFACE(IMediaFilter, IPersist, "35255035-95E2-4821-9905-E64A0F6F582E");
    virtual HRESULT Stop() = 0;
    // S_FALSE when the filter finishes the change later (GetState tells when).
    virtual HRESULT Pause() = 0;
    // `start` is the reference time that stream time 0 corresponds to.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // VFW_S_STATE_INTERMEDIATE when the change is not complete within `timeoutMs`;
    // VFW_S_CANT_CUE from a live source that is paused.
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    COM_INTERFACE(IBaseFilter, IMediaFilter, "7F7F7C33-41B5-4590-9426-19B27D4CF2D6");
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCOLESTR id, IPin** pin) = 0;
    // The filter's name in its graph and its graph. A device filter whose device is held by
    // a filter in another graph names that graph (so a loader can see "in use").
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // Called by the graph when the filter joins (graph, name) or leaves (null, null). The
    // filter keeps the graph pointer without a reference.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPOLESTR* vendorInfo) = 0;
};

struct IAMFilterMiscFlags : IUnknown {
    COM_INTERFACE(IAMFilterMiscFlags, IUnknown, "DC60F626-2AAF-4DB0-8985-154B5852F425");
    // AM_FILTER_MISC_FLAGS_IS_RENDERER for filters that end a stream and report EC_COMPLETE.
    virtual ULONG GetMiscFlags() = 0;
};

// ---- Samples and allocators -------------------------------------------------------------

struct IMediaSample : IUnknown {
    COM_INTERFACE(IMediaSample, IUnknown, "BDBAA3D6-0EFB-40C2-8684-670B381CB012");
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // VFW_E_SAMPLE_TIME_NOT_SET without times; VFW_S_NO_STOP_TIME with a start time only.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Null start clears both times; null stop sets a start time only.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE, as the Is* below
    virtual HRESULT SetSyncPoint(BOOL syncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE when the type is unchanged; otherwise a CreateMediaType copy the caller deletes.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    // Attaches a type change to this sample; null clears it.
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    // VFW_E_MEDIA_TIME_NOT_SET without media times.
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

// Further sample flags (AM_SAMPLE_DATACORRUPT): a stream that lost data marks the sample.
struct IMediaSampleEx : IMediaSample {
    COM_INTERFACE(IMediaSampleEx, IMediaSample, "16F3DEB1-D6A7-4089-904C-192C839BB7F0");
    virtual DWORD GetFlags() = 0;
    virtual HRESULT SetFlags(DWORD flags) = 0;
};

struct IMemAllocator : IUnknown {
    COM_INTERFACE(IMemAllocator, IUnknown, "35E773B7-C27B-44B8-9B03-E88DE39F2AD6");
    // Only while decommitted with no sample out; `actual` receives what was granted.
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    // Wakes waiting GetBuffer calls (VFW_E_NOT_COMMITTED); memory goes when all samples are back.
    virtual HRESULT Decommit() = 0;
    // Waits for a free sample unless AM_GBF_NOWAIT.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    // Called by a sample whose last reference went; not for applications.
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    COM_INTERFACE(IMemInputPin, IUnknown, "02042436-67C2-4A22-92FC-ABF288459FDA");
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    // S_OK: go on; S_FALSE: stop sending (flushing); failure: the stream has an error.
    // Called on the upstream filter's streaming thread.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    // S_OK when Receive may block (the pin waits, for example, for its presentation time).
    virtual HRESULT ReceiveCanBlock() = 0;
};

// Suggested buffer sizes for an output pin's allocator (capture pins offer this).
struct IAMBufferNegotiation : IUnknown {
    COM_INTERFACE(IAMBufferNegotiation, IUnknown, "AF39EFA9-6607-4F7C-9D24-D0470A2ECEDB");
    virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;
};

// ---- Files ---------------------------------------------------------------------------------

struct IFileSourceFilter : IUnknown {
    COM_INTERFACE(IFileSourceFilter, IUnknown, "E3AF76A4-02EB-44F7-AE11-8846D671572E");
    // `fileName` is a program path (see platform::paths::Resolve).
    virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

struct IFileSinkFilter : IUnknown {
    COM_INTERFACE(IFileSinkFilter, IUnknown, "297B54E6-D210-442F-9AD6-B1811F348618");
    virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

struct IFileSinkFilter2 : IFileSinkFilter {
    COM_INTERFACE(IFileSinkFilter2, IFileSinkFilter, "609B55F6-AD4B-47D0-B802-C6760DD6EC55");
    virtual HRESULT SetMode(DWORD flags) = 0;
    virtual HRESULT GetMode(DWORD* flags) = 0;
};

// A byte stream with a position, as a file writer's input pin offers it to the filter
// upstream (which rewrites a header in place when the stream ends).
struct ISequentialStream : IUnknown {
    COM_INTERFACE(ISequentialStream, IUnknown, "D394DD8E-F908-44E8-A353-A8C3261D6EE8");
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
    COM_INTERFACE(IStream, ISequentialStream, "F2A66A16-62A1-4BE1-B414-C06AD14DCEE4");
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG size) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
};

// ---- Interface ids by name -------------------------------------------------------------------
inline constexpr const IID& IID_IPin = IPin::kIid;
inline constexpr const IID& IID_IEnumPins = IEnumPins::kIid;
inline constexpr const IID& IID_IEnumMediaTypes = IEnumMediaTypes::kIid;
inline constexpr const IID& IID_IReferenceClock = IReferenceClock::kIid;
inline constexpr const IID& IID_IMediaFilter = IMediaFilter::kIid;
inline constexpr const IID& IID_IBaseFilter = IBaseFilter::kIid;
inline constexpr const IID& IID_IAMFilterMiscFlags = IAMFilterMiscFlags::kIid;
inline constexpr const IID& IID_IMediaSample = IMediaSample::kIid;
inline constexpr const IID& IID_IMemAllocator = IMemAllocator::kIid;
inline constexpr const IID& IID_IMemInputPin = IMemInputPin::kIid;
inline constexpr const IID& IID_IAMBufferNegotiation = IAMBufferNegotiation::kIid;
inline constexpr const IID& IID_IFileSourceFilter = IFileSourceFilter::kIid;
inline constexpr const IID& IID_IFileSinkFilter = IFileSinkFilter::kIid;
inline constexpr const IID& IID_IFileSinkFilter2 = IFileSinkFilter2::kIid;
inline constexpr const IID& IID_IStream = IStream::kIid;
