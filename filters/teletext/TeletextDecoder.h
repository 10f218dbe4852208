// The decoder inside NXDVBTeletext: EN 300 472 data units of a teletext PES payload into EN
// 300 706 packets, packets into page rows for the outside page renderer, and the selected
// page drawn into a 400 x 300 RGB555 image.
//
// Magazines are decoded apart: each keeps the page its last header opened and a row buffer
// of its own, so pages of several magazines sent in parallel keep their rows; a header sent
// in serial mode (C11) ends the pages of every magazine. A header clears
// its magazine's row buffer; whether the renderer forgets the page's earlier rows is the
// header's erase flag's decision. Packets whose address, page number or control bits cannot
// be corrected are dropped (a damaged header also closes its magazine's page, so the rows
// after it are dropped too); characters that fail their parity check become the solid block
// 0x7F, so damage shows where it is.
//
// Threads: the streaming thread parses (ParsePESData) and takes pictures (GetFrame); the UI
// thread selects, saves, lists and resets. One lock serialises parsing, drawing, copying the
// picture, selection and reset.
#pragma once

#include "filters/teletext/NXDVBTtx.h"
#include "platform/dshow/Unknown.h"
#include "platform/outside/TeletextRendererApi.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nxttx {

inline constexpr int kImageWidth = 400;
inline constexpr int kImageHeight = 300;
inline constexpr int kImageBitsPerPixel = 16;
inline constexpr DWORD kImageBytes = kImageWidth * kImageHeight * kImageBitsPerPixel / 8;

// Hamming 8/4 (EN 300 706, 8.2) by the byte as it arrived (bit 0 sent first): an error-free
// code word gives its value + kHammingClean, a word with one wrong bit the corrected value,
// an uncorrectable word kHammingError.
inline constexpr std::uint8_t kHammingClean = 0x80;
inline constexpr std::uint8_t kHammingError = 0xFF;
const std::array<std::uint8_t, 256>& Hamming84Table();
// The byte with its bit order reversed (data units carry each byte most significant bit first).
std::uint8_t ReverseBits(std::uint8_t byte);

// The page byte that means "no page open".
inline constexpr int kNoPage = 0xFF;

class CTeletextDecoder {
public:
    CTeletextDecoder();
    ~CTeletextDecoder();
    CTeletextDecoder(const CTeletextDecoder&) = delete;
    CTeletextDecoder& operator=(const CTeletextDecoder&) = delete;

    // Makes what is still missing of the page image (DIB section, memory DC) and the renderer
    // (created in-process, given the DC). S_OK when all exist; what was made stays on failure.
    HRESULT InitRenderer();
    bool HasRenderer() const { return m_pRenderer != nullptr; }

    // Decodes one sample: a data_identifier (EBU data 0x10..0x1F, anything else is ignored)
    // and whole 46-byte data units.
    void ParsePESData(const BYTE* data, long length);
    // Draws the selected page when it changed and copies the image (kImageBytes) to `out`.
    // False, nothing copied, without a renderer, with a buffer too small, or while no draw
    // has succeeded since the last failed one.
    bool GetFrame(BYTE* out, long size);

    // NXDVBTtx.
    HRESULT SetPage(int page);
    int GetPage() const { return m_nSelectedPage; }
    HRESULT SaveToFile(const char* path);
    HRESULT GetPageList(int** list);
    HRESULT FreePageList(int* list);
    HRESULT Reset();

    const BITMAPINFOHEADER& BitmapHeader() const { return m_BitmapHeader; }
    // The page a magazine's last header opened (0xMPP), or -1 (tests and tools).
    int OpenPage(int magazine) const;

private:
    struct Magazine {
        int currentPage = kNoPage;  // page byte of the last valid header
        std::array<BYTE, kTeletextRecordRows * kTeletextColumns> rows{};
        TeletextPageRecord record;
    };

    void ParseDataUnits(const BYTE* units, std::size_t length);
    void DecodeUnit(const BYTE* unit);
    void DecodePacket(const BYTE* packet);
    void DecodeHeader(Magazine& magazine, const BYTE* bytes);
    void DecodeRow(Magazine& magazine, const BYTE* bytes);
    void StoreRow(Magazine& magazine, const BYTE* bytes);
    // Draws the selected page; under the lock.
    bool DrawSelected();

    mutable CCritSec m_Lock;
    std::array<Magazine, 9> m_Magazines;  // 1..8
    WORD m_wSubcode = 0;
    int m_nSelectedPage = kDefaultTeletextPage;
    bool m_bPageReady = true;
    bool m_bImageValid = false;
    int m_nCurrentPacket = -1;
    int m_nCurrentMagazine = 8;
    int m_nNationalOption = 0;

    BITMAPINFOHEADER m_BitmapHeader;
    HBITMAP m_hDib = nullptr;
    BYTE* m_pBits = nullptr;
    HDC m_hMemDC = nullptr;
    HGDIOBJ m_hPrevBitmap = nullptr;
    ComPtr<ITeletextRenderer> m_pRenderer;
};

}  // namespace nxttx
