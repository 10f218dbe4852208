// Live decoding of the demo SD service: the outside video decoder's sample path (PES
// payloads with their PTS in, RGB32 pictures out, conversion overlapped with decoding as
// the filter does it) against libavcodec decoding the same packets on its own, with the
// same threading. Reports the ratio of the two times (goal: at most 1.2).
#include "platform/core/Paths.h"
#include "platform/outside/media/MediaTime.h"
#include "platform/outside/media/PictureQueue.h"
#include "platform/outside/media/RgbConverter.h"
#include "platform/outside/media/VideoDecoder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace media = platform::outside::media;

constexpr double kSeconds = 10.0;
constexpr const char* kDemoMux = "machine/demo/demo-t474.ts";
constexpr int kQueuePictures = 3;
constexpr int kRgb32Bits = 32;

struct Packet {
    std::vector<std::uint8_t> data;
    std::optional<REFERENCE_TIME> pts;
};

// The first program's video, the first kSeconds of it, as the demultiplexer delivers it.
const std::vector<Packet>& DemoPackets()
{
    static const std::vector<Packet> packets = [] {
        std::vector<Packet> out;
        const auto file = platform::paths::DataDir() / kDemoMux;
        AVFormatContext* fc = nullptr;
        if (avformat_open_input(&fc, file.c_str(), nullptr, nullptr) < 0)
            return out;
        avformat_find_stream_info(fc, nullptr);
        int video = -1;
        if (fc->nb_programs > 0) {
            const AVProgram* program = fc->programs[0];
            for (unsigned i = 0; i < program->nb_stream_indexes && video < 0; ++i)
                if (fc->streams[program->stream_index[i]]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    video = static_cast<int>(program->stream_index[i]);
        }
        AVPacket* p = av_packet_alloc();
        std::optional<std::int64_t> first;
        while (video >= 0 && av_read_frame(fc, p) >= 0) {
            if (p->stream_index == video) {
                const AVStream* st = fc->streams[video];
                Packet e;
                e.data.assign(p->data, p->data + p->size);
                if (p->pts != AV_NOPTS_VALUE) {
                    e.pts = av_rescale_q(p->pts, st->time_base, media::kGraphTimeBase);
                    if (!first)
                        first = e.pts;
                    if (*e.pts - *first >= static_cast<std::int64_t>(kSeconds * media::kUnitsPerSecond)) {
                        av_packet_unref(p);
                        break;
                    }
                }
                out.push_back(std::move(e));
            }
            av_packet_unref(p);
        }
        av_packet_free(&p);
        avformat_close_input(&fc);
        return out;
    }();
    return packets;
}

// libavcodec on its own: the same packets, the same threading, no conversion. Seconds.
double DecodeWithLibavcodec(const std::vector<Packet>& packets, const std::vector<std::vector<std::uint8_t>>& padded, int& pictures)
{
    const auto start = std::chrono::steady_clock::now();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_type = FF_THREAD_SLICE;  // the decoder's threading
    ctx->thread_count = 0;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    pictures = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++pictures;
            av_frame_unref(frame);
        }
    };
    for (std::size_t i = 0; i < packets.size(); ++i) {
        pkt->data = const_cast<std::uint8_t*>(padded[i].data());
        pkt->size = static_cast<int>(packets[i].data.size());
        pkt->pts = packets[i].pts.value_or(AV_NOPTS_VALUE);
        avcodec_send_packet(ctx, pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The decoder's sample path: PES payloads in, RGB32 pictures out through the output queue.
double DecodeLive(const std::vector<Packet>& packets, int& pictures)
{
    const auto start = std::chrono::steady_clock::now();
    media::VideoDecoder decoder;
    decoder.Open(AV_CODEC_ID_MPEG2VIDEO, false);
    media::RgbConverter converter;
    std::vector<std::uint8_t> sample;
    pictures = 0;
    media::PictureQueue queue(kQueuePictures, [&](const media::PictureQueue::Item& item) {
        if (!item.frame)
            return;
        const int stride = media::DibStride(item.frame->width, kRgb32Bits);
        sample.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(item.frame->height));
        converter.Convert(*item.frame, sample.data(), stride, item.frame->width, item.frame->height, kRgb32Bits,
                          media::RowOrder::TopDown);
        ++pictures;
    });
    queue.Start();
    auto sink = [&](const AVFrame& frame, REFERENCE_TIME s, REFERENCE_TIME e, bool discontinuity) {
        queue.Push(frame, s, e, discontinuity);
    };
    for (const auto& p : packets)
        decoder.Feed(p.data, p.pts, false, sink);
    decoder.Drain(sink);
    queue.PushEndOfStream();
    queue.WaitUntilIdle();
    queue.Stop();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::vector<std::uint8_t>> Padded(const std::vector<Packet>& packets)
{
    std::vector<std::vector<std::uint8_t>> padded;
    for (const auto& p : packets) {
        padded.emplace_back(p.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(p.data.begin(), p.data.end(), padded.back().begin());
    }
    return padded;
}

void BM_FFmpegDecode(benchmark::State& state)
{
    const auto& packets = DemoPackets();
    if (packets.empty()) {
        state.SkipWithError("the demo multiplex is missing (build the data first)");
        return;
    }
    const auto padded = Padded(packets);
    int pictures = 0;
    for (auto _ : state)
        DecodeWithLibavcodec(packets, padded, pictures);
    state.counters["pictures"] = pictures;
}

// Each iteration also runs the baseline (outside the timed part) right after, so that the
// ratio compares runs made under the same load; the fastest of each is compared.
void BM_LiveDecode(benchmark::State& state)
{
    const auto& packets = DemoPackets();
    if (packets.empty()) {
        state.SkipWithError("the demo multiplex is missing (build the data first)");
        return;
    }
    const auto padded = Padded(packets);
    int pictures = 0;
    int baselinePictures = 0;
    double bestLive = 1e9;
    double bestBaseline = 1e9;
    for (auto _ : state) {
        bestLive = std::min(bestLive, DecodeLive(packets, pictures));
        state.PauseTiming();
        bestBaseline = std::min(bestBaseline, DecodeWithLibavcodec(packets, padded, baselinePictures));
        state.ResumeTiming();
    }
    state.counters["pictures"] = pictures;
    state.counters["x_ffmpeg"] = bestLive / bestBaseline;
    std::printf("BM_LiveDecode: %.1f ms for %d pictures (RGB32), libavcodec alone %.1f ms for %d: ratio %.2f\n", bestLive * 1e3,
                pictures, bestBaseline * 1e3, baselinePictures, bestLive / bestBaseline);
}

}  // namespace

// The baseline first, so that BM_LiveDecode can report its ratio against it.
BENCHMARK(BM_FFmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LiveDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
