/*
 * Reads an MPEG program stream from a ByteSource, which may still be growing, through FFmpeg's
 * demultiplexer and returns packets with times counted from the program's start. Probe comes
 * first: it picks the streams, fills program_ and opens the demultiplexer at offset 0. Next then
 * delivers packets, and Seek narrows the position by time stamps, looks for a key picture and
 * reopens the demultiplexer there. The bytes of a packet belong to packet_ and last until the next
 * call that reads or reopens. Abort sets a flag which the loops test and which stays set until
 * ClearAbort.
 */
#include "platform/outside/media/ProgramStreamReader.h"

#include "platform/outside/media/MediaTime.h"
#include "platform/outside/media/PsScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

namespace platform::outside::media {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// 2 << 20 is 2 MiB, the most Probe reads from the head.
constexpr std::int64_t kProbeBytes = 2 << 20;
constexpr std::chrono::milliseconds kGrowthPoll{20};
constexpr std::int64_t kSeekLead90 = kClock90kHz;  // start looking a second before the target
constexpr std::int64_t kBisectionGranule = 64 * 1024;
constexpr std::int64_t kSeekProbeWindow = 256 * 1024;
constexpr int kSeekScanPackets = 4000;
constexpr int kMaxConsecutiveErrors = 64;
constexpr std::int64_t kTimestampWrap = std::int64_t(1) << 33;
constexpr AVRational k90kHz = {1, 90000};
constexpr int kFirstTimestamps = 32;

bool IsVideoCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO;
}

bool IsAudioCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AC3;
}

// The pack header the first bytes begin with (or nullopt without one): true for MPEG-1.
std::optional<bool> FirstPackIsMpeg1(std::span<const std::uint8_t> b)
{
    // The byte after the start code tells the two apart: its high four bits are 0010 in MPEG-1,
    // while MPEG-2 begins with 01. The bound is written as i + 4 < size so that b[i + 4] exists
    // and short input does not underflow.
    for (std::size_t i = 0; i + 4 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBA)
            return (b[i + 4] & 0xF0) == 0x20;
    return std::nullopt;
}

// FFmpeg reading a block of memory (the probe).
struct MemoryIo {
    std::span<const std::uint8_t> bytes;
    std::int64_t pos = 0;
    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<MemoryIo*>(opaque);
        const std::int64_t left = static_cast<std::int64_t>(self->bytes.size()) - self->pos;
        // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
        if (left <= 0)
            return AVERROR_EOF;
        const int n = static_cast<int>(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, self->bytes.data() + self->pos, static_cast<std::size_t>(n));
        self->pos += n;
        return n;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<MemoryIo*>(opaque);
        const auto size = static_cast<std::int64_t>(self->bytes.size());
        // FFmpeg may add AVSEEK_FORCE to whence, so it is masked off before the comparison.
        // AVSEEK_SIZE asks for the size and must not move the position.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: self->pos = offset; break;
        case SEEK_CUR: self->pos += offset; break;
        case SEEK_END: self->pos = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        self->pos = std::clamp<std::int64_t>(self->pos, 0, size);
        return self->pos;
    }
};

AVIOContext* MakeAvio(void* opaque, int (*read)(void*, std::uint8_t*, int), std::int64_t (*seek)(void*, std::int64_t, int))
{
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext* avio = avio_alloc_context(buffer, kIoBufferBytes, 0, opaque, read, nullptr, seek);
    // Once the context exists it holds the buffer, and FreeAvio releases both; only a failed
    // allocation leaves the buffer to be freed here.
    if (!avio)
        av_free(buffer);
    return avio;
}

void FreeAvio(AVIOContext*& avio)
{
    if (!avio)
        return;
    // FFmpeg may have replaced the buffer since MakeAvio, so it is freed through the context and
    // not through the first pointer.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
}

