// CBDAFilterGraph: running and halting the graph, the video window, recording and the
// time-shift buffer on the tees' branches, the audio decoder chain, volume, snapshots and
// the on-screen-display bitmap.
#include "app/dvb/BDAFilterGraph_p.h"

#include "app/dvb/OsdBitmap.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/dvb/Snapshot_p.h"
#include "common/AppGlobals.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/VideoDecoderApi.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <vector>

using namespace dvb_graph;

namespace {

// How long StartGraph asks for the state after a failed run, and waits before retrying.
constexpr LONG kRunStateQueryMs = 1000;
constexpr DWORD kRunRetryPauseMs = 3000;
// How long HaltGraph lets a state change settle before it stops the graph anyway.
constexpr LONG kHaltStateQueryMs = 5000;
// Attempts to connect a tee branch to the multiplexer.
constexpr int kMuxConnectAttempts = 3;
// Pauses after failed attempts to disconnect the multiplexer's output.
constexpr DWORD kMuxDisconnectPausesMs[] = {50, 100, 150, 200};

const char* StateLine(OAFilterState state)
{
    switch (state) {
    case State_Stopped:
        return "Graph is stopped";
    case State_Paused:
        return "Graph is paused";
    case State_Running:
        return "Graph is running";
    default:
        return "Graph is Unknown!";
    }
}

}  // namespace

// ---- Running -------------------------------------------------------------------------------------

HRESULT CBDAFilterGraph::StartGraph()
{
    // Callers may start a running graph again without effect; m_bRunning, not the graph itself, is
    // asked.
    if (m_bRunning)
        return S_OK;
    if (!m_pMediaControl) {
        if (!m_pGraphBuilder)
            return E_NOINTERFACE;
        const HRESULT hr = m_pGraphBuilder->QueryInterface(IID_PPV_ARGS(&m_pMediaControl));
        if (FAILED(hr) || !m_pMediaControl)
            return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        platform::DebugPrintf("Run graph fail(%08X). Wait and run again! **************************\n",
                              static_cast<unsigned>(hr));
        OAFilterState state = State_Stopped;
        // The answer decides what a failed Run means. S_OK is a settled state and earns a second
        // Run after the pause. VFW_S_STATE_INTERMEDIATE and VFW_S_CANT_CUE are success codes, so
        // the graph counts as running and the code is passed on; callers therefore have to test
        // with SUCCEEDED, not against S_OK. Failure codes stop the graph and return.
        const HRESULT stateResult = m_pMediaControl->GetState(kRunStateQueryMs, &state);
        if (stateResult == S_OK) {
            Debug(StateLine(state));
            // Blocks the calling thread: with the query before it, up to 1000 + 3000 ms pass
            // before the second Run.
            platform::Sleep(kRunRetryPauseMs);
            hr = m_pMediaControl->Run();
            if (FAILED(hr)) {
                m_pMediaControl->Stop();
                Debug("Cannot run graph\n");
                return hr;
            }
        } else if (stateResult == VFW_S_STATE_INTERMEDIATE) {
            Debug("GetState Fail: VFW_S_STATE_INTERMEDIATE");
            hr = stateResult;
        } else if (stateResult == VFW_S_CANT_CUE) {
            Debug("GetState Fail: VFW_S_CANT_CUE");
            hr = stateResult;
        } else if (stateResult == E_FAIL) {
            Debug("GetState Fail: E_FAIL");
            m_pMediaControl->Stop();
            Debug("Cannot run graph\n");
            return E_FAIL;
        } else {
            Debug("GetState Fail: Unknown Error!");
            if (FAILED(stateResult)) {
                m_pMediaControl->Stop();
                Debug("Cannot run graph\n");
                return stateResult;
            }
            hr = stateResult;
        }
    }
    // Reached only when the graph counts as running; the failure returns above leave the input
    // range alone.
    if (m_nSystem == DVB_Satellite)
        PutTunerInputRange(m_wInputRange);
    m_bRunning = true;
    return hr;
}

