// What the analog channels carry: the VBI lines decoded back by a bit slicer that finds the
// data by its clock run-in (teletext packets and closed captions), and the pictures and
// tones a reception gives.
#include "platform/machine/AnalogContent.h"
#include "platform/machine/VbiEncoder.h"

#include "tests/harness/Testing.h"

#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace machine;

// ---- A bit slicer, as a VBI decoder has one ---------------------------------------------

constexpr int kSliceLevel = (kVbiBlackLevel + kTeletextHighLevel) / 2;

// Compares the byte with the 16 code words and takes the closest. Two code words differ in at
// least 4 bits, so a single wrong bit leaves the right word at distance 1 and the others at 3 or
// more.
int DecodeHamming(std::uint8_t byte)
{
    // Nearest code word; -1 when two or more bits are wrong.
    int best = -1;
    // Starting at 3 means that just distances 0 to 2 are recorded; a distance of 2 is then turned
    // down by the return, since several words can be equally close.
    int bestDistance = 3;
    for (int n = 0; n < 16; ++n) {
        const int d = std::popcount(static_cast<unsigned>(byte ^ Hamming84(static_cast<std::uint8_t>(n))));
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return bestDistance <= 1 ? best : -1;
}

// The 42 bytes after the framing code, or nullopt when the line carries no packet.
std::optional<TeletextPacket> SliceTeletext(std::span<const std::uint8_t> line, const VbiSampling& s)
{
    // Kept as a fraction: a rounded value would push the sampling point further off with each bit
    // of the packet.
    const double samplesPerBit = s.samplingRate / kTeletextBitRate;
    std::size_t edge = 0;
    // The first sample at the slicing level is the front edge of the first run-in bit, which is a
    // 1. Bit positions below are counted from this edge.
    while (edge < line.size() && line[edge] < kSliceLevel)
        ++edge;
    if (edge == line.size())
        return std::nullopt;
    std::array<std::uint8_t, kTeletextPacketBytes> bytes{};
    for (int b = 0; b < kTeletextPacketBytes * 8; ++b) {
        // The added 0.5 samples in the middle of the bit, furthest from the edges on both sides.
        const auto at = static_cast<std::size_t>(edge + (b + 0.5) * samplesPerBit);
        // Bits arrive lowest first, so the run-in 1,0,1,0,1,0,1,0 builds 0x55. A position past the
        // end of the line counts as 0.
        if (at < line.size() && line[at] >= kSliceLevel)
            bytes[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1 << (b % 8));
    }
    // Two run-in bytes and the framing code must match exactly; this is what tells a packet from
    // another signal that happens to cross the level.
    if (bytes[0] != 0x55 || bytes[1] != 0x55 || bytes[2] != kTeletextFramingCode)
        return std::nullopt;
    TeletextPacket p;
    std::copy(bytes.begin() + 3, bytes.end(), p.begin());
    return p;
}

// Gives the two caption bytes with their parity bits still on, or nullopt when the line is blank
// or the start bits are wrong.
std::optional<std::array<std::uint8_t, 2>> SliceCaption(std::span<const std::uint8_t> line, const VbiSampling& s)
{
    const double samplesPerBit = s.samplingRate / kCaptionBitRate;
    std::size_t start = 0;
    // A threshold just 5 above black finds the very beginning of the run-in, which matters because
    // the bit positions are measured from there.
    while (start < line.size() && line[start] < kVbiBlackLevel + 5)
        ++start;
    if (start == line.size())
        return std::nullopt;
    // Bit k counts from the end of the run-in, whose cycles last one bit each. So 0 to 2 are the
    // start bits and 3 to 18 the data.
    auto bit = [&](int k) {
        const auto at = static_cast<std::size_t>(start + (kCaptionRunInCycles + k + 0.5) * samplesPerBit);
        return at < line.size() && line[at] >= (kVbiBlackLevel + kCaptionHighLevel) / 2;
    };
    if (bit(0) || bit(1) || !bit(2))
        return std::nullopt;  // start bits 001
    std::array<std::uint8_t, 2> pair{};
    // The first 8 bits fill the first byte, lowest bit first: i = 9 sets bit 1 of the second byte.
    for (int i = 0; i < 16; ++i)
        if (bit(3 + i))
            pair[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1 << (i % 8));
    return pair;
}

// Strips the parity bit and checks it: a good byte has an odd number of ones. *parityOk is lowered
// but not raised here, so the caller sets it to true once and can gather the result of many calls.
std::string Text(const std::uint8_t* bytes, int count, bool* parityOk)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (std::popcount(static_cast<unsigned>(bytes[i])) % 2 != 1)
            *parityOk = false;
        out += static_cast<char>(bytes[i] & 0x7F);
    }
    return out;
}

