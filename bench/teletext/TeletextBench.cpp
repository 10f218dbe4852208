// Decoding the demo service's teletext: NXDVBTeletext's decoder handing rows to the page
// renderer (as the filter does for every sample, without drawing) against libzvbi taking the
// same PES packets apart (its DVB demultiplexer) and keeping the pages in its cache. Paired
// runs; reports the ratio of the fastest of each (goal: at most 1.0).
#include "filters/teletext/TeletextDecoder.h"
#include "platform/com/ComServer.h"
#include "platform/core/Paths.h"
#include "platform/dshow/filters/TsDemuxer.h"
#include "platform/outside/teletext/TeletextRenderer.h"

#include <benchmark/benchmark.h>
#include <libzvbi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

namespace demux = platform::dshow::demux;

constexpr const char* kDemoMux = "machine/demo/demo-t474.ts";
constexpr std::uint16_t kTeletextPid = 0x301;
constexpr int kPasses = 20;  // the 24 s loop, this many times per run
constexpr unsigned kSlicedLines = 64;

struct Payloads {
    std::vector<std::vector<std::uint8_t>> elementary;  // what the filter receives
    std::vector<std::vector<std::uint8_t>> pes;         // whole PES packets, as libzvbi takes them
};

const Payloads& DemoPayloads()
{
    static const Payloads payloads = [] {
        struct Collect final : demux::UnitSink {
            void OnUnit(demux::OutputId output, const demux::Unit& unit) override
            {
                (output == 0 ? out.elementary : out.pes).emplace_back(unit.bytes.begin(), unit.bytes.end());
            }
            Payloads out;
        } sink;
        std::ifstream in(platform::paths::DataDir() / kDemoMux, std::ios::binary);
        const std::vector<std::uint8_t> ts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        demux::TsDemuxer engine(sink);
        engine.Map(kTeletextPid, 0, demux::Content::ElementaryStream);
        engine.Map(kTeletextPid, 1, demux::Content::TransportPayload);
        engine.Push(ts);
        engine.EndOfStream();
        return sink.out;
    }();
    return payloads;
}

const bool kRendererRegistered = [] {
    CoInitialize(nullptr);
    RegisterBuiltinClass(platform::outside::kClsidTeletextRenderer, &teletext::CTeletextRenderer::CreateInstance,
                         "teletext renderer");
    return true;
}();

double DecodeWithNxTeletext(const Payloads& p, std::size_t& pages)
{
    const auto start = std::chrono::steady_clock::now();
    nxttx::CTeletextDecoder decoder;
    decoder.InitRenderer();
    for (int pass = 0; pass < kPasses; ++pass)
        for (const auto& payload : p.elementary)
            decoder.ParsePESData(payload.data(), static_cast<long>(payload.size()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int* list = nullptr;
    decoder.GetPageList(&list);
    pages = list ? static_cast<std::size_t>(list[0]) : 0;
    decoder.FreePageList(list);
    return seconds;
}

double DecodeWithLibzvbi(const Payloads& p, std::size_t& pages)
{
    const auto start = std::chrono::steady_clock::now();
    vbi_decoder* vbi = vbi_decoder_new();
    pages = 0;
    // libzvbi caches pages for a decoder that has a listener.
    vbi_event_handler_register(vbi, VBI_EVENT_TTX_PAGE, [](vbi_event*, void* count) { ++*static_cast<std::size_t*>(count); }, &pages);
    vbi_dvb_demux* dx = vbi_dvb_pes_demux_new(nullptr, nullptr);
    vbi_sliced sliced[kSlicedLines];
    double time = 0;
    for (int pass = 0; pass < kPasses; ++pass)
        for (const auto& packet : p.pes) {
            const std::uint8_t* at = packet.data();
            unsigned left = static_cast<unsigned>(packet.size());
            while (left > 0) {
                int64_t pts = 0;
                const unsigned lines = vbi_dvb_demux_cor(dx, sliced, kSlicedLines, &pts, &at, &left);
                if (lines > 0) {
                    time += 0.04;
                    vbi_decode(vbi, sliced, static_cast<int>(lines), time);
                }
            }
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vbi_dvb_demux_delete(dx);
    vbi_decoder_delete(vbi);
    return seconds;
}

void BM_ZvbiTeletext(benchmark::State& state)
{
    (void)kRendererRegistered;
    const auto& p = DemoPayloads();
    if (p.elementary.empty()) {
        state.SkipWithError("the demo multiplex is missing (build the data first)");
        return;
    }
    std::size_t pages = 0;
    for (auto _ : state)
        DecodeWithLibzvbi(p, pages);
    state.counters["pages_completed"] = static_cast<double>(pages);
}

// Each iteration also runs libzvbi (outside the timed part) right after, so that the ratio
// compares runs made under the same load.
void BM_NxTeletext(benchmark::State& state)
{
    const auto& p = DemoPayloads();
    if (p.elementary.empty()) {
        state.SkipWithError("the demo multiplex is missing (build the data first)");
        return;
    }
    std::size_t pages = 0;
    std::size_t zvbiPages = 0;
    double best = 1e9;
    double bestZvbi = 1e9;
    for (auto _ : state) {
        best = std::min(best, DecodeWithNxTeletext(p, pages));
        state.PauseTiming();
        bestZvbi = std::min(bestZvbi, DecodeWithLibzvbi(p, zvbiPages));
        state.ResumeTiming();
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["x_libzvbi"] = best / bestZvbi;
    std::printf("BM_NxTeletext: %.2f ms for %zu PES x %d (%zu pages), libzvbi %.2f ms: ratio %.2f\n", best * 1e3,
                p.elementary.size(), kPasses, pages, bestZvbi * 1e3, best / bestZvbi);
}

}  // namespace

BENCHMARK(BM_ZvbiTeletext)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_NxTeletext)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