// Brings the graph to a stop by way of the state it reports, and clears m_bRunning only when that
// worked. The methods that rebuild branches call it first, since filters are disconnected and
// removed on a stopped graph.
HRESULT CBDAFilterGraph::HaltGraph()
{
    if (!m_bRunning)
        return S_OK;
    if (!m_pMediaControl) {
        m_bRunning = false;
        return S_OK;
    }
    // A state change that does not settle must not hold the caller for ever.
    OAFilterState state = State_Running;
    if (m_pMediaControl->GetState(kHaltStateQueryMs, &state) == VFW_S_STATE_INTERMEDIATE)
        Debug("CBDAFilterGraph::HaltGraph(): the graph did not settle in time; stopping it anyway");
    HRESULT hr = S_OK;
    // The state variable starts as State_Running, so a query that leaves it unwritten takes the
    // Pause and StopWhenReady route. A graph already stopped needs no call and falls through with
    // S_OK.
    switch (state) {
    case State_Running:
        m_pMediaControl->Pause();
        hr = m_pMediaControl->StopWhenReady();
        break;
    case State_Paused:
        hr = m_pMediaControl->Stop();
        break;
    default:
        break;
    }
    // After a failed stop the flag stays set: StartGraph then returns at once, and a later
    // HaltGraph tries again.
    if (SUCCEEDED(hr))
        m_bRunning = false;
    return hr;
}

// ---- Video window --------------------------------------------------------------------------------

HRESULT CBDAFilterGraph::AttachVideoWindow(HWND window)
{
    // A windowless renderer draws into the given window itself, so it needs only a clipping window
    // and a rectangle. Otherwise the renderer has its own window, which is made a child further
    // down.
    if (Windowless()) {
        m_pWindowlessControl->SetVideoClippingWindow(window);
        DWORD mode = VMR_ARMODE_LETTER_BOX;
        // Bars are left out only in full screen with the panel hidden and g_bARMode off; the
        // picture is then stretched to the whole client area. Any other combination keeps its
        // proportions.
        if (g_bFullScreen && !g_bFsPanelShown)
            mode = g_bARMode ? VMR_ARMODE_LETTER_BOX : VMR_ARMODE_NONE;
        const HRESULT hr = m_pWindowlessControl->SetAspectRatioMode(mode);
        RECT client;
        platform::ui::GetClientRect(window, &client);
        m_pWindowlessControl->SetVideoPosition(nullptr, &client);
        HDC dc = platform::ui::GetDC(window);
        // Draws the current picture at once in the new place instead of leaving the window as it
        // was until the next frame. The method's result is still that of SetAspectRatioMode alone.
        m_pWindowlessControl->RepaintVideo(window, dc);
        if (dc)
            platform::ui::ReleaseDC(window, dc);
        return hr;
    }
    // A reference, so the interface queried here lands in the shared pointer that ShowVideoWindow
    // uses later.
    ComPtr<IVideoWindow>& videoWindow = ModuleVideoWindow();
    if (!m_pGraphBuilder || FAILED(m_pGraphBuilder->QueryInterface(IID_PPV_ARGS(&videoWindow))) || !videoWindow) {
        Debug("QueryInterface IVideoWindow Failed\n");
        m_nLastError = DVBERR_VIDEO_WINDOW;
        return E_NOINTERFACE;
    }
    HRESULT hr = videoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
    if (FAILED(hr)) {
        Debug("Unable to set video window\n");
        m_nLastError = DVBERR_VIDEO_WINDOW;
        return hr;
    }
    RECT client;
    platform::ui::GetClientRect(window, &client);
    // The height is one border short of the client area: 576 lines with a border of 1 give a
    // 575-line picture window.
    if (FAILED(videoWindow->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))) ||
        FAILED(videoWindow->SetWindowPosition(0, 0, client.Width(),
                                              client.Height() - platform::ui::GetSystemMetrics(SM_CYBORDER)))) {
        m_nLastError = DVBERR_VIDEO_WINDOW;
        return E_FAIL;
    }
    return S_OK;
}

