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

namespace nxcapture {

// The 713x cards' crossbar, found by name and added under it (the teletext graph too).
inline constexpr const char* k713xCrossbarName = "713x BDA Analog Xbar";

class C713xCaptureGraph : public CCaptureGraph {
public:
    // `captureBoxMode`: kCaptureBoxModeUsbBox for the ULi USB TV box, 0 for the cards.
    explicit C713xCaptureGraph(LONG tvFormat, int captureBoxMode = 0);
    ~C713xCaptureGraph() override;

    // Formats of the capture outputs.
    HRESULT SetVideoType(const char* name, int pin) override;
    HRESULT SetVideoSize(int width, int height, int pin) override;
    HRESULT SetFrameRate(int fps, int pin) override;
    HRESULT GetFrameRate(int* fps, int pin) override;

    // Recording. The HT set's audio encoder and multiplexer take their settings at once
    // while a chain stands; every Put keeps its value for the chains that follow.
    HRESULT GetCompressCount(int* count) override;
    HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) override;
    HRESULT ClearCapture(int reconnectPreview) override;
    HRESULT PutVideoEncoderConfig(const _mpegvideoencoder* config) override;
    HRESULT GetAudioFrequency(int* samplesPerSecond) override;
    HRESULT PutAudioFrequency(int samplesPerSecond) override;
    HRESULT GetAudioChannel(int* channels) override;
    HRESULT PutAudioChannel(int channels) override;
    HRESULT GetAudioBitrate(int* bitsPerSecond) override;
    HRESULT PutAudioBitrate(int bitsPerSecond) override;
    HRESULT GetMuxFormat(int* format) override;
    HRESULT PutMultiplexFormat(int format) override;
    HRESULT GetMuxMaxVolumeSize(LONG* size) override;
    HRESULT PutMuxMaxVolumeSize(LONG size) override;
    HRESULT GetMuxTotalSize(LONGLONG* size) override;

    // Returns 1 when the compressor `name` produces MPEG-2 video; `hr` says whether it
    // could be tried at all.
    int CheckCompressor(const char* name, HRESULT* hr);

private:
    enum class StreamSetting { FrameRate, Size, Subtype };

    HRESULT SetStreamFormat(StreamSetting kind, int a, int b, const GUID* subtype, int pin);

    // Preview: crossbar, capture and tees, the renderers behind out 0.
    HRESULT BuildVideoPreview() override;
    HRESULT InitSound() override;
    void CompletePreview() override;
    HRESULT RestorePreview() override;
    void ReconnectRenderer();
    void ReleaseGraphFilters() override;

    // Recording and time shift.
    HRESULT BuildTimeShiftChain(const char* fileName) override;
    HRESULT CreateVideoEncoder(const char* name, ComPtr<IBaseFilter>& encoder);
    // The CyberLink video encoder's settings: the recording profile's, or time shift's own.
    void ConfigureClVideoEncoder(IBaseFilter* encoder, bool timeShift);
    void ConfigureClAudioEncoder(bool timeShift);
    // Keeps a Put's value for the chains that follow (E_FAIL outside the two codec sets); the
    // HT set also gives it at once, through `give`, to the standing chain's `htFilter`.
    template <class Interface>
    HRESULT KeepForChain(std::optional<int>& setting, int value, IBaseFilter* htFilter, HRESULT (Interface::*give)(int));
    // The HT set: the settings given before the chain existed, for its audio encoder and
    // multiplexer.
    void ApplyHtSettings();

    ComPtr<IBaseFilter> m_pInfiniteTeeAudio;
    ComPtr<IBaseFilter> m_pInfiniteTee;
    ComPtr<IBaseFilter> m_pVideoEncoder;
    ComPtr<IBaseFilter> m_DelaterlaceFilter;
    _mpegvideoencoder m_EncoderConfig{};
};

}  // namespace nxcapture
