// The sound devices of the simulated PC as DirectSound lists them: first the primary
// sound driver (a null GUID), then each sound card of the board profile (a device with a
// sound-card wave input, FilterKind::SoundCapture) under its wave input's name, which is
// also its name in the audio input category.
#pragma once

#include "platform/com/Com.h"

namespace platform {

// Called per device; returning FALSE ends the enumeration.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;

inline constexpr const char* kPrimarySoundDriver = "Primary Sound Driver";

// Calls `callback` on the calling thread for each device, in order. DSERR_INVALIDPARAM
// without a callback.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

}  // namespace platform