// Shows or hides the picture in CPhilipsDVB::m_pVideoWnd, whichever window AttachVideoWindow was
// given. StartTimeShift hides it before the renderer leaves the graph, and RebuildLiveDecoders
// shows it again. Without a renderer window the call does nothing.
void CBDAFilterGraph::ShowVideoWindow(bool show)
{
    HWND window = CPhilipsDVB::m_pVideoWnd;
    if (Windowless()) {
        if (show) {
            m_pWindowlessControl->SetVideoClippingWindow(window);
            RECT client;
            platform::ui::GetClientRect(window, &client);
            m_pWindowlessControl->SetVideoPosition(nullptr, &client);
        } else {
            m_pWindowlessControl->SetVideoClippingWindow(nullptr);
        }
        return;
    }
    ComPtr<IVideoWindow>& videoWindow = ModuleVideoWindow();
    if (!videoWindow && m_pGraphBuilder)
        m_pGraphBuilder->QueryInterface(IID_PPV_ARGS(&videoWindow));
    if (!videoWindow)
        return;
    if (show) {
        videoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
        // Mouse and keyboard messages that reach the renderer's window are passed on to ours.
        videoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(window));
        RECT client;
        platform::ui::GetClientRect(window, &client);
        videoWindow->put_Left(client.left);
        videoWindow->put_Top(client.top);
        videoWindow->put_Width(client.Width());
        videoWindow->put_Height(client.Height());
        videoWindow->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        videoWindow->put_WindowState(SW_SHOW);
    } else {
        // Hide first: once the owner is gone the renderer's window belongs to the desktop and
        // would show up there on its own.
        videoWindow->put_WindowState(SW_HIDE);
        videoWindow->put_Owner(0);
        videoWindow->put_MessageDrain(0);
    }
}

// ---- Decoder chains ------------------------------------------------------------------------------

void CBDAFilterGraph::RemoveDownstream(IBaseFilter* filter, int outputIndex)
{
    if (!filter || !m_pGraphBuilder)
        return;
    // The filter at the other end of this pin. An unconnected pin has none, which is where the
    // recursion ends.
    ComPtr<IBaseFilter> downstream = FilterOfPin(PeerOf(GetOutPin(filter, outputIndex)));
    if (!downstream)
        return;
    ULONG inputs = 0, outputs = 0;
    CountPins(downstream, &inputs, &outputs);
    // A tee's outputs come and go as they disconnect: walk from the last one.
    for (int i = static_cast<int>(outputs) - 1; i >= 0; --i)
        RemoveDownstream(downstream, i);
    // Filters go after everything behind them: for tee, decoder and renderer the renderer leaves
    // first, then the decoder. The starting filter is not removed, and the two tees stay even when
    // met on the way. Members that still point to a removed filter keep it alive for adding again.
    if (downstream.Get() != m_pInfTeeVideo.Get() && downstream.Get() != m_pInfTeeAudio.Get())
        m_pGraphBuilder->RemoveFilter(downstream);
}

// Clears output 0 of the video tee, which carries the live picture; a recording hangs on output 1
// and is not touched. Dropping the pointer makes CaptureImage refuse until a decoder is back.
HRESULT CBDAFilterGraph::RemoveVideoDecoder()
{
    RemoveDownstream(m_pInfTeeVideo, 0);
    m_pVideoDecoder = nullptr;
    return S_OK;
}

// Counterpart of RemoveVideoDecoder: creates a new decoder, puts it on output 0 of the video tee
// and renders it. The graph has to be halted by the caller.
HRESULT CBDAFilterGraph::RestoreVideoDecoder()
{
    if (!m_pGraphBuilder || !m_pInfTeeVideo)
        return E_FAIL;
    HRESULT hr = m_pVideoDecoder.CoCreateInstance(platform::outside::kClsidDtvVideoDecoder, nullptr,
                                                  CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pVideoDecoder) {
        Box("Error Load Video Decoder", "", MB_OK);
        return FAILED(hr) ? hr : E_FAIL;
    }
    AddNamed(m_pGraphBuilder, m_pVideoDecoder, "Video Mixing Renderer");
    m_pGraphBuilder->Connect(GetOutPin(m_pInfTeeVideo, 0), GetInPin(m_pVideoDecoder, 0));
    // RemoveDownstream took the renderer out of the graph but the member still holds it. It has to
    // be back before Render, which tries filters already in the graph before it loads others.
    if (m_pVideoRenderer)
        AddNamed(m_pGraphBuilder, m_pVideoRenderer, "Video Render");
    return m_pGraphBuilder->Render(GetOutPin(m_pVideoDecoder, 0));
}

