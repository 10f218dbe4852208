// The BDA tuner filter of a simulated board: an antenna input pin (taking the network
// provider of its DVB system), a transport output pin (to a CA filter or the receiver),
// IBDA_DeviceControl and IBDA_Topology on the filter, and one control node (input pin 0,
// output pin 1, node type 0) with IBDA_FrequencyFilter, IBDA_LNBInfo,
// IBDA_DigitalDemodulator and IBDA_SignalStatistics.
//
// Settings on the node between StartChanges and CommitChanges take effect together at
// CommitChanges, which tunes the board's front end; settings outside a transaction tune
// at once. Readings come from the front end at the moment they are read. Every setting is
// recorded in the setter log (SetterLog.h) as "FrequencyFilter::put_Range(256)" and alike.
#pragma once

#include "platform/bda/BdaDeviceInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/machine/BoardProfile.h"

#include <memory>
#include <string>

// Where the transport stream that leaves a filter comes from: implemented by the tuner
// (its own front end) and by filters that pass the stream on (the CA filter). A receiver
// takes a connection only from the front end it belongs to.
struct IBdaStreamOrigin : IUnknown {
    COM_INTERFACE(IBdaStreamOrigin, IUnknown, "E9DCA15A-64A0-4DD0-83CF-650F860AECB8");
    // The profile id of the front end and the instance id of the device of that tuner.
    virtual HRESULT GetStreamOrigin(std::string* frontEndId, std::string* deviceInstanceId) = 0;
};

namespace bda {

// The class id of the network provider that drives a system's tuners.
const CLSID& NetworkProviderFor(machine::DvbSystem system);

// Creates the tuner filter of a profile front end on a device, with one reference.
HRESULT CreateTunerFilter(const std::string& frontEndId, machine::DvbSystem system, const std::string& deviceInstanceId,
                          IBaseFilter** filter);

}  // namespace bda
