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

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ClAudioSettings;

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

// How a graph's capture device lists its formats: ICapture's type index i names capability
// i x capabilitiesPerType of the chosen output, and the current type is the subtype of output
// typeOutput counted from the subtype table's entry firstType.
struct TypeListing {
    int capabilitiesPerType;
    int typeOutput;
    int firstType;
};

class CCaptureGraph : public CCaptureGraphBase {
public:
    // The debug switches (DWORD values under HKCU "SOFTWARE\Norvalix\COM").
    static constexpr const char* kDebugKey = "SOFTWARE\\Norvalix\\COM";

    CCaptureGraph(LONG tvFormat, const TypeListing& types);
    ~CCaptureGraph() override;

    // ---- The operations of the concrete graphs, in their slot order. Those with a body here
    // are shared; the Get and Put ones with a body answer E_FAIL, as a graph without that
    // control does. ----
    virtual HRESULT GetCompressCount(int* count) = 0;
    virtual HRESULT SetFrameRate(int fps, int pin);
    virtual HRESULT GetFrameRate(int* fps, int pin);
    virtual HRESULT GetMuxMaxVolumeSize(LONG* size);
    virtual HRESULT GetMuxTotalSize(LONGLONG* size);
    virtual HRESULT PutMuxMaxVolumeSize(LONG size);
    virtual HRESULT GetMuxFormat(int* format) = 0;
    virtual HRESULT PutMultiplexFormat(int format) = 0;
    virtual HRESULT GetVideoEncoderConfig(_mpegvideoencoder* config);
    virtual HRESULT PutVideoEncoderConfig(const _mpegvideoencoder* config) = 0;
    virtual HRESULT GetAudioFrequency(int* samplesPerSecond);
    virtual HRESULT PutAudioFrequency(int samplesPerSecond) = 0;
    virtual HRESULT PutAudioChannel(int channels) = 0;
    virtual HRESULT GetAudioChannel(int* channels);
    virtual HRESULT GetAudioBitrate(int* bitsPerSecond);
    virtual HRESULT PutAudioBitrate(int bitsPerSecond) = 0;
    // Replaces the preview by the time-shift chain into `fileName` (needs the stopped state);
    // a chain that cannot stand leaves nothing behind and gives the preview back whole.
    virtual HRESULT StartTimeShift(const char* fileName);
    // Removes the time-shift chain and gives the preview back (nothing unless stopped).
    virtual HRESULT StopTimeShift();
    virtual HRESULT ClearCapture(int reconnectPreview) = 0;
    virtual HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) = 0;
    virtual HRESULT GetCurMediaType(int* index);
    virtual HRESULT GetVideoType(int index, BSTR* name, int pin);
    virtual HRESULT GetNumberOfcapabilitied(int* count, int* size, int pin);
    virtual HRESULT SetVideoType(const char* name, int pin) = 0;
    // Builds the preview chains (needs the initialised state); a picture chain that cannot
    // stand clears the whole graph.
    virtual HRESULT BuildPreview();
    // Tears the whole graph down to the initial state.
    virtual HRESULT ClearGraphs();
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

    // Adds the codec set's multiplexer and file writer for `fileName`, hands the writer the
    // stored file switch and size notification, and connects the two. A writer that cannot
    // be made, that refuses the name or that the multiplexer cannot reach leaves the graph
    // with its multiplexer.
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
    // The settings given for the audio encoder and the multiplexer of the recording and
    // time-shift chains (PutAudio..., PutMultiplexFormat), kept for every chain that follows;
    // unset until given.
    struct ChainSettings {
        std::optional<int> sampleRate;
        std::optional<int> channels;
        std::optional<int> audioBitrate;
        std::optional<int> multiplexFormat;
    };

    // Back to no auto file switch and no size notification.
    void ResetWriterNotifications();
    // The graph's IBasicAudio after the audio path is built.
    void TakeBasicAudio();
    // The IAMStreamConfig of the capture filter's first output (pin 0) or its second (any
    // other pin); null when there is none.
    ComPtr<IAMStreamConfig> StreamConfig(int pin) const;
    // The current format of that output (the caller frees it): E_FAIL without the output,
    // else the reading's failure.
    HRESULT CurrentFormat(int pin, AM_MEDIA_TYPE** type) const;
    // Removes everything behind output `output` of `filter`, and `filter` too unless it is
    // `keep`.
    HRESULT RemoveDownstream(IBaseFilter* filter, int output, IBaseFilter* keep);
    // Adds the audio encoder `clsid` as "AUDIO_Compressor" into m_pAudioEncoder, lets
    // `configure` set it up, and renders `source` through it into m_pMux.
    HRESULT BuildAudioEncoderChain(REFCLSID clsid, DWORD context, IPin* source, const std::function<void()>& configure = {});
    // Reads the settings record of the CyberLink audio encoder in m_pAudioEncoder, lets
    // `change` change it and writes it back; `trace` goes to the event log once the encoder
    // offers the record. E_FAIL without such an encoder, else the first failure.
    HRESULT ChangeClAudioSettings(const std::function<void(ClAudioSettings&)>& change, const char* trace = nullptr);

    int m_bMuted = 0;
    LONG m_lVolume = 0;
    std::vector<std::string> m_AudioPinList;
    CVMRRenderer m_Vmr;
    ComPtr<IBasicAudio> m_pBasicAudio;
    std::string m_strPinListDevice;
    ComPtr<IBaseFilter> m_pMux;
    ComPtr<IBaseFilter> m_pAudioEncoder;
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
    ChainSettings m_ChainSettings;

private:
    // ---- The steps of the shared operations that each graph takes its own way ----
    // BuildPreview: the picture chain from the capture filter to m_pVideoRender.
    virtual HRESULT BuildVideoPreview() = 0;
    // BuildPreview: the sound chain to the audio renderer (its result is not used).
    virtual HRESULT InitSound() = 0;
    // BuildPreview: what follows once the preview and its crossbar stand.
    virtual void CompletePreview() = 0;
    // StartTimeShift: the preview leaves the graph and the time-shift chain into `fileName`
    // (CreateMuxAndWriter) takes its place.
    virtual HRESULT BuildTimeShiftChain(const char* fileName) = 0;
    // StartTimeShift and StopTimeShift: the preview back whole, picture, sound and clock.
    virtual HRESULT RestorePreview() = 0;
    // ClearGraphs: lets the graph's own filters go.
    virtual void ReleaseGraphFilters() = 0;

    TypeListing m_Types;
};

// The names the recording chain's filters are added under.
inline constexpr const char* kMuxFilterName = "Norvalix_Mux";
inline constexpr const char* kWriterFilterName = "Norvalix File Writer";
inline constexpr const char* kAudioEncoderFilterName = "AUDIO_Compressor";

}  // namespace nxcapture
