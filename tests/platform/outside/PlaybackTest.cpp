// Playback of recordings and of a growing time-shift file: the time-shift sources and the
// program-stream splitters feeding the decoders, seeking on a finished file and on a file
// that a recording graph is still writing, and RenderFile through the async file source.
#include "CaptureKit.h"
#include "VtableCall.h"

#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/Errors.h"
#include "platform/outside/TimeShiftApi.h"

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

namespace {

constexpr REFERENCE_TIME kSecond = 10'000'000;

// Records `seconds` of the CyberLink chain into `file`, finished with its end code.
void RecordFile(const fs::path& file, double seconds, const CodecSet& set = CyberLinkSet())
{
    CaptureChain chain(set, file);
    ASSERT_TRUE(chain.Connect());
    ASSERT_EQ(chain.graph.Run(), S_OK);
    chain.Push(seconds);
    chain.EndStreams();
    ASSERT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE));
    chain.graph.Stop();
}

// Source, splitter and decoders of a playback codec set, into two collecting sinks.
struct PlaybackGraph {
    TestGraph graph;
    ComPtr<IBaseFilter> source, splitter, videoDecoder, audioDecoder, videoSinkFilter, audioSinkFilter;
    CollectSink* videoSink = nullptr;
    CollectSink* audioSink = nullptr;

    PlaybackGraph(const fs::path& file, const OutsideClass& sourceClass, const OutsideClass& splitterClass, const OutsideClass& video,
                  const OutsideClass& audio)
    {
        RegisterOutsideServer();
        EXPECT_EQ(source.CoCreateInstance(sourceClass.clsid), S_OK);
        EXPECT_EQ(splitter.CoCreateInstance(splitterClass.clsid), S_OK);
        EXPECT_EQ(videoDecoder.CoCreateInstance(video.clsid), S_OK);
        EXPECT_EQ(audioDecoder.CoCreateInstance(audio.clsid), S_OK);
        videoSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Video), &videoSink).Detach());
        audioSinkFilter.Attach(CollectSink::Create(CMediaType(MEDIATYPE_Audio), &audioSink).Detach());
        graph.Add(source, "Time Shift");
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
        HRESULT hr = graph.Builder()->Connect(FirstPin(source, PINDIR_OUTPUT), FirstPin(splitter, PINDIR_INPUT));
        if (FAILED(hr))
            return hr;
        auto video = PinNamed(splitter, "Video");
        auto audio = PinNamed(splitter, "Audio");
        if (!video || !audio)
            return E_FAIL;
        if (FAILED(hr = graph.Connect(video, FirstPin(videoDecoder, PINDIR_INPUT))) ||
            FAILED(hr = graph.Connect(FirstPin(videoDecoder, PINDIR_OUTPUT), videoSink->Input())) ||
            FAILED(hr = graph.Connect(audio, FirstPin(audioDecoder, PINDIR_INPUT))) ||
            FAILED(hr = graph.Connect(FirstPin(audioDecoder, PINDIR_OUTPUT), audioSink->Input())))
            return hr;
        return S_OK;
    }

    ComPtr<IMediaSeeking> Seeking() { return graph.Builder()->QueryInterface(IID_PPV_ARGS(&seeking_)) == S_OK ? seeking_ : nullptr; }

private:
    ComPtr<IMediaSeeking> seeking_;
};

struct SetClasses {
    const char* name;
    OutsideClass source, splitter, video, audio;
};
const SetClasses kHtPlayback{"HT", kHtTimeShiftSource, kHtMpeg2Splitter, kHtVideoDecoder, kHtAudioDecoder};
const SetClasses kClPlayback{"CyberLink", kClTimeShiftSource, kClMpeg2Splitter, kDtvVideoDecoder, kDtvAudioDecoder};

std::vector<Received> Pictures(CollectSink* sink, bool withPreroll = false)
{
    std::vector<Received> out;
    for (auto& s : sink->Samples())
        if (withPreroll || s.start >= 0)
            out.push_back(s);
    return out;
}

REFERENCE_TIME PcmDuration(CollectSink* sink, int bytesPerSecond)
{
    std::int64_t bytes = 0;
    for (const auto& s : sink->Samples())
        bytes += s.size;
    return bytes * kSecond / bytesPerSecond;
}

}  // namespace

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
        EXPECT_NEAR(double(duration) / kSecond, 3.96, 0.05) << "from the first picture's time to the last one's";
        LONGLONG earliest = -1, latest = -1;
        ASSERT_EQ(seeking->GetAvailable(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, 0);
        EXPECT_EQ(latest, duration);

        ASSERT_EQ(g.graph.Run(), S_OK);
        EXPECT_TRUE(g.videoSink->WaitEndOfStream()) << "a finished file ends";
        EXPECT_TRUE(g.audioSink->WaitEndOfStream());
        g.graph.Stop();
        const auto pictures = Pictures(g.videoSink);
        ASSERT_EQ(pictures.size(), 100u);
        // Media time 0 is the first sound, which the encoder's priming puts 481 samples
        // (10 ms) ahead of the first picture.
        EXPECT_NEAR(double(pictures.front().start) / kSecond, 0.0, 0.011) << "the first picture is at the start of the file";
        EXPECT_EQ(pictures.back().start - pictures.front().start, 99 * kFrameTime25);
        EXPECT_NEAR(double(PcmDuration(g.audioSink, 48000 * 4)) / kSecond, 4.0, 0.1);
    }
}

