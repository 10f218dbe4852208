// Playback of recordings and of a growing time-shift file: the time-shift sources and the
// program-stream splitters feeding the decoders, seeking on a finished file and on a file
// that a recording graph is still writing, and RenderFile through the async file source.
#include "CaptureKit.h"
#include "VtableCall.h"

#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/outside/TimeShiftApi.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

// DirectShow times count units of 100 ns, so a second is 10,000,000 of them. Multiplying by this
// constant gives positions to seek to, and dividing a time by it as a double gives seconds for the
// comparisons with a tolerance.
constexpr REFERENCE_TIME kSecond = 10'000'000;

// Records `seconds` of the CyberLink chain into `file`, finished with its end code.
void RecordFile(const fs::path& file, double seconds, const CodecSet& set = CyberLinkSet())
{
    CaptureChain chain(set, file);
    // A failed ASSERT in a helper leaves the helper but not the test that called it. The test then
    // goes on with whatever file there is, so a recording that fails here is the cause of the
    // failures reported after it.
    ASSERT_TRUE(chain.Connect());
    ASSERT_EQ(chain.graph.Run(), S_OK);
    chain.Push(seconds);
    // The order is end, wait, stop. EC_COMPLETE comes once the ended streams have run through the
    // graph, so waiting for it before ending them would time out, and stopping first could leave
    // the tail of the file unwritten.
    chain.EndStreams();
    ASSERT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
    chain.graph.Stop();
}

// Source, splitter and decoders of a playback codec set, into two collecting sinks.
struct PlaybackGraph {
    // Declared first and so destroyed last: the filter pointers and the seeking pointer below are
    // released while the graph object is still there.
    TestGraph graph;
    ComPtr<IBaseFilter> source, splitter, videoDecoder, audioDecoder, videoSinkFilter, audioSinkFilter;
    // Plain pointers to the objects held by videoSinkFilter and audioSinkFilter. They own no
    // reference, so they are good just as long as this struct is.
    CollectSink* videoSink = nullptr;
    CollectSink* audioSink = nullptr;

    // Creates, loads and adds the filters but connects nothing; that is left to Build, whose
    // result a test can judge. A fatal assertion needs to return from its function, which gtest
    // does not support in a constructor, so a failure here is recorded and the construction
    // carries on.
    PlaybackGraph(const fs::path& file, const OutsideClass& sourceClass, const OutsideClass& splitterClass, const OutsideClass& video,
                  const OutsideClass& audio)
    {
        // CoCreateInstance finds a class through its registration, so both registrations precede
        // the first creation. They run again with each graph a test builds and have to bear the
        // repetition.
        RegisterOutsideServer();
        dshow::RegisterStandardFilters();  // the file source and the renderers
        EXPECT_EQ(source.CoCreateInstance(sourceClass.clsid), S_OK);
        EXPECT_EQ(splitter.CoCreateInstance(splitterClass.clsid), S_OK);
        EXPECT_EQ(videoDecoder.CoCreateInstance(video.clsid), S_OK);
        EXPECT_EQ(audioDecoder.CoCreateInstance(audio.clsid), S_OK);
        // Detach gives up the reference that Create returned and Attach takes it over without
        // adding one. The count stays balanced, and the second argument gives the test its direct
        // pointer to the sink.
        videoSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Video), &videoSink).Detach());
        audioSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Audio), &audioSink).Detach());
        graph.Add(source, "Time Shift");
        // The file has to be loaded before Build, because the splitter judges the file's content
        // when it is connected to the source.
        EXPECT_EQ(source.As<IFileSourceFilter>()->Load(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
        graph.Add(splitter, "Mpeg TimeShift Filter");
        graph.Add(videoDecoder, video.name);
        graph.Add(audioDecoder, audio.name);
        graph.Add(videoSinkFilter, "video sink");
        graph.Add(audioSinkFilter, "audio sink");
    }

    // As the playback server builds its time-shift graph: source to splitter, then each output onwards.
    HRESULT Build()
    {
        // The source connection comes first since its result tells whether the file holds streams
        // at all. Its error is returned unchanged, and the test with damaged files expects some of
        // its files to fail here.
        HRESULT hr = graph.Builder()->Connect(FirstPin(source, PINDIR_OUTPUT), FirstPin(splitter, PINDIR_INPUT));
        if (FAILED(hr))
            return hr;
        auto video = PinNamed(splitter, "Video");
        auto audio = PinNamed(splitter, "Audio");
        // Both streams are required: a splitter that shows just one of the two pins makes Build
        // fail although the source is already connected.
        if (!video || !audio)
            return E_FAIL;
        // Each condition stores its result in hr, and || stops at the first failure, so the code
        // returned belongs to the connection that failed. Connections made before it stay in
        // place.
        if (FAILED(hr = graph.Connect(video, FirstPin(videoDecoder, PINDIR_INPUT))) ||
            FAILED(hr = graph.Connect(FirstPin(videoDecoder, PINDIR_OUTPUT), videoSink->Input())) ||
            FAILED(hr = graph.Connect(audio, FirstPin(audioDecoder, PINDIR_INPUT))) ||
            FAILED(hr = graph.Connect(FirstPin(audioDecoder, PINDIR_OUTPUT), audioSink->Input())))
            return hr;
        return S_OK;
    }

    // Null means that the graph offers no seeking, which a caller can test for. The member keeps
    // one reference and the caller gets another; the tests ask once per graph and hold on to the
    // result.
    ComPtr<IMediaSeeking> Seeking() { return graph.Builder()->QueryInterface(IID_PPV_ARGS(&seeking_)) == S_OK ? seeking_ : nullptr; }

private:
    ComPtr<IMediaSeeking> seeking_;
};

