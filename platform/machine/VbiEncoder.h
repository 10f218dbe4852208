// The vertical blanking interval of the simulated analog channels, as a video decoder
// samples it: raw 8-bit luma lines that carry World System Teletext packets (625-line
// channels) or line-21 closed captions (525-line channels), generated from the small
// teletext and caption description of the board profile.
//
// Line layout of a frame's VBI (VbiSampling): the lines StartLine..EndLine of field 1,
// then the same lines of field 2, each SamplesPerLine samples taken at SamplingRate,
// starting LineStartMicroseconds after the leading edge of horizontal sync.
//
// Teletext: packets of 45 bytes (clock run-in 0x55 0x55, framing code 0x27, two bytes of
// Hamming 8/4 magazine and packet address, 40 bytes) sent LSB first, NRZ at 6.9375 Mbit/s
// from 10.3 us after sync, on lines 7 to 22 of each field. Each page goes out as its header
// (packet 0: page number, subcode and control bits Hamming-coded, then 32 characters
// with odd parity: the channel's name and the time) and its rows; the pages of a channel
// repeat in turn.
// Captions: two bytes with odd parity per frame on line 21 of field 1, after a 7-cycle
// clock run-in at 503.5 kHz and the start bits 001, 1.986 us per bit; each caption is sent
// as a pop-on caption (resume caption loading, erase non-displayed memory, a row-15
// preamble, the text, end of caption), each control code twice; null pairs (0x80 0x80)
// in between.
//
// Not thread-safe: one generator per stream.
#pragma once

#include "platform/machine/BoardProfile.h"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace machine {

struct VbiSampling {
    int frameLines = 625;         // 625 or 525
    std::uint32_t samplingRate = 27'000'000;
    int samplesPerLine = 1600;
    double lineStartMicroseconds = 6.0;
    int startLine = 6;            // of each field
    int endLine = 22;

    int LinesPerField() const { return endLine - startLine + 1; }
    std::size_t FrameBytes() const { return static_cast<std::size_t>(LinesPerField()) * 2 * samplesPerLine; }
    // The offset of a field's line (its number counted in the field) in a frame's buffer.
    std::size_t LineOffset(int field, int line) const
    {
        return (static_cast<std::size_t>(field) * LinesPerField() + (line - startLine)) * samplesPerLine;
    }
};
// The layout for 625-line (teletext) or 525-line (caption) pictures.
VbiSampling VbiSamplingFor(int frameLines);

// Levels of the sampled signal.
inline constexpr std::uint8_t kVbiBlackLevel = 16;
inline constexpr std::uint8_t kTeletextHighLevel = 160;
inline constexpr std::uint8_t kCaptionHighLevel = 126;

// Teletext timing.
inline constexpr double kTeletextBitRate = 6'937'500.0;
inline constexpr double kTeletextStartMicroseconds = 10.3;
inline constexpr int kTeletextPacketBytes = 45;  // with clock run-in and framing code
inline constexpr int kTeletextDataBytes = 42;    // address and payload
inline constexpr std::uint8_t kTeletextFramingCode = 0x27;
inline constexpr int kTeletextFirstLine = 7;
inline constexpr int kTeletextLastLine = 22;
inline constexpr int kTeletextPacketsPerFrame = 2 * (kTeletextLastLine - kTeletextFirstLine + 1);
// Caption timing.
inline constexpr double kCaptionBitRate = 503'496.5;  // 32 times the line rate
inline constexpr double kCaptionStartMicroseconds = 10.5;
inline constexpr int kCaptionRunInCycles = 7;
inline constexpr int kCaptionLine = 21;

// Hamming 8/4 code of a nibble, and the byte with odd parity for a 7-bit character.
std::uint8_t Hamming84(std::uint8_t nibble);
std::uint8_t OddParity(std::uint8_t character);

// One teletext packet's 42 bytes after the framing code.
using TeletextPacket = std::array<std::uint8_t, kTeletextDataBytes>;
// Packet 0 of `page` (0x100..0x8FF: magazine digit, then the page's two hex digits) with
// 32 header characters.
TeletextPacket TeletextHeaderPacket(int page, std::string_view header);
// Row `row` (1..24) of a page of magazine `magazine` (1..8), 40 characters.
TeletextPacket TeletextRowPacket(int magazine, int row, std::string_view text);

// Draws one sampled line.
void DrawTeletextLine(std::span<std::uint8_t> line, const TeletextPacket& packet, const VbiSampling& sampling);
void DrawCaptionLine(std::span<std::uint8_t> line, std::uint8_t first, std::uint8_t second, const VbiSampling& sampling);

// The VBI of one channel, frame after frame.
class VbiGenerator {
public:
    // `channelName` heads the teletext pages; `frameLines` chooses teletext (625) or
    // captions (525).
    VbiGenerator(const AnalogChannelSpec& channel, int frameLines);

    const VbiSampling& Sampling() const { return sampling_; }
    // Fills one frame's VBI (Sampling().FrameBytes() bytes). `clockText` ("12:34:56")
    // ends each teletext header.
    void FillFrame(std::span<std::uint8_t> frame, std::string_view clockText);
    bool CarriesData() const { return !pages_.empty() || !captions_.empty(); }
    bool CarriesTeletext() const { return !pages_.empty(); }
    // The teletext packet the next line carries (all zero when the channel has no pages):
    // FillFrame draws these, 32 a frame.
    TeletextPacket NextTeletextPacket(std::string_view clockText);

private:
    void RefillTeletext(std::string_view clockText);
    void RefillCaptions();

    VbiSampling sampling_;
    std::string name_;
    std::vector<TeletextPageSpec> pages_;
    std::vector<std::string> captions_;
    std::deque<TeletextPacket> teletextQueue_;
    std::deque<std::array<std::uint8_t, 2>> captionQueue_;
    std::size_t nextCaption_ = 0;
};

}  // namespace machine
