// The video encoders: uncompressed pictures from a capture pin (or a tee behind it) in,
// compressed video out, one access unit per sample with its presentation time.
//
// One filter under four classes:
//   "HT MPEG Video Encoder"          MPEG-2 with the defaults of IClVideoEncoder; no
//                                    private interface.
//   "CyberLink MPEG Video Encoder"   MPEG-1 or MPEG-2 as IClVideoEncoder and
//                                    IClVideoEncoder2 set it (EncoderApi.h).
//   "DIVX", "MP4S"                   MPEG-4 part 2 written under the four-character code
//                                    'DX50' or 'MP4S', in the video compressor category,
//                                    with IAMVfwCompressDialogs (a configuration dialog
//                                    for bit rate and key-frame interval, and the same
//                                    settings as a state block).
//
// Input: MEDIATYPE_Video with FORMAT_VideoInfo or FORMAT_VideoInfo2, subtype UYVY, YUY2,
// YV12, I420, YVU9, RGB32, RGB24, RGB565 or RGB555. Output: MPEG-2 video
// (FORMAT_MPEG2Video), MPEG-1 video (MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo) or the
// MPEG-4 subtype (FORMAT_VideoInfo), at the size and rate media::VideoEncoder plans;
// samples carry start and stop times, key pictures are sync points, the first sample
// after a start or flush is a discontinuity.
//
// Threads: encoding runs in Receive on the upstream streaming thread; the interfaces may
// be called from any thread and take the filter lock.
#pragma once

#include "platform/dshow/CompressorInterfaces.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/EncoderTransform.h"
#include "platform/outside/media/VideoEncoder.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform::outside {

// The raw layout an input type describes; nullopt when the encoders do not take it.
std::optional<media::RawVideoFormat> RawVideoFormatOf(const AM_MEDIA_TYPE& mt);

class VideoEncoderFilter final : public EncoderTransformFilter<media::VideoEncoder>,
                                 public IClVideoEncoder,
                                 public IClVideoEncoder2,
                                 public IAMVfwCompressDialogs {
public:
    enum class Flavour { Ht, CyberLink, Divx, Mp4s };


    VideoEncoderFilter(const OutsideClass& identity, Flavour flavour);
    ~VideoEncoderFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // IClVideoEncoder
    HRESULT SetMpegType(int type) override;
    HRESULT GetMpegType(int* type) override;
    HRESULT SetGopStructure(const char* gop) override;
    HRESULT GetGopStructure(char* gop, int bytes) override;
    HRESULT SetBitRate(int bitsPerSecond) override;
    HRESULT GetBitRate(int* bitsPerSecond) override;
    HRESULT SetMode(int mode) override;
    HRESULT GetMode(int* mode) override;
    HRESULT SetFrameRate(double framesPerSecond) override;
    HRESULT GetFrameRate(double* framesPerSecond) override;
    HRESULT SetInvert(int invert) override;
    HRESULT GetInvert(int* invert) override;
    HRESULT SetDeinterlace(int deinterlace) override;
    HRESULT GetDeinterlace(int* deinterlace) override;

    // IClVideoEncoder2
    HRESULT SetClosedGop(int closed) override;
    HRESULT GetClosedGop(int* closed) override;
    HRESULT SetConstantBitRate(int constant) override;
    HRESULT GetConstantBitRate(int* constant) override;

    // The reserved slots of both interfaces.
#define PRAVIX_RESERVED_IMPL(n) \
    HRESULT Reserved##n() override { return E_NOTIMPL; }
    PRAVIX_RESERVED_IMPL(3) PRAVIX_RESERVED_IMPL(4) PRAVIX_RESERVED_IMPL(5) PRAVIX_RESERVED_IMPL(6) PRAVIX_RESERVED_IMPL(7)
    PRAVIX_RESERVED_IMPL(8) PRAVIX_RESERVED_IMPL(9) PRAVIX_RESERVED_IMPL(10) PRAVIX_RESERVED_IMPL(11) PRAVIX_RESERVED_IMPL(12)
    PRAVIX_RESERVED_IMPL(13) PRAVIX_RESERVED_IMPL(14) PRAVIX_RESERVED_IMPL(15) PRAVIX_RESERVED_IMPL(16) PRAVIX_RESERVED_IMPL(17)
    PRAVIX_RESERVED_IMPL(18) PRAVIX_RESERVED_IMPL(19) PRAVIX_RESERVED_IMPL(20) PRAVIX_RESERVED_IMPL(21) PRAVIX_RESERVED_IMPL(22)
    PRAVIX_RESERVED_IMPL(23) PRAVIX_RESERVED_IMPL(24) PRAVIX_RESERVED_IMPL(25) PRAVIX_RESERVED_IMPL(26) PRAVIX_RESERVED_IMPL(27)
    PRAVIX_RESERVED_IMPL(28) PRAVIX_RESERVED_IMPL(29) PRAVIX_RESERVED_IMPL(30) PRAVIX_RESERVED_IMPL(31) PRAVIX_RESERVED_IMPL(32)
    PRAVIX_RESERVED_IMPL(33) PRAVIX_RESERVED_IMPL(34) PRAVIX_RESERVED_IMPL(35) PRAVIX_RESERVED_IMPL(36) PRAVIX_RESERVED_IMPL(37)
    PRAVIX_RESERVED_IMPL(38) PRAVIX_RESERVED_IMPL(39) PRAVIX_RESERVED_IMPL(40) PRAVIX_RESERVED_IMPL(41) PRAVIX_RESERVED_IMPL(42)
    PRAVIX_RESERVED_IMPL(43)
#undef PRAVIX_RESERVED_IMPL

    // IAMVfwCompressDialogs (the MPEG-4 compressors)
    HRESULT ShowDialog(int dialog, HWND parent) override;
    HRESULT GetState(void* state, int* bytes) override;
    HRESULT SetState(void* state, int bytes) override;
    LONG SendDriverMessage(int message, LONG param1, LONG param2) override;

    // The settings the next stream starts with.
    media::VideoEncoderSettings Settings() const;
    // Pictures encoded, repeated and dropped in the current or last stream.
    std::uint64_t PicturesEncoded() const { return encoded_.load(); }

private:
    // Applies `change` to the settings while the filter is stopped; when the output type
    // changes, the output reconnects (and the change is undone when it cannot).
    template <class Change>
    HRESULT ChangeSettings(Change&& change);
    std::optional<media::VideoOutputPlan> PlanFor(const media::VideoEncoderSettings& settings) const;
    CMediaType OutputType(const media::VideoOutputPlan& plan) const;
    std::optional<bool> OpenEncoder() override;
    HRESULT DeliverPacket(const Packet& packet) override;
    void OnStreamStarts() override { encoded_ = 0; }
    void OnEncoded() override { encoded_ = encoder_.PicturesEncoded(); }

    const Flavour flavour_;
    mutable std::mutex settingsLock_;
    media::VideoEncoderSettings settings_;
    std::string gop_;
    std::atomic<std::uint64_t> encoded_{0};
};

}  // namespace platform::outside
