/*
 * Drives a DVB filter graph through one worker thread and a one-slot command mailbox. Init stores
 * a command and its parameter under the mutex and sets the event; FilterGraphThread wakes, builds
 * the graph under the same mutex and leaves the outcome in m_nBuildResult. Tuning, PID and
 * video-window calls take that mutex too, so they wait for a running build, while the plain
 * forwards load the published graph pointer and pass the call on. Graph, SI object and command
 * slot are static, so a second live object would share and reset them.
 */
#include "app/dvb/PhilipsDVB.h"

#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB_SI.h"
#include "platform/core/Debug.h"
#include "platform/ui/MessageBox.h"

#include <atomic>
#include <new>

HWND CPhilipsDVB::m_pVideoWnd = nullptr;
CBDAFilterGraph* CPhilipsDVB::m_pFilterGraph = nullptr;
CPhilipsDVB_SI* CPhilipsDVB::m_pSI = nullptr;
int CPhilipsDVB::m_nCommand = 0;
int CPhilipsDVB::m_nCommandParam = 0;
// Written on the worker when a build ends and kept until the next one ends; atomic because other
// threads can read it meanwhile.
std::atomic<int> CPhilipsDVB::m_nBuildResult{0};

namespace {

// Command values above this one are not commands at all.
constexpr int kHighestCommandValue = 9;
// Quality and strength bounds of the signal levels (values compared unsigned).
constexpr unsigned kUnlockedLevel0Max = 20;
constexpr unsigned kUnlockedLevel1Max = 40;
constexpr unsigned kLockedLevel3Max = 40;
constexpr unsigned kLockedLevel4Max = 70;
constexpr unsigned kLockedLevel5Max = 80;
constexpr unsigned kLockedLevel6Max = 95;
// Quality a locked signal needs to count as locked for the program.
constexpr std::int32_t kLockedQualityMin = 20;

// A failing graph call reports the graph's DvbError; when no step recorded one, the
// failure still must not read as success.
int ErrorOf(const CBDAFilterGraph* graph, int fallback)
{
    const int code = graph ? graph->GetLastDvbError() : DVBERR_NONE;
    return code != DVBERR_NONE ? code : fallback;
}

}  // namespace

CBDAFilterGraph* CPhilipsDVB::CurrentGraph()
{
    // The static is a plain pointer, so it is read here and written in PublishGraph through
    // atomic_ref. Mixing in direct access from another thread would be a data race.
    return std::atomic_ref<CBDAFilterGraph*>(m_pFilterGraph).load();
}

void CPhilipsDVB::PublishGraph(CBDAFilterGraph* graph)
{
    std::atomic_ref<CBDAFilterGraph*>(m_pFilterGraph).store(graph);
}

CPhilipsDVB::CPhilipsDVB(HWND videoWindow)
{
    // Cleared before the worker starts, since FilterGraphThread reads the command slot and a build
    // deletes whatever graph is published.
    PublishGraph(nullptr);
    m_pSI = nullptr;
    m_nCommand = 0;
    m_nBuildResult = 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        platform::OutputDebugString("Cannot initialize COM library\n");
    else
        m_bComInitialized = true;
    m_pVideoWnd = videoWindow;
    // The id is stored only when the thread has started; the destructor takes a non-zero id as the
    // sign that there is a worker to stop.
    if (m_WorkerThread.Start([this] { return FilterGraphThread(this); }, "DVB graph"))
        m_dwWorkerThreadId = m_WorkerThread.Id();
    m_pSI = new CPhilipsDVB_SI(this);
}

CPhilipsDVB::~CPhilipsDVB()
{
    // The worker ends first: a build it is running finishes under the mutex before the
    // exit command can be posted, so nothing below is freed under its feet.
    if (m_dwWorkerThreadId != 0) {
        Lock();
        // The slot holds one command, so this replaces a build that was posted but not yet picked
        // up.
        m_nCommand = DVBCMD_EXIT;
        if (!m_CommandEvent.Set())
            platform::ui::MessageBox(nullptr, "Can not TRIGGER Exit on the thread!", "Info", MB_OK | MB_ICONWARNING);
        Unlock();
        // The wait must come after Unlock: the worker needs the mutex to read the exit command,
        // and holding it here would deadlock both threads.
        platform::WaitForSingleObject(m_WorkerThread.Handle(), INFINITE);
        m_dwWorkerThreadId = 0;
    }
    delete m_pSI;
    m_pSI = nullptr;
    // No build can publish a new graph at this point, because the worker has ended. COM is left
    // only afterwards, as the graph has to release its interfaces first.
    Close();
    if (m_bComInitialized)
        CoUninitialize();
}

