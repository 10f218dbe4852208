// The BDA graph of the digital-TV engine: network provider, tuner, optional CA filter,
// receiver, MPEG-2 demultiplexer, the outside decoders behind Infinite Pin Tees, the Video
// Mixing Renderer, the outside PSI parser and the MPE and IP-sink filters.
//
// One object is made per build by the facade's worker thread (CPhilipsDVB), which thereby
// creates every COM object of the graph. After the build nothing locks the object: the UI
// thread, the SI threads, the DVB scan worker and the programme guide call it directly and
// keep their calls apart in time. Message boxes are shown on the calling thread (the
// worker's boxes are served by the UI thread while it waits).
//
// Results: the operations return HRESULTs; a failing step also records a DvbError that
// GetLastDvbError reads (the facade hands it out).
#pragma once

#include "common/DvbTypes.h"
#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/ui/Gdi.h"

#include <atomic>
#include <functional>
#include <string>

struct ITuningSpace;
struct ITuner;
struct IDVBTuneRequest;
struct IDVBCLocator;
struct IDVBTLocator;
struct IDVBSLocator;
struct IDVBSTuningSpace;
struct IMpeg2Demultiplexer;
struct IVMRMixerBitmap;
struct IVMRWindowlessControl;
struct IVMRMixerControl;
struct IFileSizeNotify;
namespace platform::outside {
struct StreamTimeRecord;
}

// What happens to the received transport besides showing it.
enum DvbCaptureState : int {
    CAPTURE_RECORDING = 0,
    CAPTURE_LIVE = 1,
    CAPTURE_TIMESHIFT = 2,
};

// The device categories CheckDeviceFromCategory knows.
enum DvbDeviceCategory : int {
    DEVICE_CATEGORY_BDA_TUNER = 0,
    DEVICE_CATEGORY_TV_TUNER = 1,
    DEVICE_CATEGORY_VIDEO_INPUT = 2,
};

class CBDAFilterGraph {
public:
    // Creates the filter graph manager at once (error 20 and the build-failed flag when it
    // cannot be made).
    CBDAFilterGraph();
    // Halts a running graph and tears down a built (or failed) one.
    virtual ~CBDAFilterGraph();
    CBDAFilterGraph(const CBDAFilterGraph&) = delete;
    CBDAFilterGraph& operator=(const CBDAFilterGraph&) = delete;

    // ---- Construction -------------------------------------------------------------------
    // Builds the whole graph for `system`: S_OK, or a failure with the DvbError recorded.
    HRESULT BuildDvbGraph(DVBSystemType system);
    // Removes every filter from the graph (interfaces are released by the destructor).
    HRESULT TearDownGraph();

    // Class-wide; usable with no graph: S_OK when a device of the category (a
    // DvbDeviceCategory) has that friendly name, compared without regard to case.
    static HRESULT CheckDeviceFromCategory(const char* friendlyName, int category);
    // Class-wide: binds the first device of the category with that friendly name.
    static HRESULT CreateFilterByName(REFCLSID category, const char* friendlyName, IBaseFilter** filter);