// The four classes of one playback set, so that a test can loop over both sets with the same
// steps. The name labels the failures of a round through SCOPED_TRACE.
struct SetClasses {
    const char* name;
    OutsideClass source, splitter, video, audio;
};
const SetClasses kHtPlayback{"HT", kHtTimeShiftSource, kHtMpeg2Splitter, kHtVideoDecoder, kHtAudioDecoder};
// This set pairs the CyberLink source and splitter with the two kDtv decoders, the same ones that
// RenderFile is expected to choose in a later test.
const SetClasses kClPlayback{"CyberLink", kClTimeShiftSource, kClMpeg2Splitter, kDtvVideoDecoder, kDtvAudioDecoder};

// Copies samples of every segment in the order the sink holds them. A negative start marks a
// picture before the play position, and a start of exactly 0 is kept.
std::vector<Received> Pictures(CollectSink* sink, bool withPreroll = false)
{
    std::vector<Received> out;
    for (auto& s : sink->Samples())
        if (withPreroll || s.start >= 0)
            out.push_back(s);
    return out;
}

// Adds up the audio of all segments, so after a seek during play the result covers what was heard
// before the seek as well.
REFERENCE_TIME PcmDuration(CollectSink* sink, int bytesPerSecond)
{
    std::int64_t bytes = 0;
    for (const auto& s : sink->Samples())
        bytes += s.size;
    // Multiplying before dividing keeps the fraction of a second, and 64 bits leave room for it.
    // At 192,000 bytes a second, 768,000 bytes give 768,000 * 10,000,000 / 192,000 = 40,000,000,
    // which is 4 s.
    return bytes * kSecond / bytesPerSecond;
}

}  // namespace