void CPhilipsDVB::Lock()
{
    // Lock and Unlock are paired by hand, so the methods that use them keep their outcome in a
    // local and return after Unlock. An early return in between would leave the mutex held.
    platform::WaitForSingleObject(m_CommandMutex, INFINITE);
}

void CPhilipsDVB::Unlock()
{
    m_CommandMutex.Release();
}

DWORD CPhilipsDVB::FilterGraphThread(CPhilipsDVB* owner)
{
    // COM is initialised per thread, so the constructor's call does not cover the worker.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        platform::OutputDebugString("Cannot initialize COM library\n");
        return 0;
    }
    bool exit = false;
    while (!exit) {
        platform::WaitForSingleObject(owner->m_CommandEvent, INFINITE);
        // The event only wakes the worker; taking the mutex before reading makes the command and
        // its parameter a matching pair. If Init runs twice before the worker gets here, one build
        // follows, with the later parameter.
        owner->Lock();
        switch (m_nCommand) {
        case DVBCMD_EXIT:
            exit = true;
            break;
        case DVBCMD_BUILD:
            m_nBuildResult = owner->BuildFilterGraph();
            break;
        // An unhandled value up to 9 is ignored silently, a higher one is logged; either way the
        // event is reset and the loop goes on.
        default:
            if (m_nCommand > kHighestCommandValue)
                platform::OutputDebugString("PhilipsDVB::FilterGraphThread(): Unknown event received!");
            break;
        }
        // Reset while the mutex is still held: Init and the destructor set the event under it, so
        // no newer command can be wiped. After Unlock, a command posted in the gap could lose its
        // signal.
        if (!owner->m_CommandEvent.Reset())
            platform::ui::MessageBox(nullptr, "Unable to reset the event! ", "Error...", MB_OK);
        owner->Unlock();
    }
    CoUninitialize();
    return 0;
}

int CPhilipsDVB::BuildFilterGraph()
{
    if (CBDAFilterGraph* old = CurrentGraph()) {
        // Unpublished before the delete, so that later CurrentGraph calls get null instead of a
        // graph being destroyed.
        PublishGraph(nullptr);
        delete old;
    }
    auto* graph = new (std::nothrow) CBDAFilterGraph();
    if (!graph)
        return DVBERR_GRAPH_MANAGER;
    // Published before it is built, so a non-null pointer does not mean a finished graph; callers
    // that need one also test IsBuilt. After a failed build the graph stays published until the
    // next build or Close.
    PublishGraph(graph);
    if (SUCCEEDED(graph->BuildDvbGraph(static_cast<DVBSystemType>(m_nCommandParam))))
        return DVBERR_NONE;
    // A build that stopped before any step recorded its code still failed.
    return ErrorOf(graph, DVBERR_GENERAL);
}

int CPhilipsDVB::Init(DVBSystemType system)
{
    Lock();
    m_nCommand = DVBCMD_BUILD;
    m_nCommandParam = system;
    const bool signalled = m_CommandEvent.Set();
    Unlock();
    // Reported after Unlock, so the open message box does not keep the worker waiting for the
    // mutex.
    if (!signalled) {
        platform::ui::MessageBox(nullptr, "Can not TRIGGER Initialisation Event on the thread!", "Info",
                                 MB_OK | MB_ICONWARNING);
        return DVBERR_GENERAL;
    }
    // Success means only that the build was requested. Its outcome comes later, in m_nBuildResult.
    return DVBERR_NONE;
}

int CPhilipsDVB::UpdateVideoWindow()
{
    Lock();
    // This stays the answer when the window or the graph is missing or the graph is not built yet.
    int result = DVBERR_VIDEO_WINDOW;
    CBDAFilterGraph* graph = CurrentGraph();
    if (m_pVideoWnd && graph && graph->IsBuilt()) {
        const HRESULT hr = graph->AttachVideoWindow(m_pVideoWnd);
        result = SUCCEEDED(hr) ? DVBERR_NONE : ErrorOf(graph, DVBERR_VIDEO_WINDOW);
    }
    Unlock();
    return result;
}