AnalogChannelSpec TeletextChannel()
{
    AnalogChannelSpec c;
    c.name = "Norvalix Bars";
    c.standard = "PAL-BG";
    // The two pages lie in different magazines, and the first has an empty row between two filled
    // ones, to show that rows keep their numbers when one is left out.
    c.teletext = {{0x100, {"HELLO", "", "WORLD"}}, {0x2A5, {"SECOND PAGE"}}};
    c.captions = {"NOT ON 625 LINES"};
    return c;
}

TEST(Vbi, HammingCodesCorrectEverySingleBitError)
{
    for (int n = 0; n < 16; ++n) {
        const std::uint8_t code = Hamming84(static_cast<std::uint8_t>(n));
        EXPECT_EQ(DecodeHamming(code), n);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(DecodeHamming(static_cast<std::uint8_t>(code ^ (1 << b))), n) << n << " bit " << b;
    }
    // 'A' is 0x41 with two ones, so the top bit is added to make the count odd; 'C' is 0x43 with
    // three and stays as it is.
    EXPECT_EQ(OddParity('A'), 0xC1);
    EXPECT_EQ(OddParity('C'), 'C');
}

TEST(Vbi, LayoutsFollowTheLineCount)
{
    const VbiSampling pal = VbiSamplingFor(625);
    EXPECT_EQ(pal.startLine, 6);
    EXPECT_EQ(pal.endLine, 22);
    EXPECT_EQ(pal.FrameBytes(), 17u * 2 * 1600);
    const VbiSampling ntsc = VbiSamplingFor(525);
    EXPECT_EQ(ntsc.startLine, 10);
    EXPECT_EQ(ntsc.endLine, 21);
    EXPECT_EQ(ntsc.LineOffset(1, 21), (12u + 11u) * 1600);
}

