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

#include "platform/outside/filters/ReadingSource.h"
#include "platform/outside/media/MediaFileReader.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::outside {

class MediaFileSourceFilter;

class MediaFileSourcePin final : public QueuedOutputPin {
public:
    MediaFileSourcePin(MediaFileSourceFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                       media::MediaUnit::Kind kind, std::vector<CMediaType> types, LONG bufferBytes, LONG buffers);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    media::MediaUnit::Kind StreamKind() const { return kind_; }

private:
    const media::MediaUnit::Kind kind_;
    std::vector<CMediaType> types_;
    LONG bufferBytes_;
    LONG buffers_;
};

class MediaFileSourceFilter final : public ReaderSourceFilter<media::MediaFileReader, MediaFileSourcePin>,
                                    public IFileSourceFilter {
public:
    enum class Flavour { Media, Still };


    MediaFileSourceFilter(const OutsideClass& identity, Flavour flavour);
    ~MediaFileSourceFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // IFileSourceFilter. Load once: a second Load answers E_UNEXPECTED.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // The HRESULT Load gives for a reader's failure to open.
    static HRESULT ResultOf(media::MediaOpenError error);

    REFERENCE_TIME Duration() override { return info_.duration; }

private:
    REFERENCE_TIME SeekReader(REFERENCE_TIME position) override;
    void ReadLoop() override;

    HRESULT DeliverUnit(MediaFileSourcePin* pin, const media::MediaUnit& unit, bool& first);

    const Flavour flavour_;
    std::string fileName_;
    media::MediaFileInfo info_;
    bool readerAtStart_ = true;  // nothing read since Load: no seek needed to start at 0
};

}  // namespace platform::outside
