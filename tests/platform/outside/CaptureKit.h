// The recording chain of the capture server, built in a test graph: generated pictures
// and a tone, pushed as a capture pin would push them, into the video and audio encoders
// of a codec set, its multiplexer and its file writer.
#pragma once

#include "GraphKit.h"
#include "MediaFixtures.h"

#include "platform/outside/OutsideClasses.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace outside_test {

inline constexpr REFERENCE_TIME kFrameTime25 = 400000;

// The classes of one codec set's recording chain.
struct CodecSet {
    const char* name;
    platform::outside::OutsideClass video;
    platform::outside::OutsideClass audio;
    platform::outside::OutsideClass mux;
    platform::outside::OutsideClass writer;
};
const CodecSet& HtSet();
const CodecSet& CyberLinkSet();

// An uncompressed video type as a capture pin offers it (VIDEOINFOHEADER).
CMediaType RawVideoType(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime = kFrameTime25);
// 16-bit PCM.
CMediaType PcmType(int sampleRate, int channels);

// A picture in `subtype`'s layout (UYVY, YUY2, YV12 or RGB32 bottom-up): the upper half
// light, the lower half dark, with a bar that moves with `index`. With `interlaced`,
// every odd row is black, as a field of a moving object would leave it.
std::vector<std::uint8_t> MakePicture(const GUID& subtype, int width, int height, int index, bool interlaced = false);
// `samples` frames of a 440 Hz tone starting at sample `first`.
std::vector<std::uint8_t> MakeTone(int sampleRate, int channels, int samples, std::int64_t first);

// Push sources standing in for the capture pins, the set's encoders, multiplexer and
// writer, connected and writing `file`.
struct CaptureChain {
    TestGraph graph;
    PushSource* video = nullptr;
    PushSource* audio = nullptr;
    ComPtr<IBaseFilter> videoSource, audioSource, videoEncoder, audioEncoder, mux, writer;
    GUID subtype;
    int width, height;
    int sampleRate, channels;
    std::int64_t framesPushed = 0;
    std::int64_t samplesPushed = 0;

    // Connects nothing yet: the caller may configure the encoders first (as the capture
    // server does) and then call Connect.
    CaptureChain(const CodecSet& set, const std::filesystem::path& file, const GUID& videoSubtype = MEDIASUBTYPE_UYVY,
                 int width = 320, int height = 240, int sampleRate = 48000, int channels = 2);
    // Sources to encoders to multiplexer to writer; false (with a test failure) when a
    // connection fails.
    bool Connect(bool withVideo = true);
    // Pushes `seconds` of pictures (25 a second) and tone, interleaved as they would come.
    void Push(double seconds, bool interlaced = false);
    void EndStreams(bool withVideo = true);
};

// Reads a recording with ffprobe.
struct ProbedFile {
    std::string format;
    double duration = 0;
    double startTime = 0;
    struct Stream {
        std::string type;
        std::string codec;
        int width = 0, height = 0;
        std::string frameRate;  // r_frame_rate
        int sampleRate = 0, channels = 0;
        std::int64_t bitRate = 0;
        int frames = -1;  // with countFrames
    };
    std::vector<Stream> streams;
    const Stream* First(const std::string& type) const;
};
ProbedFile ProbeFile(const std::filesystem::path& file, bool countFrames = false);

// The key pictures of the file's video stream, in order, as ffprobe lists them.
std::vector<double> KeyFrameTimes(const std::filesystem::path& file);
// The first picture of the file's video, decoded to 8-bit grey (width x height bytes).
std::vector<std::uint8_t> FirstPictureLuma(const std::filesystem::path& file, int* width, int* height);

}  // namespace outside_test
