// Trellim: registered by its own DllRegisterServer and created by class id, it turns PCM,
// ADPCM and MP3 streams into WAV files with their header (or a plain MP3 file), places every
// sample at its byte position, keeps the header up to date while recording, and refuses what
// it cannot write.
#include "filters/wavsink/KSDataTransformFilter.h"

#include "platform/com/Installer.h"
#include "platform/core/Registry.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pravix::testing;
using namespace pravix::testing::dsf;

// Formats as the FM graph's sources deliver them.
CMediaType PcmType(WORD channels, DWORD rate, WORD bits)
{
    // For stereo 16-bit at 32000 Hz the block is 2 * 16 / 8 = 4 bytes and the rate 32000 * 4 =
    // 128000 bytes a second. The recording tests below count their seconds of audio in that
    // figure.
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    mt.SetFormat(&w, sizeof w);
    return mt;
}

// Microsoft ADPCM, stereo 32 kHz: the wave format, samples per block and seven coefficient
// pairs (50 bytes).
CMediaType AdpcmType()
{
    constexpr std::int16_t kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // The block is 18 bytes of WAVEFORMATEX and 32 of extension: 2 for the samples per block, 2
    // for the pair count and 7 * 4 = 28 for the coefficients. cbSize has to state the same 32.
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + 32);
    WAVEFORMATEX w;
    w.wFormatTag = 0x0002;
    w.nChannels = 2;
    w.nSamplesPerSec = 32000;
    w.nBlockAlign = 2048;
    // Multiplying before dividing keeps the precision: 65536000 / 2036 gives 32188 bytes a second.
    w.nAvgBytesPerSec = 32000 * 2048 / 2036;
    w.wBitsPerSample = 4;
    w.cbSize = 32;
    std::memcpy(block.data(), &w, sizeof w);
    // Each channel spends 7 bytes of the block on its preamble, which already holds two samples.
    // The other 2048 - 14 = 2034 bytes carry one 4-bit sample for each of the two channels, so a
    // block holds 2034 + 2 = 2036 samples per channel.
    const std::uint16_t samplesPerBlock = 2036;
    const std::uint16_t count = 7;
    std::memcpy(block.data() + 18, &samplesPerBlock, 2);
    std::memcpy(block.data() + 20, &count, 2);
    std::memcpy(block.data() + 22, kCoefficients, sizeof kCoefficients);
    // The subtype stays null, so the input pin has to accept this stream on the strength of its
    // major type and format block.
    CMediaType mt(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx);
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return mt;
}

CMediaType Mp3Type()
{
    // The vector starts out zeroed and only the leading WAVEFORMATEX is filled in, so the 12
    // extension bytes stay zero. That is enough here, because an MP3 file gets no header into
    // which the block would be copied.
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + 12);
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    w.nChannels = 2;
    w.nSamplesPerSec = 32000;
    w.nAvgBytesPerSec = 16000;
    w.nBlockAlign = 1;
    w.cbSize = 12;
    std::memcpy(block.data(), &w, sizeof w);
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx);
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return mt;
}

// A file that cannot be opened comes back as an empty buffer, so the callers check the size before
// they index into the bytes.
Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian value, so 2E 00 00 00 gives 46. A buffer too short for four bytes gives
// 0xFFFFFFFF, a size none of the tests expects, and the comparison fails instead of reading past
// the end.
std::uint32_t Dword(const Bytes& b, std::size_t at)
{
    return b.size() >= at + 4 ? std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                                    std::uint32_t(b[at + 3]) << 24
                              : 0xFFFFFFFF;
}

// A square-ish tone, so the audio is not silence.
Bytes Tone(std::size_t bytes)
{
    Bytes out(bytes);
    // The value depends on the index alone: 64 bytes of 0xE0, then 64 of 0x20, and so on. A test
    // can therefore call Tone again with the same length to get the expected audio, and a shifted
    // or swapped part shows up as a mismatch.
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((i / 64) % 2 ? 0x20 : 0xE0);
    return out;
}

struct Probe {
    bool ok = false;
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
    double duration = 0;
};

