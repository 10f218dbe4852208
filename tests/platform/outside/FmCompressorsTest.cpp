// The audio compressors FM recording finds by name and the sample counter in front of its
// writer: stream capabilities with 2 channels at 32 kHz, formats set before and after the
// connection, ADPCM and MP3 out of PCM, and the counter's bytes, times and stream.
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/Uuids.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/SampleCounterApi.h"
#include "tests/platform/outside/GraphKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace outside_test;
using platform::outside::ISampleCounter;

// Only 16-bit PCM is built, so both derived fields follow from the arguments: 48000 Hz with 2
// channels gives 4-byte blocks and 192000 bytes per second.
CMediaType Pcm(DWORD rate, WORD channels)
{
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 16;
    w.nBlockAlign = WORD(2 * channels);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    mt.SetFormat(&w, sizeof w);
    return mt;
}

// Makes a square wave of little-endian 16-bit values, 24 at 6000 and then 24 at -6000. Read as
// stereo at 48 kHz, the 96-byte period is 24 frames, which is a 2 kHz tone. With an odd length the
// last byte stays 0, because the loop needs room for a whole value.
std::vector<std::uint8_t> Tone(std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const auto v = std::int16_t(i % 96 < 48 ? 6000 : -6000);
        out[i] = std::uint8_t(v & 0xFF);
        out[i + 1] = std::uint8_t((v >> 8) & 0xFF);
    }
    return out;
}