// Plays one recording through both sets in turn. The file is recorded once, so a difference
// between the rounds comes from the playback classes and not from the material.
TEST(Playback, AFinishedRecordingPlaysThroughEitherSetWithItsDurationAndEveryPicture)
{
    const auto file = pravix::testing::TempDir("play") / "rec.mpg";
    RecordFile(file, 4.0);
    for (const auto* set : {&kHtPlayback, &kClPlayback}) {
        SCOPED_TRACE(set->name);
        PlaybackGraph g(file, set->source, set->splitter, set->video, set->audio);
        ASSERT_EQ(g.Build(), S_OK);
        auto seeking = g.Seeking();
        ASSERT_TRUE(seeking);
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        // Four seconds at 25 pictures a second are 100 pictures with 99 intervals of 40 ms between
        // them, which makes 3.96 s. The tolerance is slightly more than one picture.
        EXPECT_NEAR(double(duration) / kSecond, 3.96, 0.05) << "from the first picture's time to the last one's";
        LONGLONG earliest = -1, latest = -1;
        ASSERT_EQ(seeking->GetAvailable(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, 0);
        // In a finished file the available range is the whole file, so its end must equal the
        // duration exactly, without a tolerance.
        EXPECT_EQ(latest, duration);

        ASSERT_EQ(g.graph.Run(), S_OK);
        EXPECT_TRUE(g.videoSink->WaitEndOfStream()) << "a finished file ends";
        EXPECT_TRUE(g.audioSink->WaitEndOfStream());
        // The samples are examined after the stop, when the streaming threads no longer deliver
        // into the sinks.
        g.graph.Stop();
        const auto pictures = Pictures(g.videoSink);
        // This has to be an ASSERT, because front and back below must not be called on an empty
        // vector.
        ASSERT_EQ(pictures.size(), 100u);
        // Media time 0 is the first sound, which the encoder's priming puts 481 samples
        // (10 ms) ahead of the first picture.
        EXPECT_NEAR(double(pictures.front().start) / kSecond, 0.0, 0.011) << "the first picture is at the start of the file";
        // Unlike the checks in seconds, this one is exact: a gap or a wrong stamp between the
        // first and the last picture moves the difference even if the count is right.
        EXPECT_EQ(pictures.back().start - pictures.front().start, 99 * kFrameTime25);
        // 48,000 samples a second at 4 bytes each, two channels of 16 bits, are 192,000 bytes a
        // second.
        EXPECT_NEAR(double(PcmDuration(g.audioSink, 48000 * 4)) / kSecond, 4.0, 0.1);
    }
}

namespace {

// The pictures of `segment` that are not preroll.
std::vector<Received> ShownIn(CollectSink* sink, int segment)
{
    // The first run delivers segment 1, and a seek while the graph runs opens the next one. The
    // number separates pictures delivered before a seek from those after it; a position set before
    // the run still belongs to segment 1.
    std::vector<Received> out;
    for (const auto& s : sink->Samples())
        if (s.segment == segment && s.start >= 0)
            out.push_back(s);
    return out;
}

}  // namespace

// Decoding can start only at a key picture, so a seek may have to begin reading ahead of the
// wanted position. These extra pictures must not reach the sink, and the first one that does is
// stamped relative to the position, not to the start of the file.
TEST(Playback, SeekingAFinishedRecordingStartsAtTheKeyPictureAndStampsFromThePosition)
{
    const auto file = pravix::testing::TempDir("seek") / "rec.mpg";
    RecordFile(file, 4.0);
    // The expected counts follow from 100 pictures in 4 s: from second 2 there remain 2 * 25 = 50,
    // from second 1 there remain 3 * 25 = 75. A position past the end leaves just the end of the
    // file, and the value 1 selects the looser check below.
    struct Case {
        const char* what;
        bool whileRunning;
        REFERENCE_TIME position;
        std::size_t shown;  // pictures from the position to the end
    } cases[] = {
        {"set before the run", false, 2 * kSecond, 50},
        {"while running", true, 1 * kSecond, 75},
        {"past the end: the last second there is", false, 9 * kSecond, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackGraph g(file, kHtPlayback.source, kHtPlayback.splitter, kHtPlayback.video, kHtPlayback.audio);
        ASSERT_EQ(g.Build(), S_OK);
        auto seeking = g.Seeking();
        ASSERT_TRUE(seeking);
        // SetPositions takes a pointer to a time it may write to, so it gets a copy and not the
        // const case.
        LONGLONG at = c.position;
        if (!c.whileRunning) {
            // The null pointer together with 0, which is AM_SEEKING_NoPositioning, leaves the stop
            // position as it is.
            ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
        }
        ASSERT_EQ(g.graph.Run(), S_OK);
        int segment = 1;
        if (c.whileRunning) {
            // Twenty pictures prove that the first segment is really playing, so the seek
            // interrupts a running stream and does not overtake its start.
            ASSERT_TRUE(g.videoSink->WaitSamples(20)) << "playing from the start first";
            ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
            segment = 2;
        }
        ASSERT_TRUE(g.videoSink->WaitEndOfStream());
        ASSERT_TRUE(g.audioSink->WaitEndOfStream());
        g.graph.Stop();
        const auto shown = ShownIn(g.videoSink, segment);
        if (c.shown > 1) {
            // Picture times do not fall on whole seconds, as the first picture lies about 10 ms
            // after media time 0. One picture more or less at the position is therefore accepted.
            EXPECT_NEAR(double(shown.size()), double(c.shown), 1.0);
        } else {
            EXPECT_LE(shown.size(), 2u) << "at most the last picture or two";
        }
        // Even a seek past the end has to show something, and front below needs an element.
        ASSERT_FALSE(shown.empty());
        EXPECT_LT(shown.front().start, kFrameTime25) << "the picture at the position comes first, at time 0";
        // This loop reads the sink's raw samples on purpose. ShownIn has already dropped negative
        // starts, so checking its result would prove nothing.
        for (const auto& s : g.videoSink->Samples()) {
            if (s.segment == segment) {
                EXPECT_GE(s.start, 0) << "pictures before the position are decoded as preroll, not shown";
            }
        }
        if (c.shown > 1) {
            const double audioSeconds = double(PcmDuration(g.audioSink, 48000 * 4)) / kSecond;
            // An upper bound with half a second to spare: from second 2 it is 4 - 2 + 0.5 = 2.5 s.
            // In the running case the sum includes the first segment, which may have played up to
            // the whole file, so 4 s are added and the bound is 7.5 s.
            EXPECT_LT(audioSeconds, 4.0 - double(c.position) / kSecond + 0.5 + (c.whileRunning ? 4.0 : 0.0));
        }
    }
}

// Two graphs work on one file at the same time. The writer pushes 2 s, then 2 s, then 1 s and the
// end, while the reader plays, waits for new data, seeks back and at last meets the end code. The
// order of pushes and waits decides how many pictures each step can expect.
TEST(Playback, AGrowingTimeShiftFileIsFollowedSeekedAndEndedWhenTheRecordingStops)
{
    const auto file = pravix::testing::TempDir("growing") / "TimeShift.mpg";
    CaptureChain writer(CyberLinkSet(), file);
    ASSERT_TRUE(writer.Connect());
    ASSERT_EQ(writer.graph.Run(), S_OK);
    // The writer needs to have put streams into the file before the reader is built, as the
    // reader's splitter is connected to it straight away.
    writer.Push(2.0);

    PlaybackGraph reader(file, kHtPlayback.source, kHtPlayback.splitter, kHtPlayback.video, kHtPlayback.audio);
    ASSERT_EQ(reader.Build(), S_OK);
    auto timeShift = InterfaceOf(reader.source, ITimeShiftSource::kIid);
    ASSERT_TRUE(timeShift);
    auto seeking = reader.Seeking();
    ASSERT_TRUE(seeking);
    // Starting from -1 keeps an output that was not written from passing for a valid 0.
    int earliest = -1, latest = -1;
    // Slot 4 is told by a selector which end of the file to report. It counts in seconds, whereas
    // IMediaSeeking below counts in units of 100 ns.
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftEarliest, &earliest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftLatest, &latest), S_OK);
    EXPECT_GE(latest, 1) << "what the writer has flushed of two seconds";
    LONGLONG durationBefore = 0;
    ASSERT_EQ(seeking->GetDuration(&durationBefore), S_OK);

    ASSERT_EQ(reader.graph.Run(), S_OK);
    ASSERT_TRUE(reader.videoSink->WaitSamples(40)) << "what is there plays";
    writer.Push(2.0);
    // The first push holds 50 pictures, so 90 can be reached only with pictures from the second
    // one. The full 100 are not asked for, because the writer may not have flushed its newest data
    // yet.
    ASSERT_TRUE(reader.videoSink->WaitSamples(90)) << "the reader follows the file as it grows";
    EXPECT_EQ(reader.videoSink->EndOfStreams(), 0) << "a file that is still written has no end yet";
    int latestAfter = 0;
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftLatest, &latestAfter), S_OK);
    EXPECT_GT(latestAfter, latest);
    LONGLONG durationAfter = 0;
    ASSERT_EQ(seeking->GetDuration(&durationAfter), S_OK);
    // Two more seconds were pushed. Asking for more than one second of growth leaves room for what
    // is not yet flushed.
    EXPECT_GT(durationAfter, durationBefore + kSecond);

    // Back to the first second while both graphs run.
    LONGLONG at = 1 * kSecond;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
    // The second argument restricts the count to segment 2. Between second 1 and second 4 lie 75
    // pictures, so 60 are available without waiting for the next push.
    ASSERT_TRUE(reader.videoSink->WaitSamples(60, 2)) << "the pictures from the first second come again";
    writer.Push(1.0);
    writer.EndStreams();
    ASSERT_TRUE(writer.graph.WaitForEvent(EC_COMPLETE));
    writer.graph.Stop();  // the program end code closes the file

    ASSERT_TRUE(reader.videoSink->WaitEndOfStream()) << "the finished file ends the stream";
    reader.graph.Stop();
    // Five seconds were pushed and segment 2 starts at second 1, which leaves 4 * 25 = 100
    // pictures. What segment 1 showed is not counted.
    EXPECT_NEAR(double(ShownIn(reader.videoSink, 2).size()), 100.0, 1.0) << "from the first second to the end of five";
}