// What FFmpeg finds in the first bytes.
PsProgram ProbeMemory(std::span<const std::uint8_t> bytes)
{
    PsProgram program;
    // Lives on the stack and is used through the opaque pointer, so the demultiplexer and the AVIO
    // context have to be gone before this function returns.
    MemoryIo io{bytes, 0};
    AVIOContext* avio = MakeAvio(&io, &MemoryIo::Read, &MemoryIo::Seek);
    AVFormatContext* format = avformat_alloc_context();
    if (!avio || !format) {
        FreeAvio(avio);
        avformat_free_context(format);
        return program;
    }
    format->pb = avio;
    // With this flag FFmpeg leaves pb alone when it closes the input, so FreeAvio has to follow on
    // each path.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Lets FFmpeg examine the whole block; 32 is the smallest probe size it accepts.
    format->probesize = std::max<std::int64_t>(static_cast<std::int64_t>(bytes.size()), 32);
    if (avformat_open_input(&format, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
        FreeAvio(avio);
        return program;  // avformat_open_input freed the context
    }
    // The result is ignored because too little data may still reveal a stream. Probe judges by the
    // width and the sample rate whether enough is known.
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        PsElementaryStream es;
        es.id = st->id;
        es.codec = par->codec_id;
        es.type = par->codec_type;
        es.bitRate = par->bit_rate;
        // The first stream of each type with a supported codec wins, and later ones are passed
        // over.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && IsVideoCodec(par->codec_id) && !program.video) {
            es.width = par->width;
            es.height = par->height;
            es.frameRate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            es.sampleAspect = par->sample_aspect_ratio;
            program.video = es;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && IsAudioCodec(par->codec_id) && !program.audio) {
            es.sampleRate = par->sample_rate;
            es.channels = par->ch_layout.nb_channels;
            program.audio = es;
        }
    }
    avformat_close_input(&format);
    FreeAvio(avio);
    return program;
}

}  // namespace

// ---- The demultiplexer's reading ------------------------------------------------------------

struct ProgramStreamReader::Io {
    ByteSource* source = nullptr;
    std::atomic<bool>* aborted = nullptr;
    std::int64_t pos = 0;
    bool wait = true;  // wait at the end of a growing source
    AVIOContext* avio = nullptr;

    ~Io() { FreeAvio(avio); }

    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<Io*>(opaque);
        for (;;) {
            // Tested on each round, so a reader waiting for growth leaves after Abort. Next turns
            // AVERROR_EXIT into Result::Aborted.
            if (self->aborted->load())
                return AVERROR_EXIT;
            const std::int64_t n = self->source->Read(self->pos, buffer, size);
            if (n < 0)
                return AVERROR(EIO);
            if (n > 0) {
                self->pos += n;
                return static_cast<int>(n);
            }
            bool growing = false;
            const std::int64_t available = self->source->Available(&growing);
            // Data may have arrived between the read and this query, in which case the read is
            // tried again instead of reporting an end.
            if (available > self->pos)
                continue;
            // Seek's scan opens with wait off, so reaching the end of a growing source finishes
            // the scan instead of blocking it.
            if (!growing || !self->wait)
                return AVERROR_EOF;
            self->source->WaitForMore(self->pos, kGrowthPoll);
        }
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Io*>(opaque);
        bool growing = false;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return self->source->Available(&growing);
        case SEEK_SET: self->pos = offset; break;
        case SEEK_CUR: self->pos += offset; break;
        case SEEK_END: self->pos = self->source->Available(&growing) + offset; break;
        default: return AVERROR(EINVAL);
        }
        // Only the lower end is limited. A position past the available data is kept, and Read then
        // waits there or reports the end.
        self->pos = std::max<std::int64_t>(0, self->pos);
        return self->pos;
    }
};

ProgramStreamReader::ProgramStreamReader(ByteSource& source) : source_(source), packet_(av_packet_alloc()) {}

ProgramStreamReader::~ProgramStreamReader()
{
    CloseDemuxer();
    av_packet_free(&packet_);
}

void ProgramStreamReader::CloseDemuxer()
{
    // This also ends the life of the data span that Next handed out last.
    if (packet_)
        av_packet_unref(packet_);
    // The demultiplexer still refers to the AVIO context, so it is closed before io_ frees that
    // context.
    if (format_)
        avformat_close_input(&format_);
    io_.reset();
}

