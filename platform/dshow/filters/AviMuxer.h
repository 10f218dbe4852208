// The AVI file engine of the AVI multiplexer: FFmpeg's AVI muxer, fed with DirectShow
// media types and samples, writing through a seekable byte output.
//
// Streams: video with a VIDEOINFOHEADER or VIDEOINFOHEADER2 (uncompressed RGB and YUV
// layouts, or any compression the AVI tables know by its four-character code) and audio
// with a WAVEFORMATEX (PCM or any format tag the tables know). Time stamps are graph
// stream times: a picture goes into the frame slot of its start time (gaps become empty
// frames, a picture late for its slot takes the next one), audio is stored as it comes.
//
// Not thread-safe: the multiplexer filter serialises its inputs around it.
#pragma once

#include "platform/dshow/MediaType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::dshow {

class AviMuxer {
public:
    // The bytes go to `write` (returns the count written, or a negative AVERROR) at the
    // current position; `seek` moves it (whence 0, 1, 2 as for lseek) and returns the new
    // position, or a negative AVERROR.
    struct Output {
        std::function<int(const std::uint8_t* data, int size)> write;
        std::function<std::int64_t(std::int64_t offset, int whence)> seek;
    };

    AviMuxer();
    ~AviMuxer();
    AviMuxer(const AviMuxer&) = delete;
    AviMuxer& operator=(const AviMuxer&) = delete;

    // Whether a stream of this type can go into an AVI file.
    static bool Accepts(const AM_MEDIA_TYPE& type);

    // Declares a stream (before Start); its index, or nullopt for a type Accepts refuses.
    std::optional<int> AddStream(const AM_MEDIA_TYPE& type);
    // Writes the file header. False (with the reason readable) when FFmpeg refuses.
    bool Start(Output output);
    // One sample of a stream: its bytes and, when it has them, its start time (graph
    // units). False once the file cannot be written.
    bool Write(int stream, std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool keyFrame);
    // Writes the index and completes the header. Further writes are refused.
    bool Finish();

    bool Started() const;
    const std::string& Error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dshow
