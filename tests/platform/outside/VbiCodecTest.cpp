// The VBI codecs on the simulated machine's VBI lines: teletext pages of a 625-line channel
// through the WST Codec, line-21 captions of a 525-line channel through the CC Decoder,
// checked as text and as the picture they give.
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/machine/VbiEncoder.h"
#include "platform/outside/teletext/VbiCodecs.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace pravix::testing::dsf;

namespace {

// Runs generated VBI lines through the two codecs and checks the decoded text and the brightness
// of the pictures. RawVbiType describes the lines in the same sampling geometry that the generator
// uses, and CodecRig connects source, codec and sink with that type. A test then pushes frames,
// reads the text from the codec itself and the pictures from the sink. The last test needs no rig,
// as it asks the codecs directly which types they accept.
CMediaType RawVbiType(int lines)
{
    const machine::VbiSampling s = machine::VbiSamplingFor(lines);
    CMediaType mt(MEDIATYPE_VBI, MEDIASUBTYPE_RAW_VBI, FORMAT_VBI);
    KS_VBIINFOHEADER info;
    info.StartLine = static_cast<ULONG>(s.startLine);
    info.EndLine = static_cast<ULONG>(s.endLine);
    info.SamplingFrequency = s.samplingRate;
    // The factor turns microseconds into hundredths of a microsecond, so 10.5 would become 1050.
    info.ActualLineStartTime = static_cast<ULONG>(s.lineStartMicroseconds * 100);
    info.VideoStandard = static_cast<ULONG>(lines == 525 ? AnalogVideo_NTSC_M : AnalogVideo_PAL_B);
    info.SamplesPerLine = static_cast<ULONG>(s.samplesPerLine);
    // The stride equals the samples per line: one byte per sample and no padding between lines.
    info.StrideInBytes = static_cast<ULONG>(s.samplesPerLine);
    info.BufferSize = static_cast<ULONG>(s.FrameBytes());
    mt.SetFormat(&info, sizeof info);
    mt.SetSampleSize(info.BufferSize);
    return mt;
}

// Returns the first pin of the wanted direction, or null when the filter has none.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction)
            return pin;
    }
    return nullptr;
}

// VBI source -> codec -> sink, paused, with the channel's generator.
struct CodecRig {
    ComPtr<IBaseFilter> sourceFilter;
    // Borrowed pointer to the object that sourceFilter holds, kept for the calls IBaseFilter
    // lacks; sink relates to sinkFilter in the same way.
    TestSource* source = nullptr;
    ComPtr<IBaseFilter> codec;
    ComPtr<IBaseFilter> sinkFilter;
    TestSink* sink = nullptr;
    // Must stay declared before frame: members are initialized in declaration order, and frame
    // takes its size from the generator.
    machine::VbiGenerator generator;
    std::vector<std::uint8_t> frame;

    CodecRig(IBaseFilter* filter, const machine::AnalogChannelSpec& channel, int lines)
        : codec(filter), generator(channel, lines), frame(generator.Sampling().FrameBytes())
    {
        sourceFilter = TestSource::Create(RawVbiType(lines), static_cast<LONG>(frame.size()), &source);
        sinkFilter = TestSink::Create(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32), &sink);
        EXPECT_EQ(source->Output()->Connect(PinOf(codec, PINDIR_INPUT), nullptr), S_OK);
        EXPECT_EQ(PinOf(codec, PINDIR_OUTPUT)->Connect(sink->Input(), nullptr), S_OK);
        // Pausing is enough for samples to flow, so the rig needs no clock and never calls Run.
        for (IBaseFilter* f : {sourceFilter.Get(), codec.Get(), sinkFilter.Get()})
            EXPECT_EQ(f->Pause(), S_OK);
    }
    ~CodecRig()
    {
        for (IBaseFilter* f : {sinkFilter.Get(), codec.Get(), sourceFilter.Get()})
            f->Stop();
    }
    // Returns void because ASSERT_EQ needs it. A failed push ends this loop, but the calling test
    // goes on.
    void PushFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            generator.FillFrame(frame, "12:34:56");
            ASSERT_EQ(source->Push(frame), S_OK);
        }
    }
};

// Missing rows give an empty string, so a search in it fails as an ordinary expectation. The
// newline after each row keeps a match from running across two rows.
std::string Joined(const std::optional<std::vector<std::string>>& rows)
{
    std::string all;
    if (rows)
        for (const auto& r : *rows)
            all += r + "\n";
    return all;
}

