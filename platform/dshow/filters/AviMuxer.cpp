/*
 * Translates DirectShow media types and samples into calls on libavformat's AVI muxer. AddStream
 * describes each stream, Start connects the caller's callbacks as a custom AVIOContext and writes
 * the header, Write copies each sample into a time-stamped packet, and Finish writes the trailer.
 * The order is enforced: AddStream is refused once Start has succeeded, and Write is refused
 * before that and after Finish. All state lives in Impl, whose failed flag is never cleared, so
 * after one failure further streams, starts and writes are refused.
 */
#include "platform/dshow/filters/AviMuxer.h"

#include "platform/dshow/Formats.h"
#include "platform/dshow/FrameRate.h"
#include "platform/dshow/Sample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace platform::dshow {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// A stream that is behind holds the others' packets no longer than this.
constexpr std::int64_t kMaxInterleaveMicroseconds = 1'000'000;
// A picture rate when the type gives none: 25 a second.
constexpr REFERENCE_TIME kDefaultFrameTime = ::dshow::kUnitsPerSecond / 25;
// Samples per frame of the MPEG and AC-3 audio formats, which AVI headers state.
constexpr int kMpegAudioFrameSamples = 1152;
constexpr int kAc3FrameSamples = 1536;

struct VideoHeader {
    const BITMAPINFOHEADER* bitmap = nullptr;
    REFERENCE_TIME frameTime = 0;
};

// The size of the format block is checked before it is read as a header. The bitmap pointer leads
// into the type's own block, so the result must not outlive the type.
std::optional<VideoHeader> VideoHeaderOf(const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat)
        return std::nullopt;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        return VideoHeader{&v->bmiHeader, v->AvgTimePerFrame};
    }
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        return VideoHeader{&v->bmiHeader, v->AvgTimePerFrame};
    }
    return std::nullopt;
}

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx || !type.pbFormat ||
        type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

AVCodecID VideoCodecOf(const BITMAPINFOHEADER& bitmap)
{
    // A negative height is a top-down picture and passes; only zero is refused.
    if (bitmap.biWidth <= 0 || bitmap.biHeight == 0)
        return AV_CODEC_ID_NONE;
    if (bitmap.biCompression == BI_RGB || bitmap.biCompression == BI_BITFIELDS) {
        const WORD bits = bitmap.biBitCount;
        // The bit count decides here because the compression value does not tell the RGB depths
        // apart. Palette depths such as 8 bits are refused.
        return bits == 16 || bits == 24 || bits == 32 ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_NONE;
    }
    // The lookup walks the list of tables until it meets the null entry.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, bitmap.biCompression);
}

AVCodecID AudioCodecOf(const WAVEFORMATEX& wave)
{
    if (wave.nChannels == 0 || wave.nSamplesPerSec == 0)
        return AV_CODEC_ID_NONE;
    // The PCM tag says nothing about the sample size, so the codec is chosen from the bits per
    // sample: 16 gives PCM_S16LE, while 12 gives none and the type is refused.
    if (wave.wFormatTag == WAVE_FORMAT_PCM) {
        switch (wave.wBitsPerSample) {
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 16:
            return AV_CODEC_ID_PCM_S16LE;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_NONE;
        }
    }
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, wave.wFormatTag);
}

std::string ErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof(text));
    return text;
}

}  // namespace

// Owns the format context and the I/O context. It is also the opaque pointer of the I/O callbacks,
// so its address must stay the same once Start has run; holding it by unique_ptr ensures that.
struct AviMuxer::Impl {
    struct Stream {
        AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
        REFERENCE_TIME frameTime = 0;   // video
        int sampleRate = 0;             // audio
        int bytesPerSecond = 0;         // audio
        int blockAlign = 0;             // audio
        AVRational timeBase{1, 1};      // of nextPts: one picture slot (video) or sample (audio)
        // Counted in timeBase units, not in those of av->time_base, which libavformat may change
        // when the header is written.
        std::int64_t nextPts = 0;       // the first free slot or sample
        AVStream* av = nullptr;
    };

    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr;
    Output output;
    std::vector<Stream> streams;
    bool started = false;
    bool finished = false;
    bool failed = false;
    std::string error;

