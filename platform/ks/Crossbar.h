// The crossbar of a simulated analog board (AM_KSCATEGORY_CROSSBAR). One layout serves
// every board (the 713x cards and both USB boxes):
//
//   inputs                       related  outputs              related
//   0 Video Tuner In      (1)       3     0 Video Decoder Out (12)   1
//   1 Video Composite In  (2)       4     1 Audio Decoder Out (0x1009) 0
//   2 Video SVideo In     (3)       4
//   3 Audio Tuner In   (0x1000)     0
//   4 Audio Line In 1  (0x1001)     1
//   5 Audio Line In 2  (0x1001)    -1
//
// (physical connector types in brackets). The board's one external audio jack is line
// input 2; line input 1 is not wired to anything, although the driver reports it as the
// partner of the composite and S-Video inputs, so routing it gives silence.
//
// Routing is the board's (AnalogBoard): every instance of the filter sees the same
// routes. The video route sets the machine's video input (tuner, composite, S-Video), the
// audio route where the audio decoder's sound comes from. At power-on the tuner is routed
// to both outputs.
//
// Pins enumerate the inputs first, then the outputs. The tuner inputs and the decoder
// outputs stand on the board's wires (KsPins.h); the external inputs on none.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/machine/BoardProfile.h"

namespace ks {

inline constexpr CLSID CLSID_KsCrossbar = MakeGuid("1B4A901B-16C5-4360-A08C-FF8329ED7CC8");

inline constexpr LONG kCrossbarInputs = 6;
inline constexpr LONG kCrossbarOutputs = 2;
inline constexpr LONG kCrossbarVideoOut = 0;
inline constexpr LONG kCrossbarAudioOut = 1;
inline constexpr LONG kCrossbarTunerVideoIn = 0;
inline constexpr LONG kCrossbarCompositeIn = 1;
inline constexpr LONG kCrossbarSVideoIn = 2;
inline constexpr LONG kCrossbarTunerAudioIn = 3;
inline constexpr LONG kCrossbarUnwiredLineIn = 4;
inline constexpr LONG kCrossbarLineIn = 5;

// A crossbar of the device with that instance id, with one reference.
HRESULT CreateCrossbarFilter(const std::string& deviceInstanceId, IBaseFilter** filter);

}  // namespace ks
