// The chip maker's DVB teletext filter (file PhilipsDVB_TXT, in libplatform_teletext.so): a
// renderer for the teletext PID of a DVB service that hands the PES packets to the teletext
// viewer (Lurano -DVB) through its feed (teletext/TeletextFeed.h). Its private interface has
// one operation: the reset of its decoder, which makes the viewer forget its pages.
#pragma once

#include "platform/com/Com.h"

namespace platform::outside {
inline constexpr CLSID kClsidPhilipsDvbTxt = MakeGuid("87C91D0A-2F41-43A4-B0C8-89E699A15460");
inline constexpr const char* kNamePhilipsDvbTxt = "PhilipsDVB_TXT";
}  // namespace platform::outside

struct IDvbTxtDecoderControl : IUnknown {
    COM_INTERFACE(IDvbTxtDecoderControl, IUnknown, "4A998641-95A7-4935-896C-AC551BCAE45A");
    virtual HRESULT ResetDecoder() = 0;
};
