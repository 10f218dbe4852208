// The colour space converter: layouts in, RGB out, colours and row order kept.
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/ColourConverter.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace pravix::testing::dsf;

// Small enough to work out by hand: rows 0 to 3 are red and 4 to 7 blue, and a 4:2:0 chroma plane
// is 8 by 4.
constexpr LONG kWidth = 16;
constexpr LONG kHeight = 8;

// The height is a parameter so that the refusal test can ask for an odd one.
CMediaType VideoType(const GUID& subtype, WORD bits, LONG height = kHeight)
{
    VIDEOINFOHEADER info;
    info.AvgTimePerFrame = 400000;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    mt.SetFormat(&info, sizeof(info));
    return mt;
}

// Ints rather than bytes, so the values go into EXPECT_NEAR as plain numbers.
struct Rgb {
    int r, g, b;
};

// A picture whose top half is red and bottom half blue, in each input layout.
struct LayoutCase {
    const char* name;
    GUID subtype;
    WORD bits;
    // A plain function pointer: lambdas without captures convert to it, which lets the table bind
    // the flag of a shared builder.
    std::vector<std::uint8_t> (*make)();
};

// Writes the luma plane and then two quarter-size chroma planes, 128 + 32 + 32 = 192 bytes. I420
// stores U before V and YV12 the reverse, which is all that swapChroma changes.
std::vector<std::uint8_t> Planar420(bool swapChroma)
{
    // BT.601 limited range: red (81, 90, 240), blue (41, 240, 110).
    std::vector<std::uint8_t> p;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            p.push_back(y < kHeight / 2 ? 81 : 41);
    std::vector<std::uint8_t> u, v;
    for (LONG y = 0; y < kHeight / 2; ++y)
        for (LONG x = 0; x < kWidth / 2; ++x) {
            // One chroma row serves two luma rows, so chroma rows 0 and 1 cover the red rows 0 to
            // 3.
            const bool top = y < kHeight / 4;
            u.push_back(top ? 90 : 240);
            v.push_back(top ? 240 : 110);
        }
    const auto& first = swapChroma ? v : u;
    const auto& second = swapChroma ? u : v;
    p.insert(p.end(), first.begin(), first.end());
    p.insert(p.end(), second.begin(), second.end());
    return p;
}

// Each step of the inner loop writes four bytes for two pixels that share one U and one V, so a
// row takes 8 steps and 32 bytes. The flag only changes the byte order within the group.
std::vector<std::uint8_t> Packed422(bool uyvy)
{
    std::vector<std::uint8_t> p;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth / 2; ++x) {
            const bool top = y < kHeight / 2;
            const std::uint8_t Y = top ? 81 : 41, U = top ? 90 : 240, V = top ? 240 : 110;
            if (uyvy)
                p.insert(p.end(), {U, Y, V, Y});
            else
                p.insert(p.end(), {Y, U, Y, V});
        }
    return p;
}

// Bytes are in blue, green, red order, so {0, 0, 255} is red. Rows 4 to 7 in memory are the upper
// half of the picture.
std::vector<std::uint8_t> Rgb24BottomUp()
{
    std::vector<std::uint8_t> p;
    for (LONG row = 0; row < kHeight; ++row) {  // first row in memory is the bottom one
        const bool top = row >= kHeight / 2;
        for (LONG x = 0; x < kWidth; ++x)
            p.insert(p.end(), top ? std::initializer_list<std::uint8_t>{0, 0, 255} : std::initializer_list<std::uint8_t>{255, 0, 0});
    }
    return p;
}

class ColourConversion : public ::testing::TestWithParam<LayoutCase> {};

// Takes one picture through source, converter and sink for each layout. The YUV pictures are built
// top row first and the RGB24 one bottom row first, yet the output must be bottom-up for all of
// them, so a missing or needless flip would swap red and blue.
TEST_P(ColourConversion, TopHalfRedBottomHalfBlueSurvivesAsRgb32BottomUp)
{
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(CColourConverter::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&converter)), S_OK);
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(VideoType(GetParam().subtype, GetParam().bits), 64 * 1024, &source);
    TestSink* sink = nullptr;
    auto sinkFilter = TestSink::Create(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32), &sink);
    ASSERT_EQ(source->Output()->Connect(Pins(converter, PINDIR_INPUT)[0], nullptr), S_OK);
    auto out = Pins(converter, PINDIR_OUTPUT)[0];
    EXPECT_EQ(LastOfferedType(out).subtype, MEDIASUBTYPE_RGB555);  // RGB32 first, RGB555 last
    ASSERT_EQ(out->Connect(sink->Input(), nullptr), S_OK);
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(out->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB32);
    // AM_MEDIA_TYPE is a plain struct that does not release its format block, so the block is
    // freed by hand.
    FreeMediaType(connected);

    for (IBaseFilter* f : {sinkFilter.Get(), converter.Get(), sourceFilter.Get()})
        ASSERT_EQ(f->Pause(), S_OK);
    ASSERT_EQ(source->Push(GetParam().make(), 0, 400000), S_OK);
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    ASSERT_EQ(samples[0].bytes.size(), std::size_t(kWidth * kHeight * 4));
    EXPECT_EQ(samples[0].start, 0);
    // Finds a pixel by its distance from the top: pixel(3, 1) is in memory row 8 - 1 - 1 = 6, at
    // byte (6 * 16 + 3) * 4 = 396. The bytes there are blue, green, red and one unused.
    auto pixel = [&](LONG x, LONG yFromTop) {
        const std::size_t row = static_cast<std::size_t>(kHeight - 1 - yFromTop);  // bottom-up
        const std::uint8_t* p = samples[0].bytes.data() + (row * kWidth + static_cast<std::size_t>(x)) * 4;
        return Rgb{p[2], p[1], p[0]};
    };
    // Limited-range YUV in whole numbers does not hit pure colours exactly: red from (81, 90, 240)
    // works out at about 254, and converters round differently.
    constexpr int kTolerance = 12;
    // Rows 1 and 6 lie away from the border between rows 3 and 4, where a converter that smooths
    // chroma could mix the two colours.
    const Rgb top = pixel(3, 1), bottom = pixel(3, kHeight - 2);
    EXPECT_NEAR(top.r, 255, kTolerance) << GetParam().name;
    EXPECT_NEAR(top.g, 0, kTolerance);
    EXPECT_NEAR(top.b, 0, kTolerance);
    EXPECT_NEAR(bottom.r, 0, kTolerance);
    EXPECT_NEAR(bottom.b, 255, kTolerance);
    for (IBaseFilter* f : {sourceFilter.Get(), converter.Get(), sinkFilter.Get()})
        f->Stop();
}

