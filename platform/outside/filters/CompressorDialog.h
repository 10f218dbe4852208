// The configuration dialog of the MPEG-4 compressors: bit rate and key-frame interval,
// read from and written back to the compressor as its state block.
#pragma once

#include "platform/dshow/CompressorInterfaces.h"

namespace platform::outside {

// Dialog ids of the controls, for tests that fill the dialog in.
inline constexpr int kCompressorBitRateEdit = 1001;       // kilobits per second
inline constexpr int kCompressorKeyIntervalEdit = 1002;  // pictures, 0: the compressor's default

// Runs the dialog modally on the calling (UI) thread, owned by `parent` (may be null).
// S_OK when the user confirmed it and the compressor took the values, S_FALSE when
// cancelled; the compressor's failure when it refused them.
HRESULT ShowCompressorDialog(IAMVfwCompressDialogs& compressor, const char* title, HWND parent);

}  // namespace platform::outside