    Impl()
    {
        // A constructor has no result to return, so the failure is kept in the flag and shows up
        // when AddStream or Start refuses.
        if (avformat_alloc_output_context2(&context, nullptr, "avi", nullptr) < 0 || !context) {
            failed = true;
            error = "no AVI muxer";
        }
    }
    ~Impl()
    {
        if (io) {
            // The buffer is freed through io because libavformat may have replaced the one given
            // to it, and avio_context_free does not free it. With custom I/O,
            // avformat_free_context leaves the I/O context to its owner as well.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (context)
            avformat_free_context(context);
    }

    bool Fail(const std::string& what, int err)
    {
        failed = true;
        // The first error is kept, as later ones are often just its consequences. The result is
        // false so that callers can return it directly.
        if (error.empty())
            error = what + ": " + ErrorText(err);
        return false;
    }

    static int WritePacket(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        return self->output.write ? self->output.write(data, size) : AVERROR(EIO);
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Impl*>(opaque);
        // AVSEEK_SIZE asks for the stream's size instead of a move, which the callback cannot
        // answer. AVSEEK_FORCE is only a hint and is masked out below, so that the callback sees
        // plain 0, 1 or 2.
        if (whence & AVSEEK_SIZE)
            return AVERROR(ENOSYS);
        return self->output.seek ? self->output.seek(offset, whence & ~AVSEEK_FORCE) : AVERROR(ENOSYS);
    }
};

AviMuxer::AviMuxer() : impl_(std::make_unique<Impl>()) {}

AviMuxer::~AviMuxer() = default;

bool AviMuxer::Accepts(const AM_MEDIA_TYPE& type)
{
    if (const auto video = VideoHeaderOf(type))
        return VideoCodecOf(*video->bitmap) != AV_CODEC_ID_NONE;
    if (const WAVEFORMATEX* wave = WaveFormatOf(type))
        return AudioCodecOf(*wave) != AV_CODEC_ID_NONE;
    return false;
}

std::optional<int> AviMuxer::AddStream(const AM_MEDIA_TYPE& type)
{
    // Accepts also vouches for the branches below: a type without a video header here must have a
    // wave format, so the else branch can dereference WaveFormatOf. The failed test covers a
    // missing context.
    if (impl_->started || impl_->failed || !Accepts(type))
        return std::nullopt;
    AVStream* st = avformat_new_stream(impl_->context, nullptr);
    if (!st)
        return std::nullopt;
    Impl::Stream stream;
    stream.av = st;
    AVCodecParameters* par = st->codecpar;
    if (const auto video = VideoHeaderOf(type)) {
        const BITMAPINFOHEADER& bitmap = *video->bitmap;
        stream.kind = AVMEDIA_TYPE_VIDEO;
        // Always positive after this, which Write relies on when it divides by it.
        stream.frameTime = video->frameTime > 0 ? video->frameTime : kDefaultFrameTime;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = VideoCodecOf(bitmap);
        par->codec_tag = bitmap.biCompression == BI_BITFIELDS ? BI_RGB : bitmap.biCompression;
        par->width = bitmap.biWidth;
        par->height = std::abs(bitmap.biHeight);
        par->bits_per_coded_sample = bitmap.biBitCount;
        const auto [num, den] = ::dshow::FrameTimeFraction(stream.frameTime);
        // The time base is the length of one picture and the rate its inverse: at 25 pictures a
        // second, 1/25 and 25/1.
        stream.timeBase = AVRational{static_cast<int>(num), static_cast<int>(den)};
        st->time_base = stream.timeBase;
        st->avg_frame_rate = AVRational{stream.timeBase.den, stream.timeBase.num};
    } else {
        const WAVEFORMATEX& wave = *WaveFormatOf(type);
        stream.kind = AVMEDIA_TYPE_AUDIO;
        stream.sampleRate = static_cast<int>(wave.nSamplesPerSec);
        stream.bytesPerSecond = static_cast<int>(wave.nAvgBytesPerSec);
        stream.blockAlign = wave.nBlockAlign;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AudioCodecOf(wave);
        par->codec_tag = wave.wFormatTag;
        av_channel_layout_default(&par->ch_layout, wave.nChannels);
        par->sample_rate = stream.sampleRate;
        par->block_align = wave.nBlockAlign;
        par->bit_rate = static_cast<std::int64_t>(wave.nAvgBytesPerSec) * 8;
        par->bits_per_coded_sample = wave.wBitsPerSample;
        if (par->codec_id == AV_CODEC_ID_MP1 || par->codec_id == AV_CODEC_ID_MP2 || par->codec_id == AV_CODEC_ID_MP3)
            par->frame_size = kMpegAudioFrameSamples;
        else if (par->codec_id == AV_CODEC_ID_AC3)
            par->frame_size = kAc3FrameSamples;
        // cbSize is only a claim, so it is limited to the bytes that really follow the structure:
        // a cbSize of 22 with 12 bytes left copies 12. The subtraction cannot wrap, since
        // WaveFormatOf has checked the size.
        const std::size_t extra = std::min<std::size_t>(wave.cbSize, type.cbFormat - sizeof(WAVEFORMATEX));
        if (extra > 0) {
            // FFmpeg wants zeroed padding after extradata. The block belongs to the codec
            // parameters and is freed with the context.
            par->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (par->extradata) {
                std::memcpy(par->extradata, type.pbFormat + sizeof(WAVEFORMATEX), extra);
                par->extradata_size = static_cast<int>(extra);
            }
        }
        stream.timeBase = AVRational{1, stream.sampleRate};
        st->time_base = stream.timeBase;
    }
    // Added only after libavformat has created its stream, so both lists grow in step and the
    // returned index also serves as the packet's stream_index.
    impl_->streams.push_back(stream);
    return static_cast<int>(impl_->streams.size() - 1);
}

bool AviMuxer::Start(Output output)
{
    if (impl_->started || impl_->failed)
        return false;
    if (impl_->streams.empty())
        return impl_->Fail("no streams", AVERROR(EINVAL));
    impl_->output = std::move(output);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return impl_->Fail("out of memory", AVERROR(ENOMEM));
    // On success the I/O context takes over the buffer, and the destructor frees both; on failure
    // the buffer is still ours. The 1 makes the context writable, and the null stands in for the
    // read callback.
    impl_->io = avio_alloc_context(buffer, kIoBufferBytes, 1, impl_.get(), nullptr, &Impl::WritePacket, &Impl::Seek);
    if (!impl_->io) {
        av_free(buffer);
        return impl_->Fail("out of memory", AVERROR(ENOMEM));
    }
    impl_->context->pb = impl_->io;
    impl_->context->max_interleave_delta = kMaxInterleaveMicroseconds;
    // This call may replace the time base of a stream, so Write must convert its time stamps from
    // the one AddStream chose.
    const int err = avformat_write_header(impl_->context, nullptr);
    if (err < 0)
        return impl_->Fail("AVI header", err);
    // Set only once the header is written, so that Finish never writes a trailer for a file that
    // has no header.
    impl_->started = true;
    return true;
}

bool AviMuxer::Write(int index, std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool keyFrame)
{
    if (!impl_->started || impl_->finished || impl_->failed)
        return false;
    if (index < 0 || index >= static_cast<int>(impl_->streams.size()))
        return false;
    auto& stream = impl_->streams[static_cast<std::size_t>(index)];
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return impl_->Fail("out of memory", AVERROR(ENOMEM));
    // The packet gets its own copy of the bytes, because the muxer may hold it for interleaving
    // long after the caller has let go of the sample.
    int err = av_new_packet(packet, static_cast<int>(bytes.size()));
    if (err < 0) {
        av_packet_free(&packet);
        return impl_->Fail("out of memory", err);
    }
    if (!bytes.empty())
        std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->stream_index = index;
    std::int64_t pts = stream.nextPts;
    std::int64_t duration = 1;
    if (stream.kind == AVMEDIA_TYPE_VIDEO) {
        // The start time is rounded to the nearest slot, but never to one already used. With a
        // frame time of 400000, a start of 1210000 gives slot 3 and makes 4 the next free one; a
        // second picture with the same start then goes into slot 4.
        if (start)
            pts = std::max<std::int64_t>(stream.nextPts, std::llround(static_cast<double>(*start) / stream.frameTime));
        if (keyFrame)
            packet->flags |= AV_PKT_FLAG_KEY;
    } else {
        // The same rule in samples: at 48000 Hz a start of half a second gives sample 24000,
        // unless earlier data already reaches further.
        if (start)
            pts = std::max<std::int64_t>(
                stream.nextPts, std::llround(static_cast<double>(*start) * stream.sampleRate / ::dshow::kUnitsPerSecond));
        // The length follows from the byte rate: 3840 bytes at 192000 bytes a second and 48000 Hz
        // are 960 samples. A missing byte rate becomes 1 to avoid dividing by zero.
        const double perSecond = stream.bytesPerSecond > 0 ? stream.bytesPerSecond : 1;
        duration = std::max<std::int64_t>(1, std::llround(static_cast<double>(bytes.size()) * stream.sampleRate / perSecond));
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    // The muxer may have chosen its own time base for the stream (audio frames).
    packet->pts = packet->dts = av_rescale_q(pts, stream.timeBase, stream.av->time_base);
    // A duration of less than half a tick in the muxer's time base would round to 0, so it is held
    // at 1 or more.
    packet->duration = std::max<std::int64_t>(1, av_rescale_q(duration, stream.timeBase, stream.av->time_base));
    // Advanced in the stream's own units, so the rounding of the conversion above does not add up
    // from packet to packet.
    stream.nextPts = pts + duration;
    // The muxer takes over the packet's data even when it fails, so only the empty shell is left
    // to free. Packets may be held back and written during a later call, so an error can belong to
    // an earlier sample.
    err = av_interleaved_write_frame(impl_->context, packet);
    av_packet_free(&packet);
    if (err < 0)
        return impl_->Fail("AVI write", err);
    return true;
}

bool AviMuxer::Finish()
{
    // Without a header there is nothing to complete, and a second call returns false without
    // touching the file.
    if (!impl_->started || impl_->finished)
        return false;
    impl_->finished = true;
    // Written even after a failed Write, since a header that succeeded must be paired with the
    // trailer call for libavformat to release its state. The result is then still false, because
    // of the failed flag.
    const int err = av_write_trailer(impl_->context);
    // Pushes what is left in the I/O buffer through the write callback, so the caller's output
    // must still be usable at this point.
    avio_flush(impl_->io);
    if (err < 0)
        return impl_->Fail("AVI index", err);
    return !impl_->failed;
}

bool AviMuxer::Started() const
{
    return impl_->started;
}

const std::string& AviMuxer::Error() const
{
    return impl_->error;
}

}  // namespace platform::dshow
