/*
 * Generates synthetic pictures and a sine tone, pushes them through a DirectShow graph of
 * encoders, multiplexer and file writer, and reads the finished recording back with ffprobe and
 * ffmpeg. A chain is used in a fixed order: construct, connect, push, end the streams. Its two
 * running counters supply picture index, timestamps and tone position, so successive pushes
 * continue one another. The reading helpers need just a path and share no state with the chain.
 */
#include "CaptureKit.h"

#include "platform/dshow/Formats.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <gtest/gtest.h>

namespace outside_test {

using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

// kBar lies midway between the halves, 80 levels from kLight and 80 from kDark, so the bar stands
// out in both.
constexpr std::uint8_t kLight = 200;
constexpr std::uint8_t kDark = 40;
constexpr std::uint8_t kBar = 120;
constexpr std::uint8_t kBlack = 16;
// The midpoint of 8-bit chroma, meaning no colour difference: the YUV pictures are pure grey.
constexpr std::uint8_t kNoColour = 128;
constexpr int kBarWidth = 16;
constexpr double kToneHz = 440.0;
// About a quarter of 16-bit full scale, so the cast to int16_t in MakeTone cannot overflow.
constexpr double kToneAmplitude = 8000.0;

// The order of the tests sets the priority: a blacked-out row hides the bar, and the bar hides the
// light and dark halves.
std::uint8_t LumaAt(int x, int y, int width, int height, int index, bool interlaced)
{
    if (interlaced && (y % 2) == 1)
        return kBlack;
    // The bar moves 8 pixels per picture and wraps before leaving the right edge. At width 320 the
    // modulus is 304: picture 37 starts at 296, picture 38 is back at 0. The max keeps the modulus
    // above zero for pictures no wider than the bar.
    const int barStart = (index * 8) % std::max(1, width - kBarWidth);
    if (x >= barStart && x < barStart + kBarWidth)
        return kBar;
    return y < height / 2 ? kLight : kDark;
}

}  // namespace

const CodecSet& HtSet()
{
    static const CodecSet set{"HT", kHtVideoEncoder, kHtAudioEncoder, kHtMultiplexer, kHtFileWriter};
    return set;
}

const CodecSet& CyberLinkSet()
{
    static const CodecSet set{"CyberLink", kClVideoEncoder, kClAudioEncoder, kClMultiplexer, kClFileWriter};
    return set;
}

CMediaType RawVideoType(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime)
{
    CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    VIDEOINFOHEADER info;
    info.AvgTimePerFrame = frameTime;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // For RGB a positive height means bottom-up rows, which is the order MakePicture writes for
    // RGB32.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    if (subtype == MEDIASUBTYPE_RGB32) {
        info.bmiHeader.biBitCount = 32;
    } else if (subtype == MEDIASUBTYPE_YV12) {
        info.bmiHeader.biBitCount = 12;
        info.bmiHeader.biCompression = MakeFourcc('Y', 'V', '1', '2');
    } else {
        info.bmiHeader.biBitCount = 16;
        // Subtypes made from a FOURCC carry it in the first field of the GUID, so UYVY and YUY2
        // need no branches of their own.
        info.bmiHeader.biCompression = subtype.Data1;
    }
    // Multiplying before dividing keeps the 12-bit case exact: 320x240 gives 115200 bytes for
    // YV12, 153600 for UYVY and 307200 for RGB32.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * info.bmiHeader.biBitCount / 8);
    mt.SetFormat(&info, sizeof info);
    mt.SetSampleSize(info.bmiHeader.biSizeImage);
    return mt;
}

CMediaType PcmType(int sampleRate, int channels)
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(channels);
    wave.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wave.wBitsPerSample = 16;
    // Two bytes per channel. The byte rate below depends on this: 48000 Hz stereo has 4-byte
    // blocks and 192000 bytes a second.
    wave.nBlockAlign = static_cast<WORD>(channels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    mt.SetFormat(&wave, sizeof wave);
    mt.SetSampleSize(wave.nBlockAlign);
    return mt;
}