Probe ProbeFile(const fs::path& file)
{
    // Each early return leaves ok false, so a caller that asserts ok stops before it looks at the
    // other fields.
    const auto r = RunTool("ffprobe", {"-v", "error", "-show_streams", "-of", "json", file.string()});
    Probe p;
    if (r.exitCode != 0)
        return p;
    // The last argument turns exceptions off; malformed output becomes a discarded value, which
    // the next line tests for.
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("streams") || j["streams"].empty())
        return p;
    const auto& s = j["streams"][0];
    p.ok = true;
    p.codec = s.value("codec_name", "");
    p.channels = s.value("channels", 0);
    // ffprobe prints the sample rate and the duration as JSON strings but the channel count as a
    // number, hence the conversions here and not above.
    p.sampleRate = std::stoi(s.value("sample_rate", "0"));
    p.duration = std::stod(s.value("duration", "0"));
    return p;
}

class Trellim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be up and the classes registered before a test body runs, since the tests
        // create their filters by class id. A failed installer step ends the test with the first
        // problem it reported.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        dshow::RegisterStandardFilters();
        const auto installed = platform::install::RunInstallerStep();
        ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
    }
    void TearDown() override { CoUninitialize(); }
};

// Source -> Trellim -> File Writer (or another sink), created by class id.
struct SinkRig {
    SinkRig(const CMediaType& type, const fs::path& file, LONG bufferBytes = 64 * 1024)
        : source(TestSource::Create(type, bufferBytes, &sourceImpl))
    {
        EXPECT_EQ(sink.CoCreateInstance(CLSID_KSDataTransformFilter), S_OK);
        EXPECT_EQ(writer.CoCreateInstance(CLSID_FileWriter), S_OK);
        auto fileSink = writer.As<IFileSinkFilter2>();
        const std::u16string name = dshow::Utf16(file.string());
        EXPECT_EQ(fileSink->SetFileName(name.c_str(), nullptr), S_OK);
        EXPECT_EQ(fileSink->SetMode(AM_FILE_OVERWRITE), S_OK);
        // The results are stored and not asserted, because the fatal ASSERT macros cannot be used
        // in a constructor. Tests that care about the connection check these fields themselves.
        connectedIn = sourceImpl->Output()->Connect(PinNamed(sink, "In"), nullptr);
        connectedOut = PinNamed(sink, "Out")->Connect(Pins(writer, PINDIR_INPUT)[0], nullptr);
    }
    HRESULT Start()
    {
        // Filters are started from the far end upwards, so that each one is ready to receive
        // before the filter in front of it can deliver. The first failure ends the sequence and is
        // returned.
        HRESULT hr = writer->Pause();
        if (SUCCEEDED(hr))
            hr = sink->Pause();
        if (SUCCEEDED(hr))
            hr = source->Pause();
        return hr;
    }
    HRESULT Stop()
    {
        // The source stops first so that no more audio arrives, and the writer stops last because
        // the sink still has to complete the file through it. Only the sink's result is returned,
        // as that is where a header that could not be written is reported.
        source->Stop();
        const HRESULT hr = sink->Stop();
        writer->Stop();
        return hr;
    }
    // After a test has called Stop itself this stops the graph a second time, which must not alter
    // the finished file. The tests that read the file after the rig's scope has closed cover that
    // as well.
    ~SinkRig() { Stop(); }
    // The temporary interface pointer is released at once, but the sink member still holds its
    // reference, so the result is usable for as long as the rig lives.
    CKSDataTransformFilter* Filter() { return static_cast<CKSDataTransformFilter*>(sink.As<IBaseFilter>().Get()); }

    // This must stay declared before source. Members are initialised in declaration order, so if
    // it came later its nullptr would overwrite the pointer that TestSource::Create has just
    // stored.
    TestSource* sourceImpl = nullptr;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> sink;
    ComPtr<IBaseFilter> writer;
    HRESULT connectedIn = E_FAIL;
    HRESULT connectedOut = E_FAIL;
};

TEST_F(Trellim, RegistersItsClassAndFilterAndIsCreatedByClassId)
{
    const auto filter = dshow::FindRegisteredFilter(CLSID_KSDataTransformFilter);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->name, "KS Data Transform filter");
    EXPECT_EQ(filter->merit, 0x600000u);
    EXPECT_TRUE(filter->pins.empty());
    platform::RegKey key;
    // The class id is spelled out as text, so the key name is checked on its own and not through
    // the constant used above.
    ASSERT_EQ(key.Open(platform::RegRoot::ClassesRoot, "CLSID\\{6A1D6BA2-77DB-4E02-B382-52763CA61E90}\\InprocServer32"),
              ERROR_SUCCESS);
    EXPECT_EQ(key.QueryString("ThreadingModel"), "Both");
    ComPtr<IBaseFilter> sink;
    ASSERT_EQ(sink.CoCreateInstance(CLSID_KSDataTransformFilter), S_OK);
    EXPECT_TRUE(PinNamed(sink, "In"));
    EXPECT_TRUE(PinNamed(sink, "Out"));
}

