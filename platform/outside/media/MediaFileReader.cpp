/*
 * Reads a media file or memory buffer through FFmpeg and hands out decoded pictures and sound one
 * unit at a time. Open runs OpenFormat, OpenStreams and ProbeUnits in that order; the probe
 * already decodes, so the first units wait in pending_ when it returns. Next empties pending_ and
 * then reads and decodes packets until a unit appears or the decoders are drained. Seek clears
 * that queue, moves the demuxer and flushes the decoders, and OutputFrame drops units that end
 * before the target. Abort sets a flag that the loops here and FFmpeg's interrupt callback look
 * at.
 */
#include "platform/outside/media/MediaFileReader.h"

#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::outside::media {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr REFERENCE_TIME kDefaultFrameTime = 400'000;  // 25 pictures a second
constexpr REFERENCE_TIME kShortestFrameTime = 10'000;  // 1 ms
constexpr REFERENCE_TIME kLongestFrameTime = 100'000'000;  // 10 s
constexpr int kLowestSampleRate = 1000;
constexpr int kHighestSampleRate = 384'000;
constexpr int kMaxOutputChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr int kRgb32Bytes = 4;
constexpr int kMaxAspectTerm = 1 << 16;
// A protocol list naming no protocol: FFmpeg opens nothing by name.
constexpr const char* kNoProtocols = "none";
// Each pair names the same plane layout, first with full range implied by the format, then
// without; ConvertPicture replaces the first by the second and tells the scaler the range itself.
constexpr std::pair<AVPixelFormat, AVPixelFormat> kFullRangeLayouts[] = {
    {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
    {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
    {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
    {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
    {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
};

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the handle it is given and closes it when destroyed, so the handle must not be null or
// closed elsewhere.
class FileInput final : public ByteInput {
public:
    explicit FileInput(std::FILE* file) : file_(file) {}
    ~FileInput() override { std::fclose(file_); }
    std::int64_t Read(std::uint8_t* buffer, std::int64_t count) override
    {
        const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), file_);
        // Bytes read before an error are still delivered; the error flag stays set and is reported
        // once a read brings nothing.
        if (n == 0 && std::ferror(file_))
            return -1;
        return static_cast<std::int64_t>(n);
    }
    bool Seek(std::int64_t position) override
    {
        // An old error flag would otherwise make a later plain end of file look like a failed
        // read.
        std::clearerr(file_);
        return position >= 0 && fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
    }
    std::int64_t Size() override
    {
        struct stat st {};
        return fstat(fileno(file_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }

private:
    std::FILE* file_;
};

// Reads from the caller's bytes without copying them, so they must outlive this object.
class BufferInput final : public ByteInput {
public:
    explicit BufferInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t Read(std::uint8_t* buffer, std::int64_t count) override
    {
        const auto left = static_cast<std::int64_t>(bytes_.size()) - position_;
        // Gives 0 at the end of the buffer and for a negative count, so the position never passes
        // the end.
        const auto n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(left, 0));
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    bool Seek(std::int64_t position) override
    {
        // A position equal to the size is accepted; the next read there returns 0.
        if (position < 0 || position > static_cast<std::int64_t>(bytes_.size()))
            return false;
        position_ = position;
        return true;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

// FFmpeg asks for further files (playlists, segments, references) through this; none is given.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

REFERENCE_TIME ToMediaTime(std::int64_t value, AVRational timeBase)
{
    return av_rescale_q(value, timeBase, kGraphTimeBase);
}

}  // namespace

std::unique_ptr<ByteInput> OpenFileInput(const std::filesystem::path& file)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return nullptr;
    struct stat st {};
    // Asked of the open handle, not the path, so the answer concerns the very file that will be
    // read. Directories, pipes and devices are turned away.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return std::make_unique<FileInput>(f);
}

std::unique_ptr<ByteInput> MemoryInput(std::span<const std::uint8_t> bytes)
{
    return std::make_unique<BufferInput>(bytes);
}

const char* Describe(MediaOpenError error)
{
    switch (error) {
    case MediaOpenError::None:
        return "no error";
    case MediaOpenError::CannotOpen:
        return "the file cannot be read";
    case MediaOpenError::Empty:
        return "the file is empty";
    case MediaOpenError::UnknownFormat:
        return "it is not a media file this program can read";
    case MediaOpenError::NothingToPlay:
        return "it holds neither pictures nor sound";
    case MediaOpenError::Unsupported:
        return "its pictures or sound are of a kind this program cannot decode";
    case MediaOpenError::Damaged:
        return "the file is damaged: nothing in it can be decoded";
    }
    return "unknown error";
}

// The decoding state of one stream. The destructor frees the context, so a decoder that is only
// half set up can simply be let go, as openDecoder does on its error paths.
struct MediaFileReader::Decoder {
    AVCodecContext* context = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    REFERENCE_TIME next = 0;  // where a unit without a time stamp starts
    bool gotUnit = false;
    MediaUnit::Kind kind = MediaUnit::Kind::Video;

    ~Decoder() { avcodec_free_context(&context); }
};

// ---- I/O callbacks ----------------------------------------------------------------------------------

namespace {

int ReadCallback(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<ByteInput*>(opaque);
    const std::int64_t n = input->Read(buffer, size);
    if (n < 0)
        return AVERROR(EIO);
    // FFmpeg expects an explicit end-of-file code from a read callback, not a count of zero.
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<ByteInput*>(opaque);
    // With this flag FFmpeg is asking for the length, and the position must not move.
    if (whence & AVSEEK_SIZE)
        return input->Size();
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET)
        return -1;  // FFmpeg's own buffer turns relative seeks into absolute ones
    return input->Seek(offset) ? offset : -1;
}

int InterruptCallback(void* opaque)
{
    // The pointer is the reader's abort_ flag. A non-zero answer makes FFmpeg give up a waiting
    // operation with an error.
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

}  // namespace

// ---- Opening ----------------------------------------------------------------------------------------

MediaFileReader::MediaFileReader() : MediaFileReader(Limits{}) {}

MediaFileReader::MediaFileReader(const Limits& limits) : limits_(limits) {}

MediaFileReader::~MediaFileReader()
{
    Close();
}

// Each step runs only when the one before it succeeded, and a failure closes everything but keeps
// the reason in error_. The abort flag is not cleared here, so an earlier Abort also stops this
// Open until ClearAbort is called.
MediaOpenError MediaFileReader::Open(std::unique_ptr<ByteInput> input, Mode mode)
{
    Close();
    error_.clear();
    if (!input) {
        error_ = "no input";
        return MediaOpenError::CannotOpen;
    }
    input_ = std::move(input);
    mode_ = mode;
    // Only a known size of zero counts as empty; an input that answers -1 goes on to the probe.
    if (input_->Size() == 0) {
        Close();
        error_ = "zero bytes";
        return MediaOpenError::Empty;
    }
    MediaOpenError result = OpenFormat();
    if (result == MediaOpenError::None)
        result = OpenStreams(mode);
    if (result == MediaOpenError::None)
        result = ProbeUnits();
    if (result != MediaOpenError::None) {
        const std::string why = error_;
        Close();
        error_ = why;
    }
    return result;
}

MediaOpenError MediaFileReader::OpenFormat()
{
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return MediaOpenError::CannotOpen;
    // From here the buffer belongs to the I/O context, which may replace it with another. The
    // context also keeps a plain pointer to input_, so input_ must outlive it.
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, input_.get(), &ReadCallback, nullptr, &SeekCallback);
    format_ = avformat_alloc_context();
    if (!io_ || !format_) {
        if (!io_)
            av_free(buffer);
        error_ = "out of memory";
        return MediaOpenError::CannotOpen;
    }
    format_->pb = io_;
    // Tells FFmpeg that the I/O context is ours, so closing the format does not close it too.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->interrupt_callback.callback = &InterruptCallback;
    format_->interrupt_callback.opaque = &abort_;
    format_->io_open = &RefuseNestedOpen;

    const AVInputFormat* kind = nullptr;
    // Finds the format from the content alone, with an empty name given. The bytes read for this
    // are kept, so the demuxer still starts at the first one.
    int rc = av_probe_input_buffer2(io_, &kind, "", format_, 0, 0);
    if (rc < 0 || !kind) {
        error_ = rc < 0 ? ErrorText(rc) : "format not recognised";
        // An abort shows up as a failed read, so the flag is checked to avoid blaming the file's
        // format.
        return abort_ ? MediaOpenError::CannotOpen : MediaOpenError::UnknownFormat;
    }
    // No protocol at all for anything a demuxer opens besides our input (a list file's entries
    // open through their own contexts, which inherit this list but not io_open).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kNoProtocols, 0);
    rc = avformat_open_input(&format_, "", kind, &options);  // frees the context on failure
    av_dict_free(&options);
    if (rc < 0) {
        error_ = std::string(kind->name) + ": " + ErrorText(rc);
        return abort_ ? MediaOpenError::CannotOpen : MediaOpenError::Damaged;
    }
    info_.formatName = kind->name;
    rc = avformat_find_stream_info(format_, nullptr);
    // An error is accepted as long as some stream was found, since the header may already say
    // enough to decode it.
    if (rc < 0 && format_->nb_streams == 0) {
        error_ = ErrorText(rc);
        return MediaOpenError::Damaged;
    }
    // Files often start at a time other than zero. A start of 1400000 microseconds becomes an
    // offset of 14000000 units, which UnitStart subtracts and Seek adds again.
    if (format_->start_time != AV_NOPTS_VALUE && format_->start_time > 0)
        startOffset_ = ToMediaTime(format_->start_time, AVRational{1, AV_TIME_BASE});
    return MediaOpenError::None;
}

MediaOpenError MediaFileReader::OpenStreams(Mode mode)
{
    auto bestStream = [&](AVMediaType type) {
        const int index = av_find_best_stream(format_, type, -1, -1, nullptr, 0);
        if (index < 0)
            return -1;
        const AVStream* stream = format_->streams[index];
        if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return -1;  // cover art, not pictures to play
        return index;
    };
    const int videoIndex = bestStream(AVMEDIA_TYPE_VIDEO);
    const int audioIndex = mode == Mode::Media ? bestStream(AVMEDIA_TYPE_AUDIO) : -1;
    if (videoIndex < 0 && audioIndex < 0) {
        error_ = "no audio or video stream";
        return MediaOpenError::NothingToPlay;
    }

    // Returns null with error_ set when the stream cannot be decoded; the caller goes on with the
    // other stream, if there is one.
    auto openDecoder = [&](int index, MediaUnit::Kind kind) -> std::unique_ptr<Decoder> {
        const AVStream* stream = format_->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            error_ = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
            return nullptr;
        }
        auto decoder = std::make_unique<Decoder>();
        decoder->context = avcodec_alloc_context3(codec);
        if (!decoder->context || avcodec_parameters_to_context(decoder->context, stream->codecpar) < 0) {
            error_ = "cannot set up the decoder";
            return nullptr;
        }
        // Lets the decoder interpret packet times, which are counted in the stream's own unit.
        decoder->context->pkt_timebase = stream->time_base;
        decoder->context->thread_count = limits_.decoderThreads;
        if (kind == MediaUnit::Kind::Audio && decoder->context->ch_layout.nb_channels > limits_.maxChannels) {
            error_ = "too many audio channels";
            return nullptr;
        }
        const int rc = avcodec_open2(decoder->context, codec, nullptr);
        if (rc < 0) {
            error_ = std::string("cannot open the ") + codec->name + " decoder: " + ErrorText(rc);
            return nullptr;
        }
        decoder->stream = index;
        // Later conversions divide by this, so a stream without a usable time base gets
        // microseconds.
        decoder->timeBase = stream->time_base.num > 0 && stream->time_base.den > 0 ? stream->time_base : AVRational{1, AV_TIME_BASE};
        decoder->kind = kind;
        return decoder;
    };

    if (videoIndex >= 0) {
        AVStream* stream = format_->streams[videoIndex];
        const int w = stream->codecpar->width;
        const int h = stream->codecpar->height;
        // The product is taken in 64 bits because two large sides can overflow an int. Zero sides
        // pass here, and ConvertPicture then takes the size from the first picture.
        if (w < 0 || h < 0 || w > limits_.maxSide || h > limits_.maxSide || std::int64_t(w) * h > limits_.maxPixels) {
            error_ = "picture too large";
        } else if ((video_ = openDecoder(videoIndex, MediaUnit::Kind::Video))) {
            info_.hasVideo = true;
            info_.width = w;
            info_.height = h;
            const AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
            // The length of one picture, from the inverted rate: 30000/1001 pictures a second
            // gives 10000000 * 1001 / 30000, rounded to 333667 units. The limits keep an absurd
            // rate from producing units of almost no length or endless ones.
            info_.frameTime = rate.num > 0 && rate.den > 0
                                  ? std::clamp<REFERENCE_TIME>(av_rescale(kUnitsPerSecond, rate.den, rate.num), kShortestFrameTime,
                                                               kLongestFrameTime)
                                  : kDefaultFrameTime;
        }
    }
    if (audioIndex >= 0) {
        if ((audio_ = openDecoder(audioIndex, MediaUnit::Kind::Audio))) {
            info_.hasAudio = true;
            const AVCodecParameters* par = format_->streams[audioIndex]->codecpar;
            // A rate outside the range is not taken over; while info_.sampleRate is 0,
            // ConvertSound sets it from the first frame.
            if (par->sample_rate >= kLowestSampleRate && par->sample_rate <= kHighestSampleRate)
                info_.sampleRate = par->sample_rate;
            if (par->ch_layout.nb_channels > 0)
                info_.channels = std::min(par->ch_layout.nb_channels, kMaxOutputChannels);
        }
    }
    if (!video_ && !audio_)
        return MediaOpenError::Unsupported;

    // Rewind runs this method again without Close, so a packet and frame that already exist are
    // kept.
    if (!packet_)
        packet_ = av_packet_alloc();
    if (!frame_)
        frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        error_ = "out of memory";
        return MediaOpenError::CannotOpen;
    }
    if (mode == Mode::Still) {
        info_.still = true;
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        info_.duration = ToMediaTime(format_->duration, AVRational{1, AV_TIME_BASE});
    } else {
        // The container gives no length, so the longer of the opened streams decides; a stream
        // that does not know its own is passed over.
        for (const Decoder* d : {video_.get(), audio_.get()}) {
            if (!d)
                continue;
            const AVStream* stream = format_->streams[d->stream];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                info_.duration = std::max(info_.duration, ToMediaTime(stream->duration, d->timeBase));
        }
    }
    return MediaOpenError::None;
}

// Decodes until every opened stream has given a unit, the file ends or the packet limit is
// reached, which proves that a stream really decodes and not just that its decoder opened. The
// units found stay in pending_ for Next.
MediaOpenError MediaFileReader::ProbeUnits()
{
    auto satisfied = [&] {
        return (!video_ || video_->gotUnit) && (!audio_ || audio_->gotUnit);
    };
    int packets = 0;
    while (!satisfied() && !endOfFile_ && packets < limits_.probePackets) {
        if (abort_)
            return MediaOpenError::CannotOpen;
        if (!ReadPacket())
            endOfFile_ = true;
        // Packets of streams that are not played count too, so the limit bounds the reading and
        // not only the decoding.
        ++packets;
    }
    if (endOfFile_ && !satisfied()) {
        // Decoders may hold frames back until they know that no more input follows. In a short
        // file the only picture can appear here, before its stream is judged to be empty.
        for (Decoder* d : {video_.get(), audio_.get()})
            if (d)
                DecodePacket(*d, nullptr);
        drained_ = true;
    }
    // A stream that gave nothing is left out; the other may still play.
    auto dropStream = [&](std::unique_ptr<Decoder>& decoder) {
        const MediaUnit::Kind kind = decoder->kind;
        std::erase_if(pending_, [&](const MediaUnit& u) { return u.kind == kind; });
        decoder.reset();
    };
    if (video_ && !video_->gotUnit) {
        dropStream(video_);
        info_.hasVideo = false;
    }
    if (audio_ && !audio_->gotUnit) {
        dropStream(audio_);
        info_.hasAudio = false;
    }
    if (!video_ && !audio_) {
        if (error_.empty())
            error_ = "no stream decodes";
        return MediaOpenError::Damaged;
    }
    if (mode_ == Mode::Still) {
        // The picture is all there is; it stays for every run.
        std::erase_if(pending_, [](const MediaUnit& u) { return u.kind != MediaUnit::Kind::Video; });
        while (pending_.size() > 1)
            pending_.pop_back();
        // With both flags set nothing reads the file any further, and the kept picture is the only
        // unit.
        endOfFile_ = true;
        drained_ = true;
    }
    return MediaOpenError::None;
}

// Returns the reader to its unopened state and can be called repeatedly. The format goes before
// input_, because its I/O context points to that object. The abort flag and error_ stay as they
// are.
void MediaFileReader::Close()
{
    ReleaseFormat();
    input_.reset();
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    swr_free(&swr_);
    swrInRate_ = 0;
    swrInFormat_ = -1;
    swrInLayoutMask_ = 0;
    swrInChannels_ = 0;
    info_ = MediaFileInfo{};
    startOffset_ = 0;
    skipBefore_ = 0;
    pending_.clear();
    endOfFile_ = false;
    drained_ = false;
    stillDelivered_ = false;
    dropped_ = 0;
}

void MediaFileReader::ReleaseFormat()
{
    video_.reset();
    audio_.reset();
    avformat_close_input(&format_);  // leaves the custom I/O to us
    if (io_) {
        // Frees the buffer the context holds now, since FFmpeg may have exchanged the one
        // allocated in OpenFormat; freeing the context does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// ---- Reading ----------------------------------------------------------------------------------------

bool MediaFileReader::ReadPacket()
{
    const int rc = av_read_frame(format_, packet_);
    if (rc < 0) {
        // End of file and an abort are not errors of the file, so neither sets error_. All three
        // cases return false, and the callers look at abort_ to tell an abort from an end.
        if (rc != AVERROR_EOF && !abort_)
            error_ = ErrorText(rc);
        return false;
    }
    // Packets of other streams match neither decoder and are just released.
    for (Decoder* d : {video_.get(), audio_.get()})
        if (d && packet_->stream_index == d->stream)
            DecodePacket(*d, packet_);
    av_packet_unref(packet_);
    return true;
}

// Sends one packet and collects every frame it yields; a null packet starts draining instead. A
// failed send of the null packet is ignored, so that frames still held are fetched all the same.
void MediaFileReader::DecodePacket(Decoder& decoder, const AVPacket* packet)
{
    if (avcodec_send_packet(decoder.context, packet) < 0 && packet) {
        ++dropped_;  // a damaged packet: the stream goes on with the next one
        return;
    }
    for (;;) {
        const int rc = avcodec_receive_frame(decoder.context, frame_);
        if (rc < 0) {
            // EAGAIN asks for more input and EOF ends a drain; other codes count as a lost frame.
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
                ++dropped_;
            break;
        }
        OutputFrame(decoder, *frame_);
        av_frame_unref(frame_);
    }
}

REFERENCE_TIME MediaFileReader::UnitStart(Decoder& decoder, const AVFrame& frame)
{
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE)
        return decoder.next;
    // In a 1/90000 time base, stamp 216000 is 24000000 units; with an offset of 14000000 the unit
    // starts at 10000000, one second into the file.
    return ToMediaTime(frame.best_effort_timestamp, decoder.timeBase) - startOffset_;
}

void MediaFileReader::OutputFrame(Decoder& decoder, AVFrame& frame)
{
    if (mode_ == Mode::Still && decoder.gotUnit)
        return;  // one picture only
    MediaUnit unit;
    unit.kind = decoder.kind;
    unit.start = UnitStart(decoder, frame);
    if (decoder.kind == MediaUnit::Kind::Video) {
        unit.stop = unit.start + info_.frameTime;
        // Advanced before the checks below, so a skipped or failed picture still moves the time on
        // for a following one without a stamp.
        decoder.next = unit.stop;
        // Tested before the conversion, which spares the scaling of pictures that only had to be
        // decoded to reach the seek position.
        if (unit.stop <= skipBefore_ && mode_ == Mode::Media)
            return;  // before the position of the last seek
        if (!ConvertPicture(frame, unit)) {
            ++dropped_;
            return;
        }
    } else {
        // Sound is converted even when it will be skipped, because its length is known only from
        // the samples the resampler returns.
        if (!ConvertSound(frame, unit)) {
            ++dropped_;
            return;
        }
        const auto samples = static_cast<std::int64_t>(unit.data.size() / (std::size_t(info_.channels) * kBytesPerSample));
        // For 16-bit stereo at 48000 Hz, 4608 bytes are 1152 samples, so the unit lasts 240000
        // units.
        unit.stop = unit.start + av_rescale(samples, kUnitsPerSecond, info_.sampleRate);
        decoder.next = unit.stop;
        if (unit.stop <= skipBefore_)
            return;
    }
    // Set only for a unit that is really queued, so the probe does not accept a stream whose
    // frames all fail to convert.
    decoder.gotUnit = true;
    pending_.push_back(std::move(unit));
}

// Converts a frame to bottom-up 32-bit BGRA at the size in info_. That size holds for the whole
// file: a later frame with other dimensions is scaled to it, so all units have the same number of
// bytes.
bool MediaFileReader::ConvertPicture(const AVFrame& frame, MediaUnit& unit)
{
    auto format = static_cast<AVPixelFormat>(frame.format);
    if (frame.width <= 0 || frame.height <= 0 || !av_pix_fmt_desc_get(format) || !sws_isSupportedInput(format))
        return false;
    // JPEG pictures come in full-range layouts of their own; the scaler takes the plain
    // layout with the range said separately.
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    for (const auto& [jpeg, plain] : kFullRangeLayouts)
        if (format == jpeg) {
            format = plain;
            fullRange = true;
        }
    if (info_.width <= 0 || info_.height <= 0) {
        // The stream did not say its size: the first picture does.
        if (frame.width > limits_.maxSide || frame.height > limits_.maxSide ||
            std::int64_t(frame.width) * frame.height > limits_.maxPixels)
            return false;
        info_.width = frame.width;
        info_.height = frame.height;
    }
    // Worked out once, from the first picture: 720 x 576 with 16:15 pixels gives 11520:8640,
    // reduced to 4:3. A missing pixel shape counts as square.
    if (info_.pictureAspect.num == 0) {
        AVRational sar = frame.sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = AVRational{1, 1};
        av_reduce(&info_.pictureAspect.num, &info_.pictureAspect.den, std::int64_t(sar.num) * info_.width,
                  std::int64_t(sar.den) * info_.height, kMaxAspectTerm);
    }
    const int width = info_.width;
    const int height = info_.height;
    // Gives back the same scaler while size and format stay the same and builds a new one when
    // they change.
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, format, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
    if (!sws_)
        return false;
    int* inTable = nullptr;
    int* outTable = nullptr;
    int inFull = 0, outFull = 0, brightness = 0, contrast = 0, saturation = 0;
    // The range is set only where it differs from the scaler's; the other colour settings are read
    // first and written back unchanged.
    if (sws_getColorspaceDetails(sws_, &inTable, &inFull, &outTable, &outFull, &brightness, &contrast, &saturation) >= 0 &&
        inFull != int(fullRange))
        sws_setColorspaceDetails(sws_, inTable, int(fullRange), outTable, outFull, brightness, contrast, saturation);
    const int stride = width * kRgb32Bytes;
    unit.data.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    // Bottom-up rows: the destination starts at the last row and steps backwards.
    std::uint8_t* dst[4] = {unit.data.data() + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1), nullptr,
                            nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    return sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, dst, dstStride) == height;
}

// Converts a frame to 16-bit interleaved samples at the rate and channel count in info_, which the
// first frame fixes if the stream did not state them. Frames with values out of range are refused
// before FFmpeg is set up with them.
bool MediaFileReader::ConvertSound(const AVFrame& frame, MediaUnit& unit)
{
    const int channels = frame.ch_layout.nb_channels;
    if (frame.nb_samples <= 0 || channels <= 0 || channels > limits_.maxChannels || frame.sample_rate < kLowestSampleRate ||
        frame.sample_rate > kHighestSampleRate || !av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format)))
        return false;
    if (info_.sampleRate == 0)
        info_.sampleRate = frame.sample_rate;
    if (info_.channels == 0)
        info_.channels = std::min(channels, kMaxOutputChannels);
    AVChannelLayout inLayout{};
    // Other orders may give only a channel count with no speaker positions; the usual layout for
    // that count then stands in, so that a mixdown can be worked out.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&inLayout, &frame.ch_layout);
    else
        av_channel_layout_default(&inLayout, channels);
    const std::uint64_t mask = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
    // The resampler is rebuilt only when the input changes. Otherwise it is kept from frame to
    // frame, because it carries samples over and a fresh one would break the sound at each joint.
    if (!swr_ || frame.sample_rate != swrInRate_ || frame.format != swrInFormat_ || mask != swrInLayoutMask_ ||
        channels != swrInChannels_) {
        swr_free(&swr_);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, info_.channels);
        const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, info_.sampleRate, &inLayout,
                                           static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || swr_init(swr_) < 0) {
            // A null pointer makes the next frame try again from the start.
            swr_free(&swr_);
            av_channel_layout_uninit(&inLayout);
            return false;
        }
        swrInRate_ = frame.sample_rate;
        swrInFormat_ = frame.format;
        swrInLayoutMask_ = mask;
        swrInChannels_ = channels;
    }
    av_channel_layout_uninit(&inLayout);
    const int capacity = swr_get_out_samples(swr_, frame.nb_samples);
    if (capacity <= 0)
        return false;
    const std::size_t blockAlign = std::size_t(info_.channels) * kBytesPerSample;
    unit.data.resize(static_cast<std::size_t>(capacity) * blockAlign);
    std::uint8_t* out[1] = {unit.data.data()};
    const int samples = swr_convert(swr_, out, capacity, const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (samples <= 0)
        return false;
    // The buffer was sized for the most the resampler could return; the surplus must go, since
    // OutputFrame computes the duration from the size.
    unit.data.resize(static_cast<std::size_t>(samples) * blockAlign);
    return true;
}