TEST(Vbi, TeletextPagesComeBackFromTheSampledLines)
{
    VbiGenerator generator(TeletextChannel(), 625);
    const VbiSampling& s = generator.Sampling();
    std::vector<std::uint8_t> frame(s.FrameBytes());
    // page -> row -> text, as a decoder collects them; rows belong to the page whose header
    // came last in their magazine.
    std::map<int, std::map<int, std::string>> pages;
    std::map<int, int> currentPage;  // magazine -> page
    bool parityOk = true;
    int packets = 0;
    for (int f = 0; f < 3; ++f) {
        generator.FillFrame(frame, "12:34:56");
        for (int field = 0; field < 2; ++field) {
            for (int line = s.startLine; line <= s.endLine; ++line) {
                auto packet = SliceTeletext(std::span(frame).subspan(s.LineOffset(field, line), s.samplesPerLine), s);
                if (!packet) {
                    // A line without a packet is allowed only before the teletext range; inside
                    // it, an empty line is a failure.
                    EXPECT_TRUE(line < kTeletextFirstLine) << "line " << line << " of field " << field;
                    continue;
                }
                ++packets;
                const int a = DecodeHamming((*packet)[0]);
                const int b = DecodeHamming((*packet)[1]);
                ASSERT_GE(a, 0);
                ASSERT_GE(b, 0);
                // Three bits cannot hold 8, so magazine 8 is sent as 0.
                const int magazine = (a & 7) == 0 ? 8 : (a & 7);
                // The row number is split over both address bytes: its lowest bit is the top bit
                // of the first, the other four are the second. Row 23 arrives as 1 and 11, giving
                // 1 | 22.
                const int row = (a >> 3) | (b << 1);
                if (row == 0) {
                    const int units = DecodeHamming((*packet)[2]);
                    const int tens = DecodeHamming((*packet)[3]);
                    // Page numbers are kept as hex digits: magazine 2, tens 0xA and units 5 give
                    // 0x2A5.
                    currentPage[magazine] = (magazine << 8) | (tens << 4) | units;
                    // A header has 8 more coded bytes after the 2 address bytes, so its text
                    // starts at 10 and is 32 long; other rows start at 2 with 40. Both end at byte
                    // 42.
                    pages[currentPage[magazine]][0] = Text(packet->data() + 10, 32, &parityOk);
                } else {
                    // A row carries its magazine but no page number, so it cannot be placed until
                    // a header of that magazine has been seen.
                    ASSERT_TRUE(currentPage.count(magazine));
                    pages[currentPage[magazine]][row] = Text(packet->data() + 2, 40, &parityOk);
                }
            }
        }
    }
    // Three frames of two fields, with a packet on each teletext line: the generator leaves no
    // gaps in the range.
    EXPECT_EQ(packets, 3 * 2 * (kTeletextLastLine - kTeletextFirstLine + 1));
    EXPECT_TRUE(parityOk);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0x100][0], "Norvalix Bars           12:34:56");
    EXPECT_EQ(pages[0x100][1], "HELLO" + std::string(35, ' '));
    // count() is used because [] would itself add the missing row to the map.
    EXPECT_EQ(pages[0x100].count(2), 0u) << "empty rows are not sent";
    EXPECT_EQ(pages[0x100][3], "WORLD" + std::string(35, ' '));
    EXPECT_EQ(pages[0x2A5][1], "SECOND PAGE" + std::string(29, ' '));
}

TEST(Vbi, CaptionsComeBackFromLine21AsPopOnCaptions)
{
    AnalogChannelSpec c;
    c.name = "US";
    c.standard = "NTSC-M";
    c.captions = {"HELLO WORLD", "SECOND"};
    c.teletext = {{0x100, {"NOT ON 525 LINES"}}};
    VbiGenerator generator(c, 525);
    const VbiSampling& s = generator.Sampling();
    std::vector<std::uint8_t> frame(s.FrameBytes());
    std::string text;
    std::vector<std::array<std::uint8_t, 2>> controls;
    bool parityOk = true;
    for (int f = 0; f < 200; ++f) {
        generator.FillFrame(frame, "00:00:00");
        for (int line = s.startLine; line <= s.endLine; ++line) {
            if (line != kCaptionLine) {
                // The channel does list a teletext page, so this shows that the 525-line layout
                // leaves it out.
                EXPECT_FALSE(SliceTeletext(std::span(frame).subspan(s.LineOffset(0, line), s.samplesPerLine), s));
            }
        }
        auto pair = SliceCaption(std::span(frame).subspan(s.LineOffset(0, kCaptionLine), s.samplesPerLine), s);
        // A pair is expected on every frame, including those between captions.
        ASSERT_TRUE(pair) << "frame " << f;
        for (auto byte : *pair)
            parityOk = parityOk && std::popcount(static_cast<unsigned>(byte)) % 2 == 1;
        const std::uint8_t a = (*pair)[0] & 0x7F;
        const std::uint8_t b = (*pair)[1] & 0x7F;
        // After the parity bit is removed, a first byte from 0x10 to 0x1F marks a command pair,
        // whose second byte must not be taken as text.
        if (a >= 0x10 && a < 0x20) {
            // Caption commands are sent twice in a row for safety in reception, so a pair equal to
            // the last one noted is counted once.
            if (controls.empty() || controls.back() != std::array<std::uint8_t, 2>{a, b})
                controls.push_back({a, b});
            continue;
        }
        // Values below 0x20, such as the zero filler, are left out of the text.
        for (std::uint8_t ch : {a, b})
            if (ch >= 0x20)
                text += static_cast<char>(ch);
    }
    EXPECT_TRUE(parityOk);
    // 11 characters and 6 make 17. The captions run together because the commands between them add
    // nothing to the text, and whatever follows the first round is cut off.
    EXPECT_EQ(text.substr(0, 17), "HELLO WORLDSECOND");
    ASSERT_GE(controls.size(), 4u);
    EXPECT_EQ(controls[0], (std::array<std::uint8_t, 2>{0x14, 0x20})) << "resume caption loading";
    EXPECT_EQ(controls[1], (std::array<std::uint8_t, 2>{0x14, 0x2E})) << "erase non-displayed memory";
    EXPECT_EQ(controls[2], (std::array<std::uint8_t, 2>{0x14, 0x60})) << "row 15";
    EXPECT_EQ(controls[3], (std::array<std::uint8_t, 2>{0x14, 0x2F})) << "end of caption";
}

