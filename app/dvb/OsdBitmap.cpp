#include "app/dvb/OsdBitmap.h"

namespace {

// The colour of the bitmap that lets the video through (white), and the opacity of the rest.
constexpr COLORREF kOsdColourKey = 0xFFFFFF;
constexpr float kOsdAlpha = 1.0f;

}  // namespace

HRESULT MixOsdBitmap(IVMRMixerBitmap* mixer, HDC dc, const RECT& source, const NORMALIZEDRECT& destination)
{
    if (!mixer)
        return E_FAIL;
    VMRALPHABITMAP bitmap;
    bitmap.dwFlags = VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY;
    bitmap.hdc = dc;
    bitmap.rSrc = source;
    bitmap.rDest = destination;
    bitmap.fAlpha = kOsdAlpha;
    bitmap.clrSrcKey = kOsdColourKey;
    return mixer->SetAlphaBitmap(&bitmap);
}

HRESULT UnmixOsdBitmap(IVMRMixerBitmap* mixer)
{
    if (!mixer)
        return E_FAIL;
    VMRALPHABITMAP bitmap;
    bitmap.dwFlags = VMRBITMAP_DISABLE;
    return mixer->SetAlphaBitmap(&bitmap);
}