// Bright pixels in the picture (bottom-up RGB32 640 x 480).
int Bright(const std::vector<std::uint8_t>& picture)
{
    int n = 0;
    // Steps by whole four-byte pixels and ignores the fourth byte; a pixel counts when its three
    // colours are all above 128.
    for (std::size_t i = 0; i + 3 < picture.size(); i += 4)
        n += picture[i] > 128 && picture[i + 1] > 128 && picture[i + 2] > 128;
    return n;
}

}  // namespace

TEST(VbiCodecs, TheWstCodecShowsTheChannelsTeletextPages)
{
    CoInitialize(nullptr);
    machine::AnalogChannelSpec channel;
    channel.name = "Norvalix Bars";
    channel.standard = "PAL-BG";
    // Page numbers are written in hex digits, so page 100 is 0x100, not 100.
    channel.teletext = {{0x100, {"NORVALIX TEXT          INDEX", "", " 101  NEWS"}},
                        {0x101, {"NEWS", "", "ANALOG TELETEXT FROM THE VBI LINES"}}};
    auto* wst = new teletext::CWstCodec;
    CodecRig rig(wst, channel, 625);
    rig.PushFrames(20);
    // No page has been chosen yet, so this also checks that the codec starts on page 100.
    EXPECT_NE(Joined(wst->PageText()).find("NORVALIX TEXT          INDEX"), std::string::npos) << Joined(wst->PageText());
    const auto samples = rig.sink->Samples();
    // The codec must deliver one picture per pushed frame, even while a page is still incomplete.
    ASSERT_EQ(samples.size(), 20u);
    EXPECT_GT(Bright(samples.back().bytes), 500);

    AM_WST_PAGE page;
    page.dwPageNr = 0x101;
    ASSERT_EQ(static_cast<IAMWstDecoder*>(wst)->SetCurrentPage(page), S_OK);
    AM_WST_PAGE back;
    ASSERT_EQ(static_cast<IAMWstDecoder*>(wst)->GetCurrentPage(&back), S_OK);
    EXPECT_EQ(back.dwPageNr, 0x101u);
    // The new page has to show up within four further frames.
    rig.PushFrames(4);
    EXPECT_NE(Joined(wst->PageText()).find("ANALOG TELETEXT FROM THE VBI LINES"), std::string::npos);
    // Teletext has magazines 1 to 8, so a page number starting with 9 cannot exist.
    page.dwPageNr = 0x950;
    EXPECT_EQ(static_cast<IAMWstDecoder*>(wst)->SetCurrentPage(page), E_INVALIDARG);
}

TEST(VbiCodecs, TheCcDecoderShowsTheChannelsCaptions)
{
    CoInitialize(nullptr);
    machine::AnalogChannelSpec channel;
    channel.name = "Norvalix NTSC";
    channel.standard = "NTSC-M";
    channel.captions = {"ANALOG CAPTIONS ON LINE 21"};
    auto* cc = new teletext::CCcDecoder;
    CodecRig rig(cc, channel, 525);
    rig.PushFrames(60);
    EXPECT_NE(Joined(cc->CaptionText()).find("ANALOG CAPTIONS ON LINE 21"), std::string::npos) << Joined(cc->CaptionText());
    EXPECT_GT(Bright(rig.sink->Samples().back().bytes), 200);

    // Switched off, the picture is empty.
    ASSERT_EQ(static_cast<IAMLine21Decoder*>(cc)->SetServiceState(AM_L21_CCSTATE_Off), S_OK);
    // One more frame makes back() a picture drawn after the switch.
    rig.PushFrames(1);
    EXPECT_EQ(Bright(rig.sink->Samples().back().bytes), 0);
}

TEST(VbiCodecs, EachCodecTakesOnlyItsLineCount)
{
    teletext::CWstCodec wst;
    teletext::CCcDecoder cc;
    const CMediaType pal = RawVbiType(625);
    const CMediaType ntsc = RawVbiType(525);
    EXPECT_EQ(wst.CheckInputType(&pal), S_OK);
    EXPECT_EQ(wst.CheckInputType(&ntsc), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(cc.CheckInputType(&ntsc), S_OK);
    EXPECT_EQ(cc.CheckInputType(&pal), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType shortFormat = pal;
    // The rest of the type stays as accepted above, so the refusal comes from a format block too
    // short for the VBI header.
    shortFormat.cbFormat = 8;
    EXPECT_EQ(wst.CheckInputType(&shortFormat), VFW_E_TYPE_NOT_ACCEPTED);
}
