// The output streams of the analog capture devices (CaptureDevices.h), shared by the
// device filters of CaptureDevices.cpp.
#pragma once

#include "platform/ks/AnalogBoard.h"
#include "platform/ks/CaptureStream.h"
#include "platform/ks/PicturePipeline.h"
#include "platform/machine/AnalogContent.h"
#include "platform/machine/VbiEncoder.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ks {

// Uncompressed pictures (Capture and Preview of the video capture filters).
//
// Capabilities: one per layout (UYVY, YUY2, YV12, RGB24, RGB32, RGB555) at the decoder's
// full size (720 x 480 or 576); sizes from 160 x 120 up to it in steps of 8 x 2, 1 to 30
// pictures a second. SetFormat takes the layout, size and picture time of a type and
// completes the rest of its header.
class CVideoStream final : public CCaptureStream {
public:
    CVideoStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category,
                 std::shared_ptr<AnalogBoard> board);
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

protected:
    REFERENCE_TIME Period() override;
    ALLOCATOR_PROPERTIES DefaultBuffers() override;
    HRESULT FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start) override;
    std::optional<CMediaType> SetFormatType() override;
    std::vector<CMediaType> Capabilities() override;

private:
    std::shared_ptr<AnalogBoard> board_;
    std::mutex formatLock_;
    std::optional<CMediaType> format_;
    machine::PictureGenerator pictures_;
    PicturePipeline pipeline_;
};

// Raw VBI lines of the decoder's line count (machine::VbiSampling), one frame per sample.
class CVbiStream final : public CCaptureStream {
public:
    CVbiStream(CCaptureFilterBase* filter, HRESULT* result, std::shared_ptr<AnalogBoard> board);
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

protected:
    REFERENCE_TIME Period() override;
    ALLOCATOR_PROPERTIES DefaultBuffers() override;
    HRESULT FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start) override;
    std::optional<CMediaType> SetFormatType() override { return std::nullopt; }
    std::vector<CMediaType> Capabilities() override;

private:
    std::shared_ptr<AnalogBoard> board_;
    std::optional<machine::VbiGenerator> generator_;
    int generatorChannel_ = -1;
    int generatorLines_ = 0;
};

// The encoder format of an MPEG capture device, which its Capture and Preview outputs share.
class EncoderFormat {
public:
    // Invalid until the first SetFormat (the outputs then use their first capability).
    std::optional<CMediaType> Get();
    void Set(const CMediaType& type);

private:
    std::mutex lock_;
    std::optional<CMediaType> type_;
};

// Compressed pictures of an MPEG capture device (see CaptureDevices.h for the groups).
class CEncoderStream final : public CCaptureStream {
public:
    CEncoderStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category,
                   std::shared_ptr<AnalogBoard> board, std::shared_ptr<EncoderFormat> format,
                   std::function<void(CEncoderStream* except)> reconnectOthers);
    ~CEncoderStream() override;
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // Connected again with the shared format when its connection has another (stopped).
    void FollowFormat();

protected:
    REFERENCE_TIME Period() override;
    ALLOCATOR_PROPERTIES DefaultBuffers() override;
    HRESULT FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start) override;
    HRESULT OnThreadDestroy() override;
    std::optional<CMediaType> SetFormatType() override;
    std::vector<CMediaType> Capabilities() override;

private:
    bool OpenEncoder(const CMediaType& type);
    void CloseEncoder();

    std::shared_ptr<AnalogBoard> board_;
    std::shared_ptr<EncoderFormat> format_;
    std::function<void(CEncoderStream*)> reconnectOthers_;
    machine::PictureGenerator pictures_;
    PicturePipeline pipeline_;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    CMediaType encoderType_;
};

// PCM sound: capabilities 48000, 44100 and 32000 samples a second, 16 bits, one or two
// channels; the sound a `source` function picks for the reception.
class CAudioStream final : public CCaptureStream {
public:
    using SoundSource = std::function<machine::SoundScene(const machine::AnalogReading&)>;

    CAudioStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, SoundSource source);
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

protected:
    REFERENCE_TIME Period() override;
    ALLOCATOR_PROPERTIES DefaultBuffers() override;
    HRESULT FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start) override;
    std::optional<CMediaType> SetFormatType() override;
    std::vector<CMediaType> Capabilities() override;

private:
    SoundSource source_;
    std::mutex formatLock_;
    std::optional<CMediaType> format_;
    machine::SoundGenerator sound_;
    std::vector<std::int16_t> stereo_;
};

// The machine's analog reception now.
machine::AnalogReading CurrentReading();
// The time a teletext header ends with ("12:34:56").
std::string ClockText();
// Whether the VBI of `lines`-line pictures carries data: a channel the tuner locks, of that
// line count, with the board's decoder set to it.
bool CarriesVbiData(const machine::AnalogReading& reading, const AnalogBoard& board, int lines);

}  // namespace ks
