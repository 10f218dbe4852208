/*
 * Builds the sampled blanking-interval lines of an analog channel, one frame per FillFrame call.
 * Teletext pages or captions are first turned into queued packets or byte pairs, and the drawing
 * functions then turn each queue entry into luma samples. A queue is refilled only once it has run
 * empty, so pages and captions cycle endlessly in the order given. The constructor keeps either
 * pages or captions, depending on the line count, and that choice steers everything FillFrame does
 * later.
 */
#include "platform/machine/VbiEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace machine {

namespace {

constexpr std::array<std::uint8_t, 16> kHamming84 = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                     0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
constexpr std::uint8_t kClockRunIn = 0x55;
constexpr int kHeaderCharacters = 32;
constexpr int kRowCharacters = 40;
constexpr int kMaxRow = 24;
constexpr int kMagazines = 8;
// Header control bits: C4 (erase page) in the subcode's fourth byte.
constexpr std::uint8_t kEraseBit = 0x8;
// Caption control codes (channel 1) and the null pair.
constexpr std::array<std::uint8_t, 2> kResumeCaptionLoading = {0x14, 0x20};
constexpr std::array<std::uint8_t, 2> kEraseNonDisplayed = {0x14, 0x2E};
constexpr std::array<std::uint8_t, 2> kRow15Preamble = {0x14, 0x60};
constexpr std::array<std::uint8_t, 2> kEndOfCaption = {0x14, 0x2F};
constexpr std::uint8_t kNull = 0x00;
// A caption stays up for this many frames before the next one is loaded.
constexpr int kCaptionHoldFrames = 60;
constexpr int kCaptionColumns = 32;

// Characters of the teletext and caption basic sets: printable ASCII; anything else a blank.
std::uint8_t BasicCharacter(char c)
{
    // Works byte by byte, so a two-byte UTF-8 letter becomes two blanks and takes two columns.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F ? u : 0x20;
}

void PutText(std::uint8_t* out, std::string_view text, int width)
{
    // Always writes exactly `width` bytes: longer text is cut, shorter text is filled with blanks
    // that carry parity too.
    for (int i = 0; i < width; ++i)
        out[i] = OddParity(i < static_cast<int>(text.size()) ? BasicCharacter(text[static_cast<std::size_t>(i)]) : ' ');
}

std::array<std::uint8_t, 2> Pair(std::array<std::uint8_t, 2> codes)
{
    return {OddParity(codes[0]), OddParity(codes[1])};
}

}  // namespace

VbiSampling VbiSamplingFor(int frameLines)
{
    VbiSampling s;
    s.frameLines = frameLines == 525 ? 525 : 625;
    if (s.frameLines == 525) {
        s.startLine = 10;
        s.endLine = 21;
    }
    return s;
}

std::uint8_t Hamming84(std::uint8_t nibble)
{
    return kHamming84[nibble & 0x0F];
}

std::uint8_t OddParity(std::uint8_t character)
{
    const std::uint8_t c = character & 0x7F;
    // Bit 7 is set when the seven data bits hold an even number of ones: 0x14 has two and becomes
    // 0x94, 0x20 has one and stays 0x20, and a null becomes 0x80.
    return std::popcount(static_cast<unsigned>(c)) % 2 == 0 ? static_cast<std::uint8_t>(c | 0x80) : c;
}

TeletextPacket TeletextHeaderPacket(int page, std::string_view header)
{
    TeletextPacket p{};
    // Page 0x123 gives magazine 1, then units 3 in p[2] and tens 2 in p[3]; the units go first.
    const int magazine = (page >> 8) & 0x7;  // magazine 8 is sent as 0
    p[0] = Hamming84(static_cast<std::uint8_t>(magazine));
    p[1] = Hamming84(0);
    p[2] = Hamming84(static_cast<std::uint8_t>(page & 0x0F));
    p[3] = Hamming84(static_cast<std::uint8_t>((page >> 4) & 0x0F));
    p[4] = Hamming84(0);          // subcode S1
    p[5] = Hamming84(0);          // S2
    p[6] = Hamming84(0);          // S3
    p[7] = Hamming84(kEraseBit);  // S4 and C4
    p[8] = Hamming84(0);          // C5..C8
    p[9] = Hamming84(0);          // C9..C12 (national option 0: English)
    PutText(p.data() + 10, header, kHeaderCharacters);
    return p;
}