MediaFileReader::Result MediaFileReader::Next(MediaUnit& unit)
{
    if (!format_)
        return Result::End;
    if (mode_ == Mode::Still) {
        if (abort_)
            return Result::Aborted;
        if (stillDelivered_ || pending_.empty())
            return Result::End;
        // Copied, not moved, because Seek makes the same picture available again.
        unit = pending_.front();  // kept for the next run
        stillDelivered_ = true;
        return Result::Unit;
    }
    for (;;) {
        if (abort_)
            return Result::Aborted;
        if (!pending_.empty()) {
            unit = std::move(pending_.front());
            pending_.pop_front();
            return Result::Unit;
        }
        if (drained_)
            return Result::End;
        // The end is reached in two steps: the decoders are drained first, and the loop then hands
        // out what that queued. Only when pending_ is empty after the drain does End come back.
        if (endOfFile_) {
            for (Decoder* d : {video_.get(), audio_.get()})
                if (d)
                    DecodePacket(*d, nullptr);
            drained_ = true;
            continue;
        }
        if (!ReadPacket()) {
            // A failed read caused by an abort must not be recorded as the end of the file, or
            // reading could not go on after ClearAbort.
            if (abort_)
                return Result::Aborted;
            endOfFile_ = true;
        }
    }
}

// Called after the file position has changed. The resampler goes as well, because it still holds
// samples from the old position; ConvertSound builds a new one for the next frame.
void MediaFileReader::FlushDecoders()
{
    for (Decoder* d : {video_.get(), audio_.get()})
        if (d)
            avcodec_flush_buffers(d->context);
    swr_free(&swr_);
    swrInRate_ = 0;
}

