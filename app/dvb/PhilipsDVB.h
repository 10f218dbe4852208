// The DVB facade: the one object through which the main window drives digital television.
//
// A facade owns a worker thread that builds the BDA graph (CBDAFilterGraph) on command, the
// service-information object (CPhilipsDVB_SI), and a mutex that keeps the worker's commands
// and the channel-changing calls of the UI thread apart. At most one facade exists at a
// time; its graph, its SI object and the window that shows its video are published in
// class-wide values that the scan dialog, the programme guide and the main window read.
//
// Threads: every member function is called on the UI thread (the scan worker also calls
// SetChannel). Init, UpdateVideoWindow, SetChannel, SetPids and the destructor take the
// mutex and therefore wait while a build runs; the build's message boxes are still shown,
// because the platform serves them during the UI thread's wait. The forwards, Close,
// IsGraphBuilt and the signal readings take no lock.
#pragma once

#include "common/DvbTypes.h"
#include "platform/com/Com.h"
#include "platform/core/Sync.h"
#include "platform/ui/Gdi.h"

#include <atomic>

class CBDAFilterGraph;
class CPhilipsDVB_SI;

// Worker commands.
constexpr int DVBCMD_EXIT = 1;
constexpr int DVBCMD_BUILD = 2;

class CPhilipsDVB {
public:
    explicit CPhilipsDVB(HWND videoWindow);
    virtual ~CPhilipsDVB();
    CPhilipsDVB(const CPhilipsDVB&) = delete;
    CPhilipsDVB& operator=(const CPhilipsDVB&) = delete;

    // Asks the worker to build the graph for `system`; returns 0 at once (21 when the
    // command could not be signalled). Waits while a build runs.
    int Init(DVBSystemType system);
    // Attaches the renderer to m_pVideoWnd: 0, the graph's DvbError, or 19 without a
    // window or graph.
    int UpdateVideoWindow();
    // Tunes the row and maps the PIDs: 0, 18 without a row or graph, or the graph's DvbError.
    int SetChannel(const TuningParams* row, int videoPid, int audioPid);
    // Remaps both PIDs without retuning: 0, 18 without a graph, or the graph's DvbError.
    int SetPids(int videoPid, int audioPid);
    // Halts and deletes the graph; always 0.
    int Close();

    // Class-wide: S_OK when a device of the category has that friendly name (0 BDA
    // network tuner, 1 TV tuner, 2 video input). Callable before any facade exists.
    static HRESULT CheckDeviceFromCategory(const char* friendlyName, int category);

    // ---- Forwards to the current graph (no lock; E_FAIL / nothing without a graph) ----
    HRESULT RunGraph(bool run);
    void ShowVideoWindow(bool show);
    HRESULT StartCapture(const char* path, bool audioOnly);
    HRESULT StopCapture(bool audioOnly);
    HRESULT RemoveVideoDecoder();
    HRESULT RestoreVideoDecoder();
    HRESULT SetVolume(long level);
    HRESULT StartTimeShift(const char* path, int unused);
    HRESULT StopTimeShift();
    HRESULT CaptureImage(const char* bitmapPath);
    HRESULT GetCurrentPosition(LONGLONG* position);
    HRESULT SetOsdBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft, float dstTop,
                         float dstRight, float dstBottom);
    HRESULT ClearOsdBitmap();
    void SetFileSizeLimit(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message);
    void SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh);
    HRESULT RunTeletext(int teletextPid);
    HRESULT MapPsiPid(int pid);
    HRESULT SetTeletextPage(int page);
    HRESULT GetTeletextPage(int* page);
    HRESULT SwitchAudioDecoder(bool ac3, int ac3Pid);
    // True when a graph exists and its build completed.
    bool IsGraphBuilt();

    // ---- Signal readings, each from one reading of the tuner ----
    bool IsSignalLocked();
    int GetQualityLevel();
    int GetStrengthLevel();
    // The 0..7 level of a strength or quality value, by the lock state.
    static int SignalLevel(bool locked, int value);

    // ---- Class-wide values of the current facade ----
    static HWND m_pVideoWnd;
    static CBDAFilterGraph* m_pFilterGraph;
    static CPhilipsDVB_SI* m_pSI;
    static int m_nCommand;
    static int m_nCommandParam;
    static std::atomic<int> m_nBuildResult;

private:
    static DWORD FilterGraphThread(CPhilipsDVB* owner);
    int BuildFilterGraph();
    // Takes the command mutex (no time-out) / gives it back.
    void Lock();
    void Unlock();
    // The graph as published, read without a lock from any thread.
    static CBDAFilterGraph* CurrentGraph();
    static void PublishGraph(CBDAFilterGraph* graph);

    platform::Event m_CommandEvent{platform::EventReset::Manual, false};
    platform::Mutex m_CommandMutex{false};
    platform::Thread m_WorkerThread;
    DWORD m_dwWorkerThreadId = 0;
    bool m_bComInitialized = false;
};
