// The media-file player and its bitmap mixer.
#include "app/dvb/FilePlayerGraph.h"

#include "app/dvb/OsdBitmap.h"
#include "capture/NXCapture.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

constexpr DWORD kMixerStreams = 2;
// The video window is placed inside the owner, so it needs the child style; the clip styles keep
// it from painting over sibling and child windows.
constexpr LONG kVideoChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr const char* kStillExtensions[] = {".bmp", ".jpg"};

// The graph takes UTF-16 names. The name is only a label and does not affect which filter is used.
HRESULT AddNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name)
{
    return graph->AddFilter(filter, dshow::Utf16(name).c_str());
}

}  // namespace

// ---- CVmrBitmapMixer ----------------------------------------------------------------------------

CVmrBitmapMixer::~CVmrBitmapMixer() = default;

// Serves one graph at a time: a second call fails until DetachFromGraph has run. The renderer is
// kept from the moment it has joined the graph, so DetachFromGraph can remove it even when the
// last query for the bitmap interface fails.
HRESULT CVmrBitmapMixer::AttachToGraph(IGraphBuilder* graph)
{
    if (m_pRenderer)
        return E_FAIL;
    if (!graph)
        return E_POINTER;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = renderer.CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !renderer) {
        AfxMessageBox("Failed to create VMR!");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = AddNamed(graph, renderer, "Video Mixing Renderer 9");
    if (FAILED(hr)) {
        AfxMessageBox("Failed to add VMR to graph!\r\n");
        return hr;
    }
    m_pRenderer = renderer;
    m_pBasicVideo = renderer.As<IBasicVideo>();
    // Asking for streams loads the renderer's mixer, without which no bitmap can be blended over
    // the video. It has to happen before RenderFile connects the renderer.
    if (ComPtr<IVMRFilterConfig> config = renderer.As<IVMRFilterConfig>())
        config->SetNumberOfStreams(kMixerStreams);  // the renderer stays in windowed mode
    if (ComPtr<IVMRMixerControl> control = renderer.As<IVMRMixerControl>()) {
        DWORD prefs = 0;
        if (SUCCEEDED(control->GetMixingPrefs(&prefs))) {
            // Bilinear and point filtering exclude one another, so one bit is cleared before the
            // other is set; the remaining preferences are kept.
            prefs &= ~MixerPref_BiLinearFiltering;
            prefs |= MixerPref_PointFiltering;
            control->SetMixingPrefs(prefs);
        }
    }
    return renderer.QueryInterface(&m_pMixerBitmap);
}

// The overlay is cleared while its interface is still held, and the renderer leaves the graph
// before the last reference here is dropped.
HRESULT CVmrBitmapMixer::DetachFromGraph(IGraphBuilder* graph)
{
    if (!m_pRenderer)
        return E_FAIL;
    m_pBasicVideo = nullptr;
    ClearAlphaBitmap();
    m_pMixerBitmap = nullptr;
    if (graph)
        graph->RemoveFilter(m_pRenderer);
    m_pRenderer = nullptr;
    return S_OK;
}

HRESULT CVmrBitmapMixer::SetAlphaBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft,
                                        float dstTop, float dstRight, float dstBottom)
{
    return MixOsdBitmap(m_pMixerBitmap.Get(), dc, RECT{srcLeft, srcTop, srcRight, srcBottom},
                        NORMALIZEDRECT{dstLeft, dstTop, dstRight, dstBottom});
}

HRESULT CVmrBitmapMixer::ClearAlphaBitmap()
{
    return UnmixOsdBitmap(m_pMixerBitmap.Get());
}

// ---- CFilePlayerGraph ---------------------------------------------------------------------------

CFilePlayerGraph::CFilePlayerGraph()
{
    // A thread that already has COM in the same mode gives S_FALSE, which is a success and must be
    // balanced too. If the thread runs in another mode the call fails, and the destructor must not
    // call CoUninitialize.
    m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

CFilePlayerGraph::~CFilePlayerGraph()
{
    // Close releases the interfaces, which has to happen before COM is shut down for the thread.
    Close();
    if (m_bComInitialized)
        CoUninitialize();
}

// Compares the lowercased extension with its dot: "A.JPG" counts as a still image, "a.jpeg" does
// not. The lambda takes unsigned char because std::tolower is undefined for negative values.
bool CFilePlayerGraph::IsStillImagePath(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kStillExtensions), std::end(kStillExtensions),
                       [&](const char* e) { return extension == e; });
}

// Copies the path before Close, because Close clears m_strPath and the caller's pointer may refer
// to that text. m_strPath is set only after a successful build.
HRESULT CFilePlayerGraph::Open(const char* path)
{
    if (!path)
        return E_POINTER;
    const std::string file(path);  // whole, however long
    if (m_pGraph || m_nState != kClosed)
        Close();
    const HRESULT hr = Build(file);
    if (FAILED(hr)) {
        // Nothing half-built stays: the next Open attaches the mixer to a new graph.
        Close();
        platform::DebugPrintf("CFilePlayerGraph::Open(): %s cannot be played (0x%08X)", file.c_str(), unsigned(hr));
        return hr;
    }
    m_strPath = file;
    return hr;
}

