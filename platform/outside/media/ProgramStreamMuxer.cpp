/*
 * Cuts elementary streams into access units with FFmpeg's parsers, stamps them in 90 kHz units and
 * passes them as packs to the writer callback. Feed and Finish drive the path: WriteAccessUnit
 * sets the times and splits the unit, WritePack builds the bytes, and Emit checks the volume limit
 * and writes. PackOverhead is the size calculation that both splitting and padding depend on.
 * After construction the public calls take the mutex and the private ones expect it to be held.
 * Layout, rate and streams come before the first Feed, because the first pack carries the system
 * header that lists the streams.
 */
#include "platform/outside/media/ProgramStreamMuxer.h"

#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <cstring>

namespace platform::outside::media {

namespace {

constexpr std::uint32_t kPackStartCode = 0x000001BA;
constexpr std::uint32_t kSystemHeaderStartCode = 0x000001BB;
constexpr std::uint32_t kProgramEndCode = 0x000001B9;
constexpr std::uint8_t kStreamIdVideo = 0xE0;
constexpr std::uint8_t kStreamIdAudio = 0xC0;
constexpr std::uint8_t kStreamIdPrivate1 = 0xBD;
constexpr std::uint8_t kAc3SubstreamId = 0x80;
constexpr std::size_t kAc3SubstreamHeaderBytes = 4;  // id, frame count, first access unit pointer

constexpr std::uint8_t kStreamIdPadding = 0xBE;
constexpr std::size_t kDvdSectorBytes = 2048;
constexpr std::size_t kCdSectorPayloadBytes = 2324;  // a mode 2 form 2 sector's user data
constexpr std::size_t kPackHeaderBytesMpeg2 = 14;
constexpr std::size_t kPackHeaderBytesMpeg1 = 12;
constexpr std::size_t kMaxPackStuffingMpeg2 = 7;
constexpr std::size_t kPacketStartBytes = 6;           // start code, stream id, length
constexpr std::size_t kPesFlagsBytesMpeg2 = 3;         // flags, flags, header data length
constexpr std::size_t kNoTimestampByteMpeg1 = 1;       // 0x0F
constexpr std::size_t kSystemHeaderFixedBytes = 12;
constexpr std::size_t kSystemHeaderBytesPerStream = 3;
constexpr std::size_t kTimestampBytes = 5;
constexpr std::uint32_t kBitsPerMuxRateUnit = 400;  // the field counts 50 bytes per second
// 10.08 Mbit/s: above any DVB service's rate, the most a DVD allows.
constexpr std::uint32_t kDefaultMuxRate = 25200;
// The rate field is 22 bits wide; SetMuxRate clamps to this.
constexpr std::uint32_t kMaxMuxRate = (1u << 22) - 1;
constexpr std::int64_t kTimestampOffset90 = kClock90kHz;      // the earliest time becomes 1 s
constexpr std::int64_t kScrLead90 = kClock90kHz / 2;         // SCR 0.5 s before decoding
constexpr std::int64_t kTimestampMask = (std::int64_t(1) << 33) - 1;
// Pictures that may be decoded before the one displayed first: I or P plus two B.
constexpr int kReorderFrames = 3;
constexpr AVRational kDefaultFrameRate = {25, 1};
// P-STD buffer bounds of the system header: video 224 kB (scale 1024), audio 4 kB (scale 128).
constexpr unsigned kVideoBufferBound = 224;
constexpr unsigned kAudioBufferBound = 32;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutU16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A 33-bit time stamp with its 4-bit prefix and marker bits.
void PutTimestamp(std::vector<std::uint8_t>& out, unsigned prefix, std::int64_t t)
{
    // Example with prefix 2 and t = 90000: bits 30 to 32 are 0, giving 0x21; bits 15 to 29 are 2,
    // giving 00 05; the low 15 bits are 24464, giving BF 21. Masking first makes the written time
    // wrap at 33 bits while the callers keep counting upward.
    t &= kTimestampMask;
    out.push_back(static_cast<std::uint8_t>((prefix << 4) | (((t >> 30) & 0x07) << 1) | 1));
    PutU16(out, static_cast<unsigned>((((t >> 15) & 0x7FFF) << 1) | 1));
    PutU16(out, static_cast<unsigned>(((t & 0x7FFF) << 1) | 1));
}

// FFmpeg's MPEG-2 video parser also takes MPEG-1 video and its MP2 parser the other MPEG audio
// layers, so one id per kind is enough.
AVCodecID ParserCodec(PsStreamKind kind)
{
    switch (kind) {
    case PsStreamKind::MpegVideo: return AV_CODEC_ID_MPEG2VIDEO;
    case PsStreamKind::MpegAudio: return AV_CODEC_ID_MP2;
    case PsStreamKind::Ac3Audio: return AV_CODEC_ID_AC3;
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace

PsLayoutTraits TraitsOf(PsLayout layout)
{
    switch (layout) {
    case PsLayout::Mpeg1System: return {true, kDvdSectorBytes, false};
    case PsLayout::Mpeg1VideoCd: return {true, kCdSectorPayloadBytes, true};
    case PsLayout::Mpeg2Program: return {false, kDvdSectorBytes, false};
    case PsLayout::Mpeg2SuperVcd: return {false, kCdSectorPayloadBytes, true};
    case PsLayout::Mpeg2Dvd: return {false, kDvdSectorBytes, true};
    }
    // Reached only with a value outside the enumeration, which then behaves like Mpeg2Program.
    return {false, kDvdSectorBytes, false};
}

ProgramStreamMuxer::ProgramStreamMuxer(Writer writer) : writer_(std::move(writer)), muxRate_(kDefaultMuxRate) {}

void ProgramStreamMuxer::SetLayout(PsLayout layout)
{
    std::scoped_lock lock(mutex_);
    layout_ = TraitsOf(layout);
}

void ProgramStreamMuxer::SetMuxRate(std::uint32_t bitsPerSecond)
{
    std::scoped_lock lock(mutex_);
    if (bitsPerSecond == 0) {
        muxRate_ = kDefaultMuxRate;
        return;
    }
    // Rounds up to whole units of 400 bits per second: 1,150,001 becomes 1,150,400 / 400 = 2876,
    // and 10,080,000 gives 25200, the default.
    muxRate_ = std::clamp<std::uint32_t>((bitsPerSecond + kBitsPerMuxRateUnit - 1) / kBitsPerMuxRateUnit, 1, kMaxMuxRate);
}

ProgramStreamMuxer::~ProgramStreamMuxer()
{
    for (auto& s : streams_) {
        // AddStream keeps a stream even when its parser or context could not be created, so either
        // pointer may be null here.
        if (s.parser)
            av_parser_close(s.parser);
        avcodec_free_context(&s.context);
    }
}

int ProgramStreamMuxer::AddStream(PsStreamKind kind)
{
    std::scoped_lock lock(mutex_);
    Stream s{kind, 0};
    int sameKind = 0;
    // Both comparisons must agree, which separates the three kinds. The count is taken before the
    // new stream is added, so the first video stream gets 0xE0 and the second 0xE1, and MPEG audio
    // counts from 0xC0 in the same way.
    for (const auto& other : streams_)
        if ((other.kind == PsStreamKind::MpegVideo) == (kind == PsStreamKind::MpegVideo) &&
            (other.kind == PsStreamKind::Ac3Audio) == (kind == PsStreamKind::Ac3Audio))
            ++sameKind;
    switch (kind) {
    case PsStreamKind::MpegVideo: s.streamId = static_cast<std::uint8_t>(kStreamIdVideo + sameKind); break;
    case PsStreamKind::MpegAudio: s.streamId = static_cast<std::uint8_t>(kStreamIdAudio + sameKind); break;
    case PsStreamKind::Ac3Audio: s.streamId = kStreamIdPrivate1; break;
    }
    s.context = avcodec_alloc_context3(nullptr);
    s.parser = av_parser_init(ParserCodec(kind));
    streams_.push_back(s);
    // streams_ is only appended to, so the index stays valid for Feed. A stream without a parser
    // or context keeps its slot, and Feed ignores data for it.
    return static_cast<int>(streams_.size()) - 1;
}

std::int64_t ProgramStreamMuxer::ToStreamTime90(std::int64_t graphTime)
{
    // The first time stamp to arrive on any stream fixes base_ and maps to 90000. A stream that
    // starts 0.5 s before it gets 45000, and anything more than a second before it is held at 0.
    // Results must not be negative, because firstPts90 uses -1 for "not set".
    if (!base_)
        base_ = graphTime;
    return std::max<std::int64_t>(0, To90kHz(graphTime - *base_) + kTimestampOffset90);
}

void ProgramStreamMuxer::Feed(int stream, std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> pts, bool discontinuity)
{
    std::scoped_lock lock(mutex_);
    if (Halted() || finished_ || stream < 0 || stream >= static_cast<int>(streams_.size()))
        return;
    Stream& s = streams_[static_cast<std::size_t>(stream)];
    if (!s.context || !s.parser)
        return;
    if (discontinuity) {
        // Closing the parser discards the bytes it has buffered. The times kept in the Stream
        // survive, so decoding times go on rising across the gap.
        av_parser_close(s.parser);
        s.parser = av_parser_init(ParserCodec(s.kind));
    }
    // FFmpeg's readers may look past the end of the data, so the zeroed tail is required. input_
    // is a member so that its allocation is reused; the lock keeps two feeding threads from
    // sharing it at once.
    input_.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(input_.data(), bytes.data(), bytes.size());
    std::memset(input_.data() + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const std::uint8_t* data = input_.data();
    int left = static_cast<int>(bytes.size());
    std::int64_t t = pts ? *pts : AV_NOPTS_VALUE;
    while (left > 0 && !Halted()) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(s.parser, s.context, &out, &outSize, data, left, t, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        // Cleared after the first call, since passing it again would give later units in the same
        // buffer the same time.
        t = AV_NOPTS_VALUE;
        if (outSize <= 0)
            continue;
        // A unit comes out when the parser sees the next one begin, often in a later Feed. Its
        // time is therefore taken from the parser, which remembers which unit the stamp belonged
        // to, and not from this call's pts.
        WriteAccessUnit(s, out, outSize, s.parser->pts, UnitDuration90(s));
    }
}

std::int64_t ProgramStreamMuxer::UnitDuration90(const Stream& s)
{
    if (s.kind == PsStreamKind::MpegVideo) {
        AVRational rate = s.context->framerate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = kDefaultFrameRate;
        // The parser counts a picture's duration in fields: 1 + repeat_pict of them
        // (MPEG-1 pictures leave it 0: one frame).
        const int fields = s.parser->repeat_pict > 0 ? 1 + s.parser->repeat_pict : 2;
        // At 25 pictures per second one frame is 3600 ticks, so two fields give 3600 and three
        // give 5400. At 30000/1001 a frame is 3003 ticks and three fields give 9009 / 2 = 4504,
        // rounded down.
        return av_rescale_q(1, av_inv_q(rate), AVRational{1, static_cast<int>(kClock90kHz)}) * fields / 2;
    }
    // For example 1152 samples at 48000 Hz last 2160 ticks, and 1536 samples last 2880.
    if (s.parser->duration > 0 && s.context->sample_rate > 0)
        return av_rescale(s.parser->duration, kClock90kHz, s.context->sample_rate);
    // With a duration of 0, a following frame without its own time repeats the last time.
    return 0;
}

void ProgramStreamMuxer::WriteAccessUnit(Stream& s, const std::uint8_t* data, int size, std::int64_t ptsGraph, std::int64_t duration90)
{
    std::optional<std::int64_t> pts90;
    std::optional<std::int64_t> dts90;
    if (ptsGraph != AV_NOPTS_VALUE)
        pts90 = ToStreamTime90(ptsGraph);
    if (s.kind == PsStreamKind::MpegVideo) {
        if (pts90) {
            // The first guess places decoding three pictures before display. Later pictures move
            // on by at least one duration but not past their own PTS. With 3600 ticks per picture,
            // the PTS sequence 90000, 100800, 93600, 97200, 111600 in coded order gets the DTS
            // sequence 79200, 90000, 93600, 97200, 100800.
            std::int64_t dts = *pts90 - kReorderFrames * duration90;
            if (s.lastDts90)
                dts = std::min(*pts90, std::max(*s.lastDts90 + duration90, dts));
            // Limiting to the PTS can put the DTS at or before the previous one. With a last DTS
            // of 97200 and a PTS of 90000 it becomes 97201, and the PTS is then raised to the same
            // value.
            if (s.lastDts90 && dts <= *s.lastDts90)
                dts = *s.lastDts90 + 1;
            if (*pts90 < dts)
                pts90 = dts;  // deeper reordering than assumed: show it no earlier than decoded
            dts90 = dts;
        } else if (s.lastDts90) {
            // The picture is written without stamps, but the decoding clock still advances by its
            // length, so the next timed picture is measured from the right place.
            s.lastDts90 = *s.lastDts90 + duration90;
        }
        if (dts90)
            s.lastDts90 = dts90;
    } else {
        if (!pts90 && s.lastPts90)
            pts90 = *s.lastPts90 + s.lastDuration90;  // audio has no reordering: continue
    }
    if (pts90) {
        s.lastPts90 = pts90;
        if (s.firstPts90 < 0)
            s.firstPts90 = *pts90;
        // The maximum is needed because B pictures arrive after a reference picture that is shown
        // later than they are.
        s.endPts90 = std::max(s.endPts90, *pts90 + duration90);
    }
    s.lastDuration90 = duration90;

    // Without any time the fallback makes the next line yield scr90_ itself, so the clock stands
    // still. The maximum there also stops a unit of another stream with an earlier time from
    // turning the SCR back. A decoding time of 79200 asks for an SCR of 34200.
    const std::int64_t decodeTime = dts90 ? *dts90 : pts90.value_or(scr90_ + kScrLead90);
    scr90_ = std::max(scr90_, decodeTime - kScrLead90);

    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(size);
    bool first = true;
    while (done < total && !Halted()) {
        const bool timestamps = first && pts90;
        const bool withDts = timestamps && dts90 && *dts90 != *pts90;
        // The flags must match what WritePack works out for the same pack, or the pack would miss
        // its size. Room is computed anew for each pack because the system header and the stamps
        // go away after their first use. In a 2048-byte MPEG-2 pack, video with PTS and DTS leaves
        // 2048 - 33 = 2015 bytes and a continuation 2048 - 23 = 2025, so a 5000-byte picture
        // splits into 2015, 2025 and 960.
        const std::size_t room = layout_.packBytes - PackOverhead(s, timestamps, withDts);
        const std::size_t n = std::min(room, total - done);
        WritePack(s, std::span<const std::uint8_t>(data + done, n), first ? pts90 : std::nullopt, first ? dts90 : std::nullopt, first);
        done += n;
        first = false;
    }
}

std::size_t ProgramStreamMuxer::SystemHeaderBytes() const
{
    // Has to equal what PutSystemHeader writes, because PackOverhead reserves this many bytes: 18
    // for two streams.
    return kSystemHeaderFixedBytes + kSystemHeaderBytesPerStream * streams_.size();
}

std::size_t ProgramStreamMuxer::PackOverhead(const Stream& s, bool timestamps, bool dts) const
{
    std::size_t bytes = layout_.mpeg1 ? kPackHeaderBytesMpeg1 : kPackHeaderBytesMpeg2;
    if (!systemHeaderWritten_)
        bytes += SystemHeaderBytes();
    bytes += kPacketStartBytes;
    const std::size_t stamps = timestamps ? kTimestampBytes * (dts ? 2 : 1) : 0;
    // In an MPEG-1 packet the stamps take the place of the single 0x0F byte, while an MPEG-2
    // packet keeps its three flag bytes and adds the stamps after them.
    if (layout_.mpeg1)
        bytes += timestamps ? stamps : kNoTimestampByteMpeg1;
    else
        bytes += kPesFlagsBytesMpeg2 + stamps;
    if (s.kind == PsStreamKind::Ac3Audio)
        bytes += kAc3SubstreamHeaderBytes;
    return bytes;
}

void ProgramStreamMuxer::PutPackHeader(std::size_t stuffing)
{
    PutU32(pack_, kPackStartCode);
    // Only the written copy is cut to 33 bits. scr90_ itself keeps growing, so the comparisons in
    // WriteAccessUnit never meet a wrap.
    const std::int64_t scr = scr90_ & kTimestampMask;
    if (layout_.mpeg1) {
        // '0010', SCR with markers, then the mux rate between markers.
        pack_.push_back(static_cast<std::uint8_t>(0x21 | (((scr >> 30) & 0x07) << 1)));
        PutU16(pack_, static_cast<unsigned>((((scr >> 15) & 0x7FFF) << 1) | 1));
        PutU16(pack_, static_cast<unsigned>(((scr & 0x7FFF) << 1) | 1));
        // The default rate of 25200 comes out as 80 C4 E1 here, and as 01 89 C3 in the MPEG-2 form
        // below, where the markers sit in the last two bits.
        pack_.push_back(static_cast<std::uint8_t>(0x80 | (muxRate_ >> 15)));
        pack_.push_back(static_cast<std::uint8_t>(muxRate_ >> 7));
        pack_.push_back(static_cast<std::uint8_t>(((muxRate_ & 0x7F) << 1) | 1));
        return;
    }
    // '01', SCR base and extension (0) with markers, mux rate, stuffing.
    pack_.push_back(static_cast<std::uint8_t>(0x44 | (((scr >> 30) & 0x07) << 3) | ((scr >> 28) & 0x03)));
    pack_.push_back(static_cast<std::uint8_t>((scr >> 20) & 0xFF));
    pack_.push_back(static_cast<std::uint8_t>(((((scr >> 15) & 0x1F) << 3)) | 0x04 | ((scr >> 13) & 0x03)));
    pack_.push_back(static_cast<std::uint8_t>((scr >> 5) & 0xFF));
    pack_.push_back(static_cast<std::uint8_t>(((scr & 0x1F) << 3) | 0x04));
    pack_.push_back(0x01);  // SCR extension 0, marker
    pack_.push_back(static_cast<std::uint8_t>(muxRate_ >> 14));
    pack_.push_back(static_cast<std::uint8_t>(muxRate_ >> 6));
    pack_.push_back(static_cast<std::uint8_t>(((muxRate_ & 0x3F) << 2) | 0x03));
    // The low three bits hold the number of stuffing bytes, which is why seven is the limit: a
    // count of 5 writes 0xFD and then five 0xFF bytes.
    pack_.push_back(static_cast<std::uint8_t>(0xF8 | stuffing));
    pack_.insert(pack_.end(), stuffing, 0xFF);
}

void ProgramStreamMuxer::PutSystemHeader()
{
    int audio = 0, video = 0;
    for (const auto& st : streams_)
        (st.kind == PsStreamKind::MpegVideo ? video : audio)++;
    PutU32(pack_, kSystemHeaderStartCode);
    // The length field leaves out the start code and itself, so 18 header bytes are announced as
    // 12.
    PutU16(pack_, static_cast<unsigned>(SystemHeaderBytes() - kPacketStartBytes));
    pack_.push_back(static_cast<std::uint8_t>(0x80 | (muxRate_ >> 15)));  // rate bound = the mux rate
    pack_.push_back(static_cast<std::uint8_t>(muxRate_ >> 7));
    pack_.push_back(static_cast<std::uint8_t>(((muxRate_ & 0x7F) << 1) | 1));
    pack_.push_back(static_cast<std::uint8_t>((audio << 2) | 0x00));  // not fixed, not CSPS
    pack_.push_back(static_cast<std::uint8_t>(0x20 | video));          // no locks, marker, video bound
    pack_.push_back(0x7F);                                             // no packet rate restriction
    for (const auto& st : streams_) {
        pack_.push_back(st.streamId);
        // The bound is counted in units of the scale: 224 units of 1024 bytes give the word
        // 0xE0E0, and the 32 units of 128 bytes for audio give 0xC020.
        if (st.kind == PsStreamKind::MpegVideo)
            PutU16(pack_, 0xC000 | 0x2000 | kVideoBufferBound);  // scale 1024
        else
            PutU16(pack_, 0xC000 | kAudioBufferBound);           // scale 128
    }
}

void ProgramStreamMuxer::PutPadding(std::size_t bytes)
{
    PutU32(pack_, 0x00000100u | kStreamIdPadding);
    // Expects at least the six bytes of a packet start, which WritePack checks before choosing
    // padding. Six bytes give length 0 and no filler; 100 bytes give length 94.
    PutU16(pack_, static_cast<unsigned>(bytes - kPacketStartBytes));
    pack_.insert(pack_.end(), bytes - kPacketStartBytes, 0xFF);
}

void ProgramStreamMuxer::WritePack(const Stream& s, std::span<const std::uint8_t> payload, std::optional<std::int64_t> pts90,
                                   std::optional<std::int64_t> dts90, bool firstOfUnit)
{
    const bool ac3 = s.kind == PsStreamKind::Ac3Audio;
    const bool withDts = pts90 && dts90 && *dts90 != *pts90;
    // Taken before systemHeaderWritten_ changes below, so the first pack counts its system header
    // here just as WriteAccessUnit did.
    const std::size_t overhead = PackOverhead(s, pts90.has_value(), withDts);

    // A fixed-size pack takes what the payload leaves as a padding packet, or as stuffing
    // when that is too small for one (in the pack header on MPEG-2, the packet on MPEG-1).
    std::size_t padding = 0, packStuffing = 0, packetStuffing = 0;
    if (layout_.fixedPackSize && overhead + payload.size() < layout_.packBytes) {
        // With 40 bytes left a padding packet fills the gap. At most 5 bytes reach the stuffing
        // branches, so the MPEG-2 limit of 7 does not cut anything off and the pack ends exactly
        // on its size.
        const std::size_t left = layout_.packBytes - overhead - payload.size();
        if (left >= kPacketStartBytes)
            padding = left;
        else if (layout_.mpeg1)
            packetStuffing = left;
        else
            packStuffing = std::min(left, kMaxPackStuffingMpeg2);
    }

    pack_.clear();
    PutPackHeader(packStuffing);
    if (!systemHeaderWritten_) {
        systemHeaderWritten_ = true;
        PutSystemHeader();
    }

    const std::size_t stamps = pts90 ? kTimestampBytes * (withDts ? 2 : 1) : 0;
    const std::size_t substream = ac3 ? kAc3SubstreamHeaderBytes : 0;
    PutU32(pack_, 0x00000100u | s.streamId);
    if (layout_.mpeg1) {
        const std::size_t header = packetStuffing + (pts90 ? stamps : kNoTimestampByteMpeg1);
        // The length covers all that follows the field, including the stuffing, which in MPEG-1
        // stands before the stamps.
        PutU16(pack_, static_cast<unsigned>(header + substream + payload.size()));
        pack_.insert(pack_.end(), packetStuffing, 0xFF);
        if (!pts90)
            pack_.push_back(0x0F);
        else if (withDts) {
            PutTimestamp(pack_, 0x3, *pts90);
            PutTimestamp(pack_, 0x1, *dts90);
        } else {
            PutTimestamp(pack_, 0x2, *pts90);
        }
    } else {
        // The prefixes written below follow these flags: a PTS alone carries 2, a PTS with a DTS
        // carries 3, and the DTS itself 1. The DTS is left out when it equals the PTS, which saves
        // five bytes.
        const unsigned ptsDtsFlags = pts90 ? (withDts ? 0x3 : 0x2) : 0x0;
        PutU16(pack_, static_cast<unsigned>(kPesFlagsBytesMpeg2 + stamps + substream + payload.size()));
        pack_.push_back(static_cast<std::uint8_t>(0x80 | (firstOfUnit ? 0x04 : 0x00)));  // data alignment on unit starts
        pack_.push_back(static_cast<std::uint8_t>(ptsDtsFlags << 6));
        pack_.push_back(static_cast<std::uint8_t>(stamps));
        if (ptsDtsFlags == 0x2) {
            PutTimestamp(pack_, 0x2, *pts90);
        } else if (ptsDtsFlags == 0x3) {
            PutTimestamp(pack_, 0x3, *pts90);
            PutTimestamp(pack_, 0x1, *dts90);
        }
    }
    if (ac3) {
        pack_.push_back(kAc3SubstreamId);
        pack_.push_back(firstOfUnit ? 1 : 0);  // frames that start in this packet
        PutU16(pack_, firstOfUnit ? 1 : 0);    // the first one starts right after this header
    }
    pack_.insert(pack_.end(), payload.begin(), payload.end());
    if (padding)
        PutPadding(padding);
    // The result is not needed here: a refusal is kept in failed_ or volumeFull_, and the loops in
    // Feed and WriteAccessUnit stop on Halted().
    Emit(pack_);
}

void ProgramStreamMuxer::SetVolumeLimit(std::int64_t bytes)
{
    std::scoped_lock lock(mutex_);
    volumeLimit_ = std::max<std::int64_t>(0, bytes);
}

bool ProgramStreamMuxer::Emit(std::span<const std::uint8_t> bytes)
{
    if (Halted())
        return false;
    constexpr std::int64_t kEndCodeBytes = 4;
    // Room for the end code is reserved with each pack. With a limit of 10000 and 2048-byte packs,
    // the pack at offset 6144 fits (8196), but the one at 8192 would need 10244, so the end code
    // goes there and the program ends at 8196.
    if (volumeLimit_ > 0 && offset_ + static_cast<std::int64_t>(bytes.size()) + kEndCodeBytes > volumeLimit_) {
        WriteEndCode();
        volumeFull_ = true;
        return false;
    }
    if (!writer_(bytes, offset_)) {
        failed_ = true;
        return false;
    }
    offset_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

void ProgramStreamMuxer::Finish()
{
    std::scoped_lock lock(mutex_);
    if (finished_)
        return;
    // Set before the flush, so a second call does nothing even if the writer fails on the way.
    finished_ = true;
    // The parsers hold each stream's last access unit until they see the next one begin.
    for (auto& st : streams_) {
        if (!st.parser || Halted())
            continue;
        std::uint8_t* out = nullptr;
        int outSize = 0;
        // Null data with size 0 tells the parser that the stream has ended, and it gives up the
        // unit it holds.
        av_parser_parse2(st.parser, st.context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0)
            WriteAccessUnit(st, out, outSize, st.parser->pts, UnitDuration90(st));
    }
    // If the flush ran into the volume limit, Emit has already written the end code, and this test
    // prevents a second one.
    if (!Halted())
        WriteEndCode();
}

void ProgramStreamMuxer::WriteEndCode()
{
    if (offset_ == 0 || failed_)
        return;  // nothing was written: leave the file empty
    std::vector<std::uint8_t> end;
    PutU32(end, kProgramEndCode);
    // Calls the writer directly: Emit itself calls this method at the limit and has already kept
    // these four bytes free.
    if (writer_(end, offset_))
        offset_ += static_cast<std::int64_t>(end.size());
    else
        failed_ = true;
}

std::int64_t ProgramStreamMuxer::BytesWritten() const
{
    std::scoped_lock lock(mutex_);
    return offset_;
}

bool ProgramStreamMuxer::Failed() const
{
    std::scoped_lock lock(mutex_);
    return failed_;
}

bool ProgramStreamMuxer::VolumeFull() const
{
    std::scoped_lock lock(mutex_);
    return volumeFull_;
}

std::optional<REFERENCE_TIME> ProgramStreamMuxer::DurationWritten() const
{
    std::scoped_lock lock(mutex_);
    std::int64_t first = -1, end = -1;
    for (const auto& s : streams_) {
        if (s.firstPts90 < 0)
            continue;
        // The span runs from the earliest start to the latest end over all streams. Video from
        // 90000 to 126000 with audio from 88000 to 125000 gives 38000 ticks.
        first = first < 0 ? s.firstPts90 : std::min(first, s.firstPts90);
        end = std::max(end, s.endPts90);
    }
    if (first < 0)
        return std::nullopt;
    return From90kHz(end - first);
}

}  // namespace platform::outside::media
