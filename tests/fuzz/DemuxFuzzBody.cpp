/*
 * Turns the front of the input into a routing table, a chunk size and options, then pushes the
 * rest through the demultiplexer in chunks. The sink judges each delivered unit by its content
 * type and keeps one flag that can only go from true to false, so a single bad unit decides the
 * result. The sink is created before the demultiplexer and so outlives it.
 */
#include "tests/fuzz/DemuxFuzzBody.h"

#include "platform/dshow/filters/Crc32Mpeg2.h"
#include "platform/dshow/filters/TsDemuxer.h"

#include <algorithm>
#include <span>

namespace pravix::fuzz {

namespace {

namespace demux = platform::dshow::demux;

constexpr std::size_t kMaxMappings = 8;
constexpr std::size_t kMappingBytes = 4;  // PID high, PID low, output, content
constexpr std::size_t kOutputs = 8;
constexpr std::size_t kContentKinds = 4;
constexpr std::size_t kChunkUnitBytes = 7;
constexpr std::uint8_t kResetHalfway = 0x01;
constexpr std::uint8_t kEndOfStream = 0x02;
constexpr std::size_t kSectionHeaderBytes = 3;
constexpr std::uint8_t kSectionSyntaxBit = 0x80;

class CheckingSink final : public demux::UnitSink {
public:
    void OnUnit(demux::OutputId output, const demux::Unit& unit) override
    {
        const auto bytes = unit.bytes;
        switch (unit.content) {
        case demux::Content::ElementaryStream:
        case demux::Content::TransportPayload:
            // Both kinds share one bound, the largest payload plus the largest header, and an
            // empty unit is never allowed.
            ok = ok && !bytes.empty() && bytes.size() <= demux::kPesPayloadMaxBytes + demux::kPesHeaderMaxBytes;
            break;
        case demux::Content::Mpeg2Psi: {
            const bool sized = bytes.size() >= kSectionHeaderBytes && bytes.size() <= demux::kSectionMaxBytes;
            // The length is the low 4 bits of byte 1 and all of byte 2, counted after the 3 header
            // bytes. For F0 1D that is 29, so the section must be 32 bytes. The size test comes
            // first because it guards the indexing.
            const bool lengthMatches =
                sized && kSectionHeaderBytes + (((bytes[1] & 0x0F) << 8) | bytes[2]) == bytes.size();
            // Running the CRC over a section together with its stored CRC gives 0 when they agree.
            // Sections without the syntax bit are exempt.
            const bool crcGood = !sized || !(bytes[1] & kSectionSyntaxBit) || demux::Crc32Mpeg2(bytes) == 0;
            ok = ok && sized && lengthMatches && crcGood;
            break;
        }
        case demux::Content::TransportPacket: {
            const std::size_t packets = bytes.size() / demux::kTsPacketBytes;
            ok = ok && !bytes.empty() && bytes.size() % demux::kTsPacketBytes == 0 && packets <= demux::kTransportBatchPackets;
            // The flag in the loop condition keeps a batch of a wrong size from being indexed and
            // stops at the first bad sync byte.
            for (std::size_t i = 0; ok && i < packets; ++i)
                ok = bytes[i * demux::kTsPacketBytes] == demux::kTsSyncByte;
            break;
        }
        }
        ok = ok && output < kOutputs;
    }
    bool ok = true;
};

}  // namespace

bool FuzzDemux(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> in(data, size);
    // The shortest useful input is a mapping count, a chunk byte and an option byte.
    if (in.size() < 3)
        return true;
    CheckingSink sink;
    demux::TsDemuxer demuxer(sink);
    const std::size_t mappings = in[0] % (kMaxMappings + 1);
    in = in.subspan(1);
    // If the input runs out early, fewer mappings are made than the count asked for.
    for (std::size_t i = 0; i < mappings && in.size() >= kMappingBytes; ++i) {
        const auto pid = static_cast<std::uint16_t>(((in[0] << 8) | in[1]) & demux::kMaxPid);
        demuxer.Map(pid, static_cast<demux::OutputId>(in[2] % kOutputs), static_cast<demux::Content>(in[3] % kContentKinds));
        in = in.subspan(kMappingBytes);
    }
    if (in.size() < 2)
        return true;
    // Ranges from 7 to 1792 bytes and is never 0, so the loop below always advances. A byte of 20
    // gives 147, less than one 188-byte packet, so packets arrive split across pushes.
    const std::size_t chunk = (std::size_t(in[0]) + 1) * kChunkUnitBytes;
    const std::uint8_t options = in[1];
    in = in.subspan(2);
    const std::size_t half = in.size() / 2;
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        // True for exactly one chunk, the one that contains the middle. With 400 bytes in chunks
        // of 147 the middle is 200, so the reset comes before the chunk at 147.
        if ((options & kResetHalfway) && at <= half && half < at + chunk) {
            demuxer.Reset();
            // The PID is taken from the stream position, so it may well be one that was never
            // mapped.
            if (mappings > 0)
                demuxer.Unmap(static_cast<std::uint16_t>(at & demux::kMaxPid), 0);
        }
        demuxer.Push(in.subspan(at, std::min(chunk, in.size() - at)));
    }
    if (options & kEndOfStream)
        demuxer.EndOfStream();
    return sink.ok;
}

}  // namespace pravix::fuzz
