// The MPEG-2 demultiplexer filter: pins made on demand, PID maps per pin, the default
// pins behind a receiver, and samples with their times and flags.
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/Demultiplexer.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"
#include "tests/platform/dshow/filters/TsTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace pravix::testing;
using namespace pravix::testing::dsf;
using pravix::testing::ts::MakePes;
using pravix::testing::ts::MakeSection;
using pravix::testing::ts::Pattern;
using pravix::testing::ts::TsWriter;

constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kPsiPid = 0x12;
// This is 65424 bytes, a whole number of packets, so Feed never cuts a packet between two samples.
constexpr LONG kReceiverBufferBytes = 188 * 348;

// The pointer stored in self is not counted as a reference. It stays valid only while the returned
// filter, or another reference to it, is alive.
ComPtr<IBaseFilter> MakeDemux(CMpeg2Demultiplexer** self = nullptr)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CMpeg2Demultiplexer::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&filter)), S_OK);
    if (self)
        *self = dynamic_cast<CMpeg2Demultiplexer*>(filter.Get());
    return filter;
}

// The type the digital-TV graph gives the AC-3 pin.
CMediaType Ac3Type()
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx);
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_DOLBY_AC3;
    w.nChannels = 2;
    w.nSamplesPerSec = 48000;
    w.nAvgBytesPerSec = 32000;
    w.nBlockAlign = 1024;
    mt.SetFormat(&w, sizeof(w));
    mt.SetSampleSize(1);
    return mt;
}

std::vector<PID_MAP> MapOf(IPin* pin)
{
    auto map = ComPtr<IPin>(pin).As<IMPEG2PIDMap>();
    ComPtr<IEnumPIDMap> e;
    EXPECT_EQ(map->EnumPIDMap(&e), S_OK);
    std::vector<PID_MAP> out;
    PID_MAP m;
    ULONG got = 0;
    // Entries are fetched one at a time until Next stops returning S_OK, and their order is kept.
    // Some tests rely on that order.
    while (e->Next(1, &m, &got) == S_OK && got == 1)
        out.push_back(m);
    return out;
}

// A demultiplexer fed by a test source, with output pins made by the test.
struct DemuxRig {
    // The connection is made here, before AddOutput is called, so the default output pins already
    // exist beside the ones a test adds.
    DemuxRig()
        : demux(MakeDemux(&impl)),
          source(TestSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), kReceiverBufferBytes, &sourceImpl))
    {
        EXPECT_EQ(sourceImpl->Output()->Connect(PinNamed(demux, "MPEG-2 Stream"), nullptr), S_OK);
    }
    // A new output pin connected to a new sink.
    std::pair<ComPtr<IPin>, TestSink*> AddOutput(const CMediaType& type, const std::string& name)
    {
        ComPtr<IPin> pin;
        auto wide = dshow::Utf16(name);
        // This copies just the plain structure, so its format block still belongs to the caller's
        // type. It must not be freed here, and it is used no longer than this call.
        AM_MEDIA_TYPE copy = type;
        EXPECT_EQ(impl->CreateOutputPin(&copy, wide.data(), &pin), S_OK);
        TestSink* sink = nullptr;
        // The rig holds the reference to the sink filter. The TestSink pointer handed back is
        // valid only as long as the rig.
        sinks.push_back(TestSink::Create(CMediaType(), &sink));
        EXPECT_EQ(pin->Connect(sink->Input(), nullptr), S_OK);
        return {pin, sink};
    }
    // Filters are paused from the renderer end towards the source, so each one is ready to receive
    // before the filter in front of it can send. AddOutput and the pin connections come before
    // this call.
    void Start()
    {
        for (auto& s : sinks)
            EXPECT_EQ(s->Pause(), S_OK);
        EXPECT_EQ(demux->Pause(), S_OK);
        EXPECT_EQ(source->Pause(), S_OK);
    }
    // A failed ASSERT leaves this function but not the calling test, which then goes on with the
    // samples that did arrive.
    void Feed(const std::vector<std::uint8_t>& bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += kReceiverBufferBytes)
            ASSERT_EQ(sourceImpl->Push(std::span(bytes).subspan(at, std::min<std::size_t>(kReceiverBufferBytes, bytes.size() - at))), S_OK);
    }
    // Stopping starts at the source, so no new data enters while the filters behind it shut down.
    ~DemuxRig()
    {
        source->Stop();
        demux->Stop();
        for (auto& s : sinks)
            s->Stop();
    }

    // These two pointers must stay declared before the filters. Members are initialised in this
    // order, and creating the filters writes the pointers. If they came later, their nullptr
    // initialisers would wipe out the values.
    CMpeg2Demultiplexer* impl = nullptr;
    TestSource* sourceImpl = nullptr;
    ComPtr<IBaseFilter> demux;
    ComPtr<IBaseFilter> source;
    std::vector<ComPtr<IBaseFilter>> sinks;
};

