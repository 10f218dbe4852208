// "CyberLink DTV Video Decoder": MPEG-1/2 video from the demultiplexer (or a splitter) to
// RGB32 or RGB24 pictures for the video renderer, with the snapshot interface. The same
// filter serves as "HT Video Decoder" and, for MPEG-4 part 2, as the decompressors of
// the USB box's preview (see Profile).
//
// Input: MEDIATYPE_Video, MPEG-2 video or MPEG-1 video/payload, one PES payload per
// sample with its PTS as start time. Output: uncompressed RGB (VIDEOINFOHEADER, bottom-up
// rows unless the renderer asks for top-down), one picture per sample, start and stop
// times from the PTS, the first picture after a start or a discontinuity flagged as a
// discontinuity. Pictures of a size other than the connection's are scaled to it. Input
// samples marked as preroll (a splitter's pictures between a key picture and the position
// it seeked to) are decoded but their pictures are not delivered.
//
// Threads: Receive decodes on the upstream streaming thread; conversion and delivery run
// on the decoder's output thread (PictureQueue), so both overlap. Flushes, end of stream
// and state changes go through that queue in order. See VideoDecoderApi.h for the
// snapshot interface.
#pragma once

#include "platform/dshow/Transform.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/VideoDecoderApi.h"
#include "platform/outside/media/PictureQueue.h"
#include "platform/outside/media/RgbConverter.h"
#include "platform/outside/media/VideoDecoder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <set>

namespace platform::outside {

class VideoDecoderFilter final : public CTransformFilter, public IVideoSnapshot {
public:
    // Which streams a class of the filter takes.
    struct Profile {
        OutsideClass identity;
        bool mpeg12;                          // MPEG-1 and MPEG-2 video
        std::span<const DWORD> mpeg4Codes;    // MPEG-4 part 2 under these four-character codes
    };

    // The digital-TV graph's decoder and the HT set's ("HT Video Decoder") take MPEG-1/2;
    // the decompressors of the USB box's preview take MPEG-4 part 2: "Divx Decompressor"
    // and the 'divx' class under DIVX, DX50, MP4S, M4S2 and MP4V, "MPEG4
    // Decompressor" under MP4S, M4S2 and MP4V (each in either letter case).
    static HRESULT CreateInstance(REFIID iid, void** object);
    static HRESULT CreateHtInstance(REFIID iid, void** object);
    static HRESULT CreateDivxInstance(REFIID iid, void** object);
    static HRESULT CreateDivxFourccInstance(REFIID iid, void** object);
    static HRESULT CreateMpeg4Instance(REFIID iid, void** object);

    explicit VideoDecoderFilter(const Profile& profile);
    ~VideoDecoderFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Stop() override;

    // IVideoSnapshot
    HRESULT GetVideoSize(LONG* width, LONG* height) override;
    HRESULT GetAspectRatio(LONG* x, LONG* y) override;
    HRESULT GetFrameRate(LONG* framesPerKilosecond) override;
    HRESULT GetMpegVersion(LONG* version) override;
    HRESULT GetFramesDecoded(LONG* frames) override;
    HRESULT GetFramesDropped(LONG* frames) override;
    HRESULT GetHardwareDecoding(LONG* inUse) override;
    HRESULT SetHardwareDecoding(LONG mode) override;
    HRESULT GetSnapshotBitCount(LONG* bits) override;
    HRESULT SetSnapshotBitCount(LONG bits) override;
    HRESULT GetCurrentTime(REFERENCE_TIME* start) override;
    HRESULT GetOutputSubtype(GUID* subtype) override;
    HRESULT ResetStatistics() override;
    HRESULT IsPictureAvailable(LONG* available) override;
    HRESULT GetCurrentImage(LONG* size, BYTE* buffer) override;

private:
    struct OutputLayout {
        int width = 0;
        int height = 0;
        int bitCount = 32;
        media::RowOrder order = media::RowOrder::BottomUp;
        LONG imageBytes = 0;
        // The picture shape the output type says (VIDEOINFOHEADER2 only; 0 when it says none).
        int aspectX = 0;
        int aspectY = 0;
    };

    void DeliverPicture(const media::PictureQueue::Item& item);
    // Hands `out` a new output type when the decoded picture's shape differs from the one
    // the output type says.
    void FlagPictureAspect(IMediaSample* out, const AVFrame& frame);
    // Queues a decoded picture for delivery unless it belongs to a preroll sample.
    void PushPicture(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity);
    bool UseHardware() const;

    const Profile profile_;
    const char* name_;
    media::VideoDecoder decoder_;  // receive lock
    std::set<REFERENCE_TIME> prerollTimes_;  // receive lock: start times of preroll samples
    media::PictureQueue queue_;
    media::RgbConverter converter_;  // output thread
    OutputLayout layout_;            // set by StartStreaming, read by the output thread
    std::atomic<HRESULT> deliveryResult_{S_OK};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<LONG> hardwareMode_{kHardwareFromSetting};
    std::atomic<LONG> snapshotBits_{24};

    mutable std::mutex pictureLock_;  // the picture last delivered
    AVFrame* lastPicture_ = nullptr;
    REFERENCE_TIME lastStart_ = 0;
};

}  // namespace platform::outside
