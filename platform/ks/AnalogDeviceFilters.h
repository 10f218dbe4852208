// The TV tuner and TV audio filters of the simulated boards, listed in the system device
// enumerator from the board profile. They have their pins on the board's wires (KsPins.h),
// so the capture graph builder brings them in front of the crossbar; the crossbar and the
// capture filters are in Crossbar.h and CaptureDevices.h.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/machine/BoardProfile.h"

#include <string>

inline constexpr CLSID CLSID_KsTvTunerFilter = MakeGuid("4AFB3FC8-E290-47B8-84E8-5B34B530C964");
inline constexpr CLSID CLSID_KsTvAudioFilter = MakeGuid("E9471C5B-D03A-4B24-A3EA-9CE8C211A16B");

namespace ks {

// Creates the filter of a kind (AnalogTvTuner, TvAudio) of the device with that instance
// id, with one reference; E_INVALIDARG for another kind.
HRESULT CreateAnalogDeviceFilter(machine::FilterKind kind, const std::string& deviceInstanceId, IBaseFilter** filter);

}  // namespace ks
