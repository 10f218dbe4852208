// NXDVBTeletext, the DVB teletext decoder filter: its class ids and its page interface.
//
// The filter takes the teletext PES payload of a DVB service (EN 300 472 data units of EN 300
// 706 packets), keeps the pages in the outside page renderer and delivers the selected page
// as a 400 x 300 RGB555 picture, one for every input sample. A program selects the page,
// saves it and lists the pages received through NXDVBTtx.
#pragma once

#include "platform/com/Com.h"

// A teletext page as 0xMPP: the magazine 1..8 in bits 8..11, the tens digit in bits 4..7 and
// the units digit in bits 0..3; 0x100 is page 100.
using TeletextPageNumber = int;
inline constexpr TeletextPageNumber kDefaultTeletextPage = 0x100;

inline constexpr CLSID CLSID_DVBTeletext = MakeGuid("7E26454D-6A22-46C4-AAA9-9DC2F3AF8405");
inline constexpr CLSID CLSID_TeletextPropertyPage = MakeGuid("B2A75399-B057-4A27-9C6E-8293154618AB");
inline constexpr const char* kDVBTeletextFilterName = "Norvalix DVB Teletext Decoder";

struct NXDVBTtx : IUnknown {
    COM_INTERFACE(NXDVBTtx, IUnknown, "E0A51024-B837-43B3-855C-7E82EA747307");
    // Selects the page the picture shows and draws it at once. S_OK.
    virtual HRESULT SetPage(int page) = 0;
    virtual HRESULT GetPage(int* page) = 0;
    // Saves the page on show to `path` (UTF-8); the renderer's result.
    virtual HRESULT SaveToFile(const char* path) = 0;
    // The pages received: (*list)[0] the count n, then n page numbers, ascending. The list
    // stays the filter's; give it back with FreePageList.
    virtual HRESULT GetPageList(int** list) = 0;
    virtual HRESULT FreePageList(int* list) = 0;
    // Forgets every page and shows page 100 again.
    virtual HRESULT Reset() = 0;
};

inline constexpr const IID& IID_NXDVBTtx = NXDVBTtx::kIid;