// Brings live picture and sound back after time shift, on a halted graph whose tees have output 0
// free. The video decoder is created anew, while the audio decoder is the kept object added again.
// Each half is skipped when its decoder is missing, so sound returns even if the picture cannot.
// The result is that of StartGraph alone.
HRESULT CBDAFilterGraph::RebuildLiveDecoders()
{
    HRESULT hr = m_pVideoDecoder.CoCreateInstance(platform::outside::kClsidDtvVideoDecoder, nullptr,
                                                  CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pVideoDecoder) {
        Box("Error Load Video Decoder", "", MB_OK);
        m_pVideoDecoder = nullptr;
    } else {
        AddNamed(m_pGraphBuilder, m_pVideoDecoder, "Video Decoder");
    }
    if (m_pAudioDecoder)
        AddNamed(m_pGraphBuilder, m_pAudioDecoder, "Audio Decoder");
    if (m_pVideoDecoder)
        m_pGraphBuilder->Connect(GetOutPin(m_pInfTeeVideo, 0), GetInPin(m_pVideoDecoder, 0));
    if (m_pAudioDecoder)
        m_pGraphBuilder->Connect(GetOutPin(m_pInfTeeAudio, 0), GetInPin(m_pAudioDecoder, 0));
    if (m_pVideoRenderer)
        AddNamed(m_pGraphBuilder, m_pVideoRenderer, "Video Render");
    if (m_pVideoDecoder)
        m_pGraphBuilder->Render(GetOutPin(m_pVideoDecoder, 0));
    if (m_pAudioDecoder)
        m_pGraphBuilder->Render(GetOutPin(m_pAudioDecoder, 0));
    ShowVideoWindow(true);
    // Rendering may have brought in another audio renderer, so the clock is chosen again, before
    // the graph runs. A failure here does not stop live TV.
    UseAudioRendererClock();
    return StartGraph();
}

// Moves the audio tee from one demultiplexer pin to the other and rebuilds the sound chain behind
// it. The graph is halted for the change and started again at the end, even if a connection
// failed.
HRESULT CBDAFilterGraph::SwitchAudioDecoder(bool ac3, int ac3Pid)
{
    if (!m_pGraphBuilder || !m_pInfTeeAudio || !m_pAudioDecoder)
        return E_FAIL;
    if (m_bRunning)
        HaltGraph();
    RemoveDownstream(m_pInfTeeAudio, 0);
    // The pin in use is taken to be the opposite of the one wanted: with ac3 true the MPEG pin is
    // cut here and the AC3 pin connected below.
    IPin* feeding = ac3 ? m_pMpegAudioPin.Get() : m_pAC3Pin.Get();
    if (feeding)
        DisconnectBoth(m_pGraphBuilder, feeding);
    // Leaving the graph breaks the connections the tee still has, so the new source meets a free
    // input.
    m_pGraphBuilder->RemoveFilter(m_pInfTeeAudio);
    AddNamed(m_pGraphBuilder, m_pInfTeeAudio, "InfTeeAudio");

    IPin* source = ac3 ? m_pAC3Pin.Get() : m_pMpegAudioPin.Get();
    if (source)
        m_pGraphBuilder->Connect(source, GetInPin(m_pInfTeeAudio, 0));
    AddNamed(m_pGraphBuilder, m_pAudioDecoder, "CyberLink DTV Audio Decoder");
    const HRESULT connected = m_pGraphBuilder->Connect(GetOutPin(m_pInfTeeAudio, 0), GetInPin(m_pAudioDecoder, 0));
    m_pGraphBuilder->Render(GetOutPin(m_pAudioDecoder, 0));
    // The AC3 pin delivers only the streams mapped to it, so the channel's PID is set before the
    // graph starts.
    if (ac3 && m_pAC3Pin) {
        ULONG pid = static_cast<ULONG>(ac3Pid);
        MapPid(m_pAC3Pin, &pid, 1, MEDIA_ELEMENTARY_STREAM);
    }
    StartGraph();
    return ac3 ? connected : E_FAIL;
}

// Makes the audio renderer the graph's reference clock, so that the picture follows the pace at
// which sound is really played and the two do not drift apart. If the renderer or its clock is
// missing, the graph keeps the clock it had.
HRESULT CBDAFilterGraph::UseAudioRendererClock()
{
    if (!m_pGraphBuilder)
        return E_FAIL;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = FindAudioPin(m_pGraphBuilder, &renderer);
    if (FAILED(hr))
        return hr;
    ComPtr<IReferenceClock> clock = renderer.As<IReferenceClock>();
    ComPtr<IMediaFilter> graph = m_pGraphBuilder.As<IMediaFilter>();
    if (!clock || !graph)
        return E_NOINTERFACE;
    return graph->SetSyncSource(clock);
}