    // Connects the first free output pin of `upstream` to the first free input pin of
    // `downstream` that takes it, through intelligent connect; E_FAIL when none does.
    HRESULT JoinFilters(IBaseFilter* upstream, IBaseFilter* downstream);
    // The n-th pin (from 0) of a direction, with a reference; null when there is none.
    static ComPtr<IPin> GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n);
    static ComPtr<IPin> GetInPin(IBaseFilter* filter, int n) { return GetPin(filter, PINDIR_INPUT, n); }
    static ComPtr<IPin> GetOutPin(IBaseFilter* filter, int n) { return GetPin(filter, PINDIR_OUTPUT, n); }
    // Makes a demultiplexer output pin "AC3", "teletext" or "NX Psi" with its media type.
    HRESULT AddDemuxOutputPin(IPin** pin, const char* name);
    HRESULT AddInfTee(bool video);
    // The renderer (one input, no output) whose input is connected with `majorType`.
    static HRESULT FindPinByMajorType(IFilterGraph* graph, REFGUID majorType, IBaseFilter** filter);
    static HRESULT FindAudioPin(IFilterGraph* graph, IBaseFilter** filter);
    static void CountPins(IBaseFilter* filter, ULONG* inputs, ULONG* outputs);
    // The filter's name equals `name` over at most 50 characters.
    static bool FilterNameEquals(IBaseFilter* filter, const char16_t* name);

    // ---- Platform probes (answered by the machine's platform facts) ----------------------
    static bool IsWindowsXP();
    static bool IsWindows2000();
    static bool IsWindows98SEOrMe();
    static bool IsWindowsXPSP2();
    static bool HasDirectX9();
    static DWORD GetDirectXVersion();
    // Writes "major.minor.build.revision" ("%d.%02d.%04d.%04d") of a file's version.
    static HRESULT GetFileVersionString(const char* path, char* buffer, int size);

    // ---- Tuning and PIDs ------------------------------------------------------------------
    HRESULT TuneToChannel(DvbLocatorParams* params, int videoPid, int audioPid);
    HRESULT SetDVBCSettings(DvbLocatorParams* params, IDVBCLocator* locator);
    HRESULT SetDVBTSettings(DvbLocatorParams* params, IDVBTLocator* locator);
    HRESULT SetDVBSSettings(DvbLocatorParams* params, IDVBSLocator* locator, IDVBSTuningSpace* space);
    HRESULT GetDVBTuneRequest(IDVBTuneRequest** request);
    HRESULT RemoveComponents();
    // Maps `count` PIDs with a MEDIA_SAMPLE_CONTENT; elementary streams and transport
    // payload replace whatever the pin carried before.
    HRESULT MapPid(IPin* pin, ULONG* pids, ULONG count, int content);
    // Maps the video and audio PIDs. A video PID other than the one mapped (or any PID after a
    // tuning) starts a new video stream: see StartNewVideoStream.
    HRESULT MapAVPids(int videoPid, int audioPid);
    HRESULT MapPsiPid(int pid);
    HRESULT PutTunerInputRange(ULONG range);
    HRESULT SetLnbFrequencies(ULONG lowKHz, ULONG highKHz, ULONG switchKHz);
    HRESULT PutTunerBandwidth(ULONG mhz);
    HRESULT GetSignalStatistics(DvbSignalStatistics* statistics);
    // The satellite input word of a position (0..3; any other position gives 0).
    static WORD InputRangeForPosition(int position);

    // ---- Running, video, recording, time shift ----------------------------------------------
    HRESULT StartGraph();
    HRESULT HaltGraph();
    HRESULT AttachVideoWindow(HWND window);
    void ShowVideoWindow(bool show);
    HRESULT StartCapture(const char* path, bool audioOnly);
    HRESULT StopCapture(bool audioOnly);
    HRESULT StartTimeShift(const char* path);
    HRESULT StopTimeShift();
    HRESULT RemoveVideoDecoder();
    HRESULT RestoreVideoDecoder();
    void RemoveDownstream(IBaseFilter* filter, int outputIndex);
    HRESULT SetVolume(long level);
    HRESULT CaptureImage(const char* bitmapPath);
    // The graph's position (100-ns units); while the time-shift buffer is written, the length
    // written so far: the position since the writer started.
    HRESULT GetCurrentPosition(LONGLONG* position);
    HRESULT SetOsdBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft, float dstTop,
                         float dstRight, float dstBottom);
    HRESULT ClearOsdBitmap();
    void SetFileSizeLimit(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message);
    void SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh);
    HRESULT SwitchAudioDecoder(bool ac3, int ac3Pid);
    HRESULT UseAudioRendererClock();

    // ---- Programme guide (BDAFilterGraphGuide.cpp, ProgramGuide.h) -------------------------------
    // Collects the parser's event information (up to 20 s) and replaces ProgramSchedule.lst in
    // the current directory with the events of `serviceId`: 1 when at least one was written.
    int SaveEventSchedule(int serviceId);
    // Collects the broadcast time (up to 2 s) into `time`: 1 when it was read.
    int GetStreamTime(platform::outside::StreamTimeRecord* time);

    // ---- Teletext in the graph (UI thread) ---------------------------------------------------------
    // Shows the teletext of `teletextPid`: in the outside viewer through the chip maker's filter
    // (g_bExternalDvbTeletext), else in the DVB teletext window through NXDVBTeletext. The first
    // start halts the graph to connect the filters, runs it again, has the main window play its
    // channel again and returns E_FAIL, so that the caller maps its PIDs again. E_INVALIDARG
    // when the demultiplexer has no teletext pin afterwards.
    HRESULT RunTeletext(int teletextPid);
    HRESULT InitPhilipsTeletext();
    HRESULT InitNXTeletext();
    // The page of the DVB teletext window's decoder: the chip maker's filter offers no page
    // interface (its query's result); without it and without a connected window, E_FAIL.
    HRESULT SetTeletextPage(int page);
    HRESULT GetTeletextPage(int* page);

    // ---- State --------------------------------------------------------------------------------
    int GetLastDvbError() const { return m_nLastError; }
    DVBSystemType GetSystem() const { return m_nSystem; }
    bool IsBuilt() const { return m_bBuilt.load(); }
    bool IsRunning() const { return m_bRunning; }
    bool IsBuildFailed() const { return m_bBuildFailed; }
    int GetCaptureState() const { return m_nCaptureState; }
    long GetVolume() const { return m_nVolume; }
    WORD GetInputRange() const { return m_wInputRange; }
    // The graph manager and the filters other parts of the program query directly.
    IGraphBuilder* GetGraphBuilder() const { return m_pGraphBuilder.Get(); }
    IBaseFilter* GetPsiParser() const { return m_pPsiParser.Get(); }
    IBaseFilter* GetTunerDevice() const { return m_pTunerDevice.Get(); }
    IBaseFilter* GetVideoDecoder() const { return m_pVideoDecoder.Get(); }
    IBaseFilter* GetVideoRenderer() const { return m_pVideoRenderer.Get(); }

    // Module-wide results of the last tuner probe and load.
    static int GetTunerCount();
    static std::string GetSelectedTunerName();