TEST(DemuxFilter, DefaultPinsAppearWhenATransportStreamConnects)
{
    auto demux = MakeDemux();
    EXPECT_TRUE(Pins(demux, PINDIR_OUTPUT).empty());
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), kReceiverBufferBytes, &source);
    ASSERT_EQ(source->Output()->Connect(PinNamed(demux, "MPEG-2 Stream"), nullptr), S_OK);

    // The pins are compared by index, so their order is part of what is tested, not just their
    // types.
    struct Expected {
        GUID major;
        GUID sub;
    };
    const std::vector<Expected> expected = {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
                                            {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
                                            {MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_None}};
    const auto outputs = Pins(demux, PINDIR_OUTPUT);
    ASSERT_EQ(outputs.size(), expected.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const CMediaType type = LastOfferedType(outputs[i]);
        EXPECT_EQ(type.majortype, expected[i].major) << PinName(outputs[i]);
        EXPECT_EQ(type.subtype, expected[i].sub) << PinName(outputs[i]);
        // A default pin starts without PIDs and so delivers nothing until somebody maps one.
        EXPECT_TRUE(MapOf(outputs[i]).empty());
    }
    // Another input type makes none.
    auto other = MakeDemux();
    TestSource* pesSource = nullptr;
    auto pesFilter = TestSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), 1024, &pesSource);
    // A program stream has no transport packets to split. The input pin refuses it, and a refused
    // connection must not leave output pins behind.
    EXPECT_NE(pesSource->Output()->Connect(PinNamed(other, "MPEG-2 Stream"), nullptr), S_OK);
    EXPECT_TRUE(Pins(other, PINDIR_OUTPUT).empty());
}

