// The class ids of the TV tuner and TV audio filters of the simulated boards (made in
// TvTunerFilters.cpp); the crossbar and the capture filters are in Crossbar.h and
// CaptureDevices.h.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_KsTvTunerFilter = MakeGuid("4AFB3FC8-E290-47B8-84E8-5B34B530C964");
inline constexpr CLSID CLSID_KsTvAudioFilter = MakeGuid("E9471C5B-D03A-4B24-A3EA-9CE8C211A16B");
