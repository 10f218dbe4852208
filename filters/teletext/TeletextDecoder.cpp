#include "filters/teletext/TeletextDecoder.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nxttx {

namespace {

// EN 300 472 data units.
constexpr BYTE kFirstEbuDataIdentifier = 0x10;
constexpr BYTE kLastEbuDataIdentifier = 0x1F;
constexpr std::size_t kDataUnitBytes = 46;  // id, length, 44 bytes
constexpr BYTE kDataUnitTeletext = 0x02;     // EBU teletext non-subtitle data
constexpr BYTE kDataUnitLength = 0x2C;
constexpr std::size_t kUnitPrefixBytes = 2;  // field parity and line offset, framing code
constexpr std::size_t kPacketBytes = 42;     // two address bytes and 40 data bytes
constexpr std::size_t kAddressBytes = 2;
constexpr int kHeaderPacket = 0;
constexpr int kLastRowPacket = 25;

// Page header bytes after the address.
constexpr int kHeaderControlBytes = 8;  // page units, tens, S1, S2+C4, S3, S4+C5+C6, C7..C10, C11..C14
constexpr WORD kSubcodeBits = 0x3F7F;
constexpr WORD kTimeFillingSubcode = 0x3F7F;
constexpr int kMaxSubcodeUnits = 9;
constexpr BYTE kC10InhibitDisplay = 0x08;  // in the C7..C10 nibble
constexpr int kC11SerialMode = 0x01;       // in the C11..C14 nibble
constexpr int kNationalOptionShift = 1;    // C12..C14 above C11 in the last control nibble
constexpr int kNationalOptionMask = 0x07;
constexpr BYTE kSpace = 0x20;
constexpr BYTE kParityBit = 0x80;
constexpr BYTE kDamagedCharacter = 0x7F;  // the solid block

constexpr std::uint8_t HammingValue(std::uint8_t code)
{
    // Bits as sent: P1 D1 P2 D2 P3 D3 P4 D4 from bit 0 up.
    const unsigned b = code;
    auto bit = [b](int n) { return (b >> n) & 1u; };
    const unsigned d1 = bit(1), d2 = bit(3), d3 = bit(5), d4 = bit(7);
    // Each test is odd parity over its bits.
    const bool a = (bit(0) ^ d1 ^ d3 ^ d4) == 1;
    const bool bb = (bit(2) ^ d1 ^ d2 ^ d4) == 1;
    const bool c = (bit(4) ^ d1 ^ d2 ^ d3) == 1;
    const bool d = (std::popcount(b) & 1) == 1;
    const unsigned data = d1 | d2 << 1 | d3 << 2 | d4 << 3;
    if (a && bb && c)
        return static_cast<std::uint8_t>(d ? data | kHammingClean : data);  // !d: only P4 wrong
    if (d)
        return kHammingError;  // two bits wrong
    // One bit wrong: the failing tests name it.
    const unsigned syndrome = (a ? 0 : 1) | (bb ? 0 : 2) | (c ? 0 : 4);
    // Syndrome of each data bit: D1 fails A, B, C; D2 B, C; D3 A, C; D4 A, B.
    unsigned fixed = data;
    switch (syndrome) {
    case 7: fixed ^= 1; break;
    case 6: fixed ^= 2; break;
    case 5: fixed ^= 4; break;
    case 3: fixed ^= 8; break;
    default: break;  // a parity bit
    }
    return static_cast<std::uint8_t>(fixed);
}

constexpr std::array<std::uint8_t, 256> MakeHammingTable()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = HammingValue(static_cast<std::uint8_t>(i));
    return t;
}
constexpr std::array<std::uint8_t, 256> kHamming = MakeHammingTable();
// Two code words of EN 300 706's table: 0x15 is 0, 0xEA is 15; 0x16 is 0x15 with two bits wrong.
static_assert(kHamming[0x15] == (0x0 | kHammingClean) && kHamming[0xEA] == (0xF | kHammingClean) &&
              kHamming[0x16] == kHammingError);

