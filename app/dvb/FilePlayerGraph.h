// The media-file player: a graph that the filter graph manager builds by rendering a file (a
// recording, the intro clip, a sound or video file, a picture), with the video in a child
// window of an owner window. Before rendering, a video file gets the player's own video
// mixing renderer (CVmrBitmapMixer) so that the main window's on-screen display can be blended
// over the video as an alpha bitmap; a picture (.bmp or .jpg, in any case) is rendered without
// it.
//
// State: kClosed at construction and after Close; Open leaves kStopped; Run kRunning;
// TogglePause switches between kRunning and kPaused; Stop returns to kStopped with the graph
// paused on the first picture. A failed Open closes everything it built, so the next Open
// starts clean and the mixer can be attached again.
//
// Threads: the UI thread only; the graph's events arrive as WM_PLAYBACK_GRAPHNOTIFY messages to
// the owner window.
#pragma once

#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ui/Gdi.h"

#include <string>

class CVmrBitmapMixer {
public:
    CVmrBitmapMixer() = default;
    virtual ~CVmrBitmapMixer();
    CVmrBitmapMixer(const CVmrBitmapMixer&) = delete;
    CVmrBitmapMixer& operator=(const CVmrBitmapMixer&) = delete;

    // Creates the video mixing renderer, adds it to the graph with two streams in windowed
    // mode and point filtering, and keeps its mixer bitmap. E_FAIL when already attached.
    HRESULT AttachToGraph(IGraphBuilder* graph);
    // Takes the renderer out of the graph again; E_FAIL when not attached.
    HRESULT DetachFromGraph(IGraphBuilder* graph);
    bool IsAttached() const { return m_pRenderer != nullptr; }

    // The bitmap selected into `dc` (source rectangle in its pixels) blended over the
    // destination (fractions of the video), white transparent.
    HRESULT SetAlphaBitmap(HDC dc, int srcLeft, int srcTop, int srcRight, int srcBottom, float dstLeft, float dstTop,
                           float dstRight, float dstBottom);
    HRESULT ClearAlphaBitmap();

private:
    ComPtr<IBaseFilter> m_pRenderer;
    ComPtr<IVMRMixerBitmap> m_pMixerBitmap;
    ComPtr<IBasicVideo> m_pBasicVideo;
};

class CFilePlayerGraph {
public:
    static constexpr int kStopped = 0;
    static constexpr int kPaused = 1;
    static constexpr int kRunning = 2;
    static constexpr int kClosed = 3;

    CFilePlayerGraph();
    virtual ~CFilePlayerGraph();
    CFilePlayerGraph(const CFilePlayerGraph&) = delete;
    CFilePlayerGraph& operator=(const CFilePlayerGraph&) = delete;

    // Builds the graph for the file (a program path); E_POINTER for a null path. A file that
    // cannot be rendered returns the graph's reason and leaves the player closed.
    HRESULT Open(const char* path);
    void Close();

    // Graph events to `window` as WM_PLAYBACK_GRAPHNOTIFY; with video, the video window becomes
    // the window's child. E_POINTER before Open.
    HRESULT SetOwner(HWND window);
    void FitToWindow();
    HRESULT SetMessageDrain(HWND window);
    HRESULT SetVolume(long level);

    void Run();
    void TogglePause();
    void Stop();

    HRESULT GetDuration(LONGLONG* duration);
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop);
    HRESULT SetPositions(LONGLONG position);

    HRESULT SetOsdBitmap(HDC dc, const RECT& source, const NORMALIZEDRECT& destination);
    HRESULT ClearOsdBitmap();

    // When set, the outside DTV video and audio decoders are added before a video file is
    // rendered, so that intelligent connect prefers them for what they decode.
    void SetUseDtvDecoders(bool use) { m_bUseDtvDecoders = use; }

    int State() const { return m_nState; }
    bool IsAudioOnly() const { return m_bAudioOnly; }
    bool IsStill() const { return m_bStill; }
    bool CanFrameStep() const { return m_pFrameStep != nullptr; }
    bool HasMixer() const { return m_Mixer.IsAttached(); }
    double Rate() const { return m_dRate; }
    long Volume() const { return m_nVolume; }
    LONG VideoWidth() const { return m_nVideoWidth; }
    LONG VideoHeight() const { return m_nVideoHeight; }
    HWND Owner() const { return m_hOwner; }
    // The path given to the last successful Open, empty when closed.
    const std::string& Path() const { return m_strPath; }

    // True when the file name's extension is one of the picture extensions (.bmp, .jpg), in
    // any case.
    static bool IsStillImagePath(const std::string& path);

private:
    HRESULT Build(const std::string& path);

    int m_nState = kClosed;
    bool m_bAudioOnly = false;
    bool m_bStill = false;
    bool m_bUseDtvDecoders = false;
    bool m_bComInitialized = false;
    double m_dRate = 1.0;
    LONGLONG m_llDuration = 0;
    LONGLONG m_llCurrent = 0;
    LONGLONG m_llStop = 0;
    long m_nVolume = 0;
    LONG m_nVideoWidth = 0;
    LONG m_nVideoHeight = 0;
    HWND m_hOwner = nullptr;
    std::string m_strPath;

    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IMediaControl> m_pControl;
    ComPtr<IMediaEventEx> m_pEvent;
    ComPtr<IVideoWindow> m_pVideoWindow;
    ComPtr<IBasicAudio> m_pBasicAudio;
    ComPtr<IBasicVideo> m_pBasicVideo;
    ComPtr<IMediaSeeking> m_pSeeking;
    ComPtr<IVideoFrameStep> m_pFrameStep;
    CVmrBitmapMixer m_Mixer;
};
