// Throughput of the transport-stream demultiplexer against FFmpeg's mpegts demuxer and
// against memcpy, on the same 100 MB multi-service multiplex held in memory.
//
// The multiplex is made once per run: ffmpeg encodes a few seconds of three services
// (MPEG-2 video, MPEG audio, PAT/PMT/SDT), and that clip is repeated in memory with its
// continuity counters carried on, so the demultiplexer sees one clean stream.
#include "platform/dshow/filters/TsDemuxer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Measures three ways of going through the same in-memory transport stream: a plain memcpy,
// libavformat's mpegts demuxer and TsDemuxer. The first benchmark to run has the stream built
// through Mux, which calls MakeClip and RunFfmpeg; later ones reuse it. Each benchmark leaves its
// rate in gThroughput, where BM_Demux looks up the two baselines and whose destructor prints a
// summary at exit. If no clip could be made, the multiplex is empty and each benchmark skips
// itself with an error.
extern char** environ;

namespace {

namespace demux = platform::dshow::demux;
namespace fs = std::filesystem;

constexpr std::size_t kMuxBytes = 100u << 20;
constexpr std::size_t kPushBytes = demux::kTsPacketBytes * 348;  // about 64 KB, a receiver's sample
constexpr int kIoBufferBytes = 64 * 1024;
constexpr int kClipSeconds = 4;
// Video and audio alternate because ffmpeg's muxer numbers PIDs upwards from 0x100 in the order of
// the -map arguments in MakeClip. Changing that order means changing these tables.
constexpr std::array<std::uint16_t, 3> kVideoPids = {0x100, 0x102, 0x104};
constexpr std::array<std::uint16_t, 3> kAudioPids = {0x101, 0x103, 0x105};
constexpr std::array<std::uint16_t, 5> kPsiPids = {0x0000, 0x0011, 0x1000, 0x1001, 0x1002};
constexpr demux::OutputId kPsiOutput = 6;

// Starts ffmpeg without a shell, so arguments need no quoting, and returns true only on a normal
// exit with code 0.
bool RunFfmpeg(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = "/usr/bin/ffmpeg";
    argv.push_back(program.data());
    // argv needs writable char pointers, so it points into this copy, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waiting also ensures that the output file is complete before MakeClip reads it.
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns whole transport packets, or an empty vector when ffmpeg fails.
std::vector<std::uint8_t> MakeClip()
{
    // The process id keeps benchmark runs going on at the same time from sharing a file.
    const fs::path file = fs::temp_directory_path() / ("pravix-bench-demux-" + std::to_string(getpid()) + ".ts");
    const std::string seconds = std::to_string(kClipSeconds);
    // The mandelbrot source is given no duration of its own, so the output option -t is what ends
    // it.
    const std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=" + seconds,
        "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=" + seconds,
        "-f", "lavfi", "-i", "smptebars=size=720x576:rate=25:duration=" + seconds,
        "-f", "lavfi", "-i", "sine=f=660:sample_rate=48000:duration=" + seconds,
        "-f", "lavfi", "-i", "mandelbrot=size=720x576:rate=25",
        "-f", "lavfi", "-i", "sine=f=880:sample_rate=48000:duration=" + seconds,
        "-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a", "-map", "4:v", "-map", "5:a", "-t", seconds,
        "-c:v", "mpeg2video", "-b:v", "6M", "-maxrate", "6M", "-bufsize", "1835k", "-g", "12",
        "-c:a", "mp2", "-b:a", "192k",
        "-program", "title=One:st=0:st=1", "-program", "title=Two:st=2:st=3", "-program", "title=Three:st=4:st=5",
        "-f", "mpegts", file.string()};
    std::vector<std::uint8_t> clip;
    if (RunFfmpeg(args)) {
        std::ifstream in(file, std::ios::binary);
        clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With an error code, remove does not throw if ffmpeg never created the file.
    std::error_code ec;
    fs::remove(file, ec);
    // A partial packet at the end would shift every later copy off the packet grid that Mux steps
    // along.
    clip.resize(clip.size() - clip.size() % demux::kTsPacketBytes);
    return clip;
}

// The clip repeated to kMuxBytes, continuity counters running on across the joins.
const std::vector<std::uint8_t>& Mux()
{
    // A failed attempt is kept as well: the empty vector stays for the rest of the run and ffmpeg
    // is not started again.
    static const std::vector<std::uint8_t> mux = [] {
        const std::vector<std::uint8_t> clip = MakeClip();
        std::vector<std::uint8_t> out;
        if (clip.empty())
            return out;
        // The loop appends its last clip while still below kMuxBytes, so this capacity is enough
        // and nothing is reallocated.
        out.reserve(kMuxBytes + clip.size());
        std::array<int, demux::kPidCount> next{};
        // Holds the counter due next on each PID, with -1 for a PID not met yet, which then starts
        // from its own first value. It lives outside the copying loop, so counting carries on from
        // one copy to the next.
        next.fill(-1);
        while (out.size() < kMuxBytes) {
            const std::size_t start = out.size();
            out.insert(out.end(), clip.begin(), clip.end());
            for (std::size_t at = start; at < out.size(); at += demux::kTsPacketBytes) {
                std::uint8_t* p = out.data() + at;
                // The 13-bit PID is the low five bits of byte 1 followed by byte 2: 0x41 and 0x02
                // give 0x102.
                const std::size_t pid = ((p[1] & 0x1F) << 8) | p[2];
                const bool payload = p[3] & 0x10;
                int& cc = next[pid];
                if (cc < 0)
                    cc = p[3] & 0x0F;
                // The counter advances only on packets with a payload; others repeat the previous
                // value. With 0 due next, a packet without payload gets (0 + 15) & 15 = 15, and
                // the next one with payload gets 0.
                const int value = payload ? cc : (cc + 15) & 0x0F;
                p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | value);
                if (payload)
                    cc = (cc + 1) & 0x0F;
            }
        }
        out.resize(kMuxBytes - kMuxBytes % demux::kTsPacketBytes);
        return out;
    }();
    return mux;
}

// A rate stays 0 when its benchmark was filtered out or skipped, and then no summary is printed.
struct Throughput {
    double memcpyBytesPerSecond = 0;
    double ffmpegBytesPerSecond = 0;
    double demuxBytesPerSecond = 0;
    ~Throughput()
    {
        if (demuxBytesPerSecond > 0 && ffmpegBytesPerSecond > 0 && memcpyBytesPerSecond > 0)
            std::fprintf(stderr, "demux: %.2fx FFmpeg mpegts, %.1f%% of memcpy (%.0f MB/s)\n",
                         demuxBytesPerSecond / ffmpegBytesPerSecond, 100.0 * demuxBytesPerSecond / memcpyBytesPerSecond,
                         demuxBytesPerSecond / 1e6);
    }
} gThroughput;

// Bytes per second over the wall time of the whole measuring loop.
double Rate(const benchmark::State& state, std::size_t bytes, std::chrono::steady_clock::time_point start)
{
    // Call this straight after the measuring loop, since the clock runs until here.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds;
}

class CountingSink final : public demux::UnitSink {
public:
    void OnUnit(demux::OutputId output, const demux::Unit& unit) override
    {
        ++units;
        bytes += unit.bytes.size();
        // Reading one byte per unit gives the benchmark a result that depends on the data, at
        // almost no cost to the timing.
        checksum += unit.bytes.empty() ? 0 : unit.bytes.back();
    }
    std::uint64_t units = 0;
    std::uint64_t bytes = 0;
    std::uint64_t checksum = 0;
};

void BM_Memcpy(benchmark::State& state)
{
    const auto& mux = Mux();
    if (mux.empty()) {
        state.SkipWithError("ffmpeg could not make the multiplex");
        return;
    }
    // The vector is zero-filled here, so its memory has been touched before the clock starts.
    std::vector<std::uint8_t> target(mux.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(target.data(), mux.data(), mux.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mux.size()));
    gThroughput.memcpyBytesPerSecond = Rate(state, mux.size(), start);
}

struct MemoryReader {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

// Read callback for libavformat: the end must be reported as AVERROR_EOF, not as 0 bytes.
int ReadPacket(void* opaque, std::uint8_t* buffer, int bufferSize)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const std::int64_t left = r->size - r->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int take = static_cast<int>(std::min<std::int64_t>(left, bufferSize));
    std::memcpy(buffer, r->data + r->position, static_cast<std::size_t>(take));
    r->position += take;
    return take;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    // A size query must leave the read position alone.
    case AVSEEK_SIZE: return r->size;
    case SEEK_SET: r->position = offset; break;
    case SEEK_CUR: r->position += offset; break;
    case SEEK_END: r->position = r->size + offset; break;
    default: return -1;
    }
    return r->position;
}

