// The capture graph of the PCI cards on the 713x driver and of the ULi USB TV box. These
// devices deliver uncompressed pictures, so the graph previews through Infinite Pin Tees and
// records by putting a software MPEG encoder, an audio encoder, a multiplexer and a file
// writer behind the tees.
//
//   preview:    crossbar -> capture -> "Infinite Tee Video" out 0 -> renderer
//               audio capture -> "Infinite Tee Audio" out 0 -> audio renderer
//   recording:  "Infinite Tee Video" out 1 -> video encoder -> multiplexer -> file writer
//               "Infinite Tee Audio" out 1 -> audio encoder -> multiplexer
//   time shift: the same chain on out 0 of both tees, in place of the renderers
#pragma once

#include "capture/CaptureGraph.h"

#include <cstdint>

namespace nxcapture {

inline constexpr const char* kInfTeeVideoName = "Infinite Tee Video";
inline constexpr const char* kInfTeeAudioName = "Infinite Tee Audio";
inline constexpr const char* kDeinterlaceFilterName = "Norvalix Deinterlace Filter";
inline constexpr const char* k713xCrossbarName = "713x BDA Analog Xbar";
inline constexpr const char* kUsbBoxCrossbarName = "TVBOX Crossbar";
inline constexpr const char* kRecordingEncoderName = "Norvalix Compressor";
inline constexpr const char* kProbeEncoderName = "NX_Compressor";
inline constexpr const char* kRestoredRendererName = "Video Mxi Rander";
inline constexpr const char* kHtVideoEncoderName = "HT MPEG Video Encoder";
inline constexpr const char* kUnsupportedCompressorText = "this Compressor Cann't Support,Please choose another one";
inline constexpr CLSID CLSID_DItlYUY2 = MakeGuid("991A8A9F-A250-40E6-B3AC-5B40D9DA49A4");

class C713xCaptureGraph : public CCaptureGraph {
public:
    // `captureBoxMode`: kCaptureBoxModeUsbBox for the ULi USB TV box, 0 for the cards.
    explicit C713xCaptureGraph(LONG tvFormat, int captureBoxMode = 0);
    ~C713xCaptureGraph() override;

    HRESULT GetCompressCount(int* count) override;
    HRESULT SetFrameRate(int fps, int pin) override;
    HRESULT GetFrameRate(int* fps, int pin) override;
    HRESULT GetMuxMaxVolumeSize(LONG* size) override;
    HRESULT GetMuxTotalSize(LONGLONG* size) override;
    HRESULT PutMuxMaxVolumeSize(LONG size) override;
    HRESULT GetMuxFormat(int* format) override;
    HRESULT PutMultiplexFormat(int format) override;
    HRESULT GetVideoEncoderConfig(_mpegvideoencoder* config) override;
    HRESULT PutVideoEncoderConfig(const _mpegvideoencoder* config) override;
    HRESULT GetAudioFrequency(int* samplesPerSecond) override;
    HRESULT PutAudioFrequency(int samplesPerSecond) override;
    HRESULT PutAudioChannel(int channels) override;
    HRESULT GetAudioChannel(int* channels) override;
    HRESULT GetAudioBitrate(int* bitsPerSecond) override;
    HRESULT PutAudioBitrate(int bitsPerSecond) override;
    HRESULT StartTimeShift(const char* fileName) override;
    HRESULT StopTimeShift() override;
    HRESULT ClearCapture(int reconnectPreview) override;
    HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) override;
    HRESULT GetCurMediaType(int* index) override;
    HRESULT GetVideoType(int index, BSTR* name, int pin) override;
    HRESULT GetNumberOfcapabilitied(int* count, int* size, int pin) override;
    HRESULT SetVideoType(const char* name, int pin) override;
    HRESULT BuildPreview() override;
    HRESULT ClearGraphs() override;
    HRESULT SetVideoSize(int width, int height, int pin) override;

    // Returns 1 when the compressor `name` produces MPEG-2 video; `hr` says whether it
    // could be tried at all.
    int CheckCompressor(const char* name, HRESULT* hr);

private:
    enum class StreamSetting { FrameRate, Size, Subtype };
    // Bits of m_nGivenSettings: the settings a caller gave since construction.
    static constexpr unsigned kGivenBitrate = 1;
    static constexpr unsigned kGivenSampleRate = 2;
    static constexpr unsigned kGivenChannels = 4;
    static constexpr unsigned kGivenMultiplexFormat = 8;

    HRESULT BuildVideoPreview();
    HRESULT InitSound();
    HRESULT SetStreamFormat(StreamSetting kind, int a, int b, const GUID* subtype, int pin);
    IAMStreamConfig* StreamConfigOf(int pin, ComPtr<IAMStreamConfig>& holder);
    HRESULT RemoveDownstream(IBaseFilter* filter, int output);
    // Takes a recording or time-shift chain hanging on `output` of the tees out of the graph,
    // with a multiplexer and writer that were added but never reached.
    void RemoveChain(int output);
    // The preview renderers back on out 0 of both tees.
    HRESULT RestorePreview();
    HRESULT CreateVideoEncoder(const char* name, ComPtr<IBaseFilter>& encoder);
    void ConfigureClVideoEncoder(IBaseFilter* encoder, bool timeShift);
    void ConfigureClAudioEncoder(IBaseFilter* encoder, bool timeShift);
    // The HT set: the settings given before the chain existed, for its audio encoder and
    // multiplexer.
    void ApplyHtSettings();
    void ReconnectRenderer();

    ComPtr<IBaseFilter> m_pInfiniteTeeAudio;
    ComPtr<IBaseFilter> m_pInfiniteTee;
    ComPtr<IBaseFilter> m_pVideoEncoder;
    ComPtr<IBaseFilter> m_pAudioEncoder;
    ComPtr<IBaseFilter> m_DelaterlaceFilter;
    _mpegvideoencoder m_EncoderConfig{};
    int m_nAudioBitrate = 0;
    int m_nSampleRate = 0;
    int m_nChannels = 0;
    int m_nMultiplexFormat = 0;
    unsigned m_nGivenSettings = 0;
};

}  // namespace nxcapture
