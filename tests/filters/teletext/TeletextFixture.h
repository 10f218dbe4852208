// Teletext fixtures built from EN 300 706 and EN 300 472 directly: packets as a VBI line
// carries them (bit 0 first), data units and PES payloads as a DVB teletext stream carries
// them (each byte's bits reversed), and a page renderer that records what a decoder hands it.
#pragma once

#include "platform/com/ComServer.h"
#include "platform/outside/TeletextRendererApi.h"
#include "tests/harness/Testing.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace teletext {
class CTeletextRenderer;
}

namespace ttxtest {

using Bytes = std::vector<std::uint8_t>;
using Line = std::array<std::uint8_t, 42>;

// Hamming 8/4 code word of a nibble and a 7-bit character with odd parity, from the standard's
// equations (not from the decoder's table).
std::uint8_t Hamming(unsigned nibble);
std::uint8_t Parity(char c);

// A page header. `subcodeWord`: S1 + 16 (S2 + 8 C4) + 256 S3 + 4096 (S4 + 4 C5 + 8 C6);
// `c7to10`, `c11to14`: the two control nibbles (C11 serial mode in bit 0, C12..C14 above).
struct HeaderFields {
    int magazine = 1;  // 1..8 (8 is sent as 0)
    int pageByte = 0x00;
    unsigned subcodeWord = 0x0080;  // C4 set
    unsigned c7to10 = 0;
    unsigned c11to14 = 1;           // serial, English
    std::string text = "HEADER";    // 32 characters, padded
};
Line Header(const HeaderFields& f);
Line Header(int magazine, int pageByte, const std::string& text = "HEADER");
Line Row(int magazine, int row, const std::string& text);

// One EN 300 472 data unit (id, length, field/line byte, framing code, the 42 bytes reversed).
Bytes Unit(const Line& line, std::uint8_t id = 0x02, std::uint8_t length = 0x2C);
// A PES payload: the data identifier and the units.
Bytes Payload(const std::vector<Line>& lines, std::uint8_t dataIdentifier = 0x10);

// ---- A recording renderer -----------------------------------------------------------------------------

struct PutRowCall {
    int page = 0;
    int subcode = 0;
    int nationalOption = 0;
    int row = 0;
    std::string text;  // the row as 7-bit text
    std::array<std::array<std::uint8_t, kTeletextColumns>, kTeletextRecordRows> record{};  // the whole buffer
};

struct RendererLog {
    std::mutex lock;
    std::vector<PutRowCall> rows;
    std::vector<int> draws;
    int resets = 0;
    HRESULT drawResult = S_OK;
    HDC attached = nullptr;
    // DrawPage paints one scan line at a time, from the bottom up, and lets other threads run
    // between lines.
    bool drawByLines = false;
};
RendererLog& Log();

// The renderer class of this process while the object lives; afterwards there is none again.
using RendererInUse = std::unique_ptr<pravix::testing::ScopedBuiltinClass>;
// Makes class kClsidTeletextRenderer the recording renderer, with an empty log. Its DrawPage
// fills the bitmap with PageColour(page) when it succeeds.
[[nodiscard]] RendererInUse UseRecordingRenderer();
// Makes it the real renderer (libplatform_teletext); the one made last can be read back.
[[nodiscard]] RendererInUse UseRealRenderer();
teletext::CTeletextRenderer* LastRealRenderer();
COLORREF PageColour(int page);

}  // namespace ttxtest
