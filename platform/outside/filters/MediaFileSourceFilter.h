// The media file sources of playback, which RenderFile finds by a file's extension: a file
// read and decoded with FFmpeg (media::MediaFileReader), offered as uncompressed pictures on
// the output pin "Video" (RGB32, VIDEOINFOHEADER2 with the picture's shape, else
// VIDEOINFOHEADER) and PCM sound on "Audio" (16-bit, mono or stereo), ready for the video
// mixing renderer and the audio renderer.
//
// One filter under two classes:
//   "Media File Source"     audio and video files (WAV, MP3, MP4, Matroska, AVI, ...)
//   "Still Picture Source"  a picture file (.bmp, .jpg): one picture, duration 0
//
// IFileSourceFilter::Load opens the file (a program path, see platform::paths) and reads as
// far as the first picture and sound, so a file that cannot be played fails there with a
// result that says why: VFW_E_FILE_TOO_SHORT (empty), VFW_E_INVALID_FILE_FORMAT (not a
// media file), HRESULT_FROM_WIN32(ERROR_INVALID_DATA) (damaged: nothing decodes),
// VFW_E_UNSUPPORTED_STREAM (no stream to play, or none this build decodes), or the error of
// opening the file.
//
// Seeking: the output pins offer IMediaSeeking in media time (0 is the file's first time
// stamp). A seek flushes the outputs and starts again at the position (decoding from the
// key frame before it, delivering from the position on); samples are stamped relative to
// the position, divided by the rate. A stop position ends each stream at its first unit
// beyond it.
//
// Threads: one reading thread per run decodes and hands samples to each output pin's
// delivery thread, so a renderer holding its first sample while paused never holds up the
// other stream. Loading, seeking, state changes and connections run on the graph's thread
// under the filter lock.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/MediaFileReader.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::outside {

class MediaFileSourceFilter;

class MediaFileSourcePin final : public CBaseOutputPin, public IMediaSeeking {
public:
    MediaFileSourcePin(MediaFileSourceFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                       media::MediaUnit::Kind kind, std::vector<CMediaType> types, LONG bufferBytes, LONG buffers);
    ~MediaFileSourcePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    media::MediaUnit::Kind UnitKind() const { return kind_; }

    // IMediaSeeking: the filter's.
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // The delivery thread's queue; a queued sample's reference belongs to the queue.
    void QueueSample(IMediaSample* sample);
    void QueueEndOfStream();
    void QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Drops what is queued and what is queued until EndFlushQueue.
    void BeginFlushQueue();
    // Waits until the delivery thread is not inside a delivery (downstream must be flushing
    // so that a delivery waiting there returns).
    void WaitDeliveryIdle();
    void EndFlushQueue();

private:
    struct Item {
        enum class What { Sample, EndOfStream, NewSegment } what;
        IMediaSample* sample = nullptr;
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 1.0;
    };
    void DeliveryLoop();
    void StopDelivery();

    MediaFileSourceFilter* source_;
    const media::MediaUnit::Kind kind_;
    std::vector<CMediaType> types_;
    LONG bufferBytes_;
    LONG buffers_;

    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    bool flushing_ = false;
    bool delivering_ = false;
    std::thread thread_;
};

class MediaFileSourceFilter final : public CBaseFilter, public IFileSourceFilter {
public:
    enum class Flavour { Media, Still };

    static HRESULT CreateMediaInstance(REFIID iid, void** object);
    static HRESULT CreateStillInstance(REFIID iid, void** object);

    MediaFileSourceFilter(const OutsideClass& identity, Flavour flavour);
    ~MediaFileSourceFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IFileSourceFilter. Load once: a second Load answers E_UNEXPECTED.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // The HRESULT Load gives for a reader's failure to open.
    static HRESULT ResultOf(media::MediaOpenError error);

private:
    friend class MediaFileSourcePin;
    static constexpr REFERENCE_TIME kNoStop = std::numeric_limits<REFERENCE_TIME>::max();

    void StartReading(REFERENCE_TIME position);
    void StopReading();
    void ReadLoop();
    HRESULT DeliverUnit(MediaFileSourcePin* pin, const media::MediaUnit& unit, bool& first);
    MediaFileSourcePin* PinFor(media::MediaUnit::Kind kind);
    REFERENCE_TIME Duration() const { return info_.duration; }

    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop);
    HRESULT GetStopPosition(LONGLONG* stop);
    HRESULT SetRate(double rate);
    double Rate();

    const char* name_;
    const Flavour flavour_;
    CCritSec filterLock_;
    std::string fileName_;
    std::unique_ptr<media::MediaFileReader> reader_;
    media::MediaFileInfo info_;
    std::vector<std::unique_ptr<MediaFileSourcePin>> outputs_;

    std::thread readThread_;
    std::atomic<bool> stopReading_{false};
    bool readerAtStart_ = true;  // nothing read since Load: no seek needed to start at 0

    std::mutex seekLock_;  // the members below; the reading thread takes only this
    REFERENCE_TIME position_ = 0;
    REFERENCE_TIME stop_ = kNoStop;
    bool stopSet_ = false;
    double rate_ = 1.0;
};

}  // namespace platform::outside