private:
    // The pictures of the old video stream still on their way downstream are discarded (the
    // video decoder's input is flushed) and the DVB window's picture is taken off until the new
    // stream brings one: a channel without pictures shows none, not the last one of another.
    void StartNewVideoStream();

    // Construction steps.
    HRESULT CreateGraphBuilder();
    void ComputePlatformFlags();
    HRESULT FindSystemTuningSpace();
    HRESULT RegisterTuningSpaces();
    HRESULT LoadNetworkProvider();
    HRESULT CreateDVBTuneRequest(IDVBTuneRequest** request);
    HRESULT GetTunerFilterList();
    HRESULT LoadFilter(REFCLSID category, IBaseFilter** filter, IBaseFilter* other, PIN_DIRECTION direction);
    HRESULT LoadTunerFilter(REFCLSID category, IBaseFilter** filter, IBaseFilter* other, PIN_DIRECTION direction);
    // What the loaders do with a device of the category once it is in the graph.
    enum class Candidate {
        Connect,  // connect it to `other`; removed again when that fails
        Decline,  // remove it and go on
        Skip,     // already out of the graph; go on
        Abort,    // stop the load with E_FAIL
    };
    using ChooseCandidate = std::function<Candidate(IBaseFilter* candidate, const std::string& friendlyName)>;
    // Adds each device of `category` in turn, lets `choose` decide and hands out the first
    // one that connects to `other`; E_FAIL when none does. `loader` names the caller in
    // the debug lines.
    HRESULT LoadFromCategory(REFCLSID category, const char* loader, IBaseFilter** filter, IBaseFilter* other,
                             PIN_DIRECTION direction, const ChooseCandidate& choose);
    HRESULT ConnectLoadedFilter(IBaseFilter* filter, IBaseFilter* other, PIN_DIRECTION direction);
    HRESULT AddDemultiplexer();
    HRESULT LoadVMR();
    HRESULT RenderDemuxOutputs();
    HRESULT LoadPsiParser();
    // Marks a failed build: tears down, sets the flag, returns `result`.
    HRESULT FailBuild(HRESULT result);
    // A locator of the build's system, created and filled from `params`.
    HRESULT CreateFilledLocator(DvbLocatorParams* params, ITuningSpace* space, IUnknown** locator);

    // Tuner control node: runs `apply` on the node interface inside a change transaction.
    template <class NodeInterface, class Apply>
    HRESULT ChangeTunerNode(const char* missingNodeLine, Apply apply);

    // Recording and time shift.
    HRESULT AddMultiplexerAndWriter(const char* path, bool forTimeShift, IPin* videoSource, IPin* audioSource,
                                    bool videoRequired);
    void RemoveMultiplexerAndWriter();
    HRESULT ConnectWithRetries(IPin* output, IPin* input, int attempts);
    HRESULT RebuildLiveDecoders();
    HRESULT RunGraphOnce();
    // Runs the graph again after a teletext set-up and has the main window play its channel.
    void RestartAfterTeletextSetup();
    bool Windowless() const { return m_pWindowlessControl.Get() != nullptr; }

    // ---- State ----
    int m_nLastError = DVBERR_NONE;
    DVBSystemType m_nSystem = DVB_Terrestrial;
    std::atomic<bool> m_bBuilt{false};
    bool m_bRunning = false;
    bool m_bBuildFailed = false;
    long m_nVolume = 0;
    WORD m_wInputRange = 0;
    DWORD m_dwFileSizeLow = 0;
    DWORD m_dwFileSizeHigh = 0;
    HWND m_hSizeNotifyWnd = nullptr;
    UINT m_nSizeNotifyMsg = 0;
    int m_nCaptureState = CAPTURE_LIVE;
    // The graph's position when the time-shift writer started.
    LONGLONG m_llTimeShiftStart = 0;

    // Platform flags, computed at the start of each build.
    bool m_bWin98SEOrMe = false;
    bool m_bWin2000 = false;
    bool m_bWinXP = false;
    bool m_bWinXPSP2 = false;
    bool m_bDirectX9 = false;

    // ---- Graph objects ----
    ComPtr<IGraphBuilder> m_pGraphBuilder;
    ComPtr<IMediaControl> m_pMediaControl;
    ComPtr<ITuningSpace> m_pTuningSpace;
    ComPtr<ITuner> m_pITuner;
    ComPtr<IBaseFilter> m_pNetworkProvider;
    ComPtr<IBaseFilter> m_pTunerDevice;
    ComPtr<IBaseFilter> m_pCaptureDevice;
    ComPtr<IBaseFilter> m_pCAFilter;
    ComPtr<IBaseFilter> m_pDemux;
    ComPtr<IBaseFilter> m_pVideoDecoder;
    ComPtr<IBaseFilter> m_pAudioDecoder;
    ComPtr<IBaseFilter> m_pMPEFilter;
    ComPtr<IBaseFilter> m_pIPSink;
    ComPtr<IBaseFilter> m_pInfTeeVideo;
    ComPtr<IBaseFilter> m_pInfTeeAudio;
    ComPtr<IBaseFilter> m_pMultiplexer;
    ComPtr<IBaseFilter> m_pFileWriter;
    ComPtr<IBaseFilter> m_pPsiParser;
    ComPtr<IBaseFilter> m_pTeletextFilter;
    ComPtr<IBaseFilter> m_pVideoRenderer;
    ComPtr<IFileSizeNotify> m_pSizeNotify;

    // ---- Demultiplexer pins ----
    ComPtr<IPin> m_pVideoPin;
    ComPtr<IPin> m_pAudioPin;
    int m_nMappedVideoPid = -1;  // -1: none yet, or the tuner moved since
    ComPtr<IPin> m_pMpegAudioPin;
    ComPtr<IPin> m_pTeletextPin;
    ComPtr<IPin> m_pAC3Pin;
    ComPtr<IPin> m_pSectionsPin;

    // ---- Renderer interfaces (windowless systems) ----
    ComPtr<IVMRMixerBitmap> m_pMixerBitmap;
    ComPtr<IVMRWindowlessControl> m_pWindowlessControl;
    ComPtr<IVMRMixerControl> m_pMixerControl;
};