TeletextPacket TeletextRowPacket(int magazine, int row, std::string_view text)
{
    TeletextPacket p{};
    // The row's five bits are split: the lowest joins the magazine in the first nibble, the upper
    // four fill the second. Row 23 of magazine 8 gives the nibbles 8 and 11.
    p[0] = Hamming84(static_cast<std::uint8_t>((magazine & 0x7) | ((row & 1) << 3)));
    p[1] = Hamming84(static_cast<std::uint8_t>(row >> 1));
    PutText(p.data() + 2, text, kRowCharacters);
    return p;
}

void DrawTeletextLine(std::span<std::uint8_t> line, const TeletextPacket& packet, const VbiSampling& sampling)
{
    std::array<std::uint8_t, kTeletextPacketBytes> bytes{};
    bytes[0] = kClockRunIn;
    bytes[1] = kClockRunIn;
    bytes[2] = kTeletextFramingCode;
    std::copy(packet.begin(), packet.end(), bytes.begin() + 3);
    constexpr int kBits = kTeletextPacketBytes * 8;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Each sample is mapped back to its time and from there to a bit position, so no rounding
        // error builds up along the line. At 27 MHz a bit spans about 3.9 samples, and the first
        // one begins at sample 117.
        const double t = sampling.lineStartMicroseconds + static_cast<double>(i) * 1e6 / sampling.samplingRate;
        const double bit = (t - kTeletextStartMicroseconds) * kTeletextBitRate / 1e6;
        std::uint8_t level = kVbiBlackLevel;
        // The sign has to be tested before the cast, which truncates toward zero and would turn
        // -0.5 into bit 0.
        if (bit >= 0 && bit < kBits) {
            const int b = static_cast<int>(bit);
            if ((bytes[static_cast<std::size_t>(b / 8)] >> (b % 8)) & 1)
                level = kTeletextHighLevel;
        }
        line[i] = level;
    }
}

void DrawCaptionLine(std::span<std::uint8_t> line, std::uint8_t first, std::uint8_t second, const VbiSampling& sampling)
{
    // Start bits 0 0 1, then each byte LSB first.
    std::array<int, 19> bits{0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        bits[static_cast<std::size_t>(3 + i)] = (first >> i) & 1;
        bits[static_cast<std::size_t>(11 + i)] = (second >> i) & 1;
    }
    const double swing = kCaptionHighLevel - kVbiBlackLevel;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double t = sampling.lineStartMicroseconds + static_cast<double>(i) * 1e6 / sampling.samplingRate;
        const double cycles = (t - kCaptionStartMicroseconds) * kCaptionBitRate / 1e6;
        double level = kVbiBlackLevel;
        if (cycles >= 0 && cycles < kCaptionRunInCycles) {
            // A raised cosine: each run-in cycle starts at black, peaks at the high level halfway
            // through and returns to black, so it joins the zero start bit without a jump.
            level = kVbiBlackLevel + swing * 0.5 * (1 - std::cos(2 * std::numbers::pi * cycles));
        } else if (cycles >= kCaptionRunInCycles) {
            const int b = static_cast<int>(cycles - kCaptionRunInCycles);
            // Past the 19th bit the rest of the line stays black.
            if (b < static_cast<int>(bits.size()) && bits[static_cast<std::size_t>(b)])
                level = kCaptionHighLevel;
        }
        line[i] = static_cast<std::uint8_t>(std::lround(level));
    }
}

VbiGenerator::VbiGenerator(const AnalogChannelSpec& channel, int frameLines)
    : sampling_(VbiSamplingFor(frameLines)), name_(channel.name)
{
    // Tests the normalised line count, so the content kept always matches the layout. The other
    // list stays empty, which FillFrame relies on.
    if (sampling_.frameLines == 625)
        pages_ = channel.teletext;
    else
        captions_ = channel.captions;
}

