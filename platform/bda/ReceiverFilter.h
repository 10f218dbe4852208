// The receiver (capture) filter of a simulated board: it takes the transport stream of a
// tuner (directly or through a CA filter) of its own front end, and delivers that front
// end's live stream on its output pin as MEDIATYPE_Stream / MEDIASUBTYPE_MPEG2_TRANSPORT,
// in samples of whole packets, as the stream's PCR paces it (through the platform clock).
//
// A live source: it cannot preroll, it delivers nothing while the front end has no lock,
// and what the front end sent while the graph was stopped is gone. The first sample after
// a start or a retune is marked as a discontinuity.
#pragma once

#include "platform/dshow/BaseFilter.h"

#include <string>

namespace bda {

// Packets in one sample of the receiver's output.
inline constexpr long kReceiverPacketsPerSample = 348;

// Creates the receiver of a device, with one reference. With a `frontEndId` it takes only
// a tuner of that front end; without, any tuner of the same device.
HRESULT CreateReceiverFilter(const std::string& frontEndId, const std::string& deviceInstanceId, IBaseFilter** filter);

}  // namespace bda