// The last argument turns the layout's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ColourConversion,
    ::testing::Values(LayoutCase{"I420", MEDIASUBTYPE_I420, 12, [] { return Planar420(false); }},
                      LayoutCase{"YV12", MEDIASUBTYPE_YV12, 12, [] { return Planar420(true); }},
                      LayoutCase{"YUY2", MEDIASUBTYPE_YUY2, 16, [] { return Packed422(false); }},
                      LayoutCase{"UYVY", MEDIASUBTYPE_UYVY, 16, [] { return Packed422(true); }},
                      LayoutCase{"RGB24", MEDIASUBTYPE_RGB24, 24, Rgb24BottomUp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColourConverter, RefusesWhatItCannotConvert)
{
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(CColourConverter::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&converter)), S_OK);
    auto in = Pins(converter, PINDIR_INPUT)[0];
    CMediaType mpeg(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_NE(in->QueryAccept(&mpeg), S_OK);
    CMediaType odd = VideoType(MEDIASUBTYPE_I420, 12, 7);  // 4:2:0 needs even sizes
    EXPECT_NE(in->QueryAccept(&odd), S_OK);
    // A valid RGB565 type shows that the pin does accept input, so the refusals above are not just
    // a pin that turns everything down.
    CMediaType rgb = VideoType(MEDIASUBTYPE_RGB565, 16);
    EXPECT_EQ(in->QueryAccept(&rgb), S_OK);
}

// Connects with a VIDEOINFOHEADER2 input and reads the type agreed on the output. No picture is
// pushed, since shape and rate travel in the media type.
TEST(ColourConverter, APicturesShapeFlaggedOnItsInputIsFlaggedOnItsOutput)
{
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(CColourConverter::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&converter)), S_OK);
    VIDEOINFOHEADER2 info;
    info.AvgTimePerFrame = 400000;
    // The 16 by 8 raster is itself 2:1, so a ratio of 16:9 on the output can only come from these
    // fields and not from the picture's size.
    info.dwPictAspectRatioX = 16;
    info.dwPictAspectRatioY = 9;
    info.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = MakeFourcc('U', 'Y', 'V', 'Y');
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    CMediaType uyvy(MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_VideoInfo2);
    uyvy.SetFormat(&info, sizeof(info));
    TestSource* source = nullptr;
    auto sourceFilter = TestSource::Create(uyvy, kWidth * kHeight * 2, &source);
    ASSERT_EQ(source->Output()->Connect(Pins(converter, PINDIR_INPUT)[0], nullptr), S_OK);
    // This sink names no type, so the subtype checked at the end is the converter's own
    // preference.
    auto sink = TestSink::Create();
    ASSERT_EQ(Pins(converter, PINDIR_OUTPUT)[0]->Connect(PinNamed(sink, "In"), nullptr), S_OK);
    CMediaType out;
    ASSERT_EQ(Pins(converter, PINDIR_OUTPUT)[0]->ConnectionMediaType(&out), S_OK);
    // Must stop the test on a mismatch, because the cast below is only valid for this format type.
    ASSERT_EQ(out.formattype, FORMAT_VideoInfo2);
    const auto* outInfo = reinterpret_cast<const VIDEOINFOHEADER2*>(out.pbFormat);
    EXPECT_EQ(outInfo->dwPictAspectRatioX, 16u);
    EXPECT_EQ(outInfo->dwPictAspectRatioY, 9u);
    EXPECT_EQ(outInfo->AvgTimePerFrame, 400000);
    // The header cannot simply be copied: the UYVY code has to give way to BI_RGB, or it would
    // contradict the RGB32 subtype.
    EXPECT_EQ(outInfo->bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_RGB32);
}

}  // namespace
