// Class ids and names of the outside components in libplatform_outside.so: the digital-TV
// decoders, the multiplexer and file writer of recordings, and the PSI parser. The graph
// finds them by these ids through the COM registry (DllRegisterServer writes them).
#pragma once

#include "platform/com/Guid.h"

namespace platform::outside {

inline constexpr CLSID kClsidDtvVideoDecoder = MakeGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF");
inline constexpr CLSID kClsidDtvAudioDecoder = MakeGuid("81A7C3CF-8911-41F5-A3B1-5AB6FAC13827");
inline constexpr CLSID kClsidPsiParser = MakeGuid("FCEE44DC-4AE3-45A2-8D96-7AA5B28EF2D5");
inline constexpr CLSID kClsidMultiplexer = MakeGuid("BC650178-0DE4-47DF-AF50-BBD9C7AEF5A9");
inline constexpr CLSID kClsidFileWriter = MakeGuid("3E8868CB-5FE8-402C-AA90-CB1AC6AE3240");

// The names the filters give themselves (the graph adds them under its own names).
inline constexpr const char* kNameDtvVideoDecoder = "CyberLink DTV Video Decoder";
inline constexpr const char* kNameDtvAudioDecoder = "CyberLink DTV Audio Decoder";
inline constexpr const char* kNamePsiParser = "NX_PSIPaser";
inline constexpr const char* kNameMultiplexer = "CyberLink Multiplex";
inline constexpr const char* kNameFileWriter = "File Writer";

}  // namespace platform::outside