TEST(DemuxFilter, OutputPinsAreMadeRenamedAndDeletedOnDemand)
{
    CMpeg2Demultiplexer* demux = nullptr;
    auto filter = MakeDemux(&demux);
    CMediaType ac3 = Ac3Type();
    CMediaType sections(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None);
    CMediaType anyType;  // GUID_NULL / GUID_NULL, as the external teletext path asks
    // The names are kept in writable strings because the pin methods take non-const character
    // pointers.
    std::u16string ac3Name = u"AC3", psiName = u"NX Psi", ttxName = u"teletext";
    ComPtr<IPin> pin;
    EXPECT_EQ(demux->CreateOutputPin(&ac3, ac3Name.data(), &pin), S_OK);
    EXPECT_EQ(LastOfferedType(pin), ac3);
    EXPECT_EQ(demux->CreateOutputPin(&sections, psiName.data(), nullptr), S_OK);
    EXPECT_EQ(demux->CreateOutputPin(&anyType, ttxName.data(), nullptr), S_OK);
    EXPECT_EQ(demux->CreateOutputPin(&sections, psiName.data(), nullptr), E_INVALIDARG) << "names are unique";
    EXPECT_EQ(demux->CreateOutputPin(nullptr, ttxName.data(), nullptr), E_INVALIDARG);
    // The input was never connected in this test, so there are no default pins and exactly the
    // three made here are counted.
    EXPECT_EQ(Pins(filter, PINDIR_OUTPUT).size(), 3u);
    EXPECT_TRUE(PinNamed(filter, "NX Psi"));

    EXPECT_EQ(demux->SetOutputPinMediaType(ttxName.data(), &sections), S_OK);
    EXPECT_EQ(LastOfferedType(PinNamed(filter, "teletext")).subtype, MEDIASUBTYPE_DVB_SI);

    // A connected pin keeps its type and goes away with its connection (filter stopped).
    auto sink = TestSink::Create();
    ASSERT_EQ(pin->Connect(PinNamed(sink, "In"), nullptr), S_OK);
    EXPECT_EQ(demux->SetOutputPinMediaType(ac3Name.data(), &sections), VFW_E_ALREADY_CONNECTED);
    // Deleting a connected pin also has to release the other end, as the sink's input shows below.
    // The local reference in pin keeps the object alive, but the filter no longer lists it.
    EXPECT_EQ(demux->DeleteOutputPin(ac3Name.data()), S_OK);
    ComPtr<IPin> peer;
    EXPECT_EQ(PinNamed(sink, "In")->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(PinNamed(filter, "AC3"));
    EXPECT_EQ(demux->DeleteOutputPin(ac3Name.data()), VFW_E_NOT_FOUND);
    // The name is free again.
    EXPECT_EQ(demux->CreateOutputPin(&ac3, ac3Name.data(), nullptr), S_OK);
}

TEST(DemuxFilter, PidMapsAreKeptPerPinAndRemappedTheWayTheGraphDoesIt)
{
    CMpeg2Demultiplexer* demux = nullptr;
    auto filter = MakeDemux(&demux);
    CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    std::u16string name = u"Video";
    ComPtr<IPin> pin;
    ASSERT_EQ(demux->CreateOutputPin(&video, name.data(), &pin), S_OK);
    auto map = pin.As<IMPEG2PIDMap>();
    ASSERT_TRUE(map);

    // Six PIDs are one more than the five that the graph fetches at once further down, so the map
    // must not be limited to that number.
    ULONG six[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x1FFF};
    EXPECT_EQ(map->MapPID(6, six, MEDIA_ELEMENTARY_STREAM), S_OK);
    ULONG again[] = {0x101};
    // Mapping a PID again changes its entry in place: the count stays at six, and 0x101 keeps
    // index 1.
    EXPECT_EQ(map->MapPID(1, again, MEDIA_TRANSPORT_PACKET), S_OK);  // remap changes the content
    auto entries = MapOf(pin);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].ulPID, 0x101u);
    EXPECT_EQ(entries[1].MediaSampleContent, MEDIA_TRANSPORT_PACKET);

    ULONG bad[] = {0x2000};
    EXPECT_EQ(map->MapPID(1, bad, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_EQ(map->MapPID(1, six, static_cast<MEDIA_SAMPLE_CONTENT>(9)), E_INVALIDARG);
    ULONG someUnknown[] = {0x100, 0x555};
    // S_FALSE reports partial success: 0x100 is removed although 0x555 was never mapped, which
    // leaves five entries.
    EXPECT_EQ(map->UnmapPID(2, someUnknown), S_FALSE);
    EXPECT_EQ(MapOf(pin).size(), 5u);

    // The graph's remapping: fetch up to five, unmap each, map the new PID.
    ComPtr<IEnumPIDMap> e;
    ASSERT_EQ(map->EnumPIDMap(&e), S_OK);
    PID_MAP fetched[5];
    ULONG count = 0;
    e->Next(5, fetched, &count);
    EXPECT_EQ(count, 5u);
    // The PIDs are unmapped while the enumerator still exists, using the values it has already
    // copied into the array. Afterwards the map must be empty, so the new PID ends up as its
    // single entry.
    for (ULONG i = 0; i < count; ++i)
        EXPECT_EQ(map->UnmapPID(1, &fetched[i].ulPID), S_OK);
    ULONG fresh[] = {0x200};
    EXPECT_EQ(map->MapPID(1, fresh, MEDIA_ELEMENTARY_STREAM), S_OK);
    entries = MapOf(pin);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ulPID, 0x200u);
}