// Fills the members step by step and leaves the cleaning up after a failure to Open. Control,
// event and seeking interfaces are required; the video, audio and frame-step ones may be missing.
HRESULT CFilePlayerGraph::Build(const std::string& file)
{
    HRESULT hr = m_pGraph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pGraph)
        return FAILED(hr) ? hr : E_FAIL;

    m_bStill = IsStillImagePath(file);
    if (!m_bStill) {
        // Filters already in the graph are tried first by RenderFile, so the mixer's renderer and
        // the decoders must be added before it. The result is not checked here, because RenderFile
        // can also find a renderer by itself.
        m_Mixer.AttachToGraph(m_pGraph);
        if (m_bUseDtvDecoders) {
            struct Decoder {
                const CLSID& clsid;
                const char* name;
            };
            const Decoder decoders[] = {
                {platform::outside::kClsidDtvVideoDecoder, "CyberLink DTV Video Decoder"},
                {platform::outside::kClsidDtvAudioDecoder, "CyberLink DTV Audio Decoder"},
            };
            // A decoder that is not installed is skipped, and RenderFile then chooses among the
            // other filters.
            for (const auto& d : decoders) {
                ComPtr<IBaseFilter> decoder;
                if (SUCCEEDED(decoder.CoCreateInstance(d.clsid, nullptr, CLSCTX_INPROC_SERVER)) && decoder)
                    AddNamed(m_pGraph, decoder, d.name);
            }
        }
    }

    hr = m_pGraph->RenderFile(dshow::Utf16(file).c_str(), nullptr);
    if (FAILED(hr))
        return hr;

    if (FAILED(hr = m_pGraph.QueryInterface(&m_pControl)) || FAILED(hr = m_pGraph.QueryInterface(&m_pEvent)) ||
        FAILED(hr = m_pGraph.QueryInterface(&m_pSeeking)))
        return hr;
    // This result is also what Build returns at the end, so a file whose duration cannot be read
    // makes Open fail.
    hr = m_pSeeking->GetDuration(&m_llDuration);

    m_pVideoWindow = m_pGraph.As<IVideoWindow>();
    m_pBasicVideo = m_pGraph.As<IBasicVideo>();
    m_nVideoWidth = m_nVideoHeight = 0;
    // The mixer's renderer is in the graph whatever the file holds: a file whose video reached
    // no renderer has no picture size, and counts as sound only.
    const bool sized = m_pBasicVideo && SUCCEEDED(m_pBasicVideo->GetVideoSize(&m_nVideoWidth, &m_nVideoHeight));
    // With this flag set, SetOwner, FitToWindow and SetMessageDrain leave the video window alone.
    m_bAudioOnly = !m_pVideoWindow || !sized;

    m_pBasicAudio = m_pGraph.As<IBasicAudio>();
    m_pFrameStep = m_pGraph.As<IVideoFrameStep>();
    // CanStep answers S_FALSE when stepping is impossible, and that is a success code, so the test
    // is against S_OK. A null m_pFrameStep then means that there is no stepping.
    if (m_pFrameStep && m_pFrameStep->CanStep(0, nullptr) != S_OK)
        m_pFrameStep = nullptr;

    m_nState = kStopped;
    m_dRate = 1.0;
    m_nVolume = 0;
    if (m_pBasicAudio) {
        LONG volume = 0;
        if (SUCCEEDED(m_pBasicAudio->get_Volume(&volume)))
            m_nVolume = volume;
    }
    return hr;
}

// Also cleans up after a failed Build and may be called when nothing is open, so each interface is
// tested first.
void CFilePlayerGraph::Close()
{
    if (m_pControl)
        m_pControl->Stop();
    // The video window is the mixer's renderer: it is hidden (its picture taken off the owner)
    // before the renderer leaves the graph.
    if (m_pVideoWindow) {
        m_pVideoWindow->put_Visible(OAFALSE);
        m_pVideoWindow->put_Owner(0);
    }
    if (m_pGraph)
        m_Mixer.DetachFromGraph(m_pGraph);
    // Ends the event messages, so none is sent to the owner once this graph is gone.
    if (m_pEvent)
        m_pEvent->SetNotifyWindow(0, 0, 0);
    m_pFrameStep = nullptr;
    m_pSeeking = nullptr;
    m_pBasicVideo = nullptr;
    m_pBasicAudio = nullptr;
    m_pVideoWindow = nullptr;
    m_pEvent = nullptr;
    m_pControl = nullptr;
    m_pGraph = nullptr;
    m_nState = kClosed;
    m_bAudioOnly = false;
    m_bStill = false;
    m_llDuration = m_llCurrent = m_llStop = 0;
    m_strPath.clear();
}