std::vector<std::uint8_t> MakePicture(const GUID& subtype, int width, int height, int index, bool interlaced)
{
    std::vector<std::uint8_t> out;
    if (subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_YUY2) {
        const bool uyvy = subtype == MEDIASUBTYPE_UYVY;
        out.reserve(static_cast<std::size_t>(width * height * 2));
        // Two neighbouring pixels share one pair of chroma bytes, so x advances by two and width
        // must be even; an odd width would make each row longer than width * 2 bytes.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; x += 2) {
                const std::uint8_t y0 = LumaAt(x, y, width, height, index, interlaced);
                const std::uint8_t y1 = LumaAt(x + 1, y, width, height, index, interlaced);
                if (uyvy)
                    out.insert(out.end(), {kNoColour, y0, kNoColour, y1});
                else
                    out.insert(out.end(), {y0, kNoColour, y1, kNoColour});
            }
    } else if (subtype == MEDIASUBTYPE_YV12) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(LumaAt(x, y, width, height, index, interlaced));
        // Both chroma planes are a quarter of the picture and hold the same value, so one fill
        // covers them: 38400 bytes after the 76800 of luma at 320x240.
        out.insert(out.end(), static_cast<std::size_t>(width * height / 2), kNoColour);
    } else if (subtype == MEDIASUBTYPE_RGB32) {
        // The first row written is the lowest one. Converting to y from the top keeps the light
        // half and the odd black rows where the other layouts have them.
        for (int row = 0; row < height; ++row) {
            const int y = height - 1 - row;  // bottom-up
            for (int x = 0; x < width; ++x) {
                const std::uint8_t l = LumaAt(x, y, width, height, index, interlaced);
                out.insert(out.end(), {l, l, l, 0});
            }
        }
    } else {
        // Records a failure without stopping the test; the caller gets an empty picture.
        ADD_FAILURE() << "no picture for this subtype";
    }
    return out;
}