TEST(DemuxFilter, DeliversPesWithPtsTimesAndSectionsAndPacketsOnTheirPins)
{
    DemuxRig rig;
    auto [videoPin, videoSink] = rig.AddOutput(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "video0");
    auto [psiPin, psiSink] = rig.AddOutput(CMediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI), "NX Psi");
    auto [ttxPin, ttxSink] = rig.AddOutput(CMediaType(), "teletext");
    ULONG video[] = {kVideoPid};
    ASSERT_EQ(videoPin.As<IMPEG2PIDMap>()->MapPID(1, video, MEDIA_ELEMENTARY_STREAM), S_OK);
    ULONG psi[] = {kPsiPid};
    ASSERT_EQ(psiPin.As<IMPEG2PIDMap>()->MapPID(1, psi, MEDIA_MPEG2_PSI), S_OK);
    // The same PID feeds two pins with different content: whole sections on one and raw packets on
    // the other.
    ASSERT_EQ(ttxPin.As<IMPEG2PIDMap>()->MapPID(1, psi, MEDIA_TRANSPORT_PACKET), S_OK);
    rig.Start();

    TsWriter w;
    constexpr std::int64_t kFirstPts = 900000;
    constexpr std::int64_t kFrame90k = 3600;  // 40 ms
    for (int i = 0; i < 4; ++i) {
        // Only the first frame has the random access mark, so only its sample may be a sync point.
        // The PES are open-ended, and each is delivered when the next one starts.
        w.Pes(kVideoPid, MakePes(0xE0, Pattern(1500, std::uint8_t(i)), kFirstPts + kFrame90k * i, std::nullopt, false),
              {.randomAccess = i == 0});
        w.Sections(kPsiPid, {MakeSection(0x4E, std::uint16_t(i), 0, Pattern(40))});
    }
    w.Pes(kVideoPid, MakePes(0xE0, Pattern(10), kFirstPts + kFrame90k * 4, std::nullopt, false));  // ends the 4th
    rig.Feed(w.bytes());

    const auto frames = videoSink->Samples();
    // Five PES were fed, but the fifth is still waiting for its end because no end of stream was
    // sent.
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].bytes, Pattern(1500, std::uint8_t(i)));
        ASSERT_NE(frames[i].start, dshow::kNoTime);
        // 40 ms apart on the stream-time axis, whatever the base.
        EXPECT_EQ(frames[i].start - frames[0].start, i * 400000);
    }
    EXPECT_TRUE(frames[0].syncPoint);
    EXPECT_FALSE(frames[1].syncPoint);

    const auto sections = psiSink->Samples();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[2].bytes, MakeSection(0x4E, 2, 0, Pattern(40)));
    // Sections have no PTS, so their samples carry no time.
    EXPECT_EQ(sections[2].start, dshow::kNoTime);
    // Whole packets: every PSI packet, byte for byte, on the third pin.
    const auto packets = ttxSink->Joined();
    // With its pointer field each section takes 53 bytes and so fits in one packet, which gives
    // four packets in total.
    EXPECT_EQ(packets.size(), 4u * 188);
    for (std::size_t at = 0; at < packets.size(); at += 188)
        EXPECT_EQ(packets[at], 0x47);
}

TEST(DemuxFilter, MappingWhileStreamingTakesEffectAndLossIsFlagged)
{
    DemuxRig rig;
    auto [pin, sink] = rig.AddOutput(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "video0");
    rig.Start();
    TsWriter w;
    for (int i = 0; i < 3; ++i)
        w.Pes(kVideoPid, MakePes(0xE0, Pattern(400), 3600 * i));
    rig.Feed(w.bytes());
    // Packets of an unmapped PID are dropped and not kept for later, so mapping the PID below does
    // not bring them back.
    EXPECT_TRUE(sink->Samples().empty()) << "nothing mapped yet";

    ULONG video[] = {kVideoPid};
    ASSERT_EQ(pin.As<IMPEG2PIDMap>()->MapPID(1, video, MEDIA_ELEMENTARY_STREAM), S_OK);
    TsWriter more;
    for (int i = 0; i < 4; ++i)
        more.Pes(kVideoPid, MakePes(0xE0, Pattern(400, std::uint8_t(i)), 3600 * i));
    // Lose the middle of the third PES.
    auto bytes = more.bytes();
    // Each PES takes three packets, so the third one starts at packet 6. Removing packet 7 leaves
    // its header and its tail in place.
    bytes.erase(bytes.begin() + 2 * 3 * 188 + 188, bytes.begin() + 2 * 3 * 188 + 2 * 188);
    rig.Feed(bytes);
    const auto samples = sink->Samples();
    // The damaged PES can no longer reach its stated length, yet it is still delivered in its
    // place, shortened, and all four units arrive.
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FALSE(samples[1].discontinuity);
    // Here the gap lies inside a unit, so the flag is on the damaged unit itself and must be gone
    // on the next.
    EXPECT_TRUE(samples[2].discontinuity);
    EXPECT_LT(samples[2].bytes.size(), 400u);
    EXPECT_FALSE(samples[3].discontinuity);
    // The second writer starts its counters again, but the earlier packets were not mapped, so
    // that jump must not count. The removed packet is the single error.
    EXPECT_EQ(rig.impl->Statistics().continuityErrors, 1u);
}