struct HeaderCase {
    const char* what;
    CMediaType type;
    // Offset of the first audio byte: 12 for RIFF, size and WAVE, 8 for the fmt chunk's head, the
    // format block, and 8 for the data chunk's head. An 18-byte block gives 46 and a 50-byte block
    // 78.
    std::uint32_t headerBytes;
    std::uint32_t audioBytes;
    const char* codec;  // what ffprobe reads, empty: not probed
};

// The header of each format: its size, the RIFF and data sizes, the format block as connected;
// MP3 has none and starts at offset 0. Every file is read back by ffprobe.
TEST_F(Trellim, EachFormatGetsItsHeaderAndTheAudioFollowsIt)
{
    // The audio sizes are even, so no pad byte enters the sums. The 4096 bytes of ADPCM are two
    // whole blocks of 2048, one for each of the two pushes below.
    const HeaderCase cases[] = {
        {"PCM, 18-byte format", PcmType(2, 32000, 16), 46, 1000, "pcm_s16le"},
        {"ADPCM, 50-byte format", AdpcmType(), 78, 4096, "adpcm_ms"},
        {"MP3, no header", Mp3Type(), 0, 1000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = TempDir("header") / "out.wav";
        {
            // The inner scope destroys the rig, and with it the writer, before the file is read
            // back.
            SinkRig rig(c.type, file);
            ASSERT_EQ(rig.connectedIn, S_OK);
            ASSERT_EQ(rig.connectedOut, S_OK);
            ASSERT_EQ(rig.Start(), S_OK);
            EXPECT_EQ(rig.Filter()->HeaderSize(), c.headerBytes);
            const Bytes audio = Tone(c.audioBytes);
            // The audio goes in as two samples, so the second one lands correctly only if the
            // filter advances its position by the size of the first.
            ASSERT_EQ(rig.sourceImpl->Push(Bytes(audio.begin(), audio.begin() + c.audioBytes / 2)), S_OK);
            ASSERT_EQ(rig.sourceImpl->Push(Bytes(audio.begin() + c.audioBytes / 2, audio.end())), S_OK);
            EXPECT_EQ(rig.Stop(), S_OK);
        }
        const Bytes bytes = ReadFile(file);
        ASSERT_EQ(bytes.size(), c.headerBytes + c.audioBytes);
        EXPECT_TRUE(std::equal(bytes.begin() + c.headerBytes, bytes.end(), Tone(c.audioBytes).begin()));
        if (c.headerBytes == 0)
            continue;
        const std::uint32_t f = c.type.cbFormat;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // A RIFF size leaves out its own 8-byte chunk head. The PCM case gives 1000 + 46 - 8 =
        // 1038 here, while its data size, at offset 24 + 18 = 42, is 1000.
        EXPECT_EQ(Dword(bytes, 4), c.audioBytes + c.headerBytes - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Dword(bytes, 16), f);
        EXPECT_EQ(std::memcmp(bytes.data() + 20, c.type.pbFormat, f), 0);
        EXPECT_EQ(std::string(bytes.begin() + 20 + f, bytes.begin() + 24 + f), "data");
        EXPECT_EQ(Dword(bytes, 24 + f), c.audioBytes);
        const Probe probe = ProbeFile(file);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_EQ(probe.sampleRate, 32000);
    }
}

// An odd amount of audio (8-bit mono) is followed by a pad byte that the RIFF size counts and
// the data size does not.
TEST_F(Trellim, AnOddDataSizeIsPadded)
{
    const fs::path file = TempDir("odd") / "odd.wav";
    {
        SinkRig rig(PcmType(1, 8000, 8), file);
        ASSERT_EQ(rig.Start(), S_OK);
        ASSERT_EQ(rig.sourceImpl->Push(Tone(1001)), S_OK);
        EXPECT_EQ(rig.Stop(), S_OK);
    }
    const Bytes bytes = ReadFile(file);
    // The header and audio end at 46 + 1001 = 1047 and the pad byte makes it 1048, so the RIFF
    // size is 1040 while the data size stays 1001.
    ASSERT_EQ(bytes.size(), 46u + 1001 + 1);
    EXPECT_EQ(Dword(bytes, 4), 46u + 1001 + 1 - 8);
    EXPECT_EQ(Dword(bytes, 42), 1001u);
    // The last tone byte has index 1000, and 1000 / 64 = 15 is odd, so it is 0x20. A final zero
    // can therefore only be the pad.
    EXPECT_EQ(bytes.back(), 0);
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codec, "pcm_u8");
    EXPECT_NEAR(probe.duration, 1001.0 / 8000, 0.001);
}