int CPhilipsDVB::SetChannel(const TuningParams* row, int videoPid, int audioPid)
{
    // Happens before the row and graph are checked, so also when the call then ends with
    // DVBERR_NO_GRAPH, which a null row returns too.
    if (m_pSI)
        m_pSI->StopAll();
    Lock();
    int result = DVBERR_NO_GRAPH;
    CBDAFilterGraph* graph = CurrentGraph();
    if (row && graph && graph->IsBuilt()) {
        DvbLocatorParams params;
        params.innerFecMethod = 1;  // Viterbi
        params.innerFecRate = row->fecRate;
        params.frequencyKHz = row->frequencyKHz;
        params.symbolRate = row->symbolRate;
        // Some row columns serve two purposes. This one fills both spectral inversion and guard
        // interval, as the two below fill polarisation and transmission mode, or satellite
        // position and bandwidth. Both fields get the same number here, without a choice by
        // system.
        params.spectralInversion = row->inversionOrGuard;
        params.modulation = row->modulation;
        params.guardInterval = row->inversionOrGuard;
        params.transmissionMode = row->polarisationOrMode;
        params.polarisation = row->polarisationOrMode;
        params.lofLowKHz = row->lofLowKHz;
        params.lofHighKHz = row->lofHighKHz;
        params.lofSwitchKHz = row->lofSwitchKHz;
        params.bandwidthMHz = row->positionOrBandwidth;
        params.satellitePosition = row->positionOrBandwidth;
        const HRESULT hr = graph->TuneToChannel(&params, videoPid, audioPid);
        result = SUCCEEDED(hr) ? DVBERR_NONE : ErrorOf(graph, DVBERR_GENERAL);
    }
    Unlock();
    return result;
}

int CPhilipsDVB::SetPids(int videoPid, int audioPid)
{
    Lock();
    int result = DVBERR_NO_GRAPH;
    CBDAFilterGraph* graph = CurrentGraph();
    if (graph && graph->IsBuilt()) {
        const HRESULT hr = graph->MapAVPids(videoPid, audioPid);
        result = SUCCEEDED(hr) ? DVBERR_NONE : ErrorOf(graph, DVBERR_GENERAL);
    }
    Unlock();
    return result;
}

int CPhilipsDVB::Close()
{
    if (CBDAFilterGraph* graph = CurrentGraph()) {
        // The graph is halted while still published, then withdrawn, then deleted.
        graph->HaltGraph();
        PublishGraph(nullptr);
        delete graph;
    } else {
        platform::OutputDebugString("CPhilipsDVB::Close(): m_pFilterGraph does not exist!\n");
    }
    return 0;
}

HRESULT CPhilipsDVB::CheckDeviceFromCategory(const char* friendlyName, int category)
{
    // Goes to a static function, so it needs no graph and can be asked before Init.
    return CBDAFilterGraph::CheckDeviceFromCategory(friendlyName, category);
}

// ---- Forwards ---------------------------------------------------------------------------------

HRESULT CPhilipsDVB::RunGraph(bool run)
{
    // The forwards from here on load the pointer once into a local, so the null test and the call
    // use the same graph. Without a graph those with a result return E_FAIL.
    CBDAFilterGraph* graph = CurrentGraph();
    if (!graph)
        return E_FAIL;
    return run ? graph->StartGraph() : graph->HaltGraph();
}

void CPhilipsDVB::ShowVideoWindow(bool show)
{
    if (CBDAFilterGraph* graph = CurrentGraph())
        graph->ShowVideoWindow(show);
}

HRESULT CPhilipsDVB::StartCapture(const char* path, bool audioOnly)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->StartCapture(path, audioOnly) : E_FAIL;
}

HRESULT CPhilipsDVB::StopCapture(bool audioOnly)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->StopCapture(audioOnly) : E_FAIL;
}

HRESULT CPhilipsDVB::RemoveVideoDecoder()
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->RemoveVideoDecoder() : E_FAIL;
}

HRESULT CPhilipsDVB::RestoreVideoDecoder()
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->RestoreVideoDecoder() : E_FAIL;
}

HRESULT CPhilipsDVB::SetVolume(long level)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->SetVolume(level) : E_FAIL;
}

HRESULT CPhilipsDVB::StartTimeShift(const char* path, int)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->StartTimeShift(path) : E_FAIL;
}

