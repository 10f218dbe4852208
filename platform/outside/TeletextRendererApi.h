// The teletext page renderer: an in-process COM class (libplatform_teletext.so) that keeps the
// teletext pages a decoder hands it row by row, draws a page into a device context, saves a
// page to a file and lists the pages it holds. NXDVBTeletext's decoder uses it.
//
// Pages are TeletextPageNumber values, 0xMPP: magazine 1..8 in bits 8..11, the page's two
// (hexadecimal) digits below. Each page keeps its subpages apart by the header's subcode;
// drawing and saving show the subpage that received a row last.
//
// Threads: every method may be called from any thread; the renderer serialises them.
#pragma once

#include "platform/com/Com.h"
#include "platform/ui/Gdi.h"

#include <cstddef>

namespace platform::outside {
inline constexpr CLSID kClsidTeletextRenderer = MakeGuid("5CE586CC-CA43-4526-8394-AD95000C32D3");
}  // namespace platform::outside

inline constexpr int kTeletextRecordRows = 26;     // rows 0 (header) to 25
inline constexpr int kTeletextColumns = 40;
inline constexpr int kTeletextShownRows = 25;      // rows 0 to 24 make the picture
inline constexpr int kTeletextFirstPage = 0x100;
inline constexpr int kTeletextLastPage = 0x8FF;

// The subcode word of a page header: S1..S4 (the bits of kTeletextSubcodeMask) with the erase
// flag C4 in bit 7 and C5, C6 in bits 14, 15.
inline constexpr WORD kTeletextSubcodeMask = 0x3F7F;
inline constexpr WORD kTeletextEraseFlag = 0x0080;  // C4: the page's rows start empty

// What a decoder hands over for one header or row. The rows are 7-bit characters and
// spacing attributes (parity already removed).
struct TeletextPageRecord {
    BYTE* rows = nullptr;      // kTeletextRecordRows x kTeletextColumns bytes
    WORD pageId = 0;           // 0xMPP
    WORD subcode = 0;          // as above
    WORD nationalOption = 0;   // C12..C14 (C12 in bit 0), 0..7
    WORD reserved = 0;
    DWORD valid = 0;           // 1 once a header was stored
};
static_assert(offsetof(TeletextPageRecord, rows) == 0);
static_assert(offsetof(TeletextPageRecord, pageId) == sizeof(void*));
static_assert(offsetof(TeletextPageRecord, subcode) == sizeof(void*) + 2);
static_assert(offsetof(TeletextPageRecord, nationalOption) == sizeof(void*) + 4);
static_assert(offsetof(TeletextPageRecord, valid) == sizeof(void*) + 8);

// Slot order is fixed; the slots named Unused are not called by any decoder and answer
// E_NOTIMPL.
struct ITeletextRenderer : IUnknown {
    COM_INTERFACE(ITeletextRenderer, IUnknown, "4E893B50-E3BD-4936-91DF-0F58CDE6CDA2");
    virtual HRESULT Unused3() = 0;
    virtual HRESULT Unused4() = 0;
    virtual HRESULT Unused5() = 0;
    virtual HRESULT Unused6() = 0;
    // The device context the decoder draws its page image in (kept, not owned).
    virtual HRESULT AttachDC(HDC dc) = 0;
    virtual HRESULT Unused8() = 0;
    virtual HRESULT Unused9() = 0;
    // Stores row `row` of the record (0: the header, which erases the subpage's rows when
    // its subcode carries kTeletextEraseFlag). E_INVALIDARG for a record that is not valid, a
    // page outside 0x100..0x8FF or a row outside 0..25.
    virtual HRESULT PutRow(const TeletextPageRecord* record, int row) = 0;
    // Draws `page` over the whole bitmap selected into `dc` (a page not received shows its
    // number on an empty page). A failure (negative) leaves the bitmap as it was.
    virtual HRESULT DrawPage(int page, int reserved, HDC dc, int flags) = 0;
    // Writes the page last drawn to `path` (a page file, see TeletextPageFile.h), replacing
    // the file atomically. E_FAIL when nothing was drawn yet or the file cannot be written.
    virtual HRESULT SavePage(LPCOLESTR path) = 0;
    virtual HRESULT Unused13() = 0;
    // A new list of the pages held, ascending: element 0 the count n, then n page numbers.
    // The list stays the renderer's until FreePageList.
    virtual HRESULT GetPageList(int** list) = 0;
    virtual HRESULT FreePageList(int* list) = 0;
    // Forgets every page.
    virtual HRESULT Reset() = 0;
};