// One pass of libavformat's mpegts demuxer over the bytes; returns the payload bytes read.
std::uint64_t FfmpegPass(const std::vector<std::uint8_t>& mux)
{
    MemoryReader reader{mux.data(), static_cast<std::int64_t>(mux.size()), 0};
    AVFormatContext* format = avformat_alloc_context();
    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    AVIOContext* io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &reader, &ReadPacket, nullptr, &Seek);
    format->pb = io;
    // Marks the I/O context as the caller's, so closing the input leaves it to be freed below.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    std::uint64_t bytes = 0;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            bytes += static_cast<std::uint64_t>(packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    } else {
        // On failure avformat_open_input has already freed the context and set the pointer to
        // null, which this call accepts.
        avformat_free_context(format);
    }
    // libavformat may have replaced the buffer, so it is freed through io and not through
    // ioBuffer. This comes first because avio_context_free does not release it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return bytes;
}

void BM_FFmpegDemux(benchmark::State& state)
{
    const auto& mux = Mux();
    if (mux.empty()) {
        state.SkipWithError("ffmpeg could not make the multiplex");
        return;
    }
    av_log_set_level(AV_LOG_QUIET);
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        bytes = FfmpegPass(mux);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mux.size()));
    state.counters["payload_MB"] = static_cast<double>(bytes) / 1e6;
    gThroughput.ffmpegBytesPerSecond = Rate(state, mux.size(), start);
}