bool MediaFileReader::Rewind()
{
    // The file is opened again from its first byte, with the streams found at Open.
    const int videoStream = video_ ? video_->stream : -1;
    const int audioStream = audio_ ? audio_->stream : -1;
    // OpenStreams fills info_ again from the headers, which would replace values learned from
    // decoded frames, such as a size the stream did not state.
    const MediaFileInfo kept = info_;
    ReleaseFormat();
    // The input is moved first, since the new I/O context starts reading wherever it stands. The
    // same stream numbers must be chosen again, or the units would come from other streams than
    // before.
    if (!input_->Seek(0) || OpenFormat() != MediaOpenError::None || OpenStreams(mode_) != MediaOpenError::None ||
        (video_ ? video_->stream : -1) != videoStream || (audio_ ? audio_->stream : -1) != audioStream) {
        // Leaves format_ null, which Seek tests afterwards and which makes Next return End.
        ReleaseFormat();
        return false;
    }
    info_ = kept;
    return true;
}

bool MediaFileReader::Seek(REFERENCE_TIME position)
{
    if (!format_ && !input_)
        return false;
    if (mode_ == Mode::Still) {
        stillDelivered_ = false;  // the one picture comes again
        return format_ != nullptr;
    }
    if (!format_)
        return false;
    position = std::max<REFERENCE_TIME>(0, position);
    pending_.clear();
    // The demuxer usually lands on a key picture before the target. For a target of 50000000 and a
    // key picture at 40000000, the second in between is decoded but not handed out.
    skipBefore_ = position;
    // Back to the file's own clock in microseconds: position 10000000 with an offset of 14000000
    // gives 2400000.
    const std::int64_t target = av_rescale(position + startOffset_, AV_TIME_BASE, kUnitsPerSecond);
    bool moved = av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
    // The second attempt allows every point from the earliest up to the target, for demuxers that
    // cannot do the plain backward seek.
    if (!moved)
        moved = avformat_seek_file(format_, -1, std::numeric_limits<std::int64_t>::min(), target, target, 0) >= 0;
    if (!moved && !abort_)
        moved = Rewind();  // from the start, skipping up to the position
    if (!format_)
        return false;
    FlushDecoders();
    // Frames without a time stamp are counted from the new position and not from where reading
    // stood before.
    for (Decoder* d : {video_.get(), audio_.get()})
        if (d)
            d->next = position;
    endOfFile_ = false;
    drained_ = false;
    return moved;
}

// Only sets the flag: a running Open, Next or Seek notices it at its next check or through
// FFmpeg's callback. It stays set until ClearAbort, so later reads stop as well.
void MediaFileReader::Abort()
{
    abort_ = true;
}

void MediaFileReader::ClearAbort()
{
    abort_ = false;
}

}  // namespace platform::outside::media
