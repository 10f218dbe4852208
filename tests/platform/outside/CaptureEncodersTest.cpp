// The capture server's recording chains: the video and audio encoders of both codec
// sets, their multiplexers and writers, fed with generated pictures and a tone; the
// files are read back with ffprobe.
#include "CaptureKit.h"

#include "platform/outside/EncoderApi.h"
#include "platform/outside/MultiplexerApi.h"

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;
namespace fs = std::filesystem;

TEST(CaptureChain, EachCodecSetRecordsAProgramStreamThatFfprobeReads)
{
    struct Case {
        const CodecSet* set;
        GUID subtype;
        bool endOfStream;  // otherwise the graph is stopped, as StopCapture does
    } cases[] = {
        {&HtSet(), MEDIASUBTYPE_UYVY, true},
        {&CyberLinkSet(), MEDIASUBTYPE_UYVY, true},
        {&HtSet(), MEDIASUBTYPE_YUY2, false},
        {&CyberLinkSet(), MEDIASUBTYPE_RGB32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set->name) + (c.endOfStream ? ", ended by end of stream" : ", graph stopped"));
        const auto file = pravix::testing::TempDir("capture") / "rec.mpg";
        {
            CaptureChain chain(*c.set, file, c.subtype, 320, 240);
            ASSERT_TRUE(chain.Connect());
            ASSERT_EQ(chain.graph.Run(), S_OK);
            chain.Push(4.0);
            if (c.endOfStream) {
                chain.EndStreams();
                EXPECT_TRUE(chain.graph.WaitForEvent(EC_COMPLETE)) << "the writer reports the end";
            }
            ASSERT_EQ(chain.graph.Stop(), S_OK);
        }
        const ProbedFile p = ProbeFile(file, true);
        EXPECT_EQ(p.format, "mpeg");
        const auto* v = p.First("video");
        const auto* a = p.First("audio");
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->codec, "mpeg2video");
        EXPECT_EQ(v->width, 320);
        EXPECT_EQ(v->height, 240);
        EXPECT_EQ(v->frameRate, "25/1");
        EXPECT_EQ(a->codec, "mp2");
        EXPECT_EQ(a->sampleRate, 48000);
        EXPECT_EQ(a->channels, 2);
        if (c.endOfStream)
            EXPECT_EQ(v->frames, 100) << "every picture is in the file";
        else
            EXPECT_GE(v->frames, 95) << "what the encoder still held when the graph stopped may be lost";
        EXPECT_NEAR(p.duration, 4.0, 0.3);
    }
}