namespace {

// The pictures of `segment` that are not preroll.
std::vector<Received> ShownIn(CollectSink* sink, int segment)
{
    std::vector<Received> out;
    for (const auto& s : sink->Samples())
        if (s.segment == segment && s.start >= 0)
            out.push_back(s);
    return out;
}

}  // namespace

TEST(Playback, SeekingAFinishedRecordingStartsAtTheKeyPictureAndStampsFromThePosition)
{
    const auto file = pravix::testing::TempDir("seek") / "rec.mpg";
    RecordFile(file, 4.0);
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
        LONGLONG at = c.position;
        if (!c.whileRunning)
            ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
        ASSERT_EQ(g.graph.Run(), S_OK);
        int segment = 1;
        if (c.whileRunning) {
            ASSERT_TRUE(g.videoSink->WaitSamples(20)) << "playing from the start first";
            ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
            segment = 2;
        }
        ASSERT_TRUE(g.videoSink->WaitEndOfStream());
        ASSERT_TRUE(g.audioSink->WaitEndOfStream());
        g.graph.Stop();
        const auto shown = ShownIn(g.videoSink, segment);
        if (c.shown > 1) {
            EXPECT_NEAR(double(shown.size()), double(c.shown), 1.0);
        } else {
            EXPECT_LE(shown.size(), 2u) << "at most the last picture or two";
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_LT(shown.front().start, kFrameTime25) << "the picture at the position comes first, at time 0";
        for (const auto& s : g.videoSink->Samples())
            if (s.segment == segment)
                EXPECT_GE(s.start, 0) << "pictures before the position are decoded as preroll, not shown";
        if (c.shown > 1) {
            const double audioSeconds = double(PcmDuration(g.audioSink, 48000 * 4)) / kSecond;
            EXPECT_LT(audioSeconds, 4.0 - double(c.position) / kSecond + 0.5 + (c.whileRunning ? 4.0 : 0.0));
        }
    }
}

TEST(Playback, AGrowingTimeShiftFileIsFollowedSeekedAndEndedWhenTheRecordingStops)
{
    const auto file = pravix::testing::TempDir("growing") / "TimeShift.mpg";
    CaptureChain writer(CyberLinkSet(), file);
    ASSERT_TRUE(writer.Connect());
    ASSERT_EQ(writer.graph.Run(), S_OK);
    writer.Push(2.0);

    PlaybackGraph reader(file, kHtPlayback.source, kHtPlayback.splitter, kHtPlayback.video, kHtPlayback.audio);
    ASSERT_EQ(reader.Build(), S_OK);
    auto timeShift = InterfaceOf(reader.source, ITimeShiftSource::kIid);
    ASSERT_TRUE(timeShift);
    auto seeking = reader.Seeking();
    ASSERT_TRUE(seeking);
    int earliest = -1, latest = -1;
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftEarliest, &earliest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftLatest, &latest), S_OK);
    EXPECT_GE(latest, 1) << "what the writer has flushed of two seconds";
    LONGLONG durationBefore = 0;
    ASSERT_EQ(seeking->GetDuration(&durationBefore), S_OK);

    ASSERT_EQ(reader.graph.Run(), S_OK);
    ASSERT_TRUE(reader.videoSink->WaitSamples(40)) << "what is there plays";
    writer.Push(2.0);
    ASSERT_TRUE(reader.videoSink->WaitSamples(90)) << "the reader follows the file as it grows";
    EXPECT_EQ(reader.videoSink->EndOfStreams(), 0) << "a file that is still written has no end yet";
    int latestAfter = 0;
    EXPECT_EQ(CallSlot(timeShift, 4, kTimeShiftLatest, &latestAfter), S_OK);
    EXPECT_GT(latestAfter, latest);
    LONGLONG durationAfter = 0;
    ASSERT_EQ(seeking->GetDuration(&durationAfter), S_OK);
    EXPECT_GT(durationAfter, durationBefore + kSecond);

    // Back to the first second while both graphs run.
    LONGLONG at = 1 * kSecond;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0), S_OK);
    ASSERT_TRUE(reader.videoSink->WaitSamples(60, 2)) << "the pictures from the first second come again";
    writer.Push(1.0);
    writer.EndStreams();
    ASSERT_TRUE(writer.graph.WaitForEvent(EC_COMPLETE));
    writer.graph.Stop();  // the program end code closes the file

    ASSERT_TRUE(reader.videoSink->WaitEndOfStream()) << "the finished file ends the stream";
    reader.graph.Stop();
    EXPECT_NEAR(double(ShownIn(reader.videoSink, 2).size()), 100.0, 1.0) << "from the first second to the end of five";
}

TEST(Playback, FollowingSwitchedOffEndsAStreamWhoseFileStopsGrowing)
{
    const auto whole = pravix::testing::TempDir("follow") / "rec.mpg";
    RecordFile(whole, 3.0);
    // The first half of a recording, without its end code: to the source it is still being written.
    const auto file = whole.parent_path() / "TimeShift.mpg";
    fs::copy_file(whole, file);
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