// ---- Recording and time shift --------------------------------------------------------------------

HRESULT CBDAFilterGraph::ConnectWithRetries(IPin* output, IPin* input, int attempts)
{
    HRESULT hr = E_FAIL;
    // A missing pin cannot appear by trying again, so it returns at once. The loop stops at the
    // first success; with attempts at 0 the result is E_FAIL.
    if (!output || !input)
        return E_POINTER;
    for (int i = 0; i < attempts && FAILED(hr); ++i)
        hr = m_pGraphBuilder->Connect(output, input);
    return hr;
}

// Builds the writing branch on a halted graph: video to multiplexer input 0, audio to input 1,
// then the file writer. On failure the filters added so far stay in the graph, and the caller has
// to call RemoveMultiplexerAndWriter, as StartCapture and StartTimeShift do.
HRESULT CBDAFilterGraph::AddMultiplexerAndWriter(const char* path, bool forTimeShift, IPin* videoSource,
                                                 IPin* audioSource, bool videoRequired)
{
    if (!path || !m_pGraphBuilder)
        return E_POINTER;
    HRESULT hr = m_pMultiplexer.CoCreateInstance(platform::outside::kClsidMultiplexer, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pMultiplexer)
        return FAILED(hr) ? hr : E_FAIL;
    hr = AddNamed(m_pGraphBuilder, m_pMultiplexer, "CyberLink Multiplex");
    if (FAILED(hr))
        return hr;

    // A null source means sound only. If the video connection fails, videoRequired decides: a
    // recording with picture gives up, a time shift goes on with input 0 empty.
    if (videoSource) {
        hr = ConnectWithRetries(videoSource, GetInPin(m_pMultiplexer, 0), kMuxConnectAttempts);
        if (FAILED(hr)) {
            Box("Error Connect Pin", nullptr, MB_OK);
            // A picture service that records without its picture is no recording.
            if (videoRequired)
                return hr;
        }
    }
    // Sound is needed in every case: one attempt, and its failure ends the build.
    hr = m_pGraphBuilder->Connect(audioSource, GetInPin(m_pMultiplexer, 1));
    if (FAILED(hr))
        return hr;

    hr = m_pFileWriter.CoCreateInstance(platform::outside::kClsidFileWriter, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pFileWriter) {
        Box("Create filewriter error", nullptr, MB_OK);
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = AddNamed(m_pGraphBuilder, m_pFileWriter, "File Writer");
    if (FAILED(hr))
        return hr;
    ComPtr<IFileSinkFilter> sink = m_pFileWriter.As<IFileSinkFilter>();
    if (!sink) {
        Box("Query File Interface error", nullptr, MB_OK);
        return E_NOINTERFACE;
    }
    const std::u16string name = Wide(path);
    hr = sink->SetFileName(name.c_str(), nullptr);
    if (FAILED(hr))
        return hr;

    m_pSizeNotify = m_pFileWriter.As<IFileSizeNotify>();
    // The size limit is read here only, so SetFileSizeLimit has to come before the start of a
    // branch. Time shift hands it over as a notification, a recording as the size for switching
    // files; note that the two calls order their arguments differently. A writer without the
    // interface is accepted and simply gets no limit.
    if (forTimeShift) {
        if (m_pSizeNotify)
            m_pSizeNotify->SetSizeNotify(m_hSizeNotifyWnd, m_nSizeNotifyMsg, m_dwFileSizeLow, m_dwFileSizeHigh);
    } else if (ComPtr<IFileAutoSwitch> fileSwitch = m_pFileWriter.As<IFileAutoSwitch>()) {
        fileSwitch->SetAutoSwitch(m_dwFileSizeLow, m_dwFileSizeHigh, m_hSizeNotifyWnd, m_nSizeNotifyMsg);
    }
    return JoinFilters(m_pMultiplexer, m_pFileWriter);
}

// Works on a half-built branch as well, since each filter is checked on its own. Removing a filter
// also breaks its connections, so the tee outputs come free.
void CBDAFilterGraph::RemoveMultiplexerAndWriter()
{
    if (m_pGraphBuilder) {
        if (m_pFileWriter)
            m_pGraphBuilder->RemoveFilter(m_pFileWriter);
        if (m_pMultiplexer)
            m_pGraphBuilder->RemoveFilter(m_pMultiplexer);
    }
    m_pFileWriter = nullptr;
    m_pMultiplexer = nullptr;
    m_pSizeNotify = nullptr;
}

// Records beside the live picture: output 0 of each tee keeps feeding the decoders, output 1 feeds
// the multiplexer. Allowed only from CAPTURE_LIVE, so recording and time shift exclude each other.
HRESULT CBDAFilterGraph::StartCapture(const char* path, bool audioOnly)
{
    if (m_nCaptureState != CAPTURE_LIVE || !m_pGraphBuilder || !m_pInfTeeVideo || !m_pInfTeeAudio)
        return E_FAIL;
    Debug("\nEntry Start Capture\n");
    if (m_bRunning)
        HaltGraph();
    RemoveVideoDecoder();
    // Output 0 has to be connected again before output 1 is asked for below, because an infinite
    // tee offers a further pin only once the existing ones are taken.
    RestoreVideoDecoder();

    ComPtr<IPin> videoBranch = audioOnly ? nullptr : GetOutPin(m_pInfTeeVideo, 1);
    HRESULT hr = AddMultiplexerAndWriter(path, false, videoBranch, GetOutPin(m_pInfTeeAudio, 1), !audioOnly);
    if (SUCCEEDED(hr)) {
        m_nCaptureState = CAPTURE_RECORDING;
        hr = StartGraph();
        if (SUCCEEDED(hr))
            return hr;
        // Back to live, so that another attempt is not refused by the check at the top.
        m_nCaptureState = CAPTURE_LIVE;
    }
    // Nothing records: take the branch away and go on showing live TV.
    HaltGraph();
    RemoveMultiplexerAndWriter();
    // The outcome of this restart is dropped; the caller gets the error that kept the recording
    // from starting.
    StartGraph();
    return hr;
}

// Takes the recording branch apart from the tees towards the writer, then restarts live TV. The
// audioOnly value has to match the one given to StartCapture, or the video output is missed or
// wrongly asked for. A failing step returns early with the graph halted and the state still
// CAPTURE_RECORDING.
HRESULT CBDAFilterGraph::StopCapture(bool audioOnly)
{
    if (m_nCaptureState != CAPTURE_RECORDING || !m_pGraphBuilder)
        return E_FAIL;
    if (m_bRunning)
        HaltGraph();
    HRESULT hr;
    if (!audioOnly) {
        hr = DisconnectBoth(m_pGraphBuilder, GetOutPin(m_pInfTeeVideo, 1));
        if (FAILED(hr))
            return hr;
    }
    // The tee's free output may sit before the recording one once the video branch went.
    for (int i = 0; ComPtr<IPin> output = GetOutPin(m_pInfTeeAudio, i); ++i) {
        // The branch is recognised by the filter it leads to, not by its index. Testing
        // m_pMultiplexer too keeps an unconnected output, whose peer is null, from matching a null
        // multiplexer.
        if (FilterOfPin(PeerOf(output)).Get() == m_pMultiplexer.Get() && m_pMultiplexer) {
            hr = DisconnectBoth(m_pGraphBuilder, output);
            if (FAILED(hr))
                return hr;
            break;
        }
    }
    hr = E_FAIL;
    // Four attempts with growing pauses. If all fail, 50 + 100 + 150 + 200 = 500 ms have been
    // waited, the last pause included.
    for (DWORD pauseMs : kMuxDisconnectPausesMs) {
        hr = DisconnectBoth(m_pGraphBuilder, GetOutPin(m_pMultiplexer, 0));
        if (SUCCEEDED(hr))
            break;
        platform::Sleep(pauseMs);
    }
    if (FAILED(hr))
        return hr;
    hr = m_pGraphBuilder->RemoveFilter(m_pFileWriter);
    if (FAILED(hr)) {
        Box("Unload FileWriter error", nullptr, MB_OK);
        return hr;
    }
    hr = m_pGraphBuilder->RemoveFilter(m_pMultiplexer);
    if (FAILED(hr)) {
        Box("Unload Multi error", nullptr, MB_OK);
        return hr;
    }
    // The pointers are let go only after both removals succeeded, as the steps above still need
    // them.
    m_pFileWriter = nullptr;
    m_pMultiplexer = nullptr;
    m_pSizeNotify = nullptr;
    m_nCaptureState = CAPTURE_LIVE;
    return StartGraph();
}

// Replaces live viewing by the buffer: the decoders leave output 0 of both tees and the
// multiplexer takes their place. If that fails, the live chains are rebuilt and the first error is
// returned.
HRESULT CBDAFilterGraph::StartTimeShift(const char* path)
{
    if (m_nCaptureState != CAPTURE_LIVE || !m_pGraphBuilder || !m_pInfTeeVideo || !m_pInfTeeAudio)
        return E_FAIL;
    Debug("Start Time shift Entry\n");
    if (m_bRunning)
        HaltGraph();
    // Has to come before the removal below, while the renderer that owns the window is still in
    // the graph.
    ShowVideoWindow(false);
    RemoveDownstream(m_pInfTeeVideo, 0);
    RemoveDownstream(m_pInfTeeAudio, 0);
    // Only the video decoder is let go. The audio decoder's pointer stays, because
    // RebuildLiveDecoders adds that same object again.
    m_pVideoDecoder = nullptr;

    // A video that cannot reach the multiplexer is said and the buffer goes on without it.
    HRESULT hr = AddMultiplexerAndWriter(path, true, GetOutPin(m_pInfTeeVideo, 0), GetOutPin(m_pInfTeeAudio, 0), false);
    if (SUCCEEDED(hr)) {
        // The stopped graph runs on from here: the buffer's time counts from this position.
        LONGLONG start = 0;
        ComPtr<IMediaSeeking> seeking = m_pGraphBuilder.As<IMediaSeeking>();
        m_llTimeShiftStart = (seeking && SUCCEEDED(seeking->GetCurrentPosition(&start))) ? start : 0;
        hr = StartGraph();
        if (SUCCEEDED(hr)) {
            // Set only once the graph runs, so the failure path never has to undo a time-shift
            // state.
            m_nCaptureState = CAPTURE_TIMESHIFT;
            Debug("Start time Shift Ok");
            return hr;
        }
        Box("Run Grpah Error", "Error", MB_OK);
    }
    // The buffer could not be written: bring the live picture and sound back.
    HaltGraph();
    RemoveMultiplexerAndWriter();
    RebuildLiveDecoders();
    m_nCaptureState = CAPTURE_LIVE;
    return hr;
}

// Clears output 0 of both tees, lets go of the multiplexer and writer, and rebuilds the live
// chains. The state returns to CAPTURE_LIVE whatever the rebuild gives; the result tells whether
// live TV runs.
HRESULT CBDAFilterGraph::StopTimeShift()
{
    if (m_nCaptureState != CAPTURE_TIMESHIFT || !m_pGraphBuilder)
        return E_FAIL;
    Debug("Stop Time shift Entry\n");
    if (m_bRunning)
        HaltGraph();
    RemoveDownstream(m_pInfTeeVideo, 0);
    RemoveDownstream(m_pInfTeeAudio, 0);
    // The walk from the tees may already have taken these filters out of the graph; this call also
    // releases the members that hold them.
    RemoveMultiplexerAndWriter();
    const HRESULT hr = RebuildLiveDecoders();
    m_nCaptureState = CAPTURE_LIVE;
    return hr;
}

// ---- Volume, position, snapshot, OSD ------------------------------------------------------------

HRESULT CBDAFilterGraph::SetVolume(long level)
{
    if (!m_pGraphBuilder)
        return E_NOINTERFACE;
    ComPtr<IBasicAudio> audio;
    HRESULT hr = m_pGraphBuilder->QueryInterface(IID_PPV_ARGS(&audio));
    if (FAILED(hr) || !audio)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // The level is in hundredths of a decibel, from -10000 for silence to 0 for full volume. Only
    // a level the graph accepted is remembered.
    hr = audio->put_Volume(level);
    if (SUCCEEDED(hr))
        m_nVolume = level;
    return hr;
}

HRESULT CBDAFilterGraph::GetCurrentPosition(LONGLONG* position)
{
    if (!m_pGraphBuilder)
        return E_FAIL;
    if (!position)
        return E_POINTER;
    ComPtr<IMediaSeeking> seeking = m_pGraphBuilder.As<IMediaSeeking>();
    if (!seeking)
        return E_NOINTERFACE;
    const HRESULT hr = seeking->GetCurrentPosition(position);
    // During time shift the position counts from where the buffer began: with a start of 1200, a
    // graph position of 1500 is reported as 300. A position before the start, such as 1100, is
    // held at 0.
    if (SUCCEEDED(hr) && m_nCaptureState == CAPTURE_TIMESHIFT)
        *position = std::max<LONGLONG>(0, *position - m_llTimeShiftStart);
    return hr;
}

// Saves the decoder's current picture as a bitmap file. The decoder is asked twice, first for the
// size with no buffer, then for the picture itself. It needs m_pVideoDecoder, so it returns E_FAIL
// during time shift.
HRESULT CBDAFilterGraph::CaptureImage(const char* bitmapPath)
{
    if (!bitmapPath)
        return E_POINTER;
    if (!m_pVideoDecoder)
        return E_FAIL;
    ComPtr<IVideoSnapshot> snapshot;
    HRESULT hr = m_pVideoDecoder->QueryInterface(IID_PPV_ARGS(&snapshot));
    if (FAILED(hr) || !snapshot)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    LONG size = 0;
    hr = snapshot->GetCurrentImage(&size, nullptr);
    // Stricter than FAILED: any other success code also ends here, without a file being written.
    if (hr != S_OK)
        return hr;
    // The size comes from outside and is about to be allocated, so it is checked first.
    if (!dvb_snapshot::PlausiblePictureSize(size)) {
        platform::DebugPrintf("CBDAFilterGraph::CaptureImage(): the decoder reports a picture of %ld bytes",
                              static_cast<long>(size));
        return E_UNEXPECTED;
    }
    std::vector<BYTE> picture(static_cast<std::size_t>(size));
    hr = snapshot->GetCurrentImage(&size, picture.data());
    if (FAILED(hr)) {
        AfxMessageBox("error when capture image");
        return hr;
    }
    // The second call may report a different size. It has to fit the buffer allocated from the
    // first one before a span of that length is read.
    if (size < 0 || static_cast<std::size_t>(size) > picture.size() ||
        !dvb_snapshot::IsPackedBitmap(std::span<const BYTE>(picture.data(), static_cast<std::size_t>(size)))) {
        platform::OutputDebugString("CBDAFilterGraph::CaptureImage(): the decoder's picture is not a packed bitmap");
        AfxMessageBox("error when capture image");
        return E_UNEXPECTED;
    }
    // Cuts off bytes the decoder did not fill, so they do not end up in the file.
    picture.resize(static_cast<std::size_t>(size));
    const std::vector<BYTE> file = dvb_snapshot::BitmapFile(picture);
    std::string error;
    if (!platform::files::WriteAtomically(platform::paths::Resolve(bitmapPath), file, &error)) {
        platform::DebugPrintf("CBDAFilterGraph::CaptureImage(): cannot write %s: %s", bitmapPath, error.c_str());
        return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    }
    return S_OK;
}

// The source rectangle is in pixels of the device context, the destination in fractions of the
// video area: 0, 0.5, 1, 1 covers the lower half at any window size.
HRESULT CBDAFilterGraph::SetOsdBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft,
                                      float dstTop, float dstRight, float dstBottom)
{
    return MixOsdBitmap(m_pMixerBitmap.Get(), dc, RECT{srcLeft, srcTop, srcRight, srcBottom},
                        NORMALIZEDRECT{dstLeft, dstTop, dstRight, dstBottom});
}

HRESULT CBDAFilterGraph::ClearOsdBitmap()
{
    return UnmixOsdBitmap(m_pMixerBitmap.Get());
}

// Only stores the values. AddMultiplexerAndWriter hands them to the writer, so a branch already
// built keeps the limit it was given.
void CBDAFilterGraph::SetFileSizeLimit(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message)
{
    m_dwFileSizeLow = sizeLow;
    m_dwFileSizeHigh = sizeHigh;
    m_hSizeNotifyWnd = window;
    m_nSizeNotifyMsg = message;
}

// Same effect as SetFileSizeLimit, with the window and message ahead of the sizes.
void CBDAFilterGraph::SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh)
{
    SetFileSizeLimit(sizeLow, sizeHigh, window, message);
}