// After a retune the receiver marks its first sample as a discontinuity. The new broadcast's
// PTS may lie a few seconds before the old one's (every demo stream starts near the same
// PTS): its samples must start on a new time base, not seconds in the past of the old one,
// where a renderer would drop them all as late.
TEST(DemuxFilter, DiscontinuityFromARetuneStartsANewTimeBase)
{
    DemuxRig rig;
    auto [pin, sink] = rig.AddOutput(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "video0");
    ULONG video[] = {kVideoPid};
    ASSERT_EQ(pin.As<IMPEG2PIDMap>()->MapPID(1, video, MEDIA_ELEMENTARY_STREAM), S_OK);
    rig.Start();

    constexpr std::int64_t kFrame90k = 3600;
    constexpr std::int64_t kOldPts = 900000 + 5 * 90000;  // five seconds into the first broadcast
    // The new PTS lies 450000 ticks, or five seconds, before the old one. On the old time base the
    // first new sample would start 50000000 units before the first old one.
    constexpr std::int64_t kNewPts = 900000;              // the next broadcast from its start
    TsWriter before;
    for (int i = 0; i < 3; ++i)
        before.Pes(kVideoPid, MakePes(0xE0, Pattern(400, std::uint8_t(i)), kOldPts + kFrame90k * i));
    rig.Feed(before.bytes());
    TsWriter after;
    // The seeds from 10 upwards give the new frames a different first byte, which is how the
    // search below tells them from the old ones.
    for (int i = 0; i < 3; ++i)
        after.Pes(kVideoPid, MakePes(0xE0, Pattern(400, std::uint8_t(10 + i)), kNewPts + kFrame90k * i));
    // The discontinuity flag on the input sample is what asks for a new time base. A backward step
    // in the PTS alone is not tested here.
    ASSERT_EQ(rig.sourceImpl->Push(after.bytes(), std::nullopt, std::nullopt, /*discontinuity=*/true), S_OK);

    const auto samples = sink->Samples();
    ASSERT_GE(samples.size(), 4u);
    const auto& firstOld = samples[0];
    const auto firstNew = std::find_if(samples.begin(), samples.end(),
                                       [](const auto& s) { return !s.bytes.empty() && s.bytes[0] == 10; });
    ASSERT_NE(firstNew, samples.end());
    ASSERT_NE(firstNew->start, dshow::kNoTime);
    // Without a clock "now" is 0 at both starts, so both bases are the same.
    EXPECT_EQ(firstNew->start, firstOld.start) << "the new broadcast keeps the old time base";
}

// This test needs the ffmpeg tool. It compares the bytes with an independent demuxer, on real
// encoder output in place of hand-made packets.
TEST(DemuxFilter, VideoOfAnFfmpegStreamComesOutAsFfmpegCopiesIt)
{
    const fs::path dir = TempDir("demux-filter");
    const fs::path ts = dir / "fixture.ts";
    const fs::path m2v = dir / "out.m2v";
    ASSERT_EQ(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc=size=720x576:rate=25:duration=2", "-c:v", "mpeg2video", "-b:v", "8M", "-g", "25",
                                 "-f", "mpegts", ts.string()})
                  .exitCode,
              0);
    // Copying without encoding again writes the plain video elementary stream, which is what the
    // pin should deliver once the PES headers are removed.
    ASSERT_EQ(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", ts.string(), "-map", "0:v", "-c", "copy",
                                 "-f", "mpeg2video", m2v.string()})
                  .exitCode,
              0);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    DemuxRig rig;
    auto [pin, sink] = rig.AddOutput(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "video0");
    // The ffmpeg transport stream muxer gives its first stream PID 0x100 by default, which equals
    // kVideoPid.
    ULONG video[] = {kVideoPid};
    ASSERT_EQ(pin.As<IMPEG2PIDMap>()->MapPID(1, video, MEDIA_ELEMENTARY_STREAM), S_OK);
    rig.Start();
    rig.Feed(read(ts));
    // The end of the stream has to flush the last PES before it is passed on. Otherwise the joined
    // output could lack the final frame.
    ASSERT_EQ(rig.sourceImpl->EndOfStream(), S_OK);
    EXPECT_EQ(sink->EndOfStreams(), 1);
    EXPECT_TRUE(sink->Joined() == read(m2v));
}

}  // namespace
