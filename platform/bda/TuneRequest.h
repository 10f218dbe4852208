// DVB tune requests and their components (CLSID_DVBTuneRequest is made by a tuning space's
// CreateTuneRequest; CLSID_Component can be created directly). A request starts with ONID,
// TSID and SID -1, no locator and no components.
#pragma once

#include "platform/bda/TuningInterfaces.h"

namespace bda {

// A new DVB tune request of `space` (which it keeps).
HRESULT CreateDvbTuneRequest(ITuningSpace* space, ITuneRequest** request);

}  // namespace bda
