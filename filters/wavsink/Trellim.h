// What other deliverables need of Trellim, the WAV/MP3 file-sink filter: its class id and the
// name of its library in the program's library folder.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_KSDataTransformFilter = MakeGuid("6A1D6BA2-77DB-4E02-B382-52763CA61E90");
inline constexpr const char* kKSDataTransformFilterName = "KS Data Transform filter";
inline constexpr const char* kTrellimLibraryName = "libTrellim.so";