constexpr std::uint8_t Reverse(unsigned byte)
{
    unsigned r = 0;
    for (int b = 0; b < 8; ++b)
        r |= ((byte >> b) & 1u) << (7 - b);
    return static_cast<std::uint8_t>(r);
}

constexpr std::array<std::uint8_t, 256> MakeReverseTable()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = Reverse(i);
    return t;
}
constexpr std::array<std::uint8_t, 256> kReverse = MakeReverseTable();

// The tables below are indexed by the byte as a data unit carries it (bits reversed), so
// that a packet is decoded without reversing it first.

// The decoded nibble, or -1 for a byte that cannot be corrected.
constexpr std::array<std::int8_t, 256> MakeNibbleTable()
{
    std::array<std::int8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t v = kHamming[Reverse(i)];
        t[i] = v == kHammingError ? std::int8_t{-1} : static_cast<std::int8_t>(v & 0x0F);
    }
    return t;
}
constexpr std::array<std::int8_t, 256> kNibble = MakeNibbleTable();

// A 7-bit character, or the solid block when its odd parity fails.
constexpr std::array<std::uint8_t, 256> MakeCharacterTable()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned code = Reverse(i);
        t[i] = (std::popcount(code) & 1) ? static_cast<std::uint8_t>(code & ~kParityBit) : kDamagedCharacter;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kCharacter = MakeCharacterTable();

int Nibble(BYTE carried)
{
    return kNibble[carried];
}

BYTE Character(BYTE carried)
{
    return kCharacter[carried];
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

const std::array<std::uint8_t, 256>& Hamming84Table()
{
    return kHamming;
}

std::uint8_t ReverseBits(std::uint8_t byte)
{
    return kReverse[byte];
}

CTeletextDecoder::CTeletextDecoder()
{
    m_BitmapHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_BitmapHeader.biWidth = kImageWidth;
    m_BitmapHeader.biHeight = -kImageHeight;  // top-down
    m_BitmapHeader.biPlanes = 1;
    m_BitmapHeader.biBitCount = kImageBitsPerPixel;
    m_BitmapHeader.biCompression = BI_RGB;
    m_BitmapHeader.biSizeImage = kImageBytes;
    for (Magazine& m : m_Magazines)
        m.record.rows = m.rows.data();
}

CTeletextDecoder::~CTeletextDecoder()
{
    if (m_hMemDC) {
        if (m_hPrevBitmap)
            platform::ui::SelectObject(m_hMemDC, m_hPrevBitmap);
        platform::ui::DeleteDC(m_hMemDC);
    }
    if (m_hDib)
        platform::ui::DeleteObject(m_hDib);
    m_pRenderer = nullptr;
}

HRESULT CTeletextDecoder::InitRenderer()
{
    CAutoLock lock(&m_Lock);
    if (!m_hDib) {
        BITMAPINFO info;
        info.bmiHeader = m_BitmapHeader;
        void* bits = nullptr;
        m_hDib = platform::ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_hDib)
            return E_FAIL;
        m_pBits = static_cast<BYTE*>(bits);
    }
    if (!m_hMemDC) {
        m_hMemDC = platform::ui::CreateCompatibleDC(nullptr);
        if (!m_hMemDC)
            return E_FAIL;
        m_hPrevBitmap = platform::ui::SelectObject(m_hMemDC, m_hDib);
    }
    if (!m_pRenderer) {
        ComPtr<ITeletextRenderer> renderer;
        const HRESULT hr = renderer.CoCreateInstance(platform::outside::kClsidTeletextRenderer, nullptr, CLSCTX_INPROC_SERVER);
        if (FAILED(hr) || !renderer)
            return FAILED(hr) ? hr : E_FAIL;
        const HRESULT attached = renderer->AttachDC(m_hMemDC);
        if (FAILED(attached))
            return attached;
        m_pRenderer = renderer;
    }
    return S_OK;
}

// ---- Parsing -----------------------------------------------------------------------------------------