void BM_Demux(benchmark::State& state)
{
    const auto& mux = Mux();
    if (mux.empty()) {
        state.SkipWithError("ffmpeg could not make the multiplex");
        return;
    }
    CountingSink sink;
    demux::TsDemuxer demuxer(sink);
    // Outputs 0 to 2 are video and 3 to 5 audio: for i = 1, PID 0x102 goes to output 1 and 0x103
    // to output 4.
    for (std::size_t i = 0; i < kVideoPids.size(); ++i) {
        demuxer.Map(kVideoPids[i], static_cast<demux::OutputId>(i), demux::Content::ElementaryStream);
        demuxer.Map(kAudioPids[i], static_cast<demux::OutputId>(kVideoPids.size() + i), demux::Content::ElementaryStream);
    }
    for (std::uint16_t pid : kPsiPids)
        demuxer.Map(pid, kPsiOutput, demux::Content::Mpeg2Psi);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Cleared on each pass so that payload_MB describes one pass, not the sum of them all.
        sink.bytes = 0;
        for (std::size_t at = 0; at < mux.size(); at += kPushBytes)
            demuxer.Push(std::span(mux).subspan(at, std::min(kPushBytes, mux.size() - at)));
        // The next pass starts again at the first packet, whose counters need not follow the last
        // ones, so the demultiplexer is ended and reset in between. Both calls count towards the
        // measured time.
        demuxer.EndOfStream();
        demuxer.Reset();
        benchmark::DoNotOptimize(sink.checksum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mux.size()));
    state.counters["payload_MB"] = static_cast<double>(sink.bytes) / 1e6;
    state.counters["cc_errors"] = static_cast<double>(demuxer.Stats().continuityErrors);
    gThroughput.demuxBytesPerSecond = Rate(state, mux.size(), start);
    // Without a baseline rate, as when a filter selects only this benchmark, the ratio is left out
    // instead of dividing by zero.
    if (gThroughput.ffmpegBytesPerSecond > 0)
        state.counters["x_ffmpeg"] = gThroughput.demuxBytesPerSecond / gThroughput.ffmpegBytesPerSecond;
    if (gThroughput.memcpyBytesPerSecond > 0)
        state.counters["pct_memcpy"] = 100.0 * gThroughput.demuxBytesPerSecond / gThroughput.memcpyBytesPerSecond;
}

// Baselines first, so that BM_Demux can report its ratios against them.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegDemux)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time makes the library's own figures use wall time, as Rate does.
BENCHMARK(BM_Demux)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
