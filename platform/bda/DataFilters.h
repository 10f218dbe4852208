// The device filters around the receiver that the digital-TV graph places but that carry
// no stream of their own here: the conditional-access filter (between tuner and
// receiver; it passes the tuner's stream on and descrambles nothing), the MPE filter
// (takes the demultiplexer's MPEG-2 sections) and the IP sink (takes the MPE filter's
// output). They accept their connections and drop whatever data reaches them.
#pragma once

#include "platform/dshow/BaseFilter.h"

#include <string>

namespace bda {

// The CA filter of a device: takes the stream of a tuner of the same device.
HRESULT CreateCaFilter(const std::string& deviceInstanceId, IBaseFilter** filter);
HRESULT CreateMpeFilter(IBaseFilter** filter);
HRESULT CreateIpSinkFilter(IBaseFilter** filter);

}  // namespace bda
