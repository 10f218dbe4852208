/*
 * Builds teletext packets for tests and supplies the renderer classes they run against. Header and
 * Row encode 42-byte lines; Payload wraps such lines through Unit, which reverses their bits, and
 * puts one identifier byte in front. UseRecordingRenderer and UseRealRenderer each return an
 * object that a test holds for as long as it needs that class. The recording renderer writes into
 * one process-wide log guarded by its own mutex, while the real one is reached through a raw
 * pointer noted at creation.
 */
#include "tests/filters/teletext/TeletextFixture.h"

#include "platform/outside/teletext/TeletextRenderer.h"
#include "platform/ui/Gdi.h"

#include <bit>
#include <thread>

namespace ttxtest {

namespace {

// Mirrors the bits by moving bit i to bit 7 - i, so 0x02 becomes 0x40.
std::uint8_t Reverse(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= static_cast<std::uint8_t>(0x80 >> i);
    return r;
}

// Magazine 8 becomes 0 through the mask. The packet number's low bit shares the first nibble with
// the magazine and the rest fills the second: magazine 1, packet 25 gives nibbles 9 and 12.
void Address(Line& line, int magazine, int packet)
{
    line[0] = Hamming(static_cast<unsigned>((magazine & 7) | (packet & 1) << 3));
    line[1] = Hamming(static_cast<unsigned>(packet >> 1));
}

// Pads short text with spaces and cuts long text. Nothing checks the range, so at + columns must
// stay within 42; the callers use 10 + 32 and 2 + 40.
void Text(Line& line, std::size_t at, const std::string& text, std::size_t columns)
{
    for (std::size_t i = 0; i < columns; ++i)
        line[at + i] = Parity(i < text.size() ? text[i] : ' ');
}

class RecordingRenderer final : public com::ComObject<RecordingRenderer, ITeletextRenderer> {
public:
    HRESULT Unused3() override { return E_NOTIMPL; }
    HRESULT Unused4() override { return E_NOTIMPL; }
    HRESULT Unused5() override { return E_NOTIMPL; }
    HRESULT Unused6() override { return E_NOTIMPL; }
    HRESULT AttachDC(HDC dc) override
    {
        std::scoped_lock lock(Log().lock);
        Log().attached = dc;
        return S_OK;
    }
    HRESULT Unused8() override { return E_NOTIMPL; }
    HRESULT Unused9() override { return E_NOTIMPL; }
    HRESULT PutRow(const TeletextPageRecord* record, int row) override
    {
        // The call is filled before the lock is taken, so the mutex covers just the append.
        PutRowCall call;
        call.page = record->pageId;
        call.subcode = record->subcode;
        call.nationalOption = record->nationalOption;
        call.row = row;
        for (int r = 0; r < kTeletextRecordRows; ++r)
            for (int c = 0; c < kTeletextColumns; ++c)
                call.record[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = record->rows[r * kTeletextColumns + c];
        for (int c = 0; c < kTeletextColumns; ++c)
            call.text += static_cast<char>(record->rows[row * kTeletextColumns + c]);
        std::scoped_lock lock(Log().lock);
        Log().rows.push_back(std::move(call));
        return S_OK;
    }
    // Logs the page even when the scripted result is a failure, in which case the bitmap stays
    // untouched. The settings are copied under the lock and painting runs without it, so other
    // threads can use the log meanwhile.
    HRESULT DrawPage(int page, int, HDC dc, int) override
    {
        HRESULT result;
        bool byLines;
        {
            std::scoped_lock lock(Log().lock);
            Log().draws.push_back(page);
            result = Log().drawResult;
            byLines = Log().drawByLines;
        }
        if (FAILED(result))
            return result;
        CDC target;
        target.Attach(dc);
        const CSize size = target.GetCurrentBitmap()->GetSize();
        if (byLines) {
            for (int y = size.cy - 1; y >= 0; --y) {  // against the direction pictures are copied
                target.FillSolidRect(0, y, size.cx, 1, PageColour(page));
                std::this_thread::yield();
            }
        } else {
            target.FillSolidRect(0, 0, size.cx, size.cy, PageColour(page));
        }
        target.Detach();
        return S_OK;
    }
    HRESULT SavePage(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT Unused13() override { return E_NOTIMPL; }
    // The array comes from new[] and has to go back through FreePageList, which uses the matching
    // delete[].
    HRESULT GetPageList(int** list) override
    {
        *list = new int[1]{0};
        return S_OK;
    }
    HRESULT FreePageList(int* list) override
    {
        delete[] list;
        return S_OK;
    }
    HRESULT Reset() override
    {
        std::scoped_lock lock(Log().lock);
        ++Log().resets;
        return S_OK;
    }
};

}  // namespace

// Uses the low four bits and ignores higher ones. Nibble 1 sets d1, which turns p1, p2 and p3 to 0
// and gives 0x02; nibble 0 gives 0x15.
std::uint8_t Hamming(unsigned nibble)
{
    const unsigned d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
    // Odd parity over each test: A = P1 D1 D3 D4, B = P2 D1 D2 D4, C = P3 D1 D2 D3, D = all.
    const unsigned p1 = 1 ^ d1 ^ d3 ^ d4;
    const unsigned p2 = 1 ^ d1 ^ d2 ^ d4;
    const unsigned p3 = 1 ^ d1 ^ d2 ^ d3;
    const unsigned partial = p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | d4 << 7;
    // Has to come last, because it makes the count of ones odd over the seven other bits.
    const unsigned p4 = (std::popcount(partial) & 1) ? 0 : 1;
    return static_cast<std::uint8_t>(partial | p4 << 6);
}

// Sets bit 7 when the seven low bits hold an even number of ones: 'A' (0x41) becomes 0xC1, 'C'
// (0x43) stays 0x43.
std::uint8_t Parity(char c)
{
    const auto b = static_cast<std::uint8_t>(c & 0x7F);
    return (std::popcount(static_cast<unsigned>(b)) & 1) ? b : static_cast<std::uint8_t>(b | 0x80);
}

Line Header(const HeaderFields& f)
{
    Line line{};
    Address(line, f.magazine, 0);
    // Low digit first: page byte 0x50 is sent as 0, then 5. The subcode word follows in the same
    // order.
    line[2] = Hamming(static_cast<unsigned>(f.pageByte & 0x0F));
    line[3] = Hamming(static_cast<unsigned>(f.pageByte >> 4));
    line[4] = Hamming(f.subcodeWord & 0x0F);
    line[5] = Hamming((f.subcodeWord >> 4) & 0x0F);
    line[6] = Hamming((f.subcodeWord >> 8) & 0x0F);
    line[7] = Hamming((f.subcodeWord >> 12) & 0x0F);
    line[8] = Hamming(f.c7to10);
    line[9] = Hamming(f.c11to14);
    Text(line, 10, f.text, 32);
    return line;
}

Line Header(int magazine, int pageByte, const std::string& text)
{
    HeaderFields f;
    f.magazine = magazine;
    f.pageByte = pageByte;
    f.text = text;
    return Header(f);
}

Line Row(int magazine, int row, const std::string& text)
{
    Line line{};
    Address(line, magazine, row);
    Text(line, 2, text, 40);
    return line;
}

// The length is written as given, not computed from the line. The default 0x2C is 44, the two
// bytes after it plus the 42 of the line.
Bytes Unit(const Line& line, std::uint8_t id, std::uint8_t length)
{
    Bytes unit = {id, length, 0xE7, 0xE4};
    for (std::uint8_t b : line)
        unit.push_back(Reverse(b));
    return unit;
}

Bytes Payload(const std::vector<Line>& lines, std::uint8_t dataIdentifier)
{
    Bytes payload = {dataIdentifier};
    for (const Line& line : lines) {
        const Bytes unit = Unit(line);
        payload.insert(payload.end(), unit.begin(), unit.end());
    }
    return payload;
}

RendererLog& Log()
{
    static RendererLog log;
    return log;
}

RendererInUse UseRecordingRenderer()
{
    {
        RendererLog& log = Log();
        std::scoped_lock lock(log.lock);
        log.rows.clear();
        log.draws.clear();
        log.resets = 0;
        log.drawResult = S_OK;
        log.attached = nullptr;
        log.drawByLines = false;
    }
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(
        platform::outside::kClsidTeletextRenderer, &com::CreateComObject<RecordingRenderer>, "recording teletext renderer");
}

namespace {
// Holds no reference, so it may be used just as long as someone else keeps the renderer alive.
teletext::CTeletextRenderer* g_lastRenderer = nullptr;

HRESULT CreateRealRenderer(REFIID iid, void** object)
{
    ComPtr<teletext::CTeletextRenderer> renderer(new teletext::CTeletextRenderer);
    g_lastRenderer = renderer.Get();
    return renderer->QueryInterface(iid, object);
}
}  // namespace

RendererInUse UseRealRenderer()
{
    // Makes LastRealRenderer return null until the class has created an object.
    g_lastRenderer = nullptr;
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(platform::outside::kClsidTeletextRenderer,
                                                                 &CreateRealRenderer, "teletext renderer");
}

teletext::CTeletextRenderer* LastRealRenderer()
{
    return g_lastRenderer;
}

// Drops the low three bits of the page, so 0x100 and 0x101 share a colour while 0x100 and 0x108
// differ. Page 0x150 gives RGB(0x50, 0x10, 0x80).
COLORREF PageColour(int page)
{
    return RGB(page & 0xF8, (page >> 4) & 0xF8, 0x80);
}

}  // namespace ttxtest