// While recording, the header follows the audio every second: the file read in the middle of a
// recording already is a WAV of what has been written.
TEST_F(Trellim, TheHeaderIsBroughtUpToDateWhileRecording)
{
    const fs::path file = TempDir("live") / "live.wav";
    SinkRig rig(PcmType(2, 32000, 16), file);
    ASSERT_EQ(rig.Start(), S_OK);
    Bytes bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 46u) << "the header is there from the start";
    EXPECT_EQ(Dword(bytes, 42), 0u);
    const std::size_t second = 128000;
    // Five half seconds are 320000 bytes, or 2.5 seconds. The header last changed when the fourth
    // push completed 256000 bytes, so the file is ahead of its header by 64000 bytes until the
    // stop brings the size to 320000.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(rig.sourceImpl->Push(Tone(second / 2)), S_OK);
    bytes = ReadFile(file);
    EXPECT_EQ(Dword(bytes, 42), 2 * second) << "updated after each whole second";
    EXPECT_EQ(Dword(bytes, 4), 2 * second + 46 - 8);
    EXPECT_EQ(rig.Stop(), S_OK);
    EXPECT_EQ(Dword(ReadFile(file), 42), 5 * second / 2);
}

// A recording process killed in the middle leaves a WAV file that plays up to the last
// header update.
TEST_F(Trellim, AWavCutOffByKillingTheProcessIsStillReadable)
{
    const fs::path file = TempDir("killed") / "killed.wav";
    // The child uses this pipe to say that its pushes are done, so the parent kills it at a known
    // point and not after a guessed delay.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        SinkRig rig(PcmType(2, 32000, 16), file);
        bool ok = rig.Start() == S_OK;
        // Six pushes of 64000 bytes make exactly three seconds, so the last header update covers
        // all the audio and the sizes below can be exact.
        for (int i = 0; ok && i < 6; ++i)
            ok = rig.sourceImpl->Push(Tone(64000)) == S_OK;
        const char mark = ok ? 'y' : 'n';
        (void)!write(ready[1], &mark, 1);
        // The child must not leave this block: the rig's destructor would stop the graph and
        // complete the header, and the child would go on to run the rest of the test.
        for (;;)
            pause();  // recording on until the parent kills it
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking, and signalled becomes false. The 30 second limit on poll covers a child that
    // hangs.
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char mark = 0;
    const bool signalled = poll(&wait, 1, 30000) == 1 && read(ready[0], &mark, 1) == 1;
    // The child is killed and reaped before any assertion, so a failing test leaves no process
    // behind.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    ASSERT_TRUE(signalled);
    ASSERT_EQ(mark, 'y');
    const Bytes bytes = ReadFile(file);
    EXPECT_EQ(bytes.size(), 46u + 384000);
    EXPECT_EQ(Dword(bytes, 42), 384000u);
    const Probe probe = ProbeFile(file);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codec, "pcm_s16le");
    EXPECT_NEAR(probe.duration, 3.0, 0.01);
}