// ---- Pictures and sound -----------------------------------------------------------------

AnalogReading TunedTo(int index, const AnalogChannelSpec& channel)
{
    AnalogReading r;
    r.mode = AnalogMode::Tv;
    // The index and the channel are set separately and nothing here ties them together; the
    // picture number and the tones follow the index.
    r.channelIndex = index;
    r.channel = channel;
    r.pictureLocked = true;
    r.soundPresent = true;
    return r;
}

TEST(AnalogPictures, EachInputAndChannelHasItsPictureAndNoSignalIsNoise)
{
    AnalogChannelSpec bars = TeletextChannel();
    bars.picture = "bars";
    AnalogChannelSpec grid = bars;
    grid.name = "Norvalix Grid";
    grid.picture = "grid";
    struct Case {
        const char* what;
        AnalogReading reading;
        PictureScene::Kind kind;
    };
    AnalogReading unlocked = TunedTo(0, bars);
    unlocked.pictureLocked = false;
    // Copied from the unlocked reading on purpose: the direct inputs must show their picture
    // although the tuner has no lock.
    AnalogReading composite = unlocked;
    composite.videoInput = AnalogVideoInput::Composite;
    AnalogReading svideo = unlocked;
    svideo.videoInput = AnalogVideoInput::SVideo;
    // Starts from a locked reading, so the noise expected for it comes from the FM mode and not
    // from a lost lock.
    AnalogReading fm = TunedTo(0, bars);
    fm.mode = AnalogMode::FmRadio;
    const Case cases[] = {
        {"locked channel", TunedTo(1, grid), PictureScene::Kind::Channel},
        {"no lock", unlocked, PictureScene::Kind::Noise},
        {"FM on the tuner", fm, PictureScene::Kind::Noise},
        {"composite needs no tuner", composite, PictureScene::Kind::Composite},
        {"S-Video", svideo, PictureScene::Kind::SVideo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureSceneOf(c.reading).kind, c.kind) << c.what;
    // Numbers count from 1, so index 1 gives 2.
    EXPECT_EQ(PictureSceneOf(TunedTo(1, grid)).number, 2);

    // Pictures differ from one another; the same scene gives the same still picture.
    PictureGenerator generator;
    // copy() gives each image its own pixels, so that a later Render cannot change one that is
    // still to be compared.
    const QImage first = generator.Render(PictureSceneOf(TunedTo(0, bars)), 320, 240, 0).copy();
    const QImage again = generator.Render(PictureSceneOf(TunedTo(0, bars)), 320, 240, 0).copy();
    const QImage moved = generator.Render(PictureSceneOf(TunedTo(0, bars)), 320, 240, 7).copy();
    const QImage other = generator.Render(PictureSceneOf(TunedTo(1, grid)), 320, 240, 0).copy();
    const QImage input = generator.Render(PictureSceneOf(composite), 320, 240, 0).copy();
    const QImage noise1 = generator.Render(PictureSceneOf(unlocked), 320, 240, 0).copy();
    const QImage noise2 = generator.Render(PictureSceneOf(unlocked), 320, 240, 1).copy();
    EXPECT_EQ(first, again);
    EXPECT_NE(first, moved) << "the picture moves";
    EXPECT_NE(first, other);
    EXPECT_NE(first, input);
    EXPECT_NE(noise1, noise2) << "noise changes every picture";
    EXPECT_EQ(first.size(), QSize(320, 240));
}

// Zero crossings upwards per second of one side of interleaved stereo.
double MeasuredHz(const std::vector<std::int16_t>& samples, int side, int rate)
{
    int crossings = 0;
    // Starts at the second frame of the chosen side, so that samples[i - 2] is the sample before
    // it on the same side.
    for (std::size_t i = 2 + side; i < samples.size(); i += 2)
        if (samples[i - 2] < 0 && samples[i] >= 0)
            ++crossings;
    // Half the samples are frames, and frames divided by the rate are seconds. With 96000 samples
    // at 48000 Hz that is one second, so 440 crossings read as 440 Hz.
    return crossings * static_cast<double>(rate) / (samples.size() / 2.0);
}

TEST(AnalogSoundTest, ModesSelectionsAndSourcesSoundAsTheirTones)
{
    AnalogChannelSpec c = TeletextChannel();
    // The 2 has to match the index given to TunedTo below, since the tones depend on it.
    const double a = ChannelToneHz(2);
    const double b = ChannelSecondToneHz(2);
    struct Case {
        const char* what;
        AnalogSound playing;
        AnalogAudioSource source;
        SoundScene::Kind kind;
        double left;
        double right;
    };
    const Case cases[] = {
        {"mono", AnalogSound::Mono, AnalogAudioSource::Tuner, SoundScene::Kind::Tones, a, a},
        {"stereo", AnalogSound::Stereo, AnalogAudioSource::Tuner, SoundScene::Kind::Tones, a, b},
        {"language A", AnalogSound::ChannelA, AnalogAudioSource::Tuner, SoundScene::Kind::Tones, a, a},
        {"language B", AnalogSound::ChannelB, AnalogAudioSource::Tuner, SoundScene::Kind::Tones, b, b},
        {"line input", AnalogSound::Stereo, AnalogAudioSource::Line, SoundScene::Kind::Tones, kLineLeftHz, kLineRightHz},
        {"unwired input", AnalogSound::Stereo, AnalogAudioSource::Unwired, SoundScene::Kind::Silence, 0, 0},
    };
    constexpr int kRate = 48000;
    for (const Case& k : cases) {
        AnalogReading r = TunedTo(2, c);
        r.soundPlaying = k.playing;
        const SoundScene scene = SoundSceneOf(r, k.source);
        EXPECT_EQ(scene.kind, k.kind) << k.what;
        EXPECT_DOUBLE_EQ(scene.leftHz, k.left) << k.what;
        EXPECT_DOUBLE_EQ(scene.rightHz, k.right) << k.what;
        // Silence has no tone to measure, so its check ends with the scene.
        if (k.kind != SoundScene::Kind::Tones)
            continue;
        SoundGenerator generator;
        std::vector<std::int16_t> samples(2 * kRate);
        generator.Fill(samples, scene, kRate);
        // Whole crossings are counted over one second, so the result moves in steps of 1 Hz; the
        // margin of 2 takes in a cycle cut off at either end.
        EXPECT_NEAR(MeasuredHz(samples, 0, kRate), k.left, 2) << k.what;
        EXPECT_NEAR(MeasuredHz(samples, 1, kRate), k.right, 2) << k.what;
    }
    AnalogReading silent = TunedTo(2, c);
    silent.soundPresent = false;
    // A tuner without sound hisses, whereas the unwired input above is silent.
    EXPECT_EQ(SoundSceneOf(silent, AnalogAudioSource::Tuner).kind, SoundScene::Kind::Hiss);
    AnalogReading fm;
    fm.mode = AnalogMode::FmRadio;
    fm.soundPresent = true;
    // The optional station must be filled before its tone can be set through it.
    fm.station = FmStationSpec{};
    fm.station->toneHz = 440;
    fm.soundPlaying = AnalogSound::Stereo;
    // FM stereo has no second tone of its own: the right side is the station's tone times a fixed
    // factor.
    EXPECT_DOUBLE_EQ(SoundSceneOf(fm, AnalogAudioSource::Tuner).rightHz, 440 * kFmStereoRightFactor);
}

}  // namespace