void CTeletextDecoder::ParsePESData(const BYTE* data, long length)
{
    if (!data || length < 1)
        return;
    CAutoLock lock(&m_Lock);
    if (data[0] < kFirstEbuDataIdentifier || data[0] > kLastEbuDataIdentifier)
        return;
    ParseDataUnits(data + 1, static_cast<std::size_t>(length - 1));
}

void CTeletextDecoder::ParseDataUnits(const BYTE* units, std::size_t length)
{
    for (std::size_t at = 0; length - at >= kDataUnitBytes; at += kDataUnitBytes) {
        const BYTE* unit = units + at;
        if (unit[0] == kDataUnitTeletext && unit[1] == kDataUnitLength)
            DecodeUnit(unit + 2);
    }
}

void CTeletextDecoder::DecodeUnit(const BYTE* unit)
{
    // The packet's bytes stay as carried: the tables read them bit-reversed.
    DecodePacket(unit + kUnitPrefixBytes);
}

void CTeletextDecoder::DecodePacket(const BYTE* packet)
{
    const int low = Nibble(packet[0]);
    const int high = Nibble(packet[1]);
    if (low < 0 || high < 0)
        return;  // the magazine or the packet number cannot be trusted
    const int address = low | high << 4;
    m_nCurrentMagazine = (address & 0x07) ? (address & 0x07) : 8;
    m_nCurrentPacket = address >> 3;
    Magazine& magazine = m_Magazines[static_cast<std::size_t>(m_nCurrentMagazine)];
    if (m_nCurrentPacket == kHeaderPacket)
        DecodeHeader(magazine, packet + kAddressBytes);
    else if (m_nCurrentPacket <= kLastRowPacket)
        DecodeRow(magazine, packet + kAddressBytes);
    // Packets 26..31 carry enhancements and links, which level 1 does not show.
}

void CTeletextDecoder::DecodeHeader(Magazine& magazine, const BYTE* bytes)
{
    std::array<int, kHeaderControlBytes> n;
    for (int i = 0; i < kHeaderControlBytes; ++i) {
        n[static_cast<std::size_t>(i)] = Nibble(bytes[i]);
        if (n[static_cast<std::size_t>(i)] < 0) {
            // A header that cannot be read closes its magazine's page.
            magazine.currentPage = kNoPage;
            return;
        }
    }
    if (n[7] & kC11SerialMode) {
        // Magazines sent one after the other: any header ends the page of every magazine.
        for (Magazine& m : m_Magazines)
            m.currentPage = kNoPage;
    }
    const int page = n[0] | n[1] << 4;
    const WORD word = static_cast<WORD>(n[2] | n[3] << 4 | n[4] << 8 | n[5] << 12);
    const WORD subcode = word & kSubcodeBits;
    if (page == kNoPage || subcode == kTimeFillingSubcode || n[2] > kMaxSubcodeUnits) {
        magazine.currentPage = kNoPage;
        return;
    }
    if (n[6] & kC10InhibitDisplay) {
        magazine.currentPage = kNoPage;
        return;
    }
    magazine.currentPage = page;
    m_wSubcode = word;
    m_nNationalOption = (n[7] >> kNationalOptionShift) & kNationalOptionMask;

    std::array<BYTE, kTeletextColumns> row;
    for (int i = kHeaderControlBytes; i < kTeletextColumns; ++i)
        row[static_cast<std::size_t>(i)] = Character(bytes[i]);
    std::fill_n(row.begin(), kHeaderControlBytes, kSpace);
    row[0] = static_cast<BYTE>('0' + m_nCurrentMagazine);
    row[1] = static_cast<BYTE>(kHexDigits[page >> 4]);
    row[2] = static_cast<BYTE>(kHexDigits[page & 0x0F]);
    StoreRow(magazine, row.data());
}