HRESULT CPhilipsDVB::StopTimeShift()
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->StopTimeShift() : E_FAIL;
}

HRESULT CPhilipsDVB::CaptureImage(const char* bitmapPath)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->CaptureImage(bitmapPath) : E_FAIL;
}

HRESULT CPhilipsDVB::GetCurrentPosition(LONGLONG* position)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->GetCurrentPosition(position) : E_FAIL;
}

HRESULT CPhilipsDVB::SetOsdBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft,
                                  float dstTop, float dstRight, float dstBottom)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->SetOsdBitmap(dc, srcLeft, srcTop, srcRight, srcBottom, dstLeft, dstTop, dstRight, dstBottom)
                 : E_FAIL;
}

HRESULT CPhilipsDVB::ClearOsdBitmap()
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->ClearOsdBitmap() : E_FAIL;
}

void CPhilipsDVB::SetFileSizeLimit(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message)
{
    // Nothing is remembered without a graph: the setting is dropped, not applied to one built
    // later.
    if (CBDAFilterGraph* graph = CurrentGraph())
        graph->SetFileSizeLimit(sizeLow, sizeHigh, window, message);
}

void CPhilipsDVB::SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh)
{
    if (CBDAFilterGraph* graph = CurrentGraph())
        graph->SetSizeNotify(window, message, sizeLow, sizeHigh);
}

HRESULT CPhilipsDVB::RunTeletext(int teletextPid)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->RunTeletext(teletextPid) : E_FAIL;
}

HRESULT CPhilipsDVB::MapPsiPid(int pid)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->MapPsiPid(pid) : E_FAIL;
}

HRESULT CPhilipsDVB::SetTeletextPage(int page)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->SetTeletextPage(page) : E_FAIL;
}

HRESULT CPhilipsDVB::GetTeletextPage(int* page)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->GetTeletextPage(page) : E_FAIL;
}

HRESULT CPhilipsDVB::SwitchAudioDecoder(bool ac3, int ac3Pid)
{
    CBDAFilterGraph* graph = CurrentGraph();
    return graph ? graph->SwitchAudioDecoder(ac3, ac3Pid) : E_FAIL;
}

bool CPhilipsDVB::IsGraphBuilt()
{
    // Tells a finished graph from one that is published but still being built or failed.
    CBDAFilterGraph* graph = CurrentGraph();
    return graph && graph->IsBuilt();
}

// ---- Signal -----------------------------------------------------------------------------------

int CPhilipsDVB::SignalLevel(bool locked, int value)
{
    // Upper bounds are inclusive: unlocked 40 gives 1 and 41 gives 2, locked 80 gives 5 and 81
    // gives 6. A negative value turns into a huge unsigned one and lands in the top level of its
    // group, 2 or 7.
    const auto v = static_cast<unsigned>(value);
    if (!locked)
        return v <= kUnlockedLevel0Max ? 0 : v <= kUnlockedLevel1Max ? 1 : 2;
    if (v <= kLockedLevel3Max)
        return 3;
    if (v <= kLockedLevel4Max)
        return 4;
    if (v <= kLockedLevel5Max)
        return 5;
    return v <= kLockedLevel6Max ? 6 : 7;
}

bool CPhilipsDVB::IsSignalLocked()
{
    CBDAFilterGraph* graph = CurrentGraph();
    DvbSignalStatistics s;
    if (!graph || FAILED(graph->GetSignalStatistics(&s)))
        return false;
    // The comparison is strict, so quality 20 does not count as locked and 21 does.
    return s.locked && s.present && s.quality > kLockedQualityMin;
}

int CPhilipsDVB::GetQualityLevel()
{
    CBDAFilterGraph* graph = CurrentGraph();
    DvbSignalStatistics s;
    if (!graph)
        return 0;
    graph->GetSignalStatistics(&s);
    return SignalLevel(s.locked != 0, s.quality);
}

int CPhilipsDVB::GetStrengthLevel()
{
    CBDAFilterGraph* graph = CurrentGraph();
    DvbSignalStatistics s;
    if (!graph)
        return 0;
    // The lock flag picks the group, 0 to 2 or 3 to 7, and strength only the step within it; a
    // locked signal of strength 10 still gives 3.
    graph->GetSignalStatistics(&s);
    return SignalLevel(s.locked != 0, s.strength);
}