// A source that follows its file waits for more data when it reaches the end, so such a stream has
// no end of its own. Switching the following off has to reach a source that is already waiting and
// bring the end of stream to both sinks.
TEST(Playback, FollowingSwitchedOffEndsAStreamWhoseFileStopsGrowing)
{
    const auto whole = pravix::testing::TempDir("follow") / "rec.mpg";
    RecordFile(whole, 3.0);
    // The first half of a recording, without its end code: to the source it is still being written.
    const auto file = whole.parent_path() / "TimeShift.mpg";
    fs::copy_file(whole, file);
    // Three seconds are 75 pictures, so half of the bytes hold roughly 37. That is enough for the
    // wait for 20 below and for the final check on more than 30.
    fs::resize_file(file, fs::file_size(whole) / 2);

    PlaybackGraph g(file, kHtPlayback.source, kHtPlayback.splitter, kHtPlayback.video, kHtPlayback.audio);
    ASSERT_EQ(g.Build(), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.videoSink->WaitSamples(20));
    EXPECT_EQ(g.videoSink->EndOfStreams(), 0) << "it waits for more";
    auto timeShift = InterfaceOf(g.source, ITimeShiftSource::kIid);
    ASSERT_EQ(CallSlot(timeShift, 3, 0, 0), S_OK) << "as the playback server calls it before it lets the source go";
    EXPECT_TRUE(g.videoSink->WaitEndOfStream());
    EXPECT_TRUE(g.audioSink->WaitEndOfStream());
    g.graph.Stop();
    EXPECT_GT(Pictures(g.videoSink).size(), 30u);
}

