// The abstract capture graph behind ICapture: the audio controls, the renderer, the
// recording chain's multiplexer and file writer, the codec set the registry chooses, and
// the operations the concrete graphs implement (C713xCaptureGraph for the 713x cards and
// the ULi USB box, CWisCaptureGraph for the USB box with its own MPEG encoder).
//
// Life of a graph: InitPreview (initialised) -> BuildPreview -> RunGraph (running);
// recording: StopGraph, BuildCapture, RunGraph ... StopGraph, ClearCapture(1), RunGraph;
// time shift: StopGraph, StartTimeShift, RunGraph ... StopGraph, StopTimeShift, RunGraph.
// ClearGraphs takes it back to the initial state.
#pragma once

#include "capture/CaptureGraphBase.h"
#include "capture/EncoderSettings.h"
#include "capture/NXCapture.h"
#include "capture/VMRRenderer.h"

#include <optional>
#include <string>
#include <vector>

namespace nxcapture {

// The four filters of a recording chain, by codec set (the registry value "Codec").
struct CodecSet {
    CLSID videoEncoder;
    CLSID audioEncoder;
    CLSID multiplexer;
    CLSID fileWriter;
};
inline constexpr DWORD kCodecSetHt = 0;
inline constexpr DWORD kCodecSetCyberLink = 1;
// The codec set's filters; all null for a set that does not exist.
CodecSet CodecSetFilters(DWORD codec);
// The registry value "Codec" under the program key; 0 when it cannot be read.
DWORD ReadCodecSet();

// The video subtypes the server names: index, name, subtype.
struct SubtypeEntry {
    int index;
    const char* name;
    GUID subtype;
};
inline constexpr int kSubtypeDivx = 8;
inline constexpr int kSubtypeMp4s = 9;
inline constexpr int kSubtypeMpeg2 = 10;
inline constexpr int kSubtypeMpeg1 = 11;
inline constexpr const char* kUnknownVideoTypeName = "Unknow Video Type";
std::optional<int> SubtypeIndex(const GUID& subtype);
std::optional<GUID> SubtypeOfName(std::string_view name);
// The subtype's name ("Unknow Video Type" outside the table).
const char* SubtypeName(const GUID& subtype);

class CCaptureGraph : public CCaptureGraphBase {
public:
    // The debug switches (DWORD values under HKCU "SOFTWARE\Norvalix\COM").
    static constexpr const char* kDebugKey = "SOFTWARE\\Norvalix\\COM";

    explicit CCaptureGraph(LONG tvFormat);
    ~CCaptureGraph() override;

    // ---- The operations of the concrete graphs, in their slot order ----
    virtual HRESULT GetCompressCount(int* count) = 0;
    virtual HRESULT SetFrameRate(int fps, int pin) = 0;
    virtual HRESULT GetFrameRate(int* fps, int pin) = 0;
    virtual HRESULT GetMuxMaxVolumeSize(LONG* size) = 0;
    virtual HRESULT GetMuxTotalSize(LONGLONG* size) = 0;
    virtual HRESULT PutMuxMaxVolumeSize(LONG size) = 0;
    virtual HRESULT GetMuxFormat(int* format) = 0;
    virtual HRESULT PutMultiplexFormat(int format) = 0;
    virtual HRESULT GetVideoEncoderConfig(_mpegvideoencoder* config) = 0;
    virtual HRESULT PutVideoEncoderConfig(const _mpegvideoencoder* config) = 0;
    virtual HRESULT GetAudioFrequency(int* samplesPerSecond) = 0;
    virtual HRESULT PutAudioFrequency(int samplesPerSecond) = 0;
    virtual HRESULT PutAudioChannel(int channels) = 0;
    virtual HRESULT GetAudioChannel(int* channels) = 0;
    virtual HRESULT GetAudioBitrate(int* bitsPerSecond) = 0;
    virtual HRESULT PutAudioBitrate(int bitsPerSecond) = 0;
    virtual HRESULT StartTimeShift(const char* fileName) = 0;
    virtual HRESULT StopTimeShift() = 0;
    virtual HRESULT ClearCapture(int reconnectPreview) = 0;
    virtual HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) = 0;
    virtual HRESULT GetCurMediaType(int* index) = 0;
    virtual HRESULT GetVideoType(int index, BSTR* name, int pin) = 0;
    virtual HRESULT GetNumberOfcapabilitied(int* count, int* size, int pin) = 0;
    virtual HRESULT SetVideoType(const char* name, int pin) = 0;
    virtual HRESULT BuildPreview() = 0;
    virtual HRESULT ClearGraphs() = 0;
    virtual HRESULT SetVideoSize(int width, int height, int pin) = 0;