// The reference points into the media type's own format block, so it is good only while that type
// lives. The type must carry a wave format, as nothing is checked here.
const WAVEFORMATEX& Wave(const AM_MEDIA_TYPE& mt)
{
    return *reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// The tag is the wFormatTag that the compressor's 32 kHz stereo capability must carry.
struct CompressorCase {
    const char* name;
    CLSID clsid;
    WORD tag;
};

const CompressorCase kCompressors[] = {
    {"PCM", platform::outside::kPcmCompressor.clsid, WAVE_FORMAT_PCM},
    {"Microsoft ADPCM", platform::outside::kAdpcmCompressor.clsid, 0x0002},
    {"MPEG Layer-3", platform::outside::kMp3Compressor.clsid, WAVE_FORMAT_MPEGLAYER3},
};

// Each compressor offers 2 channels at 32 kHz among its capabilities, takes that format on a
// connected output (connecting again), refuses one it does not list, and encodes PCM into it.
TEST(FmCompressors, TheStereo32kHzCapabilityIsThereAndEncodes)
{
    RegisterOutsideServer();
    for (const auto& c : kCompressors) {
        SCOPED_TRACE(c.name);
        TestGraph graph;
        PushSource* source = nullptr;
        // The 48000-byte buffer is larger than each 19200-byte push below, so every push travels
        // as one sample.
        auto sourceFilter = PushSource::Create(Pcm(48000, 2), &source, 48000);
        ComPtr<IBaseFilter> compressor;
        ASSERT_EQ(compressor.CoCreateInstance(c.clsid), S_OK);
        CollectSink* sink = nullptr;
        // The pattern names only the major type, so the sink can take the first connection's
        // format as well as the one set later.
        auto sinkFilter = CollectSink::Create(CMediaType(MEDIATYPE_Audio), &sink);
        ASSERT_EQ(graph.Add(sourceFilter, "source"), S_OK);
        ASSERT_EQ(graph.Add(compressor, c.name), S_OK);
        ASSERT_EQ(graph.Add(sinkFilter, "sink"), S_OK);
        ASSERT_EQ(graph.Connect(source->Output(), PinNamed(compressor, "In")), S_OK);
        ASSERT_EQ(graph.Connect(PinNamed(compressor, "Out"), sink->Input()), S_OK);

        auto config = PinNamed(compressor, "Out").As<IAMStreamConfig>();
        ASSERT_TRUE(config);
        int count = 0;
        int size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(size, int(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
        AM_MEDIA_TYPE* wanted = nullptr;
        // The buffer is sized from what the pin reported, since GetStreamCaps writes the
        // capability structure into it.
        std::vector<BYTE> caps(static_cast<std::size_t>(size));
        // Each returned type belongs to the caller. The loop frees those that do not fit and stops
        // at the first match, which is kept for SetFormat and freed after the last use.
        for (int i = 0; i < count && !wanted; ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            ASSERT_EQ(config->GetStreamCaps(i, &type, caps.data()), S_OK);
            if (Wave(*type).nChannels == 2 && Wave(*type).nSamplesPerSec == 32000)
                wanted = type;
            else
                DeleteMediaType(type);
        }
        ASSERT_NE(wanted, nullptr);
        EXPECT_EQ(Wave(*wanted).wFormatTag, c.tag);
        ASSERT_EQ(config->SetFormat(wanted), S_OK);
        EXPECT_EQ(Wave(sink->ConnectedType()).nSamplesPerSec, 32000u) << "connected again with the format";
        EXPECT_EQ(Wave(sink->ConnectedType()).nChannels, 2);
        // The copy has its own format block, so changing the rate in it leaves the wanted type as
        // it was.
        CMediaType odd(*wanted);
        reinterpret_cast<WAVEFORMATEX*>(odd.pbFormat)->nSamplesPerSec = 12345;
        EXPECT_EQ(config->SetFormat(&odd), VFW_E_INVALIDMEDIATYPE);
        DeleteMediaType(wanted);

        // Each push of 19200 bytes is 4800 stereo frames, or 100 ms at 48 kHz, and the start times
        // step by 1'000'000 units of 100 ns, so the ten pushes form one second without gaps.
        ASSERT_EQ(graph.Run(), S_OK);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(source->Push(Tone(19200), REFERENCE_TIME(i) * 1'000'000), S_OK);
        // One sample is enough, because how the encoder divides its output differs between the
        // formats. Only the presence of encoded bytes is checked.
        ASSERT_TRUE(sink->WaitSamples(1));
        std::size_t bytes = 0;
        for (const auto& s : sink->Samples())
            bytes += std::size_t(s.size);
        EXPECT_GT(bytes, 0u);
        graph.Stop();
    }
}

// The counter counts what its downstream took, passes the times when told to, and lends the
// downstream pin's stream to the filter in front of it.
TEST(FmSampleCounter, CountsTakenBytesPassesTimesOnRequestAndLendsTheStream)
{
    RegisterOutsideServer();
    for (const LONG pass : {0, 1}) {
        SCOPED_TRACE(pass);
        TestGraph graph;
        PushSource* source = nullptr;
        // Both pushes below fit in one 4096-byte buffer, so the sink gets exactly one sample for
        // each.
        auto sourceFilter = PushSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE), &source, 4096);
        ComPtr<IBaseFilter> counterFilter;
        ASSERT_EQ(counterFilter.CoCreateInstance(platform::outside::kClsidSampleCounter), S_OK);
        CollectSink* sink = nullptr;
        auto sinkFilter = CollectSink::Create(CMediaType(MEDIATYPE_Stream), &sink);
        ASSERT_EQ(graph.Add(sourceFilter, "source"), S_OK);
        ASSERT_EQ(graph.Add(counterFilter, "NX Sample Counter"), S_OK);
        ASSERT_EQ(graph.Add(sinkFilter, "sink"), S_OK);
        ASSERT_EQ(graph.Connect(source->Output(), PinNamed(counterFilter, "In")), S_OK);
        // This has to be asked before the output is connected, as the stream is borrowed from the
        // pin downstream.
        EXPECT_FALSE(PinNamed(counterFilter, "In").As<IStream>()) << "no stream without a downstream pin";
        ASSERT_EQ(graph.Connect(PinNamed(counterFilter, "Out"), sink->Input()), S_OK);
        auto counter = counterFilter.As<ISampleCounter>();
        ASSERT_TRUE(counter);
        // The count and the time setting are put in place before the graph runs, so they hold from
        // the first sample.
        counter->Reset();
        counter->SetPassTimes(pass);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_EQ(source->Push(Tone(100), 46), S_OK);
        ASSERT_EQ(source->Push(Tone(300), 146), S_OK);
        // The count is compared only after both samples have arrived, when it must be 100 + 300 =
        // 400.
        ASSERT_TRUE(sink->WaitSamples(2));
        LONGLONG bytes = 0;
        ASSERT_EQ(counter->GetByteCount(&bytes), S_OK);
        EXPECT_EQ(bytes, 400);
        const auto samples = sink->Samples();
        // The second sample was pushed at 146. When times are not passed, the sink finds none on
        // the sample and its record keeps the kNoTime default.
        EXPECT_EQ(samples[1].start, pass ? 146 : dshow::kNoTime);
        graph.Stop();
        counter->Reset();
        ASSERT_EQ(counter->GetByteCount(&bytes), S_OK);
        EXPECT_EQ(bytes, 0);
    }
}

}  // namespace
