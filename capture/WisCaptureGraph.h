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

namespace nxcapture {

// The capability time shift records at (MPEG-2 720x480 in the 525-line layout), also the
// preview's until a type is set.
inline constexpr int kWisTimeShiftCapability = 14;

// The capability of the box for a format group (0 DIVX, 1 MP4S, 2 MPEG-2, 3 MPEG-1), the
// decoder's TV format and a requested size.
int CapabilityIndex(int group, LONG tvFormat, int width, int height);

class CWisCaptureGraph : public CCaptureGraph {
public:
    explicit CWisCaptureGraph(LONG tvFormat);
    ~CWisCaptureGraph() override;

    // The preview's format: a type, at the size asked for before it.
    HRESULT SetVideoSize(int width, int height, int pin) override;
    HRESULT SetVideoType(const char* name, int pin) override;

    // Recording. The audio encoder and the multiplexer take their settings at once while a
    // chain stands; every Put keeps its value for the chains that follow.
    HRESULT GetCompressCount(int* count) override;
    HRESULT ClearCapture(int rebuild) override;
    HRESULT BuildCapture(const char* videoCompressor, const char* audioCompressor, const char* fileName) override;
    HRESULT PutVideoEncoderConfig(const _mpegvideoencoder* config) override;
    HRESULT PutMultiplexFormat(int format) override;
    HRESULT GetMuxFormat(int* format) override;
    HRESULT PutAudioBitrate(int bitsPerSecond) override;
    HRESULT PutAudioFrequency(int samplesPerSecond) override;
    HRESULT PutAudioChannel(int channels) override;

    int CapIndex() const { return m_nCapIndex; }
    int MpegType() const { return m_nMpegType; }

private:
    static constexpr int kCapturePin = 0;
    static constexpr int kPreviewPin = 1;

    HRESULT SetStreamFormat(int capabilityIndex, const GUID& subtype, int pin);
    LONG CurrentTvFormat();

    // Preview: the preview output through its decompressor, the sound through the Smart Tee.
    HRESULT LoadDecompressor();
    HRESULT BuildVideoPreview() override;
    HRESULT InitSound() override;
    void CompletePreview() override;
    HRESULT RebuildPreview();
    HRESULT RestorePreview() override;
    void ReleaseGraphFilters() override;

    // Recording and time shift.
    HRESULT ClearFilterConnect(const char* videoName);
    HRESULT BuildTimeShiftChain(const char* fileName) override;
    // Changes the settings record of the audio encoder: the settings kept for it.
    HRESULT ApplyAudioSettings();

    ComPtr<IBaseFilter> m_pDecoder;
    ComPtr<IBaseFilter> m_pSmartTee;
    int m_nReqWidth = 0;
    int m_nReqHeight = 0;
    int m_nCapIndex = kWisTimeShiftCapability;
    GUID m_guidSubtype = MEDIASUBTYPE_MPEG2_VIDEO;
    int m_nMpegType = 2;
    int m_nEncWidth = 720;
    int m_nEncHeight = 480;
    int m_nEncBitrate = 4000000;
};

}  // namespace nxcapture
