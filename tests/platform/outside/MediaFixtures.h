// Media fixtures for the decoder and recording tests: small transport streams made with
// ffmpeg, read back packet by packet with libavformat the way the demultiplexer delivers
// them (PES payloads with their PTS in graph units).
#pragma once

#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace outside_test {

struct EsPacket {
    int stream = 0;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::vector<std::uint8_t> data;
    std::optional<std::int64_t> pts;  // 100 ns units
    std::int64_t duration = 0;        // 100 ns units
};

// Runs ffmpeg with `args` (after -hide_banner -loglevel error -y); fails the test on error.
inline void Ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = pravix::testing::RunTool("ffmpeg", all, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

inline nlohmann::json Ffprobe(const std::filesystem::path& file, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"-v", "error", "-of", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file.string());
    const auto r = pravix::testing::RunTool("ffprobe", args, 120000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// A transport stream of `seconds` with MPEG-2 video (I, P and B pictures) and audio.
inline std::filesystem::path MakeTs(const std::string& name, double seconds, const std::string& audioCodec = "mp2", int audioChannels = 2,
                                    const std::string& videoCodec = "mpeg2video", const std::string& size = "720x576")
{
    const auto path = pravix::testing::TempDir("media") / name;
    const std::string d = std::to_string(seconds);
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + d, "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", videoCodec, "-b:v", "3M", "-g", "12", "-bf", "2",
            "-c:a", audioCodec, "-ac", std::to_string(audioChannels), "-b:a", audioCodec == "ac3" ? "384k" : "192k", "-f", "mpegts",
            path.string()});
    return path;
}

inline std::vector<EsPacket> ReadPackets(const std::filesystem::path& file)
{
    std::vector<EsPacket> out;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, file.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(fc, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(fc, p) >= 0) {
        const AVStream* st = fc->streams[p->stream_index];
        EsPacket e;
        e.stream = p->stream_index;
        e.type = st->codecpar->codec_type;
        e.codec = st->codecpar->codec_id;
        e.data.assign(p->data, p->data + p->size);
        if (p->pts != AV_NOPTS_VALUE)
            e.pts = av_rescale_q(p->pts, st->time_base, AVRational{1, 10000000});
        e.duration = av_rescale_q(p->duration, st->time_base, AVRational{1, 10000000});
        out.push_back(std::move(e));
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fc);
    return out;
}

}  // namespace outside_test
