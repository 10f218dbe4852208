// The on-screen display as a video mixing renderer's alpha bitmap, as the DVB graph and the
// media-file player blend it over their pictures.
#pragma once

#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ui/Gdi.h"

// The bitmap selected into `dc` (`source` in its pixels) blended opaque over `destination`
// (fractions of the video), its white letting the video through. E_FAIL without a mixer.
HRESULT MixOsdBitmap(IVMRMixerBitmap* mixer, HDC dc, const RECT& source, const NORMALIZEDRECT& destination);
// Takes the bitmap off the video. E_FAIL without a mixer.
HRESULT UnmixOsdBitmap(IVMRMixerBitmap* mixer);