namespace {

// With this source the end of the file is the end of the stream, end code or not. A time-shift
// source would take a file that was cut short for one still being written and wait.
const OutsideClass kFileSource{CLSID_AsyncReader, "File Source (Async.)"};

// The empty braces make a default iterator, which marks the end of the stream. Binary mode keeps
// the bytes as they are, and a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Truncating removes the content of the previous case when a name is used again, and empty input
// still creates the file. The stream closes on return, so the bytes are in the file before a graph
// opens it.
void WriteAll(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites a range with xorshift noise from a fixed start value, so each run of the tests
// damages a file in the same way. The range is clipped at the end: with 1000 bytes, from 900 and a
// count of 300, just the last 100 change. The start value must not be 0, since the shifts would
// then produce zeros for ever.
void Scramble(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    std::uint32_t x = 0x9E3779B9u;
    for (std::size_t i = from; i < std::min(bytes.size(), from + count); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<std::uint8_t>(x);
    }
}

}  // namespace

// Each case makes a damaged file out of one good recording. Either the connection is refused, or
// the graph must run to the end of both streams and show a number of pictures between the case's
// minimum and the 100 of the whole recording.
TEST(Playback, DamagedFilesPlayWhatCanBePlayedOrAreRefusedWithoutACrash)
{
    const auto dir = pravix::testing::TempDir("damaged");
    const auto good = dir / "good.mpg";
    RecordFile(good, 4.0);
    const auto bytes = ReadAll(good);
    // The functions in make run when their case does, and those that need the recording refer to
    // bytes, which outlives the loop. The minimum counts leave a margin: a cut at 60 percent keeps
    // about 60 pictures, and 45 are asked for.
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> make;
        bool connects;
        std::size_t leastPictures;
    } cases[] = {
        {"cut in the middle of a pack", [&] { return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 6 / 10 + 77); },
         true, 45},
        {"64 kB of noise in the middle",
         [&] {
             auto b = bytes;
             Scramble(b, b.size() * 4 / 10, 64 * 1024);
             return b;
         },
         true, 40},
        {"noise every 16 kB",
         [&] {
             auto b = bytes;
             // The first 100 kB stay whole, so the start of the file still shows its streams. From
             // there on 300 bytes are replaced at every 16 kB.
             for (std::size_t at = 100 * 1024; at < b.size(); at += 16 * 1024)
                 Scramble(b, at, 300);
             return b;
         },
         true, 20},
        {"nothing but noise",
         [] {
             std::vector<std::uint8_t> b(300 * 1024);
             Scramble(b, 0, b.size());
             return b;
         },
         false, 0},
        {"an empty file", [] { return std::vector<std::uint8_t>(); }, false, 0},
        {"pack headers and nothing else",
         [] {
             std::vector<std::uint8_t> b;
             // A thousand copies of one 14-byte header make 14,000 bytes in which the splitter
             // finds no stream to offer.
             for (int i = 0; i < 1000; ++i)
                 b.insert(b.end(), {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8});
             return b;
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "damaged.mpg";
        WriteAll(file, c.make());
        // The graph lives inside the loop body, so its filters are released before the next round
        // writes the same file again.
        PlaybackGraph g(file, kFileSource, kHtPlayback.splitter, kHtPlayback.video, kHtPlayback.audio);
        const HRESULT hr = g.Build();
        if (!c.connects) {
            EXPECT_TRUE(FAILED(hr)) << "the splitter refuses what holds no stream";
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(g.graph.Run(), S_OK);
        EXPECT_TRUE(g.videoSink->WaitEndOfStream()) << "the stream ends where the file does";
        EXPECT_TRUE(g.audioSink->WaitEndOfStream());
        g.graph.Stop();
        EXPECT_GE(Pictures(g.videoSink).size(), c.leastPictures);
        // Damage may cost pictures but must not add any to the 100 that were recorded.
        EXPECT_LE(Pictures(g.videoSink).size(), 100u);
    }
}

TEST(Playback, ATimeShiftFileThatHoldsNothingYetIsRefusedOnceItIsNoLongerFollowed)
{
    const auto file = pravix::testing::TempDir("empty") / "TimeShift.mpg";
    WriteAll(file, {});
    RegisterOutsideServer();
    TestGraph graph;
    ComPtr<IBaseFilter> source, splitter;
    ASSERT_EQ(source.CoCreateInstance(kHtTimeShiftSource.clsid), S_OK);
    ASSERT_EQ(splitter.CoCreateInstance(kHtMpeg2Splitter.clsid), S_OK);
    graph.Add(source, "Time Shift");
    ASSERT_EQ(source.As<IFileSourceFilter>()->Load(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
    graph.Add(splitter, "Mpeg TimeShift Filter");
    auto timeShift = InterfaceOf(source, ITimeShiftSource::kIid);
    int latest = -1;
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftLatest, &latest), S_OK);
    EXPECT_EQ(latest, 0) << "no time stamp yet";
    // Selector 3 is not one the slot knows, so it is refused and not answered with some default
    // time.
    EXPECT_EQ(CallSlot(timeShift, 4, 3, &latest), E_INVALIDARG);
    // While the source follows the file, an empty one may merely be waiting for its writer. The
    // following is switched off before the connection, so that the missing data counts as final
    // and the connect call fails.
    ASSERT_EQ(CallSlot(timeShift, 3, 0, 0), S_OK);
    EXPECT_TRUE(FAILED(graph.Builder()->Connect(FirstPin(source, PINDIR_OUTPUT), FirstPin(splitter, PINDIR_INPUT))));

    ComPtr<IBaseFilter> unloaded;
    ASSERT_EQ(unloaded.CoCreateInstance(kHtTimeShiftSource.clsid), S_OK);
    // Asked before Load, the source has no file at all, and that is an error. An empty file, in
    // contrast, answered S_OK and 0 above.
    EXPECT_EQ(CallSlot(InterfaceOf(unloaded, ITimeShiftSource::kIid), 4, kTimeShiftLatest, &latest), E_UNEXPECTED);
    // A missing folder is reported with the code for a missing file, not with a separate one for
    // the path.
    EXPECT_EQ(unloaded.As<IFileSourceFilter>()->Load(u"C:\\no such folder\\TimeShift.mpg", nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Here the graph picks the filters itself from the file alone, so the test checks its choice first
// and then that the result plays to the end.
TEST(Playback, RenderFilePlaysARecordingThroughTheSplitterTheDecodersAndTheRenderers)
{
    // htFormat is the value given to PutFormat when recording, and splitter is the class the graph
    // has to choose for the file that comes out.
    struct Case {
        const char* what;
        int htFormat;
        OutsideClass splitter;
    } cases[] = {
        {"an MPEG-2 program stream", 2, kHtMpeg2Splitter},
        {"an MPEG-1 system stream", 0, kMpeg1Splitter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = pravix::testing::TempDir("render") / "rec.mpg";
        {
            // The inner block destroys the recording chain, and with it its hold on the file,
            // before RenderFile opens the recording.
            CaptureChain chain(HtSet(), file);
            ASSERT_EQ(chain.mux.As<IHtMultiplexer>()->PutFormat(c.htFormat), S_OK);
            ASSERT_TRUE(chain.Connect());
            ASSERT_EQ(chain.graph.Run(), S_OK);
            chain.Push(1.0);
            chain.EndStreams();
            ASSERT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
            chain.graph.Stop();
        }
        dshow::RegisterStandardFilters();
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        ASSERT_EQ(graph->RenderFile(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
        std::vector<CLSID> classes;
        ComPtr<IEnumFilters> filters;
        ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
        ComPtr<IBaseFilter> f;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            CLSID clsid{};
            f->GetClassID(&clsid);
            classes.push_back(clsid);
            // Clearing f releases the filter just seen and gives Next an empty pointer to write
            // the following one into.
            f = nullptr;
        }
        auto has = [&](const CLSID& clsid) { return std::find(classes.begin(), classes.end(), clsid) != classes.end(); };
        // These checks ask whether each class is present, not how the filters are linked. An
        // additional filter in the graph would not fail them.
        EXPECT_TRUE(has(CLSID_AsyncReader));
        EXPECT_TRUE(has(c.splitter.clsid));
        EXPECT_TRUE(has(kDtvVideoDecoder.clsid));
        EXPECT_TRUE(has(kDtvAudioDecoder.clsid));
        EXPECT_TRUE(has(CLSID_VideoMixingRenderer));
        EXPECT_TRUE(has(CLSID_DSoundRender));
        LONGLONG duration = 0;
        ASSERT_EQ(graph.As<IMediaSeeking>()->GetDuration(&duration), S_OK);
        // One second is 25 pictures with 24 intervals of 40 ms, or 0.96 s. The range from 0.92 to
        // 1.02 s covers that and the short lead of the sound.
        EXPECT_NEAR(double(duration) / kSecond, 0.97, 0.05);
        // Run may return S_FALSE while the filters are still on their way to the running state, so
        // success is tested and not S_OK.
        ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
        LONG code = 0;
        // S_OK says that an event ended the wait within 30 s, and code says which. Without the
        // check on it, a playback that was aborted would look like one that finished.
        EXPECT_EQ(graph.As<IMediaEvent>()->WaitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        LONGLONG position = 0;
        ASSERT_EQ(graph.As<IMediaSeeking>()->GetCurrentPosition(&position), S_OK);
        EXPECT_NEAR(double(position) / kSecond, double(duration) / kSecond, 0.25) << "the position ends at the end";
        graph.As<IMediaControl>()->Stop();
    }
}

// Plays a file to its end at double rate, then again from the start at the normal rate, and
// compares the spacing of the time stamps in the two segments.
TEST(Playback, AtTheEndASeekToTheStartPlaysTheFileAgainAndARateDividesTheTimes)
{
    const auto file = pravix::testing::TempDir("again") / "rec.mpg";
    RecordFile(file, 2.0);
    PlaybackGraph g(file, kClPlayback.source, kClPlayback.splitter, kClPlayback.video, kClPlayback.audio);
    ASSERT_EQ(g.Build(), S_OK);
    auto seeking = g.Seeking();
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.videoSink->WaitEndOfStream());
    const auto first = ShownIn(g.videoSink, 1);
    ASSERT_EQ(first.size(), 50u);
    // The 49 intervals of 400,000 units are 19,600,000, and half of that is 9,800,000, or 0.98 s.
    // All 50 pictures are still delivered; just their stamps move closer together.
    EXPECT_EQ(first.back().start - first.front().start, 49 * kFrameTime25 / 2) << "twice as fast";

    // As the playback server answers EC_COMPLETE: back to the start, at the normal rate.
    ASSERT_EQ(seeking->SetRate(1.0), S_OK);
    LONGLONG start = 0;
    // The graph was not stopped after the end of the streams, so the seek alone has to start the
    // playback again, without another call of Run.
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(g.videoSink->WaitSamples(50, 2)) << "the whole file again";
    g.graph.Stop();
    const auto again = ShownIn(g.videoSink, 2);
    EXPECT_EQ(again.back().start - again.front().start, 49 * kFrameTime25);
}

// The same calls are made on a finished file and on one without its end code. The stop position
// has to end the first, while the second must play on past it.
TEST(Playback, AStopPositionEndsAFinishedFileButNotOneThatStillGrows)
{
    const auto dir = pravix::testing::TempDir("stop");
    const auto finished = dir / "rec.mpg";
    RecordFile(finished, 3.0);
    const auto growing = dir / "TimeShift.mpg";
    fs::copy_file(finished, growing);
    fs::resize_file(growing, fs::file_size(finished) - 4);  // no end code: still being written

    for (const bool stillGrowing : {false, true}) {
        SCOPED_TRACE(stillGrowing ? "a growing file" : "a finished file");
        PlaybackGraph g(stillGrowing ? growing : finished, kHtPlayback.source, kHtPlayback.splitter, kHtPlayback.video,
                        kHtPlayback.audio);
        ASSERT_EQ(g.Build(), S_OK);
        auto seeking = g.Seeking();
        ASSERT_EQ(g.graph.Run(), S_OK);
        ASSERT_TRUE(g.videoSink->WaitSamples(10));
        // The playback server's time-shift seek: the stop at the latest second, the seek, the stop lifted.
        LONGLONG stop = 1 * kSecond, at = kSecond / 2, never = 0x7FFFFFFFFFFFFFFF;
        // This call moves the stop and leaves the current position alone. The pictures after the
        // following seek are expected in segment 2, so a stop set during play must not open a
        // segment of its own.
        ASSERT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
        ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
        if (stillGrowing) {
            // Past the stop before it is lifted: the reader does not end the file there.
            ASSERT_TRUE(g.videoSink->WaitSamples(20, 2)) << "it plays on past the stop";
            ASSERT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &never, AM_SEEKING_AbsolutePositioning), S_OK);
            // About 62 pictures lie between half a second and the end of the three seconds, so 50
            // can be read before the source runs out of data.
            ASSERT_TRUE(g.videoSink->WaitSamples(50, 2));
            EXPECT_EQ(g.videoSink->EndOfStreams(), 0);
        } else {
            ASSERT_TRUE(g.videoSink->WaitEndOfStream());
            const auto shown = ShownIn(g.videoSink, 2);
            ASSERT_FALSE(shown.empty());
            // Stamps count from the seek position, so the stop at 1 s appears as 0.5 s. With one
            // picture of tolerance the limit is 5,000,000 + 400,000 units.
            EXPECT_LE(shown.back().start, kSecond / 2 + kFrameTime25) << "nothing after the stop";
        }
        g.graph.Stop();
    }
}

namespace {

// The filter behind an output pin, by its class id.
CLSID DownstreamClass(IPin* out)
{
    // GUID_NULL stands for a missing or unconnected pin, so the comparison in the test fails with
    // a readable result and nothing is called through a null pointer.
    ComPtr<IPin> peer;
    if (!out || FAILED(out->ConnectedTo(&peer)))
        return GUID_NULL;
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    CLSID clsid = GUID_NULL;
    // QueryPinInfo hands out a reference with pFilter, and it has to be released here or the
    // filter would outlive its graph. The zeroed struct leaves the pointer null if the call fails.
    if (info.pFilter) {
        info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
    }
    return clsid;
}

}  // namespace

// Uses the bare graph interfaces and not PlaybackGraph, because the order in which filters are
// added and rendered is itself what is tested. Each step is fatal, since the later ones build on
// it.
TEST(Playback, TheTimeShiftGraphOfEachSetBuildsAsThePlaybackServerBuildsIt)
{
    const auto file = pravix::testing::TempDir("server") / "TimeShift.mpg";
    RecordFile(file, 2.0);
    for (const auto* set : {&kHtPlayback, &kClPlayback}) {
        SCOPED_TRACE(set->name);
        RegisterOutsideServer();
        dshow::RegisterStandardFilters();
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        // The renderer first (CVMRRenderer::Create), then BuildTimeShiftGraph's steps.
        ComPtr<IBaseFilter> vmr, source, splitter, audio, video;
        ASSERT_EQ(vmr.CoCreateInstance(CLSID_VideoMixingRenderer), S_OK);
        ASSERT_EQ(graph->AddFilter(vmr, u"Video Mixing Renderer 7"), S_OK);
        ASSERT_EQ(source.CoCreateInstance(set->source.clsid), S_OK);
        ASSERT_EQ(graph->AddFilter(source, u"Time Shift"), S_OK);
        ASSERT_EQ(source.As<IFileSourceFilter>()->Load(dshow::Utf16(file.string()).c_str(), nullptr), S_OK);
        ASSERT_EQ(splitter.CoCreateInstance(set->splitter.clsid), S_OK);
        ASSERT_EQ(graph->AddFilter(splitter, u"Mpeg TimeShift Filter"), S_OK);
        ASSERT_EQ(graph->Connect(FirstPin(source, PINDIR_OUTPUT), FirstPin(splitter, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(audio.CoCreateInstance(set->audio.clsid), S_OK);
        ASSERT_EQ(graph->AddFilter(audio, dshow::Utf16(set->audio.name).c_str()), S_OK);
        ASSERT_EQ(video.CoCreateInstance(set->video.clsid), S_OK);
        ASSERT_EQ(graph->AddFilter(video, dshow::Utf16(set->video.name).c_str()), S_OK);
        // Render tries the filters that are already in the graph before it creates others. That is
        // why the decoders and the video renderer were added earlier, and the checks below confirm
        // that they were used.
        ASSERT_EQ(graph->Render(FirstPin(splitter, PINDIR_OUTPUT, 1)), S_OK) << "the second output: audio";
        ASSERT_EQ(graph->Render(FirstPin(splitter, PINDIR_OUTPUT, 0)), S_OK) << "the first output: video";

        EXPECT_EQ(DownstreamClass(FirstPin(splitter, PINDIR_OUTPUT, 0)), set->video.clsid);
        EXPECT_EQ(DownstreamClass(FirstPin(splitter, PINDIR_OUTPUT, 1)), set->audio.clsid);
        EXPECT_EQ(DownstreamClass(FirstPin(video, PINDIR_OUTPUT)), CLSID_VideoMixingRenderer);
        EXPECT_EQ(DownstreamClass(FirstPin(audio, PINDIR_OUTPUT)), CLSID_DSoundRender);
        ASSERT_TRUE(SUCCEEDED(graph.As<IMediaControl>()->Run()));
        LONG code = 0;
        EXPECT_EQ(graph.As<IMediaEvent>()->WaitForCompletion(30000, &code), S_OK) << "a finished file plays to its end";
        EXPECT_EQ(code, EC_COMPLETE);
        graph.As<IMediaControl>()->Stop();
    }
}