std::vector<std::uint8_t> MakeTone(int sampleRate, int channels, int samples, std::int64_t first)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(samples * channels * 2));
    for (int i = 0; i < samples; ++i) {
        // Time comes from the absolute sample number, not from i, so a tone made in pieces has no
        // jump in phase where they join.
        const double t = double(first + i) / sampleRate;
        const auto v = static_cast<std::int16_t>(kToneAmplitude * std::sin(2 * std::numbers::pi * kToneHz * t));
        for (int c = 0; c < channels; ++c) {
            // Little-endian, low byte first, with the same value repeated for each channel.
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

CaptureChain::CaptureChain(const CodecSet& set, const fs::path& file, const GUID& videoSubtype, int w, int h, int rate, int ch)
    : subtype(videoSubtype), width(w), height(h), sampleRate(rate), channels(ch)
{
    RegisterOutsideServer();
    const CMediaType videoType = RawVideoType(videoSubtype, w, h);
    // At least 512 KiB, or 4 bytes per pixel when that is more: 320x240 needs 307200 and so gets
    // 524288, while 720x576 gets 1658880. Detach hands its reference to Attach, so the ComPtr ends
    // up as the owner and video is a plain pointer beside it.
    videoSource.Attach(PushSource::Create(videoType, &video, std::max<LONG>(512 * 1024, w * h * 4)).Detach());
    audioSource.Attach(PushSource::Create(PcmType(rate, ch), &audio, 64 * 1024).Detach());
    // A constructor cannot use the ASSERT macros, so a class that fails to create is recorded and
    // construction carries on.
    EXPECT_EQ(videoEncoder.CoCreateInstance(set.video.clsid), S_OK);
    EXPECT_EQ(audioEncoder.CoCreateInstance(set.audio.clsid), S_OK);
    EXPECT_EQ(mux.CoCreateInstance(set.mux.clsid), S_OK);
    EXPECT_EQ(writer.CoCreateInstance(set.writer.clsid), S_OK);
    graph.Add(videoSource, "Infinite Tee Video");
    graph.Add(audioSource, "Infinite Tee Audio");
    graph.Add(videoEncoder, "Norvalix Compressor");
    graph.Add(audioEncoder, "AUDIO_Compressor");
    graph.Add(mux, "Norvalix_Mux");
    graph.Add(writer, "Norvalix File Writer");
    auto sink = writer.As<IFileSinkFilter>();
    EXPECT_TRUE(sink);
    if (sink) {
        EXPECT_EQ(sink->SetFileName(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
    }
}

bool CaptureChain::Connect(bool withVideo)
{
    bool ok = true;
    // Later links are still tried after a failure, and ok stays false once cleared. Success codes
    // other than S_OK count as failures too.
    auto expect = [&](HRESULT hr, const char* what) {
        EXPECT_EQ(hr, S_OK) << what;
        ok = ok && hr == S_OK;
    };
    if (withVideo) {
        // Links run downstream, so a filter's input is connected before its output. Without video
        // the multiplexer's input 0 stays free and audio still takes input 1.
        expect(graph.Connect(video->Output(), FirstPin(videoEncoder, PINDIR_INPUT)), "source to video encoder");
        expect(graph.Connect(FirstPin(videoEncoder, PINDIR_OUTPUT), FirstPin(mux, PINDIR_INPUT, 0)), "video encoder to multiplexer");
    }
    expect(graph.Connect(audio->Output(), FirstPin(audioEncoder, PINDIR_INPUT)), "source to audio encoder");
    expect(graph.Connect(FirstPin(audioEncoder, PINDIR_OUTPUT), FirstPin(mux, PINDIR_INPUT, 1)), "audio encoder to multiplexer");
    expect(graph.Connect(FirstPin(mux, PINDIR_OUTPUT), FirstPin(writer, PINDIR_INPUT)), "multiplexer to writer");
    return ok;
}

void CaptureChain::Push(double seconds, bool interlaced)
{
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * 25));
    // Exact for 48000 (1920) and 44100 (1764); a rate not divisible by 25 would make the tone fall
    // short of the pictures.
    const int samplesPerFrame = sampleRate / 25;
    for (std::int64_t i = 0; i < frames; ++i) {
        // In 100 ns units: picture 25 is stamped 10000000, one second.
        const REFERENCE_TIME at = (framesPushed + i) * kFrameTime25;
        ComPtr<IPin> peer;
        // An unconnected video pin means Connect was called without video: no picture is made, but
        // the tone and its timestamps go on.
        if (SUCCEEDED(video->Output()->ConnectedTo(&peer))) {
            const auto picture = MakePicture(subtype, width, height, static_cast<int>(framesPushed + i), interlaced);
            video->Push(picture, at);
        }
        const auto tone = MakeTone(sampleRate, channels, samplesPerFrame, samplesPushed);
        audio->Push(tone, at);
        samplesPushed += samplesPerFrame;
    }
    // Advanced after the loop because the loop adds i to it; samplesPushed is used without i and
    // so advances inside.
    framesPushed += frames;
}

void CaptureChain::EndStreams(bool withVideo)
{
    if (withVideo)
        video->EndOfStream();
    audio->EndOfStream();
}

// The result points into streams, so it lasts only as long as this object and its unchanged
// vector. Null when no stream has the type.
const ProbedFile::Stream* ProbedFile::First(const std::string& type) const
{
    for (const auto& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

ProbedFile ProbeFile(const fs::path& file, bool countFrames)
{
    ProbedFile p;
    std::vector<std::string> args = {"-show_format", "-show_streams"};
    // Makes ffprobe decode the streams to count their frames, which takes longer; without it
    // frames normally stays -1.
    if (countFrames)
        args.insert(args.begin(), "-count_frames");
    const auto j = Ffprobe(file, args);
    // Output that could not be parsed gives an empty result with no streams.
    if (j.is_discarded())
        return p;
    if (j.contains("format")) {
        p.format = j["format"].value("format_name", "");
        // ffprobe writes times, rates and frame counts as JSON strings and may leave them out,
        // hence the check and conversion; width, height and channels are numbers.
        if (j["format"].contains("duration"))
            p.duration = std::stod(j["format"]["duration"].get<std::string>());
        if (j["format"].contains("start_time"))
            p.startTime = std::stod(j["format"]["start_time"].get<std::string>());
    }
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        ProbedFile::Stream st;
        st.type = s.value("codec_type", "");
        st.codec = s.value("codec_name", "");
        st.width = s.value("width", 0);
        st.height = s.value("height", 0);
        st.frameRate = s.value("r_frame_rate", "");
        if (s.contains("sample_rate"))
            st.sampleRate = std::stoi(s["sample_rate"].get<std::string>());
        st.channels = s.value("channels", 0);
        if (s.contains("bit_rate"))
            st.bitRate = std::stoll(s["bit_rate"].get<std::string>());
        if (s.contains("nb_read_frames"))
            st.frames = std::stoi(s["nb_read_frames"].get<std::string>());
        p.streams.push_back(st);
    }
    return p;
}

std::vector<double> KeyFrameTimes(const fs::path& file)
{
    std::vector<double> times;
    const auto j = Ffprobe(file, {"-select_streams", "v", "-show_entries", "frame=key_frame,best_effort_timestamp_time"});
    // Key frames without a timestamp are skipped, so the list can be shorter than the number of
    // key frames.
    for (const auto& f : j.value("frames", nlohmann::json::array()))
        if (f.value("key_frame", 0) == 1 && f.contains("best_effort_timestamp_time"))
            times.push_back(std::stod(f["best_effort_timestamp_time"].get<std::string>()));
    return times;
}

std::vector<std::uint8_t> FirstPictureLuma(const fs::path& file, int* width, int* height)
{
    const auto probe = ProbeFile(file);
    const auto* v = probe.First("video");
    // Without a video stream *width and *height are left untouched, so check for an empty result
    // before using them.
    if (!v)
        return {};
    *width = v->width;
    *height = v->height;
    // Raw grey output has no header, one byte per pixel, which is why the dimensions come from the
    // probe. If no file was written, the result is empty.
    const auto raw = pravix::testing::TempDir("luma") / "first.gray";
    Ffmpeg({"-i", file.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw.string()});
    std::ifstream in(raw, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace outside_test
