// The analog device filters of the simulated boards, listed in the system device
// enumerator from the board profile: TV tuner, TV audio, crossbar, video capture and
// audio capture. The crossbar and capture filters made here have their pins and connect as
// the capture graphs wire them; the TV tuner and TV audio filters, which tune the board's
// analog reception, are made in TvTunerFilters.cpp.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/machine/BoardProfile.h"

inline constexpr CLSID CLSID_KsTvTunerFilter = MakeGuid("4AFB3FC8-E290-47B8-84E8-5B34B530C964");
inline constexpr CLSID CLSID_KsTvAudioFilter = MakeGuid("E9471C5B-D03A-4B24-A3EA-9CE8C211A16B");
inline constexpr CLSID CLSID_KsCrossbarFilter = MakeGuid("1B4A901B-16C5-4360-A08C-FF8329ED7CC8");
inline constexpr CLSID CLSID_KsVideoCaptureFilter = MakeGuid("BD813146-CFAC-4F8D-9457-E07785973D76");
inline constexpr CLSID CLSID_KsAudioCaptureFilter = MakeGuid("FC5478AB-B5B4-4AF1-B303-178E2E287987");

namespace ks {

// Creates the analog filter of a kind (Crossbar, VideoCapture, AudioCapture), with one
// reference; E_INVALIDARG for another kind.
HRESULT CreateAnalogDeviceFilter(machine::FilterKind kind, IBaseFilter** filter);

}  // namespace ks
