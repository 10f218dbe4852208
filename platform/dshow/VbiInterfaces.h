// The interfaces of the VBI codecs (AM_KSCATEGORY_VBICODEC): the teletext decoder's page
// interface and the line-21 caption decoder's interface, as the teletext graph reaches them.
#pragma once

#include "platform/dshow/Interfaces.h"

// A teletext page: its number (0xMPP), subpage and, when given, its data.
struct AM_WST_PAGE {
    DWORD dwPageNr = 0;
    DWORD dwSubPageNr = 0;
    BYTE* pucPageData = nullptr;
};

// How a decoder paints around its characters.
enum AM_WST_DRAWBGMODE : LONG { AM_WST_DRAWBGMODE_Opaque = 0, AM_WST_DRAWBGMODE_Transparent = 1 };
enum AM_LINE21_DRAWBGMODE : LONG { AM_L21_DRAWBGMODE_Opaque = 0, AM_L21_DRAWBGMODE_Transparent = 1 };

// The caption service a line-21 decoder shows.
enum AM_LINE21_CCSERVICE : LONG {
    AM_L21_CCSERVICE_None = 0,
    AM_L21_CCSERVICE_Caption1 = 1,
    AM_L21_CCSERVICE_Caption2 = 2,
    AM_L21_CCSERVICE_Text1 = 3,
    AM_L21_CCSERVICE_Text2 = 4,
};
enum AM_LINE21_CCSTATE : LONG { AM_L21_CCSTATE_Off = 0, AM_L21_CCSTATE_On = 1 };

struct IAMWstDecoder : IUnknown {
    COM_INTERFACE(IAMWstDecoder, IUnknown, "FD224993-6818-44DB-BC3E-ACE771F1A9EC");
    // The page shown: SetCurrentPage takes the page number (0xMPP) and subpage (0: any).
    virtual HRESULT GetCurrentPage(AM_WST_PAGE* page) = 0;
    virtual HRESULT SetCurrentPage(AM_WST_PAGE page) = 0;
    // Hold: the subpage on show stays while others come.
    virtual HRESULT GetHoldPage(BOOL* hold) = 0;
    virtual HRESULT SetHoldPage(BOOL hold) = 0;
    // Answer mode: concealed characters are shown.
    virtual HRESULT GetAnswerMode(BOOL* answer) = 0;
    virtual HRESULT SetAnswerMode(BOOL answer) = 0;
    virtual HRESULT GetDrawBackgroundMode(AM_WST_DRAWBGMODE* mode) = 0;
    virtual HRESULT SetDrawBackgroundMode(AM_WST_DRAWBGMODE mode) = 0;
};

struct IAMLine21Decoder : IUnknown {
    COM_INTERFACE(IAMLine21Decoder, IUnknown, "87DFE7DA-F8D3-407C-B277-E2EDCBA984B2");
    virtual HRESULT GetCurrentService(AM_LINE21_CCSERVICE* service) = 0;
    virtual HRESULT SetCurrentService(AM_LINE21_CCSERVICE service) = 0;
    virtual HRESULT GetServiceState(AM_LINE21_CCSTATE* state) = 0;
    virtual HRESULT SetServiceState(AM_LINE21_CCSTATE state) = 0;
    virtual HRESULT GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE* mode) = 0;
    virtual HRESULT SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE mode) = 0;
};

inline constexpr const IID& IID_IAMWstDecoder = IAMWstDecoder::kIid;
inline constexpr const IID& IID_IAMLine21Decoder = IAMLine21Decoder::kIid;