bool ProgramStreamReader::OpenAt(std::int64_t position, bool waitForData)
{
    CloseDemuxer();
    io_ = std::make_unique<Io>();
    io_->source = &source_;
    io_->aborted = &aborted_;
    io_->wait = waitForData;
    io_->avio = MakeAvio(io_.get(), &Io::Read, &Io::Seek);
    format_ = avformat_alloc_context();
    if (!io_->avio || !format_) {
        error_ = "out of memory";
        avformat_free_context(format_);
        format_ = nullptr;
        return false;
    }
    // The demultiplexer's positions are the source's.
    avio_seek(io_->avio, position, SEEK_SET);
    // Seeking comes before opening, so FFmpeg starts parsing at this position and the packet
    // positions stay offsets in the source, which Seek relies on when it reopens at one of them.
    format_->pb = io_->avio;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
        error_ = "the demultiplexer does not take the stream";
        // FFmpeg frees the context when opening fails; io_ stays until the next CloseDemuxer.
        format_ = nullptr;
        return false;
    }
    // No stream search is done here, so streams show up while packets are read, and Next
    // identifies them by id.
    return true;
}

bool ProgramStreamReader::Probe(std::chrono::milliseconds wait)
{
    error_.clear();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::uint8_t> head;
    PsProgram found;
    for (;;) {
        bool growing = false;
        const std::int64_t available = source_.Available(&growing);
        const std::int64_t wanted = std::min(available, kProbeBytes);
        // Each round reads the head again from offset 0, since the probe needs one continuous
        // block that includes the newly arrived bytes.
        head.resize(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
        std::int64_t got = 0;
        while (got < wanted) {
            const std::int64_t n = source_.Read(got, head.data() + got, wanted - got);
            if (n <= 0)
                break;
            got += n;
        }
        head.resize(static_cast<std::size_t>(got));
        found = ProbeMemory(head);
        const bool complete = found.video && found.video->width > 0 && found.audio && found.audio->sampleRate > 0;
        // A program with only one kind of stream never counts as complete, so on a growing source
        // it is accepted once 2 MiB have been read or the deadline has passed.
        if (complete || !growing || got >= kProbeBytes || aborted_ || std::chrono::steady_clock::now() >= deadline)
            break;
        source_.WaitForMore(available, kGrowthPoll);
    }
    if (!found.video && !found.audio) {
        error_ = "no MPEG video or audio stream in the first " + std::to_string(head.size()) + " bytes";
        return false;
    }
    found.mpeg1 = FirstPackIsMpeg1(head).value_or(false);
    std::optional<std::int64_t> first;
    int seen = 0;
    ScanTimestamps(head, 0, [&](const PesTimestamp& t) {
        // The lowest of the first 32 stamps is the start, not simply the first one: in coded order
        // a reference picture at 97200 can stand before a B picture at 90000.
        if (seen++ < kFirstTimestamps)
            first = first ? std::min(*first, t.pts90) : t.pts90;
    });
    found.startPts90 = first.value_or(0);
    program_ = found;
    {
        std::scoped_lock lock(durationLock_);
        // Forces Duration to measure again, because its result is counted from startPts90.
        durationAt_ = -1;
    }
    waitForKey_ = false;
    dropAudioBefore_.reset();
    return OpenAt(0, true);
}

REFERENCE_TIME ProgramStreamReader::ToMediaTime(std::int64_t pts, AVRational timeBase) const
{
    std::int64_t pts90 = av_rescale_q(pts, timeBase, k90kHz);
    // Stamps wrap at 33 bits. With a start of 8589900000, a stamp of 55408 lies more than half the
    // range below it, so 2^33 is added and the result is 90000 ticks, one second. A stamp only
    // slightly before the start is left alone and gives a negative time.
    if (pts90 < program_.startPts90 && program_.startPts90 - pts90 > kTimestampWrap / 2)
        pts90 += kTimestampWrap;
    return From90kHz(pts90 - program_.startPts90);
}

ProgramStreamReader::Result ProgramStreamReader::Next(Packet& out)
{
    if (!format_)
        return Result::Error;
    int errors = 0;
    for (;;) {
        // Releases the previous packet, so its data must have been used by now.
        av_packet_unref(packet_);
        const int rc = av_read_frame(format_, packet_);
        // Tested before the return code, so a packet read while aborting is not delivered.
        if (aborted_)
            return Result::Aborted;
        if (rc == AVERROR_EOF)
            return Result::End;
        if (rc < 0) {
            if (rc == AVERROR_EXIT)
                return Result::Aborted;
            // Damaged data is skipped until 65 reads in a row have failed; a single good packet
            // resets the count.
            if (++errors > kMaxConsecutiveErrors || avio_feof(format_->pb))
                return Result::End;
            continue;
        }
        errors = 0;
        if (packet_->stream_index < 0 || static_cast<unsigned>(packet_->stream_index) >= format_->nb_streams)
            continue;
        const AVStream* st = format_->streams[packet_->stream_index];
        Kind kind;
        // Compared by id because the stream order in a reopened demultiplexer depends on which
        // packets come first and may differ from the probe's.
        if (program_.video && st->id == program_.video->id)
            kind = Kind::Video;
        else if (program_.audio && st->id == program_.audio->id)
            kind = Kind::Audio;
        else
            continue;
        std::optional<REFERENCE_TIME> time;
        if (packet_->pts != AV_NOPTS_VALUE)
            time = ToMediaTime(packet_->pts, st->time_base);
        const REFERENCE_TIME duration = packet_->duration > 0 ? av_rescale_q(packet_->duration, st->time_base, kGraphTimeBase) : 0;
        const bool key = kind == Kind::Audio || (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        if (waitForKey_ && kind == Kind::Video) {
            // After a seek, pictures are held back until a key picture with a time arrives, since
            // the others may refer to pictures that were not read.
            if (!key || !time)
                continue;
            waitForKey_ = false;
        }
        if (kind == Kind::Audio && dropAudioBefore_) {
            // Drops audio that ends at or before the target. For a target of 10 s, a 24 ms frame
            // at 9.95 s is dropped, while one at 9.98 s ends at 10.004 s and is kept. The first
            // frame kept ends the check.
            if (!time || *time + duration <= *dropAudioBefore_)
                continue;
            dropAudioBefore_.reset();
        }
        out.kind = kind;
        out.data = std::span<const std::uint8_t>(packet_->data, static_cast<std::size_t>(std::max(packet_->size, 0)));
        out.time = time;
        out.duration = duration;
        out.key = key;
        return Result::Packet;
    }
}

std::optional<std::int64_t> ProgramStreamReader::FindSeekStart(std::int64_t targetPts90)
{
    bool growing = false;
    const std::int64_t available = source_.Available(&growing);
    // FFmpeg's id for such a stream includes the start code prefix, as in 0x1E0; the low byte is
    // the stream id found in the packets. Without video, -1 accepts a stamp of any stream.
    const int wantedId = program_.video ? (program_.video->id & 0xFF) : -1;
    std::vector<std::uint8_t> window;
    auto firstTimeAt = [&](std::int64_t position) -> std::optional<std::int64_t> {
        const std::int64_t count = std::min(kSeekProbeWindow, available - position);
        if (count <= 0)
            return std::nullopt;
        window.resize(static_cast<std::size_t>(count));
        const std::int64_t got = source_.Read(position, window.data(), count);
        if (got <= 0)
            return std::nullopt;
        std::optional<std::int64_t> pts;
        ScanTimestamps(std::span<const std::uint8_t>(window.data(), static_cast<std::size_t>(got)), position, [&](const PesTimestamp& t) {
            if (pts || (wantedId >= 0 && t.streamId != wantedId))
                return;
            std::int64_t v = t.pts90;
            // The same wrap rule as in ToMediaTime, so positions behind a wrap still compare as
            // later.
            if (v < program_.startPts90 && program_.startPts90 - v > kTimestampWrap / 2)
                v += kTimestampWrap;
            pts = v;
        });
        return pts;
    };
    std::int64_t lo = 0, hi = available;
    // lo is 0 or an offset whose first stamp is not after the target. A window without a stamp
    // counts as too late, which moves the search toward the start. Each round halves the range, so
    // 1 GiB takes 14 rounds to reach 64 KiB. This relies on time stamps rising with the offset.
    while (hi - lo > kBisectionGranule && !aborted_) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const auto pts = firstTimeAt(mid);
        if (!pts || *pts > targetPts90)
            hi = mid;
        else
            lo = mid;
    }
    // The offset may fall inside a pack; the demultiplexer picks up at the next start code.
    return lo;
}

std::optional<REFERENCE_TIME> ProgramStreamReader::Seek(REFERENCE_TIME mediaTime)
{
    // Duration takes durationLock_ itself, so it runs before the block below, and it also
    // refreshes lastPicture_.
    mediaTime = std::clamp<REFERENCE_TIME>(mediaTime, 0, Duration());
    {
        std::scoped_lock lock(durationLock_);
        // Sound may run on after the pictures, so with video the target is held at the last
        // picture's time.
        if (program_.video && lastPicture_)
            mediaTime = std::min(mediaTime, *lastPicture_);
    }
    const std::int64_t target90 = program_.startPts90 + To90kHz(mediaTime);
    const std::int64_t start = FindSeekStart(target90 - kSeekLead90).value_or(0);
    // Stays at the bisection result when the scan meets no key picture.
    std::int64_t from = start;
    if (program_.video && OpenAt(start, false)) {
        // The last key picture at or before the target, by the packets' own positions.
        for (int n = 0; n < kSeekScanPackets && !aborted_; ++n) {
            av_packet_unref(packet_);
            if (av_read_frame(format_, packet_) < 0)
                break;
            const AVStream* st = format_->streams[packet_->stream_index];
            if (st->id != program_.video->id || packet_->pts == AV_NOPTS_VALUE)
                continue;
            const REFERENCE_TIME t = ToMediaTime(packet_->pts, st->time_base);
            // The first picture in coded order that lies after the target ends the scan.
            if (t > mediaTime)
                break;
            // The position is negative when FFmpeg does not know it, and then it cannot serve as a
            // place to reopen.
            if ((packet_->flags & AV_PKT_FLAG_KEY) && packet_->pos >= 0)
                from = packet_->pos;
        }
    }
    // The scan has consumed packets and ran without waiting, so the demultiplexer is opened again
    // at the chosen offset with waiting on.
    if (aborted_ || !OpenAt(from, true))
        return std::nullopt;
    waitForKey_ = program_.video.has_value();
    // Video starts at a key picture that may lie before the target, but audio is trimmed to the
    // target. The caller gets the limited time back, which can be earlier than the one it asked
    // for.
    dropAudioBefore_ = mediaTime;
    return mediaTime;
}

REFERENCE_TIME ProgramStreamReader::Duration()
{
    std::scoped_lock lock(durationLock_);
    bool growing = false;
    const std::int64_t available = source_.Available(&growing);
    // The result is kept as long as the source has the same size, so repeated calls do not read it
    // again.
    if (available == durationAt_)
        return duration_;
    const auto times = FindStreamTimes(
        [this](std::int64_t position, std::uint8_t* buffer, std::int64_t count) { return source_.Read(position, buffer, count); },
        available);
    durationAt_ = available;
    auto toMedia = [this](std::int64_t pts90) {
        if (pts90 < program_.startPts90 && program_.startPts90 - pts90 > kTimestampWrap / 2)
            pts90 += kTimestampWrap;
        return std::max<REFERENCE_TIME>(0, From90kHz(pts90 - program_.startPts90));
    };
    // If no stamps are found, the earlier duration and last picture remain in place.
    if (times) {
        duration_ = toMedia(times->lastPts90);
        lastPicture_.reset();
        if (times->lastVideoPts90)
            lastPicture_ = toMedia(*times->lastVideoPts90);
    }
    return duration_;
}

void ProgramStreamReader::Abort()
{
    // The flag is set before the wake-up, so a reader that wakes finds it already set.
    aborted_ = true;
    source_.Wake();
}

void ProgramStreamReader::ClearAbort()
{
    // Until this runs, Next on an open demultiplexer returns Aborted and Seek returns nullopt.
    aborted_ = false;
}

}  // namespace platform::outside::media