// Needs an open file, since the interfaces used here come from the graph. The owner receives
// WM_PLAYBACK_GRAPHNOTIFY for graph events even when there is only sound.
HRESULT CFilePlayerGraph::SetOwner(HWND window)
{
    if (!m_pEvent)
        return E_POINTER;
    HRESULT hr = m_pEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(window), WM_PLAYBACK_GRAPHNOTIFY, 0);
    if (FAILED(hr))
        return hr;
    if (m_pVideoWindow && !m_bAudioOnly) {
        m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
        hr = m_pVideoWindow->put_WindowStyle(kVideoChildStyle);
    }
    m_hOwner = window;
    return hr;
}

// The position is relative to the owner, because the video window is its child. Call it again
// whenever the owner changes size.
void CFilePlayerGraph::FitToWindow()
{
    if (!m_hOwner || !m_pVideoWindow || m_bAudioOnly)
        return;
    RECT client{};
    if (!platform::ui::GetClientRect(m_hOwner, &client))
        return;
    m_pVideoWindow->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
}

// Mouse and keyboard messages of the video window are passed on to the given window, which would
// not see them otherwise.
HRESULT CFilePlayerGraph::SetMessageDrain(HWND window)
{
    if (!m_pVideoWindow || m_bAudioOnly)
        return E_NOINTERFACE;
    return m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(window));
}

// The level is in hundredths of a decibel, from -10000 (silence) to 0 (full volume). m_nVolume
// changes only when the graph accepts the level.
HRESULT CFilePlayerGraph::SetVolume(long level)
{
    if (!m_pGraph || !m_pBasicAudio)
        return E_NOINTERFACE;
    const HRESULT hr = m_pBasicAudio->put_Volume(level);
    if (SUCCEEDED(hr))
        m_nVolume = level;
    return hr;
}

void CFilePlayerGraph::Run()
{
    if (!m_pControl || (m_nState != kStopped && m_nState != kPaused))
        return;
    if (SUCCEEDED(m_pControl->Run()))
        m_nState = kRunning;
}

// Anything but running leads to Run, so this also starts a stopped file.
void CFilePlayerGraph::TogglePause()
{
    if (!m_pControl)
        return;
    if (m_nState == kRunning) {
        if (SUCCEEDED(m_pControl->Pause()))
            m_nState = kPaused;
    } else if (SUCCEEDED(m_pControl->Run())) {
        m_nState = kRunning;
    }
}

// Goes back to the start and leaves the graph paused there while m_nState says kStopped, which is
// one of the states Run accepts.
void CFilePlayerGraph::Stop()
{
    if (!m_pControl || (m_nState != kRunning && m_nState != kPaused))
        return;
    m_pControl->Stop();
    m_nState = kStopped;
    if (m_pSeeking) {
        LONGLONG start = 0;
        // Only the current position is moved; the stop position stays as it was.
        m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        m_llCurrent = 0;
    }
    // Paused, so that the first picture shows.
    m_pControl->Pause();
}

HRESULT CFilePlayerGraph::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    if (!m_pSeeking)
        return E_NOINTERFACE;
    // The output is written even when the call fails, so the caller has to look at the result
    // before using it.
    const HRESULT hr = m_pSeeking->GetDuration(&m_llDuration);
    *duration = m_llDuration;
    return hr;
}

HRESULT CFilePlayerGraph::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (!current || !stop)
        return E_POINTER;
    if (!m_pSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pSeeking->GetPositions(&m_llCurrent, &m_llStop);
    *current = m_llCurrent;
    *stop = m_llStop;
    return hr;
}

// Positions are in units of 100 nanoseconds unless another time format is set, so ten seconds are
// 100000000. The seek goes to a key frame, so playback may resume beside the requested place;
// m_llCurrent keeps the requested value until GetPositions reads the real one.
HRESULT CFilePlayerGraph::SetPositions(LONGLONG position)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    LONGLONG current = position;
    const HRESULT hr = m_pSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                                nullptr, AM_SEEKING_NoPositioning);
    if (SUCCEEDED(hr))
        m_llCurrent = position;
    return hr;
}

// The source is in pixels of the device context, the destination in fractions of the video area:
// {0, 0.8, 1, 1} covers the lowest fifth at full width.
HRESULT CFilePlayerGraph::SetOsdBitmap(HDC dc, const RECT& source, const NORMALIZEDRECT& destination)
{
    return m_Mixer.SetAlphaBitmap(dc, source.left, source.top, source.right, source.bottom, destination.left,
                                  destination.top, destination.right, destination.bottom);
}

HRESULT CFilePlayerGraph::ClearOsdBitmap()
{
    return m_Mixer.ClearAlphaBitmap();
}