// A delivery that fails is not counted: the next sample takes its place. Without an IStream
// downstream the stop reports that the header could not be written.
TEST_F(Trellim, AFailedDeliveryIsNotCountedAndAStreamlessPeerFailsTheStop)
{
    TestSource* sourceImpl = nullptr;
    auto source = TestSource::Create(PcmType(2, 32000, 16), 4096, &sourceImpl);
    ComPtr<IBaseFilter> sink;
    ASSERT_EQ(sink.CoCreateInstance(CLSID_KSDataTransformFilter), S_OK);
    TestSink* receiverImpl = nullptr;
    auto receiver = TestSink::Create(CMediaType(), &receiverImpl);
    ASSERT_EQ(sourceImpl->Output()->Connect(PinNamed(sink, "In"), nullptr), S_OK);
    ASSERT_EQ(PinNamed(sink, "Out")->Connect(receiverImpl->Input(), nullptr), S_OK);
    ASSERT_EQ(receiver->Pause(), S_OK);
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);
    // Sample times are byte positions in the file. This sample covers 46 to 146, the refused one
    // would have covered 146 to 346, and the third starts at 146 again and ends at 446.
    ASSERT_EQ(sourceImpl->Push(Tone(100)), S_OK);
    receiverImpl->FailWith(E_FAIL);
    EXPECT_NE(sourceImpl->Push(Tone(200)), S_OK);
    receiverImpl->FailWith(S_OK);
    ASSERT_EQ(sourceImpl->Push(Tone(300)), S_OK);
    const auto samples = receiverImpl->Samples();
    ASSERT_EQ(samples.size(), 3u) << "the sink keeps the sample it refused";
    EXPECT_EQ(samples[0].start, 46);
    EXPECT_EQ(samples[0].stop, 146);
    EXPECT_EQ(samples[1].start, 146);
    EXPECT_EQ(samples[2].start, 146) << "the refused sample's place is taken";
    EXPECT_EQ(samples[2].stop, 446);
    EXPECT_FALSE(samples[0].syncPoint);
    source->Stop();
    EXPECT_FALSE(SUCCEEDED(sink->Stop()));
    receiver->Stop();
}

// The input takes wave formats with a whole WAVEFORMATEX only; the output connects as
// stream/WAVE only.
TEST_F(Trellim, ItTakesWaveFormatsInAndGivesOnlyStreamWaveOut)
{
    ComPtr<IBaseFilter> sink;
    ASSERT_EQ(sink.CoCreateInstance(CLSID_KSDataTransformFilter), S_OK);
    CMediaType shortFormat(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    // These bytes are the PCM format tag in little-endian order, so the refusal must come from the
    // length of the block and not from an unknown format.
    const BYTE tag[2] = {1, 0};
    shortFormat.SetFormat(tag, sizeof tag);
    struct InputCase {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    const InputCase inputs[] = {
        {"PCM", PcmType(2, 48000, 16), true},
        {"a wave format of two bytes", shortFormat, false},
        {"no format block", CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None), false},
    };
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.what);
        TestSource* sourceImpl = nullptr;
        auto source = TestSource::Create(c.type, 4096, &sourceImpl);
        const HRESULT hr = sourceImpl->Output()->Connect(PinNamed(sink, "In"), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted);
        if (SUCCEEDED(hr)) {
            // Disconnect releases one end only, so both pins are disconnected. Otherwise the
            // shared sink would still be connected when the next case tries its input.
            PinNamed(sink, "In")->Disconnect();
            sourceImpl->Output()->Disconnect();
        }
    }
    TestSource* sourceImpl = nullptr;
    auto source = TestSource::Create(PcmType(2, 48000, 16), 4096, &sourceImpl);
    // The input is connected first, because the output's buffer size checked at the end is taken
    // from it: the source was created with 4096 bytes.
    ASSERT_EQ(sourceImpl->Output()->Connect(PinNamed(sink, "In"), nullptr), S_OK);
    TestSink* audioSinkImpl = nullptr;
    auto audioSink = TestSink::Create(CMediaType(MEDIATYPE_Audio), &audioSinkImpl);
    EXPECT_FALSE(SUCCEEDED(PinNamed(sink, "Out")->Connect(audioSinkImpl->Input(), nullptr)));
    CMediaType pcm = PcmType(2, 48000, 16);
    EXPECT_NE(PinNamed(sink, "Out")->QueryAccept(&pcm), S_OK);
    CMediaType wave(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
    EXPECT_EQ(PinNamed(sink, "Out")->QueryAccept(&wave), S_OK);
    TestSink* streamSinkImpl = nullptr;
    auto streamSink = TestSink::Create(CMediaType(MEDIATYPE_Stream), &streamSinkImpl);
    EXPECT_EQ(PinNamed(sink, "Out")->Connect(streamSinkImpl->Input(), nullptr), S_OK);
    ALLOCATOR_PROPERTIES props{};
    IMemAllocator* allocator = static_cast<CKSDataTransformFilter*>(sink.Get())->OutputPin()->Allocator();
    ASSERT_NE(allocator, nullptr);
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 1);
    EXPECT_EQ(props.cbBuffer, 4096) << "one buffer of the input's size";
}

}  // namespace
