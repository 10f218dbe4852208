// The capture graph of the mini USB box whose capture filter encodes the video itself
// (DIVX, MPEG-4, MPEG-2 and MPEG-1 on its capture and preview outputs, one format for
// both). The preview decodes the preview output; recording and time shift connect the
// capture output straight to a multiplexer (or the AVI writer) and add an audio encoder.
//
//   preview:    capture "Preview" -> decompressor -> renderer
//               capture "Audio" -> "SmartTee" preview output -> audio renderer (the clock)
//   recording:  capture "Capture" -> multiplexer -> file writer
//               "SmartTee" capture output -> audio encoder -> multiplexer
//   time shift: as recording, in MPEG-2 at capability 14, without the preview
//
// The box's capabilities come in groups per format (seven sizes each on 525 lines, five on
// 625), which this graph folds into one entry per format.
#pragma once

#include "capture/CaptureGraph.h"

#include <optional>

namespace nxcapture {

inline constexpr const char* kSmartTeeFilterName = "SmartTee";
inline constexpr const char* kWisRendererName = "ViderRender";
inline constexpr const char* kWisRestoredRendererName = "Video Rander";
inline constexpr const char* kMiniBoxTunerName = "MiniBox TvTuner";
inline constexpr const char* kMiniBoxTvAudioName = "MiniBox TvAudio";
inline constexpr int kWisCapabilitiesPerGroup = 7;
inline constexpr int kWisTimeShiftCapability = 14;

// The capability of the box for a format group (0 DIVX, 1 MP4S, 2 MPEG-2, 3 MPEG-1), the
// decoder's TV format and a requested size.
int CapabilityIndex(int group, LONG tvFormat, int width, int height);

class CWisCaptureGraph : public CCaptureGraph {
public:
    explicit CWisCaptureGraph(LONG tvFormat);
    ~CWisCaptureGraph() override;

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
    HRESULT ClearCapture(int rebuild) override;
    HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) override;
    HRESULT GetCurMediaType(int* index) override;
    HRESULT GetVideoType(int index, BSTR* name, int pin) override;
    HRESULT GetNumberOfcapabilitied(int* count, int* size, int pin) override;
    HRESULT SetVideoType(const char* name, int pin) override;
    HRESULT BuildPreview() override;
    HRESULT ClearGraphs() override;
    HRESULT SetVideoSize(int width, int height, int pin) override;

    int CapIndex() const { return m_nCapIndex; }
    int MpegType() const { return m_nMpegType; }

private:
    static constexpr int kCapturePin = 0;
    static constexpr int kPreviewPin = 1;

    HRESULT SetStreamFormat(int capabilityIndex, const GUID& subtype, int pin);
    LONG CurrentTvFormat();
    HRESULT LoadDecompressor();
    HRESULT InitSound();
    HRESULT ClearFilterConnect(const char* videoName);
    HRESULT RebuildPreview();
    // The preview's renderers back: picture, sound and the sound's clock.
    HRESULT RestorePreview(const char* rendererName);
    // Removes everything behind `output` of `filter`, and `filter` itself unless it is `keep`.
    HRESULT RemoveDownstream(IBaseFilter* filter, int output, IBaseFilter* keep);
    // Changes the settings record of the audio encoder: the settings kept for it.
    HRESULT ApplyAudioSettings();

    DWORD m_dwRotRegisterBox = 0;
    ComPtr<IBaseFilter> m_pDecoder;
    ComPtr<IBaseFilter> m_pSmartTee;
    ComPtr<IBaseFilter> m_pAudioEncoder;
    int m_nReqWidth = 0;
    int m_nReqHeight = 0;
    int m_nCapIndex = kWisTimeShiftCapability;
    GUID m_guidSubtype = MEDIASUBTYPE_MPEG2_VIDEO;
    int m_nMpegType = 2;
    int m_nEncWidth = 720;
    int m_nEncHeight = 480;
    int m_nEncBitrate = 4000000;
    // Settings given for the recording's audio encoder and multiplexer before they exist.
    std::optional<int> m_nPendingSampleRate;
    std::optional<int> m_nPendingChannels;
    std::optional<int> m_nPendingBitrate;
    std::optional<int> m_nPendingStreamType;
};

}  // namespace nxcapture
