// The playback graph behind IPlayBack: a recording opened with RenderFile, or the growing
// time-shift file played through the time-shift source, the MPEG-2 splitter and the
// decoders of the playback codec set (the registry value "Codec"), always into the Video
// Mixing Renderer of m_Vmr so that the main window can blend its on-screen display over
// the picture.
//
// States (m_nState): closed, then Open makes it stopped; Play and Pause run it, Pause
// pauses a running one; Stop leaves it paused at position 0 with the first picture shown;
// Close takes it back to closed and lets every filter go.
//
// Not thread-safe: used from the apartment of the PlayBack object that owns it. The filter
// graph posts WM_PLAYBACK_GRAPHNOTIFY to the window given to SetNotifyWindow.
#pragma once

#include "capture/NXCapture.h"
#include "capture/VMRRenderer.h"

#include "platform/dshow/GraphInterfaces.h"

#include <string>

namespace nxcapture {

// The filters of one playback codec set: the time-shift source, the MPEG-2 splitter and
// the two decoders with the names they are added under. Null ids and empty names for a set
// that does not exist, so that no time-shift graph can be built with it.
struct PlaybackCodecSet {
    CLSID timeShiftSource{};
    CLSID splitter{};
    CLSID audioDecoder{};
    CLSID videoDecoder{};
    const char* audioDecoderName = "";
    const char* videoDecoderName = "";
};
PlaybackCodecSet PlaybackCodecSetFilters(DWORD codec);

// Playback states (m_nState).
inline constexpr int kPlayStateStopped = 0;
inline constexpr int kPlayStatePaused = 1;
inline constexpr int kPlayStateRunning = 2;
inline constexpr int kPlayStateClosed = 3;

// The names the time-shift graph's filters are added under.
inline constexpr const char* kTimeShiftSourceName = "Time Shift";
inline constexpr const char* kTimeShiftSplitterName = "Mpeg TimeShift Filter";

class CPlayBackGraph {
public:
    // Reads the codec set from the registry.
    CPlayBackGraph();
    // Closes an open graph.
    virtual ~CPlayBackGraph();
    CPlayBackGraph(const CPlayBackGraph&) = delete;
    CPlayBackGraph& operator=(const CPlayBackGraph&) = delete;

    // Builds the graph for `path` (a program path): the time-shift graph when timeShiftMode
    // is non-zero, else whatever RenderFile finds. An open graph is closed first. On failure
    // nothing stays held and the player is closed; the result is the failing step's.
    HRESULT Open(const char* path, int timeShiftMode);
    HRESULT BuildTimeShiftGraph(const char* path);
    // Sends the graph's events to `hwnd` and makes the video a child filling its client area.
    HRESULT SetNotifyWindow(HWND hwnd);
    HRESULT Close();

    HRESULT MoveVideoWindow(LONG left, LONG top, LONG right, LONG bottom);
    HRESULT GetVideoSize(LONG* width, LONG* height);
    HRESULT HandleGraphEvent();
    HRESULT SetMessageDrain(HWND hwnd);
    HRESULT GetMessageDrain(HWND* hwnd);
    HRESULT ToggleFullScreen();
    HRESULT StepFrames(int frames);
    HRESULT StepOneFrame();
    HRESULT AdjustRate(double adjust);
    HRESULT SetRate(double rate);
    HRESULT GetRate(double* rate);
    HRESULT SetPositions(LONGLONG* position, LONGLONG* duration);
    HRESULT GetPositions(LONGLONG* position, LONGLONG* duration);
    HRESULT GetDuration(LONGLONG* duration);
    HRESULT Stop();
    HRESULT Pause();
    HRESULT Play();
    HRESULT SetVolume(LONG volume);
    HRESULT GetVolume(LONG* volume);
    HRESULT ToggleMute();
    HRESULT GetAvailableSeek(LONGLONG* earliest, LONGLONG* latest);
    HRESULT SetWindowForeground(LONG focus);
    HRESULT put_Top(LONG top);
    HRESULT DrawDCToVMR(HDC hdc, RECT src, NORMALIZEDRECT dest) { return m_Vmr.DrawDCToVMR(hdc, src, dest); }
    HRESULT ClearVMR() { return m_Vmr.ClearVMR(); }

    int IsMute() const { return m_bMuted; }
    int IsFullScreen() const { return m_bFullScreen; }
    int IsAudioOnly() const { return m_bAudioOnly; }
    int State() const { return m_nState; }
    int IsTimeShiftMode() const { return m_bTimeShiftMode; }
    DWORD CodecSetNumber() const { return m_dwCodec; }
    IGraphBuilder* Graph() const { return m_pGraph.Get(); }

private:
    // The source's earliest (which 1) or latest (which 2) playable second; E_NOINTERFACE
    // when the source lacks its private interface.
    HRESULT AvailableSeconds(int which, int* seconds);
    // Lets every interface and filter go (the source is told first that its file no longer grows).
    void ReleaseAll();
    bool IsHtTimeShift() const;
    bool IsCyberLinkTimeShift() const;

    int m_bTimeShiftMode = 0;
    int m_bAudioOnly = 0;
    DWORD m_dwRotRegister = 0;
    double m_dRate = 1.0;
    LONGLONG m_llDuration = 0;
    LONGLONG m_llPosition = 0;
    LONG m_lVolume = 0;
    int m_bMuted = 0;
    int m_bFullScreen = 0;
    LONG m_lVideoWidth = 0;
    LONG m_lVideoHeight = 0;
    HWND m_hNotifyWnd = nullptr;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IMediaControl> m_pMediaControl;
    ComPtr<IMediaEventEx> m_pMediaEvent;
    ComPtr<IVideoWindow> m_pVideoWindow;
    ComPtr<IBasicAudio> m_pBasicAudio;
    ComPtr<IBasicVideo> m_pBasicVideo;
    ComPtr<IMediaSeeking> m_pMediaSeeking;
    ComPtr<IVideoFrameStep> m_pFrameStep;  // only when the graph can step frames
    ComPtr<IBaseFilter> m_pTimeShiftSource;
    ComPtr<IBaseFilter> m_pSplitter;
    CVMRRenderer m_Vmr;
    int m_nState = kPlayStateClosed;
    DWORD m_dwCodec = 0;
    PlaybackCodecSet m_Codec;
    std::u16string m_szFile;  // the open file's path
};

}  // namespace nxcapture
