// The device categories a board profile names, by the short names of the profile format,
// and how a DirectShow category maps to the kernel-streaming interface class its device
// filters stand on.
#pragma once

#include "platform/com/Guid.h"
#include "platform/machine/BoardProfile.h"

#include <optional>
#include <string_view>

namespace machine {

// Names: bdaNetworkTuner, bdaReceiver, bdaCa, ipSink, tvTuner, tvAudio, crossbar,
// videoInput, audioInput, capture; or a GUID text. nullopt when unknown.
std::optional<GUID> CategoryFromName(std::string_view name);
// The kind a filter of the named category has unless the profile says otherwise;
// nullopt for categories that need an explicit kind.
std::optional<FilterKind> DefaultKindOfCategory(std::string_view name);
// DirectShow's video and audio input categories list capture filters; every other
// category is itself the interface class.
GUID InterfaceCategoryOf(const GUID& filterCategory);

// The same values as the graph layer's categories (platform/dshow/Uuids.h).
namespace category {
inline constexpr GUID kBdaNetworkTuner = MakeGuid("71985F48-1CA1-11D3-9CC8-00C04F7971E0");
inline constexpr GUID kBdaReceiverComponent = MakeGuid("FD0A5AF4-B41D-11D2-9C95-00C04F7971E0");
inline constexpr GUID kBdaConditionalAccess = MakeGuid("C4C4C4FC-0049-4E2B-98FB-9537F6CE516D");
inline constexpr GUID kIpSink = MakeGuid("B7B64373-E999-45F8-B3C6-1D4831D6BE40");
inline constexpr GUID kVideoInputDevice = MakeGuid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
inline constexpr GUID kAudioInputDevice = MakeGuid("74A8E219-D9DE-494F-A1E0-02A6A2D0F80A");
inline constexpr GUID kCapture = MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");
inline constexpr GUID kTvAudio = MakeGuid("A799A802-A46D-11D0-A18C-00A02401DCD4");
inline constexpr GUID kTvTuner = MakeGuid("A799A800-A46D-11D0-A18C-00A02401DCD4");
inline constexpr GUID kCrossbar = MakeGuid("A799A801-A46D-11D0-A18C-00A02401DCD4");
}  // namespace category

}  // namespace machine
