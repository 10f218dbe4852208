// DVB tuning spaces (CLSID_DVBTuningSpace: IDVBTuningSpace; CLSID_DVBSTuningSpace: also
// IDVBSTuningSpace) and the system's tuning-space container (CLSID_SystemTuningSpaces).
//
// The container keeps its spaces in the registry (HKLM, kTuningSpacesKey, one subkey per
// space with its names, network type, system type, satellite settings and default
// locator), so every container object, in this process or a later one, sees the same
// spaces in the order they were added. Spaces handed out by the container are new
// objects read from the registry; changing one changes nothing stored until it is put
// back (put_Item).
#pragma once

#include "platform/bda/TuningInterfaces.h"

#include <string_view>

namespace bda {

inline constexpr std::string_view kTuningSpacesKey = "Software\\Pravix Platform\\BDA\\Tuning Spaces";

// The system type of a tuning space, DVB_Terrestrial when it does not say.
DVBSystemType SystemTypeOf(ITuningSpace* space);

}  // namespace bda