void VbiGenerator::RefillTeletext(std::string_view clockText)
{
    for (const auto& page : pages_) {
        std::string header = name_;
        // With an eight-character clock the name is cut or padded to 24 columns, which keeps the
        // clock at the right edge.
        header.resize(kHeaderCharacters - clockText.size(), ' ');
        header += clockText;
        teletextQueue_.push_back(TeletextHeaderPacket(page.page, header));
        const int magazine = (page.page >> 8) % kMagazines;
        // Element 0 is sent as row 1, since packet 0 is the header. Empty rows are skipped but
        // keep their number, and rows beyond 24 are dropped.
        for (std::size_t r = 0; r < page.rows.size() && r < kMaxRow; ++r)
            if (!page.rows[r].empty())
                teletextQueue_.push_back(TeletextRowPacket(magazine, static_cast<int>(r) + 1, page.rows[r]));
    }
}

void VbiGenerator::RefillCaptions()
{
    // Needs at least one caption, as the modulo would otherwise divide by zero; FillFrame checks
    // this first.
    const std::string& text = captions_[nextCaption_++ % captions_.size()];
    auto twice = [&](std::array<std::uint8_t, 2> code) {
        captionQueue_.push_back(Pair(code));
        captionQueue_.push_back(Pair(code));
    };
    twice(kResumeCaptionLoading);
    twice(kEraseNonDisplayed);
    twice(kRow15Preamble);
    const std::string shown = text.substr(0, kCaptionColumns);
    // Two characters go out per frame, an odd last one paired with a null. "HELLO" takes 3 pairs,
    // so with 6 leading control pairs, 2 closing ones and 60 nulls its cycle lasts 71 frames.
    for (std::size_t i = 0; i < shown.size(); i += 2) {
        const std::uint8_t a = BasicCharacter(shown[i]);
        const std::uint8_t b = i + 1 < shown.size() ? BasicCharacter(shown[i + 1]) : kNull;
        captionQueue_.push_back({OddParity(a), OddParity(b)});
    }
    twice(kEndOfCaption);
    for (int i = 0; i < kCaptionHoldFrames; ++i)
        captionQueue_.push_back({OddParity(kNull), OddParity(kNull)});
}

TeletextPacket VbiGenerator::NextTeletextPacket(std::string_view clockText)
{
    if (pages_.empty())
        return {};
    // The clock text is used only on a refill, so all headers of one cycle show the same time.
    // Every page queues at least its header, so the queue can't be empty afterwards.
    if (teletextQueue_.empty())
        RefillTeletext(clockText);
    const TeletextPacket packet = teletextQueue_.front();
    teletextQueue_.pop_front();
    return packet;
}

void VbiGenerator::FillFrame(std::span<std::uint8_t> frame, std::string_view clockText)
{
    std::fill(frame.begin(), frame.end(), kVbiBlackLevel);
    if (frame.size() < sampling_.FrameBytes())
        return;
    const auto perLine = static_cast<std::size_t>(sampling_.samplesPerLine);
    if (!pages_.empty()) {
        // Packets are taken in line order, field 1 before field 2, so a header precedes its rows;
        // a page may run on into the next frame.
        for (int field = 0; field < 2; ++field) {
            for (int line = kTeletextFirstLine; line <= kTeletextLastLine; ++line) {
                DrawTeletextLine(frame.subspan(sampling_.LineOffset(field, line), perLine), NextTeletextPacket(clockText),
                                 sampling_);
            }
        }
    }
    if (sampling_.frameLines == 525) {
        // Without captions the line is still drawn, with run-in, start bits and a null pair.
        std::array<std::uint8_t, 2> pair{OddParity(kNull), OddParity(kNull)};
        if (!captions_.empty()) {
            if (captionQueue_.empty())
                RefillCaptions();
            pair = captionQueue_.front();
            captionQueue_.pop_front();
        }
        DrawCaptionLine(frame.subspan(sampling_.LineOffset(0, kCaptionLine), perLine), pair[0], pair[1], sampling_);
        // Field 2 carries no second caption service here: null pairs.
        DrawCaptionLine(frame.subspan(sampling_.LineOffset(1, kCaptionLine), perLine), OddParity(kNull), OddParity(kNull),
                        sampling_);
    }
}

}  // namespace machine
