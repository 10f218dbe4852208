// The demo stream's teletext with damage a receiver meets: a tenth of its transport packets
// lost, bit errors in its bytes, pages that never end and packets out of order. Nothing
// outside the broadcast pages appears, damaged characters show as blocks, and the pages come
// back whole once the damage stops.
#include "filters/teletext/TeletextDecoder.h"
#include "platform/dshow/filters/TsDemuxer.h"
#include "platform/outside/teletext/TeletextRenderer.h"
#include "tests/filters/teletext/TeletextFixture.h"
#include "tests/harness/Testing.h"

#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>

using namespace ttxtest;
namespace demux = platform::dshow::demux;

namespace {

constexpr std::uint16_t kDemoTeletextPid = 0x301;
const std::set<int> kDemoPages = {0x100, 0x101, 0x102, 0x103, 0x104};

Bytes DemoTransportStream()
{
    std::ifstream in(pravix::testing::DataDir() / "machine" / "demo" / "demo-t474.ts", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PES payloads of the teletext PID, from the packets `keep` lets through.
std::vector<Bytes> TeletextPayloads(const Bytes& ts, const std::function<bool(std::size_t)>& keep = {})
{
    struct Collect final : demux::UnitSink {
        void OnUnit(demux::OutputId, const demux::Unit& unit) override { payloads.emplace_back(unit.bytes.begin(), unit.bytes.end()); }
        std::vector<Bytes> payloads;
    } sink;
    demux::TsDemuxer engine(sink);
    engine.Map(kDemoTeletextPid, 0, demux::Content::ElementaryStream);
    std::size_t teletextPackets = 0;
    for (std::size_t at = 0; at + demux::kTsPacketBytes <= ts.size(); at += demux::kTsPacketBytes) {
        const std::uint16_t pid = static_cast<std::uint16_t>((ts[at + 1] & 0x1F) << 8 | ts[at + 2]);
        if (pid == kDemoTeletextPid && keep && !keep(teletextPackets++))
            continue;
        engine.Push(std::span<const std::uint8_t>(ts.data() + at, demux::kTsPacketBytes));
    }
    engine.EndOfStream();
    return sink.payloads;
}

class DamagedStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        renderer = UseRealRenderer();
        ASSERT_EQ(clean.InitRenderer(), S_OK);
        cleanStore = &LastRealRenderer()->Store();
        ASSERT_EQ(damaged.InitRenderer(), S_OK);
        damagedStore = &LastRealRenderer()->Store();
        ts = DemoTransportStream();
        ASSERT_FALSE(ts.empty());
        for (const Bytes& p : TeletextPayloads(ts))
            Feed(clean, p);
        ASSERT_EQ(Pages(*cleanStore), kDemoPages);
    }
    static void Feed(nxttx::CTeletextDecoder& decoder, const Bytes& payload)
    {
        // An exact-size copy: a read past the payload is the sanitizers' to catch.
        decoder.ParsePESData(payload.empty() ? nullptr : payload.data(), static_cast<long>(payload.size()));
    }
    static std::set<int> Pages(const teletext::TeletextPageStore& store)
    {
        const auto pages = store.Pages();
        return std::set<int>(pages.begin(), pages.end());
    }
    // Rows 1..24 of every subpage equal the clean decode's.
    void ExpectWholePages()
    {
        for (int page : kDemoPages)
            for (int subcode : cleanStore->Subcodes(page)) {
                const auto want = cleanStore->Subpage(page, subcode);
                const auto got = damagedStore->Subpage(page, subcode);
                ASSERT_TRUE(got) << std::hex << page << "/" << subcode;
                for (int r = 1; r < kTeletextShownRows; ++r)
                    EXPECT_EQ(got->rows[static_cast<std::size_t>(r)], want->rows[static_cast<std::size_t>(r)])
                        << std::hex << page << "/" << subcode << " row " << std::dec << r;
            }
    }

    Bytes ts;
    RendererInUse renderer;
    nxttx::CTeletextDecoder clean;
    nxttx::CTeletextDecoder damaged;
    const teletext::TeletextPageStore* cleanStore = nullptr;
    const teletext::TeletextPageStore* damagedStore = nullptr;
};

}  // namespace

TEST_F(DamagedStream, ATenthOfThePacketsLostShowsOnlyBroadcastPagesAndRecovers)
{
    std::mt19937 random(474);
    const auto lossy = TeletextPayloads(ts, [&](std::size_t) { return random() % 10 != 0; });
    ASSERT_FALSE(lossy.empty());
    for (const Bytes& p : lossy)
        Feed(damaged, p);
    for (int page : Pages(*damagedStore))
        EXPECT_TRUE(kDemoPages.count(page)) << "page " << std::hex << page;
    // A clean pass of the carousel: every page whole again.
    for (const Bytes& p : TeletextPayloads(ts))
        Feed(damaged, p);
    ExpectWholePages();
}

TEST_F(DamagedStream, BitErrorsShowAsBlocksWhereTheyHit)
{
    std::mt19937 random(522);
    auto payloads = TeletextPayloads(ts);
    std::size_t flipped = 0;
    for (Bytes& p : payloads) {
        // One wrong bit in about one byte in fifty of the packets (the 42 bytes after each
        // unit's id, length, field and framing bytes); losing whole units is the other test's.
        for (std::size_t i = 1; i < p.size(); ++i)
            if ((i - 1) % 46 >= 4 && random() % 50 == 0) {
                p[i] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                ++flipped;
            }
        Feed(damaged, p);
    }
    ASSERT_GT(flipped, 1000u);
    EXPECT_EQ(Pages(*damagedStore), kDemoPages);
    std::size_t blocks = 0;
    for (int page : kDemoPages)
        for (int subcode : damagedStore->Subcodes(page)) {
            const auto want = cleanStore->Subpage(page, subcode);
            ASSERT_TRUE(want) << std::hex << page << "/" << subcode << " is not a broadcast subpage";
            const auto got = damagedStore->Subpage(page, subcode);
            for (int r = 1; r < kTeletextShownRows; ++r)
                for (int c = 0; c < kTeletextColumns; ++c) {
                    const std::uint8_t g = got->rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                    const std::uint8_t w = want->rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                    EXPECT_TRUE(g == w || g == 0x7F) << std::hex << page << " row " << std::dec << r << " column " << c;
                    blocks += g == 0x7F && w != 0x7F;
                }
        }
    EXPECT_GT(blocks, 0u);
}

TEST_F(DamagedStream, PagesThatNeverEndAndPacketsOutOfOrderStayInTheirPage)
{
    // A page whose header never comes again: its rows keep arriving, out of order and again.
    std::vector<Line> lines = {Header(3, 0x33, "ENDLESS")};
    for (int round = 0; round < 200; ++round)
        for (int row : {25, 3, 1, 24, 2, 3})
            lines.push_back(Row(3, row, "ROUND " + std::to_string(round)));
    for (std::size_t i = 0; i < lines.size(); i += 7) {
        const std::vector<Line> chunk(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                      lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + 7)));
        Feed(damaged, Payload(chunk));
    }
    // Rows of magazine 3 that came before any header of it, and a row of another magazine.
    Feed(damaged, Payload({Row(4, 1, "NO HEADER"), Row(5, 2, "NONE EITHER")}));
    EXPECT_EQ(Pages(*damagedStore), std::set<int>{0x333});
    EXPECT_EQ(damagedStore->Subcodes(0x333).size(), 1u);
    const auto page = damagedStore->Latest(0x333);
    ASSERT_TRUE(page);
    EXPECT_EQ(teletext::PageText(*page)[1].substr(0, 9), "ROUND 199");
}