void CTeletextDecoder::DecodeRow(Magazine& magazine, const BYTE* bytes)
{
    if (magazine.currentPage == kNoPage)
        return;
    std::array<BYTE, kTeletextColumns> row;
    for (int i = 0; i < kTeletextColumns; ++i)
        row[static_cast<std::size_t>(i)] = Character(bytes[i]);
    StoreRow(magazine, row.data());
}

void CTeletextDecoder::StoreRow(Magazine& magazine, const BYTE* bytes)
{
    TeletextPageRecord& record = magazine.record;
    const int row = m_nCurrentPacket;
    if (row == kHeaderPacket) {
        record.valid = 1;
        record.pageId = static_cast<WORD>(m_nCurrentMagazine << 8 | magazine.currentPage);
        record.subcode = m_wSubcode;
        record.nationalOption = static_cast<WORD>(m_nNationalOption);
        // The rows of the page before belong to that page, not to this one.
        std::fill(magazine.rows.begin(), magazine.rows.end(), 0);
    } else if ((record.pageId >> 8) != m_nCurrentMagazine || !record.valid) {
        return;
    }
    std::copy_n(bytes, kTeletextColumns, magazine.rows.begin() + static_cast<std::ptrdiff_t>(row) * kTeletextColumns);
    if (m_pRenderer)
        m_pRenderer->PutRow(&record, row);
    // A header also ends the page its magazine sent before, which may be the one on show.
    if (record.pageId == m_nSelectedPage || (row == kHeaderPacket && (m_nSelectedPage >> 8) == m_nCurrentMagazine))
        m_bPageReady = true;
}

int CTeletextDecoder::OpenPage(int magazine) const
{
    CAutoLock lock(&m_Lock);
    if (magazine < 1 || magazine > 8)
        return -1;
    const Magazine& m = m_Magazines[static_cast<std::size_t>(magazine)];
    return m.currentPage == kNoPage ? -1 : (magazine << 8 | m.currentPage);
}

// ---- Pictures and pages ------------------------------------------------------------------------------

bool CTeletextDecoder::DrawSelected()
{
    if (!m_pRenderer || !m_hMemDC)
        return false;
    const HRESULT hr = m_pRenderer->DrawPage(m_nSelectedPage, 0, m_hMemDC, 0);
    m_bImageValid = SUCCEEDED(hr);
    return m_bImageValid;
}

bool CTeletextDecoder::GetFrame(BYTE* out, long size)
{
    CAutoLock lock(&m_Lock);
    if (!m_pRenderer || !m_pBits || !out || size < static_cast<long>(kImageBytes))
        return false;
    if (m_bPageReady) {
        m_bPageReady = false;
        DrawSelected();
    }
    if (!m_bImageValid)
        return false;
    std::memcpy(out, m_pBits, kImageBytes);
    return true;
}

HRESULT CTeletextDecoder::SetPage(int page)
{
    CAutoLock lock(&m_Lock);
    m_nSelectedPage = page;
    m_bPageReady = false;
    DrawSelected();
    return S_OK;
}

HRESULT CTeletextDecoder::SaveToFile(const char* path)
{
    if (!path)
        return E_POINTER;
    if (!m_pRenderer)
        return E_FAIL;
    const std::u16string wide = platform::text::Utf8ToUtf16(path);
    return m_pRenderer->SavePage(wide.c_str());
}

HRESULT CTeletextDecoder::GetPageList(int** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!m_pRenderer)
        return E_FAIL;
    m_pRenderer->GetPageList(list);
    return S_OK;
}

HRESULT CTeletextDecoder::FreePageList(int* list)
{
    if (m_pRenderer)
        m_pRenderer->FreePageList(list);
    return S_OK;
}

HRESULT CTeletextDecoder::Reset()
{
    if (!m_pRenderer)
        return S_OK;
    {
        CAutoLock lock(&m_Lock);
        m_pRenderer->Reset();
        // Rows that arrive before their magazine's next header belong to no known page.
        for (Magazine& m : m_Magazines)
            m.currentPage = kNoPage;
    }
    return SetPage(kDefaultTeletextPage);
}

}  // namespace nxttx