    // ---- Shared operations ----
    // Makes the graph, finds and adds the capture device and chooses the audio source.
    HRESULT InitPreview(const char* deviceName, const char* audioDeviceName);

    HRESULT get_Volume(LONG* volume);
    HRESULT put_Volume(LONG volume);
    HRESULT ToggleMute();
    int IsMute() const { return m_bMuted; }
    HRESULT get_Balance(LONG* balance);
    HRESULT put_Balance(LONG balance);
    static HRESULT get_VolumeRange(LONG* min, LONG* max);
    HRESULT EnableAudioInputMixer(bool on);
    HRESULT UseAudioRendererClock();

    HRESULT GetCompressName(int index, BSTR* name, int* hasDialog);
    HRESULT GetCompressor(const char* name, IBaseFilter** filter, bool video);
    HRESULT SetCompressorConfig(HWND hwnd, const char* name);
    HRESULT GetAudioDevCount(LONG* count);
    HRESULT GetAudioDevice(int index, BSTR* name);
    HRESULT GetAudioPinCount(LONG* count, const char* deviceName);
    HRESULT GetAudioPinName(int index, BSTR* name);

    HRESULT CreateMuxAndWriter(const char* fileName);
    HRESULT SetAutoFileSwitch(LONGLONG size, HWND window, UINT message);
    HRESULT SetSizeNotify(HWND window, UINT message, LONGLONG size);
    HRESULT GetCurPos(LONGLONG* position);

    HRESULT PipStop();
    HRESULT PipStart();

    HRESULT DrawDCToVMR(HDC hdc, RECT src, NORMALIZEDRECT dest) { return m_Vmr.DrawDCToVMR(hdc, src, dest); }
    HRESULT ClearVMR() { return m_Vmr.ClearVMR(); }
    HRESULT SaveSnapshotBitmap(const char* fileName) { return m_Vmr.SaveSnapshotBitmap(fileName); }

    // Reads the debug switch `valueName` into m_bDebug; 1 when it was read.
    int ReadDebugFlag(const char* valueName);
    // The description of the main sound device (the first one after the primary driver).
    static HRESULT GetMainSoundDeviceName(std::string* name);

    DWORD CodecSetNumber() const { return m_dwCodec; }

protected:
    // Back to no auto file switch and no size notification.
    void ResetWriterNotifications();
    // The graph's IBasicAudio after the audio path is built.
    void TakeBasicAudio();

    int m_bMuted = 0;
    LONG m_lVolume = 0;
    std::vector<std::string> m_AudioPinList;
    CVMRRenderer m_Vmr;
    ComPtr<IBasicAudio> m_pBasicAudio;
    std::string m_strPinListDevice;
    ComPtr<IBaseFilter> m_pMux;
    LONGLONG m_llSwitchSize = 0;
    HWND m_hSwitchWnd = nullptr;
    UINT m_uSwitchMsg = 0;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;
    LONGLONG m_llNotifySize = 0;
    DWORD m_dwCodec = 0;
    ComPtr<IBaseFilter> m_pVideoRender;
    ComPtr<IPin> m_pSavedPin;
    CLSID m_clsidVideoEncoder{};
    CLSID m_clsidAudioEncoder{};
    CLSID m_clsidMux{};
    CLSID m_clsidWriter{};
    DWORD m_dwRotRegister = 0;
    int m_bDebug = 0;
    LONG m_lTVFormat = 0;
    CEncoderSettings m_Settings;
};

// The names the recording chain's filters are added under.
inline constexpr const char* kMuxFilterName = "Norvalix_Mux";
inline constexpr const char* kWriterFilterName = "Norvalix File Writer";
inline constexpr const char* kAudioEncoderFilterName = "AUDIO_Compressor";

}  // namespace nxcapture
