// The analog capture devices of the simulated boards, listed in the video and audio input
// categories from the board profile.
//
// Video capture (FilterKind::VideoCapture, the 713x cards and the ULi USB box): inputs
// "Analog Video In" (PIN_CATEGORY_ANALOGVIDEOIN) and, with an audio output, "Analog Audio
// In", both on the board's wires from the crossbar; outputs of the profile's choice, in
// this order: "Capture" (PIN_CATEGORY_CAPTURE) and "Preview" (PIN_CATEGORY_PREVIEW) with
// uncompressed pictures, "VBI" (PIN_CATEGORY_VBI, raw VBI lines), "Audio"
// (PIN_CATEGORY_CAPTURE, PCM). The filter offers IAMAnalogVideoDecoder and IAMVideoProcAmp
// (the board's decoder, shared by every instance of the device). A device with a VBI output
// starts the boards' teletext feed for other programs (TeletextFeedService.h).
//
// MPEG capture (FilterKind::MpegCapture, the mini USB box): the same inputs; outputs
// "Capture", "Preview" (compressed pictures from the box's encoder, one format for both)
// and "Audio". Its capabilities come in groups per format (DIVX, MP4S, MPEG-2, MPEG-1):
// seven sizes each while the decoder's TV format has 525 lines (720x480, 352x240, 640x480,
// 320x240, 480x480, 640x240, 176x120), five with 625 lines (720x576, 352x288, 640x480,
// 320x240, 480x576).
//
// Audio capture (FilterKind::AudioCapture, a board's own audio device): input "Analog
// Audio In", output "Capture" with the board's sound. Sound capture (FilterKind::
// SoundCapture, a sound card's wave input): input lines "CD Audio", "Microphone", "Aux" and
// "Line In" (IAMAudioInputMixer, all off at first), output "Capture" with what the enabled
// lines carry: the line input has the analog board's sound on it.
//
// What the pictures and sound show is the machine's analog reception
// (machine::AnalogFrontEnd) as the board's crossbar routes it (AnalogBoard).
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/machine/BoardProfile.h"

#include <string>

namespace ks {

inline constexpr CLSID CLSID_KsVideoCapture = MakeGuid("BD813146-CFAC-4F8D-9457-E07785973D76");
inline constexpr CLSID CLSID_KsMpegCapture = MakeGuid("3E2F0F6A-5E0B-4C57-9E07-1B6A1F4A2C11");
inline constexpr CLSID CLSID_KsAudioCapture = MakeGuid("FC5478AB-B5B4-4AF1-B303-178E2E287987");
inline constexpr CLSID CLSID_KsSoundCapture = MakeGuid("6C1D4C7E-0B77-4E3A-9A49-8F2B51D0C6A3");

// The input lines of a sound card's wave input, in pin order.
inline constexpr const char* kSoundCardLines[] = {"CD Audio", "Microphone", "Aux", "Line In"};
inline constexpr int kSoundCardLineIn = 3;

// Makes the capture filter of `filter` (its kind says which) for the device with that
// instance id, with one reference.
HRESULT CreateCaptureFilter(const machine::FilterSpec& filter, const std::string& deviceInstanceId, IBaseFilter** out);

}  // namespace ks
